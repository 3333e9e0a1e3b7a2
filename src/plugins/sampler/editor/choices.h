// The small fixed choice lists of the zone and group pages: each one table of
// (stored code, label), read both by the page (options in table order) and by
// the update (what an option's position stores).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::sampler::editor {

struct Choice {
  uint8_t code;
  std::string_view label;
};

// A zone's trigger (`play_mode`).
inline constexpr std::array<Choice, 5> kPlayModes{
    {{0, "Attack"}, {1, "One Shot"}, {2, "Release"}, {3, "First"}, {4, "Legato"}}};
// A zone's velocity response (`velocity_curve`).
inline constexpr std::array<Choice, 4> kVelocityCurves{
    {{0, "Linear"}, {1, "Exponential"}, {2, "Logarithmic"}, {3, "S-Curve"}}};
// A route's response curve: codes 0..3 name the reference tables; "Custom"
// stands for any other curve and stores nothing.
inline constexpr uint8_t kCustomCurve = 4;
inline constexpr std::array<Choice, 5> kCurveShapes{
    {{0, "Linear"}, {1, "Exp"}, {2, "Log"}, {3, "S"}, {kCustomCurve, "Custom"}}};
// A route's target: the option's position and the target code it stores.
inline constexpr std::array<Choice, 6> kRouteTargets{
    {{1, "Volume"}, {5, "Pan"}, {2, "Tune"}, {3, "Cutoff"}, {4, "Resonance"}, {7, "Offset"}}};
// A zone's note-off mode (`off_mode`).
inline constexpr std::array<Choice, 2> kOffModes{{{0, "Fast"}, {1, "Normal"}}};
// A zone's direction (`reverse`): position 1 is reversed.
inline constexpr std::array<Choice, 2> kDirections{{{0, "Normal"}, {1, "Reverse"}}};

// Every modulation source by code; the route pick list offers kOfferedSources.
inline constexpr uint8_t kSourceCc = 31;
inline constexpr std::array<std::string_view, 32> kModSourceLabels{
    "None",    "Velocity",  "KeyTrack", "PitchBend", "ModWheel", "Pressure",   "Timbre",   "LFO 1",
    "LFO 2",   "LFO 3",     "LFO 4",    "LFO 5",     "LFO 6",    "EG 1",       "EG 2",     "EG 3",
    "EG 4",    "EG 5",      "Random",   "S&H",       "Variant",  "Playback",   "Loop",     "Gate",
    "Release", "GroupGate", "Voices",   "ChanPress", "ChanVol",  "Expression", "Pan CC10", "CC"};
inline constexpr std::array<uint8_t, 18> kOfferedSources{1, 2,  3,  4,  5,  27, 29, 7,  8,
                                                         9, 10, 13, 14, 18, 21, 23, 24, kSourceCc};

// A group filter's drive character (`subtype`).
inline constexpr std::array<Choice, 7> kFilterSubtypes{{{0, "Clean"},
                                                        {1, "MildDrive"},
                                                        {2, "HeavyDrive"},
                                                        {3, "Asymmetric"},
                                                        {4, "SoftClip"},
                                                        {5, "SineSat"},
                                                        {6, "Ojd"}}};
// The group filter types offered, in menu order (codes of the shared filter).
inline constexpr std::array<uint8_t, 9> kGroupFilterTypes{1, 3, 2, 4, 5, 8, 18, 19, 20};
// A group LFO's shape (`shape`).
inline constexpr std::array<Choice, 10> kLfoShapes{{{0, "Sine"},
                                                    {1, "Triangle"},
                                                    {2, "Saw"},
                                                    {3, "Ramp"},
                                                    {4, "Square"},
                                                    {5, "S&H"},
                                                    {6, "Noise"},
                                                    {7, "Env"},
                                                    {8, "Step"},
                                                    {9, "MSEG"}}};
inline constexpr std::array<std::string_view, 4> kLfoTabs{"LFO 1", "LFO 2", "LFO 3", "LFO 4"};

// The labels of a list, in order.
std::vector<std::string> choice_labels(std::span<const Choice> list);
// The position of `code` in a list, or none.
std::optional<std::size_t> choice_position(std::span<const Choice> list, uint8_t code);
// The code at `position`, or none past the end.
std::optional<uint8_t> choice_code(std::span<const Choice> list, std::size_t position);
// A label by code; empty for a code the list lacks.
std::string_view choice_label(std::span<const Choice> list, uint8_t code);

std::string_view mod_source_label(uint8_t code);
// A group filter type's label, also for a type the menu does not offer.
std::string filter_type_text(uint8_t code);

}  // namespace orvane::sampler::editor
