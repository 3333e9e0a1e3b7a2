#include "plugins/synth/voice_render_reference.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "plugins/synth/dsp/voice.h"
#include "plugins/synth/dsp/voice_render_parts.h"

namespace orvane::synth {

using namespace render_parts;

void voice_render_reference(SynthVoice& voice, std::span<float> out_left, std::span<float> out_right,
                            std::span<const float> in_left, std::span<const float> in_right,
                            const std::array<std::span<const float>, kSynthLfoCount>& scene_lfo) {
  const std::size_t n = std::min(out_left.size(), out_right.size());
  if (n == 0) return;
  const SynthParams& s = voice.settings;
  const float fs = voice.sample_rate;

  // ---- Block preparation ----
  const float glide_time = voice_glide_time(voice);
  const bool oversample = prepare_block(voice, n);

  // Values that depend only on the settings for the whole call.
  const FmLayout fm = fm_layout(s.fm_mode);
  const VoiceSources sources = voice_sources(s);
  const bool split = s.osc[0].route != 1 || s.osc[1].route != 1 || s.osc[2].route != 1 || s.noise.route != 1;
  const bool noise_on = sources.noise;
  const std::size_t unison = std::clamp<std::size_t>(s.noise.unison, 1, kVoiceNoiseUnits);
  const float spread = std::clamp(s.noise.spread, 0.0f, 1.0f);
  const float unison_norm = 1.0f / std::sqrt(static_cast<float>(unison));
  // Noise unit j is panned to p = (2j/(U−1) − 1)·spread: gains √(1 − p) left
  // and √(1 + p) right, fixed for the call.
  std::array<float, kVoiceNoiseUnits> noise_gain_left{}, noise_gain_right{};
  if (noise_on && unison > 1) {
    for (std::size_t j = 0; j < unison; ++j) {
      const float p = (2.0f * static_cast<float>(j) / static_cast<float>(unison - 1) - 1.0f) * spread;
      noise_gain_left[j] = std::sqrt(1.0f - p);
      noise_gain_right[j] = std::sqrt(1.0f + p);
    }
  }
  const float pre_gain = std::clamp(s.pre_filter_gain, 0.0f, 2.0f);
  const float lowcut_coef =
      std::min(2.0f * std::sin(std::numbers::pi_v<float> * std::clamp(s.filter_lowcut, 20.0f, 20000.0f) / fs), 1.0f);
  const int lowcut_stages = std::clamp<int>(s.lowcut_slope, 1, 4);
  const float velocity_sense = std::clamp(s.vca_velocity_sense, 0.0f, 1.0f);
  const float velocity_gain = 1.0f - velocity_sense + voice.velocity * velocity_sense;
  const float vca_gain = std::clamp(s.vca_level, 0.0f, 2.0f);
  const float steal_step = 1.0f / (0.005f * fs);

  // Without an active route every sum is 0 on every sample: the sums are
  // left at 0 and the envelope stage sets what depends on them only once.
  const bool static_modulation =
      std::none_of(s.mod_routes.begin(), s.mod_routes.end(), [](const SynthModRoute& r) { return r.active; });
  voice.modulation_state = static_modulation ? kStaticModulation : kDynamicModulation;
  for (VoiceOscSetCache& c : voice.osc_set_cache) c.valid = false;
  voice.osc_set_cache_live = true;

  std::array<float, kModSums> m{};
  for (std::size_t i = 0; i < n; ++i) {
    // 1. Input and scene LFOs.
    const float in_l = i < in_left.size() ? in_left[i] : 0.0f;
    const float in_r = i < in_right.size() ? in_right[i] : 0.0f;
    for (std::size_t k = 0; k < kSynthLfoCount; ++k) {
      voice.scene_lfo_in[k] = i < scene_lfo[k].size() ? scene_lfo[k][i] : 0.0f;
    }

    // 2-6. Glide, modulation sums, LFOs and envelopes, oscillator control.
    voice_glide_step(voice, glide_time);
    if (!static_modulation) voice_mod_sums(voice, m);
    const VoiceEnvelopeGains gains = voice_envelopes_step(voice, m);
    voice_pitch_update(voice, m);

    // 7. Oscillators in FM order; a disabled oscillator gives silence and so
    // no FM to the one it modulates.
    std::array<Stereo, kSynthOscCount> osc_out{};
    for (std::size_t k : fm.order) {
      const SynthOscParams& op = s.osc[k];
      if (!op.enabled) continue;
      dsp::Oscillator& osc = voice.osc[k];
      if (osc.kind == dsp::OscillatorKind::Classic) {
        dsp::oscillator_set_sync_semitones(osc, std::clamp(op.sync + m[62 + k], 0.0f, 60.0f));
      }
      float fm_in = 0.0f;
      if (fm.source[k] != kNoOsc) {
        const Stereo src = osc_out[fm.source[k]];
        fm_in = (src.first + src.second) * std::clamp((s.fm_depth + m[61]) * op.fm_depth, 0.0f, 1.0f) * 20.0f;
      }
      osc_out[k] = dsp::oscillator_process(osc, fm_in, in_l, in_r);
    }

    // 8. Ring combinator: the combination replaces Osc1 (mode 5) or Osc2
    // (mode 6) and follows that oscillator's level, envelope and route.
    if (s.fm_mode == 5 && s.osc[0].enabled && s.osc[1].enabled) {
      osc_out[0] = {ring_combine(s.ring_combinator, osc_out[0].first, osc_out[1].first),
                    ring_combine(s.ring_combinator, osc_out[0].second, osc_out[1].second)};
    } else if (s.fm_mode == 6 && s.osc[1].enabled && s.osc[2].enabled) {
      osc_out[1] = {ring_combine(s.ring_combinator_2, osc_out[1].first, osc_out[2].first),
                    ring_combine(s.ring_combinator_2, osc_out[1].second, osc_out[2].second)};
    }

    // 9. Mixer.
    Stereo bus1{0.0f, 0.0f}, bus2{0.0f, 0.0f};
    for (std::size_t k = 0; k < kSynthOscCount; ++k) {
      const SynthOscParams& op = s.osc[k];
      if (!sources.osc[k]) continue;
      const float g = std::clamp(op.level + m[3 + k], 0.0f, 2.0f) * gains.osc[k];
      route_into(op.route, {osc_out[k].first * g, osc_out[k].second * g}, bus1, bus2);
    }

    // 10. Noise unison, each unit with its pan gains.
    if (noise_on) {
      Stereo noise{0.0f, 0.0f};
      for (std::size_t j = 0; j < unison; ++j) {
        dsp::NoiseSource& unit = voice.noise_units[j];
        const float a = dsp::noise_process(unit);
        const float b = s.noise.stereo ? dsp::noise_process(unit) : a;
        if (unison == 1) {
          noise = {a, b};
        } else {
          noise.first += noise_gain_left[j] * a;
          noise.second += noise_gain_right[j] * b;
        }
      }
      if (unison > 1) noise = {noise.first * unison_norm, noise.second * unison_norm};
      const float g = std::clamp(s.noise.level + m[56], 0.0f, 2.0f) * gains.amp;
      route_into(s.noise.route, {noise.first * g, noise.second * g}, bus1, bus2);
    }

    // 11. Flavor stages, pre-filter gain and low-cut.
    // 2^0 is exactly 1: without modulation the exponential is skipped.
    const float flavor_semitones = m[59] * 60.0f;
    const float flavor_ratio = flavor_semitones == 0.0f ? 1.0f : std::exp2(flavor_semitones / 12.0f);
    const float flavor_cutoff = std::clamp(s.flavor_cutoff * flavor_ratio, 20.0f, 20000.0f);
    voice.flavor[0].cutoff = flavor_cutoff;
    voice.flavor[1].cutoff = flavor_cutoff;
    float* z = voice.lowcut_state.data();
    if (split) {
      const dsp::StereoSample f1 = dsp::voice_filter_update(voice.flavor[0], bus1.first, bus1.second);
      const dsp::StereoSample f2 = dsp::voice_filter_update(voice.flavor[1], bus2.first, bus2.second);
      bus1 = {lowcut(f1.left * pre_gain, z + 0, lowcut_stages, lowcut_coef),
              lowcut(f1.right * pre_gain, z + 4, lowcut_stages, lowcut_coef)};
      bus2 = {lowcut(f2.left * pre_gain, z + 8, lowcut_stages, lowcut_coef),
              lowcut(f2.right * pre_gain, z + 12, lowcut_stages, lowcut_coef)};
    } else {
      // Both buses carry the same signal: a source on both counts twice.
      const dsp::StereoSample f =
          dsp::voice_filter_update(voice.flavor[0], bus1.first + bus2.first, bus1.second + bus2.second);
      bus1 = {lowcut(f.left * pre_gain, z + 0, lowcut_stages, lowcut_coef),
              lowcut(f.right * pre_gain, z + 4, lowcut_stages, lowcut_coef)};
      bus2 = bus1;
    }

    // 12-13. Filter targets and the filter section.
    const auto [routing, targets] = voice_filter_sample_targets(voice, m, split);
    Stereo y;
    if (!oversample) {
      y = voice_filter_section(voice, routing, targets, bus1.first, bus1.second, bus2.first, bus2.second);
    } else {
      const Stereo b1l = interpolate(voice.interpolators[0], bus1.first);
      const Stereo b1r = interpolate(voice.interpolators[1], bus1.second);
      // Unsplit, the filter section reads bus 1 only: the bus-2 interpolators
      // just take their sample.
      const Stereo b2l =
          split ? interpolate(voice.interpolators[2], bus2.first) : shift_only(voice.interpolators[2], bus2.first);
      const Stereo b2r =
          split ? interpolate(voice.interpolators[3], bus2.second) : shift_only(voice.interpolators[3], bus2.second);
      const Stereo ya = voice_filter_section(voice, routing, targets, b1l.first, b1r.first, b2l.first, b2r.first);
      const Stereo yb = voice_filter_section(voice, routing, targets, b1l.second, b1r.second, b2l.second, b2r.second);
      y = {decimate(voice.decimator_left, ya.first, yb.first), decimate(voice.decimator_right, ya.second, yb.second)};
    }

    // 14. Output stage.
    const float volume = std::clamp(s.volume + m[53], 0.0f, 2.0f);
    float fade_in = 1.0f;
    if (voice.fade_in > 0) {
      fade_in = 1.0f - static_cast<float>(voice.fade_in) / 64.0f;
      --voice.fade_in;
    }
    float steal = 1.0f;
    if (voice.stolen) {
      voice.steal_fade -= steal_step;
      // The sum of float steps misses 0 by a few units in the last place; a
      // remainder below 1 % of a step counts as the end of the fade, so the
      // voice is silent after exactly 0.005·fs samples where that is whole.
      if (voice.steal_fade <= 0.01f * steal_step) {
        voice.steal_fade = 0.0f;
        voice.in_use = false;
        steal = 0.0f;
      } else {
        steal = voice.steal_fade;
      }
    }
    const float g = volume * gains.peak * velocity_gain * vca_gain * fade_in * steal;
    const float l = y.first * g;
    const float r = y.second * g;
    const float pan = std::clamp(s.pan + m[54], -1.0f, 1.0f);
    const float width = std::clamp(s.width + m[55], -1.0f, 1.0f);
    const float mid = (l + r) / 2.0f;
    const float side = (l - r) / 2.0f * (width + 1.0f);
    out_left[i] = (mid + side) * (1.0f - pan) * 0.70710677f;
    out_right[i] = (mid - side) * (1.0f + pan) * 0.70710677f;
  }

  finish_block(voice, out_left, out_right, n);
}

}  // namespace orvane::synth
