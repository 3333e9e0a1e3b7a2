// A kick instrument with every stage busy, for tests and benchmarks.
#pragma once

#include <cmath>
#include <initializer_list>
#include <vector>

#include "plugins/kick/dsp/engine.h"

namespace orvane::kick {

inline dsp::Envelope curve(std::initializer_list<dsp::EnvPoint> points) { return dsp::Envelope{points}; }

// Every stage busy: three layers, FM, oscillator filters following curves,
// pink and brown noise with curves, layer and master distortion, a closing
// master filter, a falling global curve and a limiter that works.
inline KickInstrument heavy_instrument(float fs) {
  KickInstrument inst = kick_instrument_new(fs);
  inst.length_ms = 300.0f;
  for (size_t l = 0; l < 3; ++l) {
    KickLayer& layer = inst.layers[l];
    layer.enabled = true;
    layer.amplitude = 0.8f;
    layer.filter_type = static_cast<uint8_t>(1 + l % 3);
    layer.cutoff = 900.0f + 500.0f * static_cast<float>(l);
    layer.q = 1.5f;
    layer.distortion.drive = 0.3f;
    layer.distortion.kind = static_cast<uint8_t>(2 + l);
    layer.distortion.gain = curve({{0.0f, 1.0f, 0.33f, 0.2f}, {1.0f, 0.4f, 0.33f, 0.0f}});
    for (size_t k = 0; k < 2; ++k) {
      KickOsc& o = layer.osc[k];
      set_oscillator_waveform(o, static_cast<uint8_t>((l + k) % 4));
      o.mod.base_freq_hz = 55.0f * static_cast<float>(1 + k + l);
      o.mod.amplitude = 0.7f;
      o.mod.fm_amount = 0.6f;
      o.mod.pitch_env = curve({{0.0f, 4.0f, 0.33f, -1.0f}, {0.2f, 1.0f, 0.33f, 0.0f}, {1.0f, 0.8f, 0.33f, 0.0f}});
      o.mod.amp_env = curve({{0.0f, 1.0f}, {0.6f, 0.3f}, {1.0f, 0.0f}});
      o.mod.freq_env = curve({{0.0f, 0.5f}, {1.0f, 0.0f}});
      o.mod.freq_env_mode = 1;
      o.filter_type = 1;
      o.mod.cutoff_hz = 3000.0f;
      o.mod.resonance = 2.0f;
      rebuild_oscillator_filter(o);
      o.mod.filter_cutoff_env = curve({{0.0f, 1.0f}, {1.0f, 0.1f}});
      o.mod.filter_q_env = curve({{0.0f, 1.0f}, {1.0f, 2.0f}});
      o.mod.distortion->drive = 0.2f;
      o.mod.distortion->kind = 6;
      o.initial_phase = 0.5f;
    }
    layer.noise.amplitude = 0.5f;
    layer.noise.density = 0.7f;
    layer.noise.noise_type = static_cast<uint8_t>(l);  // white, pink, brown
    layer.noise.cutoff = 5000.0f;
    layer.noise.amp_env = curve({{0.0f, 1.0f}, {0.1f, 0.2f}, {1.0f, 0.0f}});
    layer.noise.density_env = curve({{0.0f, 0.5f}, {1.0f, 1.0f}});
  }
  inst.master_filter_type = 1;
  inst.master_cutoff = 200.0f;
  inst.master_q = 3.0f;
  inst.master_distortion.drive = 0.5f;
  inst.master_distortion.kind = 1;
  inst.master_distortion.gain = curve({{0.0f, 1.0f}, {1.0f, 0.5f}});
  inst.global_amp = curve({{0.0f, 1.0f, 0.33f, 0.0f}, {0.5f, 0.6f, 0.33f, 0.1f}, {1.0f, 0.0f, 0.33f, 0.0f}});
  inst.output_gain_db = 9.0f;
  inst.limiter_threshold_db = -6.0f;
  inst.limiter_release_ms = 20.0f;
  // One oscillator plays a sample.
  std::vector<float> frames(700);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = std::sin(0.05f * static_cast<float>(i));
  set_oscillator_sample(inst.layers[2].osc[1], frames, 44100.0f);
  return inst;
}

}  // namespace orvane::kick
