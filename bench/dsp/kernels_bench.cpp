// Buffer kernels: every kernel at every level this processor runs, at 64, 512
// and 4096 samples, against a plain scalar loop of the same formula compiled
// for the x86-64 baseline (which the compiler may vectorise with SSE2 where
// the loop allows it). Counters, on the benchmark's own thread: rt_fraction,
// the wall time of one call as a fraction of the real time of that many
// samples of one channel at 48 kHz; cpu_rt_fraction, the same by the
// thread's CPU time (the figure to compare on a shared machine); allocs,
// heap allocations during the timed loop (must be 0).
//
// Denormals are flushed, as on the audio thread, so that in-place kernels
// run again and again on their own output do not slow down as values decay.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/dsp/kernels.h"
#include "host/alloc_watch.h"
#include "thread_clock.h"

namespace {

using orvane::dsp::KernelSet;
using orvane::testhost::AllocWatch;

struct Buffers {
  std::vector<float> x, a, b;
  float sink = 0.0f;
  explicit Buffers(std::size_t n) : x(n), a(n), b(n) {
    // Audio-like material: a sine with a little noise, peaking near 1.2 so
    // that the soft knee at 0.98 has work in some blocks and not in others.
    std::uint32_t seed = 12345;
    const auto noise = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    };
    for (std::size_t i = 0; i < n; ++i) {
      const float s = std::sin(0.05f * static_cast<float>(i));
      x[i] = 1.1f * s + 0.1f * noise();
      a[i] = 4.0f * noise();
      b[i] = 0.5f * s + noise();
    }
  }
};

using Run = void (*)(const KernelSet&, Buffers&);
using Scalar = void (*)(Buffers&);

float fast_tanh_scalar(float x) {
  const float a = std::fabs(x), q = x * x;
  return (((a * 0.82122666f + 0.89322984f) * q + (a * 2.4555075f + 2.4555075f)) * x) /
         (std::fabs((x * 0.8146427f) * a + x) * (q + 2.4450665f) + 2.4450665f);
}

struct Kernel {
  const char* name;
  Run run;
  Scalar scalar;
};

// Scalars: gains and slopes as the engines use them.
const Kernel kKernels[] = {
    {"add_buffer", [](const KernelSet& k, Buffers& m) { k.add_buffer(m.x, m.a); },
     [](Buffers& m) {
       for (std::size_t i = 0; i < m.x.size(); ++i) m.x[i] = m.x[i] + m.a[i];
     }},
    {"dot_product", [](const KernelSet& k, Buffers& m) { m.sink = k.dot_product(m.a, m.b); },
     [](Buffers& m) {
       float s = 0.0f;
       for (std::size_t i = 0; i < m.a.size(); ++i) s = s + m.a[i] * m.b[i];
       m.sink = s;
     }},
    {"scale_buffer", [](const KernelSet& k, Buffers& m) { k.scale_buffer(m.x, 0.7f); },
     [](Buffers& m) {
       for (float& v : m.x) v = v * 0.7f;
     }},
    {"clamp_buffer", [](const KernelSet& k, Buffers& m) { k.clamp_buffer(m.x, 1.0f); },
     [](Buffers& m) {
       for (float& v : m.x) v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
     }},
    {"relu_buffer", [](const KernelSet& k, Buffers& m) { k.relu_buffer(m.x); },
     [](Buffers& m) {
       for (float& v : m.x) v = v < 0.0f ? 0.0f : v;
     }},
    {"multiply_add_buffers", [](const KernelSet& k, Buffers& m) { k.multiply_add_buffers(m.x, m.a, m.b); },
     [](Buffers& m) {
       for (std::size_t i = 0; i < m.x.size(); ++i) m.x[i] = m.x[i] * m.a[i] + m.b[i];
     }},
    {"hard_tanh_buffer", [](const KernelSet& k, Buffers& m) { k.hard_tanh_buffer(m.x); },
     [](Buffers& m) {
       for (float& v : m.x) v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
     }},
    {"soft_clip_buffer", [](const KernelSet& k, Buffers& m) { k.soft_clip_buffer(m.x); },
     [](Buffers& m) {
       for (float& v : m.x) v = v / (std::fabs(v) + 1.0f);
     }},
    {"fast_tanh_buffer", [](const KernelSet& k, Buffers& m) { k.fast_tanh_buffer(m.x); },
     [](Buffers& m) {
       for (float& v : m.x) v = fast_tanh_scalar(v);
     }},
    {"hard_swish_buffer", [](const KernelSet& k, Buffers& m) { k.hard_swish_buffer(m.x); },
     [](Buffers& m) {
       for (float& v : m.x) {
         float r = v + 3.0f;
         r = r < 0.0f ? 0.0f : (r > 6.0f ? 6.0f : r);
         v = (r * v) * 0.16666667f;
       }
     }},
    {"tanh_buffer", [](const KernelSet& k, Buffers& m) { k.tanh_buffer(m.x, 0.98f); },
     [](Buffers& m) {
       const float t = 0.98f, w = 1.0f - t;
       for (float& v : m.x) {
         if (!(std::fabs(v) <= t)) v = std::copysign(w * std::tanh((std::fabs(v) - t) / w) + t, v);
       }
     }},
    {"mix_buffer", [](const KernelSet& k, Buffers& m) { k.mix_buffer(m.x, m.a, 0.5f); },
     [](Buffers& m) {
       for (std::size_t i = 0; i < m.x.size(); ++i) m.x[i] = m.x[i] + m.a[i] * 0.5f;
     }},
    {"leaky_relu_buffer", [](const KernelSet& k, Buffers& m) { k.leaky_relu_buffer(m.x, 0.01f); },
     [](Buffers& m) {
       for (float& v : m.x) v = v < 0.0f ? v * 0.01f : v;
     }},
    {"copy_scaled_buffer", [](const KernelSet& k, Buffers& m) { k.copy_scaled_buffer(m.x, m.a, 0.7f); },
     [](Buffers& m) {
       for (std::size_t i = 0; i < m.x.size(); ++i) m.x[i] = m.a[i] * 0.7f;
     }},
    {"multiply_buffers", [](const KernelSet& k, Buffers& m) { k.multiply_buffers(m.x, m.a); },
     [](Buffers& m) {
       for (std::size_t i = 0; i < m.x.size(); ++i) m.x[i] = m.x[i] * m.a[i];
     }},
    {"sanitize_buffer", [](const KernelSet& k, Buffers& m) { k.sanitize_buffer(m.x); },
     [](Buffers& m) {
       for (float& v : m.x) v = std::isfinite(v) ? v : 0.0f;
     }},
    {"gated_tanh_accumulate", [](const KernelSet& k, Buffers& m) { k.gated_tanh_accumulate(m.x, m.a, m.b); },
     [](Buffers& m) {
       for (std::size_t i = 0; i < m.x.size(); ++i) {
         m.x[i] = ((fast_tanh_scalar(0.5f * m.a[i]) + 1.0f) * 0.5f) * m.b[i] + m.x[i];
       }
     }},
    {"gain_ramp_buffer", [](const KernelSet& k, Buffers& m) { k.gain_ramp_buffer(m.x, m.a, 0.25f, 1.0f); },
     [](Buffers& m) {
       const std::size_t n = m.x.size();
       const float step = n >= 2 ? 0.75f / static_cast<float>(n - 1) : 0.0f;
       for (std::size_t i = 0; i < n; ++i) m.x[i] = m.a[i] * (static_cast<float>(i) * step + 0.25f);
     }},
    {"peak_abs", [](const KernelSet& k, Buffers& m) { m.sink = k.peak_abs(m.x); },
     [](Buffers& m) {
       float p = 0.0f;
       for (float v : m.x) p = std::fabs(v) > p ? std::fabs(v) : p;
       m.sink = p;
     }},
};

template <class Body>
void timed(benchmark::State& state, Buffers& m, Body body) {
  for (int i = 0; i < 16; ++i) body();  // warm-up
  AllocWatch::begin_counting();
  const orvane::bench::Stopwatch clock;
  for (auto _ : state) {
    body();
    benchmark::DoNotOptimize(m.x.data());
    benchmark::DoNotOptimize(m.sink);
    benchmark::ClobberMemory();
  }
  const double wall = clock.wall(), cpu = clock.cpu();
  state.counters["allocs"] = static_cast<double>(AllocWatch::end_counting());
  const double frames = static_cast<double>(m.x.size());
  const double span = static_cast<double>(state.iterations()) * (frames / 48000.0);
  state.counters["rt_fraction"] = wall / span;
  state.counters["cpu_rt_fraction"] = cpu / span;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frames));
}

bool cpu_runs(std::uint8_t level) {
  switch (level) {
    case orvane::dsp::kSimdSse41: return __builtin_cpu_supports("sse4.1");
    case orvane::dsp::kSimdAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl");
    case orvane::dsp::kSimdAvx2: return __builtin_cpu_supports("avx2");
    default: return true;
  }
}

const char* level_name(std::uint8_t level) {
  static const char* const names[] = {"Baseline", "Sse41", "Avx512", "Avx2"};
  return names[level];
}

}  // namespace

int main(int argc, char** argv) {
  _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero
  for (const Kernel& k : kKernels) {
    benchmark::RegisterBenchmark((std::string(k.name) + "/Scalar").c_str(),
                                 [&k](benchmark::State& state) {
                                   Buffers m(static_cast<std::size_t>(state.range(0)));
                                   timed(state, m, [&] { k.scalar(m); });
                                 })
        ->Arg(64)
        ->Arg(512)
        ->Arg(4096);
    for (std::uint8_t level :
         {orvane::dsp::kSimdBaseline, orvane::dsp::kSimdSse41, orvane::dsp::kSimdAvx2, orvane::dsp::kSimdAvx512}) {
      if (!cpu_runs(level)) continue;
      const KernelSet& set = orvane::dsp::kernels_for_level(level);
      benchmark::RegisterBenchmark((std::string(k.name) + "/" + level_name(level)).c_str(),
                                   [&k, &set](benchmark::State& state) {
                                     Buffers m(static_cast<std::size_t>(state.range(0)));
                                     timed(state, m, [&] { k.run(set, m); });
                                   })
          ->Arg(64)
          ->Arg(512)
          ->Arg(4096);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
