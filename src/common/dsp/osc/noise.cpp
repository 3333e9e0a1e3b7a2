#include "common/dsp/osc/noise.h"

#include <cmath>

#include "common/dsp/random.h"

namespace orvane::dsp {
namespace {

constexpr float kPi = 3.1415927f;

}  // namespace

NoiseType noise_type_from_value(double value) {
  if (value == 0.0) return NoiseType::White;
  if (value == 1.0) return NoiseType::Pink;
  return NoiseType::Brown;
}

std::string_view noise_type_label(NoiseType type) {
  switch (type) {
    case NoiseType::White: return "White";
    case NoiseType::Pink: return "Pink";
    default: return "Brown";
  }
}

NoiseSource::NoiseSource(float sample_rate)
    : filter_(filter_new(FilterType::Lp24, sample_rate)), sample_rate_(sample_rate) {
  update_color();
}

void NoiseSource::set_color(float color) {
  color_ = color;
  update_color();
}

void NoiseSource::set_color_mode(bool wide) {
  color_mode_ = wide;
  update_color();
}

void NoiseSource::set_noise_type(NoiseType type) { noise_type_ = type; }

void NoiseSource::reset() {
  for (float& b : pink_) b = 0.0f;
  brown_ = 0.0f;
  color_state_ = 0.0f;
  filter_reset(filter_);
}

void NoiseSource::update_color() {
  if (!(color_ < 1.0f)) {
    color_coef_ = 1.0f;  // not used: the stage is bypassed
    return;
  }
  const float fc = color_mode_ ? 100.0f * std::pow(20.0f, 2.0f * color_) : 50.0f * std::pow(10.0f, 2.6f * color_);
  // The shared filters' cutoff limits; a NaN ratio (a sample rate of NaN)
  // takes the lower one, so the low-pass always stays stable.
  float ratio = fc / sample_rate_;
  if (!(ratio >= 0.0001f)) ratio = 0.0001f;
  if (ratio > 0.4999f) ratio = 0.4999f;
  const float g = std::tan(kPi * ratio);
  color_coef_ = g / (1.0f + g);
}

float noise_process(NoiseSource& s) {
  const float w = random_bipolar();

  float x;
  switch (s.noise_type_) {
    case NoiseType::White: x = w; break;
    case NoiseType::Pink: {
      float* b = s.pink_;
      b[0] = 0.99886f * b[0] + 0.0555179f * w;
      b[1] = 0.99332f * b[1] + 0.0750759f * w;
      b[2] = 0.969f * b[2] + 0.153852f * w;
      b[3] = 0.8665f * b[3] + 0.3104856f * w;
      b[4] = 0.55f * b[4] + 0.5329522f * w;
      b[5] = -0.7616f * b[5] - 0.016898f * w;
      x = 0.11f * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w);
      b[6] = 0.115926f * w;
      break;
    }
    default: {
      float walk = s.brown_ + 0.02f * w;
      if (walk < -1.0f) walk = -1.0f;
      if (walk > 1.0f) walk = 1.0f;
      s.brown_ = walk;
      x = 3.5f * walk;
      break;
    }
  }

  if (s.color_ < 1.0f) {
    s.color_state_ = s.color_state_ + s.color_coef_ * (x - s.color_state_);
    x = s.color_mode_ ? 1.5f * s.color_state_ : s.color_state_;
  }
  if (s.filter_enabled_) x = filter_process(s.filter_, x);
  return x;
}

}  // namespace orvane::dsp
