#include "common/dsp/osc/osc_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/base/numeric.h"
#include "common/dsp/osc/osc_renew.h"
#include "common/dsp/osc/phase.h"
#include "common/dsp/random.h"
#include "common/dsp/osc/wavetable.h"

namespace orvane::dsp {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kFourPi = 12.566371f;
constexpr float kCutQ = 0.7f;

uint64_t clamp_voices(uint64_t n) { return n == 0 ? 1 : std::min(n, kOscMaxUnison); }
float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

}  // namespace

std::string_view window_shape_label(uint8_t shape) {
  static constexpr std::string_view kLabels[kWindowShapeCount] = {
      "Sine Window",   "Hann Window", "Hamming Window", "Blackman Window",  "Triangle Window",
      "Cosine Window", "Saw Window",  "Square Window",  "Rectangle Window",
  };
  return kLabels[shape < kWindowShapeCount ? shape : 0];
}

float window_shape_value(uint8_t shape, float u) {
  u = std::clamp(u, 0.0f, 1.0f);
  switch (static_cast<WindowShape>(shape)) {
    case WindowShape::Hann: return (1.0f - std::cos(kTwoPi * u)) * 0.5f;
    case WindowShape::Hamming: return 0.54f - 0.46f * std::cos(kTwoPi * u);
    case WindowShape::Blackman: return 0.42f - 0.5f * std::cos(kTwoPi * u) + 0.08f * std::cos(kFourPi * u);
    case WindowShape::Triangle: return 1.0f - std::fabs(2.0f * u - 1.0f);
    case WindowShape::Cosine: return std::cos(kPi * (u - 0.5f));
    case WindowShape::Saw: return 1.0f - 2.0f * u;
    case WindowShape::Square: return u < 0.5f ? 1.0f : -1.0f;
    case WindowShape::Rectangle: return u < 0.25f ? 1.0f : (u < 0.75f ? -1.0f : 1.0f);
    case WindowShape::Sine:
    default: return std::sin(kPi * u);
  }
}

WindowOscillator window_osc_new(float sample_rate) {
  WindowOscillator osc;
  osc.phases.reserve(kOscMaxUnison);
  window_osc_renew(osc, sample_rate);
  return osc;
}

void window_osc_renew(WindowOscillator& osc, float sample_rate) {
  renew_keeping_storage(osc, &WindowOscillator::phases);
  osc.phases.assign(1, 0.0f);
  osc.highpass_left = filter_new(FilterType::Hp12, sample_rate);
  filter_set_params(osc.highpass_left, 1, 20.0f, kCutQ);
  osc.lowpass_left = filter_new(FilterType::Lp12, sample_rate);
  filter_set_params(osc.lowpass_left, 1, 20000.0f, kCutQ);
  osc.highpass_right = osc.highpass_left;
  osc.lowpass_right = osc.lowpass_left;
  osc.voices = 1;
  osc.sample_rate = sample_rate;
  osc.layout.update(osc.voices, osc.unison_detune, osc.unison_spread);
}

StereoSample window_osc_process(WindowOscillator& osc, float phase_mod) {
  const WavetableSource* table = osc.table.get();
  if (table == nullptr) return {0.0f, 0.0f};
  if (table != osc.table_seen) {
    osc.table_seen = table;
    osc.wavetable = dynamic_cast<const Wavetable*>(table);
  }
  const Wavetable* wt = osc.wavetable;

  osc.layout.update(osc.voices, osc.unison_detune, osc.unison_spread);

  const float inc = osc.frequency / osc.sample_rate;

  // Band-limited level, the same for every voice of this frame.
  const uint32_t levels = table->level_count();
  const uint32_t top = levels > 0 ? levels - 1 : 0;
  uint32_t level = 0;
  const float f = inc * std::max(osc.formant, 1.0f);
  if (f > 0.0f && top >= 1) {
    const float lf = std::floor(std::log2(static_cast<float>(table->frame_len()) * f));
    const int32_t li = saturating_cast<int32_t>(lf);
    level = li < 0 ? 0u : std::min(static_cast<uint32_t>(li), top);
  }

  // The two frames crossfaded, and the weight of the second.
  const uint32_t frames = table->frame_count();
  const uint32_t last = frames > 0 ? frames - 1 : 0;
  const float fpos = osc.position * static_cast<float>(last) * 0.99999f;
  const uint32_t frame_a = saturating_cast<uint32_t>(fpos);
  const float t = fpos - static_cast<float>(frame_a);
  const uint32_t frame_b = std::min(frame_a + 1, last);

  const float pm = phase_mod * 0.05f;
  const uint64_t n = osc.voices;
  const auto& lay = osc.layout;
  const uint8_t shape = osc.window_shape;
  const float formant = osc.formant;
  float left = 0.0f;
  float right = 0.0f;
  for (uint64_t i = 0; i < n; ++i) {
    const float vinc = n == 1 ? inc : inc * lay.ratio[i];
    const float ph = wrap_phase(osc.phases[i] + pm);
    const float w = window_shape_value(shape, ph);
    const float y = ph * formant;
    const float yf = y - std::trunc(y);
    const float a = wt != nullptr ? wavetable_read(*wt, frame_a, level, yf) : table->read(frame_a, level, yf);
    const float b = wt != nullptr ? wavetable_read(*wt, frame_b, level, yf) : table->read(frame_b, level, yf);
    const float sample = a * (1.0f - t) + b * t;
    osc.phases[i] = wrap_phase(osc.phases[i] + vinc);
    const float v = w * sample;
    left += lay.gain_left[i] * v;
    right += lay.gain_right[i] * v;
  }

  const float g = lay.scale;
  filter_set_params(osc.highpass_left, 1, osc.lowcut, kCutQ);
  filter_set_params(osc.highpass_right, 1, osc.lowcut, kCutQ);
  left = filter_process(osc.highpass_left, left * g);
  right = filter_process(osc.highpass_right, right * g);
  filter_set_params(osc.lowpass_left, 1, osc.highcut, kCutQ);
  filter_set_params(osc.lowpass_right, 1, osc.highcut, kCutQ);
  left = filter_process(osc.lowpass_left, left);
  right = filter_process(osc.lowpass_right, right);
  return {left, right};
}

void window_osc_reset(WindowOscillator& osc) {
  for (float& p : osc.phases) p = random_unit();
}

void window_osc_reset_phase(WindowOscillator& osc) { std::fill(osc.phases.begin(), osc.phases.end(), 0.0f); }

void window_osc_set_unison(WindowOscillator& osc, uint64_t voices, float detune) {
  const uint64_t n = clamp_voices(voices);
  osc.voices = n;
  osc.unison_detune = clamp01(detune);
  const size_t old = osc.phases.size();
  osc.phases.resize(n);
  for (size_t i = old; i < n; ++i) osc.phases[i] = random_unit();
}

void window_osc_set_base_frequency(WindowOscillator& osc, float hz) { osc.frequency = std::max(hz, 0.1f); }

void window_osc_set_shape(WindowOscillator& osc, float x) { osc.position = clamp01(x); }

void window_osc_set_formant(WindowOscillator& osc, float x) { osc.formant = std::clamp(x, 0.25f, 4.0f); }

void window_osc_set_unison_spread(WindowOscillator& osc, float x) { osc.unison_spread = clamp01(x); }

void window_osc_set_table(WindowOscillator& osc, WavetableHandle table) {
  osc.table = std::move(table);
  osc.table_seen = nullptr;  // the next render looks at the new table afresh
}

}  // namespace orvane::dsp
