// The voice render the engine uses: the stages of the per-sample reference
// (voice_render.cpp) run over stretches of up to kVoiceBlock samples, with
// the work that cannot change a sample left out, and the same samples and
// state as the result.
//
// Per stretch:
//   1. Controls and sources, sample by sample in the reference's order (so the
//      random generator sees the same draws): glide, modulation sums, LFOs and
//      envelopes, oscillator control, then the oscillators, ring combinator,
//      mixer, noise, flavor stages and pre-filter gain into the four bus
//      signals, with the filter targets and output gains of every sample; then
//      the low-cut stages over the stretch.
//      Where nothing can move them within the stretch (no active route, every
//      LFO out of reach, no glide, drift or bend smoothing under way) the
//      controls are taken once and the envelopes run as blocks, and
//      oscillators that draw no random values run each over the stretch.
//   2. The half-band interpolators over the stretch (when oversampling).
//   3. The filter section, sample by sample (it feeds back on itself); a
//      driven SVF is only retargeted when its coefficients would move.
//   4. The half-band decimators over the stretch.
//   5. The output stage: fades, gain, pan and width.
// A mono source (both channels of a bus with the same bits, in filters in
// the same state) runs its half-band filters once and copies them.
//
// Two voices render together (voice_render_two) when neither draws a random
// value: stretch by stretch, so two mono voices in the Filter1-alone section
// share one stereo filter pass. The filter recursion is bound by its own
// latency, so a pass of two independent recursions costs about what one does.
//
// An LFO reaches nothing while its amount is 0 and no route moves its
// parameters, starts an envelope or needs its random draws: its value is
// then known (0, or 0.5 unipolar) and lfo_skip keeps its timing instead of
// stepping it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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

// What the active routes decide for a call, from one pass over them.
struct RouteScan {
  bool any_active = false;
  bool reads_scene = false;  // a scene LFO is a source (voice_reads_scene_lfos)
  uint8_t lfo_targets = 0;   // bit k: a route moves LFO k's rate, amount, deform or phase
};

RouteScan scan_routes(const SynthParams& s) {
  RouteScan scan;
  for (const SynthModRoute& r : s.mod_routes) {
    if (!r.active) continue;
    scan.any_active = true;
    if (r.source >= 36 && r.source <= 41) scan.reads_scene = true;
    if (r.target >= kFirstLfoParamTarget && r.target < kFirstLfoParamTarget + 3 * kSynthLfoCount) {
      scan.lfo_targets = static_cast<uint8_t>(scan.lfo_targets | 1u << ((r.target - kFirstLfoParamTarget) / 3));
    } else if (r.target >= kFirstLfoPhaseTarget && r.target < kFirstLfoPhaseTarget + kSynthLfoCount) {
      scan.lfo_targets = static_cast<uint8_t>(scan.lfo_targets | 1u << (r.target - kFirstLfoPhaseTarget));
    }
  }
  return scan;
}

LfoPlan plan_lfos(SynthVoice& voice, const RouteScan& routes) {
  const SynthParams& s = voice.settings;
  LfoPlan plan;
  // Unmodulated LFO parameters: the ones the held LFOs run with, and what the
  // per-sample stage writes again for the others before they step.
  voice_drive_lfo_parameters(voice);
  for (std::size_t k = 0; k < kSynthLfoCount; ++k) {
    const SynthLfoParams& p = s.lfos[k];
    if (p.amount > 0.0f) continue;
    if (((routes.lfo_targets >> k) & 1u) != 0) continue;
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
void mix_into_buses(SynthVoice& voice, const CallConstants& c, const std::array<float, kModSums>& m,
                    const VoiceEnvelopeGains& gains, std::array<Stereo, kSynthOscCount> osc_out, Stretch& st,
                    std::size_t i);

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
  mix_into_buses(voice, c, m, gains, osc_out, st, i);
}

// The oscillators of a held stretch, each over the whole stretch in the FM
// order (a modulator's samples are ready before its carrier runs), with the
// controls of every sample the same. Only for oscillators of the kinds that
// draw no random values while they run, so running them one after the other
// instead of sample by sample changes no draw; disabled ones give silence.
void oscillators_held(SynthVoice& voice, const CallConstants& c, std::span<const float> in_left,
                      std::span<const float> in_right, std::size_t at, std::size_t len,
                      std::array<Block, kSynthOscCount>& out_left, std::array<Block, kSynthOscCount>& out_right) {
  static const std::array<float, kModSums> m{};
  const SynthParams& s = voice.settings;
  for (std::size_t k : c.fm.order) {
    const SynthOscParams& op = s.osc[k];
    if (!op.enabled) {
      std::fill_n(out_left[k].begin(), len, 0.0f);
      std::fill_n(out_right[k].begin(), len, 0.0f);
      continue;
    }
    dsp::Oscillator& osc = voice.osc[k];
    if (osc.kind == dsp::OscillatorKind::Classic) set_sync(osc, std::clamp(op.sync + m[62 + k], 0.0f, 60.0f));
    const std::size_t source = c.fm.source[k];
    const float depth = std::clamp((s.fm_depth + m[61]) * op.fm_depth, 0.0f, 1.0f);
    for (std::size_t i = 0; i < len; ++i) {
      const std::size_t t = at + i;
      const float in_l = t < in_left.size() ? in_left[t] : 0.0f;
      const float in_r = t < in_right.size() ? in_right[t] : 0.0f;
      const float fm_in = source != kNoOsc ? (out_left[source][i] + out_right[source][i]) * depth * 20.0f : 0.0f;
      const Stereo y = dsp::oscillator_process(osc, fm_in, in_l, in_r);
      out_left[k][i] = y.first;
      out_right[k][i] = y.second;
    }
  }
}

// Ring combinator, mixer, noise, flavor stages and pre-filter gain of one
// sample from the oscillators' outputs.
void mix_into_buses(SynthVoice& voice, const CallConstants& c, const std::array<float, kModSums>& m,
                    const VoiceEnvelopeGains& gains, std::array<Stereo, kSynthOscCount> osc_out, Stretch& st,
                    std::size_t i) {
  const SynthParams& s = voice.settings;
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
  // A flavor stage whose mode is off passes its input and keeps no state.
  const auto flavor = [](dsp::StereoFilterStage& stage, float l, float r) {
    return (stage.mode & 3u) == 0 ? dsp::StereoSample{l, r} : dsp::voice_filter_update(stage, l, r);
  };
  // The low-cut runs over the whole stretch afterwards (lowcut_stretch).
  if (c.split) {
    const dsp::StereoSample f1 = flavor(voice.flavor[0], bus1.first, bus1.second);
    const dsp::StereoSample f2 = flavor(voice.flavor[1], bus2.first, bus2.second);
    st.bus1_left[i] = f1.left * c.pre_gain;
    st.bus1_right[i] = f1.right * c.pre_gain;
    st.bus2_left[i] = f2.left * c.pre_gain;
    st.bus2_right[i] = f2.right * c.pre_gain;
  } else {
    const dsp::StereoSample f = flavor(voice.flavor[0], bus1.first + bus2.first, bus1.second + bus2.second);
    st.bus1_left[i] = f.left * c.pre_gain;
    st.bus1_right[i] = f.right * c.pre_gain;
  }
}

// mix_into_buses over a held stretch (every sum 0) as passes over the
// stretch, one per oscillator: the same products added in the same order for
// every sample. Only for the common mix: no ring combinator, no noise and no
// flavor stage (those run sample by sample); answers whether it ran.
bool mix_held_block(SynthVoice& voice, const CallConstants& c, const VoiceEnvelopeGainBlock& gains,
                    const std::array<Block, kSynthOscCount>& osc_left,
                    const std::array<Block, kSynthOscCount>& osc_right, Stretch& st, std::size_t len) {
  const SynthParams& s = voice.settings;
  if (c.sources.noise) return false;
  if ((s.fm_mode == 5 && s.osc[0].enabled && s.osc[1].enabled) ||
      (s.fm_mode == 6 && s.osc[1].enabled && s.osc[2].enabled)) {
    return false;
  }
  if ((voice.flavor[0].mode & 3u) != 0 || (c.split && (voice.flavor[1].mode & 3u) != 0)) return false;

  Block b1l, b1r, b2l, b2r;
  std::fill_n(b1l.begin(), len, 0.0f);
  std::fill_n(b1r.begin(), len, 0.0f);
  std::fill_n(b2l.begin(), len, 0.0f);
  std::fill_n(b2r.begin(), len, 0.0f);
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    if (!c.sources.osc[k]) continue;
    const float level = std::clamp(s.osc[k].level + 0.0f, 0.0f, 2.0f);
    const uint8_t route = s.osc[k].route;
    const float* gain = gains.osc[k].data();
    const float* xl = osc_left[k].data();
    const float* xr = osc_right[k].data();
    if (route != 2) {
      for (std::size_t i = 0; i < len; ++i) {
        const float g = level * gain[i];
        b1l[i] += xl[i] * g;
        b1r[i] += xr[i] * g;
      }
    }
    if (route != 0) {
      for (std::size_t i = 0; i < len; ++i) {
        const float g = level * gain[i];
        b2l[i] += xl[i] * g;
        b2r[i] += xr[i] * g;
      }
    }
  }
  // The flavor cutoff without modulation, as every sample would store it.
  const float flavor_semitones = 0.0f * 60.0f;
  const float flavor_ratio = flavor_semitones == 0.0f ? 1.0f : std::exp2(flavor_semitones / 12.0f);
  const float flavor_cutoff = std::clamp(s.flavor_cutoff * flavor_ratio, 20.0f, 20000.0f);
  voice.flavor[0].cutoff = flavor_cutoff;
  voice.flavor[1].cutoff = flavor_cutoff;
  if (c.split) {
    for (std::size_t i = 0; i < len; ++i) {
      st.bus1_left[i] = b1l[i] * c.pre_gain;
      st.bus1_right[i] = b1r[i] * c.pre_gain;
      st.bus2_left[i] = b2l[i] * c.pre_gain;
      st.bus2_right[i] = b2r[i] * c.pre_gain;
    }
  } else {
    for (std::size_t i = 0; i < len; ++i) {
      st.bus1_left[i] = (b1l[i] + b2l[i]) * c.pre_gain;
      st.bus1_right[i] = (b1r[i] + b2r[i]) * c.pre_gain;
    }
  }
  return true;
}

// The low-cut stages over the stretch's buses (the last part of render step
// 11); unsplit, bus 2 carries bus 1's signal.
void lowcut_stretch(SynthVoice& voice, const CallConstants& c, std::size_t len, Stretch& st) {
  float* z = voice.lowcut_state.data();
  lowcut_block(st.bus1_left.data(), st.bus1_right.data(), len, z + 0, z + 4, c.lowcut_stages, c.lowcut_coef);
  if (c.split) {
    lowcut_block(st.bus2_left.data(), st.bus2_right.data(), len, z + 8, z + 12, c.lowcut_stages, c.lowcut_coef);
  } else {
    std::copy_n(st.bus1_left.begin(), len, st.bus2_left.begin());
    std::copy_n(st.bus1_right.begin(), len, st.bus2_right.begin());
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

  VoiceEnvelopeGainBlock gain_block;
  voice_envelope_gains_block(levels, len, gain_block);
  std::copy_n(gain_block.peak.begin(), len, st.peak.begin());
  const auto gains_at = [&](std::size_t i) {
    VoiceEnvelopeGains gains;
    gains.amp = gain_block.amp[i];
    gains.osc = {gain_block.osc[0][i], gain_block.osc[1][i], gain_block.osc[2][i]};
    gains.peak = gain_block.peak[i];
    return gains;
  };
  if (pitch_once) {
    // The kinds whose pitch setters may run once draw no random values either.
    std::array<Block, kSynthOscCount> osc_left, osc_right;
    oscillators_held(voice, c, in_left, in_right, at, len, osc_left, osc_right);
    if (mix_held_block(voice, c, gain_block, osc_left, osc_right, st, len)) return;
    for (std::size_t i = 0; i < len; ++i) {
      mix_into_buses(voice, c, kNoModulation, gains_at(i),
                     {Stereo{osc_left[0][i], osc_right[0][i]}, Stereo{osc_left[1][i], osc_right[1][i]},
                      Stereo{osc_left[2][i], osc_right[2][i]}},
                     st, i);
    }
    return;
  }
  for (std::size_t i = 0; i < len; ++i, ++at) {
    const float in_l = at < in_left.size() ? in_left[at] : 0.0f;
    const float in_r = at < in_right.size() ? in_right[at] : 0.0f;
    voice_pitch_update(voice, kNoModulation);
    sources_into_buses(voice, c, kNoModulation, gains_at(i), in_l, in_r, st, i);
  }
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The same bits in two runs of n floats.
bool same_samples(const float* a, const float* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

// The interpolators of a bus's two channels. A mono source gives both the
// same samples, and their histories then hold the same bits too: the right
// channel's phases and history are then the left's, so the left one runs
// alone and is copied.
void interpolate_pair(HalfbandInterpolator& left, HalfbandInterpolator& right, const float* x_left,
                      const float* x_right, std::size_t len, float* a_left, float* b_left, float* a_right,
                      float* b_right) {
  static_assert(sizeof(HalfbandInterpolator) == (kHalfbandHistory + kHalfbandTaps) * sizeof(float));
  const bool twins = same_samples(x_left, x_right, len) && std::memcmp(&left, &right, sizeof left) == 0;
  halfband_interpolate_block(left, x_left, len, a_left, b_left);
  if (twins) {
    std::copy_n(a_left, len, a_right);
    std::copy_n(b_left, len, b_right);
    right = left;
  } else {
    halfband_interpolate_block(right, x_right, len, a_right, b_right);
  }
}

// The decimators of the two output channels, the right one copied from the
// left when their inputs and states hold the same bits.
void decimate_pair(HalfbandDecimator& left, HalfbandDecimator& right, const float* a_left, const float* b_left,
                   const float* a_right, const float* b_right, std::size_t len, float* y_left, float* y_right) {
  static_assert(sizeof(HalfbandDecimator) == 2 * kHalfbandTaps * sizeof(float));
  const bool twins = same_samples(a_left, a_right, len) && same_samples(b_left, b_right, len) &&
                     std::memcmp(&left, &right, sizeof left) == 0;
  halfband_decimate_block(left, a_left, b_left, len, y_left);
  if (twins) {
    std::copy_n(y_left, len, y_right);
    right = left;
  } else {
    halfband_decimate_block(right, a_right, b_right, len, y_right);
  }
}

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
    if (!same_bits(q.cutoff1, p.cutoff1) || !same_bits(q.resonance1, p.resonance1) || !same_bits(q.drive1, p.drive1) ||
        !same_bits(st.balance[i], st.balance[0])) {
      return false;
    }
  }
  return dsp::svf_drive_holds(*l, p.cutoff1, p.resonance1) && dsp::svf_drive_holds(*r, p.cutoff1, p.resonance1);
}

dsp::SvfDriveFilter& filter1_svf(dsp::Filter& filter) { return *std::get_if<dsp::SvfDriveFilter>(&filter.state); }

// The section after Filter1 alone: Filter2 is disabled, so the serial
// section's two results are the same signal, mixed by the balance as the
// section mixes them; the feedback memory keeps the last output.
void filter1_alone_mix(SynthVoice& voice, const Stretch& st, float* left, float* right, std::size_t count) {
  const float b = (st.balance[0] + 1.0f) / 2.0f;
  for (std::size_t i = 0; i < count; ++i) {
    left[i] = left[i] * b + left[i] * (1.0f - b);
    right[i] = right[i] * b + right[i] * (1.0f - b);
  }
  voice.feedback_memory = {left[count - 1], right[count - 1]};
}

// Runs the block form of the section over `count` samples in place.
void filter1_alone(SynthVoice& voice, const Stretch& st, float* left, float* right, std::size_t count) {
  auto& l = filter1_svf(voice.filter1_left);
  auto& r = filter1_svf(voice.filter1_right);
  l.drive = st.filter[0].drive1;
  r.drive = st.filter[0].drive1;
  dsp::svf_drive_process_pair(l, r, left, right, left, right, count);
  filter1_alone_mix(voice, st, left, right, count);
}

// The signal of the Filter1-alone section in time order: the bus at the base
// rate, or both oversampled phases (A then B of each base-rate sample).
struct AloneSignal {
  std::array<float, 2 * kVoiceBlock> left, right;
  std::size_t count = 0;
};

void alone_in(SynthVoice& voice, const CallConstants& c, std::size_t len, const Stretch& st, AloneSignal& sig) {
  if (!c.oversample) {
    std::copy_n(st.bus1_left.begin(), len, sig.left.begin());
    std::copy_n(st.bus1_right.begin(), len, sig.right.begin());
    sig.count = len;
    return;
  }
  Block al, bl, ar, br;
  interpolate_pair(voice.interpolators[0], voice.interpolators[1], st.bus1_left.data(), st.bus1_right.data(), len,
                   al.data(), bl.data(), ar.data(), br.data());
  halfband_shift_block(voice.interpolators[2], st.bus2_left.data(), len);
  halfband_shift_block(voice.interpolators[3], st.bus2_right.data(), len);
  for (std::size_t i = 0; i < len; ++i) {
    sig.left[2 * i] = al[i], sig.left[2 * i + 1] = bl[i];
    sig.right[2 * i] = ar[i], sig.right[2 * i + 1] = br[i];
  }
  sig.count = 2 * len;
}

void alone_out(SynthVoice& voice, const CallConstants& c, std::size_t len, Stretch& st, const AloneSignal& sig) {
  if (!c.oversample) {
    std::copy_n(sig.left.begin(), len, st.left.begin());
    std::copy_n(sig.right.begin(), len, st.right.begin());
    return;
  }
  Block al, bl, ar, br;
  for (std::size_t i = 0; i < len; ++i) {
    al[i] = sig.left[2 * i], bl[i] = sig.left[2 * i + 1];
    ar[i] = sig.right[2 * i], br[i] = sig.right[2 * i + 1];
  }
  decimate_pair(voice.decimator_left, voice.decimator_right, al.data(), bl.data(), ar.data(), br.data(), len,
                st.left.data(), st.right.data());
}

// Two driven SVFs in the same state, bit for bit (the caches of the output
// gain aside: they follow gain_db).
bool same_svf(const dsp::SvfDriveFilter& a, const dsp::SvfDriveFilter& b) {
  const std::array<float, 19> fa = {
      a.sample_rate,   a.cutoff,           a.resonance, a.gain_db,  a.drive,     a.band_state1, a.low_state1,
      a.band_state2,   a.low_state2,       a.g,         a.k,        a.g_step,    a.k_step,      a.target_rate,
      a.target_cutoff, a.target_resonance, a.g_target,  a.k_target, a.stage_gain};
  const std::array<float, 19> fb = {
      b.sample_rate,   b.cutoff,           b.resonance, b.gain_db,  b.drive,     b.band_state1, b.low_state1,
      b.band_state2,   b.low_state2,       b.g,         b.k,        b.g_step,    b.k_step,      b.target_rate,
      b.target_cutoff, b.target_resonance, b.g_target,  b.k_target, b.stage_gain};
  return std::memcmp(fa.data(), fb.data(), sizeof fa) == 0 && same_bits(a.gain_g, b.gain_g) &&
         same_bits(a.gain_k, b.gain_k) && a.ramp_left == b.ramp_left && a.filter_type == b.filter_type &&
         a.subtype == b.subtype;
}

// A mono voice in the Filter1-alone section: both channels carry the same
// samples into filters in the same state, so the right one's output and
// state are the left one's.
bool alone_mono(SynthVoice& voice, const AloneSignal& sig) {
  return same_samples(sig.left.data(), sig.right.data(), sig.count) &&
         same_svf(filter1_svf(voice.filter1_left), filter1_svf(voice.filter1_right));
}

// filter1_alone for two mono voices at once: one filter pair runs both
// voices' left filters (two independent recursions side by side, where one
// voice's pair would run the same recursion twice), and each right filter
// takes its left one's state.
void filter1_alone_two_mono(SynthVoice& a, const Stretch& st_a, AloneSignal& sig_a, SynthVoice& b, const Stretch& st_b,
                            AloneSignal& sig_b) {
  auto& la = filter1_svf(a.filter1_left);
  auto& lb = filter1_svf(b.filter1_left);
  la.drive = st_a.filter[0].drive1;
  lb.drive = st_b.filter[0].drive1;
  dsp::svf_drive_process_pair(la, lb, sig_a.left.data(), sig_b.left.data(), sig_a.left.data(), sig_b.left.data(),
                              sig_a.count);
  filter1_svf(a.filter1_right) = la;
  filter1_svf(b.filter1_right) = lb;
  std::copy_n(sig_a.left.begin(), sig_a.count, sig_a.right.begin());
  std::copy_n(sig_b.left.begin(), sig_b.count, sig_b.right.begin());
  filter1_alone_mix(a, st_a, sig_a.left.data(), sig_a.right.data(), sig_a.count);
  filter1_alone_mix(b, st_b, sig_b.left.data(), sig_b.right.data(), sig_b.count);
}

// Steps 2-4: the filter section at the base rate or oversampled.
void filter_stretch(SynthVoice& voice, const CallConstants& c, std::size_t len, Stretch& st) {
  const SynthParams& s = voice.settings;
  VoiceFilterRouting routing;
  routing.filter1_enabled = s.filter1.enabled;
  routing.filter2_enabled = s.filter2.enabled;
  routing.split = c.split;
  if (filter1_runs_alone(voice, st, len, c.split)) {
    AloneSignal sig;
    alone_in(voice, c, len, st, sig);
    filter1_alone(voice, st, sig.left.data(), sig.right.data(), sig.count);
    alone_out(voice, c, len, st, sig);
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
  interpolate_pair(voice.interpolators[0], voice.interpolators[1], st.bus1_left.data(), st.bus1_right.data(), len,
                   a1l.data(), b1l.data(), a1r.data(), b1r.data());
  if (c.split) {
    interpolate_pair(voice.interpolators[2], voice.interpolators[3], st.bus2_left.data(), st.bus2_right.data(), len,
                     a2l.data(), b2l.data(), a2r.data(), b2r.data());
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
  decimate_pair(voice.decimator_left, voice.decimator_right, ya_l.data(), yb_l.data(), ya_r.data(), yb_r.data(), len,
                st.left.data(), st.right.data());
}

// Sample i of the filter section's output at gain g, with width and pan.
[[gnu::always_inline]] inline void place(const Stretch& st, std::size_t i, float g, float* out_left, float* out_right) {
  const float l = st.left[i] * g;
  const float r = st.right[i] * g;
  const float mid = (l + r) / 2.0f;
  const float side = (l - r) / 2.0f * (st.width[i] + 1.0f);
  out_left[i] = (mid + side) * (1.0f - st.pan[i]) * 0.70710677f;
  out_right[i] = (mid - side) * (1.0f + st.pan[i]) * 0.70710677f;
}

// Step 5: fades, gain, pan and width into the output views.
void output_stretch(SynthVoice& voice, const CallConstants& c, const Stretch& st, std::size_t len, float* out_left,
                    float* out_right) {
  if (voice.fade_in == 0 && !voice.stolen) {
    // No fade runs: both fade factors are exactly 1 and leave the gain as it
    // is, so the samples are the loop's below; without the fade branches this
    // loop runs in vector lanes.
    for (std::size_t i = 0; i < len; ++i)
      place(st, i, st.volume[i] * st.peak[i] * c.velocity_gain * c.vca_gain, out_left, out_right);
    return;
  }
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
    place(st, i, st.volume[i] * st.peak[i] * c.velocity_gain * c.vca_gain * fade_in * steal, out_left, out_right);
  }
}

// The low-cut coefficient, recomputed (a sine) only when the cutoff or the
// rate moved.
float lowcut_coefficient(SynthVoice& voice) {
  const float cutoff = voice.settings.filter_lowcut;
  const float fs = voice.sample_rate;
  VoiceLowcutCache& c = voice.lowcut_cache;
  const auto cutoff_bits = std::bit_cast<uint32_t>(cutoff);
  const auto rate_bits = std::bit_cast<uint32_t>(fs);
  if (!c.valid || c.cutoff != cutoff_bits || c.rate != rate_bits) {
    c.coefficient =
        std::min(2.0f * std::sin(std::numbers::pi_v<float> * std::clamp(cutoff, 20.0f, 20000.0f) / fs), 1.0f);
    c.cutoff = cutoff_bits;
    c.rate = rate_bits;
    c.valid = true;
  }
  return c.coefficient;
}

CallConstants call_constants(SynthVoice& voice, float glide_time, bool oversample) {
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
  c.lowcut_coef = lowcut_coefficient(voice);
  c.lowcut_stages = std::clamp<int>(s.lowcut_slope, 1, 4);
  const float velocity_sense = std::clamp(s.vca_velocity_sense, 0.0f, 1.0f);
  c.velocity_gain = 1.0f - velocity_sense + voice.velocity * velocity_sense;
  c.vca_gain = std::clamp(s.vca_level, 0.0f, 2.0f);
  c.steal_step = 1.0f / (0.005f * fs);
  return c;
}

}  // namespace

namespace {

// One voice's render call: its constants and plans, fixed for the call.
struct VoiceCall {
  CallConstants c;
  LfoPlan plan;
  bool static_modulation = false;
  bool read_scene = false;
  std::size_t n = 0;
};

constexpr uint8_t kAllLfos = (1u << kSynthLfoCount) - 1;

// Block preparation, as in the reference.
VoiceCall begin_call(SynthVoice& voice, std::size_t n) {
  const SynthParams& s = voice.settings;
  VoiceCall call;
  call.n = n;
  const float glide_time = voice_glide_time(voice);
  const bool oversample = prepare_block(voice, n);
  call.c = call_constants(voice, glide_time, oversample);
  const RouteScan routes = scan_routes(s);
  call.static_modulation = !routes.any_active;
  voice.modulation_state = call.static_modulation ? kStaticModulation : kDynamicModulation;
  for (VoiceOscSetCache& cache : voice.osc_set_cache) cache.valid = false;
  voice.osc_set_cache_live = true;
  // After the block targets, which read the LFOs as the last call left them.
  call.plan = plan_lfos(voice, routes);
  for (std::size_t k = 0; k < kSynthLfoCount; ++k)
    if ((call.plan.held >> k) & 1u) voice.lfo_out[k] = call.plan.value[k];
  call.read_scene = routes.reads_scene;
  return call;
}

// Step 1 of one stretch, with the low-cut.
void stretch_sources(SynthVoice& voice, const VoiceCall& call, std::span<const float> in_left,
                     std::span<const float> in_right,
                     const std::array<std::span<const float>, kSynthLfoCount>& scene_lfo, std::size_t at,
                     std::size_t len, Stretch& st) {
  const SynthParams& s = voice.settings;
  const CallConstants& c = call.c;
  const bool gliding =
      c.glide_time > 0.0f && std::fabs(voice.target_freq - voice.glide_freq) > 0.01f;  // as voice_glide_step
  const bool held =
      call.static_modulation && call.plan.held == kAllLfos && !gliding && !(s.drift > 0.0f) && bend_settled(voice);
  if (held) {
    controls_held(voice, c, in_left, in_right, at, len, st);
  } else {
    controls_per_sample(voice, c, call.plan, call.read_scene, in_left, in_right, scene_lfo, call.static_modulation, at,
                        len, st);
  }
  lowcut_stretch(voice, c, len, st);
}

void end_call(SynthVoice& voice, const VoiceCall& call, std::span<float> out_left, std::span<float> out_right) {
  const std::size_t n = call.n;
  for (std::size_t k = 0; k < kSynthLfoCount; ++k)
    if ((call.plan.held >> k) & 1u) dsp::lfo_skip(voice.lfo[k], n);
  finish_block(voice, out_left, out_right, n);
}

// A call in which the voice draws no random value: no modulation route, every
// LFO held, no drift, no noise, oscillators of the kinds that draw nothing
// while they run, and filters that draw nothing. Two such voices can render
// side by side, stretch by stretch, and give what each gives alone.
bool call_draws_nothing(const SynthVoice& voice, const VoiceCall& call) {
  const SynthParams& s = voice.settings;
  return call.static_modulation && call.plan.held == kAllLfos && !(s.drift > 0.0f) && !call.c.sources.noise &&
         pitch_setters_repeatable(voice) && voice.filter1_left.kind() == dsp::FilterKind::DrivenSvf &&
         voice.filter1_right.kind() == dsp::FilterKind::DrivenSvf &&
         voice.filter2_left.kind() == dsp::FilterKind::DrivenSvf &&
         voice.filter2_right.kind() == dsp::FilterKind::DrivenSvf;
}

// The stretches and the end of a call begun with begin_call.
void finish_call(SynthVoice& voice, const VoiceCall& call, std::span<float> out_left, std::span<float> out_right,
                 std::span<const float> in_left, std::span<const float> in_right,
                 const std::array<std::span<const float>, kSynthLfoCount>& scene_lfo) {
  Stretch st;
  for (std::size_t at = 0; at < call.n; at += kVoiceBlock) {
    const std::size_t len = std::min(kVoiceBlock, call.n - at);
    stretch_sources(voice, call, in_left, in_right, scene_lfo, at, len, st);
    filter_stretch(voice, call.c, len, st);
    output_stretch(voice, call.c, st, len, out_left.data() + at, out_right.data() + at);
  }
  end_call(voice, call, out_left, out_right);
}

}  // namespace

void voice_render(SynthVoice& voice, std::span<float> out_left, std::span<float> out_right,
                  std::span<const float> in_left, std::span<const float> in_right,
                  const std::array<std::span<const float>, kSynthLfoCount>& scene_lfo) {
  const std::size_t n = std::min(out_left.size(), out_right.size());
  if (n == 0) return;
  finish_call(voice, begin_call(voice, n), out_left, out_right, in_left, in_right, scene_lfo);
}

bool voice_render_two(SynthVoice& a, std::span<float> a_left, std::span<float> a_right, SynthVoice& b,
                      std::span<float> b_left, std::span<float> b_right, std::span<const float> in_left,
                      std::span<const float> in_right,
                      const std::array<std::span<const float>, kSynthLfoCount>& scene_lfo) {
  const std::size_t n = std::min({a_left.size(), a_right.size(), b_left.size(), b_right.size()});
  if (n == 0 || a_left.size() != n || a_right.size() != n || b_left.size() != n || b_right.size() != n) return false;
  // Whether the pair qualifies depends only on settings and state that
  // begin_call reads, not on what it changes; a voice is begun only once.
  const VoiceCall ca = begin_call(a, n);
  const bool a_quiet = call_draws_nothing(a, ca);
  if (!a_quiet) {
    // Finish a alone from the call just begun.
    finish_call(a, ca, a_left, a_right, in_left, in_right, scene_lfo);
    return false;
  }
  const VoiceCall cb = begin_call(b, n);
  if (!call_draws_nothing(b, cb)) {
    // b may draw random values: a first, whole, then b, as one by one (a
    // draws none, so b's begin coming first changes no draw).
    finish_call(a, ca, a_left, a_right, in_left, in_right, scene_lfo);
    finish_call(b, cb, b_left, b_right, in_left, in_right, scene_lfo);
    return true;
  }
  Stretch sa, sb;
  for (std::size_t at = 0; at < n; at += kVoiceBlock) {
    const std::size_t len = std::min(kVoiceBlock, n - at);
    stretch_sources(a, ca, in_left, in_right, scene_lfo, at, len, sa);
    stretch_sources(b, cb, in_left, in_right, scene_lfo, at, len, sb);
    if (ca.c.oversample == cb.c.oversample && filter1_runs_alone(a, sa, len, ca.c.split) &&
        filter1_runs_alone(b, sb, len, cb.c.split)) {
      AloneSignal sig_a, sig_b;
      alone_in(a, ca.c, len, sa, sig_a);
      alone_in(b, cb.c, len, sb, sig_b);
      if (alone_mono(a, sig_a) && alone_mono(b, sig_b)) {
        filter1_alone_two_mono(a, sa, sig_a, b, sb, sig_b);
      } else {
        filter1_alone(a, sa, sig_a.left.data(), sig_a.right.data(), sig_a.count);
        filter1_alone(b, sb, sig_b.left.data(), sig_b.right.data(), sig_b.count);
      }
      alone_out(a, ca.c, len, sa, sig_a);
      alone_out(b, cb.c, len, sb, sig_b);
    } else {
      filter_stretch(a, ca.c, len, sa);
      filter_stretch(b, cb.c, len, sb);
    }
    output_stretch(a, ca.c, sa, len, a_left.data() + at, a_right.data() + at);
    output_stretch(b, cb.c, sb, len, b_left.data() + at, b_right.data() + at);
  }
  end_call(a, ca, a_left, a_right);
  end_call(b, cb, b_left, b_right);
  return true;
}

}  // namespace orvane::synth
