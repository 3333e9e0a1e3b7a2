// The sound-source block of the synthesizer editor: a preview of one cycle of
// the chosen oscillator (or a stretch of the noise source) with its kind and
// shape or model selectors, each a "‹ label ›" row whose arrows and wheel step
// the selection, and for the Window kind a third row for the wavetable the
// window is applied to. Pressing a label (or the preview) while the custom
// wavetable entry is chosen asks for a wavetable file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/dsp/osc/oscillator.h"
#include "common/dsp/osc/wavetable_source.h"

namespace orvane::synth {

inline constexpr size_t kNoiseSource = 3;
inline constexpr size_t kPreviewSamples = 512;

// Parameter ids of oscillator source 0..2.
struct OscillatorIds {
  uint16_t type, shape, skew, waveform, wavetable;
};
OscillatorIds oscillator_ids(size_t source);

// The display name of a kind, and the shape or model names it offers.
std::string_view oscillator_kind_name(dsp::OscillatorKind kind);
std::span<const std::string_view> oscillator_shape_names(dsp::OscillatorKind kind);
// "Triangle" .. "Shaped Sine" by Wavetable value 0..10.
std::span<const std::string_view> builtin_wavetable_names();

// The kind an oscillator's Type value shows: 0, 1 and 5 Classic, above 13
// Audio In.
dsp::OscillatorKind shown_kind(double type_value);

// One selector step: the parameter it sets and the new value.
struct SourceStep {
  uint16_t id = 0;
  float value = 0.0f;
};
// direction: -1 back ("‹", wheel up), +1 forward ("›", wheel down), 0 the
// current entry (a wheel event without vertical movement). `values` by id.
SourceStep kind_step(std::span<const double> values, size_t source, int direction);
SourceStep shape_step(std::span<const double> values, size_t source, int direction);
SourceStep wavetable_step(std::span<const double> values, size_t source, int direction);

std::string kind_label(std::span<const double> values, size_t source);
std::string shape_label(std::span<const double> values, size_t source);
std::string wavetable_label(std::span<const double> values, size_t source);
// Whether a press on the shape or wavetable label asks for a file: a
// Wavetable or Window kind with the custom entry chosen.
bool custom_wavetable_chosen(std::span<const double> values, size_t source);
// The line under the preview of a slot whose custom table's file did not
// load: "Missing: " and the path the state names.
std::string missing_wavetable_text(std::string_view path);

// What an oscillator preview reads; equal keys give equal previews.
struct PreviewKey {
  std::array<double, 6> values{};  // type, shape, skew, formant, waveform, wavetable
  const void* table = nullptr;     // the wavetable handed to the oscillator
  bool operator==(const PreviewKey&) const = default;
};
PreviewKey preview_key(std::span<const double> values, size_t source, const dsp::WavetableHandle& custom);
// The table the preview of `source` uses: a built-in one, or the custom one
// (the first built-in when the slot is empty).
dsp::WavetableHandle preview_table(std::span<const double> values, size_t source, const dsp::WavetableHandle& custom);

// One cycle (512 samples at 48 kHz, 93.75 Hz) of oscillator `source`.
std::vector<float> render_oscillator_preview(std::span<const double> values, size_t source,
                                             const dsp::WavetableHandle& custom);
// 512 samples of the noise source with its colour and filter.
std::vector<float> render_noise_preview(std::span<const double> values);

}  // namespace orvane::synth
