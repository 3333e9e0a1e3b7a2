// The equalizer's preset files: every parameter by name in a preset of
// format "orvane-eq-preset", version 1, without a name, in the preset
// directory of key "eq".
//
// A load replaces all 526 values: each named one held to its row and snapped
// to its step, every other at its default. The engine picks them up at its
// next block; the host hears, on its main thread, of a new port layout or
// latency (as a restart request while active), then rereads every value and
// marks its state dirty. A file that cannot be used changes nothing and tells
// the host nothing.
//
// Threads: the editor's window thread (or any thread but the audio thread).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "common/framework/preset_files.h"
#include "plugins/equalizer/shared_state.h"

namespace orvane::equalizer {

inline constexpr std::string_view kEqPresetKey = "eq";
inline constexpr std::string_view kEqPresetFormat = "orvane-eq-preset";

// Errors are the preset writer's texts; the values are not changed.
Result<void> eq_preset_save(const EqShared& shared, const std::filesystem::path& path);

// The text eq_preset_save writes.
std::string eq_preset_text(const EqShared& shared);

// Errors are the preset reader's texts (unreadable file, broken JSON, another
// format, a newer version).
Result<void> eq_preset_load(EqShared& shared, const std::filesystem::path& path);

// The load's second half, on a preset already read.
void eq_apply_preset(EqShared& shared, const PresetEnvelope& preset);

}  // namespace orvane::equalizer
