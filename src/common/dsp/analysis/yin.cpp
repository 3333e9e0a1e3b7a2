#include "common/dsp/analysis/yin.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "common/base/fatal.h"

namespace orvane::dsp {

namespace {

// FFTW's planner is one global object; detectors are built on whichever
// thread activates their plug-in.
std::mutex& planner_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

struct YinDetector::Plans {
  double* head = nullptr;   // the first half of the window, zero-padded
  double* whole = nullptr;  // the whole window, zero-padded
  double* correlation = nullptr;
  fftw_complex* head_spectrum = nullptr;
  fftw_complex* whole_spectrum = nullptr;
  fftw_plan forward_head = nullptr;
  fftw_plan forward_whole = nullptr;
  fftw_plan inverse = nullptr;

  ~Plans() {
    std::lock_guard lock(planner_lock());
    if (forward_head != nullptr) fftw_destroy_plan(forward_head);
    if (forward_whole != nullptr) fftw_destroy_plan(forward_whole);
    if (inverse != nullptr) fftw_destroy_plan(inverse);
    fftw_free(head);
    fftw_free(whole);
    fftw_free(correlation);
    fftw_free(head_spectrum);
    fftw_free(whole_spectrum);
  }
};

YinDetector::YinDetector(uint32_t window, uint32_t padding)
    : window_(window), size_(window + padding), plans_(std::make_unique<Plans>()) {
  if (window < 4 || window % 2 != 0 || padding < window / 2) fatal("YIN window or padding out of range");
  const uint32_t bins = size_ / 2 + 1;
  Plans& p = *plans_;
  p.head = fftw_alloc_real(size_);
  p.whole = fftw_alloc_real(size_);
  p.correlation = fftw_alloc_real(size_);
  p.head_spectrum = fftw_alloc_complex(bins);
  p.whole_spectrum = fftw_alloc_complex(bins);
  if (p.head == nullptr || p.whole == nullptr || p.correlation == nullptr || p.head_spectrum == nullptr ||
      p.whole_spectrum == nullptr)
    fatal("out of memory");
  // Every buffer written here, on the thread that builds the detector, so
  // the transforms on the audio thread meet no page that is not yet there.
  std::fill(p.head, p.head + size_, 0.0);
  std::fill(p.whole, p.whole + size_, 0.0);
  std::fill(p.correlation, p.correlation + size_, 0.0);
  std::memset(p.head_spectrum, 0, sizeof(fftw_complex) * bins);
  std::memset(p.whole_spectrum, 0, sizeof(fftw_complex) * bins);
  {
    std::lock_guard lock(planner_lock());
    // Out of place and estimated: quick to plan, and the executions neither
    // allocate nor touch anything but these buffers.
    const int n = static_cast<int>(size_);
    p.forward_head = fftw_plan_dft_r2c_1d(n, p.head, p.head_spectrum, FFTW_ESTIMATE);
    p.forward_whole = fftw_plan_dft_r2c_1d(n, p.whole, p.whole_spectrum, FFTW_ESTIMATE);
    p.inverse = fftw_plan_dft_c2r_1d(n, p.whole_spectrum, p.correlation, FFTW_ESTIMATE);
  }
  if (p.forward_head == nullptr || p.forward_whole == nullptr || p.inverse == nullptr) fatal("FFTW planning failed");
  diff_.assign(window / 2, 0.0);
  normalised_.assign(window / 2, 0.0);
  prefix_.assign(window + 1, 0.0);
}

YinDetector::~YinDetector() = default;

std::optional<YinPitch> YinDetector::pitch(std::span<const double> x, uint32_t sample_rate, double power_threshold,
                                           double clarity_threshold) {
  if (x.size() != window_) return std::nullopt;
  const uint32_t half = window_ / 2;
  prefix_[0] = 0.0;
  for (uint32_t i = 0; i < window_; ++i) prefix_[i + 1] = prefix_[i] + x[i] * x[i];
  // Only a sum below the threshold stops the analysis.
  if (prefix_[window_] < power_threshold) return std::nullopt;

  Plans& p = *plans_;
  std::copy(x.begin(), x.begin() + half, p.head);
  std::copy(x.begin(), x.end(), p.whole);
  fftw_execute(p.forward_head);
  fftw_execute(p.forward_whole);
  // conj(head) · whole: the correlation of the head against later samples.
  const uint32_t bins = size_ / 2 + 1;
  for (uint32_t k = 0; k < bins; ++k) {
    const double ar = p.head_spectrum[k][0], ai = p.head_spectrum[k][1];
    const double br = p.whole_spectrum[k][0], bi = p.whole_spectrum[k][1];
    p.whole_spectrum[k][0] = ar * br + ai * bi;
    p.whole_spectrum[k][1] = ar * bi - ai * br;
  }
  fftw_execute(p.inverse);
  const double scale = 1.0 / static_cast<double>(size_);
  const double e0 = prefix_[half];
  for (uint32_t tau = 0; tau < half; ++tau) {
    const double e_tau = prefix_[tau + half] - prefix_[tau];
    diff_[tau] = std::max(e0 + e_tau - 2.0 * p.correlation[tau] * scale, 0.0);
  }

  // Cumulative-mean normalisation.
  normalised_[0] = 1.0;
  double running = 0.0;
  for (uint32_t tau = 1; tau < half; ++tau) {
    running += diff_[tau];
    normalised_[tau] = running > 0.0 ? diff_[tau] * tau / running : 1.0;
  }

  // The first dip below the threshold, followed to its deepest lag.
  const double threshold = 1.0 - clarity_threshold;
  uint32_t tau = 2;
  while (tau < half && !(normalised_[tau] < threshold)) ++tau;
  if (tau >= half) return std::nullopt;
  while (tau + 1 < half && normalised_[tau + 1] < normalised_[tau]) ++tau;

  double refined = static_cast<double>(tau);
  if (tau + 1 < half) {
    const double s0 = normalised_[tau - 1], s1 = normalised_[tau], s2 = normalised_[tau + 1];
    const double curvature = s0 - 2.0 * s1 + s2;
    if (curvature > 0.0) refined += 0.5 * (s0 - s2) / curvature;
  }
  if (!(refined > 0.0)) return std::nullopt;
  return YinPitch{static_cast<double>(sample_rate) / refined, std::clamp(1.0 - normalised_[tau], 0.0, 1.0)};
}

void yin_difference_direct(std::span<const double> x, std::span<double> out) {
  const size_t half = x.size() / 2;
  for (size_t tau = 0; tau < half && tau < out.size(); ++tau) {
    double sum = 0.0;
    for (size_t j = 0; j < half; ++j) {
      const double d = x[j] - x[j + tau];
      sum += d * d;
    }
    out[tau] = sum;
  }
}

}  // namespace orvane::dsp
