// The parameter snapshot: which field every parameter reaches and how its
// value is converted, the incremental groups (re-running the group of one
// changed id must give what a full mapping gives), the voice's starting
// snapshot and the migration of the retired oscillator type.
#include "plugins/synth/dsp/synth_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "plugins/synth/param_table.h"

namespace orvane::synth {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
using Values = std::array<double, kSynthParamCount>;
using Reader = std::function<double(const SynthParams&)>;

// One parameter: the id set to `value` (all others at their defaults) must
// show up as `expected` in the field `read` picks.
struct Case {
  uint32_t id;
  double value;
  double expected;
  Reader read;
  std::string what;
};

SynthParams map_with(uint32_t id, double value) {
  Values v = default_param_values();
  v[id] = value;
  return map_all_settings(v);
}

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const SynthParams p = map_with(c.id, c.value);
    EXPECT_EQ(c.read(p), c.expected) << c.what << " id " << c.id << " value " << c.value;
  }
}

// A value no default takes, exactly representable as a float.
double distinct(uint32_t id) { return 0.3125 + id / 4096.0; }

// ------------------------------------------------------------- field table

std::vector<Case> field_cases() {
  std::vector<Case> cases;
  const auto add = [&](uint32_t id, double value, double expected, Reader read, std::string what) {
    cases.push_back({id, value, expected, std::move(read), std::move(what)});
  };
  const auto add_float = [&](uint32_t id, Reader read, std::string what) {
    add(id, distinct(id), distinct(id), std::move(read), std::move(what));
  };
  // A flag set to the opposite of its default.
  const auto add_flag = [&](uint32_t id, Reader read, std::string what) {
    const double v = default_param_values()[id] > 0.5 ? 0.0 : 1.0;
    add(id, v, v, std::move(read), std::move(what));
  };

  // Oscillators.
  struct OscFloat {
    uint32_t ids[3];
    float SynthOscParams::*field;
    const char* name;
  };
  const OscFloat osc_floats[] = {
      {{3, 13, 23}, &SynthOscParams::fine, "fine"},
      {{4, 14, 24}, &SynthOscParams::shape, "shape"},
      {{5, 15, 25}, &SynthOscParams::skew, "skew"},
      {{6, 16, 27}, &SynthOscParams::level, "level"},
      {{9, 19, 30}, &SynthOscParams::unison_detune, "unison_detune"},
      {{262, 263, 264}, &SynthOscParams::unison_spread, "unison_spread"},
      {{184, 185, 186}, &SynthOscParams::sync, "sync"},
      {{290, 291, 292}, &SynthOscParams::fm_depth, "fm_depth"},
      {{305, 306, 307}, &SynthOscParams::sub_level, "sub_level"},
      {{611, 612, 613}, &SynthOscParams::pulse_width, "pulse_width"},
  };
  struct OscByte {
    uint32_t ids[3];
    uint8_t SynthOscParams::*field;
    double value, expected;
    const char* name;
  };
  const OscByte osc_bytes[] = {
      {{190, 191, 192}, &SynthOscParams::waveform, 7, 7, "waveform"},
      {{314, 315, 316}, &SynthOscParams::sub_octave, 1, 1, "sub_octave"},
      {{311, 312, 313}, &SynthOscParams::shaper, 23.7, 23, "shaper"},
      {{712, 713, 714}, &SynthOscParams::wavetable, 9, 9, "wavetable"},
      {{8, 18, 29}, &SynthOscParams::unison_voices, 9, 10, "unison_voices"},
      {{0, 10, 20}, &SynthOscParams::kind, 6, 6, "kind"},
      {{178, 179, 180}, &SynthOscParams::phase_mode, 1, 1, "phase_mode"},
      {{704, 705, 706}, &SynthOscParams::route, 2, 2, "route"},
  };
  struct OscFlag {
    uint32_t ids[3];
    bool SynthOscParams::*field;
    const char* name;
  };
  const OscFlag osc_flags[] = {
      {{7, 17, 28}, &SynthOscParams::enabled, "enabled"},     {{308, 309, 310}, &SynthOscParams::pm_mode, "pm_mode"},
      {{671, 672, 673}, &SynthOscParams::sub_one, "sub_one"}, {{648, 649, 650}, &SynthOscParams::mute, "mute"},
      {{665, 666, 667}, &SynthOscParams::solo, "solo"},
  };
  for (std::size_t n = 0; n < 3; ++n) {
    const std::string osc = "osc" + std::to_string(n + 1) + ".";
    for (const OscFloat& f : osc_floats) {
      add_float(
          f.ids[n], [n, m = f.field](const SynthParams& p) { return p.osc[n].*m; }, osc + f.name);
    }
    for (const OscByte& f : osc_bytes) {
      add(
          f.ids[n], f.value, f.expected, [n, m = f.field](const SynthParams& p) { return p.osc[n].*m; }, osc + f.name);
    }
    for (const OscFlag& f : osc_flags) {
      add_flag(
          f.ids[n], [n, m = f.field](const SynthParams& p) { return p.osc[n].*m; }, osc + f.name);
    }
    add(
        std::array<uint32_t, 3>{1, 11, 21}[n], 5, 2, [n](const SynthParams& p) { return p.osc[n].octave; },
        osc + "octave");
    add(
        std::array<uint32_t, 3>{2, 12, 22}[n], 20, 8, [n](const SynthParams& p) { return p.osc[n].semitone; },
        osc + "semitone");
  }
  add_float(
      26, [](const SynthParams& p) { return p.osc[2].formant; }, "osc3.formant");

  // Values every oscillator reads alike: each of the three must show them.
  const std::pair<uint32_t, float SynthOscParams::*> shared_floats[] = {
      {317, &SynthOscParams::fm2_feedback},       {593, &SynthOscParams::fm2_offset},
      {594, &SynthOscParams::fm2_phase},          {600, &SynthOscParams::fm3_frequency},
      {602, &SynthOscParams::fm3_feedback},       {596, &SynthOscParams::sine_lowcut},
      {597, &SynthOscParams::sine_highcut},       {598, &SynthOscParams::window_lowcut},
      {599, &SynthOscParams::window_highcut},     {617, &SynthOscParams::sh_lowcut},
      {618, &SynthOscParams::sh_highcut},         {615, &SynthOscParams::wavetable_skew},
      {616, &SynthOscParams::wavetable_saturate}, {619, &SynthOscParams::string_tone_lp},
      {620, &SynthOscParams::string_tone_hp},     {646, &SynthOscParams::string_dual_detune},
      {647, &SynthOscParams::string_dual_decay},
  };
  for (std::size_t n = 0; n < 3; ++n) {
    const std::string osc = "osc" + std::to_string(n + 1) + " shared ";
    for (auto [id, m] : shared_floats) {
      add_float(
          id, [n, m = m](const SynthParams& p) { return p.osc[n].*m; }, osc + std::to_string(id));
    }
    for (std::size_t k = 0; k < kSynthPartials; ++k) {
      add_float(
          682 + k, [n, k](const SynthParams& p) { return p.osc[n].partials[k]; }, osc + "partial");
    }
    add(
        595, 1, 1, [n](const SynthParams& p) { return p.osc[n].fm2_feedback_mode; }, osc + "fm2_feedback_mode");
    add(
        601, 1, 1, [n](const SynthParams& p) { return p.osc[n].fm3_feedback_mode; }, osc + "fm3_feedback_mode");
    add(
        645, 2, 2, [n](const SynthParams& p) { return p.osc[n].wavetable_sampler_mode; }, osc + "sampler_mode");
    add_flag(
        669, [n](const SynthParams& p) { return p.osc[n].string_oversample; }, osc + "string_oversample");
  }

  // Envelopes: the amplitude envelope's settings other than the four times
  // and levels are also the oscillator envelopes'.
  using EnvOf = std::function<const SynthEnvelopeParams&(const SynthParams&)>;
  const EnvOf amp = [](const SynthParams& p) -> const SynthEnvelopeParams& { return p.amp_envelope; };
  const EnvOf filt = [](const SynthParams& p) -> const SynthEnvelopeParams& { return p.filter_envelope; };
  std::vector<std::pair<EnvOf, std::string>> amp_like = {{amp, "amp"}};
  for (std::size_t n = 0; n < 3; ++n) {
    amp_like.push_back({[n](const SynthParams& p) -> const SynthEnvelopeParams& { return p.osc_envelopes->at(n); },
                        "osc_env" + std::to_string(n + 1)});
  }
  const std::pair<float SynthEnvelopeParams::*, const char*> times[] = {
      {&SynthEnvelopeParams::attack, "attack"},
      {&SynthEnvelopeParams::decay, "decay"},
      {&SynthEnvelopeParams::sustain, "sustain"},
      {&SynthEnvelopeParams::release, "release"},
  };
  const uint32_t time_ids[5] = {46, 720, 724, 728, 51};
  for (std::size_t e = 0; e < 5; ++e) {
    const EnvOf env = e < 4 ? amp_like[e].first : filt;
    const std::string name = e < 4 ? amp_like[e].second : "filter_env";
    for (std::size_t t = 0; t < 4; ++t) {
      add_float(
          time_ids[e] + t, [env, m = times[t].first](const SynthParams& p) { return env(p).*m; },
          name + "." + times[t].second);
    }
  }
  struct EnvShared {
    uint32_t amp_id, filter_id;
    std::function<double(const SynthEnvelopeParams&)> read;
    double value, expected;
    const char* name;
  };
  const EnvShared env_shared[] = {
      {318, 319, [](const SynthEnvelopeParams& e) { return e.uber_release; }, 0.375, 0.375, "uber_release"},
      {656, 659, [](const SynthEnvelopeParams& e) { return e.attack_curve; }, 3, 2, "attack_curve"},
      {657, 660, [](const SynthEnvelopeParams& e) { return e.decay_curve; }, 2, 1, "decay_curve"},
      {658, 661, [](const SynthEnvelopeParams& e) { return e.release_curve; }, 3, 2, "release_curve"},
      {50, 55, [](const SynthEnvelopeParams& e) { return e.mode; }, 1, 1, "mode"},
      {268, 269, [](const SynthEnvelopeParams& e) { return e.retrigger; }, 1, 1, "retrigger"},
      {282, 283, [](const SynthEnvelopeParams& e) { return e.tempo_sync; }, 1, 1, "tempo_sync"},
      {323, 324, [](const SynthEnvelopeParams& e) { return e.gated_release; }, 1, 1, "gated_release"},
      {676, 677, [](const SynthEnvelopeParams& e) { return e.correct_analog; }, 1, 1, "correct_analog"},
  };
  for (const EnvShared& s : env_shared) {
    for (const auto& [env, name] : amp_like) {
      add(
          s.amp_id, s.value, s.expected, [env = env, r = s.read](const SynthParams& p) { return r(env(p)); },
          name + "." + s.name);
    }
    add(
        s.filter_id, s.value, s.expected, [filt, r = s.read](const SynthParams& p) { return r(filt(p)); },
        std::string("filter_env.") + s.name);
  }
  // The global curves reach every envelope whose own curve is 0 (the default).
  const std::pair<uint32_t, uint8_t SynthEnvelopeParams::*> globals[] = {
      {194, &SynthEnvelopeParams::attack_curve},
      {195, &SynthEnvelopeParams::decay_curve},
      {196, &SynthEnvelopeParams::release_curve},
  };
  for (auto [id, m] : globals) {
    for (const auto& [env, name] : amp_like) {
      add(
          id, 2, 2, [env = env, m = m](const SynthParams& p) { return env(p).*m; }, name + " global curve");
    }
    add(
        id, 1, 1, [filt, m = m](const SynthParams& p) { return filt(p).*m; }, "filter_env global curve");
  }

  // Filters.
  for (std::size_t f = 0; f < 2; ++f) {
    const auto filter = [f](const SynthParams& p) -> const SynthFilterParams& { return f ? p.filter2 : p.filter1; };
    const std::string name = f ? "filter2." : "filter1.";
    const uint32_t first = f ? 39 : 32;
    const float SynthFilterParams::*floats[] = {&SynthFilterParams::cutoff, &SynthFilterParams::resonance,
                                                &SynthFilterParams::eg_amount, &SynthFilterParams::key_track,
                                                &SynthFilterParams::drive};
    for (std::size_t k = 0; k < 5; ++k) {
      add_float(
          first + k, [filter, m = floats[k]](const SynthParams& p) { return filter(p).*m; }, name + "float");
    }
    add_float(
        f ? 289 : 288, [filter](const SynthParams& p) { return filter(p).feedback_drive; }, name + "feedback_drive");
    add(
        f ? 38 : 31, 23, 23, [filter](const SynthParams& p) { return filter(p).filter_type; }, name + "type");
    add(
        f ? 38 : 31, 10, 1, [filter](const SynthParams& p) { return filter(p).filter_type; }, name + "type 10");
    add(
        f ? 139 : 138, 5, 5, [filter](const SynthParams& p) { return filter(p).saturation; }, name + "subtype");
    add(
        f ? 139 : 138, 9, 6, [filter](const SynthParams& p) { return filter(p).saturation; }, name + "subtype cap");
    add_flag(
        f ? 44 : 37, [filter](const SynthParams& p) { return filter(p).enabled; }, name + "enabled");
  }

  // Noise.
  add_float(
      120, [](const SynthParams& p) { return p.noise.level; }, "noise.level");
  add_float(
      733, [](const SynthParams& p) { return p.noise.spread; }, "noise.spread");
  add_float(
      122, [](const SynthParams& p) { return p.noise.filter_cutoff; }, "noise.filter_cutoff");
  add_float(
      123, [](const SynthParams& p) { return p.noise.filter_resonance; }, "noise.filter_resonance");
  add_float(
      261, [](const SynthParams& p) { return p.noise.color; }, "noise.color");
  add(
      732, 5, 5, [](const SynthParams& p) { return p.noise.unison; }, "noise.unison");
  add(
      732, 0, 1, [](const SynthParams& p) { return p.noise.unison; }, "noise.unison 0");
  add(
      732, 200, 8, [](const SynthParams& p) { return p.noise.unison; }, "noise.unison cap");
  add(
      609, 1, 1, [](const SynthParams& p) { return p.noise.color_mode; }, "noise.color_mode");
  add(
      121, 12, 12, [](const SynthParams& p) { return p.noise.filter_type; }, "noise.filter_type");
  add(
      121, 13, 1, [](const SynthParams& p) { return p.noise.filter_type; }, "noise.filter_type 13");
  add(
      119, 1, 1, [](const SynthParams& p) { return p.noise.noise_type; }, "noise.noise_type");
  add(
      119, 7, 2, [](const SynthParams& p) { return p.noise.noise_type; }, "noise.noise_type 7");
  add(
      707, 0, 0, [](const SynthParams& p) { return p.noise.route; }, "noise.route");
  add_flag(
      124, [](const SynthParams& p) { return p.noise.filter_on; }, "noise.filter_on");
  add_flag(
      125, [](const SynthParams& p) { return p.noise.enabled; }, "noise.enabled");
  add_flag(
      592, [](const SynthParams& p) { return p.noise.stereo; }, "noise.stereo");
  add_flag(
      651, [](const SynthParams& p) { return p.noise.mute; }, "noise.mute");
  add_flag(
      668, [](const SynthParams& p) { return p.noise.solo; }, "noise.solo");

  // LFOs.
  const uint32_t lfo_rate[] = {61, 66, 197, 212, 227, 242};
  const uint32_t lfo_shape[] = {62, 67, 198, 213, 228, 243};
  const uint32_t lfo_amount[] = {63, 68, 199, 214, 229, 244};
  const uint32_t lfo_deform[] = {64, 69, 200, 215, 230, 245};
  const uint32_t lfo_trigger[] = {65, 70, 201, 216, 231, 246};
  const uint32_t lfo_sync_mode[] = {144, 152, 202, 217, 232, 247};
  const uint32_t lfo_sync_div[] = {145, 153, 203, 218, 233, 248};
  const uint32_t lfo_env[] = {146, 154, 204, 219, 234, 249};
  const uint32_t lfo_phase[] = {182, 183, 210, 225, 240, 255};
  const uint32_t lfo_unipolar[] = {188, 189, 211, 226, 241, 256};
  for (std::size_t n = 0; n < 6; ++n) {
    const std::string name = "lfo" + std::to_string(n + 1) + ".";
    const auto lfo = [n](const SynthParams& p) -> const SynthLfoParams& { return p.lfos[n]; };
    add_float(
        lfo_rate[n], [lfo](const SynthParams& p) { return lfo(p).rate; }, name + "rate");
    add_float(
        lfo_amount[n], [lfo](const SynthParams& p) { return lfo(p).amount; }, name + "amount");
    add_float(
        lfo_deform[n], [lfo](const SynthParams& p) { return lfo(p).deform; }, name + "deform");
    const float SynthLfoParams::*env[] = {&SynthLfoParams::env_delay,   &SynthLfoParams::env_attack,
                                          &SynthLfoParams::env_hold,    &SynthLfoParams::env_decay,
                                          &SynthLfoParams::env_sustain, &SynthLfoParams::env_release};
    for (std::size_t k = 0; k < 6; ++k) {
      add_float(
          lfo_env[n] + k, [lfo, m = env[k]](const SynthParams& p) { return lfo(p).*m; }, name + "env");
    }
    add_float(
        lfo_phase[n], [lfo](const SynthParams& p) { return lfo(p).start_phase; }, name + "start_phase");
    add(
        698 + n, 2, 2, [lfo](const SynthParams& p) { return lfo(p).deform_type; }, name + "deform_type");
    add(
        lfo_sync_div[n], 7, 7, [lfo](const SynthParams& p) { return lfo(p).sync_div; }, name + "sync_div");
    add(
        lfo_sync_div[n], 40, 16, [lfo](const SynthParams& p) { return lfo(p).sync_div; }, name + "sync_div cap");
    add(
        lfo_shape[n], 5, 5, [lfo](const SynthParams& p) { return lfo(p).shape; }, name + "shape");
    add(
        lfo_shape[n], 12, 9, [lfo](const SynthParams& p) { return lfo(p).shape; }, name + "shape cap");
    add(
        lfo_trigger[n], 0, 0, [lfo](const SynthParams& p) { return lfo(p).trigger; }, name + "trigger");
    add(
        lfo_trigger[n], 9, 2, [lfo](const SynthParams& p) { return lfo(p).trigger; }, name + "trigger 9");
    add(
        lfo_sync_mode[n], 0, 0, [lfo](const SynthParams& p) { return lfo(p).sync_mode; }, name + "sync_mode");
    add(
        lfo_sync_mode[n], 0.4, 0, [lfo](const SynthParams& p) { return lfo(p).sync_mode; }, name + "sync_mode 0.4");
    add_flag(
        lfo_unipolar[n], [lfo](const SynthParams& p) { return lfo(p).unipolar; }, name + "unipolar");
    add_flag(
        276 + n, [lfo](const SynthParams& p) { return lfo(p).env_tempo_sync; }, name + "env_tempo_sync");

    const auto scene = [n](const SynthParams& p) -> const SynthLfoParams& { return p.scene_lfos[n]; };
    const std::string sname = "scene_lfo" + std::to_string(n + 1) + ".";
    const uint32_t s0 = 621 + 4 * n;
    add_float(
        s0, [scene](const SynthParams& p) { return scene(p).rate; }, sname + "rate");
    add(
        s0 + 1, 5, 5, [scene](const SynthParams& p) { return scene(p).shape; }, sname + "shape");
    add(
        s0 + 1, 11, 9, [scene](const SynthParams& p) { return scene(p).shape; }, sname + "shape 11");
    add_float(
        s0 + 2, [scene](const SynthParams& p) { return scene(p).amount; }, sname + "amount");
    add_float(
        s0 + 3, [scene](const SynthParams& p) { return scene(p).deform; }, sname + "deform");
  }

  // Modulation routes (the default source 0 and target 15 are valid).
  for (std::size_t r = 0; r < 12; ++r) {
    const std::string name = "route" + std::to_string(r + 1) + ".";
    const auto route = [r](const SynthParams& p) -> const SynthModRoute& { return p.mod_routes[r]; };
    add(
        85 + 3 * r, -0.5, -0.5, [route](const SynthParams& p) { return route(p).depth; }, name + "depth");
    add(
        85 + 3 * r, -0.5, 1, [route](const SynthParams& p) { return route(p).active; }, name + "active");
    add(
        84 + 3 * r, 40, 40, [route](const SynthParams& p) { return route(p).target; }, name + "target");
    add(
        83 + 3 * r, 30, 30, [route](const SynthParams& p) { return route(p).source; }, name + "source");
    add(
        293 + r, 3, 3, [route](const SynthParams& p) { return route(p).curve; }, name + "curve");
    add(
        293 + r, 7, 4, [route](const SynthParams& p) { return route(p).curve; }, name + "curve cap");
  }

  // Multi-segment envelope and step sequencer.
  for (std::size_t k = 0; k < kSynthMsegNodes; ++k) {
    const uint32_t id = k < 32 ? 328 + k : 394 + (k - 32);
    add_float(
        id, [k](const SynthParams& p) { return p.mseg_nodes[k]; }, "mseg node " + std::to_string(k + 1));
  }
  for (std::size_t k = 0; k < kSynthMsegCurves; ++k) {
    const uint32_t id = k < 31 ? 360 + k : 490 + (k - 31);
    add(
        id, 15, 15, [k](const SynthParams& p) { return p.mseg_curves[k]; }, "mseg curve " + std::to_string(k + 1));
  }
  add(
      360, 16, 0, [](const SynthParams& p) { return p.mseg_curves[0]; }, "mseg curve 16");
  add(
      391, 5, 5, [](const SynthParams& p) { return p.mseg_loop_start; }, "mseg_loop_start");
  add(
      392, 100, 100, [](const SynthParams& p) { return p.mseg_loop_end; }, "mseg_loop_end");
  add(
      586, 2, 2, [](const SynthParams& p) { return p.mseg_loop_mode; }, "mseg_loop_mode");
  add(
      586, 3, 0, [](const SynthParams& p) { return p.mseg_loop_mode; }, "mseg_loop_mode 3");
  add(
      679, 4660, 4660, [](const SynthParams& p) { return p.mseg_retrig_amp; }, "mseg_retrig_amp");
  add(
      680, 70000, 65535, [](const SynthParams& p) { return p.mseg_retrig_filter; }, "mseg_retrig_filter");
  for (std::size_t k = 0; k < kSynthSteps; ++k) {
    add_float(
        160 + k, [k](const SynthParams& p) { return p.step_values[k]; }, "step " + std::to_string(k + 1));
  }
  add(
      176, 3, 3, [](const SynthParams& p) { return p.step_loop_start; }, "step_loop_start");
  add(
      177, 9.9, 9, [](const SynthParams& p) { return p.step_loop_end; }, "step_loop_end");
  add(
      177, -4, 0, [](const SynthParams& p) { return p.step_loop_end; }, "step_loop_end negative");
  add_float(
      193, [](const SynthParams& p) { return p.step_shuffle; }, "step_shuffle");
  add(
      285, 43690, 43690, [](const SynthParams& p) { return p.step_trig_amp; }, "step_trig_amp");
  add(
      286, 255, 255, [](const SynthParams& p) { return p.step_trig_filter; }, "step_trig_filter");

  // Global fields.
  const std::pair<uint32_t, float SynthParams::*> global_floats[] = {
      {140, &SynthParams::filter_balance},
      {131, &SynthParams::flavor_cutoff},
      {132, &SynthParams::flavor_resonance},
      {187, &SynthParams::fm_depth},
      {81, &SynthParams::portamento},
      {77, &SynthParams::volume},
      {78, &SynthParams::pan},
      {79, &SynthParams::width},
      {82, &SynthParams::pitch_bend_range},
      {266, &SynthParams::bend_up},
      {267, &SynthParams::bend_down},
      {275, &SynthParams::bend_smooth},
      {141, &SynthParams::drift},
      {321, &SynthParams::string_stereo_spread},
      {322, &SynthParams::wavetable_keytrack},
      {587, &SynthParams::pre_filter_gain},
      {588, &SynthParams::vca_level},
      {589, &SynthParams::vca_velocity_sense},
      {610, &SynthParams::filter_lowcut},
      {606, &SynthParams::sh_noise_correlation},
      {607, &SynthParams::sh_noise_width},
      {608, &SynthParams::sh_noise_sync},
      {614, &SynthParams::filter_feedback},
      {652, &SynthParams::twist_aux_mix},
      {674, &SynthParams::twist_lpg_response},
      {675, &SynthParams::twist_lpg_decay},
  };
  for (auto [id, m] : global_floats) {
    add_float(
        id, [m = m](const SynthParams& p) { return p.*m; }, "global " + std::to_string(id));
  }
  struct GlobalByte {
    uint32_t id;
    uint8_t SynthParams::*field;
    double value, expected;
  };
  const GlobalByte global_bytes[] = {
      {326, &SynthParams::tuning_scale, 7, 7},      {327, &SynthParams::root_note, 72, 72},
      {327, &SynthParams::root_note, 300, 255},     {655, &SynthParams::lowcut_slope, 3, 3},
      {710, &SynthParams::ring_combinator, 10, 10}, {711, &SynthParams::ring_combinator_2, 4, 4},
      {133, &SynthParams::fm_mode, 6, 6},           {133, &SynthParams::fm_mode, 12, 9},
      {45, &SynthParams::filter_routing, 5, 5},     {45, &SynthParams::filter_routing, 8, 7},
      {142, &SynthParams::play_mode, 3, 3},         {142, &SynthParams::play_mode, 15, 7},
      {143, &SynthParams::priority, 4, 4},          {143, &SynthParams::priority, 9, 6},
      {130, &SynthParams::flavor_type, 3, 3},       {130, &SynthParams::flavor_type, 5, 4},
      {181, &SynthParams::glide_curve, 1, 1},       {181, &SynthParams::glide_curve, 6, 2},
  };
  for (const GlobalByte& b : global_bytes) {
    add(
        b.id, b.value, b.expected, [m = b.field](const SynthParams& p) { return p.*m; },
        "global " + std::to_string(b.id));
  }
  const std::pair<uint32_t, bool SynthParams::*> global_flags[] = {
      {265, &SynthParams::glissando},
      {272, &SynthParams::tempo_sync},
      {273, &SynthParams::retrigger_at_scale_degrees},
      {274, &SynthParams::mpe_enabled},
      {590, &SynthParams::cutoff_offset},
      {591, &SynthParams::res_link},
      {653, &SynthParams::repeat_key_mode},
      {654, &SynthParams::pedal_mode},
      {715, &SynthParams::oversample},
  };
  for (auto [id, m] : global_flags) {
    add_flag(
        id, [m = m](const SynthParams& p) { return p.*m; }, "global flag " + std::to_string(id));
  }
  return cases;
}

TEST(SynthParams, EveryParameterReachesItsField) {
  const std::vector<Case> cases = field_cases();
  run_cases(cases);
  // Every id the mappings read is covered: all rows but the unmapped ones.
  std::set<uint32_t> covered;
  for (const Case& c : cases) covered.insert(c.id);
  const std::set<uint32_t> unmapped = {71, 72, 73, 74, 75, 76, 80, 271, 393, 603, 604, 605, 670, 708, 709};
  for (const ParamSpec& row : synth_param_table()) {
    EXPECT_NE(covered.count(row.id) == 1, unmapped.count(row.id) == 1) << row.id;
  }
}

// --------------------------------------------------------- conversions

TEST(SynthParams, ValueConversions) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, uint8_t> bytes[] = {{0, 0},       {7.9, 7},   {255, 255}, {255.9, 255}, {256, 255},
                                              {1e300, 255}, {inf, 255}, {-0.5, 0},  {-inf, 0},    {kNan, 0}};
  for (auto [v, b] : bytes) EXPECT_EQ(synth_value_byte(v), b) << v;
  const std::pair<double, bool> flags[] = {{0.5, false}, {0.5000001, true}, {1, true}, {kNan, false}, {-1, false}};
  for (auto [v, f] : flags) EXPECT_EQ(synth_value_flag(v), f) << v;
  EXPECT_TRUE(std::isnan(synth_value_float(kNan)));
  EXPECT_EQ(synth_value_float(0.1), 0.1f);

  // The oscillator kind of each Type: 1 and 5 are Classic, 14 and up Audio In.
  const std::pair<double, uint8_t> kinds[] = {{0, 0},     {1, 0},   {2, 2},   {3, 3},    {4, 4},   {5, 0},   {6, 6},
                                              {7, 7},     {8, 8},   {9, 9},   {10, 10},  {11, 11}, {12, 12}, {13, 13},
                                              {13.9, 13}, {14, 11}, {20, 11}, {1e9, 11}, {-3, 0},  {kNan, 0}};
  for (auto [v, k] : kinds) EXPECT_EQ(synth_osc_kind_from_type(v), k) << v;

  // Octave and semitone offsets, and the unison count, at their edges.
  const struct {
    uint32_t id;
    double value;
    double expected;
    Reader read;
  } offsets[] = {
      {1, 0, -3, [](const SynthParams& p) { return p.osc[0].octave; }},
      {1, 6, 3, [](const SynthParams& p) { return p.osc[0].octave; }},
      {1, 2.9, -1, [](const SynthParams& p) { return p.osc[0].octave; }},
      {1, kNan, -3, [](const SynthParams& p) { return p.osc[0].octave; }},
      {12, 0, -12, [](const SynthParams& p) { return p.osc[1].semitone; }},
      {12, 24, 12, [](const SynthParams& p) { return p.osc[1].semitone; }},
      // A damaged saved state must not wrap around the byte to a huge offset.
      {1, -200, -3, [](const SynthParams& p) { return p.osc[0].octave; }},
      {1, 300, 3, [](const SynthParams& p) { return p.osc[0].octave; }},
      {12, 1e9, 12, [](const SynthParams& p) { return p.osc[1].semitone; }},
      {29, 0, 1, [](const SynthParams& p) { return p.osc[2].unison_voices; }},
      {29, 15, 16, [](const SynthParams& p) { return p.osc[2].unison_voices; }},
      // A stored value far out of range must not wrap the count to 0 voices.
      {29, 255, 16, [](const SynthParams& p) { return p.osc[2].unison_voices; }},
      {29, kNan, 1, [](const SynthParams& p) { return p.osc[2].unison_voices; }},
      {178, 5, 2, [](const SynthParams& p) { return p.osc[0].phase_mode; }},
      {704, 3, 1, [](const SynthParams& p) { return p.osc[0].route; }},
      {704, kNan, 0, [](const SynthParams& p) { return p.osc[0].route; }},
  };
  for (const auto& c : offsets) EXPECT_EQ(c.read(map_with(c.id, c.value)), c.expected) << c.id << " " << c.value;
}

// The three envelope curves: an envelope's own curve 1..3 gives 0..2, and 0
// defers to the global curve.
TEST(SynthParams, EnvelopeCurveRule) {
  const struct {
    double own, global;
    uint8_t expected;
  } cases[] = {
      {0, 2, 2}, {0, 1, 1}, {0, 0, 0}, {0, 3, 0},    {0, kNan, 0}, {1, 2, 0},   {2, 2, 1},
      {3, 0, 2}, {3, 2, 2}, {4, 2, 0}, {kNan, 1, 1}, {-1, 2, 2},   {1e9, 1, 0},
  };
  for (const auto& c : cases) {
    Values v = default_param_values();
    v[659] = c.own;  // Filter EG attack curve
    v[194] = c.global;
    v[656] = c.own;  // Amp EG attack curve: the oscillator envelopes follow it
    const SynthParams p = map_all_settings(v);
    EXPECT_EQ(p.filter_envelope.attack_curve, c.expected) << c.own << " " << c.global;
    EXPECT_EQ(p.amp_envelope.attack_curve, c.expected) << c.own << " " << c.global;
    ASSERT_TRUE(p.osc_envelopes.has_value());
    for (const SynthEnvelopeParams& e : *p.osc_envelopes) EXPECT_EQ(e.attack_curve, c.expected);
  }
}

TEST(SynthParams, ModRouteValidity) {
  const struct {
    double source, target;
    bool written;
  } cases[] = {
      {0, 0, true},    {12, 30, true},  {14, 35, true},  {17, 56, true},  {26, 58, true},   {44, 94, true},
      {13, 15, false}, {18, 15, false}, {25, 15, false}, {45, 15, false}, {255, 15, false}, {0, 31, false},
      {0, 34, false},  {0, 57, false},  {0, 95, false},  {0, 300, false}, {kNan, 15, true},  // NaN reads as source 0
  };
  for (const auto& c : cases) {
    Values v = default_param_values();
    // Route 1 held a different valid route before.
    v[83] = 1;
    v[84] = 20;
    v[85] = 0.75;
    v[293] = 2;
    SynthParams p = map_all_settings(v);
    const SynthModRoute before = p.mod_routes[0];
    v[83] = c.source;
    v[84] = c.target;
    v[85] = -0.25;
    v[293] = 1;
    map_mod_routes(p, v);
    if (c.written) {
      EXPECT_EQ(p.mod_routes[0].source, synth_value_byte(c.source));
      EXPECT_EQ(p.mod_routes[0].target, synth_value_byte(c.target));
      EXPECT_EQ(p.mod_routes[0].depth, -0.25f);
      EXPECT_EQ(p.mod_routes[0].curve, 1);
      EXPECT_TRUE(p.mod_routes[0].active);
    } else {
      // An incremental update keeps the route; a full mapping leaves it at
      // the inactive default.
      EXPECT_EQ(p.mod_routes[0], before) << c.source << " " << c.target;
      EXPECT_EQ(map_all_settings(v).mod_routes[0], SynthModRoute{}) << c.source << " " << c.target;
    }
    // The other routes are untouched by route 1's validity.
    EXPECT_EQ(p.mod_routes[1].target, 15);
  }

  const std::pair<double, bool> depths[] = {{0.0005, false}, {-0.002, true}, {0.001, false},
                                            {0.0011, true},  {0, false},     {kNan, false}};
  for (auto [d, active] : depths) EXPECT_EQ(map_with(85, d).mod_routes[0].active, active) << d;

  EXPECT_EQ(synth_mod_target_code(57), kSynthNoModTarget);
  EXPECT_EQ(synth_mod_target_code(94.9), 94);
  EXPECT_FALSE(synth_mod_source_valid(13));
  EXPECT_TRUE(synth_mod_source_valid(26));
}

TEST(SynthParams, SceneLfoConstantsIgnoreTheVoiceLfoSettings) {
  Values v = default_param_values();
  for (uint32_t id = 0; id < kSynthParamCount; ++id) {
    if (synth_param_spec(id)) v[id] = synth_param_spec(id)->max;  // everything at its maximum
  }
  const SynthParams p = map_all_settings(v);
  for (std::size_t n = 0; n < kSynthLfoCount; ++n) {
    const SynthLfoParams& s = p.scene_lfos[n];
    EXPECT_EQ(s.rate, 100.0f);
    EXPECT_EQ(s.amount, 1.0f);
    EXPECT_EQ(s.deform, 1.0f);
    EXPECT_EQ(s.shape, 9);
    EXPECT_EQ(s.env_delay, 0.0f);
    EXPECT_EQ(s.env_attack, 0.0f);
    EXPECT_EQ(s.env_hold, 0.0f);
    EXPECT_EQ(s.env_decay, 0.0f);
    EXPECT_EQ(s.env_sustain, 1.0f);
    EXPECT_EQ(s.env_release, 0.0f);
    EXPECT_EQ(s.start_phase, 0.0f);
    EXPECT_EQ(s.deform_type, 0);
    EXPECT_EQ(s.sync_div, 2);
    EXPECT_EQ(s.trigger, 0);
    EXPECT_TRUE(s.present);
    EXPECT_FALSE(s.sync_mode);
    EXPECT_FALSE(s.unipolar);
    EXPECT_FALSE(s.env_tempo_sync);
    EXPECT_TRUE(p.lfos[n].present);
    EXPECT_TRUE(p.lfos[n].sync_mode);
  }
}

TEST(SynthParams, RingCombinatorAndLoopModes) {
  const std::pair<double, uint8_t> rings[] = {{0, 0},  {1, 1},   {10, 10},  {10.9, 10},
                                              {11, 0}, {300, 0}, {kNan, 0}, {-2, 0}};
  for (auto [v, r] : rings) {
    EXPECT_EQ(map_with(710, v).ring_combinator, r) << v;
    EXPECT_EQ(map_with(711, v).ring_combinator_2, r) << v;
  }
  const std::pair<double, uint8_t> loop_modes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {255, 0}, {kNan, 0}};
  for (auto [v, m] : loop_modes) EXPECT_EQ(map_with(586, v).mseg_loop_mode, m) << v;
  const std::pair<double, uint8_t> curves[] = {{0, 0}, {1, 1}, {15, 15}, {15.5, 15}, {16, 0}, {kNan, 0}};
  for (auto [v, c] : curves) EXPECT_EQ(map_with(500, v).mseg_curves[41], c) << v;
  const std::pair<double, uint64_t> counts[] = {{kNan, 0}, {-1, 0}, {1e30, UINT64_MAX}, {126.7, 126}};
  for (auto [v, n] : counts) EXPECT_EQ(map_with(392, v).mseg_loop_end, n) << v;
}

// A NaN anywhere reads as 0 in every integer form and as false in every flag.
TEST(SynthParams, AllNanValues) {
  Values v;
  v.fill(kNan);
  const SynthParams p = map_all_settings(v);
  for (const SynthOscParams& o : p.osc) {
    EXPECT_EQ(o.kind, 0);
    EXPECT_EQ(o.octave, -3);
    EXPECT_EQ(o.semitone, -12);
    EXPECT_EQ(o.unison_voices, 1);
    EXPECT_EQ(o.route, 0);
    EXPECT_FALSE(o.enabled);
    EXPECT_TRUE(std::isnan(o.shape));
  }
  EXPECT_EQ(p.filter1.filter_type, 0);
  EXPECT_EQ(p.noise.unison, 1);
  EXPECT_EQ(p.root_note, 0);
  EXPECT_EQ(p.step_loop_end, 0u);
  EXPECT_EQ(p.step_trig_amp, 0);
  EXPECT_FALSE(p.oversample);
  for (const SynthLfoParams& l : p.lfos) {
    EXPECT_EQ(l.sync_div, 0);
    EXPECT_FALSE(l.sync_mode);
  }
  for (const SynthModRoute& r : p.mod_routes) {
    EXPECT_EQ(r.source, 0);
    EXPECT_EQ(r.target, 0);
    EXPECT_FALSE(r.active);
  }
}

// ------------------------------------------------------------ the groups

#define SAME(field) EXPECT_TRUE(a.field == b.field) << what << ": " #field
void expect_same(const SynthParams& a, const SynthParams& b, const std::string& what, bool skip_filter_env = false) {
  SAME(mseg_nodes);
  SAME(step_values);
  SAME(custom_scale);
  SAME(step_loop_start);
  SAME(step_loop_end);
  SAME(mseg_loop_start);
  SAME(mseg_loop_end);
  SAME(filter_balance);
  SAME(flavor_cutoff);
  SAME(flavor_resonance);
  SAME(fm_depth);
  SAME(portamento);
  SAME(volume);
  SAME(pan);
  SAME(width);
  SAME(pitch_bend_range);
  SAME(bend_up);
  SAME(bend_down);
  SAME(bend_smooth);
  SAME(mod_wheel);
  SAME(channel_pressure);
  SAME(note_pressure);
  SAME(note_brightness);
  SAME(note_volume);
  SAME(note_pan);
  SAME(release_velocity);
  SAME(breath);
  SAME(expression);
  SAME(sustain_pedal);
  SAME(drift);
  SAME(step_shuffle);
  SAME(string_stereo_spread);
  SAME(wavetable_keytrack);
  SAME(pre_filter_gain);
  SAME(vca_level);
  SAME(vca_velocity_sense);
  SAME(filter_lowcut);
  SAME(sh_noise_correlation);
  SAME(sh_noise_width);
  SAME(sh_noise_sync);
  SAME(filter_feedback);
  SAME(twist_aux_mix);
  SAME(twist_lpg_response);
  SAME(twist_lpg_decay);
  SAME(osc_envelopes);
  SAME(osc);
  SAME(mod_routes);
  SAME(noise);
  SAME(filter1);
  SAME(filter2);
  SAME(amp_envelope);
  if (!skip_filter_env) {
    SAME(filter_envelope);
  }
  SAME(lfos);
  SAME(scene_lfos);
  SAME(step_trig_amp);
  SAME(step_trig_filter);
  SAME(mseg_retrig_amp);
  SAME(mseg_retrig_filter);
  SAME(tuning_scale);
  SAME(root_note);
  SAME(lowcut_slope);
  SAME(mseg_curves);
  SAME(ring_combinator);
  SAME(ring_combinator_2);
  SAME(fm_mode);
  SAME(filter_routing);
  SAME(play_mode);
  SAME(priority);
  SAME(flavor_type);
  SAME(glide_curve);
  SAME(mseg_loop_mode);
  SAME(glissando);
  SAME(tempo_sync);
  SAME(retrigger_at_scale_degrees);
  SAME(mpe_enabled);
  SAME(cutoff_offset);
  SAME(res_link);
  SAME(repeat_key_mode);
  SAME(pedal_mode);
  SAME(oversample);
}
#undef SAME

// Changing any single id and re-running only its group gives exactly what a
// full mapping of the new values gives. Run from the defaults and from a
// patch with every value moved, with several new values per id.
TEST(SynthParams, GroupOfOneChangedIdMatchesFullMapping) {
  Values moved = default_param_values();
  for (const ParamSpec& row : synth_param_table()) {
    moved[row.id] = row.min + (row.max - row.min) * 0.37;
  }
  // Keep the routes valid in the moved patch, so a route's fields come from
  // its current values in both mappings.
  for (std::size_t r = 0; r < kSynthModRouteCount; ++r) {
    moved[83 + 3 * r] = 5;
    moved[84 + 3 * r] = 40;
  }
  const std::set<uint32_t> global_curves = {194, 195, 196};
  int compared = 0;
  const SynthParams moved_params = map_all_settings(moved);
  for (const ParamSpec& row : synth_param_table()) {
    for (double value : {row.min, row.max, row.default_value, row.min + (row.max - row.min) * 0.61}) {
      Values changed = moved;
      changed[row.id] = value;
      // A route made invalid keeps its old fields in an incremental update
      // (checked in ModRouteValidity); here only valid routes are compared.
      if (row.id >= 83 && row.id <= 118 && (row.id - 83) % 3 != 2) {
        const uint32_t src = row.id - (row.id - 83) % 3;
        if (!synth_mod_source_valid(synth_value_byte(changed[src])) ||
            synth_mod_target_code(changed[src + 1]) == kSynthNoModTarget) {
          continue;
        }
      }
      SynthParams incremental = moved_params;
      map_group_settings(incremental, changed, synth_param_group(row.id));
      const SynthParams full = map_all_settings(changed);
      const std::string what = "id " + std::to_string(row.id) + " = " + std::to_string(value);
      // The global curves re-run only the amplitude envelope; the filter
      // envelope picks them up at the next full mapping.
      expect_same(incremental, full, what, global_curves.count(row.id) == 1);
      ++compared;
    }
  }
  // From the defaults as well, including route sources and targets that
  // become invalid (a default route equals the inactive fresh one).
  const Values defaults = default_param_values();
  const SynthParams default_params = map_all_settings(defaults);
  for (const ParamSpec& row : synth_param_table()) {
    for (double value : {row.min, row.max, row.min + (row.max - row.min) * 0.61}) {
      Values changed = defaults;
      changed[row.id] = value;
      SynthParams incremental = default_params;
      map_group_settings(incremental, changed, synth_param_group(row.id));
      expect_same(incremental, map_all_settings(changed), "from defaults: id " + std::to_string(row.id),
                  global_curves.count(row.id) == 1);
    }
  }
  EXPECT_GT(compared, 2700);

  // The filter envelope does not follow a changed global curve until a full
  // mapping.
  Values changed = defaults;
  changed[194] = 2;
  SynthParams p = map_all_settings(defaults);
  map_group_settings(p, changed, synth_param_group(194));
  EXPECT_EQ(p.amp_envelope.attack_curve, 2);
  EXPECT_EQ(p.filter_envelope.attack_curve, 0);
}

TEST(SynthParams, GroupsOfIds) {
  using G = SynthParamGroup;
  const std::pair<uint32_t, G> cases[] = {
      {0, G::Osc1},           {26, G::Osc3},           {184, G::Osc1},      {714, G::Osc3},      {317, G::OscShared},
      {593, G::OscShared},    {602, G::OscShared},     {615, G::OscShared}, {620, G::OscShared}, {645, G::OscShared},
      {647, G::OscShared},    {669, G::OscShared},     {682, G::OscShared}, {697, G::OscShared}, {194, G::AmpEnv},
      {196, G::AmpEnv},       {720, G::AmpEnv},        {731, G::AmpEnv},    {318, G::AmpEnv},    {659, G::FilterEnv},
      {45, G::FilterRouting}, {655, G::FilterRouting}, {733, G::Noise},     {698, G::Lfo1},      {256, G::Lfo6},
      {281, G::Lfo6},         {621, G::SceneLfo1},     {644, G::SceneLfo6}, {293, G::ModRoutes}, {118, G::ModRoutes},
      {489, G::Mseg},         {679, G::Mseg},          {193, G::StepSeq},   {286, G::StepSeq},   {589, G::Output},
      {181, G::Pitch},        {654, G::VoiceMode},     {715, G::Misc},      {710, G::Misc},      {130, G::Flavor},
      {327, G::Tuning},
  };
  for (auto [id, g] : cases) EXPECT_EQ(synth_param_group(id), g) << id;

  // Ids that drive no mapping: unmapped rows, the ids the process body reads
  // itself, reserved and absent ids.
  std::set<uint32_t> none = {71, 72, 73, 74, 75, 76, 80, 271, 393, 603, 604, 605, 670, 708, 709};
  for (uint32_t id = 0; id < kSynthParamCount; ++id) {
    if (!synth_param_spec(id)) none.insert(id);
  }
  for (uint32_t id = 0; id < kSynthParamCount + 10; ++id) {
    EXPECT_EQ(synth_param_group(id) == G::None, id >= kSynthParamCount || none.count(id) == 1) << id;
  }
  EXPECT_EQ(synth_param_group(100000), G::None);
  // Running the None group changes nothing.
  Values v = default_param_values();
  v[6] = 0.1;
  SynthParams p = map_all_settings(default_param_values());
  const SynthParams before = p;
  map_group_settings(p, v, G::None);
  expect_same(p, before, "None group");
}

// ------------------------------------------------- voice start and migration

TEST(SynthParams, VoiceDefaults) {
  const SynthParams p = synth_voice_default_params();
  EXPECT_FALSE(p.osc_envelopes.has_value());
  EXPECT_EQ(p.custom_scale, nullptr);
  EXPECT_EQ(p.step_loop_end, 15u);
  EXPECT_EQ(p.mseg_loop_end, 127u);
  EXPECT_EQ(p.flavor_cutoff, 8000.0f);
  EXPECT_EQ(p.flavor_resonance, 0.5f);
  EXPECT_EQ(p.fm_depth, 0.5f);
  EXPECT_EQ(p.volume, 0.8f);
  EXPECT_EQ(p.pitch_bend_range, 2.0f);
  EXPECT_EQ(p.note_volume, 1.0f);
  EXPECT_EQ(p.pre_filter_gain, 1.0f);
  EXPECT_EQ(p.vca_level, 1.0f);
  EXPECT_EQ(p.vca_velocity_sense, 1.0f);
  EXPECT_EQ(p.filter_lowcut, 20.0f);
  EXPECT_EQ(p.sh_noise_width, 0.5f);
  EXPECT_EQ(p.tuning_scale, 0);
  EXPECT_EQ(p.root_note, 60);
  EXPECT_EQ(p.lowcut_slope, 1);
  EXPECT_TRUE(p.oversample);
  const uint8_t kinds[] = {0, 0, 2};
  for (std::size_t n = 0; n < 3; ++n) {
    const SynthOscParams& o = p.osc[n];
    EXPECT_EQ(o.kind, kinds[n]);
    EXPECT_EQ(o.partials[0], 1.0f);
    for (std::size_t k = 1; k < kSynthPartials; ++k) EXPECT_EQ(o.partials[k], 0.0f);
    EXPECT_EQ(o.shape, 0.5f);
    EXPECT_EQ(o.formant, 1.0f);
    EXPECT_EQ(o.level, 0.8f);
    EXPECT_EQ(o.unison_spread, 1.0f);
    EXPECT_EQ(o.fm_depth, 1.0f);
    for (float low : {o.sine_lowcut, o.window_lowcut, o.sh_lowcut, o.string_tone_hp}) EXPECT_EQ(low, 20.0f);
    for (float high : {o.sine_highcut, o.window_highcut, o.sh_highcut, o.string_tone_lp}) EXPECT_EQ(high, 20000.0f);
    EXPECT_EQ(o.pulse_width, 0.5f);
    EXPECT_EQ(o.string_dual_decay, 0.5f);
    EXPECT_EQ(o.octave, 0);
    EXPECT_EQ(o.semitone, 0);
    EXPECT_EQ(o.unison_voices, 1);
    EXPECT_EQ(o.route, 1);
    EXPECT_TRUE(o.enabled);
  }
  for (const SynthModRoute& r : p.mod_routes) EXPECT_EQ(r, SynthModRoute{});
  EXPECT_EQ(p.noise.filter_cutoff, 8000.0f);
  EXPECT_EQ(p.noise.filter_resonance, 0.7f);
  EXPECT_EQ(p.noise.color, 0.5f);
  EXPECT_EQ(p.noise.unison, 1);
  EXPECT_EQ(p.noise.filter_type, 1);
  EXPECT_EQ(p.noise.route, 1);
  for (const SynthFilterParams* f : {&p.filter1, &p.filter2}) {
    EXPECT_EQ(f->cutoff, 20000.0f);
    EXPECT_EQ(f->resonance, 0.7f);
    EXPECT_EQ(f->filter_type, 1);
    EXPECT_EQ(f->saturation, 0);
    EXPECT_TRUE(f->enabled);
  }
  for (const SynthEnvelopeParams* e : {&p.amp_envelope, &p.filter_envelope}) {
    EXPECT_EQ(e->attack, 0.01f);
    EXPECT_EQ(e->decay, 0.2f);
    EXPECT_EQ(e->sustain, 0.7f);
    EXPECT_EQ(e->release, 0.3f);
  }
  for (const auto* lfos : {&p.lfos, &p.scene_lfos}) {
    for (const SynthLfoParams& l : *lfos) {
      EXPECT_EQ(l.rate, 1.0f);
      EXPECT_EQ(l.env_attack, 0.01f);
      EXPECT_EQ(l.env_decay, 0.2f);
      EXPECT_EQ(l.env_sustain, 1.0f);
      EXPECT_EQ(l.env_release, 0.3f);
      EXPECT_EQ(l.sync_div, 2);
      EXPECT_EQ(l.trigger, 1);
      EXPECT_TRUE(l.present);
      EXPECT_FALSE(l.sync_mode);
    }
  }
}

TEST(SynthParams, MigrateRetiredSineType) {
  const struct {
    double type, waveform;
    double new_type, new_waveform;
  } cases[] = {
      {1.0, 7, 0.0, 4.0}, {1.4, 7, 0.0, 4.0}, {0.5, 7, 0.0, 4.0},  // rounds to 1
      {1.5, 7, 1.5, 7},   {0.49, 7, 0.49, 7}, {5, 7, 5, 7},       {kNan, 7, kNan, 7}, {-1, 7, -1, 7},
  };
  for (const auto& c : cases) {
    for (std::size_t n = 0; n < 3; ++n) {
      Values v = default_param_values();
      const uint32_t type = std::array<uint32_t, 3>{0, 10, 20}[n];
      const uint32_t waveform = 190 + n;
      v[type] = c.type;
      v[waveform] = c.waveform;
      Values expected = v;
      expected[type] = c.new_type;
      expected[waveform] = c.new_waveform;
      const Values live = v;
      migrate_osc_types(v);
      // The live mapping already plays what the migration makes of the value.
      const SynthParams unmigrated = map_all_settings(live);
      const SynthParams migrated = map_all_settings(v);
      EXPECT_EQ(unmigrated.osc[n].kind, migrated.osc[n].kind) << c.type;
      EXPECT_EQ(unmigrated.osc[n].waveform, migrated.osc[n].waveform) << c.type;
      for (uint32_t id = 0; id < kSynthParamCount; ++id) {
        if (std::isnan(expected[id])) {
          EXPECT_TRUE(std::isnan(v[id])) << id;
        } else {
          EXPECT_EQ(v[id], expected[id]) << "osc " << n + 1 << " type " << c.type << " id " << id;
        }
      }
    }
  }
  // Oscillator 2 with Type 1.4 migrates, the others keep theirs.
  Values v = default_param_values();
  v[0] = 1;
  v[10] = 1.4;
  v[20] = 1.5;
  migrate_osc_types(v);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[190], 4.0);
  EXPECT_EQ(v[10], 0.0);
  EXPECT_EQ(v[191], 4.0);
  EXPECT_EQ(v[20], 1.5);
  EXPECT_EQ(v[192], 0.0);
}

TEST(SynthParamsDeathTest, ShortValueArrayIsFatal) {
  std::vector<double> short_values(100, 0.0);
  SynthParams p;
  EXPECT_DEATH(map_osc_settings(p, short_values, 0), "index out of bounds");
  EXPECT_DEATH(map_all_settings(short_values), "index out of bounds");
}

}  // namespace
}  // namespace orvane::synth
