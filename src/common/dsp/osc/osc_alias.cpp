#include "common/dsp/osc/osc_alias.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "common/dsp/osc/osc_renew.h"
#include "common/dsp/osc/phase.h"
#include "common/dsp/random.h"

namespace orvane::dsp {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
constexpr uint8_t kMemoryWaveform = 15;
constexpr uint8_t kNoiseWaveform = 4;
constexpr uint8_t kAdditiveWaveform = 13;

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

void build_layout(AliasState& a) {
  auto& l = a.layout;
  const uint64_t n = a.unison_voices;
  l.voices = n;
  l.detune = a.unison_detune;
  l.spread = a.unison_spread;
  l.root_n = std::sqrt(static_cast<float>(n));
  if (n == 1) {
    l.ratio[0] = 1.0f;
    l.gain_left[0] = 0.5f;
    l.gain_right[0] = 0.5f;
    return;
  }
  const float d = clamp01(a.unison_detune);
  const float s = clamp01(a.unison_spread);
  const float root2 = std::sqrt(2.0f);
  for (uint64_t i = 0; i < n; ++i) {
    const float p = static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f;
    l.ratio[i] = std::exp2(2.0f * p * d / 12.0f);
    const float angle = p * s * kHalfPi + kQuarterPi;
    l.gain_left[i] = std::cos(angle) / root2;
    l.gain_right[i] = std::sin(angle) / root2;
  }
}

float noise_next(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return static_cast<float>(state >> 16) / 32768.0f - 1.0f;
}

}  // namespace

std::string_view alias_waveform_label(uint8_t waveform) {
  return kAliasWaveformLabels[std::min<uint8_t>(waveform, kAliasWaveformCount - 1)];
}

std::unique_ptr<AliasState> alias_new(float sample_rate) {
  auto a = std::make_unique<AliasState>();
  a->phases.reserve(kOscMaxUnison);
  alias_renew(*a, sample_rate);
  return a;
}

void alias_renew(AliasState& a, float sample_rate) {
  renew_keeping_storage(a, &AliasState::phases);
  a.phases.assign(1, 0.0f);
  a.partials[0] = 1.0f;
  a.sample_rate = sample_rate;
  build_layout(a);
}

StereoSample alias_process(AliasState& a) {
  auto& lay = a.layout;
  if (lay.voices != a.unison_voices || lay.detune != a.unison_detune || lay.spread != a.unison_spread) {
    build_layout(a);
  }
  if (lay.bit_depth != a.bit_depth) {
    lay.bit_depth = a.bit_depth;
    lay.q = std::exp2(a.bit_depth - 1.0f);
  }
  const uint64_t n = a.unison_voices;
  const float inc = a.frequency / a.sample_rate;
  const float q = lay.q;
  const uint64_t hold = saturating_cast<uint64_t>(std::trunc(a.hold));
  const uint8_t waveform = std::min(a.waveform, kMemoryWaveform);

  const uint64_t steps = std::min<uint64_t>(saturating_cast<uint64_t>(254.0f * a.formant) + 1, 255);
  const float memory_out = a.memory[(a.memory_index + kAliasMemorySize - steps) % kAliasMemorySize];
  const bool distort = a.formant > 0.0f && waveform != kMemoryWaveform;

  float partial_sum = 0.0f;
  if (waveform == kAdditiveWaveform) {
    for (float p : a.partials) {
      if (p > 0.0f) partial_sum += p;
    }
  }

  float left = 0.0f;
  float right = 0.0f;
  for (uint64_t i = 0; i < n; ++i) {
    const float vinc = n == 1 ? inc : inc * lay.ratio[i];
    const float phase = wrap_phase(a.phases[i] + vinc);
    a.phases[i] = phase;
    float x = phase;
    if (distort) x = wrap_phase(x + std::sin(kTwoPi * x) * a.formant / 4.0f);

    float s = 0.0f;
    const auto s1 = [&] { return std::sin(kTwoPi * x); };
    switch (waveform) {
      case 0: s = 2.0f * x - 1.0f; break;
      case 1: s = s1(); break;
      case 2: s = x < 0.25f ? 1.0f : -1.0f; break;
      case 3: s = 1.0f - 4.0f * std::fabs(x - 0.5f); break;
      case kNoiseWaveform: s = noise_next(a.noise_state); break;
      case 5: s = x < 0.5f ? 1.0f : -1.0f; break;
      case 6: {
        const float v = s1();
        s = v + 0.5f * std::fabs(v);
        break;
      }
      case 7: {
        const float v = s1();
        s = v + std::max(v, 0.0f);
        break;
      }
      case 8:
      case 10: {
        const float v = s1();
        s = v + 0.5f * (v * v);
        break;
      }
      case 9: {
        const float v = s1();
        s = v + 0.5f * (v * v * v);
        break;
      }
      case 11: {
        const float v = s1();
        const float m = std::fabs(v);
        s = v + 0.5f * (m * m * m);
        break;
      }
      case 12: s = s1() + 0.5f * (2.0f * x - 1.0f); break;
      case kAdditiveWaveform: {
        if (partial_sum > 0.0f) {
          float sum = 0.0f;
          for (size_t k = 0; k < kAliasPartialCount; ++k) {
            const float p = a.partials[k];
            if (p > 0.0f) sum += p * std::sin(kTwoPi * static_cast<float>(k + 1) * x);
          }
          s = sum / partial_sum;
        }
        break;
      }
      case 14: s = 1.0f - 2.0f * x; break;
      default: s = memory_out; break;  // Alias Memory
    }

    s = std::round(s * q) / q;

    if (hold >= 2) {
      if (i == 0) {
        // ">=" rather than "==": a hold shortened below the running count
        // takes effect at once instead of waiting for the counter to wrap.
        if (++a.hold_counter >= hold) {
          a.hold_counter = 0;
          a.held = s;
        } else {
          s = a.held;
        }
      } else {
        s = a.held;
      }
    }

    if (a.fold != 0) {
      float r = std::fmod(s + 1.0f, 2.0f);
      if (r < 0.0f) r += 2.0f;
      s = r - 1.0f;
    }
    if (a.mask != 0) {
      const int32_t bits = saturating_cast<int32_t>(s * 127.0f) & static_cast<int32_t>(a.mask);
      s = static_cast<float>(bits) / 127.0f;
    }
    if (a.gate > 0.0f && std::fabs(s) < a.gate) s = 0.0f;

    left += lay.gain_left[i] * s;
    right += lay.gain_right[i] * s;
  }

  if (waveform == kMemoryWaveform) {
    a.memory[a.memory_index] = (left + right) / 2.0f / lay.root_n;
    a.memory_index = (a.memory_index + 1) % kAliasMemorySize;
  }
  return {left / lay.root_n, right / lay.root_n};
}

void alias_reset(AliasState& a) {
  alias_reset_phase(a);
  for (float& p : a.phases) p = random_unit();
}

void alias_reset_phase(AliasState& a) {
  a.held = 0.0f;
  a.hold_counter = 0;
  a.memory.fill(0.0f);
  a.memory_index = 0;
  std::fill(a.phases.begin(), a.phases.end(), 0.0f);
}

void alias_set_frequency(AliasState& a, float hz) { a.frequency = std::max(hz, 0.1f); }
void alias_set_shape(AliasState& a, float x) { a.bit_depth = std::clamp(15.0f * x + 1.0f, 1.0f, 16.0f); }
void alias_set_skew(AliasState& a, float x) { a.hold = std::clamp(63.0f * x + 1.0f, 1.0f, 64.0f); }
void alias_set_formant(AliasState& a, float x) { a.formant = clamp01(x); }

void alias_set_unison(AliasState& a, uint64_t voices, float detune) {
  const uint64_t n = voices == 0 ? 1 : std::min(voices, kOscMaxUnison);
  a.unison_voices = n;
  a.unison_detune = clamp01(detune);
  const size_t old = a.phases.size();
  a.phases.resize(n);
  for (size_t i = old; i < n; ++i) a.phases[i] = random_unit();
}

void alias_set_spread(AliasState& a, float x) { a.unison_spread = clamp01(x); }

}  // namespace orvane::dsp
