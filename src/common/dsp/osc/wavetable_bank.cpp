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
    "Triangle", "Square",    "Sawtooth",     "Soft Saw",      "Bright Saw",  "Pulse 25",
    "Organ",    "Vocal Ahh", "Warm Falloff", "Dirty Detuned", "Shaped Sine",
};

// sin(((k * 2pi) * i) * 2^-11), sample i of harmonic k.
inline float harmonic_sample(int k, size_t i) {
  const float w = static_cast<float>(k) * kTwoPi;
  return std::sin(w * static_cast<float>(i) * 0x1p-11f);
}

// The bank sums harmonics 1 to kMaxHarmonic, each table up to its top.
constexpr int kMaxHarmonic = 192;

// The sines of one harmonic (a row of kLen samples), harmonic after
// harmonic, for the whole bank: ten tables sum the same harmonics, and the
// sines are nearly all of the build's time. Sample i of harmonic 2j is sample
// 2i of harmonic j for i below kLen / 2 (its argument is the same float:
// doubling is exact), so the first half of an even harmonic's row is copied
// from the even samples of its half's row, which are kept for that.
class HarmonicRows {
 public:
  HarmonicRows() : evens_(static_cast<size_t>(kMaxHarmonic / 2) * (kLen / 2)) {}

  // The row of harmonic k; k rises by one from 1 between calls.
  const float* next(int k) {
    size_t first = 0;
    if (k % 2 == 0) {
      const float* half = evens_of(k / 2);
      std::copy(half, half + kLen / 2, row_.begin());
      first = kLen / 2;
    }
    for (size_t i = first; i < kLen; ++i) row_[i] = harmonic_sample(k, i);
    if (k <= kMaxHarmonic / 2) {
      float* evens = evens_of(k);
      for (size_t m = 0; m < kLen / 2; ++m) evens[m] = row_[2 * m];
    }
    return row_.data();
  }

 private:
  float* evens_of(int k) { return evens_.data() + static_cast<size_t>(k - 1) * (kLen / 2); }

  std::array<float, kLen> row_{};
  std::vector<float> evens_;  // harmonics 1 to kMaxHarmonic / 2, their even samples
};

// Adds amplitude * sin(((k * 2pi) * i) * 2^-11) for every sample, read from
// `row` when there is one, and returns whether the harmonic was used
// (amplitudes not above 0 are left out).
bool add_harmonic(float* x, int k, float amplitude, float& sum, const float* row) {
  if (!(amplitude > 0.0f)) return false;
  if (row != nullptr) {
    for (size_t i = 0; i < kLen; ++i) x[i] += amplitude * row[i];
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

// What follows the harmonic sum: its normalisation, and the detuned and
// noisy partials of Dirty Detuned.
void finish_frame(size_t index, float* x, float sum) {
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

void shaped_sine_frame(float* x) {
  for (size_t i = 0; i < kLen; ++i) {
    const float s = std::sin(static_cast<float>(i) * kTwoPi * 0x1p-11f);
    x[i] = (1.5f * s - 0.5f * (s * s * s)) * 0.8f;
  }
}

// One frame on its own, every sine computed where it is added: the formula
// the bank's shared rows must reproduce.
void frame_of(size_t index, float* x) {
  std::fill(x, x + kLen, 0.0f);
  if (index >= kBuiltinWavetableCount) return;
  if (index == 10) {
    shaped_sine_frame(x);
    return;
  }
  float sum = 0.0f;
  for (int k = 1; k <= top_harmonic(index); ++k) add_harmonic(x, k, amplitude_of(index, k), sum, nullptr);
  finish_frame(index, x, sum);
}

// Every frame of the bank at once: harmonic by harmonic, each table that
// sums harmonic k adds its row. Each table adds the same values in the same
// order as frame_of, so its frame is the same to the bit.
void bank_frames(const std::array<float*, kBuiltinWavetableCount>& x) {
  constexpr size_t kSummed = kBuiltinWavetableCount - 1;  // the last is the shaped sine
  std::array<float, kSummed> sums{};
  for (size_t index = 0; index < kSummed; ++index) std::fill(x[index], x[index] + kLen, 0.0f);
  HarmonicRows rows;
  for (int k = 1; k <= kMaxHarmonic; ++k) {
    const float* row = rows.next(k);
    for (size_t index = 0; index < kSummed; ++index) {
      if (k <= top_harmonic(index)) add_harmonic(x[index], k, amplitude_of(index, k), sums[index], row);
    }
  }
  for (size_t index = 0; index < kSummed; ++index) finish_frame(index, x[index], sums[index]);
  shaped_sine_frame(x[kSummed]);
}

}  // namespace

void builtin_wavetable_frame(size_t index, float* x) { frame_of(index, x); }

void wavetable_bank_prepare() {
  std::call_once(g_once, [] {
    auto* bank = new Bank;
    std::array<std::unique_ptr<Wavetable>, kBuiltinWavetableCount> tables;
    std::array<float*, kBuiltinWavetableCount> frames{};
    for (size_t index = 0; index < kBuiltinWavetableCount; ++index) {
      tables[index] = std::make_unique<Wavetable>();
      tables[index]->frames.assign(1, std::vector<float>(kLen));
      frames[index] = tables[index]->frames[0].data();
    }
    bank_frames(frames);
    for (size_t index = 0; index < kBuiltinWavetableCount; ++index) {
      Wavetable& table = *tables[index];
      table.set_dimensions(kLen, 1);
      table.header_flags = 0;
      table.flag_bit1 = true;
      wavetable_build_levels(table);
      bank->tables[index] = wavetable_share(std::move(tables[index]));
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
