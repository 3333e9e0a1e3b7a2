#include "plugins/equalizer/linear_phase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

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

}  // namespace

LinearPhaseEngine::LinearPhaseEngine(float sample_rate)
    : sample_rate_(sample_rate),
      hold_off_blocks_(std::max<uint64_t>(1, saturating_cast<uint64_t>(sample_rate) / 10240)),
      conv_(kSize),
      work_(kSize),
      input_a_(kSize),
      input_b_(kSize),
      output_a_(kSize),
      output_b_(kSize),
      kernels_{std::vector<std::complex<float>>(kSize), std::vector<std::complex<float>>(kSize)},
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
  std::span<std::complex<float>> in = work_.input();
  for (uint32_t n = 0; n < kTaps; ++n) in[n] = {kernel_[n], 0.0f};
  std::fill(in.begin() + kTaps, in.end(), std::complex<float>{});
  work_.forward();
  std::span<const std::complex<float>> out = work_.output();
  std::copy(out.begin(), out.end(), kernels_[active_ ^ 1].begin());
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
      case Stage::Bins:
        credit_ -= bins_step(credit_);
        break;
      case Stage::Inverse:
        inverse_step();
        credit_ -= kTransformCost;
        break;
      case Stage::Forward:
        forward_step();
        credit_ -= kTransformCost;
        break;
      case Stage::Idle:
      case Stage::Ready:
        credit_ = 0;
        return;
    }
  }
}

void LinearPhaseEngine::convolve(bool stereo) {
  if (stage_ == Stage::Ready) {
    active_ ^= 1;
    stage_ = Stage::Idle;
    hold_off_ = hold_off_blocks_;
  }
  const uint64_t start = write_pos_ - kBlock;
  const uint32_t slot = static_cast<uint32_t>(start % kSize);
  std::span<std::complex<float>> in = conv_.input();  // its tail stays zero
  for (uint32_t i = 0; i < kBlock; ++i) in[i] = {input_a_[slot + i], stereo ? input_b_[slot + i] : 0.0f};
  conv_.forward();
  std::span<const std::complex<float>> spectrum = conv_.output();
  const std::vector<std::complex<float>>& kernel = kernels_[active_];
  std::span<std::complex<float>> product = work_.input();
  for (uint32_t k = 0; k < kSize; ++k) product[k] = spectrum[k] * kernel[k];
  work_.inverse();
  std::span<const std::complex<float>> y = work_.output();
  constexpr uint32_t kSpan = kBlock + kTaps - 1;  // the whole linear convolution
  constexpr float kScale = 1.0f / kSize;
  for (uint32_t j = 0; j < kSpan; ++j) {
    const uint32_t s = (slot + j) % kSize;
    output_a_[s] += y[j].real() * kScale;
    if (stereo) output_b_[s] += y[j].imag() * kScale;
  }
  if (hold_off_ > 0) --hold_off_;
}

void LinearPhaseEngine::stream(float* a, float* b, size_t n, bool bypass) {
  const bool stereo = b != nullptr;
  size_t i = 0;
  while (i < n) {
    // Up to the next block boundary: the ring slots of the run are contiguous.
    const size_t len = std::min<size_t>(n - i, kBlock - write_pos_ % kBlock);
    const uint32_t slot = static_cast<uint32_t>(write_pos_ % kSize);
    std::copy(a + i, a + i + len, input_a_.begin() + slot);
    if (stereo) std::copy(b + i, b + i + len, input_b_.begin() + slot);
    write_pos_ += len;
    if (write_pos_ % kBlock == 0) convolve(stereo);
    for (size_t j = 0; j < len; ++j) {
      const uint64_t written = write_pos_ - len + j + 1;  // write_pos after sample j
      float out_a = 0.0f, out_b = 0.0f;
      if (written >= kBlock) {
        const uint32_t r = static_cast<uint32_t>(read_pos_ % kSize);
        out_a = output_a_[r];
        output_a_[r] = 0.0f;
        if (stereo) {
          out_b = output_b_[r];
          output_b_[r] = 0.0f;
        }
        ++read_pos_;
      }
      if (bypass) {
        // The dry input, as late as the filtered output would be.
        const uint64_t p = written - 1;
        const uint32_t d = static_cast<uint32_t>((p - kDelay) % kSize);
        out_a = p >= kDelay ? input_a_[d] : 0.0f;
        if (stereo) out_b = p >= kDelay ? input_b_[d] : 0.0f;
      }
      a[i + j] = out_a;
      if (stereo) b[i + j] = out_b;
    }
    i += len;
  }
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

void LinearPhaseEngine::reset() {
  std::fill(input_a_.begin(), input_a_.end(), 0.0f);
  std::fill(input_b_.begin(), input_b_.end(), 0.0f);
  std::fill(output_a_.begin(), output_a_.end(), 0.0f);
  std::fill(output_b_.begin(), output_b_.end(), 0.0f);
  write_pos_ = 0;
  read_pos_ = 0;
}

}  // namespace orvane::equalizer
