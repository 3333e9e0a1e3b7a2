#include "plugins/modeler/dsp/core.h"

#include <algorithm>
#include <cmath>

namespace orvane::modeler {

void NoiseGate::write_settings() {
  level_time = 0.01f;
  ratio = 0.1f;
  open_time = 0.005f;
  hold_time = 0.01f;
  close_time = 0.05f;
}

void NoiseGate::init(float host_rate, std::size_t max_frames) {
  outputs.assign(max_frames, 0.0f);
  reset(host_rate);
}

void NoiseGate::reset(float host_rate) {
  sample_rate = std::max(host_rate, 1.0f);
  level = 1e-12f;
  gain_reduction = 0.0f;
  time_held = 0.0f;
  holding = false;
  started = false;
  write_settings();
}

void NoiseGate::detect(float threshold, std::span<const float> input) {
  const std::size_t n = std::min(input.size(), outputs.size());
  const float alpha = std::pow(2.0f, -1.0f / (sample_rate * level_time));
  const float floor = threshold > -120.0f ? -ratio * (threshold + 120.0f) * (threshold + 120.0f) : 0.0f;
  const float open_step = (-floor / open_time) / sample_rate;
  const float close_step = (floor / close_time) / sample_rate;
  const float dt = 1.0f / sample_rate;
  if (!started) {
    gain_reduction = floor;
    started = true;
  }
  float g = gain_reduction;
  for (std::size_t i = 0; i < n; ++i) {
    const float x = input[i];
    level = std::clamp(alpha * level + (1.0f - alpha) * x * x, 1e-12f, 1000.0f);
    const float level_db = 10.0f * std::log10(std::max(level, 1e-12f));
    if (holding) {
      g = 0.0f;
      if (level_db < threshold) {
        time_held += dt;
        if (time_held >= hold_time) holding = false;
      } else {
        time_held = 0.0f;
      }
    } else {
      const float target = level_db < threshold ? -ratio * (level_db - threshold) * (level_db - threshold) : 0.0f;
      if (target > g) {
        g += std::clamp((target - g) * 0.5f, 0.0f, open_step);
        // Halving the distance never lands exactly on 0 in floating point
        // (it stalls a subnormal or, with flush-to-zero, a tiny normal value
        // short of it), so the last millionth of a dB counts as open: without
        // this the gate would never start its hold.
        if (g >= 0.0f || (target == 0.0f && g > -1e-6f)) {
          g = 0.0f;
          holding = true;
          time_held = 0.0f;
        }
      } else if (target < g) {
        g += std::clamp((target - g) * 0.5f, close_step, 0.0f);
        if (g < floor) g = floor;
      }
    }
    outputs[i] = g;
  }
  gain_reduction = g;
}

void Biquad::run(std::span<float> x) {
  for (float& s : x) {
    const float y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = s;
    y2 = y1;
    y1 = y;
    s = y;
  }
}

namespace {

void peaking(Biquad& q, float gain_db, float w0) {
  const float a = std::pow(10.0f, gain_db / 40.0f);
  const float c = std::cos(w0), s = std::sin(w0);
  const float quality = gain_db >= 0.0f ? 1.4f : 3.0f;
  const float alpha = s / quality;
  const float a0 = 1.0f + alpha / a;
  q.b0 = (1.0f + alpha * a) / a0;
  q.b1 = -2.0f * c / a0;
  q.b2 = (1.0f - alpha * a) / a0;
  q.a1 = -2.0f * c / a0;
  q.a2 = (1.0f - alpha / a) / a0;
}

void shelf(Biquad& q, float gain_db, float w0, bool high) {
  const float a = std::pow(10.0f, gain_db / 40.0f);
  const float c = std::cos(w0), s = std::sin(w0);
  const float alpha = s / 1.414f;
  const float r = 2.0f * std::sqrt(a) * alpha;
  if (!high) {
    const float a0 = (a + 1.0f) + (a - 1.0f) * c + r;
    q.b0 = a * ((a + 1.0f) - (a - 1.0f) * c + r) / a0;
    q.b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c) / a0;
    q.b2 = a * ((a + 1.0f) - (a - 1.0f) * c - r) / a0;
    q.a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * c) / a0;
    q.a2 = ((a + 1.0f) + (a - 1.0f) * c - r) / a0;
  } else {
    const float a0 = (a + 1.0f) - (a - 1.0f) * c + r;
    q.b0 = a * ((a + 1.0f) + (a - 1.0f) * c + r) / a0;
    q.b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c) / a0;
    q.b2 = a * ((a + 1.0f) + (a - 1.0f) * c - r) / a0;
    q.a1 = 2.0f * ((a - 1.0f) - (a + 1.0f) * c) / a0;
    q.a2 = ((a + 1.0f) - (a - 1.0f) * c - r) / a0;
  }
}

}  // namespace

void ToneStack::update() {
  const float fs = std::max(sample_rate, 1.0f);
  const float bass_db = (bass - 5.0f) * 4.0f, middle_db = (middle - 5.0f) * 3.0f, treble_db = (treble - 5.0f) * 2.0f;
  if (bass_band) {
    peaking(bass_section, bass_db, 942.4778f / fs);
  } else {
    shelf(bass_section, bass_db, 942.4778f / fs, false);
  }
  peaking(middle_section, middle_db, 2670.3538f / fs);
  if (treble_band) {
    peaking(treble_section, treble_db, 11309.733f / fs);
  } else {
    shelf(treble_section, treble_db, 11309.733f / fs, true);
  }
}

void ToneStack::run(std::span<float> x) {
  bass_section.run(x);
  middle_section.run(x);
  treble_section.run(x);
}

void DcBlocker::set_rate(float sample_rate) { r = 1.0f / (31.415928f / std::max(sample_rate, 1.0f) + 1.0f); }

void DcBlocker::run(std::span<float> x) {
  for (float& s : x) {
    const float y = r * y1 + r * (s - x1);
    x1 = s;
    y1 = y;
    s = y;
  }
}

}  // namespace orvane::modeler
