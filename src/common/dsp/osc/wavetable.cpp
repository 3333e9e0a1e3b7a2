// Level building, interpolated reads and the mailbox of wavetables.
#include "common/dsp/osc/wavetable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "common/base/numeric.h"

namespace orvane::dsp {

namespace {

using Complex = std::complex<double>;

// In-place iterative radix-2 complex transform of a power-of-two size,
// unnormalised, kernel exp(sign * 2 pi i k n / N). Double precision, so the
// levels carry no more rounding than the final conversion to float.
class ComplexFft {
 public:
  explicit ComplexFft(size_t n) : n_(n), twiddle_(n / 2) {
    for (size_t k = 0; k < n / 2; ++k) {
      const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
      twiddle_[k] = Complex(std::cos(a), std::sin(a));
    }
  }

  void run(Complex* x, bool inverse) const {
    const size_t n = n_;
    for (size_t i = 1, j = 0; i < n; ++i) {
      size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
      const size_t step = n / len;
      const size_t half = len / 2;
      for (size_t start = 0; start < n; start += len) {
        for (size_t k = 0; k < half; ++k) {
          Complex w = twiddle_[k * step];
          if (inverse) w = std::conj(w);
          const Complex a = x[start + k];
          const Complex b = x[start + k + half] * w;
          x[start + k] = a + b;
          x[start + k + half] = a - b;
        }
      }
    }
  }

 private:
  size_t n_;
  std::vector<Complex> twiddle_;
};

void build_spectral(Wavetable& table, uint64_t w) {
  const uint64_t count = table.frame_count();
  // Spectra of the full-length frames; every level is cut from these.
  std::vector<Complex> spectra(count * w);
  {
    const ComplexFft forward(w);
    for (uint64_t f = 0; f < count; ++f) {
      Complex* x = spectra.data() + f * w;
      const auto& frame = table.frames[f];
      for (uint64_t n = 0; n < w; ++n) x[n] = Complex(n < frame.size() ? frame[n] : 0.0f, 0.0);
      forward.run(x, false);
    }
  }
  std::vector<Complex> b;
  uint64_t size = w;
  for (;;) {
    const uint64_t half = size / 2;
    const uint64_t q = size / 4;
    const ComplexFft inverse(half);
    b.resize(half);
    WavetableLevel level;
    level.frame_len = half;
    level.samples.resize(count * half);
    for (uint64_t f = 0; f < count; ++f) {
      const Complex* x = spectra.data() + f * w;
      std::fill(b.begin(), b.end(), Complex());
      for (uint64_t k = 0; k <= std::min(q, half - 1); ++k) b[k] = x[k];
      if (size >= 8) {
        for (uint64_t k = 1; k < q; ++k) b[half - k] = std::conj(b[k]);
      }
      // The bin at the new Nyquist frequency keeps only its real part.
      b[q] = Complex(b[q].real(), 0.0);
      inverse.run(b.data(), true);
      float* out = level.samples.data() + f * half;
      for (uint64_t n = 0; n < half; ++n) out[n] = static_cast<float>(b[n].real() / static_cast<double>(w));
    }
    table.levels.push_back(std::move(level));
    if (size <= 5) break;
    size = half;
  }
}

void build_averaged(Wavetable& table, uint64_t w) {
  if (w < 3) return;
  const uint64_t count = table.frame_count();
  uint64_t size = w;
  for (;;) {
    const uint64_t half = size / 2;
    const WavetableLevel& prev = table.levels.back();
    WavetableLevel level;
    level.frame_len = half;
    level.samples.resize(count * half);
    for (uint64_t f = 0; f < count; ++f) {
      const float* in = prev.samples.data() + f * prev.frame_len;
      float* out = level.samples.data() + f * half;
      for (uint64_t j = 0; j < half; ++j) out[j] = (in[2 * j] + in[2 * j + 1]) * 0.5f;
    }
    table.levels.push_back(std::move(level));
    if (size <= 5) break;
    size = half;
  }
}

}  // namespace

void Wavetable::set_dimensions(uint64_t frame_len, uint64_t frame_count) {
  frame_len_ = frame_len;
  frame_count_ = frame_count;
  frame_len_log2 = frame_len == 0 ? 0 : static_cast<uint64_t>(std::countr_zero(frame_len));
  inv_frame_len = frame_len == 0 ? 0.0f : 1.0f / static_cast<float>(frame_len);
}

float Wavetable::read(uint32_t frame, uint32_t level, float pos) const {
  return wavetable_read(*this, frame, level, pos);
}

void wavetable_build_levels(Wavetable& table) {
  const uint64_t w = table.frame_len();
  table.levels.clear();
  WavetableLevel level0;
  level0.frame_len = w;
  level0.samples.resize(table.frame_count() * w);
  for (uint64_t f = 0; f < table.frame_count(); ++f) {
    const auto& frame = table.frames[f];
    std::copy_n(frame.begin(), std::min<uint64_t>(w, frame.size()), level0.samples.begin() + f * w);
  }
  table.levels.push_back(std::move(level0));
  if (w >= 4 && std::has_single_bit(w)) {
    build_spectral(table, w);
  } else {
    build_averaged(table, w);
  }
}

float wavetable_read(const Wavetable& table, uint64_t frame, uint64_t level, float phase) {
  const size_t level_count = table.levels.size();
  if (level_count == 0 || table.frame_count() == 0) return 0.0f;
  const WavetableLevel& lv = table.levels[std::min<uint64_t>(level, level_count - 1)];
  const uint64_t n = lv.frame_len;
  if (n == 0) return 0.0f;
  const uint64_t f = std::min<uint64_t>(frame, table.frame_count() - 1);
  const float* s = lv.samples.data() + f * n;
  // Phases already in [0, 1) (what the oscillators pass) skip the library
  // trunc call; the value is the same.
  const float u = (phase >= 0.0f && phase < 1.0f) ? phase : std::fabs(phase - std::trunc(phase));
  const float pos = static_cast<float>(n) * u;
  const auto i = saturating_cast<uint64_t>(pos);
  const float t = pos - static_cast<float>(i);
  float y0, y1, y2, ym1;
  if (std::has_single_bit(n)) {
    const uint64_t m = n - 1;
    y0 = s[i & m];
    y1 = s[(i + 1) & m];
    y2 = s[(i + 2) & m];
    ym1 = s[(i + m) & m];
  } else {
    y0 = s[i % n];
    y1 = s[(i + 1) % n];
    y2 = s[(i + 2) % n];
    ym1 = s[(i % n + n - 1) % n];
  }
  const float c1 = 0.5f * y1 - 0.5f * ym1;
  const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
  const float c3 = -0.5f * ym1 + 1.5f * y0 - 1.5f * y1 + 0.5f * y2;
  return y0 + t * c1 + t * t * c2 + t * t * t * c3;
}

// ---------------------------------------------------------------------------

void WavetableMailbox::post(WavetableHandle table) {
  // The table the last fetch handed back can go, so the next fetch finds
  // room for the one it replaces.
  hand_over_.collect();
  // A posting not fetched yet is dropped here, on the posting thread.
  hand_over_.publish(std::make_unique<WavetableBox>(WavetableBox{std::move(table)}));
}

bool WavetableMailbox::fetch(WavetableHandle& out) {
  if (hand_over_.room() == 0) return false;
  std::unique_ptr<WavetableBox> box = hand_over_.take();
  if (!box) return false;
  std::swap(box->table, out);
  hand_over_.give_back(box);  // room checked above
  return true;
}

bool WavetableMailbox::collect() {
  // A fetch into an empty handle hands back a box without a table: dropped
  // all the same, but not a table handed back.
  bool table = false;
  hand_over_.collect([&table](const WavetableBox& box) {
    table = table || static_cast<bool>(box.table);
    return false;
  });
  return table;
}

}  // namespace orvane::dsp
