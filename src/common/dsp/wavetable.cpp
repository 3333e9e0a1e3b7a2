// Level building, interpolated reads and the cross-thread release machinery of
// wavetables.
#include "common/dsp/wavetable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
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

float Wavetable::read(uint32_t frame, uint32_t level, float pos) const { return wavetable_read(*this, frame, level, pos); }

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
// Retire queue: a bounded multi-producer multi-consumer ring (Vyukov's
// sequence-numbered cells). Pushing moves a shared_ptr into a cell that exists
// from load time, so it neither allocates nor frees; popping happens only in
// wavetable_drain_retired.

namespace {

constexpr size_t kRetireCapacity = 4096;  // power of two

struct RetireCell {
  std::atomic<size_t> sequence;
  WavetableHandle handle;
};

struct RetireQueue {
  RetireQueue() {
    for (size_t i = 0; i < kRetireCapacity; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
  }
  std::array<RetireCell, kRetireCapacity> cells;
  alignas(64) std::atomic<size_t> head{0};  // next push
  alignas(64) std::atomic<size_t> tail{0};  // next pop
  std::atomic<uint64_t> overflows{0};

  bool push(WavetableHandle& h) {
    size_t pos = head.load(std::memory_order_relaxed);
    for (;;) {
      RetireCell& cell = cells[pos & (kRetireCapacity - 1)];
      const size_t seq = cell.sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (diff == 0) {
        if (head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          cell.handle = std::move(h);
          cell.sequence.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;  // full
      } else {
        pos = head.load(std::memory_order_relaxed);
      }
    }
  }

  bool pop(WavetableHandle& out) {
    size_t pos = tail.load(std::memory_order_relaxed);
    for (;;) {
      RetireCell& cell = cells[pos & (kRetireCapacity - 1)];
      const size_t seq = cell.sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
      if (diff == 0) {
        if (tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          out = std::move(cell.handle);
          cell.sequence.store(pos + kRetireCapacity, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;  // empty
      } else {
        pos = tail.load(std::memory_order_relaxed);
      }
    }
  }
};

RetireQueue& retire_queue() {
  static RetireQueue queue;
  return queue;
}

// Constructed at load, so the first use on an audio thread does not run the
// constructor there.
[[maybe_unused]] const bool kRetireQueueConstructed = (retire_queue(), true);

}  // namespace

void wavetable_release_deferred(WavetableHandle&& handle) {
  if (!handle) return;
  RetireQueue& q = retire_queue();
  if (!q.push(handle)) {
    q.overflows.fetch_add(1, std::memory_order_relaxed);
    handle.reset();
  }
}

size_t wavetable_drain_retired() {
  size_t n = 0;
  WavetableHandle h;
  while (retire_queue().pop(h)) {
    h.reset();
    ++n;
  }
  return n;
}

size_t wavetable_retired_pending() {
  const RetireQueue& q = retire_queue();
  const size_t head = q.head.load(std::memory_order_acquire);
  const size_t tail = q.tail.load(std::memory_order_acquire);
  return head >= tail ? head - tail : 0;
}

uint64_t wavetable_retire_overflows() { return retire_queue().overflows.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------

void WavetableMailbox::post(WavetableHandle table) {
  WavetableHandle superseded;
  for (;;) {
    uint32_t s = state_.load(std::memory_order_acquire);
    if (s == kReading) {
      // The audio thread moves one reference out; that takes nanoseconds.
      std::this_thread::yield();
      continue;
    }
    if (state_.compare_exchange_weak(s, kWriting, std::memory_order_acquire)) break;
  }
  superseded = std::move(slot_);
  slot_ = std::move(table);
  state_.store(kFull, std::memory_order_release);
  // `superseded` (never fetched) is dropped here, on the posting thread.
}

bool WavetableMailbox::fetch(WavetableHandle& out) {
  uint32_t expected = kFull;
  if (!state_.compare_exchange_strong(expected, kReading, std::memory_order_acquire)) return false;
  WavetableHandle next = std::move(slot_);
  state_.store(kEmpty, std::memory_order_release);
  wavetable_release_deferred(std::move(out));
  out = std::move(next);
  return true;
}

}  // namespace orvane::dsp
