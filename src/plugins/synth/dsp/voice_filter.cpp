// The voice's two main stereo filters: their cutoff law and targets, the
// routing and balance of the two, the feedback path, the rebuild when the
// rate they run at changes, and the settings updates.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

namespace {

using dsp::Filter;
using dsp::FilterKind;
using dsp::FilterType;

// Modulation source codes of LFO1 and LFO2, and the cutoff targets of the two
// filters: a route between them replaces the hard-wired LFO term.
constexpr uint8_t kSourceLfo1 = 5;
constexpr uint8_t kSourceLfo2 = 6;
constexpr uint8_t kTargetCutoff1 = 15;
constexpr uint8_t kTargetCutoff2 = 19;

// Pushes the section's values that live inside a filter record. The setters
// ignore a field the kind lacks (sample-and-hold keeps only its cutoff, the
// feedback drive exists only in the two ladders); a Notch 24 takes no drive.
void carry_settings(Filter& f, const SynthFilterParams& s) {
  dsp::filter_set_cutoff(f, s.cutoff);
  if (f.kind() == FilterKind::SampleHold) return;
  dsp::filter_set_resonance(f, s.resonance);
  if (f.kind() != FilterKind::Notch24) dsp::filter_set_drive(f, s.drive);
  dsp::filter_set_feedback_drive(f, s.feedback_drive);
  dsp::filter_set_subtype(f, dsp::filter_subtype_from_value(s.saturation));
}

// A fresh filter of the section's type at `rate` with the section's values.
// The old filter's comb line storage (the line of a comb, or the spare one)
// is handed over, as the new comb's line or as the new filter's spare: the
// voice reserves it at construction for the oversampled rate, so a rebuild at
// either rate never allocates, and never frees.
void rebuild_filter(Filter& f, const SynthFilterParams& s, float rate) {
  dsp::FreshLine line = std::move(f.spare_comb_line);
  if (auto* comb = std::get_if<dsp::CombFilter>(&f.state)) {
    if (comb->buffer.capacity() > line.capacity()) std::swap(comb->buffer, line);
  }
  const FilterType type = dsp::filter_type_from_u8(s.filter_type);
  // A comb is built as a kind that needs no line and retyped into the comb,
  // which takes the handed-over line.
  const bool comb = dsp::filter_kind_of(type) == FilterKind::Comb;
  Filter next = dsp::filter_new(comb ? FilterType::Lp24 : type, rate);
  next.spare_comb_line = std::move(line);
  if (comb) dsp::filter_set_type(next, type);
  f = std::move(next);
  carry_settings(f, s);
}

// Sets the drive a filter runs this sample with (none for sample-and-hold and
// Notch 24), then runs it.
float run(Filter& f, float drive, float x) {
  if (f.kind() != FilterKind::SampleHold && f.kind() != FilterKind::Notch24) dsp::filter_set_drive(f, drive);
  return dsp::filter_process(f, x);
}

// tanh, which keeps ±0 (and NaN) as they are: the feedback of a zero amount
// costs no library call.
float soft_clip(float x) { return x == 0.0f ? x : std::tanh(x); }

// The per-sample coefficient targets of one filter. A driven SVF (the default
// type) is skipped when disabled, or when it already holds these targets
// (svf_drive_holds): its retarget stores nothing but the steps, which it
// adds only when it runs, so it would change nothing. The other kinds keep
// fields their retarget writes, so they are always retargeted.
void retarget(Filter& f, bool enabled, float cutoff, float resonance) {
  if (const auto* svf = std::get_if<dsp::SvfDriveFilter>(&f.state)) {
    if (!enabled || dsp::svf_drive_holds(*svf, cutoff, resonance)) return;
  }
  dsp::filter_set_params(f, 1, cutoff, resonance);
}

// voice_has_route, answered at once while the render knows that no route is
// active.
bool has_route(const SynthVoice& voice, uint8_t source, uint8_t target) {
  return voice.modulation_state != kDynamicModulation ? false : voice_has_route(voice, source, target);
}

struct Stereo {
  float left = 0.0f;
  float right = 0.0f;
};

void apply_filter_settings(const SynthFilterParams& s, Filter& left, Filter& right) {
  const FilterType type = dsp::filter_type_from_u8(s.filter_type);
  for (Filter* f : {&left, &right}) {
    dsp::filter_set_cutoff(*f, s.cutoff);
    if (f->kind() != FilterKind::SampleHold) dsp::filter_set_resonance(*f, s.resonance);
  }
  dsp::filter_set_type(left, type);
  dsp::filter_set_type(right, type);
  for (Filter* f : {&left, &right}) {
    const FilterKind kind = f->kind();
    if (kind == FilterKind::SampleHold) continue;
    if (kind != FilterKind::Notch24) dsp::filter_set_drive(*f, s.drive);
    dsp::filter_set_feedback_drive(*f, s.feedback_drive);  // the ladders only
    dsp::filter_set_subtype(*f, dsp::filter_subtype_from_value(s.saturation));
  }
}

}  // namespace

float voice_cutoff(const SynthVoice& voice, float base, float eg_amount, float key_track, float lfo_semitones,
                   float mod_sum) {
  const float semitones = 96.0f * eg_amount * voice.filter_env_out + lfo_semitones +
                          12.0f * key_track * (static_cast<float>(voice.note) - 60.0f) + 60.0f * mod_sum;
  // 2^0 is exactly 1: an unmodulated cutoff skips the exponential.
  const float ratio = semitones == 0.0f ? 1.0f : std::exp2(semitones / 12.0f);
  return std::clamp(base * ratio, 20.0f, 20000.0f);
}

void voice_rebuild_filters(SynthVoice& voice, float rate) {
  const SynthParams& s = voice.settings;
  rebuild_filter(voice.filter1_left, s.filter1, rate);
  rebuild_filter(voice.filter1_right, s.filter1, rate);
  rebuild_filter(voice.filter2_left, s.filter2, rate);
  rebuild_filter(voice.filter2_right, s.filter2, rate);
  voice.filter_rate = rate;
}

void voice_filter_block_targets(SynthVoice& voice, uint64_t frames) {
  const SynthParams& s = voice.settings;
  float cut1 = 20000.0f, res1 = 0.7f, cut2 = 20000.0f, res2 = 0.7f;
  if (s.filter1.enabled) {
    cut1 =
        voice_cutoff(voice, s.filter1.cutoff, s.filter1.eg_amount, s.filter1.key_track, 60.0f * voice.lfo_out[0], 0.0f);
    res1 = std::clamp(s.filter1.resonance, 0.01f, 10.0f);
  }
  if (s.filter2.enabled) {
    const float base = s.cutoff_offset ? std::clamp(s.filter2.cutoff / 10000.0f, 0.2f, 5.0f) * cut1 : s.filter2.cutoff;
    cut2 = voice_cutoff(voice, base, s.filter2.eg_amount, s.filter2.key_track, 60.0f * voice.lfo_out[1], 0.0f);
    res2 = s.res_link ? res1 : std::clamp(s.filter2.resonance, 0.01f, 10.0f);
  }
  dsp::filter_set_params(voice.filter1_left, frames, cut1, res1);
  dsp::filter_set_params(voice.filter1_right, frames, cut1, res1);
  dsp::filter_set_params(voice.filter2_left, frames, cut2, res2);
  dsp::filter_set_params(voice.filter2_right, frames, cut2, res2);
}

std::pair<VoiceFilterRouting, VoiceFilterParams> voice_filter_sample_targets(const SynthVoice& voice,
                                                                             const std::array<float, kModSums>& m,
                                                                             bool split) {
  const SynthParams& s = voice.settings;
  VoiceFilterRouting routing;
  routing.balance = std::clamp(s.filter_balance + m[60], -1.0f, 1.0f);
  routing.filter1_enabled = s.filter1.enabled;
  routing.filter2_enabled = s.filter2.enabled;
  routing.split = split;

  VoiceFilterParams p;  // disabled filters: 20000 Hz, 0.7, no drive
  if (s.filter1.enabled) {
    const float lfo = has_route(voice, kSourceLfo1, kTargetCutoff1) ? 0.0f : 60.0f * voice.lfo_out[0];
    p.cutoff1 = voice_cutoff(voice, s.filter1.cutoff, s.filter1.eg_amount + m[17], s.filter1.key_track, lfo, m[15]);
    p.resonance1 = std::clamp(s.filter1.resonance + m[16], 0.01f, 10.0f);
    p.drive1 = std::clamp(s.filter1.drive + m[18], 0.0f, 1.0f);
  }
  if (s.filter2.enabled) {
    const float base =
        s.cutoff_offset ? std::clamp(s.filter2.cutoff / 10000.0f, 0.2f, 5.0f) * p.cutoff1 : s.filter2.cutoff;
    const float lfo = has_route(voice, kSourceLfo2, kTargetCutoff2) ? 0.0f : 60.0f * voice.lfo_out[1];
    p.cutoff2 = voice_cutoff(voice, base, s.filter2.eg_amount + m[21], s.filter2.key_track, lfo, m[19]);
    p.resonance2 = s.res_link ? p.resonance1 : std::clamp(s.filter2.resonance + m[20], 0.01f, 10.0f);
    p.drive2 = std::clamp(s.filter2.drive + m[22], 0.0f, 1.0f);
  }
  return {routing, p};
}

std::pair<float, float> voice_filter_section(SynthVoice& voice, const VoiceFilterRouting& routing,
                                             const VoiceFilterParams& params, float bus1_left, float bus1_right,
                                             float bus2_left, float bus2_right) {
  // Feedback of the previous output into bus 1; the sign of the setting does
  // not matter.
  const float f = std::fabs(std::clamp(voice.settings.filter_feedback, -1.0f, 1.0f));
  const Stereo a{bus1_left + soft_clip(f * voice.feedback_memory[0]),
                 bus1_right + soft_clip(f * voice.feedback_memory[1])};

  retarget(voice.filter1_left, routing.filter1_enabled, params.cutoff1, params.resonance1);
  retarget(voice.filter1_right, routing.filter1_enabled, params.cutoff1, params.resonance1);
  retarget(voice.filter2_left, routing.filter2_enabled, params.cutoff2, params.resonance2);
  retarget(voice.filter2_right, routing.filter2_enabled, params.cutoff2, params.resonance2);

  // Each filter runs at most once per call; a disabled one is the identity.
  auto f1 = [&](Stereo x) {
    if (!routing.filter1_enabled) return x;
    return Stereo{run(voice.filter1_left, params.drive1, x.left), run(voice.filter1_right, params.drive1, x.right)};
  };
  auto f2 = [&](Stereo x) {
    if (!routing.filter2_enabled) return x;
    return Stereo{run(voice.filter2_left, params.drive2, x.left), run(voice.filter2_right, params.drive2, x.right)};
  };

  const float b = (routing.balance + 1.0f) / 2.0f;
  Stereo out;
  if (routing.split) {
    const Stereo y = f1(a);
    const Stereo z = f2(Stereo{bus2_left, bus2_right});
    out = {y.left + b * z.left, y.right + b * z.right};
  } else if (!routing.filter1_enabled && !routing.filter2_enabled) {
    out = a;
  } else {
    Stereo x, y;
    switch (voice.settings.filter_routing) {
      case 1:
      case 6: {  // parallel
        y = f1(a);
        const Stereo z = f2(a);
        x = {(y.left + z.left) / 2.0f, (y.right + z.right) / 2.0f};
        break;
      }
      case 2:
      case 4:  // Filter2 into Filter1
        y = f2(a);
        x = f1(y);
        break;
      case 3: {  // left through Filter1, right through Filter2; balance unused
        const Stereo l = f1(a);
        const Stereo r = f2(a);
        out = {l.left, r.right};
        voice.feedback_memory = {out.left, out.right};
        return {out.left, out.right};
      }
      case 5: {  // Filter1 with a little of Filter2
        y = f1(a);
        const Stereo z = f2(a);
        x = {0.7f * y.left + 0.3f * z.left, 0.7f * y.right + 0.3f * z.right};
        break;
      }
      case 7: {  // ring: the product of the two filters
        y = f1(a);
        const Stereo z = f2(a);
        x = {y.left * z.left, y.right * z.right};
        break;
      }
      default:  // 0: Filter1 into Filter2
        y = f1(a);
        x = f2(y);
        break;
    }
    out = {x.left * b + y.left * (1.0f - b), x.right * b + y.right * (1.0f - b)};
  }
  voice.feedback_memory = {out.left, out.right};
  return {out.left, out.right};
}

void apply_filter1_settings(SynthVoice& voice, const SynthParams& params) {
  voice.settings.filter1 = params.filter1;
  apply_filter_settings(params.filter1, voice.filter1_left, voice.filter1_right);
}

void apply_filter2_settings(SynthVoice& voice, const SynthParams& params) {
  voice.settings.filter2 = params.filter2;
  apply_filter_settings(params.filter2, voice.filter2_left, voice.filter2_right);
}

}  // namespace orvane::synth
