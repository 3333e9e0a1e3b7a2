// The synthesizer's preset files: one pretty-printed JSON object per file,
//
//   {
//     "format": "orvane-synth-preset",
//     "version": 1,
//     "name": "<file stem>",
//     "parameters": { "<key>": value, ... all 703, keys in byte order },
//     "custom_wavetables": { "osc1": "<path>", ... }
//   }
//
// with no line break after the closing brace. "name" is left out when the
// save path has no file stem, "custom_wavetables" when no oscillator has a
// custom wavetable path. Files live in the preset directory of the key
// "synth" with the extension "opreset".
//
// Both operations run on the editor's thread while the audio thread may be
// rendering; a load stores the values, then moves the load and change counters
// once each (the next block rebuilds the whole engine snapshot).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "plugins/synth/shared_state.h"

namespace orvane::synth {

inline constexpr std::string_view kSynthPresetFormat = "orvane-synth-preset";
inline constexpr uint32_t kSynthPresetVersion = 1;
inline constexpr std::string_view kSynthPresetKey = "synth";

// The exact file text of the instance's current values and wavetable paths.
std::string synth_preset_text(SynthSharedState& shared, const std::optional<std::string>& name);

// The name a preset saved at `path` carries: the file name without its last
// extension (a name whose only dot leads keeps it whole), none without a
// file name; invalid UTF-8 replaced.
std::optional<std::string> preset_name_of_path(const std::filesystem::path& path);

// Writes the preset file through a temporary file, flushed and renamed over
// the old one, so a failed save never destroys an existing preset. None on
// success, else "failed to write {path}: {reason}".
std::optional<std::string> synth_preset_save(SynthSharedState& shared, const std::filesystem::path& path);

// Reads and applies a preset file; its name (none when it has no name) or
// the error text ("failed to read …", "failed to parse …", "unsupported
// preset format …", "unsupported preset version …"). A failure changes
// nothing.
Result<std::optional<std::string>> synth_preset_load(SynthSharedState& shared, const std::filesystem::path& path);

}  // namespace orvane::synth
