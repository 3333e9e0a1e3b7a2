#include "common/dsp/osc/oscillator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "common/base/numeric.h"
#include "common/dsp/osc/wavetable.h"

namespace orvane::dsp {

namespace {

// One-pole coefficient of the Audio In sections: min(2·sin(π·fc/fs), 1).
float one_pole_coeff(float cutoff, float sample_rate) {
  const double w = std::numbers::pi * static_cast<double>(cutoff) / static_cast<double>(sample_rate);
  return std::min(2.0f * static_cast<float>(std::sin(w)), 1.0f);
}

AudioInSource audio_in_new(float sample_rate) {
  AudioInSource a;
  a.sample_rate = sample_rate;
  a.highpass_coeff = one_pole_coeff(a.highpass_cutoff, sample_rate);
  a.lowpass_coeff = one_pole_coeff(a.lowpass_cutoff, sample_rate);
  return a;
}

std::pair<float, float> audio_in_process(AudioInSource& a, float l, float r) {
  l = l * a.gain;
  r = r * a.gain;
  const float hl = l - a.highpass_left;
  const float hr = r - a.highpass_right;
  a.highpass_left = a.highpass_left + (l - a.highpass_left) * a.highpass_coeff;
  a.highpass_right = a.highpass_right + (r - a.highpass_right) * a.highpass_coeff;
  a.lowpass_left = a.lowpass_left + (hl - a.lowpass_left) * a.lowpass_coeff;
  a.lowpass_right = a.lowpass_right + (hr - a.lowpass_right) * a.lowpass_coeff;
  return {a.lowpass_left, a.lowpass_right};
}

void audio_in_clear(AudioInSource& a) { a.highpass_left = a.highpass_right = a.lowpass_left = a.lowpass_right = 0.0f; }

float sample_process(SampleSource& s) {
  const size_t len = s.samples.size();
  const auto end = static_cast<float>(len);
  if (len == 0 || !(s.position < end)) return 0.0f;
  const size_t i = std::min(saturating_cast<size_t>(s.position), len - 1);
  const float f = s.position - static_cast<float>(i);
  const size_t j = std::min(i + 1, len - 1);
  const float y = s.samples[i] + (s.samples[j] - s.samples[i]) * f;
  s.position = s.position + s.step;
  // Played once: the end is sticky until a restart; a NaN step also ends it.
  if (!(s.position < end)) s.position = end;
  return y;
}

template <typename T>
T& as(Oscillator& osc) {
  return *std::get_if<T>(&osc.state);
}

SampleSource sample_new(float sample_rate) {
  SampleSource s;
  s.sample_rate = sample_rate;
  s.step = s.frequency / sample_rate;
  return s;
}

// The kind whose state a bank record type is.
template <typename T>
constexpr OscillatorKind kind_of_record() {
  if constexpr (std::is_same_v<T, ClassicOscillator>) return OscillatorKind::Classic;
  if constexpr (std::is_same_v<T, SineOscillator>) return OscillatorKind::Sine;
  if constexpr (std::is_same_v<T, Fm2Oscillator>) return OscillatorKind::Fm2;
  if constexpr (std::is_same_v<T, WavetableOscillator>) return OscillatorKind::Wavetable;
  if constexpr (std::is_same_v<T, WindowOscillator>) return OscillatorKind::Window;
  if constexpr (std::is_same_v<T, ShNoiseOscillator>) return OscillatorKind::ShNoise;
  if constexpr (std::is_same_v<T, std::unique_ptr<StringState>>) return OscillatorKind::String;
  if constexpr (std::is_same_v<T, Fm3Oscillator>) return OscillatorKind::Fm3;
  if constexpr (std::is_same_v<T, std::unique_ptr<AliasState>>) return OscillatorKind::Alias;
  if constexpr (std::is_same_v<T, TwistOscillator>) return OscillatorKind::Twist;
  if constexpr (std::is_same_v<T, AudioInSource>) return OscillatorKind::AudioIn;
  if constexpr (std::is_same_v<T, SampleSource>) return OscillatorKind::Sample;
  return OscillatorKind::Off;
}

// A record back to what oscillator_new builds at the rate, in its own
// storage. The records without heap storage are simply built again.
void renew(ClassicOscillator& r, float rate) { r = classic_oscillator_new(rate); }
void renew(SineOscillator& r, float rate) { sine_oscillator_renew(r, rate); }
void renew(Fm2Oscillator& r, float rate) { fm2_oscillator_renew(r, rate); }
void renew(WavetableOscillator& r, float rate) { r = wavetable_oscillator_new(rate); }
void renew(WindowOscillator& r, float rate) { window_osc_renew(r, rate); }
void renew(ShNoiseOscillator& r, float rate) { sh_noise_renew(r, rate); }
void renew(std::unique_ptr<StringState>& r, float rate) {
  if (r) string_renew(*r, rate);
}
void renew(Fm3Oscillator& r, float rate) { fm3_oscillator_renew(r, rate); }
void renew(std::unique_ptr<AliasState>& r, float rate) {
  if (r) alias_renew(*r, rate);
}
void renew(TwistOscillator& r, float rate) { twist_oscillator_renew(r, rate); }
void renew(AudioInSource& r, float rate) { r = audio_in_new(rate); }
void renew(SampleSource& r, float rate) {
  std::vector<float> samples = std::move(r.samples);
  samples.clear();
  r = sample_new(rate);
  r.samples = std::move(samples);
}

// Moves the bank's record of type T into the oscillator, leaving an empty
// shell in the bank.
template <typename T>
void take(Oscillator& osc, OscillatorBank& bank) {
  osc.state.template emplace<T>(std::move(std::get<T>(bank.records)));
}

// String and Twist never play in one slot at once, and their long buffers
// (String's two delay lines, Twist's two rings) are by far the largest
// storage of a bank, so one pair of buffers serves both: it sits with
// whichever of the two plays, and with the String record while neither does.
// Before one of them is switched in, the pair moves to it (if the other has
// it) and the record is made fresh again in it.
void give_long_buffers_to_twist(OscillatorBank& bank, float rate) {
  auto& string = std::get<std::unique_ptr<StringState>>(bank.records);
  TwistOscillator& twist = std::get<TwistOscillator>(bank.records);
  if (!string || string->line_a.capacity() <= twist.grain_buffer.capacity()) return;
  std::swap(string->line_a, twist.grain_buffer);
  std::swap(string->line_b, twist.string_buffer);
  twist_oscillator_renew(twist, rate);
}

void give_long_buffers_to_string(OscillatorBank& bank, float rate) {
  auto& string = std::get<std::unique_ptr<StringState>>(bank.records);
  TwistOscillator& twist = std::get<TwistOscillator>(bank.records);
  if (!string || twist.grain_buffer.capacity() <= string->line_a.capacity()) return;
  std::swap(string->line_a, twist.grain_buffer);
  std::swap(string->line_b, twist.string_buffer);
  string_renew(*string, rate);
}

}  // namespace

std::optional<OscillatorKind> oscillator_kind_from_u8(uint8_t value) {
  if (value == 5 || value > 13) return std::nullopt;
  return static_cast<OscillatorKind>(value);
}

std::string_view oscillator_kind_label(OscillatorKind kind) {
  switch (kind) {
    case OscillatorKind::Classic: return "Classic";
    case OscillatorKind::Sine: return "Sine";
    case OscillatorKind::Fm2: return "FM2";
    case OscillatorKind::Wavetable: return "Wavetable";
    case OscillatorKind::Window: return "Window";
    case OscillatorKind::ShNoise: return "ShNoise";
    case OscillatorKind::String: return "String";
    case OscillatorKind::Fm3: return "FM3";
    case OscillatorKind::Alias: return "Alias";
    case OscillatorKind::Twist: return "Twist";
    case OscillatorKind::AudioIn: return "Audio In";
    case OscillatorKind::Sample: return "Sample";
    case OscillatorKind::Off: return "Off";
  }
  return "";
}

Oscillator oscillator_new(OscillatorKind kind, float sample_rate) {
  Oscillator osc;
  osc.kind = kind;
  osc.sample_rate = sample_rate;
  switch (kind) {
    case OscillatorKind::Classic: osc.state = classic_oscillator_new(sample_rate); break;
    case OscillatorKind::Sine: osc.state = sine_oscillator_new(sample_rate); break;
    case OscillatorKind::Fm2: osc.state = fm2_oscillator_new(sample_rate); break;
    case OscillatorKind::Wavetable: osc.state = wavetable_oscillator_new(sample_rate); break;
    case OscillatorKind::Window: osc.state = window_osc_new(sample_rate); break;
    case OscillatorKind::ShNoise: osc.state = sh_noise_new(sample_rate); break;
    case OscillatorKind::String: osc.state = string_new(sample_rate); break;
    case OscillatorKind::Fm3: osc.state = fm3_oscillator_new(sample_rate); break;
    case OscillatorKind::Alias: osc.state = alias_new(sample_rate); break;
    case OscillatorKind::Twist: osc.state = twist_oscillator_new(sample_rate); break;
    case OscillatorKind::AudioIn: osc.state = audio_in_new(sample_rate); break;
    case OscillatorKind::Sample: osc.state = sample_new(sample_rate); break;
    case OscillatorKind::Off: osc.state = NoSource{}; break;
  }
  return osc;
}

void oscillator_change_kind(Oscillator& osc, OscillatorKind kind) { osc = oscillator_new(kind, osc.sample_rate); }

OscillatorBank oscillator_bank_new(float sample_rate) {
  OscillatorBank bank;
  bank.sample_rate = sample_rate;
  // One pair of long buffers for String and Twist (see
  // give_long_buffers_to_twist), long enough for either; it starts with
  // String, unwritten, so a bank that never plays String or Twist never
  // touches it; Twist is built without rings of its own.
  const size_t room = std::max<size_t>(string_line_length(sample_rate), kTwistRingSize);
  std::apply(
      [sample_rate, room](auto&... record) {
        const auto make = [&](auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, std::unique_ptr<StringState>>) {
            r = string_new_unwritten(sample_rate, room);
          } else if constexpr (std::is_same_v<R, TwistOscillator>) {
            r = twist_oscillator_new_without_rings(sample_rate);
          } else {
            r = std::move(std::get<R>(oscillator_new(kind_of_record<R>(), sample_rate).state));
          }
        };
        (make(record), ...);
      },
      bank.records);
  return bank;
}

void oscillator_switch_kind(Oscillator& osc, OscillatorBank& bank, OscillatorKind kind) {
  if (osc.kind == kind) return;
  if (bank.sample_rate == 0.0f || bank.sample_rate != osc.sample_rate || kind == bank.lent) {
    // Not this oscillator's bank, or the place of `kind` is empty: build.
    oscillator_change_kind(osc, kind);
    return;
  }
  const float rate = osc.sample_rate;
  // The record played so far goes back into its place in the bank (the
  // empty shell it left there), fresh again before it can be switched in.
  std::visit(
      [&](auto& played) {
        using T = std::decay_t<decltype(played)>;
        if constexpr (!std::is_same_v<T, NoSource>) {
          T& parked = std::get<T>(bank.records);
          parked = std::move(played);
          renew(parked, rate);
        }
      },
      osc.state);
  bank.lent = kind;
  switch (kind) {
    case OscillatorKind::Classic: take<ClassicOscillator>(osc, bank); break;
    case OscillatorKind::Sine: take<SineOscillator>(osc, bank); break;
    case OscillatorKind::Fm2: take<Fm2Oscillator>(osc, bank); break;
    case OscillatorKind::Wavetable: take<WavetableOscillator>(osc, bank); break;
    case OscillatorKind::Window: take<WindowOscillator>(osc, bank); break;
    case OscillatorKind::ShNoise: take<ShNoiseOscillator>(osc, bank); break;
    case OscillatorKind::String:
      give_long_buffers_to_string(bank, rate);
      take<std::unique_ptr<StringState>>(osc, bank);
      break;
    case OscillatorKind::Fm3: take<Fm3Oscillator>(osc, bank); break;
    case OscillatorKind::Alias: take<std::unique_ptr<AliasState>>(osc, bank); break;
    case OscillatorKind::Twist:
      give_long_buffers_to_twist(bank, rate);
      take<TwistOscillator>(osc, bank);
      break;
    case OscillatorKind::AudioIn: take<AudioInSource>(osc, bank); break;
    case OscillatorKind::Sample: take<SampleSource>(osc, bank); break;
    case OscillatorKind::Off: osc.state.emplace<NoSource>(); break;
  }
  osc.kind = kind;
}

std::pair<float, float> oscillator_process(Oscillator& osc, float fm, float in_left, float in_right) {
  const auto pair = [](StereoSample s) { return std::pair<float, float>{s.left, s.right}; };
  switch (osc.kind) {
    case OscillatorKind::Classic: return classic_process_stereo(as<ClassicOscillator>(osc), fm);
    case OscillatorKind::Sine: return sine_oscillator_process(as<SineOscillator>(osc), fm);
    case OscillatorKind::Fm2: return fm2_oscillator_process(as<Fm2Oscillator>(osc));
    case OscillatorKind::Wavetable: return pair(wavetable_oscillator_process(as<WavetableOscillator>(osc), fm));
    case OscillatorKind::Window: return pair(window_osc_process(as<WindowOscillator>(osc), fm));
    case OscillatorKind::ShNoise: return pair(sh_noise_process(as<ShNoiseOscillator>(osc)));
    case OscillatorKind::String: return pair(string_process(*as<std::unique_ptr<StringState>>(osc)));
    case OscillatorKind::Fm3: return fm3_oscillator_process(as<Fm3Oscillator>(osc));
    case OscillatorKind::Alias: return pair(alias_process(*as<std::unique_ptr<AliasState>>(osc)));
    case OscillatorKind::Twist: return twist_oscillator_process(as<TwistOscillator>(osc), fm);
    case OscillatorKind::AudioIn: return audio_in_process(as<AudioInSource>(osc), in_left, in_right);
    case OscillatorKind::Sample: {
      const float y = sample_process(as<SampleSource>(osc));
      return {y, y};
    }
    case OscillatorKind::Off: break;
  }
  return {0.0f, 0.0f};
}

float oscillator_process_mono(Oscillator& osc, float fm, float in_left, float in_right) {
  switch (osc.kind) {
    case OscillatorKind::Classic: return classic_process_mono(as<ClassicOscillator>(osc), fm);
    case OscillatorKind::Sine: return sine_oscillator_process_mono(as<SineOscillator>(osc), fm);
    case OscillatorKind::Sample: return sample_process(as<SampleSource>(osc));
    default: {
      const auto [l, r] = oscillator_process(osc, fm, in_left, in_right);
      return l + r;
    }
  }
}

void oscillator_reset(Oscillator& osc) {
  switch (osc.kind) {
    case OscillatorKind::Classic: classic_reset(as<ClassicOscillator>(osc)); break;
    case OscillatorKind::Sine: sine_oscillator_reset(as<SineOscillator>(osc)); break;
    case OscillatorKind::Fm2: fm2_oscillator_reset(as<Fm2Oscillator>(osc)); break;
    case OscillatorKind::Wavetable: wavetable_oscillator_reset(as<WavetableOscillator>(osc)); break;
    case OscillatorKind::Window: window_osc_reset(as<WindowOscillator>(osc)); break;
    case OscillatorKind::ShNoise: sh_noise_reset(as<ShNoiseOscillator>(osc)); break;
    case OscillatorKind::String: string_excite(*as<std::unique_ptr<StringState>>(osc)); break;
    case OscillatorKind::Fm3: fm3_oscillator_reset(as<Fm3Oscillator>(osc)); break;
    case OscillatorKind::Alias: alias_reset(*as<std::unique_ptr<AliasState>>(osc)); break;
    case OscillatorKind::Twist: twist_oscillator_reset(as<TwistOscillator>(osc)); break;
    case OscillatorKind::AudioIn: audio_in_clear(as<AudioInSource>(osc)); break;
    case OscillatorKind::Sample: as<SampleSource>(osc).position = 0.0f; break;
    case OscillatorKind::Off: break;
  }
}

void oscillator_retrigger(Oscillator& osc) {
  switch (osc.kind) {
    case OscillatorKind::Classic: classic_retrigger(as<ClassicOscillator>(osc)); break;
    case OscillatorKind::Sine: sine_oscillator_restart_phase(as<SineOscillator>(osc)); break;
    case OscillatorKind::Fm2: fm2_oscillator_restart_phase(as<Fm2Oscillator>(osc)); break;
    case OscillatorKind::Wavetable: wavetable_oscillator_reset_phase(as<WavetableOscillator>(osc)); break;
    case OscillatorKind::Window: window_osc_reset_phase(as<WindowOscillator>(osc)); break;
    case OscillatorKind::ShNoise: sh_noise_reset_phase(as<ShNoiseOscillator>(osc)); break;
    case OscillatorKind::String: string_excite(*as<std::unique_ptr<StringState>>(osc)); break;
    case OscillatorKind::Fm3: fm3_oscillator_restart_phase(as<Fm3Oscillator>(osc)); break;
    case OscillatorKind::Alias: alias_reset_phase(*as<std::unique_ptr<AliasState>>(osc)); break;
    case OscillatorKind::Twist: twist_oscillator_reset(as<TwistOscillator>(osc)); break;
    case OscillatorKind::AudioIn: audio_in_clear(as<AudioInSource>(osc)); break;
    case OscillatorKind::Sample: as<SampleSource>(osc).position = 0.0f; break;
    case OscillatorKind::Off: break;
  }
}

void oscillator_set_frequency(Oscillator& osc, float hz) {
  const float floored = hz > 0.1f ? hz : 0.1f;
  switch (osc.kind) {
    case OscillatorKind::Classic: classic_set_frequency(as<ClassicOscillator>(osc), hz); break;
    case OscillatorKind::Sine: {
      SineOscillator& s = as<SineOscillator>(osc);
      s.frequency = floored;
      sine_oscillator_layout_voices(s);
      break;
    }
    case OscillatorKind::Fm2: as<Fm2Oscillator>(osc).frequency = floored; break;
    case OscillatorKind::Wavetable: wavetable_oscillator_set_frequency(as<WavetableOscillator>(osc), hz); break;
    case OscillatorKind::Window: window_osc_set_base_frequency(as<WindowOscillator>(osc), hz); break;
    case OscillatorKind::ShNoise: sh_noise_set_base_frequency(as<ShNoiseOscillator>(osc), hz); break;
    case OscillatorKind::String: string_set_frequency(*as<std::unique_ptr<StringState>>(osc), hz); break;
    case OscillatorKind::Fm3: as<Fm3Oscillator>(osc).frequency = floored; break;
    case OscillatorKind::Alias: alias_set_frequency(*as<std::unique_ptr<AliasState>>(osc), hz); break;
    case OscillatorKind::Twist: twist_oscillator_set_base_frequency(as<TwistOscillator>(osc), hz); break;
    case OscillatorKind::Sample: {
      SampleSource& s = as<SampleSource>(osc);
      s.frequency = floored;
      s.step = s.frequency / s.sample_rate;
      break;
    }
    case OscillatorKind::AudioIn:
    case OscillatorKind::Off: break;
  }
}

void oscillator_set_shape(Oscillator& osc, float x) {
  switch (osc.kind) {
    case OscillatorKind::Classic: classic_set_pulse_width(as<ClassicOscillator>(osc), x); break;
    case OscillatorKind::Sine: as<SineOscillator>(osc).mod_depth = std::clamp(x, 0.0f, 1.0f); break;
    case OscillatorKind::Fm2: {
      const float ratio = 4.0f * x + 0.5f;
      as<Fm2Oscillator>(osc).ratio = ratio > 0.01f ? ratio : 0.01f;
      break;
    }
    case OscillatorKind::Wavetable: wavetable_oscillator_set_position(as<WavetableOscillator>(osc), x); break;
    case OscillatorKind::Window: window_osc_set_shape(as<WindowOscillator>(osc), x); break;
    case OscillatorKind::String: string_set_shape(*as<std::unique_ptr<StringState>>(osc), x); break;
    case OscillatorKind::Fm3: fm3_oscillator_set_shape(as<Fm3Oscillator>(osc), x); break;
    case OscillatorKind::Alias: alias_set_shape(*as<std::unique_ptr<AliasState>>(osc), x); break;
    case OscillatorKind::Twist: twist_oscillator_set_shape(as<TwistOscillator>(osc), x); break;
    case OscillatorKind::AudioIn: as<AudioInSource>(osc).gain = std::clamp(4.0f * x, 0.0f, 4.0f); break;
    default: break;
  }
}

void oscillator_set_skew(Oscillator& osc, float x) {
  switch (osc.kind) {
    case OscillatorKind::Classic: classic_set_morph(as<ClassicOscillator>(osc), x); break;
    case OscillatorKind::Sine: as<SineOscillator>(osc).feedback = std::clamp(x, 0.0f, 1.0f); break;
    case OscillatorKind::Fm2: as<Fm2Oscillator>(osc).fm_depth = std::clamp(x, 0.0f, 1.0f); break;
    case OscillatorKind::Wavetable: wavetable_oscillator_set_skew(as<WavetableOscillator>(osc), x); break;
    case OscillatorKind::String: string_set_skew(*as<std::unique_ptr<StringState>>(osc), x); break;
    case OscillatorKind::Fm3: fm3_oscillator_set_skew(as<Fm3Oscillator>(osc), x); break;
    case OscillatorKind::Alias: alias_set_skew(*as<std::unique_ptr<AliasState>>(osc), x); break;
    case OscillatorKind::Twist: twist_oscillator_set_skew(as<TwistOscillator>(osc), x); break;
    case OscillatorKind::AudioIn: {
      AudioInSource& a = as<AudioInSource>(osc);
      const float cutoff = 20.0f * static_cast<float>(std::pow(1000.0, static_cast<double>((x + 1.0f) / 2.0f)));
      a.highpass_cutoff = std::clamp(cutoff, 20.0f, 20000.0f);
      a.highpass_coeff = one_pole_coeff(a.highpass_cutoff, a.sample_rate);
      break;
    }
    default: break;
  }
}

void oscillator_set_formant(Oscillator& osc, float x) {
  switch (osc.kind) {
    case OscillatorKind::Wavetable: wavetable_oscillator_set_formant(as<WavetableOscillator>(osc), x); break;
    case OscillatorKind::Window: window_osc_set_formant(as<WindowOscillator>(osc), x); break;
    case OscillatorKind::String: string_set_formant(*as<std::unique_ptr<StringState>>(osc), x); break;
    case OscillatorKind::Fm3: fm3_oscillator_set_formant(as<Fm3Oscillator>(osc), x); break;
    case OscillatorKind::Alias: alias_set_formant(*as<std::unique_ptr<AliasState>>(osc), x); break;
    case OscillatorKind::Twist: twist_oscillator_set_formant(as<TwistOscillator>(osc), x); break;
    case OscillatorKind::AudioIn: {
      AudioInSource& a = as<AudioInSource>(osc);
      a.lowpass_cutoff = std::clamp(5000.0f * x, 20.0f, 20000.0f);
      a.lowpass_coeff = one_pole_coeff(a.lowpass_cutoff, a.sample_rate);
      break;
    }
    default: break;
  }
}

void oscillator_set_spread(Oscillator& osc, float x) {
  const float spread = std::clamp(x, 0.0f, 1.0f);
  switch (osc.kind) {
    case OscillatorKind::Classic: classic_set_spread(as<ClassicOscillator>(osc), x); break;
    case OscillatorKind::Sine: {
      SineOscillator& s = as<SineOscillator>(osc);
      s.unison_spread = spread;
      sine_oscillator_layout_voices(s);
      break;
    }
    case OscillatorKind::Fm2: as<Fm2Oscillator>(osc).unison_spread = spread; break;
    case OscillatorKind::Wavetable: wavetable_oscillator_set_unison_spread(as<WavetableOscillator>(osc), x); break;
    case OscillatorKind::Window: window_osc_set_unison_spread(as<WindowOscillator>(osc), x); break;
    case OscillatorKind::ShNoise: sh_noise_set_unison_spread(as<ShNoiseOscillator>(osc), x); break;
    case OscillatorKind::Fm3: as<Fm3Oscillator>(osc).unison_spread = spread; break;
    case OscillatorKind::Alias: alias_set_spread(*as<std::unique_ptr<AliasState>>(osc), x); break;
    case OscillatorKind::Twist: twist_oscillator_set_unison_spread(as<TwistOscillator>(osc), x); break;
    default: break;
  }
}

void oscillator_set_unison(Oscillator& osc, uint64_t voices, float detune) {
  switch (osc.kind) {
    case OscillatorKind::Classic: classic_set_unison(as<ClassicOscillator>(osc), voices, detune); break;
    case OscillatorKind::Sine: sine_oscillator_set_unison(as<SineOscillator>(osc), voices, detune); break;
    case OscillatorKind::Fm2: fm2_oscillator_set_unison(as<Fm2Oscillator>(osc), voices, detune); break;
    case OscillatorKind::Wavetable:
      wavetable_oscillator_set_unison(as<WavetableOscillator>(osc), voices, detune);
      break;
    case OscillatorKind::Window: window_osc_set_unison(as<WindowOscillator>(osc), voices, detune); break;
    case OscillatorKind::ShNoise: sh_noise_set_unison(as<ShNoiseOscillator>(osc), voices, detune); break;
    case OscillatorKind::Fm3: fm3_oscillator_set_unison(as<Fm3Oscillator>(osc), voices, detune); break;
    case OscillatorKind::Alias: alias_set_unison(*as<std::unique_ptr<AliasState>>(osc), voices, detune); break;
    case OscillatorKind::Twist: twist_oscillator_set_unison(as<TwistOscillator>(osc), voices, detune); break;
    default: break;
  }
}

void oscillator_set_shared_data(Oscillator& osc, const WavetableHandle& table) {
  switch (osc.kind) {
    case OscillatorKind::Wavetable: {
      WavetableOscillator& w = as<WavetableOscillator>(osc);
      if (w.table != table) wavetable_oscillator_set_table(w, table);
      break;
    }
    case OscillatorKind::Window: {
      WindowOscillator& w = as<WindowOscillator>(osc);
      if (w.table != table) window_osc_set_table(w, table);
      break;
    }
    default: break;
  }
}

void oscillator_set_waveform(Oscillator& osc, uint8_t shape) {
  if (auto* c = std::get_if<ClassicOscillator>(&osc.state)) classic_set_shape(*c, shape);
}

void oscillator_set_sub_level(Oscillator& osc, float level) {
  if (auto* c = std::get_if<ClassicOscillator>(&osc.state)) classic_set_sub_level(*c, level);
}

void oscillator_set_sub_width(Oscillator& osc, float width) {
  if (auto* c = std::get_if<ClassicOscillator>(&osc.state)) classic_set_sub_width(*c, width);
}

void oscillator_set_sub_octave(Oscillator& osc, int octave) {
  if (auto* c = std::get_if<ClassicOscillator>(&osc.state)) classic_set_sub_octave(*c, octave);
}

void oscillator_set_sync_semitones(Oscillator& osc, float semitones) {
  if (auto* c = std::get_if<ClassicOscillator>(&osc.state)) classic_set_sync_semitones(*c, semitones);
}

void oscillator_set_samples(Oscillator& osc, std::vector<float> samples) {
  if (auto* s = std::get_if<SampleSource>(&osc.state)) {
    s->samples = std::move(samples);
    s->position = 0.0f;
  }
}

}  // namespace orvane::dsp
