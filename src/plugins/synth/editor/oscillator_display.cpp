#include "plugins/synth/editor/oscillator_display.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/base/text.h"
#include "common/dsp/filters/filter.h"
#include "common/dsp/filters/filter_types.h"
#include "common/dsp/osc/noise.h"
#include "common/dsp/osc/osc_alias.h"
#include "common/dsp/osc/wavetable_bank.h"

namespace orvane::synth {

namespace {

using dsp::OscillatorKind;

constexpr uint16_t kFormantId = 26;
constexpr uint16_t kNoiseType = 119, kNoiseFilterType = 121, kNoiseCutoff = 122, kNoiseRes = 123, kNoiseFilterOn = 124,
                   kNoiseColor = 261, kNoiseColorMode = 609;

// The 8-bit selection of a stored value: clamped to 0..255, truncated.
uint8_t small_index(double v) {
  if (!(v > 0.0)) return 0;
  return static_cast<uint8_t>(std::min(v, 255.0));
}
// The unsigned selection of a stored value: truncated, negatives and NaN 0.
uint64_t large_index(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 1.8e19) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

double value(std::span<const double> values, uint16_t id) { return id < values.size() ? values[id] : 0.0; }

constexpr std::string_view kClassic[] = {"Saw", "Square", "Pulse", "Triangle", "Sine"};
constexpr std::string_view kSine[] = {"Sine"};
constexpr std::string_view kFm2[] = {"2-Operator Sine FM"};
constexpr std::string_view kWavetable[] = {"Selected Wavetable"};
constexpr std::string_view kWindow[] = {"Sine Window",     "Hann Window",     "Hamming Window",
                                        "Blackman Window", "Triangle Window", "Cosine Window",
                                        "Saw Window",      "Square Window",   "Rectangle Window"};
constexpr std::string_view kShNoise[] = {"Sample & Hold Noise"};
constexpr std::string_view kString[] = {
    "Noise Exciter",   "Impulse Exciter", "Pluck",          "Hammer",       "Bow",         "Pink Noise Exciter",
    "Sine Burst",      "Ramp Burst",      "Triangle Burst", "Square Burst", "Sweep Burst", "Long Noise",
    "Long Pink Noise", "Half Sine",       "Two Sines",      "Cosine Burst"};
constexpr std::string_view kFm3[] = {"3-Operator Sine FM"};
constexpr std::string_view kTwist[] = {"Virtual Analog",  "Wavefolder",     "2-Operator FM",  "Harmonic",
                                       "Noise",           "Chords",         "Filtered Noise", "Analog Kick",
                                       "Analog Snare",    "Vowels",         "Granular Cloud", "Inharmonic String",
                                       "Modal Resonator", "Particle Noise", "Analog Hi-Hat"};
constexpr std::string_view kAudioIn[] = {"Audio Input"};
constexpr std::string_view kSample[] = {"Sample"};
constexpr std::string_view kOff[] = {"Off"};

constexpr std::string_view kWavetableNames[] = {"Triangle",     "Square",        "Sawtooth",   "Soft Saw",
                                                "Bright Saw",   "Pulse 25",      "Organ",      "Vocal Ahh",
                                                "Warm Falloff", "Dirty Detuned", "Shaped Sine"};
constexpr std::string_view kCustomFile = "Custom file...";
constexpr uint64_t kCustomWavetable = 11;

// The kind selector's walk: Off, Classic, FM2, Wavetable, Window, ShNoise,
// String, FM3, Alias, Twist.
constexpr OscillatorKind kStepOrder[] = {OscillatorKind::Off,       OscillatorKind::Classic, OscillatorKind::Fm2,
                                         OscillatorKind::Wavetable, OscillatorKind::Window,  OscillatorKind::ShNoise,
                                         OscillatorKind::String,    OscillatorKind::Fm3,     OscillatorKind::Alias,
                                         OscillatorKind::Twist};

int step_position(uint8_t type) {
  switch (type) {
    case 0:
    case 1:
    case 5: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 6: return 5;
    case 7: return 6;
    case 8: return 7;
    case 9: return 8;
    case 10: return 9;
    default: return 0;  // Off, Audio In, Sample and anything larger
  }
}

// Twist models: Shape × 16 gives n; entries 0..3 are n, the rest n − 1 (the
// fifth of the sixteen steps is skipped).
uint64_t twist_entry(double shape) {
  const double s = std::clamp(std::isnan(shape) ? 0.0 : shape, 0.0, 1.0);
  const uint64_t n = large_index(s * 16.0);
  return n < 4 ? n : std::min<uint64_t>(n, 15) - 1;
}

int direction_of(int d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

}  // namespace

OscillatorIds oscillator_ids(size_t source) {
  switch (source) {
    case 0: return {0, 4, 5, 190, 712};
    case 1: return {10, 14, 15, 191, 713};
    default: return {20, 24, 25, 192, 714};
  }
}

std::string_view oscillator_kind_name(OscillatorKind kind) { return dsp::oscillator_kind_label(kind); }

std::span<const std::string_view> oscillator_shape_names(OscillatorKind kind) {
  switch (kind) {
    case OscillatorKind::Classic: return kClassic;
    case OscillatorKind::Sine: return kSine;
    case OscillatorKind::Fm2: return kFm2;
    case OscillatorKind::Wavetable: return kWavetable;
    case OscillatorKind::Window: return kWindow;
    case OscillatorKind::ShNoise: return kShNoise;
    case OscillatorKind::String: return kString;
    case OscillatorKind::Fm3: return kFm3;
    case OscillatorKind::Alias: return dsp::kAliasWaveformLabels;
    case OscillatorKind::Twist: return kTwist;
    case OscillatorKind::AudioIn: return kAudioIn;
    case OscillatorKind::Sample: return kSample;
    case OscillatorKind::Off: return kOff;
  }
  return kOff;
}

std::span<const std::string_view> builtin_wavetable_names() { return kWavetableNames; }

OscillatorKind shown_kind(double type_value) {
  const uint8_t t = small_index(type_value);
  if (t == 0 || t == 1 || t == 5) return OscillatorKind::Classic;
  if (t > 13) return OscillatorKind::AudioIn;
  return static_cast<OscillatorKind>(t);
}

SourceStep kind_step(std::span<const double> values, size_t source, int direction) {
  if (source >= kNoiseSource) {
    // The noise source has no kind to choose; its selector keeps "Noise".
    return {kNoiseType, static_cast<float>(std::min<uint64_t>(large_index(value(values, kNoiseType)), 2))};
  }
  const OscillatorIds ids = oscillator_ids(source);
  const int pos = step_position(small_index(value(values, ids.type)));
  const int next = std::clamp(pos + direction_of(direction), 0, 9);
  return {ids.type, static_cast<float>(static_cast<uint8_t>(kStepOrder[next]))};
}

SourceStep wavetable_step(std::span<const double> values, size_t source, int direction) {
  const OscillatorIds ids = oscillator_ids(source);
  const uint64_t w = large_index(value(values, ids.wavetable));
  uint64_t out = std::min<uint64_t>(w, kCustomWavetable);
  if (direction < 0)
    out = std::min<uint64_t>(w, kCustomWavetable) == 0 ? 0 : std::min<uint64_t>(w, kCustomWavetable) - 1;
  if (direction > 0) out = std::min<uint64_t>(w, 10) + 1;
  return {ids.wavetable, static_cast<float>(out)};
}

SourceStep shape_step(std::span<const double> values, size_t source, int direction) {
  const int d = direction_of(direction);
  if (source >= kNoiseSource) {
    const double stored = value(values, kNoiseType);
    const uint64_t c = std::min<uint64_t>(large_index(stored), 2);
    uint64_t out = c;
    if (d < 0) out = c == 0 ? 0 : c - 1;
    if (d > 0) out = stored == 0.0 ? 1 : 2;
    return {kNoiseType, static_cast<float>(out)};
  }
  const OscillatorIds ids = oscillator_ids(source);
  const OscillatorKind k = shown_kind(value(values, ids.type));
  if (k == OscillatorKind::Wavetable) return wavetable_step(values, source, d);
  if (k == OscillatorKind::Twist) {
    const uint64_t e = std::min<uint64_t>(twist_entry(value(values, ids.shape)), 14);
    uint64_t n = e;
    if (d < 0) n = e == 0 ? 0 : e - 1;
    if (d > 0) n = std::min<uint64_t>(e + 1, 14);
    const double stored = static_cast<double>(n < 4 ? n : n + 1) / 16.0;
    return {ids.shape, static_cast<float>(stored)};
  }
  const uint64_t len = oscillator_shape_names(k).size();
  const uint64_t e = std::min<uint64_t>(large_index(value(values, ids.waveform)), len - 1);
  uint64_t n = e;
  if (d < 0) n = e == 0 ? 0 : e - 1;
  if (d > 0) n = std::min<uint64_t>(e + 1, len - 1);
  return {ids.waveform, static_cast<float>(n)};
}

std::string kind_label(std::span<const double> values, size_t source) {
  if (source >= kNoiseSource) return "Noise";
  return std::string(oscillator_kind_name(shown_kind(value(values, oscillator_ids(source).type))));
}

std::string wavetable_label(std::span<const double> values, size_t source) {
  const uint64_t w = large_index(value(values, oscillator_ids(source).wavetable));
  return std::string(w <= 10 ? kWavetableNames[w] : kCustomFile);
}

std::string shape_label(std::span<const double> values, size_t source) {
  if (source >= kNoiseSource)
    return std::string(dsp::noise_type_label(dsp::noise_type_from_value(small_index(value(values, kNoiseType)))));
  const OscillatorIds ids = oscillator_ids(source);
  const OscillatorKind k = shown_kind(value(values, ids.type));
  if (k == OscillatorKind::Wavetable) return wavetable_label(values, source);
  const auto names = oscillator_shape_names(k);
  const uint64_t e =
      k == OscillatorKind::Twist ? twist_entry(value(values, ids.shape)) : large_index(value(values, ids.waveform));
  return e < names.size() ? std::string(names[e]) : std::string();
}

bool custom_wavetable_chosen(std::span<const double> values, size_t source) {
  if (source >= kNoiseSource) return false;
  const OscillatorIds ids = oscillator_ids(source);
  const OscillatorKind k = shown_kind(value(values, ids.type));
  return (k == OscillatorKind::Wavetable || k == OscillatorKind::Window) &&
         large_index(value(values, ids.wavetable)) >= kCustomWavetable;
}

std::string missing_wavetable_text(std::string_view path) { return "Missing: " + to_valid_utf8(path); }

dsp::WavetableHandle preview_table(std::span<const double> values, size_t source, const dsp::WavetableHandle& custom) {
  const uint64_t w = large_index(value(values, oscillator_ids(source).wavetable));
  if (w > 10 && custom) return custom;
  dsp::wavetable_bank_prepare();
  return dsp::builtin_wavetable(w <= 10 ? static_cast<size_t>(w) : 0);
}

PreviewKey preview_key(std::span<const double> values, size_t source, const dsp::WavetableHandle& custom) {
  const OscillatorIds ids = oscillator_ids(source);
  PreviewKey key;
  key.values = {value(values, ids.type),   value(values, ids.shape),    value(values, ids.skew),
                value(values, kFormantId), value(values, ids.waveform), value(values, ids.wavetable)};
  const uint64_t w = large_index(key.values[5]);
  key.table = (w > 10 && custom) ? static_cast<const void*>(custom.get()) : nullptr;
  return key;
}

std::vector<float> render_oscillator_preview(std::span<const double> values, size_t source,
                                             const dsp::WavetableHandle& custom) {
  const OscillatorIds ids = oscillator_ids(source);
  const uint8_t t = small_index(value(values, ids.type));
  OscillatorKind kind = OscillatorKind::Classic;
  if (t == 0 || t == 1 || t == 5) {
    kind = OscillatorKind::Classic;
  } else if (t > 13) {
    kind = OscillatorKind::AudioIn;
  } else {
    kind = static_cast<OscillatorKind>(t);
  }
  dsp::Oscillator osc = dsp::oscillator_new(kind, 48000.0f);
  dsp::oscillator_reset(osc);
  dsp::oscillator_set_unison(osc, 1, 0.0f);
  dsp::oscillator_set_frequency(osc, 93.75f);
  dsp::oscillator_set_shape(osc, static_cast<float>(value(values, ids.shape)));
  dsp::oscillator_set_skew(osc, static_cast<float>(value(values, ids.skew)));
  dsp::oscillator_set_formant(osc, static_cast<float>(value(values, kFormantId)));
  const uint8_t i = small_index(value(values, ids.waveform));
  if (kind == OscillatorKind::Classic) dsp::oscillator_set_waveform(osc, i < 5 ? i : 3);
  if (auto* w = std::get_if<dsp::WindowOscillator>(&osc.state)) w->window_shape = (i >= 1 && i <= 8) ? i : 0;
  if (auto* s = std::get_if<std::unique_ptr<dsp::StringState>>(&osc.state); s && *s)
    (*s)->exciter = (i >= 1 && i <= 16) ? i : 0;
  if (auto* a = std::get_if<std::unique_ptr<dsp::AliasState>>(&osc.state); a && *a)
    (*a)->waveform = std::min<uint8_t>(i, dsp::kAliasWaveformCount - 1);
  if (kind == OscillatorKind::Wavetable || kind == OscillatorKind::Window)
    dsp::oscillator_set_shared_data(osc, preview_table(values, source, custom));
  // From phase zero: a reset places voices at random phases, and the same
  // settings must draw the same cycle.
  dsp::oscillator_retrigger(osc);
  std::vector<float> out(kPreviewSamples);
  for (float& s : out) {
    const auto [l, r] = dsp::oscillator_process(osc, 0.0f, 0.0f, 0.0f);
    s = (l + r) * 0.5f;
  }
  return out;
}

std::vector<float> render_noise_preview(std::span<const double> values) {
  dsp::NoiseSource noise(48000.0f);
  noise.set_color(static_cast<float>(value(values, kNoiseColor)));
  noise.set_color_mode(value(values, kNoiseColorMode) != 0.0);
  noise.set_noise_type(dsp::noise_type_from_value(small_index(value(values, kNoiseType))));
  const bool filtered = static_cast<float>(value(values, kNoiseFilterOn)) > 0.5f;
  noise.set_filter_enabled(filtered);
  if (filtered) {
    dsp::Filter& f = noise.filter();
    dsp::filter_set_type(f, dsp::filter_type_from_u8(small_index(value(values, kNoiseFilterType))));
    const float cutoff = static_cast<float>(value(values, kNoiseCutoff));
    const float res = static_cast<float>(value(values, kNoiseRes));
    dsp::filter_set_cutoff(f, cutoff);
    dsp::filter_set_resonance(f, res);
    dsp::filter_set_params(f, 1, cutoff, res);
  }
  std::vector<float> out(kPreviewSamples);
  for (float& s : out) s = dsp::noise_process(noise);
  return out;
}

}  // namespace orvane::synth
