// The Orvane Random plug-in as the host sees it: an instrument without sound
// that plays random notes for singing practice on its note output, a note of
// "Note length", then a pause of "Pause length", timed by the host's tempo
// and time signature (120 BPM in 4/4 without a transport), each key drawn
// uniformly between "Lowest note" and "Highest note".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "clap/clap.h"
#include "common/base/result.h"
#include "common/framework/param_spec.h"
#include "common/framework/param_store.h"
#include "common/framework/redraw_slot.h"

namespace orvane::random {

// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Random";

// The plug-in's key: the name its state stream and the host know it by.
inline constexpr std::string_view kKey = "random";

enum RandomParam : uint32_t { kNoteLength = 0, kPauseLength = 1, kLowestNote = 2, kHighestNote = 3 };

ParamTable random_param_table();

// The note-length names, by value: "1/16 note" to "4 bars".
inline constexpr std::string_view kLengthNames[] = {"1/16 note",  "1/8 note", "1/4 note", "1/2 note",
                                                    "Whole note", "1 bar",    "2 bars",   "4 bars"};

// What the instance, the process body and the editor share. Values follow
// the whole-number rule: non-finite becomes the default, anything else is
// rounded and held to the row's range.
struct RandomShared {
  ParamStore params{random_param_table(), ParamRule::WholeNumbers};
  // The open editor's refresh flag. The editor shows parameters only,
  // whose changes the store announces itself: no block raises it.
  RedrawSlot redraw_flag;
};

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// "C4" for 60, "C-1" for 0, "G9" for 127 (values clamped to [0, 255] and
// truncated).
std::string note_name(double value);
// The text shown for a parameter value: a length name or a note name.
std::string format_param_value(uint32_t id, double v);
// A typed value: a length name (ids 0 and 1) or note name ("C#4", "c4",
// ids 2 and 3), compared without case, or a number.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

// The length of a note-length value in quarter notes, for a time signature.
double length_in_quarters(uint32_t index, uint32_t tsig_num, uint32_t tsig_denom);

// The host's state stream: "orvane-random-state-v0.1.0" and the JSON object
// {"version", "params"}; "params" must be an object of names and numbers.
std::string save_state(const RandomShared& shared);
bool load_state(RandomShared& shared, std::span<const uint8_t> bytes);

// Preset files of format "orvane-random-preset", values by the same rule.
inline constexpr std::string_view kPresetFormat = "orvane-random-preset";
Result<void> save_preset(const RandomShared& shared, const std::filesystem::path& path);
Result<void> load_preset(RandomShared& shared, const std::filesystem::path& path);

}  // namespace orvane::random
