#include "plugins/equalizer/linear_phase.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include <emmintrin.h>

#include "common/base/numeric.h"

namespace orvane::equalizer {

namespace {

// Prices of the rebuild steps in section evaluations (measured: one 8192-point
// transform costs about as much as 8000 of them).
constexpr int64_t kDesignCost = 64;  // per band
constexpr int64_t kTransformCost = 8192;

// |H|^2 of one section at one bin: |N conj(D)|^2 / max(|D|^2, 1e-24)^2.
inline double section_power(const BiquadSection& s, const std::array<double, 4>& t) {
  const double n_re = s.b0 + s.b1 * t[0] + s.b2 * t[2];
  const double n_im = s.b1 * t[1] + s.b2 * t[3];
  const double d_re = 1.0 + s.a1 * t[0] + s.a2 * t[2];
  const double d_im = s.a1 * t[1] + s.a2 * t[3];
  const double n2 = n_re * n_re + n_im * n_im;
  const double d2 = d_re * d_re + d_im * d_im;
  const double floor = std::max(d2, 1e-24);
  return n2 * d2 / (floor * floor);
}

// Two complex products (xr + i xi)(hr + i hi) from xr and xi duplicated over
// each bin's pair of lanes and h = (hr0, hi0, hr1, hi1): the real parts
// xr hr - xi hi and imaginary parts xr hi + xi hr, rounded as written.
inline __m128 complex_product(__m128 xr, __m128 xi, const float* h) {
  const __m128 hv = _mm_loadu_ps(h);
  const __m128 swapped = _mm_shuffle_ps(hv, hv, _MM_SHUFFLE(2, 3, 0, 1));  // (hi0, hr0, hi1, hr1)
  const __m128 negate_real = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
  return _mm_add_ps(_mm_mul_ps(xr, hv), _mm_xor_ps(_mm_mul_ps(xi, swapped), negate_real));
}

}  // namespace

LinearPhaseEngine::LinearPhaseEngine(float sample_rate)
    : hold_off_blocks_(std::max<uint64_t>(1, saturating_cast<uint64_t>(sample_rate) / 10240)),
      forward_(kPartSize),
      inverse_(kPartSize),
      work_(kSize),
      input_a_(kSize),
      input_b_(kSize),
      output_a_(kOutputRing),
      output_b_(kOutputRing),
      tail_(kBlock),
      pending_spectra_{std::vector<std::complex<float>>(kPartSize), std::vector<std::complex<float>>(kPartSize),
                       std::vector<std::complex<float>>(kPartSize)},
      kernels_{std::vector<std::complex<float>>(kParts * kPartSize),
               std::vector<std::complex<float>>(kParts * kPartSize)},
      history_{std::vector<std::complex<float>>(kPartSize), std::vector<std::complex<float>>(kPartSize),
               std::vector<std::complex<float>>(kPartSize), std::vector<std::complex<float>>(kPartSize)},
      faded_a_(kBlock),
      faded_b_(kBlock),
      power_(kBins),
      kernel_(kTaps),
      window_(kTaps),
      trig_(kBins) {
  for (uint32_t n = 0; n < kTaps; ++n) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (kTaps - 1.0));
    window_[n] = static_cast<float>(w / kSize);
  }
  for (uint32_t k = 0; k < kBins; ++k) {
    const double w = 2.0 * std::numbers::pi * k / kSize;
    trig_[k] = {std::cos(w), std::sin(w), std::cos(2.0 * w), std::sin(2.0 * w)};
  }
  prepare_trig(sample_rate);
  // Until the first rebuild the kernel is the one of no band at all: a single
  // tap at the centre, so the engine delays by what it reports from the start.
  kernel_[kTaps / 2] = window_[kTaps / 2] * kSize;
  forward_step();
  active_ = 1;
  stage_ = Stage::Idle;
}

void LinearPhaseEngine::prepare_trig(float sample_rate) {
  // Bins below 1 Hz keep the flat response.
  first_bin_ = 0;
  while (first_bin_ < kBins && static_cast<float>(first_bin_) * sample_rate / kSize < 1.0f) ++first_bin_;
  trig_rate_ = sample_rate;
}

void LinearPhaseEngine::set_bands(std::span<const EqBandShape> shapes, float sample_rate) {
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(shapes.size(), kMaxShapes));
  const bool same = count == accepted_count_ && std::equal(shapes.begin(), shapes.begin() + count, accepted_.begin());
  if (same && !pending_) return;
  std::copy(shapes.begin(), shapes.begin() + count, accepted_.begin());
  accepted_count_ = count;
  if (hold_off_ > 0 || stage_ != Stage::Idle) {
    pending_ = true;
    return;
  }
  pending_ = false;
  start_build(sample_rate);
}

void LinearPhaseEngine::start_build(float sample_rate) {
  building_ = accepted_;
  building_count_ = accepted_count_;
  building_rate_ = sample_rate;
  if (sample_rate != trig_rate_) prepare_trig(sample_rate);
  stage_ = Stage::Design;
  credit_ = 0;
}

void LinearPhaseEngine::design_step() {
  design_count_ = 0;
  for (uint32_t i = 0; i < building_count_; ++i) {
    const EqBandShape& shape = building_[i];
    if (!shape.enabled) continue;
    const BiquadCascade cascade =
        eq_band_coefficients(shape.band_type, shape.slope, building_rate_, shape.freq, shape.q, shape.gain);
    Design& d = designs_[design_count_++];
    d.group = group_stages(cascade, shape.band_type);
    d.squarings = 0;
    if (std::has_single_bit(d.group.repeats)) {
      d.squarings = static_cast<uint32_t>(std::countr_zero(d.group.repeats));
    } else {
      // Not a power of two (never for the slopes there are): every section once.
      d.group.unit_count = cascade.count;
      d.group.repeats = 1;
      std::copy(cascade.sections.begin(), cascade.sections.begin() + cascade.count, d.group.units.begin());
    }
  }
  std::fill(power_.begin(), power_.end(), 1.0);
  cursor_design_ = 0;
  cursor_bin_ = first_bin_;
  stage_ = Stage::Bins;
}

uint32_t LinearPhaseEngine::bins_step(int64_t budget) {
  int64_t spent = 0;
  while (cursor_design_ < design_count_ && spent < budget) {
    const Design& d = designs_[cursor_design_];
    const int64_t per_bin = std::max<int64_t>(d.group.unit_count, 1);
    const int64_t affordable = std::max<int64_t>((budget - spent) / per_bin, 1);
    const uint32_t end = static_cast<uint32_t>(std::min<int64_t>(kBins, cursor_bin_ + affordable));
    for (uint32_t k = cursor_bin_; k < end; ++k) {
      double u = 1.0;
      for (uint32_t s = 0; s < d.group.unit_count; ++s) u *= section_power(d.group.units[s], trig_[k]);
      for (uint32_t s = 0; s < d.squarings; ++s) u *= u;
      power_[k] *= u;
    }
    spent += static_cast<int64_t>(end - cursor_bin_) * per_bin;
    cursor_bin_ = end;
    if (cursor_bin_ == kBins) {
      ++cursor_design_;
      cursor_bin_ = first_bin_;
    }
  }
  if (cursor_design_ == design_count_) stage_ = Stage::Inverse;
  return static_cast<uint32_t>(spent);
}

void LinearPhaseEngine::inverse_step() {
  // The zero-phase response, mirrored: a real, even spectrum.
  std::span<std::complex<float>> in = work_.input();
  for (uint32_t k = 0; k < kBins; ++k) {
    const float h = static_cast<float>(std::sqrt(power_[k]));
    in[k] = {h, 0.0f};
    if (k > 0 && k < kSize / 2) in[kSize - k] = {h, 0.0f};
  }
  work_.inverse();
  // Time zero lands on tap 2048; the window's centre lies half a tap before.
  std::span<const std::complex<float>> h = work_.output();
  for (uint32_t n = 0; n < kTaps; ++n) kernel_[n] = h[(n + 6144) % kSize].real() * window_[n];
  stage_ = Stage::Forward;
}

void LinearPhaseEngine::forward_step() {
  // Each partition of 1024 taps, padded with zeros to the transform length
  // (the input's second half stays zero). Dividing by kPartSize here, a power
  // of two and so exact, leaves the block transforms unscaled.
  std::span<std::complex<float>> in = forward_.input();
  std::span<const std::complex<float>> out = forward_.output();
  std::complex<float>* spectra = kernels_[active_ ^ 1].data();
  constexpr float kScale = 1.0f / kPartSize;
  for (uint32_t p = 0; p < kParts; ++p) {
    for (uint32_t n = 0; n < kBlock; ++n) in[n] = {kernel_[p * kBlock + n], 0.0f};
    forward_.forward();
    for (uint32_t k = 0; k < kPartSize; ++k) spectra[p * kPartSize + k] = out[k] * kScale;
  }
  stage_ = Stage::Ready;
}

void LinearPhaseEngine::advance_build(uint32_t frames) {
  if (stage_ == Stage::Idle || stage_ == Stage::Ready) {
    credit_ = 0;
    return;
  }
  credit_ += static_cast<int64_t>(frames) * kWorkPerFrame;
  // A step that costs more than the credit still runs once the credit is
  // positive; the debt is paid by the next blocks.
  while (credit_ > 0) {
    switch (stage_) {
      case Stage::Design:
        design_step();
        credit_ -= kDesignCost * std::max<int64_t>(design_count_, 1);
        break;
      case Stage::Bins: credit_ -= bins_step(credit_); break;
      case Stage::Inverse:
        inverse_step();
        credit_ -= kTransformCost;
        break;
      case Stage::Forward:
        forward_step();
        credit_ -= kTransformCost;
        break;
      case Stage::Idle:
      case Stage::Ready: credit_ = 0; return;
    }
  }
}

void LinearPhaseEngine::convolve(bool stereo) {
  bool cross_fade = false;
  if (stage_ == Stage::Ready) {
    active_ ^= 1;
    stage_ = Stage::Idle;
    hold_off_ = hold_off_blocks_;
    // The first kernel built replaces the single tap of no band as it
    // always has; every later one is cross-faded in.
    cross_fade = built_;
    built_ = true;
  }
  const uint64_t start = write_pos_ - kBlock;
  const uint32_t slot = static_cast<uint32_t>(start % kSize);
  std::span<std::complex<float>> in = forward_.input();  // its second half stays zero
  float* pairs = reinterpret_cast<float*>(in.data());
  const float* a = input_a_.data() + slot;
  const float* b = input_b_.data() + slot;
  const __m128 zero = _mm_setzero_ps();
  for (uint32_t i = 0; i < kBlock; i += 4) {
    const __m128 av = _mm_loadu_ps(a + i);
    const __m128 bv = stereo ? _mm_loadu_ps(b + i) : zero;
    _mm_storeu_ps(pairs + 2 * i, _mm_unpacklo_ps(av, bv));
    _mm_storeu_ps(pairs + 2 * i + 4, _mm_unpackhi_ps(av, bv));
  }
  forward_.forward();
  const uint32_t block = static_cast<uint32_t>((start / kBlock) % kParts);
  if (cross_fade) {
    swap_kernels(block, start);
  } else {
    accumulate(start, active_);
  }
  std::copy(forward_.output().begin(), forward_.output().end(), history_[block].begin());
  if (hold_off_ > 0) --hold_off_;
}

void LinearPhaseEngine::sum_products(std::complex<float>* dst, std::initializer_list<Product> terms) {
  float* out = reinterpret_cast<float*>(dst);
  for (uint32_t k = 0; k < 2 * kPartSize; k += 4) {
    __m128 acc = _mm_setzero_ps();
    for (const Product& t : terms) {
      const __m128 xv = _mm_loadu_ps(reinterpret_cast<const float*>(t.x) + k);
      const __m128 xr = _mm_shuffle_ps(xv, xv, _MM_SHUFFLE(2, 2, 0, 0));
      const __m128 xi = _mm_shuffle_ps(xv, xv, _MM_SHUFFLE(3, 3, 1, 1));
      acc = _mm_add_ps(acc, complex_product(xr, xi, reinterpret_cast<const float*>(t.h) + k));
    }
    _mm_storeu_ps(out + k, acc);
  }
}

void LinearPhaseEngine::swap_kernels(uint32_t block, uint64_t start) {
  // The output block as the old kernel gives it, kept aside.
  accumulate(start, active_ ^ 1);
  const uint32_t at = static_cast<uint32_t>(start % kOutputRing);
  std::copy_n(output_a_.data() + at, kBlock, faded_a_.begin());
  std::copy_n(output_b_.data() + at, kBlock, faded_b_.begin());
  // The new kernel over the blocks it never saw: the sums and the tail it
  // would hold had it always been in use, from the spectra of the last
  // blocks. Switched block by block instead, the old kernel's share of the
  // blocks before and the new one's of the blocks after no longer cancel at
  // the seam, and whatever either kernel lifts far from the music (tens of
  // dB where no partial of it lies) plays out of the cut edge.
  static_assert(kParts == 4);
  const std::complex<float>* x0 = forward_.output().data();
  const std::complex<float>* x1 = history_[(block + 3) % kParts].data();
  const std::complex<float>* x2 = history_[(block + 2) % kParts].data();
  const std::complex<float>* x3 = history_[(block + 1) % kParts].data();
  const std::complex<float>* x4 = history_[block].data();
  const std::complex<float>* h0 = kernels_[active_].data();
  const std::complex<float>* h1 = h0 + kPartSize;
  const std::complex<float>* h2 = h1 + kPartSize;
  const std::complex<float>* h3 = h2 + kPartSize;
  sum_products(inverse_.input().data(), {{x1, h0}, {x2, h1}, {x3, h2}, {x4, h3}});
  inverse_.inverse();
  std::copy_n(inverse_.output().data() + kBlock, kBlock, tail_.begin());
  sum_products(inverse_.input().data(), {{x0, h0}, {x1, h1}, {x2, h2}, {x3, h3}});
  // After accumulate() the next three sums start at next_spectrum_.
  sum_products(pending_spectra_[next_spectrum_].data(), {{x0, h1}, {x1, h2}, {x2, h3}});
  sum_products(pending_spectra_[(next_spectrum_ + 1) % 3].data(), {{x0, h2}, {x1, h3}});
  sum_products(pending_spectra_[(next_spectrum_ + 2) % 3].data(), {{x0, h3}});
  inverse_.inverse();
  overlap_add(start);
  // From the old kernel's output to the new one's over the block.
  float* out_a = output_a_.data() + at;
  float* out_b = output_b_.data() + at;
  for (uint32_t i = 0; i < kBlock; ++i) {
    const float w = static_cast<float>(i + 1) / kBlock;
    out_a[i] = faded_a_[i] + w * (out_a[i] - faded_a_[i]);
    out_b[i] = faded_b_[i] + w * (out_b[i] - faded_b_[i]);
  }
}

void LinearPhaseEngine::accumulate(uint64_t start, uint32_t kernel) {
  // The block's spectrum times each partition, added to the sums of the
  // output blocks it reaches: partition 0 completes this block's sum, which
  // goes to the inverse transform; its slot then starts the sum three blocks
  // on with partition 3.
  static_assert(kParts == 4);
  const float* x = reinterpret_cast<const float*>(forward_.output().data());
  const float* h0 = reinterpret_cast<const float*>(kernels_[kernel].data());
  const float* h1 = h0 + 2 * kPartSize;
  const float* h2 = h1 + 2 * kPartSize;
  const float* h3 = h2 + 2 * kPartSize;
  float* now = reinterpret_cast<float*>(pending_spectra_[next_spectrum_].data());
  float* next = reinterpret_cast<float*>(pending_spectra_[(next_spectrum_ + 1) % 3].data());
  float* after = reinterpret_cast<float*>(pending_spectra_[(next_spectrum_ + 2) % 3].data());
  float* sum = reinterpret_cast<float*>(inverse_.input().data());
  for (uint32_t k = 0; k < 2 * kPartSize; k += 4) {
    // Two bins at a time: x = (xr0, xi0, xr1, xi1).
    const __m128 xv = _mm_loadu_ps(x + k);
    const __m128 xr = _mm_shuffle_ps(xv, xv, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 xi = _mm_shuffle_ps(xv, xv, _MM_SHUFFLE(3, 3, 1, 1));
    _mm_storeu_ps(sum + k, _mm_add_ps(_mm_loadu_ps(now + k), complex_product(xr, xi, h0 + k)));
    _mm_storeu_ps(next + k, _mm_add_ps(_mm_loadu_ps(next + k), complex_product(xr, xi, h1 + k)));
    _mm_storeu_ps(after + k, _mm_add_ps(_mm_loadu_ps(after + k), complex_product(xr, xi, h2 + k)));
    _mm_storeu_ps(now + k, complex_product(xr, xi, h3 + k));
  }
  next_spectrum_ = (next_spectrum_ + 1) % 3;
  inverse_.inverse();
  overlap_add(start);
}

void LinearPhaseEngine::overlap_add(uint64_t start) {
  // Overlap-add: the first half is this output block, plus the last one's
  // second half.
  const float* y = reinterpret_cast<const float*>(inverse_.output().data());
  float* tail = reinterpret_cast<float*>(tail_.data());
  const uint32_t at = static_cast<uint32_t>(start % kOutputRing);
  float* out_a = output_a_.data() + at;
  float* out_b = output_b_.data() + at;
  for (uint32_t i = 0; i < kBlock; i += 4) {
    const __m128 v0 = _mm_add_ps(_mm_loadu_ps(y + 2 * i), _mm_loadu_ps(tail + 2 * i));
    const __m128 v1 = _mm_add_ps(_mm_loadu_ps(y + 2 * i + 4), _mm_loadu_ps(tail + 2 * i + 4));
    _mm_storeu_ps(out_a + i, _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(out_b + i, _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  std::memcpy(tail, y + 2 * kBlock, sizeof(float) * 2 * kBlock);
}

void LinearPhaseEngine::stream(float* a, float* b, size_t n, bool bypass) {
  const bool stereo = b != nullptr;
  size_t i = 0;
  while (i < n) {
    // Up to the next block boundary: the ring slots of the run are contiguous.
    const size_t len = std::min<size_t>(n - i, kBlock - write_pos_ % kBlock);
    const uint64_t first = write_pos_;  // position of the run's first sample
    const uint32_t slot = static_cast<uint32_t>(first % kSize);
    std::copy(a + i, a + i + len, input_a_.begin() + slot);
    if (stereo) std::copy(b + i, b + i + len, input_b_.begin() + slot);
    write_pos_ += len;
    if (write_pos_ % kBlock == 0) convolve(stereo);
    float* out_a = a + i;
    float* out_b = stereo ? b + i : nullptr;
    if (bypass) {
      // The dry input, as late as the filtered output would be.
      for (size_t j = 0; j < len; ++j) {
        const uint64_t p = first + j;
        const uint32_t d = static_cast<uint32_t>((p - kDelay) % kSize);
        out_a[j] = p >= kDelay ? input_a_[d] : 0.0f;
        if (stereo) out_b[j] = p >= kDelay ? input_b_[d] : 0.0f;
      }
    } else {
      // Sample `first + j` reads output position first + j + 1 - kBlock;
      // nothing is read before the first block is complete.
      const size_t silent = first + 1 >= kBlock ? 0 : std::min<size_t>(len, kBlock - 1 - first);
      std::fill(out_a, out_a + silent, 0.0f);
      if (stereo) std::fill(out_b, out_b + silent, 0.0f);
      for (size_t j = silent; j < len;) {
        const uint32_t r = static_cast<uint32_t>((first + j + 1 - kBlock) % kOutputRing);
        const size_t run = std::min<size_t>(len - j, kOutputRing - r);  // up to the ring's end
        std::copy_n(output_a_.data() + r, run, out_a + j);
        if (stereo) std::copy_n(output_b_.data() + r, run, out_b + j);
        j += run;
      }
    }
    i += len;
  }
  if (write_pos_ >= kBlock) read_pos_ = write_pos_ - kBlock + 1;
}

void LinearPhaseEngine::process_mono(std::span<float> x, bool bypass) {
  advance_build(static_cast<uint32_t>(x.size()));
  stream(x.data(), nullptr, x.size(), bypass);
}

void LinearPhaseEngine::process_stereo(std::span<float> left, std::span<float> right, bool bypass) {
  const size_t n = std::min(left.size(), right.size());
  advance_build(static_cast<uint32_t>(n));
  stream(left.data(), right.data(), n, bypass);
}

void LinearPhaseEngine::scale_history(float ratio) {
  for (std::vector<float>* ring : {&input_a_, &input_b_, &output_a_, &output_b_}) {
    for (float& v : *ring) v *= ratio;
  }
  for (std::complex<float>& v : tail_) v *= ratio;
  for (auto& s : pending_spectra_) {
    for (std::complex<float>& v : s) v *= ratio;
  }
  for (auto& s : history_) {
    for (std::complex<float>& v : s) v *= ratio;
  }
}

void LinearPhaseEngine::reset() {
  std::fill(input_a_.begin(), input_a_.end(), 0.0f);
  std::fill(input_b_.begin(), input_b_.end(), 0.0f);
  std::fill(output_a_.begin(), output_a_.end(), 0.0f);
  std::fill(output_b_.begin(), output_b_.end(), 0.0f);
  std::fill(tail_.begin(), tail_.end(), std::complex<float>{});
  for (auto& s : pending_spectra_) std::fill(s.begin(), s.end(), std::complex<float>{});
  for (auto& s : history_) std::fill(s.begin(), s.end(), std::complex<float>{});
  next_spectrum_ = 0;
  write_pos_ = 0;
  read_pos_ = 0;
}

}  // namespace orvane::equalizer
