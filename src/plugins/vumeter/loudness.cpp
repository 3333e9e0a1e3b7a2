#include "plugins/vumeter/loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/base/numeric.h"

namespace orvane::vumeter {

namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

size_t lowbit(size_t i) { return i & (~i + 1); }

}  // namespace

double loudness_of_power(double z) { return z > 0.0 ? 10.0 * std::log10(z) - 0.691 : kNegInf; }

LoudnessGate::LoudnessGate() : power_tree_(kBins + 1, 0.0), count_tree_(kBins + 1, 0) {}

size_t LoudnessGate::bin_of(double power) {
  const double db_above_gate = 10.0 * std::log10(power / kAbsoluteGate);
  return std::min(saturating_cast<size_t>(std::floor(db_above_gate / kBinDb)), kBins - 1);
}

void LoudnessGate::add(double power) {
  if (!(power >= kAbsoluteGate) || !std::isfinite(power)) return;
  power_ += power;
  ++count_;
  for (size_t i = bin_of(power) + 1; i <= kBins; i += lowbit(i)) {
    power_tree_[i] += power;
    ++count_tree_[i];
  }
}

double LoudnessGate::power_below(size_t end) const {
  double sum = 0.0;
  for (size_t i = end; i > 0; i -= lowbit(i)) sum += power_tree_[i];
  return sum;
}

uint64_t LoudnessGate::count_below(size_t end) const {
  uint64_t n = 0;
  for (size_t i = end; i > 0; i -= lowbit(i)) n += count_tree_[i];
  return n;
}

double LoudnessGate::integrated() const {
  if (count_ == 0) return kNegInf;
  const double threshold = 0.1 * (power_ / static_cast<double>(count_));
  double power = power_;
  uint64_t count = count_;
  if (threshold >= kAbsoluteGate) {
    // Bins above the threshold's bin pass whole; the threshold's own bin
    // passes when its blocks' mean power reaches the threshold.
    const size_t b = bin_of(threshold);
    const double below = power_below(b);
    const uint64_t n_below = count_below(b);
    const double in_bin = power_below(b + 1) - below;
    const uint64_t n_in_bin = count_below(b + 1) - n_below;
    power = power_ - below;
    count = count_ - n_below;
    if (n_in_bin > 0 && in_bin / static_cast<double>(n_in_bin) < threshold) {
      power -= in_bin;
      count -= n_in_bin;
    }
  }
  if (count == 0) return kNegInf;
  return loudness_of_power(power / static_cast<double>(count));
}

void LoudnessGate::clear() {
  std::fill(power_tree_.begin(), power_tree_.end(), 0.0);
  std::fill(count_tree_.begin(), count_tree_.end(), 0);
  power_ = 0.0;
  count_ = 0;
}

StereoLoudness::StereoLoudness(double sample_rate)
    : left_(sample_rate),
      right_(sample_rate),
      block_step_(std::max<uint64_t>(saturating_round<uint64_t>(sample_rate * 100.0 / 1000.0), 1)),
      countdown_(block_step_),
      integrated_(kNegInf) {}

void StereoLoudness::feed_across(const float* left, const float* right, size_t n, double* squares) {
  // Stretches up to the next gating-block boundary, both channels at once.
  size_t i = 0;
  while (i < n) {
    const size_t m = static_cast<size_t>(std::min<uint64_t>(n - i, countdown_));
    dsp::LufsMeter::k_weight_pair(left_, right_, left + i, right + i, m, squares);
    i += m;
    countdown_ -= m;
    if (countdown_ > 0) continue;
    countdown_ = block_step_;
    const dsp::LufsWindow& ml = left_.momentary();
    const dsp::LufsWindow& mr = right_.momentary();
    // A gating block is 400 ms: the first ends at the first boundary at
    // which the windows have filled.
    if (ml.count() == ml.length() && mr.count() == mr.length()) {
      gate_.add((ml.mean_square() + mr.mean_square()) / 2.0);
      integrated_ = gate_.integrated();
    }
  }
}

void StereoLoudness::reset() {
  left_.reset();
  right_.reset();
  gate_.clear();
  countdown_ = block_step_;
  integrated_ = kNegInf;
}

}  // namespace orvane::vumeter
