#include <cmath>

#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

namespace {

// Minimum and maximum that ignore a NaN operand and return the other one, so a
// single NaN input does not always poison the combination.
inline float lo(float x, float y) { return std::fmin(x, y); }
inline float hi(float x, float y) { return std::fmax(x, y); }

}  // namespace

// Sample-wise combinations of two oscillator outputs a and b. Code 0 is the
// classic ring modulator; the others are piecewise-linear folds built from
// sums, differences, minima and maxima. Pure, single precision, called per
// sample and channel. A code above 10 (never produced by the settings) plays
// as the product.
float ring_combine(uint8_t code, float a, float b) {
  const float big = hi(a, b);
  const float small = lo(a, b);
  switch (code) {
    case 1: return lo(big, -small);
    case 2: return lo(big, -lo(big, -small));
    case 3: return lo(a, -lo(big, -small));
    case 4: return lo(big, -lo(lo(big, -small), -b));
    case 5: return lo(-lo(lo(big, -small), b), hi(a, lo(big, -small)));
    case 6: return lo(hi(a + b, a - b), -lo(a + b, a - b));
    case 7: return a - lo(hi(b, lo(a, 0.0f)), hi(a, 0.0f));  // a minus b clamped between 0 and a
    case 8: return lo(b, hi(0.0f, lo(a + b, b - a)));
    case 9: return lo(hi(b, a + b), hi(0.0f, lo(a + b, b - a)));
    case 10: return hi(lo(hi(-a, b), b - a), -std::fabs(a + b));
    default: return a * b;
  }
}

}  // namespace orvane::synth
