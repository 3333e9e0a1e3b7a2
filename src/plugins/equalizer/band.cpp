#include "plugins/equalizer/band.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane::equalizer {

namespace {

constexpr uint32_t kChunk = 32;

float time_coefficient(float ms, float sample_rate) {
  const float seconds = ms * 0.001f;
  return seconds > 0.0f ? std::exp(-1.0f / (seconds * sample_rate)) : 0.0f;
}

// Dynamics apply to bells, shelves and tilts whose dynamics are not spectral.
bool dynamics_gate(const EqBand& band) {
  const uint8_t t = band.band_type;
  return band.on && band.dyn && !band.spectral && (t == 1 || t == 3 || t == 4 || t == 7);
}

float detector_step(BiquadSection& s, float x) {
  const float y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}

// The larger magnitude; an operand that is not a number is ignored.
float larger_level(float a, float b) {
  const float ma = std::fabs(a), mb = std::fabs(b);
  if (std::isnan(ma)) return mb;
  if (std::isnan(mb)) return ma;
  return std::max(ma, mb);
}

void run_detector(EqBand& band, std::span<const float> first, std::span<const float> second) {
  float env = band.envelope;
  const float attack = band.attack_coef, release = band.release_coef;
  for (size_t i = 0; i < first.size(); ++i) {
    const float ya = detector_step(band.detector_a, first[i]);
    const float yb = detector_step(band.detector_b, second[i]);
    const float level = larger_level(ya, yb);
    const float c = level > env ? attack : release;
    env = c * env + (1.0f - c) * level;
  }
  band.envelope = env;
}

}  // namespace

bool eq_band_detects(const EqBand& band) { return dynamics_gate(band); }

float eq_band_dynamic_target(const EqBand& band) {
  if (!(std::fabs(band.range) >= 0.01f)) return 0.0f;
  const float level_db = band.envelope > 1e-6f ? 20.0f * std::log10(band.envelope) : -120.0f;
  const float slope = 1.0f - 1.0f / std::max(band.ratio, 1.0f);
  const float over = level_db - band.threshold;
  const float half = band.knee / 2.0f;
  float g = 0.0f;
  if (band.knee > 0.0f && std::fabs(over) <= half) {
    g = slope * (over + half) * (over + half) / (2.0f * band.knee);
  } else if (over > half) {
    g = slope * over;
  }
  g = std::min(std::max(g, 0.0f), std::fabs(band.range));
  return band.range > 0.0f ? -g : g;
}

namespace {

// Steps 1 to 6 of an update: glide, detector, dynamic gain.
void glide_and_dynamics(EqBand& band, const EqBandContext& ctx, std::span<const float> a, std::span<const float> b,
                        const SidechainPair& sidechain) {
  const float step = 1.0f - ctx.param_coef;
  band.freq += (band.target_freq - band.freq) * step;
  band.gain += (band.target_gain - band.gain) * step;
  band.q += (band.target_q - band.q) * step;

  float target = 0.0f;
  const bool detects = dynamics_gate(band);
  if (detects && !band.detecting) {
    // Resumed, the detectors start from rest: what they and the level held
    // is of another time (a detector that ran as another filter, on other
    // channels or before a long pause) and reads as a level the audio never
    // had, which the band's dynamics then raise or cut by.
    band.detector_a.clear_state();
    band.detector_b.clear_state();
    band.envelope = 0.0f;
  }
  band.detecting = detects;
  if (detects) {
    if (sidechain.present() && band.use_sidechain) {
      run_detector(band, sidechain.a.first(a.size()), sidechain.b.first(a.size()));
    } else {
      run_detector(band, a, b.first(a.size()));
    }
    target = eq_band_dynamic_target(band);
  }
  band.dyn_gain += (target - band.dyn_gain) * (1.0f - ctx.dyn_coef);
}

bool moved_far_enough(const EqBand& band, float total) {
  return std::fabs(band.freq - band.designed_freq) > 0.01f || std::fabs(total - band.designed_gain) > 0.001f ||
         std::fabs(band.q - band.designed_q) > 0.0001f;
}

// Gives `section` (new coefficients) the state `before` ran into with its
// own coefficients, carried over to the new ones.
void carry_into(const BiquadSection& before, BiquadSection& section) {
  section.x1 = before.x1;
  section.x2 = before.x2;
  section.y1 = before.y1;
  section.y2 = before.y2;
  carry_section_state(before, section);
}

void design_detectors(EqBand& band, float sample_rate) {
  eq_detector_coefficients(band.detector_a, band.band_type, sample_rate, band.freq, band.q);
  // The same design for both detectors; their states stay their own.
  band.detector_b.b0 = band.detector_a.b0;
  band.detector_b.b1 = band.detector_a.b1;
  band.detector_b.b2 = band.detector_a.b2;
  band.detector_b.a1 = band.detector_a.a1;
  band.detector_b.a2 = band.detector_a.a2;
}

// Starts a cross-fade from what the band plays now. Mid-fade, what it plays
// is a mix: the side that weighs more is what the new fade starts from.
void begin_fade(EqBand& band) {
  if (band.fade_left <= band.fade_length / 2) {
    band.fade_silent = false;
    if (band.on) {
      band.fade_a = band.sections_a;
      band.fade_b = band.sections_b;
      band.fade_placement = band.placement;
    } else {
      band.fade_a.count = 0;
      band.fade_b.count = 0;
    }
  }
  band.fade_left = band.fade_length;
}

// The chains begin the owed design from rest.
void restart_chains(EqBand& band) {
  band.sections_a.clear_state();
  band.sections_b.clear_state();
  band.restructured = true;
  band.dirty = true;
}

}  // namespace

uint32_t eq_band_fade_length(float sample_rate) {
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(0.004f * sample_rate)));
}

EqBandChanges eq_band_set_params(EqBand& band, const EqBandParams& p) {
  band.settled = false;
  const bool on_changed = p.on != band.on;
  const bool placement_changed = p.placement != band.placement;
  const bool restructured = p.band_type != band.band_type || p.slope != band.slope;
  if (p.on && !band.on) {
    band.freq = p.freq;
    band.gain = p.gain;
    band.q = p.q;
    band.dyn_gain = 0.0f;
    band.envelope = 0.0f;
  }
  // Switched on, to another shape or placement while on: a cross-fade from
  // what the band played (the history of one shape fed to the recursion of
  // another rings, at low frequencies over 25 times the input, and cascades
  // of stages multiply it; a chain cleared at once clicks, and every
  // resonance after it rings with the step). Before the fields move:
  // begin_fade keeps what the band played.
  // Switched off, the band fades out into the signal itself the same way:
  // dropped at once, it is a step in what every band after it hears.
  if (p.on && band.heard && (on_changed || restructured || placement_changed)) {
    begin_fade(band);
  } else if (!p.on && band.on && band.heard) {
    begin_fade(band);
  } else if (p.on && placement_changed) {
    band.fade_left = 0;
  }
  if (placement_changed) {
    band.sections_a.clear_state();
    band.sections_b.clear_state();
  }
  // The detectors' states belong to their filter and their input: another
  // type designs another filter, another placement or source feeds them
  // other channels. Carried over, they ring as a level the audio never had.
  if (placement_changed || p.band_type != band.band_type || p.use_sidechain != band.use_sidechain) {
    band.detector_a.clear_state();
    band.detector_b.clear_state();
  }
  if (p.on && (on_changed || restructured)) restart_chains(band);
  if (restructured) band.dirty = true;
  band.target_freq = p.freq;
  band.target_gain = p.gain;
  band.target_q = p.q;
  band.on = p.on;
  band.band_type = p.band_type;
  band.slope = p.slope;
  band.placement = p.placement;
  band.dyn = p.dyn;
  band.use_sidechain = p.use_sidechain;
  band.spectral = p.spectral;
  band.threshold = p.threshold;
  band.ratio = p.ratio;
  band.knee = p.knee;
  band.range = p.range;
  band.attack_coef = time_coefficient(p.attack_ms, band.sample_rate);
  band.release_coef = time_coefficient(p.release_ms, band.sample_rate);
  return {on_changed, placement_changed};
}

bool eq_band_update_block(EqBand& band, const EqBandContext& ctx, std::span<const float> a, std::span<const float> b,
                          const SidechainPair& sidechain, bool carry_states) {
  if (eq_band_settled(band, ctx)) return false;
  const float freq = band.freq, gain = band.gain, q = band.q, dyn_gain = band.dyn_gain;
  glide_and_dynamics(band, ctx, a, b, sidechain);
  // Nothing moved and nothing listens to the audio: every later update
  // would glide by nothing and find the design current (this one makes it
  // so), until the band is set again.
  band.settled =
      freq == band.freq && gain == band.gain && q == band.q && dyn_gain == band.dyn_gain && !dynamics_gate(band);
  band.settled_scale = ctx.gain_scale;
  const float total = ctx.gain_scale * band.gain + band.dyn_gain;
  if (!band.dirty && !moved_far_enough(band, total)) return false;
  // The chains as they ran: a redesign carries the states of the sections
  // (a new structure starts from rest instead).
  carry_states = carry_states && !band.restructured;
  const uint32_t count = band.sections_a.count;
  std::array<BiquadSection, BiquadCascade::kCapacity> before_a, before_b;
  if (carry_states) {
    std::copy_n(band.sections_a.sections.begin(), count, before_a.begin());
    std::copy_n(band.sections_b.sections.begin(), count, before_b.begin());
  }
  eq_band_update_coefficients(band.sections_a, band.band_type, band.slope, ctx.sample_rate, band.freq, band.q, total);
  // Both chains hear the same design: computed once.
  copy_cascade_coefficients(band.sections_b, band.sections_a);
  if (carry_states) {
    for (uint32_t k = 0; k < std::min(count, band.sections_a.count); ++k) {
      carry_into(before_a[k], band.sections_a.sections[k]);
      carry_into(before_b[k], band.sections_b.sections[k]);
    }
  }
  design_detectors(band, ctx.sample_rate);
  band.designed_freq = band.freq;
  band.designed_gain = total;
  band.designed_q = band.q;
  band.dirty = false;
  band.restructured = false;
  return true;
}

void eq_band_analyse_block(EqBand& band, const EqBandContext& ctx, std::span<const float> a, std::span<const float> b,
                           const SidechainPair& sidechain) {
  band.settled = false;
  glide_and_dynamics(band, ctx, a, b, sidechain);
  if (band.dirty || std::fabs(band.freq - band.designed_freq) > 0.01f ||
      std::fabs(band.q - band.designed_q) > 0.0001f) {
    design_detectors(band, ctx.sample_rate);
  }
}

namespace {

// A chunk while a cross-fade runs. The old chains run on the input as it is
// and their output fades out; the new ones, from rest, hear the input fade
// in, so that they start as gently as a filter does on a sound that begins
// from silence (started on the signal at full level, a resonant design
// rings with every frequency the step holds, far above its level on the
// signal itself). A side without sections is the signal itself (or, after a
// restart, silence); a channel neither side filters stays as it is.
struct FadeChunk {
  std::array<float, kChunk> old_a, old_b, ramp;
  float* a = nullptr;
  float* b = nullptr;
  uint32_t n = 0;

  FadeChunk(const EqBand& band, float* xa, float* xb, uint32_t count) : a(xa), b(xb), n(count) {
    const float length = static_cast<float>(band.fade_length);
    const float done = static_cast<float>(band.fade_length - band.fade_left);
    for (uint32_t i = 0; i < n; ++i) ramp[i] = std::min((done + static_cast<float>(i + 1)) / length, 1.0f);
    for (auto [x, old] : {std::pair{a, &old_a}, std::pair{b, &old_b}}) {
      if (x == nullptr) continue;
      std::copy_n(x, n, old->begin());
      for (uint32_t i = 0; i < n; ++i) x[i] *= ramp[i];
    }
  }
  void finish(EqBand& band) {
    for (auto [x, old] : {std::pair{a, &old_a}, std::pair{b, &old_b}}) {
      if (x == nullptr || band.fade_silent) continue;
      for (uint32_t i = 0; i < n; ++i) x[i] += (*old)[i] * (1.0f - ramp[i]);
    }
    band.fade_left -= std::min(band.fade_left, n);
  }
};

bool filters_a(uint8_t placement) { return placement != 2 && placement != 4; }
bool filters_b(uint8_t placement) { return placement != 1 && placement != 3; }

}  // namespace

void eq_band_fade_out_stereo(EqBand& band, std::span<float> a, std::span<float> b) {
  const bool old_a = filters_a(band.fade_placement), old_b = filters_b(band.fade_placement);
  const float length = static_cast<float>(band.fade_length);
  uint32_t left = band.fade_block_left;
  std::array<float, kChunk> ya, yb;
  for (size_t start = 0; start < a.size() && left > 0; start += kChunk) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kChunk, a.size() - start));
    float* xa = a.data() + start;
    float* xb = b.data() + start;
    std::copy_n(xa, n, ya.begin());
    std::copy_n(xb, n, yb.begin());
    if (old_a && old_b) {
      run_cascade_pair(band.fade_a, band.fade_b, ya.data(), yb.data(), n);
    } else if (old_a) {
      run_cascade(band.fade_a, ya.data(), n);
    } else if (old_b) {
      run_cascade(band.fade_b, yb.data(), n);
    }
    const float done = static_cast<float>(band.fade_length - left);
    for (uint32_t i = 0; i < n; ++i) {
      const float ramp = std::min((done + static_cast<float>(i + 1)) / length, 1.0f);
      if (old_a) xa[i] = ya[i] * (1.0f - ramp) + xa[i] * ramp;
      if (old_b) xb[i] = yb[i] * (1.0f - ramp) + xb[i] * ramp;
    }
    left -= std::min(left, n);
  }
}

void eq_band_process_mono(EqBand& band, const EqBandContext& ctx, std::span<float> x,
                          std::span<const float> sidechain) {
  band.heard = true;
  for (size_t start = 0; start < x.size(); start += kChunk) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kChunk, x.size() - start));
    float* chunk = x.data() + start;
    SidechainPair sc;
    if (!sidechain.empty()) sc = {sidechain.subspan(start, n), sidechain.subspan(start, n)};
    if (band.on) eq_band_update_block(band, ctx, {chunk, n}, {chunk, n}, sc);
    if (band.fade_left == 0) {
      if (band.on) run_cascade(band.sections_a, chunk, n);
      continue;
    }
    FadeChunk fade(band, chunk, nullptr, n);
    run_cascade(band.fade_a, fade.old_a.data(), n);
    if (band.on) run_cascade(band.sections_a, chunk, n);
    fade.finish(band);
  }
}

void eq_band_process_stereo(EqBand& band, const EqBandContext& ctx, std::span<float> a, std::span<float> b,
                            const SidechainPair& sidechain) {
  // A band switched off and fading out filters nothing with its new chains.
  const bool filter_a = band.on && filters_a(band.placement), filter_b = band.on && filters_b(band.placement);
  const auto run = [](BiquadCascade& ca, BiquadCascade& cb, float* xa, float* xb, bool fa, bool fb, uint32_t n) {
    if (fa && fb) {
      run_cascade_pair(ca, cb, xa, xb, n);
    } else if (fa) {
      run_cascade(ca, xa, n);
    } else if (fb) {
      run_cascade(cb, xb, n);
    }
  };
  band.heard = true;
  for (size_t start = 0; start < a.size(); start += kChunk) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kChunk, a.size() - start));
    float* xa = a.data() + start;
    float* xb = b.data() + start;
    SidechainPair sc;
    if (sidechain.present()) sc = {sidechain.a.subspan(start, n), sidechain.b.subspan(start, n)};
    if (band.on) eq_band_update_block(band, ctx, {xa, n}, {xb, n}, sc);
    if (band.fade_left == 0) {
      if (band.on) run(band.sections_a, band.sections_b, xa, xb, filter_a, filter_b, n);
      continue;
    }
    // The old chains filter the channels of the placement they had; moved
    // to the other pair of channels, they run at their old place instead,
    // and the new chains fade in from the signal itself.
    const bool moved = eq_band_fade_moved(band);
    const bool old_a = !moved && filters_a(band.fade_placement), old_b = !moved && filters_b(band.fade_placement);
    FadeChunk fade(band, filter_a || old_a ? xa : nullptr, filter_b || old_b ? xb : nullptr, n);
    run(band.fade_a, band.fade_b, fade.old_a.data(), fade.old_b.data(), old_a, old_b, n);
    run(band.sections_a, band.sections_b, xa, xb, filter_a, filter_b, n);
    fade.finish(band);
  }
}

void eq_band_clear_chains(EqBand& band) {
  band.sections_a.clear_state();
  band.sections_b.clear_state();
  band.fade_left = 0;
  band.heard = false;
}

void eq_band_restart(EqBand& band) {
  band.sections_a.clear_state();
  band.sections_b.clear_state();
  // The detectors too resume from rest.
  band.detecting = false;
  // A fade-out ends: its old chains hold audio of before.
  if (!band.on) band.fade_left = 0;
  if (!band.on || !band.heard) return;
  band.fade_a.count = 0;
  band.fade_b.count = 0;
  band.fade_left = band.fade_length;
  band.fade_silent = true;
}

void eq_band_reset(EqBand& band) {
  band.settled = false;
  eq_band_clear_chains(band);
  band.detector_a.clear_state();
  band.detector_b.clear_state();
  band.envelope = 0.0f;
  band.dyn_gain = 0.0f;
  band.freq = band.target_freq;
  band.gain = band.target_gain;
  band.q = band.target_q;
}

namespace {

void scale_states(BiquadSection& s, float ratio) {
  s.x1 *= ratio;
  s.x2 *= ratio;
  s.y1 *= ratio;
  s.y2 *= ratio;
}

}  // namespace

void eq_band_scale_input(EqBand& band, float ratio) {
  for (BiquadCascade* chain : {&band.sections_a, &band.sections_b, &band.fade_a, &band.fade_b}) {
    for (BiquadSection& s : *chain) scale_states(s, ratio);
  }
  if (band.use_sidechain) return;
  scale_states(band.detector_a, ratio);
  scale_states(band.detector_b, ratio);
  band.envelope *= ratio;
}

}  // namespace orvane::equalizer
