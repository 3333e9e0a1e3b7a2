#include "plugins/equalizer/bank.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/dsp/kernels.h"
#include "plugins/equalizer/character.h"

namespace orvane::equalizer {

namespace {

float sum_of_squares(std::span<const float> x) { return dsp::dot_product(x, x); }

bool is_ms(uint8_t placement) { return placement == 3 || placement == 4; }

// A gain of exactly 1 changes no sample: the pass is skipped.
void apply_gain(std::span<float> x, float gain) {
  if (gain != 1.0f) dsp::scale_buffer(x, gain);
}

void rebuild_lists(EqBandBank& bank) {
  bank.lr_count = 0;
  bank.ms_count = 0;
  bank.fading_out = false;
  for (uint32_t i = 0; i < bank.bands.size(); ++i) {
    const EqBand& band = bank.bands[i];
    const bool fading_out = eq_band_fading_out(band);
    if (!band.on && !fading_out) continue;
    bank.fading_out |= fading_out;
    // A band fading out stays on the channels its old chains run on.
    if (is_ms(fading_out ? band.fade_placement : band.placement)) {
      bank.ms_bands[bank.ms_count++] = static_cast<uint8_t>(i);
    } else {
      bank.lr_bands[bank.lr_count++] = static_cast<uint8_t>(i);
    }
  }
}

bool skipped(uint32_t index, std::optional<uint32_t> excluded) { return excluded && *excluded == index; }

// From the bank's first audio on, a band switched on or changed under it is
// heard changing, and fades.
void mark_heard(EqBandBank& bank) {
  if (bank.heard) return;
  for (EqBand& band : bank.bands) band.heard = true;
  bank.heard = true;
}

// The band runs on the mid/side pair (or on left/right): it is on with a
// placement there, or fading out with chains placed there.
bool in_domain(const EqBand& band, bool mid_side) {
  if (band.on) return is_ms(band.placement) == mid_side;
  return eq_band_fading_out(band) && is_ms(band.fade_placement) == mid_side;
}

// Bands whose fade-out is done leave the lists.
void drop_faded_out(EqBandBank& bank) {
  if (!bank.fading_out) return;
  for (const auto& [list, count] :
       {std::pair{&bank.lr_bands, bank.lr_count}, std::pair{&bank.ms_bands, bank.ms_count}}) {
    for (uint32_t k = 0; k < count; ++k) {
      const EqBand& band = bank.bands[(*list)[k]];
      if (!band.on && band.fade_left == 0) {
        rebuild_lists(bank);
        return;
      }
    }
  }
}

void to_mid_side(std::span<float> mid, std::span<float> side, std::span<const float> left,
                 std::span<const float> right) {
  dsp::copy_scaled_buffer(mid, left, 0.5f);
  dsp::mix_buffer(mid, right, 0.5f);
  dsp::copy_scaled_buffer(side, left, 0.5f);
  dsp::mix_buffer(side, right, -0.5f);
}

void from_mid_side(std::span<float> left, std::span<float> right, std::span<const float> mid,
                   std::span<const float> side) {
  std::copy(mid.begin(), mid.end(), left.begin());
  dsp::add_buffer(left, side);
  std::copy(mid.begin(), mid.end(), right.begin());
  dsp::mix_buffer(right, side, -1.0f);
}

// Automatic gain compensation, output gain, phase and character. rms_in is
// the input's level before the bands (0 when automatic gain is off).
void output_stage(EqBandBank& bank, std::span<float> a, std::span<float> b, bool stereo, size_t n, float rms_in) {
  const float count = static_cast<float>(std::max<size_t>(n, 1));
  const float fs = bank.sample_rate;
  if (bank.auto_gain) {
    // Switched on, the level followers start again from silence: what they
    // held is from another time and other settings (an output measured
    // under a deep cut, heard under a boost, lifted it 12 dB more).
    if (!bank.auto_gain_running) {
      bank.in_level = 0.0f;
      bank.out_level = 0.0f;
      bank.auto_gain_running = true;
    }
    const float squares = sum_of_squares(a.first(n)) + (stereo ? sum_of_squares(b.first(n)) : 0.0f);
    const float rms_out = std::sqrt(squares / (stereo ? 2.0f * count : count));
    const float alpha = 1.0f - std::exp(-count / (0.5f * fs));
    bank.in_level += (rms_in - bank.in_level) * alpha;
    bank.out_level += (rms_out - bank.out_level) * alpha;
    float target = 1.0f;
    if (bank.in_level > 1e-5f && bank.out_level > 1e-5f) {
      const float db = std::min(std::max(20.0f * std::log10(bank.in_level / bank.out_level), -12.0f), 12.0f);
      target = std::pow(10.0f, db / 20.0f);
    }
    bank.auto_gain_value += (target - bank.auto_gain_value) * (1.0f - std::exp(-count / (0.05f * fs)));
  } else {
    bank.auto_gain_running = false;
    if (bank.auto_gain_value != 1.0f) {
      bank.auto_gain_value += (1.0f - bank.auto_gain_value) * (1.0f - std::exp(-count / (0.05f * fs)));
    }
  }
  float k = bank.auto_gain_value * bank.output_gain;
  if (bank.phase_invert) k = -k;
  apply_gain(a.first(n), k);
  eq_apply_character(a.first(n), bank.character);
  if (stereo) {
    apply_gain(b.first(n), k);
    eq_apply_character(b.first(n), bank.character);
  }
}

float input_rms(std::span<const float> a, std::span<const float> b, bool stereo, size_t n) {
  const float count = static_cast<float>(std::max<size_t>(n, 1));
  const float squares = sum_of_squares(a.first(n)) + (stereo ? sum_of_squares(b.first(n)) : 0.0f);
  return std::sqrt(squares / (stereo ? 2.0f * count : count));
}

// Per-update glide factors raised to the power n/32: one analysis update
// over n samples glides as far as n/32 processing updates would.
EqBandContext block_context(const EqBandBank& bank, size_t n) {
  EqBandContext ctx = bank.context();
  const float updates = static_cast<float>(n) / 32.0f;
  ctx.param_coef = std::pow(bank.param_coef, updates);
  ctx.dyn_coef = std::pow(bank.dyn_coef, updates);
  return ctx;
}

}  // namespace

EqBandBank::EqBandBank(float rate, uint32_t max_frames)
    : mid(max_frames),
      side(max_frames),
      sc_mid(max_frames),
      sc_side(max_frames),
      sample_rate(rate),
      param_coef(std::exp(-1.0f / (0.010f * rate / 32.0f))),
      dyn_coef(std::exp(-1.0f / (0.005f * rate / 32.0f))) {
  for (EqBand& band : bands) band = EqBand(rate);
}

void eq_bands_set_input_gain(EqBandBank& bank, float gain) {
  const float ratio = gain / bank.input_gain;
  bank.input_gain = gain;
  if (!bank.heard || ratio == 1.0f || !std::isfinite(ratio) || !(ratio > 0.0f)) return;
  for (EqBand& band : bank.bands) eq_band_scale_input(band, ratio);
  bank.in_level *= ratio;
  bank.out_level *= ratio;
}

void eq_bands_set_band(EqBandBank& bank, uint32_t index, const EqBandParams& params) {
  if (index >= bank.bands.size()) return;
  const EqBandChanges changes = eq_band_set_params(bank.bands[index], params);
  if (changes.on_changed || changes.placement_changed) rebuild_lists(bank);
}

namespace {

// Bypassed, the chains keep the audio of before: coming back, they restart.
bool bypassed(EqBandBank& bank) {
  if (bank.bypass) {
    bank.bypassed = true;
    return true;
  }
  if (bank.bypassed) {
    bank.bypassed = false;
    eq_bands_restart(bank);
  }
  return false;
}

}  // namespace

void eq_bands_process_mono(EqBandBank& bank, std::span<float> x, std::span<const float> sidechain,
                           std::optional<uint32_t> excluded) {
  if (bypassed(bank)) return;
  const size_t n = x.size();
  apply_gain(x, bank.input_gain);
  const float rms_in = bank.auto_gain ? input_rms(x, x, false, n) : 0.0f;
  if (bank.lanes_enabled && !excluded && eq_lanes_usable(bank, false)) {
    eq_lanes_process(bank, x.data(), nullptr, n);
  } else {
    const EqBandContext ctx = bank.context();
    for (uint32_t i = 0; i < bank.bands.size(); ++i) {
      const EqBand& band = bank.bands[i];
      if ((!band.on && !eq_band_fading_out(band)) || skipped(i, excluded)) continue;
      eq_band_process_mono(bank.bands[i], ctx, x, sidechain);
    }
  }
  drop_faded_out(bank);
  mark_heard(bank);
  output_stage(bank, x, x, false, n, rms_in);
}

void eq_bands_process_stereo(EqBandBank& bank, std::span<float> left, std::span<float> right,
                             const SidechainPair& sidechain, std::optional<uint32_t> excluded) {
  if (bypassed(bank)) return;
  const size_t n = std::min(left.size(), right.size());
  std::span<float> l = left.first(n), r = right.first(n);
  apply_gain(l, bank.input_gain);
  apply_gain(r, bank.input_gain);
  const float rms_in = bank.auto_gain ? input_rms(l, r, true, n) : 0.0f;
  const EqBandContext ctx = bank.context();
  // Bands whose cross-fade moved between left/right and mid/side fade
  // their old chains out at their old place.
  bool moved_lr = false, moved_ms = false;
  for (const auto& [list, count] :
       {std::pair{&bank.lr_bands, bank.lr_count}, std::pair{&bank.ms_bands, bank.ms_count}}) {
    for (uint32_t k = 0; k < count; ++k) {
      EqBand& band = bank.bands[(*list)[k]];
      const bool moved = eq_band_fade_moved(band);
      band.fade_block_left = moved ? band.fade_left : 0;
      if (moved) (is_ms(band.fade_placement) ? moved_ms : moved_lr) = true;
    }
  }
  if (bank.lanes_enabled && !excluded && eq_lanes_usable(bank, true)) {
    eq_lanes_process(bank, l.data(), r.data(), n);
  } else if (moved_lr) {
    for (uint32_t i = 0; i < bank.bands.size(); ++i) {
      EqBand& band = bank.bands[i];
      if (skipped(i, excluded)) continue;
      if (in_domain(band, false)) {
        eq_band_process_stereo(band, ctx, l, r, sidechain);
      } else if (band.on && band.fade_block_left > 0) {
        eq_band_fade_out_stereo(band, l, r);
      }
    }
  } else {
    for (uint32_t k = 0; k < bank.lr_count; ++k) {
      const uint32_t i = bank.lr_bands[k];
      if (skipped(i, excluded)) continue;
      eq_band_process_stereo(bank.bands[i], ctx, l, r, sidechain);
    }
  }
  bool any_ms = moved_ms;
  for (uint32_t k = 0; k < bank.ms_count; ++k) any_ms |= !skipped(bank.ms_bands[k], excluded);
  if (any_ms) {
    std::span<float> mid(bank.mid.data(), n), side(bank.side.data(), n);
    to_mid_side(mid, side, l, r);
    SidechainPair sc;
    if (sidechain.present()) {
      std::span<float> sc_mid(bank.sc_mid.data(), n), sc_side(bank.sc_side.data(), n);
      to_mid_side(sc_mid, sc_side, sidechain.a.first(n), sidechain.b.first(n));
      sc = {sc_mid, sc_side};
    }
    for (uint32_t i = 0; i < bank.bands.size(); ++i) {
      EqBand& band = bank.bands[i];
      if (skipped(i, excluded)) continue;
      if (in_domain(band, true)) {
        eq_band_process_stereo(band, ctx, mid, side, sc);
      } else if (moved_ms && band.on && band.fade_block_left > 0) {
        eq_band_fade_out_stereo(band, mid, side);
      }
    }
    from_mid_side(l, r, mid, side);
  }
  drop_faded_out(bank);
  mark_heard(bank);
  output_stage(bank, l, r, true, n, rms_in);
}

void eq_bands_analyse_mono(EqBandBank& bank, std::span<float> x, std::span<const float> sidechain) {
  if (bank.bypass) return;
  apply_gain(x, bank.input_gain);
  const EqBandContext ctx = block_context(bank, x.size());
  SidechainPair sc;
  if (!sidechain.empty()) sc = {sidechain, sidechain};
  for (EqBand& band : bank.bands) {
    if (band.on) eq_band_analyse_block(band, ctx, x, x, sc);
  }
}

void eq_bands_analyse_stereo(EqBandBank& bank, std::span<float> left, std::span<float> right,
                             const SidechainPair& sidechain) {
  if (bank.bypass) return;
  const size_t n = std::min(left.size(), right.size());
  std::span<float> l = left.first(n), r = right.first(n);
  apply_gain(l, bank.input_gain);
  apply_gain(r, bank.input_gain);
  const EqBandContext ctx = block_context(bank, n);
  SidechainPair sc;
  if (sidechain.present()) sc = {sidechain.a.first(n), sidechain.b.first(n)};
  for (uint32_t k = 0; k < bank.lr_count; ++k) {
    EqBand& band = bank.bands[bank.lr_bands[k]];
    if (band.on) eq_band_analyse_block(band, ctx, l, r, sc);
  }
  if (bank.ms_count == 0) return;
  std::span<float> mid(bank.mid.data(), n), side(bank.side.data(), n);
  to_mid_side(mid, side, l, r);
  SidechainPair ms_sc;
  if (sc.present()) {
    std::span<float> sc_mid(bank.sc_mid.data(), n), sc_side(bank.sc_side.data(), n);
    to_mid_side(sc_mid, sc_side, sc.a, sc.b);
    ms_sc = {sc_mid, sc_side};
  }
  for (uint32_t k = 0; k < bank.ms_count; ++k) {
    EqBand& band = bank.bands[bank.ms_bands[k]];
    if (band.on) eq_band_analyse_block(band, ctx, mid, side, ms_sc);
  }
}

void eq_bands_clear_chains(EqBandBank& bank) {
  for (EqBand& band : bank.bands) eq_band_clear_chains(band);
  bank.heard = false;
}

void eq_bands_restart(EqBandBank& bank) {
  for (EqBand& band : bank.bands) eq_band_restart(band);
}

void eq_bands_reset(EqBandBank& bank) {
  for (EqBand& band : bank.bands) eq_band_reset(band);
  bank.heard = false;
  bank.in_level = 0.0f;
  bank.out_level = 0.0f;
  bank.auto_gain_value = 1.0f;
}

}  // namespace orvane::equalizer
