// The synthesizer's host state ("clap.state"): compact JSON of the plug-in
// state record shared with the sample player, with no header line:
//
//   {"version":1,"params":[734 numbers by id],"wavetable_paths":[[slot,"path"],...]}
//
// "wavetable_paths" is left out when no oscillator has a custom wavetable.
// Paths inside the host's resource directory are stored relative to it, so a
// project moved together with its directory keeps its wavetables.
//
// The record's one reader (plugins/sampler/plugin_state.h) takes the keys in
// any order (or the nine fields as an array in field order); "version" and
// "params" are required, unknown keys are skipped, the sample player's keys
// are read and ignored here, and a repeated key, a malformed record or
// trailing text fails the whole read. A null parameter (the writer's form of
// a non-finite value) reads as that parameter's default.
//
// Save and load run on the host's main thread while the audio thread may be
// processing; the audio thread notices a load through `change_counter`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/result.h"
#include "plugins/sampler/plugin_state.h"
#include "plugins/synth/shared_state.h"

namespace orvane::synth {

// The plug-in state record shared with the sample player and its one reader
// and writer; the synthesizer fills version, params and wavetable_paths and
// leaves the sample player's fields empty.
using SynthPluginState = sampler::PluginState;
using sampler::kPluginStateExpectation;
using sampler::read_plugin_state;
using sampler::write_plugin_state;

// The synthesizer preset record's expectation text in messages.
inline constexpr std::string_view kSynthPresetExpectation = "struct SynthPreset";

// The state of the instance as the host stores it.
std::string synth_state_save(SynthSharedState& shared);

// Applies a state text: values held to their rows' ranges, older states'
// oscillator envelopes taken from the amplifier envelope, legacy oscillator
// types upgraded, the three custom wavetable slots reloaded. False, with
// nothing changed, when the text is not a valid state.
bool synth_state_load(SynthSharedState& shared, std::span<const uint8_t> bytes);

// Stores the values of a state or preset load by id: each row's value as
// load_param_value reads it back (a saved state loads bit for bit), reserved
// ids as given, absent ids left alone.
void store_loaded_values(SynthSharedState& shared, const std::array<double, kSynthParamCount>& values);

// ("osc1" | "osc2" | "osc3", path) for each entry of slot 0, 1 or 2, in order;
// entries of other slots are skipped.
std::vector<std::pair<std::string, std::string>> custom_wavetable_entries(
    std::span<const std::pair<uint8_t, std::string>> entries);

// Loads each (slot, path) entry's wavetable into its slot (the path kept as
// given, the file found through the resource directory) and sets the
// oscillator's Wavetable parameter to the custom table. A file that does not
// load leaves its slot without a table but with the path, and is reported
// (kWavetableFailure, the file and the reason) to the log and, once per call
// for each file, to the host's log. Slots must have been cleared before.
// Main thread or a worker, never the audio thread.
void load_custom_wavetables(SynthSharedState& shared, std::span<const std::pair<uint8_t, std::string>> entries);

inline constexpr std::string_view kWavetableFailure = "Wavetable failed";

// The id of oscillator n's Wavetable parameter, and its custom-table value.
inline constexpr uint32_t kOscWavetableId = 712;
inline constexpr double kCustomWavetableValue = 11.0;

}  // namespace orvane::synth
