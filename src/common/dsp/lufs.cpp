#include "common/dsp/lufs.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "common/base/fatal.h"
#include "common/base/numeric.h"

namespace orvane::dsp {
namespace {

// max(R(ms·fs/1000), 1): R rounds halves away from zero and saturates, so a
// negative or NaN rate gives 0, which the maximum lifts to 1.
size_t window_length(double ms, double fs) {
  return std::max<size_t>(saturating_round<size_t>(ms * fs / 1000.0), 1);
}

std::vector<double> zero_ring(size_t length) {
  try {
    return std::vector<double>(length, 0.0);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  fatal("loudness meter: cannot allocate a window ring");
}

// The high-shelf stage of the K-weighting filter (about +4 dB above about
// 1.68 kHz); 5284.078578647624 is π times the shelf frequency.
LufsBiquad shelf_for(double fs) {
  const double k = std::tan(5284.078578647624 / fs);
  const double q = 0.7071752369554193;
  const double vh = 1.5848647011308556;
  const double vb = 1.2587209302328275;
  const double a0 = 1.0 + k / q + k * k;
  LufsBiquad f;
  f.b0 = (vh + vb * k / q + k * k) / a0;
  f.b1 = 2.0 * (k * k - vh) / a0;
  f.b2 = (vh - vb * k / q + k * k) / a0;
  f.a1 = 2.0 * (k * k - 1.0) / a0;
  f.a2 = (1.0 - k / q + k * k) / a0;
  return f;
}

// The high-pass stage (about 38.1 Hz); 119.80611514566837 is π times its
// frequency. Its numerator stays 1, −2, 1, not divided by a0: the stage has
// the passband gain of the reference filter, slightly above 1.
LufsBiquad high_pass_for(double fs) {
  const double k = std::tan(119.80611514566837 / fs);
  const double q = 0.5003270373253953;
  const double a0 = 1.0 + k / q + k * k;
  LufsBiquad f;
  f.b0 = 1.0;
  f.b1 = -2.0;
  f.b2 = 1.0;
  f.a1 = 2.0 * (k * k - 1.0) / a0;
  f.a2 = (1.0 - k / q + k * k) / a0;
  return f;
}

}  // namespace

LufsWindow::LufsWindow(size_t length) : ring_(zero_ring(length)) {}

void LufsWindow::reset() {
  std::fill(ring_.begin(), ring_.end(), 0.0);
  position_ = 0;
  count_ = 0;
  sum_ = 0.0;
  pass_sum_ = 0.0;
}

LufsMeter::LufsMeter(double fs)
    : momentary_(window_length(400.0, fs)),
      short_term_(window_length(3000.0, fs)),
      shelf_(shelf_for(fs)),
      high_pass_(high_pass_for(fs)) {}

void LufsMeter::reset() {
  momentary_.reset();
  short_term_.reset();
  shelf_.clear_state();
  high_pass_.clear_state();
}

}  // namespace orvane::dsp
