// The wavetable oscillator: its per-sample step against a literal reference
// that recomputes everything per sample, documented values on tables of
// constant frames, the spectrum of a real render, allocation-free rendering,
// and table replacement while another thread renders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "common/base/numeric.h"
#include "common/dsp/analysis/fft.h"
#include "common/dsp/osc/osc_wavetable.h"
#include "common/dsp/random.h"
#include "common/dsp/osc/wavetable_bank.h"
#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

std::unique_ptr<Wavetable> make_table(std::vector<std::vector<float>> frames) {
  auto t = std::make_unique<Wavetable>();
  const uint64_t len = frames[0].size();
  const uint64_t count = frames.size();
  t->frames = std::move(frames);
  t->set_dimensions(len, count);
  wavetable_build_levels(*t);
  return t;
}

// Frames that are constant: frame k holds value(k) everywhere and at every
// level, so the output shows the frame crossfade and the shaping directly.
WavetableHandle constant_frames(size_t count, size_t len, float (*value)(size_t)) {
  std::vector<std::vector<float>> frames;
  for (size_t k = 0; k < count; ++k) frames.emplace_back(len, value(k));
  return wavetable_share(make_table(std::move(frames)));
}

// A table with content in every frame and harmonic, to exercise every branch.
WavetableHandle rich_table(size_t count, size_t len) {
  std::vector<std::vector<float>> frames(count, std::vector<float>(len));
  for (size_t f = 0; f < count; ++f) {
    for (size_t i = 0; i < len; ++i) {
      const double x = double(i) / double(len);
      frames[f][i] =
          float(std::sin(2 * M_PI * x) * (1.0 - 0.1 * double(f)) + 0.3 * std::sin(2 * M_PI * 37 * x + double(f)) +
                0.1 * std::cos(2 * M_PI * double(len / 2 - 1) * x));
    }
  }
  return wavetable_share(make_table(std::move(frames)));
}

// The per-sample step exactly as described, recomputing increment, level,
// frame position, detune ratios and pan angles on every call.
struct Reference {
  std::vector<float> phases;
  float sample_rate, frequency, position, skew_h, skew_v, saturate, formant, keytrack, detune, spread;
  float sampler_phase;
  uint8_t sampler_mode;

  static uint64_t level_of(float x, const Wavetable& t) {
    const uint64_t levels = t.levels.size();
    if (x <= 0.0f || levels <= 1) return 0;
    const int64_t l = saturating_cast<int64_t>(std::floor(std::log2(x * float(t.frame_len()))));
    return uint64_t(std::clamp<int64_t>(l, 0, int64_t(levels) - 1));
  }

  StereoSample process(const Wavetable& t, float pm) {
    if (sampler_mode != 0 && t.frame_count() == 1) {
      const float inc = frequency / sample_rate;
      const uint64_t level = level_of(inc, t);
      sampler_phase += inc;
      if (sampler_mode == 1) {
        if (sampler_phase >= 1.0f) return {};
      } else if (sampler_phase >= 1.0f) {
        sampler_phase -= 1.0f;
      }
      const float r = std::clamp(sampler_phase - std::trunc(sampler_phase), 0.0f, 1.0f);
      const float y = wavetable_read(t, 0, level, r);
      return {y, y};
    }
    const size_t n = phases.size();
    const float inc = frequency / sample_rate;
    const float F = float(t.frame_count() - 1);
    const uint64_t level = level_of(std::max(formant, 1.0f) * inc, t);
    float fp = position * F + std::log2(frequency / 440.0f) * keytrack * F * 0.5f;
    fp = std::clamp(fp, 0.0f, F * 0.99999f);
    const auto i0 = uint64_t(std::trunc(fp));
    const float ft = fp - float(i0);
    const uint64_t i1 = std::min<uint64_t>(i0 + 1, t.frame_count() - 1);
    float L = 0, R = 0;
    for (size_t i = 0; i < n; ++i) {
      float inc_i = inc;
      if (n > 1) inc_i = inc * std::exp2(2.0f * (float(i) / float(n - 1) - 0.5f) * detune / 12.0f);
      const float p = phases[i];
      float w = p;
      if (skew_h != 0.0f) w = p + 1.299038f * 4.0f * skew_h * p * (p - 1.0f) * (2.0f * p - 1.0f);
      w = (w + pm * 0.05f) * formant;
      float r = w - std::trunc(w);
      if (r < 0) r += 1.0f;
      const float a = wavetable_read(t, i0, level, r);
      const float b = wavetable_read(t, i1, level, r);
      float y = b * ft + a * (1.0f - ft);
      if (skew_v != 0.0f) y = y + 1.299038f * 4.0f * skew_v * y * (std::fabs(y) - 1.0f) * (2.0f * std::fabs(y) - 1.0f);
      if (saturate > 0.0f) y = y * (1.0f + 5.0f * saturate) / (1.0f + 5.0f * saturate * std::fabs(y));
      float np = p + inc_i;
      while (np >= 1.0f) np -= 1.0f;
      phases[i] = np;
      if (n == 1) {
        L += 0.5f * y;
        R += 0.5f * y;
      } else {
        const float th = (float(i) / float(n - 1) - 0.5f) * spread * 1.5707964f + 0.7853982f;
        L += (0.70710677f * std::cos(th)) * y;
        R += (0.70710677f * std::sin(th)) * y;
      }
    }
    const float g = 1.0f / std::sqrt(float(n));
    return {L * g, R * g};
  }
};

Reference reference_of(const WavetableOscillator& o) {
  return Reference{std::vector<float>(o.phases.begin(), o.phases.begin() + long(o.voices)),
                   o.sample_rate,
                   o.frequency,
                   o.position,
                   o.skew_h,
                   o.skew_v,
                   o.saturate,
                   o.formant,
                   o.keytrack,
                   o.unison_detune,
                   o.unison_spread,
                   o.sampler_phase,
                   o.sampler_mode};
}

TEST(OscWavetable, MatchesPerSampleReference) {
  struct Case {
    const char* name;
    size_t frames, len;
    uint64_t voices;
    float detune, spread, hz, position, skew_h, skew_v, saturate, formant, keytrack;
    uint8_t mode;
    float pm_depth;
  };
  const Case cases[] = {
      {"plain", 1, 2048, 1, 0, 1, 440, 0, 0, 0, 0, 1, 0, 0, 0},
      {"morph", 8, 256, 1, 0, 1, 311.1f, 0.37f, 0, 0, 0, 1, 0, 0, 0},
      {"keytrack", 16, 512, 3, 0.4f, 0.6f, 1234.5f, 0.2f, 0, 0, 0, 1, -0.7f, 0, 0},
      {"shaped", 4, 2048, 5, 1, 1, 97.0f, 0.8f, 0.6f, -0.4f, 0.7f, 2.5f, 0.3f, 0, 3.0f},
      {"unison16", 3, 2048, 16, 0.25f, 0.8f, 440, 0.5f, -1, 1, 1, 0.25f, 1, 0, 1.0f},
      {"high", 2, 4096, 2, 0.1f, 0, 15000, 1, 0, 0, 0, 4, 0, 0, 0},
      {"oneshot", 1, 1024, 4, 0.3f, 1, 3000, 0, 0.5f, 0, 0, 2, 0, 1, 0},
      {"loop", 1, 64, 1, 0, 1, 5000, 0, 0, 0, 0, 1, 0, 2, 0},
      {"mode on frames", 3, 64, 2, 0.5f, 1, 700, 0.5f, 0, 0, 0, 1, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed_thread_random(7);
    WavetableOscillator osc = wavetable_oscillator_new(48000.0f);
    wavetable_oscillator_set_table(osc, rich_table(c.frames, c.len));
    wavetable_oscillator_set_unison(osc, c.voices, c.detune);
    wavetable_oscillator_set_unison_spread(osc, c.spread);
    wavetable_oscillator_set_frequency(osc, c.hz);
    wavetable_oscillator_set_position(osc, c.position);
    wavetable_oscillator_set_skew(osc, c.skew_h);
    wavetable_oscillator_set_skew_v(osc, c.skew_v);
    wavetable_oscillator_set_saturate(osc, c.saturate);
    wavetable_oscillator_set_formant(osc, c.formant);
    wavetable_oscillator_set_keytrack(osc, c.keytrack);
    wavetable_oscillator_set_sampler_mode(osc, c.mode);
    Reference ref = reference_of(osc);
    const auto* table = wavetable_of(osc.table);
    for (int i = 0; i < 3000; ++i) {
      const float pm = c.pm_depth * std::sin(float(i) * 0.01f);
      const StereoSample got = wavetable_oscillator_process(osc, pm);
      const StereoSample want = ref.process(*table, pm);
      ASSERT_EQ(got.left, want.left) << "sample " << i;
      ASSERT_EQ(got.right, want.right) << "sample " << i;
    }
    // A block render continues the same stream.
    std::vector<float> pm(64), l(64), r(64);
    for (int i = 0; i < 64; ++i) pm[size_t(i)] = c.pm_depth * 0.5f;
    wavetable_oscillator_render(osc, pm.data(), l.data(), r.data(), 64);
    for (int i = 0; i < 64; ++i) {
      const StereoSample want = ref.process(*table, pm[size_t(i)]);
      ASSERT_EQ(l[size_t(i)], want.left);
      ASSERT_EQ(r[size_t(i)], want.right);
    }
  }
}

TEST(OscWavetable, DocumentedValuesOnConstantFrames) {
  auto ramp256 = constant_frames(256, 64, [](size_t k) { return float(k) / 256.0f; });
  auto half = constant_frames(1, 64, [](size_t) { return 0.5f; });
  struct Case {
    const char* name;
    WavetableHandle table;
    float hz, position, keytrack, saturate, skew_v;
    float want;  // left output; one voice plays at half level
  };
  const float fp = 255.0f * 0.99999f;
  const float t = fp - 254.0f;
  const Case cases[] = {
      {"last frame never alone", ramp256, 440, 1, 0, 0, 0, 0.5f * ((255.0f / 256) * t + (254.0f / 256) * (1 - t))},
      {"keytrack up an octave", ramp256, 880, 0, 1, 0, 0, 0.5f * (127.5f / 256)},
      {"keytrack down clamps", ramp256, 220, 0, 1, 0, 0, 0.0f},
      {"saturate 0.5", half, 440, 0, 0, 1, 0, 0.5f * (0.5f * 6 / 3.5f)},
      {"skew_v at 0.5", half, 440, 0, 0, 0, 1, 0.25f},
  };
  for (const Case& c : cases) {
    WavetableOscillator osc = wavetable_oscillator_new(48000.0f);
    wavetable_oscillator_set_table(osc, c.table);
    wavetable_oscillator_set_frequency(osc, c.hz);
    wavetable_oscillator_set_position(osc, c.position);
    wavetable_oscillator_set_keytrack(osc, c.keytrack);
    wavetable_oscillator_set_saturate(osc, c.saturate);
    wavetable_oscillator_set_skew_v(osc, c.skew_v);
    const StereoSample s = wavetable_oscillator_process(osc, 0.0f);
    EXPECT_NEAR(s.left, c.want, 2e-6) << c.name;
    EXPECT_EQ(s.left, s.right) << c.name;
  }
}

TEST(OscWavetable, LevelFollowsPitchAndFormant) {
  auto table = rich_table(1, 2048);
  WavetableOscillator osc = wavetable_oscillator_new(48000.0f);
  wavetable_oscillator_set_table(osc, table);
  struct Case {
    float hz, formant;
    uint64_t level;
  };
  // 440 Hz: 2048 * 440 / 48000 = 18.8 samples per step, log2 4.2.
  for (const Case& c : {Case{440, 1, 4}, Case{440, 0.25f, 4}, Case{440, 4, 6}, Case{20000, 4, 10}, Case{0.1f, 1, 0}}) {
    wavetable_oscillator_set_frequency(osc, c.hz);
    wavetable_oscillator_set_formant(osc, c.formant);
    EXPECT_EQ(osc.level, c.level) << c.hz << " Hz, formant " << c.formant;
  }
  wavetable_oscillator_set_table(osc, {});
}

TEST(OscWavetable, SamplerModes) {
  // A 4-sample frame read at 12 kHz / 48 kHz lands on its samples.
  const WavetableHandle table = wavetable_share(make_table({{0.1f, 0.2f, 0.3f, 0.4f}}));
  struct Case {
    uint8_t mode;
    std::vector<float> want;
  };
  for (const Case& c : {Case{1, {0.2f, 0.3f, 0.4f, 0, 0, 0}}, Case{2, {0.2f, 0.3f, 0.4f, 0.1f, 0.2f, 0.3f}}}) {
    WavetableOscillator osc = wavetable_oscillator_new(48000.0f);
    wavetable_oscillator_set_table(osc, table);
    wavetable_oscillator_set_frequency(osc, 12000.0f);
    wavetable_oscillator_set_unison(osc, 4, 1.0f);  // ignored by the sampler
    wavetable_oscillator_set_sampler_mode(osc, c.mode);
    const auto phases = osc.phases;
    for (float w : c.want) {
      const StereoSample s = wavetable_oscillator_process(osc, 0.0f);
      EXPECT_FLOAT_EQ(s.left, w) << int(c.mode);
      EXPECT_EQ(s.left, s.right);
    }
    EXPECT_EQ(osc.phases, phases) << "voice phases stand still in the sampler";
    wavetable_oscillator_set_sampler_mode(osc, c.mode);  // rewinds
    EXPECT_FLOAT_EQ(wavetable_oscillator_process(osc, 0.0f).left, 0.2f);
  }
}

TEST(OscWavetable, WithoutTableSilentAndStill) {
  WavetableOscillator osc = wavetable_oscillator_new(48000.0f);
  wavetable_oscillator_set_unison(osc, 3, 0.5f);
  const auto phases = osc.phases;
  for (int i = 0; i < 10; ++i) {
    const StereoSample s = wavetable_oscillator_process(osc, 1.0f);
    EXPECT_EQ(s.left, 0.0f);
    EXPECT_EQ(s.right, 0.0f);
  }
  EXPECT_EQ(osc.phases, phases);
  // Removing a table: silent from the next sample, and the oscillator keeps
  // no reference of its own, so the owner's is the last one.
  const WavetableHandle table = rich_table(1, 64);
  wavetable_oscillator_set_table(osc, table);
  EXPECT_EQ(table.use_count(), 2);
  EXPECT_NE(wavetable_oscillator_process(osc, 0.0f).left, 0.0f);
  wavetable_oscillator_set_table(osc, {});
  EXPECT_EQ(wavetable_oscillator_process(osc, 0.0f).left, 0.0f);
  EXPECT_EQ(table.use_count(), 1);
}

TEST(OscWavetable, OneSecondAt440HzHasItsFundamentalAndStaysBounded) {
  wavetable_bank_prepare();
  for (uint64_t voices : {1u, 16u}) {
    SCOPED_TRACE(voices);
    WavetableOscillator osc = wavetable_oscillator_new(48000.0f);
    wavetable_oscillator_set_table(osc, builtin_wavetable(2));  // Sawtooth
    seed_thread_random(11);
    wavetable_oscillator_set_unison(osc, voices, 0.004f);  // +-0.05 Hz: all voices in the 440 Hz bin
    wavetable_oscillator_set_frequency(osc, 440.0f);
    std::vector<float> left(48000), right(48000);
    testhost::AllocWatch::begin_counting();
    wavetable_oscillator_render(osc, nullptr, left.data(), right.data(), 48000);
    EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u) << testhost::AllocWatch::mechanism();
    float bound = 0.0f;
    for (uint64_t i = 0; i < voices; ++i) bound += std::max(osc.gain_left[i], osc.gain_right[i]);
    bound *= osc.gain * 1.05f;  // table peak below 1, plus interpolation overshoot
    for (size_t i = 0; i < left.size(); ++i) {
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
      ASSERT_LE(std::fabs(left[i]), bound) << i;
      ASSERT_LE(std::fabs(right[i]), bound) << i;
    }
    std::vector<float> mags(24000);
    FftProcessor fft(48000);
    fft_forward(fft, left.data(), 48000, mags.data(), 24000);
    const auto peak = size_t(std::max_element(mags.begin() + 1, mags.end()) - mags.begin());
    EXPECT_EQ(peak, 440u);
    // A sawtooth: the second harmonic is about half the first.
    if (voices == 1) {
      EXPECT_NEAR(mags[880] / mags[440], 0.5f, 0.05f);
    }
  }
}

// A table replaced from a loading thread while the audio thread renders: the
// audio thread only fetches and swaps, never frees and never allocates; the
// table it replaces goes back through the mailbox and the loading thread
// frees it.
TEST(OscWavetable, ReplacementWhileRenderingFreesOffTheAudioThread) {
  std::atomic<std::thread::id> audio_id{};
  std::atomic<int> freed_on_audio{0};
  std::atomic<int> freed{0};
  struct Deleter {
    std::atomic<std::thread::id>* audio;
    std::atomic<int>* on_audio;
    std::atomic<int>* count;
    void operator()(const WavetableSource* t) const {
      if (std::this_thread::get_id() == audio->load()) on_audio->fetch_add(1);
      count->fetch_add(1);
      delete t;
    }
  };
  auto make = [&](float v) {
    auto t = make_table({std::vector<float>(2048, v), std::vector<float>(2048, -v)});
    return WavetableHandle(t.release(), Deleter{&audio_id, &freed_on_audio, &freed});
  };

  WavetableMailbox mailbox;
  std::atomic<bool> stop{false};
  std::atomic<size_t> allocations{0};
  std::atomic<int> swaps{0};
  WavetableOscillator osc = wavetable_oscillator_new(48000.0f);
  wavetable_oscillator_set_unison(osc, 8, 0.2f);
  // The audio thread's own reference to the table the oscillator plays.
  WavetableHandle current = make(0.5f);
  wavetable_oscillator_set_table(osc, current);
  std::thread audio([&] {
    audio_id = std::this_thread::get_id();
    std::vector<float> l(64), r(64);
    testhost::AllocWatch::begin_counting();
    while (!stop.load()) {
      if (mailbox.fetch(current)) {
        wavetable_oscillator_set_table(osc, current);
        swaps.fetch_add(1);
      }
      wavetable_oscillator_render(osc, nullptr, l.data(), r.data(), 64);
      for (float v : l) {
        if (!std::isfinite(v) || std::fabs(v) > 1.0f) std::abort();
      }
    }
    allocations = testhost::AllocWatch::end_counting();
  });
  int posted = 0;
  // At least 600 ms and 20 swaps. An audio thread that never takes a table
  // would keep this loop going for ever; after a generous wait it stops and
  // the test fails below instead.
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::milliseconds(600);
  const auto give_up = start + std::chrono::seconds(60);
  for (auto now = start; (now < until || swaps.load() < 20) && now < give_up; now = std::chrono::steady_clock::now()) {
    mailbox.post(posted % 3 == 2 ? WavetableHandle() : make(0.1f + 0.001f * float(posted)));
    ++posted;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  audio.join();
  EXPECT_GE(swaps.load(), 20) << "the audio thread stopped taking tables";
  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_EQ(freed_on_audio.load(), 0);
  wavetable_oscillator_set_table(osc, {});
  current.reset();
  mailbox.collect();
  WavetableHandle last;
  if (mailbox.fetch(last)) last.reset();
  EXPECT_FALSE(mailbox.collect()) << "fetching into an empty handle hands nothing back";
  EXPECT_EQ(freed.load(), 1 + posted - posted / 3) << "every table freed once";
}

}  // namespace
}  // namespace orvane::dsp
