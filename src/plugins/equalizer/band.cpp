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
  if (dynamics_gate(band)) {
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

}  // namespace

EqBandChanges eq_band_set_params(EqBand& band, const EqBandParams& p) {
  const bool on_changed = p.on != band.on;
  const bool placement_changed = p.placement != band.placement;
  if (p.on && !band.on) {
    band.freq = p.freq;
    band.gain = p.gain;
    band.q = p.q;
    band.dyn_gain = 0.0f;
    band.envelope = 0.0f;
  }
  if (placement_changed) eq_band_clear_chains(band);
  // A new shape is designed at the next update, which carries the sections'
  // states over to it (the history of one shape fed as it is to the
  // recursion of another rings: at low frequencies a switch from a low-pass
  // to a shelf or a bell under programme material peaked over 25 times the
  // input; cleared, the chain restarts with a click that resonant stages
  // ring with).
  if (p.band_type != band.band_type || p.slope != band.slope) band.dirty = true;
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
  glide_and_dynamics(band, ctx, a, b, sidechain);
  const float total = ctx.gain_scale * band.gain + band.dyn_gain;
  if (!band.dirty && !moved_far_enough(band, total)) return false;
  // The chains as they ran: a redesign carries the states of the sections
  // both designs have (a new slope's added sections start from rest).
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
  return true;
}

void eq_band_analyse_block(EqBand& band, const EqBandContext& ctx, std::span<const float> a, std::span<const float> b,
                           const SidechainPair& sidechain) {
  glide_and_dynamics(band, ctx, a, b, sidechain);
  if (band.dirty || std::fabs(band.freq - band.designed_freq) > 0.01f ||
      std::fabs(band.q - band.designed_q) > 0.0001f) {
    design_detectors(band, ctx.sample_rate);
  }
}

void eq_band_process_mono(EqBand& band, const EqBandContext& ctx, std::span<float> x,
                          std::span<const float> sidechain) {
  for (size_t start = 0; start < x.size(); start += kChunk) {
    const size_t n = std::min<size_t>(kChunk, x.size() - start);
    const std::span<const float> chunk(x.data() + start, n);
    SidechainPair sc;
    if (!sidechain.empty()) sc = {sidechain.subspan(start, n), sidechain.subspan(start, n)};
    eq_band_update_block(band, ctx, chunk, chunk, sc);
    run_cascade(band.sections_a, x.data() + start, static_cast<uint32_t>(n));
  }
}

void eq_band_process_stereo(EqBand& band, const EqBandContext& ctx, std::span<float> a, std::span<float> b,
                            const SidechainPair& sidechain) {
  const bool filter_a = band.placement != 2 && band.placement != 4;
  const bool filter_b = band.placement != 1 && band.placement != 3;
  for (size_t start = 0; start < a.size(); start += kChunk) {
    const size_t n = std::min<size_t>(kChunk, a.size() - start);
    SidechainPair sc;
    if (sidechain.present()) sc = {sidechain.a.subspan(start, n), sidechain.b.subspan(start, n)};
    eq_band_update_block(band, ctx, std::span<const float>(a.data() + start, n),
                         std::span<const float>(b.data() + start, n), sc);
    if (filter_a && filter_b) {
      run_cascade_pair(band.sections_a, band.sections_b, a.data() + start, b.data() + start, static_cast<uint32_t>(n));
    } else if (filter_a) {
      run_cascade(band.sections_a, a.data() + start, static_cast<uint32_t>(n));
    } else if (filter_b) {
      run_cascade(band.sections_b, b.data() + start, static_cast<uint32_t>(n));
    }
  }
}

void eq_band_clear_chains(EqBand& band) {
  band.sections_a.clear_state();
  band.sections_b.clear_state();
}

void eq_band_reset(EqBand& band) {
  eq_band_clear_chains(band);
  band.detector_a.clear_state();
  band.detector_b.clear_state();
  band.envelope = 0.0f;
  band.dyn_gain = 0.0f;
  band.freq = band.target_freq;
  band.gain = band.target_gain;
  band.q = band.target_q;
}

}  // namespace orvane::equalizer
