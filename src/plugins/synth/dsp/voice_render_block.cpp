// The voice render the engine uses: the stages of the per-sample reference
// (voice_render.cpp) run over stretches of up to kVoiceBlock samples, with
// the work that cannot change a sample left out, and the same samples and
// state as the result.
//
// Per stretch:
//   1. Controls and sources, sample by sample in the reference's order (so the
//      random generator sees the same draws): glide, modulation sums, LFOs and
//      envelopes, oscillator control, then the oscillators, ring combinator,
//      mixer, noise, flavor stages, pre-filter gain and low-cut into the four
//      bus signals, with the filter targets and output gains of every sample.
//      Where nothing can move them within the stretch (no active route, every
//      LFO out of reach, no glide, drift or bend smoothing under way) the
//      controls are taken once and the envelopes run as blocks.
//   2. The half-band interpolators over the stretch (when oversampling).
//   3. The filter section, sample by sample (it feeds back on itself); a
//      driven SVF is only retargeted when its coefficients would move.
//   4. The half-band decimators over the stretch.
//   5. The output stage: fades, gain, pan and width.
//
// An LFO reaches nothing while its amount is 0 and no route moves its
// parameters, starts an envelope or needs its random draws: its value is
// then known (0, or 0.5 unipolar) and lfo_skip keeps its timing instead of
// stepping it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "plugins/synth/dsp/voice.h"
#include "plugins/synth/dsp/voice_render_parts.h"

namespace orvane::synth {

using namespace render_parts;

namespace {

using Block = std::array<float, kVoiceBlock>;

// Modulation target codes of LFO k's rate (35 + 3k, then amount and deform)
// and phase (65 + k).
constexpr uint8_t kFirstLfoParamTarget = 35;
constexpr uint8_t kFirstLfoPhaseTarget = 65;

// The LFOs that reach nothing in this call, and the value each one holds.
struct LfoPlan {
  uint8_t held = 0;  // bit k: LFO k
  std::array<float, kSynthLfoCount> value{};
};

bool routed_to(const SynthParams& s, uint8_t target) {
  return std::any_of(s.mod_routes.begin(), s.mod_routes.end(),
                     [target](const SynthModRoute& r) { return r.active && r.target == target; });
}

LfoPlan plan_lfos(SynthVoice& voice) {
  const SynthParams& s = voice.settings;
  LfoPlan plan;
  // Unmodulated LFO parameters: the ones the held LFOs run with, and what the
  // per-sample stage writes again for the others before they step.
  voice_drive_lfo_parameters(voice);
  for (std::size_t k = 0; k < kSynthLfoCount; ++k) {
    const SynthLfoParams& p = s.lfos[k];
    const auto first = static_cast<uint8_t>(kFirstLfoParamTarget + 3 * k);
    if (p.amount > 0.0f) continue;
    if (routed_to(s, first) || routed_to(s, first + 1) || routed_to(s, first + 2) ||
        routed_to(s, static_cast<uint8_t>(kFirstLfoPhaseTarget + k))) {
      continue;
    }
    if (p.shape == static_cast<uint8_t>(dsp::LfoShape::StepSeq) && (s.step_trig_amp | s.step_trig_filter) != 0) {
      continue;
    }
    if (p.shape == static_cast<uint8_t>(dsp::LfoShape::Mseg) && (s.mseg_retrig_amp | s.mseg_retrig_filter) != 0) {
      continue;
    }
    if (dsp::lfo_draws_random(voice.lfo[k])) continue;
    plan.held = static_cast<uint8_t>(plan.held | (1u << k));
    plan.value[k] = voice.lfo[k].unipolar ? 0.5f : 0.0f;
  }
  return plan;
}

// The smoothed bend stays where it is from sample to sample.
bool bend_settled(const SynthVoice& voice) {
  const float s = voice.settings.bend_smooth;
  if (!(s > 0.0f)) return voice.smoothed_bend == voice.bend;
  const float next = voice.smoothed_bend + (voice.bend - voice.smoothed_bend) * 0.1f * s;
  return next == voice.smoothed_bend;
}

// The oscillator kinds whose setters keep no state of their own: a pitch
// stage that repeats their values changes nothing (see voice_pitch_update).
bool pitch_setters_repeatable(const SynthVoice& voice) {
  return std::all_of(voice.osc.begin(), voice.osc.end(), [](const dsp::Oscillator& o) {
    return o.kind == dsp::OscillatorKind::Classic || o.kind == dsp::OscillatorKind::Fm2;
  });
}

// oscillator_set_sync_semitones, skipped when the Classic oscillator already
// runs at that amount (its ratio depends on the amount alone).
void set_sync(dsp::Oscillator& osc, float semitones) {
  const auto* classic = std::get_if<dsp::ClassicOscillator>(&osc.state);
  if (classic != nullptr && std::bit_cast<uint32_t>(classic->sync_semitones) == std::bit_cast<uint32_t>(semitones))
    return;
  dsp::oscillator_set_sync_semitones(osc, semitones);
}

// Values fixed for one render call.
struct CallConstants {
  FmLayout fm;
  VoiceSources sources;
  bool split = false;
  bool oversample = false;
  std::size_t unison = 1;
  std::array<float, kVoiceNoiseUnits> noise_gain_left{};
  std::array<float, kVoiceNoiseUnits> noise_gain_right{};
  float unison_norm = 1.0f;
  float pre_gain = 1.0f;
  float lowcut_coef = 0.0f;
  int lowcut_stages = 1;
  float velocity_gain = 1.0f;
  float vca_gain = 1.0f;
  float steal_step = 0.0f;
  float glide_time = 0.0f;
};

// The signals and per-sample values of one stretch.
struct Stretch {
  Block bus1_left, bus1_right, bus2_left, bus2_right;
  Block peak, volume, pan, width, balance;
  std::array<VoiceFilterParams, kVoiceBlock> filter;
  Block left, right;  // the filter section's output at the base rate
};

// Oscillators, ring combinator, mixer, noise, flavor stages, pre-filter gain
// and low-cut of one sample into the stretch's buses (render steps 7-11).
void sources_into_buses(SynthVoice& voice, const CallConstants& c, const std::array<float, kModSums>& m,
                        const VoiceEnvelopeGains& gains, float in_l, float in_r, Stretch& st, std::size_t i) {
  const SynthParams& s = voice.settings;
  std::array<Stereo, kSynthOscCount> osc_out{};
  for (std::size_t k : c.fm.order) {
    const SynthOscParams& op = s.osc[k];
    if (!op.enabled) continue;
    dsp::Oscillator& osc = voice.osc[k];
    if (osc.kind == dsp::OscillatorKind::Classic) set_sync(osc, std::clamp(op.sync + m[62 + k], 0.0f, 60.0f));
    float fm_in = 0.0f;
    if (c.fm.source[k] != kNoOsc) {
      const Stereo src = osc_out[c.fm.source[k]];
      fm_in = (src.first + src.second) * std::clamp((s.fm_depth + m[61]) * op.fm_depth, 0.0f, 1.0f) * 20.0f;
    }
    osc_out[k] = dsp::oscillator_process(osc, fm_in, in_l, in_r);
  }

  if (s.fm_mode == 5 && s.osc[0].enabled && s.osc[1].enabled) {
    osc_out[0] = {ring_combine(s.ring_combinator, osc_out[0].first, osc_out[1].first),
                  ring_combine(s.ring_combinator, osc_out[0].second, osc_out[1].second)};
  } else if (s.fm_mode == 6 && s.osc[1].enabled && s.osc[2].enabled) {
    osc_out[1] = {ring_combine(s.ring_combinator_2, osc_out[1].first, osc_out[2].first),
                  ring_combine(s.ring_combinator_2, osc_out[1].second, osc_out[2].second)};
  }

  Stereo bus1{0.0f, 0.0f}, bus2{0.0f, 0.0f};
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    if (!c.sources.osc[k]) continue;
    const float g = std::clamp(s.osc[k].level + m[3 + k], 0.0f, 2.0f) * gains.osc[k];
    route_into(s.osc[k].route, {osc_out[k].first * g, osc_out[k].second * g}, bus1, bus2);
  }

  if (c.sources.noise) {
    Stereo noise{0.0f, 0.0f};
    for (std::size_t j = 0; j < c.unison; ++j) {
      dsp::NoiseSource& unit = voice.noise_units[j];
      const float a = dsp::noise_process(unit);
      const float b = s.noise.stereo ? dsp::noise_process(unit) : a;
      if (c.unison == 1) {
        noise = {a, b};
      } else {
        noise.first += c.noise_gain_left[j] * a;
        noise.second += c.noise_gain_right[j] * b;
      }
    }
    if (c.unison > 1) noise = {noise.first * c.unison_norm, noise.second * c.unison_norm};
    const float g = std::clamp(s.noise.level + m[56], 0.0f, 2.0f) * gains.amp;
    route_into(s.noise.route, {noise.first * g, noise.second * g}, bus1, bus2);
  }

  const float flavor_semitones = m[59] * 60.0f;
  const float flavor_ratio = flavor_semitones == 0.0f ? 1.0f : std::exp2(flavor_semitones / 12.0f);
  const float flavor_cutoff = std::clamp(s.flavor_cutoff * flavor_ratio, 20.0f, 20000.0f);
  voice.flavor[0].cutoff = flavor_cutoff;
  voice.flavor[1].cutoff = flavor_cutoff;
  float* z = voice.lowcut_state.data();
  // A flavor stage whose mode is off passes its input and keeps no state.
  const auto flavor = [](dsp::StereoFilterStage& stage, float l, float r) {
    return (stage.mode & 3u) == 0 ? dsp::StereoSample{l, r} : dsp::voice_filter_update(stage, l, r);
  };
  if (c.split) {
    const dsp::StereoSample f1 = flavor(voice.flavor[0], bus1.first, bus1.second);
    const dsp::StereoSample f2 = flavor(voice.flavor[1], bus2.first, bus2.second);
    st.bus1_left[i] = lowcut(f1.left * c.pre_gain, z + 0, c.lowcut_stages, c.lowcut_coef);
    st.bus1_right[i] = lowcut(f1.right * c.pre_gain, z + 4, c.lowcut_stages, c.lowcut_coef);
    st.bus2_left[i] = lowcut(f2.left * c.pre_gain, z + 8, c.lowcut_stages, c.lowcut_coef);
    st.bus2_right[i] = lowcut(f2.right * c.pre_gain, z + 12, c.lowcut_stages, c.lowcut_coef);
  } else {
    const dsp::StereoSample f = flavor(voice.flavor[0], bus1.first + bus2.first, bus1.second + bus2.second);
    st.bus1_left[i] = st.bus2_left[i] = lowcut(f.left * c.pre_gain, z + 0, c.lowcut_stages, c.lowcut_coef);
    st.bus1_right[i] = st.bus2_right[i] = lowcut(f.right * c.pre_gain, z + 4, c.lowcut_stages, c.lowcut_coef);
  }
}

// The per-sample values of the filter section and the output stage.
void keep_targets(const SynthVoice& voice, const std::array<float, kModSums>& m, bool split, float peak, Stretch& st,
                  std::size_t i) {
  const SynthParams& s = voice.settings;
  const auto [routing, targets] = voice_filter_sample_targets(voice, m, split);
  st.balance[i] = routing.balance;
  st.filter[i] = targets;
  st.peak[i] = peak;
  st.volume[i] = std::clamp(s.volume + m[53], 0.0f, 2.0f);
  st.pan[i] = std::clamp(s.pan + m[54], -1.0f, 1.0f);
  st.width[i] = std::clamp(s.width + m[55], -1.0f, 1.0f);
}

// Step 1 with the controls followed sample by sample.
void controls_per_sample(SynthVoice& voice, const CallConstants& c, const LfoPlan& plan, bool read_scene,
                         std::span<const float> in_left, std::span<const float> in_right,
                         const std::array<std::span<const float>, kSynthLfoCount>& scene_lfo, bool static_modulation,
                         std::size_t at, std::size_t len, Stretch& st) {
  std::array<float, kModSums> m{};
  for (std::size_t i = 0; i < len; ++i, ++at) {
    const float in_l = at < in_left.size() ? in_left[at] : 0.0f;
    const float in_r = at < in_right.size() ? in_right[at] : 0.0f;
    if (read_scene) {
      for (std::size_t k = 0; k < kSynthLfoCount; ++k)
        voice.scene_lfo_in[k] = at < scene_lfo[k].size() ? scene_lfo[k][at] : 0.0f;
    }
    voice_glide_step(voice, c.glide_time);
    if (!static_modulation) voice_mod_sums(voice, m);
    const VoiceEnvelopeGains gains = voice_envelopes_step(voice, m, plan.held);
    voice_pitch_update(voice, m);
    sources_into_buses(voice, c, m, gains, in_l, in_r, st, i);
    keep_targets(voice, m, c.split, gains.peak, st, i);
  }
}

// Step 1 where nothing moves the controls within the stretch: glide, pitch
// and times once, the envelopes as blocks.
void controls_held(SynthVoice& voice, const CallConstants& c, std::span<const float> in_left,
                   std::span<const float> in_right, std::size_t at, std::size_t len, Stretch& st) {
  static const std::array<float, kModSums> kNoModulation{};
  voice_glide_step(voice, c.glide_time);
  VoiceEnvelopeLevels levels;
  voice_envelopes_block(voice, levels, len);
  const bool pitch_once = pitch_setters_repeatable(voice);
  if (pitch_once) voice_pitch_update(voice, kNoModulation);

  // The filter targets follow the Filter EG; the rest holds.
  for (std::size_t i = 0; i < len; ++i) {
    if (i > 0 && std::bit_cast<uint32_t>(levels.filter[i]) == std::bit_cast<uint32_t>(levels.filter[i - 1])) {
      st.balance[i] = st.balance[i - 1];
      st.filter[i] = st.filter[i - 1];
      st.volume[i] = st.volume[i - 1];
      st.pan[i] = st.pan[i - 1];
      st.width[i] = st.width[i - 1];
      continue;
    }
    voice.filter_env_out = levels.filter[i];
    keep_targets(voice, kNoModulation, c.split, 0.0f, st, i);
  }
  voice.filter_env_out = levels.filter[len - 1];

  for (std::size_t i = 0; i < len; ++i, ++at) {
    const float in_l = at < in_left.size() ? in_left[at] : 0.0f;
    const float in_r = at < in_right.size() ? in_right[at] : 0.0f;
    const VoiceEnvelopeGains gains =
        voice_envelope_gains(levels.amp[i], {levels.osc[0][i], levels.osc[1][i], levels.osc[2][i]});
    st.peak[i] = gains.peak;
    if (!pitch_once) voice_pitch_update(voice, kNoModulation);
    sources_into_buses(voice, c, kNoModulation, gains, in_l, in_r, st, i);
  }
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The common section as a block: Filter1 alone, a driven SVF in series
// (routing 0) on the unsplit bus, no feedback, and the same filter values on
// every sample of the stretch with coefficients that hold. The section is
// then the filter pair over the samples (both phases in time order when
// oversampled) followed by the balance of the filter with itself.
bool filter1_runs_alone(const SynthVoice& voice, const Stretch& st, std::size_t len, bool split) {
  const SynthParams& s = voice.settings;
  if (split || !s.filter1.enabled || s.filter2.enabled) return false;
  if (s.filter_routing >= 1 && s.filter_routing <= 7) return false;
  if (std::clamp(s.filter_feedback, -1.0f, 1.0f) != 0.0f) return false;
  if (!std::isfinite(voice.feedback_memory[0]) || !std::isfinite(voice.feedback_memory[1])) return false;
  const auto* l = std::get_if<dsp::SvfDriveFilter>(&voice.filter1_left.state);
  const auto* r = std::get_if<dsp::SvfDriveFilter>(&voice.filter1_right.state);
  if (l == nullptr || r == nullptr || voice.filter2_left.kind() != dsp::FilterKind::DrivenSvf ||
      voice.filter2_right.kind() != dsp::FilterKind::DrivenSvf) {
    return false;
  }
  const VoiceFilterParams& p = st.filter[0];
  for (std::size_t i = 1; i < len; ++i) {
    const VoiceFilterParams& q = st.filter[i];
    if (!same_bits(q.cutoff1, p.cutoff1) || !same_bits(q.resonance1, p.resonance1) ||
        !same_bits(q.drive1, p.drive1) || !same_bits(st.balance[i], st.balance[0])) {
      return false;
    }
  }
  return dsp::svf_drive_holds(*l, p.cutoff1, p.resonance1) && dsp::svf_drive_holds(*r, p.cutoff1, p.resonance1);
}

// Runs the block form of the section over `count` samples in place and
// leaves the feedback memory at the last output.
void filter1_alone(SynthVoice& voice, const Stretch& st, float* left, float* right, std::size_t count) {
  auto& l = *std::get_if<dsp::SvfDriveFilter>(&voice.filter1_left.state);
  auto& r = *std::get_if<dsp::SvfDriveFilter>(&voice.filter1_right.state);
  l.drive = st.filter[0].drive1;
  r.drive = st.filter[0].drive1;
  dsp::svf_drive_process_pair(l, r, left, right, left, right, count);
  // Filter2 is disabled, so the serial section's two results are the same
  // signal, mixed by the balance as the section mixes them.
  const float b = (st.balance[0] + 1.0f) / 2.0f;
  for (std::size_t i = 0; i < count; ++i) {
    left[i] = left[i] * b + left[i] * (1.0f - b);
    right[i] = right[i] * b + right[i] * (1.0f - b);
  }
  voice.feedback_memory = {left[count - 1], right[count - 1]};
}

// Steps 2-4: the filter section at the base rate or oversampled.
void filter_stretch(SynthVoice& voice, const CallConstants& c, std::size_t len, Stretch& st) {
  const SynthParams& s = voice.settings;
  VoiceFilterRouting routing;
  routing.filter1_enabled = s.filter1.enabled;
  routing.filter2_enabled = s.filter2.enabled;
  routing.split = c.split;
  if (filter1_runs_alone(voice, st, len, c.split)) {
    if (!c.oversample) {
      std::copy_n(st.bus1_left.begin(), len, st.left.begin());
      std::copy_n(st.bus1_right.begin(), len, st.right.begin());
      filter1_alone(voice, st, st.left.data(), st.right.data(), len);
      return;
    }
    Block al, bl, ar, br;
    halfband_interpolate_block(voice.interpolators[0], st.bus1_left.data(), len, al.data(), bl.data());
    halfband_interpolate_block(voice.interpolators[1], st.bus1_right.data(), len, ar.data(), br.data());
    halfband_shift_block(voice.interpolators[2], st.bus2_left.data(), len);
    halfband_shift_block(voice.interpolators[3], st.bus2_right.data(), len);
    // Both phases in time order: A then B of each base-rate sample.
    std::array<float, 2 * kVoiceBlock> two_l, two_r;
    for (std::size_t i = 0; i < len; ++i) {
      two_l[2 * i] = al[i], two_l[2 * i + 1] = bl[i];
      two_r[2 * i] = ar[i], two_r[2 * i + 1] = br[i];
    }
    filter1_alone(voice, st, two_l.data(), two_r.data(), 2 * len);
    for (std::size_t i = 0; i < len; ++i) {
      al[i] = two_l[2 * i], bl[i] = two_l[2 * i + 1];
      ar[i] = two_r[2 * i], br[i] = two_r[2 * i + 1];
    }
    halfband_decimate_block(voice.decimator_left, al.data(), bl.data(), len, st.left.data());
    halfband_decimate_block(voice.decimator_right, ar.data(), br.data(), len, st.right.data());
    return;
  }
  if (!c.oversample) {
    for (std::size_t i = 0; i < len; ++i) {
      routing.balance = st.balance[i];
      const auto [l, r] = voice_filter_section(voice, routing, st.filter[i], st.bus1_left[i], st.bus1_right[i],
                                               st.bus2_left[i], st.bus2_right[i]);
      st.left[i] = l;
      st.right[i] = r;
    }
    return;
  }
  Block a1l, b1l, a1r, b1r, a2l, b2l, a2r, b2r;
  halfband_interpolate_block(voice.interpolators[0], st.bus1_left.data(), len, a1l.data(), b1l.data());
  halfband_interpolate_block(voice.interpolators[1], st.bus1_right.data(), len, a1r.data(), b1r.data());
  if (c.split) {
    halfband_interpolate_block(voice.interpolators[2], st.bus2_left.data(), len, a2l.data(), b2l.data());
    halfband_interpolate_block(voice.interpolators[3], st.bus2_right.data(), len, a2r.data(), b2r.data());
  } else {
    // Unsplit, the filter section reads bus 1 only: the bus-2 interpolators
    // just take their samples.
    halfband_shift_block(voice.interpolators[2], st.bus2_left.data(), len);
    halfband_shift_block(voice.interpolators[3], st.bus2_right.data(), len);
    std::fill_n(a2l.begin(), len, 0.0f);
    std::fill_n(b2l.begin(), len, 0.0f);
    std::fill_n(a2r.begin(), len, 0.0f);
    std::fill_n(b2r.begin(), len, 0.0f);
  }
  Block ya_l, ya_r, yb_l, yb_r;
  for (std::size_t i = 0; i < len; ++i) {
    routing.balance = st.balance[i];
    const auto [al, ar] = voice_filter_section(voice, routing, st.filter[i], a1l[i], a1r[i], a2l[i], a2r[i]);
    const auto [bl, br] = voice_filter_section(voice, routing, st.filter[i], b1l[i], b1r[i], b2l[i], b2r[i]);
    ya_l[i] = al;
    ya_r[i] = ar;
    yb_l[i] = bl;
    yb_r[i] = br;
  }
  halfband_decimate_block(voice.decimator_left, ya_l.data(), yb_l.data(), len, st.left.data());
  halfband_decimate_block(voice.decimator_right, ya_r.data(), yb_r.data(), len, st.right.data());
}

// Step 5: fades, gain, pan and width into the output views.
void output_stretch(SynthVoice& voice, const CallConstants& c, const Stretch& st, std::size_t len, float* out_left,
                    float* out_right) {
  for (std::size_t i = 0; i < len; ++i) {
    float fade_in = 1.0f;
    if (voice.fade_in > 0) {
      fade_in = 1.0f - static_cast<float>(voice.fade_in) / 64.0f;
      --voice.fade_in;
    }
    float steal = 1.0f;
    if (voice.stolen) {
      voice.steal_fade -= c.steal_step;
      // As in the reference: a remainder below 1 % of a step ends the fade.
      if (voice.steal_fade <= 0.01f * c.steal_step) {
        voice.steal_fade = 0.0f;
        voice.in_use = false;
        steal = 0.0f;
      } else {
        steal = voice.steal_fade;
      }
    }
    const float g = st.volume[i] * st.peak[i] * c.velocity_gain * c.vca_gain * fade_in * steal;
    const float l = st.left[i] * g;
    const float r = st.right[i] * g;
    const float mid = (l + r) / 2.0f;
    const float side = (l - r) / 2.0f * (st.width[i] + 1.0f);
    out_left[i] = (mid + side) * (1.0f - st.pan[i]) * 0.70710677f;
    out_right[i] = (mid - side) * (1.0f + st.pan[i]) * 0.70710677f;
  }
}

CallConstants call_constants(const SynthVoice& voice, float glide_time, bool oversample) {
  const SynthParams& s = voice.settings;
  const float fs = voice.sample_rate;
  CallConstants c;
  c.glide_time = glide_time;
  c.oversample = oversample;
  c.fm = fm_layout(s.fm_mode);
  c.sources = voice_sources(s);
  c.split = s.osc[0].route != 1 || s.osc[1].route != 1 || s.osc[2].route != 1 || s.noise.route != 1;
  c.unison = std::clamp<std::size_t>(s.noise.unison, 1, kVoiceNoiseUnits);
  const float spread = std::clamp(s.noise.spread, 0.0f, 1.0f);
  c.unison_norm = 1.0f / std::sqrt(static_cast<float>(c.unison));
  if (c.sources.noise && c.unison > 1) {
    for (std::size_t j = 0; j < c.unison; ++j) {
      const float p = (2.0f * static_cast<float>(j) / static_cast<float>(c.unison - 1) - 1.0f) * spread;
      c.noise_gain_left[j] = std::sqrt(1.0f - p);
      c.noise_gain_right[j] = std::sqrt(1.0f + p);
    }
  }
  c.pre_gain = std::clamp(s.pre_filter_gain, 0.0f, 2.0f);
  c.lowcut_coef = std::min(
      2.0f * std::sin(std::numbers::pi_v<float> * std::clamp(s.filter_lowcut, 20.0f, 20000.0f) / fs), 1.0f);
  c.lowcut_stages = std::clamp<int>(s.lowcut_slope, 1, 4);
  const float velocity_sense = std::clamp(s.vca_velocity_sense, 0.0f, 1.0f);
  c.velocity_gain = 1.0f - velocity_sense + voice.velocity * velocity_sense;
  c.vca_gain = std::clamp(s.vca_level, 0.0f, 2.0f);
  c.steal_step = 1.0f / (0.005f * fs);
  return c;
}

}  // namespace

void voice_render(SynthVoice& voice, std::span<float> out_left, std::span<float> out_right,
                  std::span<const float> in_left, std::span<const float> in_right,
                  const std::array<std::span<const float>, kSynthLfoCount>& scene_lfo) {
  const std::size_t n = std::min(out_left.size(), out_right.size());
  if (n == 0) return;
  const SynthParams& s = voice.settings;

  // ---- Block preparation, as in the reference ----
  const float glide_time = voice_glide_time(voice);
  const bool oversample = prepare_block(voice, n);

  const CallConstants c = call_constants(voice, glide_time, oversample);
  const bool static_modulation = std::none_of(s.mod_routes.begin(), s.mod_routes.end(),
                                              [](const SynthModRoute& r) { return r.active; });
  voice.modulation_state = static_modulation ? kStaticModulation : kDynamicModulation;
  for (VoiceOscSetCache& cache : voice.osc_set_cache) cache.valid = false;
  voice.osc_set_cache_live = true;

  // After the block targets, which read the LFOs as the last call left them.
  const LfoPlan plan = plan_lfos(voice);
  for (std::size_t k = 0; k < kSynthLfoCount; ++k)
    if ((plan.held >> k) & 1u) voice.lfo_out[k] = plan.value[k];
  constexpr uint8_t kAllLfos = (1u << kSynthLfoCount) - 1;
  const bool read_scene = voice_reads_scene_lfos(s);

  Stretch st;
  for (std::size_t at = 0; at < n; at += kVoiceBlock) {
    const std::size_t len = std::min(kVoiceBlock, n - at);
    const bool gliding =
        glide_time > 0.0f && std::fabs(voice.target_freq - voice.glide_freq) > 0.01f;  // as voice_glide_step
    const bool held = static_modulation && plan.held == kAllLfos && !gliding && !(s.drift > 0.0f) &&
                      bend_settled(voice);
    if (held) {
      controls_held(voice, c, in_left, in_right, at, len, st);
    } else {
      controls_per_sample(voice, c, plan, read_scene, in_left, in_right, scene_lfo, static_modulation, at, len,
                          st);
    }
    filter_stretch(voice, c, len, st);
    output_stretch(voice, c, st, len, out_left.data() + at, out_right.data() + at);
  }

  for (std::size_t k = 0; k < kSynthLfoCount; ++k)
    if ((plan.held >> k) & 1u) dsp::lfo_skip(voice.lfo[k], n);
  voice.modulation_state = kDynamicModulation;
  voice.osc_set_cache_live = false;

  // Last line of defence: a block with a non-finite sample frees the voice
  // and contributes silence.
  if (!block_is_finite(out_left, out_right, n)) {
    voice_clear(voice);
    std::fill_n(out_left.begin(), n, 0.0f);
    std::fill_n(out_right.begin(), n, 0.0f);
    return;
  }

  // Voice end: the envelopes that reach the output have run out after the key
  // was let go.
  if (voice_envelopes_finished(voice) && !voice.gate) voice.in_use = false;
}

}  // namespace orvane::synth
