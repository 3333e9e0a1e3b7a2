// Cost of the voice envelopes and of the noise source per block at 48 kHz, for
// blocks of 64, 512 and 4096 frames.
//
// Envelopes: 64 generators (16 voices × amplitude, filter and two oscillator
// envelopes, as the synthesizer runs them) with mixed curves, exponential and
// tempo-synced settings; at every block some voices start and others end, so
// every stage is being run. BM_EnvelopeTempoRamp also changes the host tempo
// every block (a tempo ramp), which makes the synced envelopes recompute
// their rates. Baseline: 64 one-pole gain smoothers, one multiply-add per
// sample, the least an envelope can cost.
//
// Noise: the eight unison sources of one synthesizer voice, per colour, with
// the colour low-pass on and off, and with the source's filter on. BM_NoiseColourEverySample sets the colour on
// every sample, i.e. what deriving the coefficient on every call (one power,
// one tangent) would cost. Baseline: eight xorshift white-noise streams.
//
// Counters: rt_fraction (time of one block over its duration), worst_rt_fraction
// (the slowest block), allocs (on the measuring thread, must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/dsp/envelope.h"
#include "common/dsp/osc/noise.h"
#include "block_measure.h"

namespace {

using orvane::dsp::AttackCurve;
using orvane::dsp::envelope_note_off;
using orvane::dsp::envelope_note_on;
using orvane::dsp::envelope_step;
using orvane::dsp::EnvelopeGenerator;
using orvane::dsp::EnvelopeParams;
using orvane::dsp::FallCurve;
using orvane::dsp::noise_process;
using orvane::dsp::NoiseSource;
using orvane::dsp::NoiseType;

constexpr float kRate = 48000.0f;
constexpr size_t kEnvelopes = 64;

template <typename Block>
void measure(benchmark::State& state, size_t frames, Block&& block) {
  float sink = 0.0f;
  orvane::bench::measure_blocks(
      state, static_cast<double>(frames), kRate,
      [&] {
        sink += block(frames);
        benchmark::DoNotOptimize(sink);
      },
      16);
}

// One of four envelope roles per voice, each with its own settings.
EnvelopeParams role_params(size_t role, size_t voice) {
  EnvelopeParams p;
  const float spread = 1.0f + 0.05f * static_cast<float>(voice);
  switch (role) {
    case 0:  // amplitude: linear, convex attack
      p.attack = 0.004f * spread;
      p.decay = 0.25f * spread;
      p.sustain = 0.7f;
      p.release = 0.35f * spread;
      p.attack_curve = AttackCurve::Sqrt;
      p.release_curve = FallCurve::Square;
      p.retrigger_mode = 1;
      break;
    case 1:  // filter: exponential, steep, with a release tail
      p.attack = 0.02f * spread;
      p.decay = 0.4f * spread;
      p.sustain = 0.3f;
      p.release = 0.6f;
      p.release_tail = 0.5f;
      p.analog = true;
      p.steep = true;
      break;
    case 2:  // oscillator: tempo-synced, with delay and hold
      p.delay = 0.125f;
      p.attack = 0.25f;
      p.hold = 0.125f;
      p.decay = 0.5f;
      p.sustain = 0.5f;
      p.release = 1.0f;
      p.tempo_sync = true;
      p.attack_curve = AttackCurve::Square;
      p.decay_curve = FallCurve::Cube;
      break;
    default:  // oscillator: exponential with start and end levels
      p.attack = 0.01f;
      p.decay = 0.1f * spread;
      p.sustain = 0.8f;
      p.release = 0.2f;
      p.start_level = 0.2f;
      p.end_level = 0.05f;
      p.analog = true;
      break;
  }
  return p;
}

struct EnvelopeBank {
  std::vector<EnvelopeGenerator> envelopes;
  size_t block = 0;

  EnvelopeBank() {
    envelopes.reserve(kEnvelopes);
    for (size_t i = 0; i < kEnvelopes; ++i) {
      envelopes.emplace_back(kRate);
      envelopes.back().set_params(role_params(i % 4, i / 4));
    }
  }

  // Block events: every block one voice (its four envelopes) starts and the
  // voice started eight blocks earlier ends, so about half the voices are held
  // and the rest release or idle.
  void events() {
    const size_t on = block % 16, off = (block + 8) % 16;
    for (size_t r = 0; r < 4; ++r) {
      envelope_note_on(envelopes[on * 4 + r]);
      envelope_note_off(envelopes[off * 4 + r]);
    }
    ++block;
  }

  float render(size_t frames) {
    float sum = 0.0f;
    for (auto& env : envelopes) {
      for (size_t i = 0; i < frames; ++i) sum += envelope_step(env);
    }
    return sum;
  }
};

void BM_Envelope(benchmark::State& state) {
  EnvelopeBank bank;
  measure(state, static_cast<size_t>(state.range(0)), [&](size_t frames) {
    bank.events();
    for (auto& env : bank.envelopes) env.set_tempo(128.0f);  // unchanged: free
    return bank.render(frames);
  });
}

void BM_EnvelopeTempoRamp(benchmark::State& state) {
  EnvelopeBank bank;
  float bpm = 100.0f;
  measure(state, static_cast<size_t>(state.range(0)), [&](size_t frames) {
    bank.events();
    bpm = bpm < 160.0f ? bpm + 0.01f : 100.0f;
    for (auto& env : bank.envelopes) env.set_tempo(bpm);
    return bank.render(frames);
  });
}

void BM_GainSmootherBaseline(benchmark::State& state) {
  std::array<float, kEnvelopes> level{}, target{};
  size_t block = 0;
  measure(state, static_cast<size_t>(state.range(0)), [&](size_t frames) {
    target[block % kEnvelopes] = 1.0f;
    target[(block + 32) % kEnvelopes] = 0.0f;
    ++block;
    float sum = 0.0f;
    for (size_t v = 0; v < kEnvelopes; ++v) {
      float l = level[v];
      for (size_t i = 0; i < frames; ++i) {
        l += (target[v] - l) * 0.001f;
        sum += l;
      }
      level[v] = l;
    }
    return sum;
  });
}

struct Unison {
  std::vector<NoiseSource> sources;
  Unison(NoiseType type, float color) {
    sources.reserve(8);
    for (int i = 0; i < 8; ++i) {
      sources.emplace_back(kRate);
      sources.back().set_noise_type(type);
      sources.back().set_color(color);
    }
  }
};

void BM_Noise(benchmark::State& state) {
  const auto type = static_cast<NoiseType>(state.range(0));
  const float color = state.range(1) != 0 ? 0.5f : 1.0f;
  Unison unison(type, color);
  measure(state, static_cast<size_t>(state.range(2)), [&](size_t frames) {
    float sum = 0.0f;
    for (auto& s : unison.sources) {
      for (size_t i = 0; i < frames; ++i) sum += noise_process(s);
    }
    return sum;
  });
}

// With "Filter On": an LP 12 re-targeted once per block over the block.
void BM_NoiseFiltered(benchmark::State& state) {
  Unison unison(NoiseType::Pink, 0.5f);
  for (auto& s : unison.sources) {
    orvane::dsp::filter_set_type(s.filter(), orvane::dsp::FilterType::Lp12);
    s.set_filter_enabled(true);
  }
  measure(state, static_cast<size_t>(state.range(0)), [&](size_t frames) {
    float sum = 0.0f;
    for (auto& s : unison.sources) {
      orvane::dsp::filter_set_params(s.filter(), frames, 2500.0f, 0.9f);
      for (size_t i = 0; i < frames; ++i) sum += noise_process(s);
    }
    return sum;
  });
}

void BM_NoiseColourEverySample(benchmark::State& state) {
  Unison unison(NoiseType::Pink, 0.5f);
  float color = 0.5f;
  measure(state, static_cast<size_t>(state.range(0)), [&](size_t frames) {
    float sum = 0.0f;
    for (auto& s : unison.sources) {
      for (size_t i = 0; i < frames; ++i) {
        color = color < 0.9f ? color + 1e-5f : 0.1f;
        s.set_color(color);
        sum += noise_process(s);
      }
    }
    return sum;
  });
}

void BM_XorshiftWhiteBaseline(benchmark::State& state) {
  std::array<uint32_t, 8> streams = {1, 2, 3, 4, 5, 6, 7, 8};
  measure(state, static_cast<size_t>(state.range(0)), [&](size_t frames) {
    float sum = 0.0f;
    for (auto& x : streams) {
      for (size_t i = 0; i < frames; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        sum += static_cast<float>(x >> 8) * 1.1920929e-7f - 1.0f;
      }
    }
    return sum;
  });
}

BENCHMARK(BM_GainSmootherBaseline)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_Envelope)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_EnvelopeTempoRamp)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_XorshiftWhiteBaseline)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_Noise)->ArgNames({"type", "colour", "frames"})->ArgsProduct({{0, 1, 2}, {0, 1}, {64, 512, 4096}});
BENCHMARK(BM_NoiseFiltered)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_NoiseColourEverySample)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
