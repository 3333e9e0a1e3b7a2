// The eleven built-in tables, built once per process by
// wavetable_bank_prepare and then read without locks.
#include "common/dsp/osc/wavetable_bank.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace orvane::dsp {

namespace {

constexpr size_t kLen = 2048;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

constexpr std::array<std::string_view, kBuiltinWavetableCount> kLabels = {
    "Triangle", "Square", "Sawtooth", "Soft Saw",     "Bright Saw",    "Pulse 25",
    "Organ",    "Vocal Ahh", "Warm Falloff", "Dirty Detuned", "Shaped Sine",
};

// sin(((k * 2pi) * i) * 2^-11), sample i of harmonic k.
inline float harmonic_sample(int k, size_t i) {
  const float w = static_cast<float>(k) * kTwoPi;
  return std::sin(w * static_cast<float>(i) * 0x1p-11f);
}

// The sines of harmonics 1 to kMaxHarmonic, one row of kLen samples each,
// computed once for the whole bank: ten tables sum the same harmonics, and
// the sines are nearly all of the build's time.
constexpr int kMaxHarmonic = 192;

class SineRows {
 public:
  SineRows() : samples_(static_cast<size_t>(kMaxHarmonic) * kLen) {
    for (int k = 1; k <= kMaxHarmonic; ++k) {
      float* row = samples_.data() + static_cast<size_t>(k - 1) * kLen;
      for (size_t i = 0; i < kLen; ++i) row[i] = harmonic_sample(k, i);
    }
  }
  const float* row(int k) const { return samples_.data() + static_cast<size_t>(k - 1) * kLen; }

 private:
  std::vector<float> samples_;
};

// Adds amplitude * sin(((k * 2pi) * i) * 2^-11) for every sample and returns
// whether the harmonic was used (amplitudes not above 0 are left out). With
// rows, the sines are read from them: the same values, added in the same
// order, so the frame is the same to the bit.
bool add_harmonic(float* x, int k, float amplitude, float& sum, const SineRows* rows) {
  if (!(amplitude > 0.0f)) return false;
  if (rows != nullptr && k <= kMaxHarmonic) {
    const float* s = rows->row(k);
    for (size_t i = 0; i < kLen; ++i) x[i] += amplitude * s[i];
  } else {
    for (size_t i = 0; i < kLen; ++i) x[i] += amplitude * harmonic_sample(k, i);
  }
  sum += amplitude;
  return true;
}

void normalise_by_sum(float* x, float sum) {
  if (sum > 1e-8f) {
    const float scale = 1.0f / sum;
    for (size_t i = 0; i < kLen; ++i) x[i] *= scale;
  }
}

float amplitude_of(size_t index, int k) {
  const float kf = static_cast<float>(k);
  switch (index) {
    case 0: return (k % 2 == 1) ? 1.0f / (kf * kf) : 0.0f;
    case 1: return (k % 2 == 1) ? 1.0f / kf : 0.0f;
    case 2:
    case 4:
    case 6:
    case 9: return 1.0f / kf;
    case 3: return 1.0f / (kf * kf);
    case 5: return (k % 2 == 1) ? (2.0f / (kf * kPi)) * std::sin((kf * kTwoPi) * 0.25f) : 0.0f;
    case 7: {
      constexpr std::array<float, 6> first = {1.0f, 0.6f, 0.35f, 0.25f, 0.12f, 0.08f};
      return k <= 6 ? first[static_cast<size_t>(k - 1)] : 0.05f;
    }
    case 8: return 1.0f / std::sqrt(kf * kf * kf);
    default: return 0.0f;
  }
}

int top_harmonic(size_t index) {
  constexpr std::array<int, 10> top = {63, 63, 96, 32, 192, 63, 8, 12, 48, 48};
  return top[index];
}

struct Bank {
  std::array<WavetableHandle, kBuiltinWavetableCount> tables;
};

std::once_flag g_once;
Bank* g_bank = nullptr;  // built once, never freed (lives until unload)
std::atomic<bool> g_ready{false};

void frame_of(size_t index, float* x, const SineRows* rows) {
  std::fill(x, x + kLen, 0.0f);
  if (index >= kBuiltinWavetableCount) return;
  if (index == 10) {
    for (size_t i = 0; i < kLen; ++i) {
      const float s = std::sin(static_cast<float>(i) * kTwoPi * 0x1p-11f);
      x[i] = (1.5f * s - 0.5f * (s * s * s)) * 0.8f;
    }
    return;
  }
  float sum = 0.0f;
  for (int k = 1; k <= top_harmonic(index); ++k) add_harmonic(x, k, amplitude_of(index, k), sum, rows);
  normalise_by_sum(x, sum);
  if (index == 9) {
    float peak = 0.0f;
    for (size_t i = 0; i < kLen; ++i) {
      const float theta = static_cast<float>(i) * kTwoPi * 0x1p-11f;
      x[i] += 0.5f * std::sin(2.005f * theta) + 0.03f * std::sin(1000.0f * theta);
      const float a = std::fabs(x[i]);
      if (a > peak) peak = a;  // NaN never compares greater
    }
    const float scale = 1.0f / std::max(peak, 1e-8f);
    for (size_t i = 0; i < kLen; ++i) x[i] *= scale;
  }
}

}  // namespace

void builtin_wavetable_frame(size_t index, float* x) { frame_of(index, x, nullptr); }

void wavetable_bank_prepare() {
  std::call_once(g_once, [] {
    auto* bank = new Bank;
    const SineRows rows;
    for (size_t index = 0; index < kBuiltinWavetableCount; ++index) {
      auto table = std::make_unique<Wavetable>();
      table->frames.assign(1, std::vector<float>(kLen));
      frame_of(index, table->frames[0].data(), &rows);
      table->set_dimensions(kLen, 1);
      table->header_flags = 0;
      table->flag_bit1 = true;
      wavetable_build_levels(*table);
      bank->tables[index] = wavetable_share(std::move(table));
    }
    g_bank = bank;
    g_ready.store(true, std::memory_order_release);
  });
}

bool wavetable_bank_ready() { return g_ready.load(std::memory_order_acquire); }

WavetableHandle builtin_wavetable(size_t index) {
  if (index >= kBuiltinWavetableCount || !wavetable_bank_ready()) return {};
  return g_bank->tables[index];
}

std::string_view builtin_wavetable_label(size_t index) {
  return index < kBuiltinWavetableCount ? kLabels[index] : std::string_view();
}

}  // namespace orvane::dsp
