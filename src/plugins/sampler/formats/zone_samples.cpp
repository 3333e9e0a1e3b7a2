#include "plugins/sampler/formats/zone_samples.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

dsp::AudioLoadResult<SampleRef> load_zone_sample(const std::string& path) {
  if (!is_regular_file_nonblocking(path)) return dsp::AudioLoadError::decode("not a regular file: " + path);
  auto decoded = dsp::load_audio_file(path);
  if (!decoded) return decoded.error();
  auto stereo = dsp::into_stereo(std::move(*decoded));
  if (!stereo) return stereo.error();
  const float rate = stereo->sample_rate;
  auto [left, right] = dsp::take_stereo_channels(std::move(*stereo));
  if (left.empty()) return dsp::AudioLoadError::no_audio_data();
  return make_sample(std::move(left), std::move(right), rate);
}

SampleRef silent_zone_sample() { return silent_sample(48000.0f); }

bool load_zone_samples(std::span<EngineZone* const> zones, float target_rate, const std::atomic<bool>* cancel,
                       const ZoneSampleSource& source, const ZoneLoadHooks& hooks) {
  std::atomic<bool> skipped{false};
  std::mutex failures;
  run_parallel(zones.size(), [&](std::size_t i) {
    if (load_cancelled(cancel)) {
      skipped.store(true, std::memory_order_relaxed);
      return;
    }
    EngineZone& zone = *zones[i];
    if (zone.files.empty()) return;
    auto loaded = source(zone.files.front());
    if (loaded) {
      zone.sample = std::move(*loaded);
      if (hooks.decoded) hooks.decoded(i, zone);
    } else {
      zone.sample = silent_zone_sample();
      if (hooks.failed) {
        std::lock_guard<std::mutex> guard(failures);
        hooks.failed(i, loaded.error().text());
      }
    }
    // A conversion costs as much as the decode: not for a load given up.
    if (load_cancelled(cancel)) {
      skipped.store(true, std::memory_order_relaxed);
      return;
    }
    convert_zone_sample(zone, target_rate);
  });
  return !skipped.load(std::memory_order_relaxed);
}

uint64_t scale_frames(uint64_t frames, float from_rate, float to_rate) {
  if (frames == 0 || !(from_rate > 0.0f) || !(to_rate > 0.0f)) return frames;
  const double scaled = std::round(static_cast<double>(frames) * static_cast<double>(to_rate) / from_rate);
  if (!(scaled < 1.8e19)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(scaled);
}

bool needs_conversion(const SampleData& sample, float target_rate) {
  return target_rate > 0.0f && std::fabs(sample.sample_rate - target_rate) >= kRateEpsilon;
}

void convert_zone_sample(EngineZone& z, float target_rate) {
  if (!z.sample || !needs_conversion(*z.sample, target_rate)) return;
  const float from = z.sample->sample_rate >= 1.0f ? z.sample->sample_rate : target_rate;
  const uint64_t loop = z.loop_end > z.loop_start ? z.loop_end - z.loop_start : 0;
  const double ratio = static_cast<double>(target_rate) / from;
  const double scaled_loop = static_cast<double>(loop) * ratio;
  const bool loop_whole = std::fabs(scaled_loop - std::round(scaled_loop)) < 1e-6;
  if (z.loop_mode != kNoLoop && loop > 0 && z.sample->sample_rate >= 1.0f && !loop_whole) {
    const double whole = std::max(1.0, std::round(scaled_loop));
    const double exact = whole / static_cast<double>(loop);
    // The conversion runs as from a source rate that makes the loop whole;
    // the pitch that moves is given back in the tuning.
    const double source = static_cast<double>(target_rate) / exact;
    z.pitch_offset += static_cast<float>(1200.0 * std::log2(exact / ratio));
    auto moved = [&](uint64_t f) {
      const double v = std::round(static_cast<double>(f) * exact);
      return v < 1.8e19 ? static_cast<uint64_t>(v) : std::numeric_limits<uint64_t>::max();
    };
    for (uint64_t* f : {&z.loop_crossfade, &z.start_offset, &z.offset_random, &z.end_offset}) *f = moved(*f);
    const uint64_t ls = z.loop_start, le = z.loop_end;
    z.loop_start = moved(z.loop_start);
    z.loop_end = z.loop_start + static_cast<uint64_t>(whole);
    if (z.loop_mode == kLoopContinuous && le <= z.sample->frames && ls < le) {
      // The frames after a continuous loop never play: the conversion's
      // filter sees the loop going on there instead, so the loop's last
      // converted frames lead into its first ones.
      constexpr uint64_t kRunOn = 256;
      SampleData looped = *z.sample;
      const uint64_t n = std::max<uint64_t>(looped.frames, le + kRunOn);
      looped.left.resize(n);
      looped.right.resize(n);
      for (uint64_t i = le; i < n; ++i) {
        looped.left[i] = looped.left[ls + (i - le) % (le - ls)];
        looped.right[i] = looped.right[ls + (i - le) % (le - ls)];
      }
      looped.frames = n;
      z.sample = resample_zone_sample(looped, target_rate, source);
      return;
    }
    z.sample = resample_zone_sample(*z.sample, target_rate, source);
    return;
  }
  for (uint64_t* f : {&z.loop_start, &z.loop_end, &z.loop_crossfade, &z.start_offset, &z.offset_random, &z.end_offset})
    *f = scale_frames(*f, from, target_rate);
  z.sample = resample_zone_sample(*z.sample, target_rate);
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

SampleRef resample_zone_sample(const SampleData& sample, float target_rate, double source_rate) {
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
  std::vector<float> left = dsp::resample_audio(sample.left, true, source_rate, target_rate);
  // A mono source (both channels alike) is converted once.
  std::vector<float> right = sample.left == sample.right
                                 ? left
                                 : dsp::resample_audio(sample.right, true, source_rate, target_rate);
  if (left.empty()) return silent_zone_sample();
  auto out = std::const_pointer_cast<SampleData>(make_sample(std::move(left), std::move(right), target_rate));
  if (sample.sample_loop_start) out->sample_loop_start = scale_frames(*sample.sample_loop_start, static_cast<float>(source_rate), target_rate);
  if (sample.sample_loop_end) out->sample_loop_end = scale_frames(*sample.sample_loop_end, static_cast<float>(source_rate), target_rate);
  return out;
}

}  // namespace orvane::sampler::formats
