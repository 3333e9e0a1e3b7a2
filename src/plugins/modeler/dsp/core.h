// The modeler's small stages around the model: the noise gate's gain
// computer, the three-band tone stack and the DC blocker. Each keeps its
// state in fixed fields (the gate's per-sample output in a list sized at
// build), so running them never allocates.
#pragma once

#include <span>
#include <vector>

namespace orvane::modeler {

// Detector and gain computer of the noise gate: for each sample of the
// detector input, the gain reduction in dB (0 open, down to a floor that
// depends on the threshold). It opens fast, holds briefly, closes slower.
struct NoiseGate {
  float level = 1e-12f;
  float gain_reduction = 0.0f;
  float time_held = 0.0f;
  bool holding = false;
  bool started = false;
  float sample_rate = 48000.0f;
  float level_time = 0.01f, ratio = 0.1f, open_time = 0.005f, hold_time = 0.01f, close_time = 0.05f;
  std::vector<float> outputs;  // gain reduction of each sample of the last block, in dB

  // `max_frames`: the longest block detect is given.
  void init(float host_rate, std::size_t max_frames);
  void reset(float host_rate);
  void write_settings();
  // Fills outputs[0, n) for the n samples of `input`.
  void detect(float threshold_db, std::span<const float> input);
};

struct Biquad {
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  void run(std::span<float> x);
};

// Bass (low shelf or peaking at 150 Hz), middle (peaking at 425 Hz) and
// treble (high shelf or peaking at 1800 Hz); knobs 0..10, 5 flat.
struct ToneStack {
  float sample_rate = 48000.0f;
  float bass = 5.0f, middle = 5.0f, treble = 5.0f;
  Biquad bass_section, middle_section, treble_section;
  bool bass_band = false, treble_band = false;

  void update();
  void run(std::span<float> x);
};

// One-pole high-pass at 5 Hz.
struct DcBlocker {
  float r = 0.0f, x1 = 0.0f, y1 = 0.0f;
  void set_rate(float sample_rate);
  void run(std::span<float> x);
};

}  // namespace orvane::modeler
