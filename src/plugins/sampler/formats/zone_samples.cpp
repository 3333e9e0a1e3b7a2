#include "plugins/sampler/formats/zone_samples.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <map>
#include <tuple>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/base/file_read.h"
#include "common/base/jobs.h"
#include "common/dsp/resample.h"

namespace orvane::sampler::formats {

namespace {

constexpr float kRateEpsilon = 1.1920929e-7f;

}  // namespace

void run_parallel(std::size_t count, const std::function<void(std::size_t)>& task) {
  Result<void> ran = parallel_for(decode_pool(), "zone-decode", count, task);
  if (!ran) throw std::runtime_error(ran.error());
}

dsp::AudioLoadResult<SampleRef> load_zone_sample(const std::string& path, const std::atomic<bool>* cancel) {
  if (!is_regular_file_nonblocking(path)) return dsp::AudioLoadError::decode("not a regular file: " + path);
  dsp::detail::AudioLoadOptions options;
  options.cancel = cancel;
  auto decoded = dsp::detail::load_audio_file(path, std::nullopt, options);
  if (!decoded) return decoded.error();
  std::vector<std::vector<float>>& channels = decoded->channels;
  if (channels.size() > 2)
    return dsp::AudioLoadError::decode("into_stereo called with " + std::to_string(channels.size()) + " channels");
  if (channels.empty() || channels[0].empty()) return dsp::AudioLoadError::no_audio_data();
  const float rate = decoded->sample_rate;
  std::vector<float> left = std::move(channels[0]);
  std::vector<float> right = channels.size() == 2 ? std::move(channels[1]) : std::vector<float>{};
  return make_sample(std::move(left), std::move(right), rate);
}

SampleRef silent_zone_sample() { return silent_sample(48000.0f); }

bool load_zone_samples(std::span<EngineZone* const> zones, float target_rate, const std::atomic<bool>* cancel,
                       const ZoneSampleSource& source, const ZoneLoadHooks& hooks) {
  // One decode per distinct file.
  std::map<std::string, std::size_t> file_of_path;
  std::vector<const std::string*> paths;
  std::vector<std::size_t> file_of_zone(zones.size(), SIZE_MAX);
  for (std::size_t i = 0; i < zones.size(); ++i) {
    if (zones[i]->files.empty()) continue;
    const std::string& path = zones[i]->files.front();
    const auto [it, added] = file_of_path.emplace(path, paths.size());
    if (added) paths.push_back(&it->first);
    file_of_zone[i] = it->second;
  }
  std::vector<std::optional<dsp::AudioLoadResult<SampleRef>>> decoded(paths.size());
  std::atomic<bool> skipped{false};
  run_parallel(paths.size(), [&](std::size_t f) {
    if (load_cancelled(cancel)) {
      skipped.store(true, std::memory_order_relaxed);
      return;
    }
    auto loaded = source ? source(*paths[f]) : load_zone_sample(*paths[f], cancel);
    if (loaded && hooks.decoded) hooks.decoded(*paths[f], const_cast<SampleData&>(**loaded));
    decoded[f] = std::move(loaded);
  });
  const bool whole = !skipped.load(std::memory_order_relaxed) && !load_cancelled(cancel);
  for (std::size_t i = 0; i < zones.size(); ++i) {
    if (file_of_zone[i] == SIZE_MAX || !decoded[file_of_zone[i]]) continue;
    EngineZone& zone = *zones[i];
    const auto& loaded = *decoded[file_of_zone[i]];
    if (loaded) {
      zone.sample = *loaded;
      if (hooks.assigned) hooks.assigned(i, zone);
    } else {
      zone.sample = silent_zone_sample();
      if (hooks.failed) hooks.failed(i, loaded.error().text());
    }
  }
  if (!whole) return false;
  if (!(target_rate > 0.0f)) return true;
  return convert_zones(zones, target_rate, cancel);
}

uint64_t scale_frames(uint64_t frames, float from_rate, float to_rate) {
  if (frames == 0 || !(from_rate > 0.0f) || !(to_rate > 0.0f)) return frames;
  const double scaled = std::round(static_cast<double>(frames) * static_cast<double>(to_rate) / from_rate);
  if (!(scaled < 1.8e19)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(scaled);
}

bool needs_conversion(float sample_rate, float target_rate) {
  return target_rate > 0.0f && std::fabs(sample_rate - target_rate) >= kRateEpsilon;
}

bool needs_conversion(const SampleData& sample, float target_rate) {
  return needs_conversion(sample.sample_rate, target_rate);
}

ZoneConversion plan_zone_conversion(const EngineZone& z, float target_rate) {
  ZoneConversion plan;
  if (!z.sample || !needs_conversion(*z.sample, target_rate)) return plan;
  plan.needed = true;
  const float from = z.sample->sample_rate >= 1.0f ? z.sample->sample_rate : target_rate;
  plan.source_rate = z.sample->sample_rate;
  const uint64_t loop = z.loop_end > z.loop_start ? z.loop_end - z.loop_start : 0;
  const double ratio = static_cast<double>(target_rate) / from;
  const double scaled_loop = static_cast<double>(loop) * ratio;
  const bool loop_whole = std::fabs(scaled_loop - std::round(scaled_loop)) < 1e-6;
  if (z.loop_mode != kNoLoop && loop > 0 && z.sample->sample_rate >= 1.0f && !loop_whole) {
    const double whole = std::max(1.0, std::round(scaled_loop));
    const double exact = whole / static_cast<double>(loop);
    // The conversion runs as from a source rate that makes the loop whole.
    plan.source_rate = static_cast<double>(target_rate) / exact;
    plan.whole_ratio = exact;
    plan.whole_loop = static_cast<uint64_t>(whole);
    plan.exact = dsp::ExactRatio{loop, plan.whole_loop};
    if (z.loop_mode == kLoopContinuous && z.loop_end <= z.sample->frames && z.loop_start < z.loop_end)
      plan.run_on = std::make_pair(z.loop_start, z.loop_end);
  }
  return plan;
}

std::vector<float> SpareBuffers::take(std::size_t size) {
  std::vector<float> buffer;
  const std::lock_guard<std::mutex> hold(lock_);
  if (spare_.empty()) return buffer;
  // The smallest that holds `size`; else the largest goes (a fresh buffer
  // is made), so that no more buffers are held than run at once.
  auto fits = spare_.end(), largest = spare_.begin();
  for (auto it = spare_.begin(); it != spare_.end(); ++it) {
    if (it->capacity() >= size && (fits == spare_.end() || it->capacity() < fits->capacity())) fits = it;
    if (it->capacity() > largest->capacity()) largest = it;
  }
  if (fits != spare_.end()) buffer = std::move(*fits);
  spare_.erase(fits != spare_.end() ? fits : largest);
  return buffer;
}

void SpareBuffers::give(std::vector<float> buffer) {
  if (buffer.capacity() == 0) return;
  const std::lock_guard<std::mutex> hold(lock_);
  spare_.push_back(std::move(buffer));
}

namespace {

// Frame i (from `le` on) of a sample whose loop [ls, le) goes on past its end.
uint64_t looped_frame(uint64_t i, uint64_t ls, uint64_t le) { return ls + (i - le) % (le - ls); }

// Makes the frames from `le` on (at least kLoopRunOn of them) continue the
// loop [ls, le): written over a buffer holding the frames up to le.
void continue_loop(std::vector<float>& frames, uint64_t n, uint64_t ls, uint64_t le) {
  frames.resize(n);
  for (uint64_t i = le; i < n; ++i) frames[i] = frames[looped_frame(i, ls, le)];
}

bool continues_loop(const std::vector<float>& frames, uint64_t n, uint64_t ls, uint64_t le) {
  if (frames.size() != n) return false;
  for (uint64_t i = le; i < n; ++i)
    if (std::bit_cast<uint32_t>(frames[i]) != std::bit_cast<uint32_t>(frames[looped_frame(i, ls, le)])) return false;
  return true;
}

}  // namespace

uint64_t run_on_frames(uint64_t frames, uint64_t le) { return std::max<uint64_t>(frames, le + kLoopRunOn); }

void continue_loop_in_place(SampleData& sample, uint64_t ls, uint64_t le) {
  const uint64_t n = run_on_frames(sample.frames, le);
  continue_loop(sample.left, n, ls, le);
  if (!sample.right.empty()) continue_loop(sample.right, n, ls, le);
  sample.frames = n;
}

SampleRef convert_planned(const SampleData& sample, const ZoneConversion& plan, float target_rate,
                          const std::atomic<bool>* cancel, SpareBuffers* spare) {
  if (!plan.run_on) return resample_zone_sample(sample, target_rate, plan.source_rate, cancel, plan.exact);
  // The frames after a continuous loop never play: the conversion's filter
  // sees the loop going on there instead.
  const uint64_t ls = plan.run_on->first, le = plan.run_on->second;
  const uint64_t n = run_on_frames(sample.frames, le);
  // A sample whose frames already go on with the loop (its reader made them
  // so) is converted as it is: a copy would hold the same frames.
  if (sample.frames == n && continues_loop(sample.left, n, ls, le) &&
      (sample.mono() || continues_loop(sample.right, n, ls, le)))
    return resample_zone_sample(sample, target_rate, plan.source_rate, cancel, plan.exact);
  // The frames up to the loop's end copied, the rest made of the loop.
  SampleData looped;
  looped.sample_loop_start = sample.sample_loop_start;
  looped.sample_loop_end = sample.sample_loop_end;
  looped.sample_rate = sample.sample_rate;
  looped.peak = sample.peak;
  looped.rms = sample.rms;
  const auto copy_of = [&](const std::vector<float>& from) {
    std::vector<float> to = spare != nullptr ? spare->take(n) : std::vector<float>{};
    const auto kept = static_cast<std::ptrdiff_t>(std::min<uint64_t>(le, from.size()));
    to.resize(n);
    std::copy(from.begin(), from.begin() + kept, to.begin());
    std::fill(to.begin() + kept, to.end(), 0.0f);
    continue_loop(to, n, ls, le);
    return to;
  };
  looped.left = copy_of(sample.left);
  if (!sample.mono()) looped.right = copy_of(sample.right);
  looped.frames = n;
  SampleRef converted = resample_zone_sample(looped, target_rate, plan.source_rate, cancel, plan.exact);
  if (spare != nullptr) {
    spare->give(std::move(looped.left));
    spare->give(std::move(looped.right));
  }
  return converted;
}

void move_zone_frames(EngineZone& z, const ZoneConversion& plan, float target_rate) {
  if (!plan.needed) return;
  if (plan.whole_ratio > 0.0) {
    const float from = z.sample->sample_rate >= 1.0f ? z.sample->sample_rate : target_rate;
    const double ratio = static_cast<double>(target_rate) / from;
    const double exact = plan.whole_ratio;
    // The pitch that moves is given back in the tuning.
    z.pitch_offset += static_cast<float>(1200.0 * std::log2(exact / ratio));
    auto moved = [&](uint64_t f) {
      const double v = std::round(static_cast<double>(f) * exact);
      return v < 1.8e19 ? static_cast<uint64_t>(v) : std::numeric_limits<uint64_t>::max();
    };
    for (uint64_t* f : {&z.loop_crossfade, &z.start_offset, &z.offset_random, &z.end_offset}) *f = moved(*f);
    z.loop_start = moved(z.loop_start);
    z.loop_end = z.loop_start + plan.whole_loop;
    return;
  }
  const float from = z.sample->sample_rate >= 1.0f ? z.sample->sample_rate : target_rate;
  for (uint64_t* f : {&z.loop_start, &z.loop_end, &z.loop_crossfade, &z.start_offset, &z.offset_random, &z.end_offset})
    *f = scale_frames(*f, from, target_rate);
}

void convert_zone_sample(EngineZone& z, float target_rate) {
  const ZoneConversion plan = plan_zone_conversion(z, target_rate);
  if (!plan.needed) return;
  SampleRef converted = convert_planned(*z.sample, plan, target_rate);
  move_zone_frames(z, plan, target_rate);
  z.sample = std::move(converted);
}

bool convert_zones(std::span<EngineZone* const> zones, float target_rate, const std::atomic<bool>* cancel,
                   SpareBuffers* spare) {
  if (!(target_rate > 0.0f)) return true;
  // One task per distinct conversion: a main sample under one plan (source
  // rate bits and run-on loop), or a variant converted plainly.
  using Key = std::tuple<const SampleData*, uint64_t, bool, uint64_t, uint64_t, bool>;
  struct Task {
    const SampleData* sample;
    ZoneConversion plan;
    SampleRef converted;
  };
  std::map<Key, std::size_t> task_of;
  std::vector<Task> tasks;
  std::vector<ZoneConversion> plans(zones.size());
  std::vector<std::size_t> main_task(zones.size(), SIZE_MAX);
  std::vector<std::vector<std::size_t>> variant_tasks(zones.size());
  auto task_for = [&](const SampleData* sample, const ZoneConversion& plan, bool variant) {
    const Key key{sample,
                  std::bit_cast<uint64_t>(plan.source_rate),
                  plan.run_on.has_value(),
                  plan.run_on ? plan.run_on->first : 0,
                  plan.run_on ? plan.run_on->second : 0,
                  variant};
    const auto [it, added] = task_of.emplace(key, tasks.size());
    if (added) tasks.push_back(Task{sample, plan, nullptr});
    return it->second;
  };
  for (std::size_t i = 0; i < zones.size(); ++i) {
    EngineZone& z = *zones[i];
    plans[i] = plan_zone_conversion(z, target_rate);
    if (plans[i].needed) main_task[i] = task_for(z.sample.get(), plans[i], false);
    for (const SampleRef& v : z.variants) {
      if (!v || !needs_conversion(*v, target_rate)) {
        variant_tasks[i].push_back(SIZE_MAX);
        continue;
      }
      ZoneConversion plain;
      plain.needed = true;
      plain.source_rate = v->sample_rate;
      variant_tasks[i].push_back(task_for(v.get(), plain, true));
    }
  }
  std::atomic<bool> skipped{false};
  run_parallel(tasks.size(), [&](std::size_t t) {
    if (load_cancelled(cancel)) {
      skipped.store(true, std::memory_order_relaxed);
      return;
    }
    tasks[t].converted = convert_planned(*tasks[t].sample, tasks[t].plan, target_rate, cancel, spare);
  });
  if (skipped.load(std::memory_order_relaxed) || load_cancelled(cancel)) return false;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    EngineZone& z = *zones[i];
    if (main_task[i] != SIZE_MAX) {
      move_zone_frames(z, plans[i], target_rate);
      z.sample = tasks[main_task[i]].converted;
    }
    for (std::size_t k = 0; k < z.variants.size(); ++k)
      if (variant_tasks[i][k] != SIZE_MAX) z.variants[k] = tasks[variant_tasks[i][k]].converted;
  }
  return true;
}

std::optional<std::pair<uint64_t, uint64_t>> read_wav_loop(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  auto u32 = [](const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
  };
  unsigned char head[12];
  if (!in.read(reinterpret_cast<char*>(head), 12)) return std::nullopt;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return std::nullopt;
  unsigned char chunk[8];
  while (in.read(reinterpret_cast<char*>(chunk), 8)) {
    const uint32_t size = u32(chunk + 4);
    if (std::memcmp(chunk, "smpl", 4) == 0) {
      if (size < 36 + 24) return std::nullopt;
      unsigned char body[60];
      if (!in.read(reinterpret_cast<char*>(body), 60)) return std::nullopt;
      if (u32(body + 28) == 0) return std::nullopt;  // no loops
      const uint64_t start = u32(body + 36 + 8);
      const uint64_t last = u32(body + 36 + 12);  // the loop's last frame
      if (last < start) return std::nullopt;
      return std::make_pair(start, last + 1);
    }
    // Chunks are padded to an even size.
    in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
  }
  return std::nullopt;
}

SampleRef resample_zone_sample(const SampleData& sample, float target_rate) {
  return resample_zone_sample(sample, target_rate, sample.sample_rate);
}

SampleRef resample_zone_sample(const SampleData& sample, float target_rate, double source_rate,
                               const std::atomic<bool>* cancel, std::optional<dsp::ExactRatio> exact) {
  const bool same_rate = std::fabs(sample.sample_rate - target_rate) < kRateEpsilon;
  if (same_rate || !(sample.sample_rate >= 1.0f) || !(target_rate > 0.0f)) {
    auto copy = std::make_shared<SampleData>(sample);
    if (target_rate > 0.0f) copy->sample_rate = target_rate;
    return copy;
  }
  const double ratio = static_cast<double>(target_rate) / source_rate;
  // Both channels together must stay within what the loader decodes at most.
  if (static_cast<double>(sample.frames) * ratio * 2.0 > static_cast<double>(dsp::kMaxAudioFileSamples)) {
    return silent_zone_sample();
  }
  // A long sample's stretches are converted on the pool too, so one long
  // sample does not hold a load up while the other threads wait.
  const dsp::StretchRunner on_pool = [](std::size_t count, const std::function<void(std::size_t)>& body) {
    run_parallel(count, body);
  };
  std::vector<float> left = dsp::resample_audio(sample.left, true, source_rate, target_rate, cancel, on_pool, exact);
  // A mono sample stays mono; channels alike are converted once.
  std::vector<float> right;
  if (!sample.mono()) {
    right = sample.left == sample.right
                ? left
                : dsp::resample_audio(sample.right, true, source_rate, target_rate, cancel, on_pool, exact);
  }
  return converted_sample(std::move(left), std::move(right), sample, source_rate, target_rate);
}

SampleRef converted_sample(std::vector<float> left, std::vector<float> right, const SampleData& source,
                           double source_rate, float target_rate) {
  if (left.empty()) return silent_zone_sample();
  auto out = std::const_pointer_cast<SampleData>(make_sample(std::move(left), std::move(right), target_rate));
  if (source.sample_loop_start)
    out->sample_loop_start = scale_frames(*source.sample_loop_start, static_cast<float>(source_rate), target_rate);
  if (source.sample_loop_end)
    out->sample_loop_end = scale_frames(*source.sample_loop_end, static_cast<float>(source_rate), target_rate);
  return out;
}

SampleRef convert_planned_frames(const SampleData& sample, const ZoneConversion& plan, float target_rate,
                                 const dsp::FrameSource& frames, const std::atomic<bool>* cancel) {
  uint64_t n = sample.frames;
  dsp::FrameSource source = frames;
  if (plan.run_on) {
    // The frames from the loop's end on are the loop's again: read from
    // the loop (at most two runs of it a stretch), then repeated within the
    // stretch's own frames.
    const uint64_t ls = plan.run_on->first, le = plan.run_on->second, loop = le - ls;
    n = run_on_frames(sample.frames, le);
    source = [&frames, ls, le, loop](uint64_t first, std::span<float> out) {
      const uint64_t end = first + out.size();
      if (first < le) frames(first, out.first(static_cast<std::size_t>(std::min(end, le) - first)));
      const uint64_t looped_from = std::max(first, le);
      for (uint64_t pos = looped_from; pos < end;) {
        if (pos >= looped_from + loop) {
          out[pos - first] = out[pos - first - loop];
          ++pos;
          continue;
        }
        const uint64_t from = looped_frame(pos, ls, le);
        const uint64_t run = std::min({end - pos, le - from, looped_from + loop - pos});
        frames(from, out.subspan(static_cast<std::size_t>(pos - first), static_cast<std::size_t>(run)));
        pos += run;
      }
    };
  }
  const double ratio = static_cast<double>(target_rate) / plan.source_rate;
  if (static_cast<double>(n) * ratio * 2.0 > static_cast<double>(dsp::kMaxAudioFileSamples))
    return silent_zone_sample();
  const dsp::StretchRunner on_pool = [](std::size_t count, const std::function<void(std::size_t)>& body) {
    run_parallel(count, body);
  };
  std::vector<float> left = dsp::resample_frames(n, source, plan.source_rate, target_rate, cancel, on_pool, plan.exact);
  return converted_sample(std::move(left), {}, sample, plan.source_rate, target_rate);
}

}  // namespace orvane::sampler::formats
