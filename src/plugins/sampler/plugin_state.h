// The state record the synthesizer and the sample player save in the host's
// state stream: one compact JSON document, no header line, nothing after it.
//
//   {"version":1,"params":[...],"sampler_zones":[...],"sampler_groups":[...],
//    "sampler_instrument_path":"...","sampler_sf2_preset":0,
//    "sampler_zone_edits":[...],"sampler_output_names":[...],
//    "wavetable_paths":[[slot,"path"],...],"sampler_file_zones":N,
//    "sampler_removed_zones":[...]}
//
// The synthesizer fills version, params and wavetable_paths; the sample
// player version, params and its own keys. Keys are written in that order;
// optional fields only when present, the three lists only when not empty.
// Floats of the nested records take their own 32-bit shortest form.
//
// The one reader takes every record as an object (unknown keys skipped, a
// repeated key an error) or as an array of its fields in order, and rejects
// the whole document on any fault: nothing partly read comes out. A null
// parameter (the writer's form of a non-finite value) reads as none, which
// the plug-ins load as the parameter's default. Numbers of a field must fit
// its width; a float field's number must fit a 32-bit float.
//
// Zones and groups are read in full (a malformed one rejects the document);
// the sample player writes and applies them (saved_lists.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/result.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler {

struct SamplerModRouteState {
  uint8_t source = 0;
  uint8_t source_cc = 0;
  uint8_t target = 0;
  float depth = 0.0f;
  bool active = false;
  std::vector<float> source_curve;
};

// A saved zone. The first six fields are required, `group` defaults to empty,
// every other scalar is optional (absent: not given).
struct SamplerZoneState {
  std::string name;
  std::vector<std::string> files;
  uint64_t start_note = 0;
  uint64_t end_note = 0;
  uint8_t vel_low = 0;
  uint8_t vel_high = 0;
  std::string group;
  std::optional<uint16_t> output;
  std::optional<uint8_t> root_key, key_fade_low, key_fade_high, vel_fade_low, vel_fade_high;
  std::optional<std::pair<uint8_t, uint8_t>> key_fade_in, key_fade_out, vel_fade_in, vel_fade_out;
  std::optional<float> pitch_offset, key_tracking;
  std::optional<uint8_t> velocity_curve, key_tracking_curve;
  std::optional<float> gain_db, pan, width, position, amp_keytrack_db;
  std::optional<bool> reverse;
  std::optional<uint8_t> play_mode, loop_mode, loop_direction;
  std::optional<uint64_t> loop_start, loop_end;
  std::optional<uint32_t> loop_count;
  std::optional<uint64_t> loop_crossfade, start_offset, offset_random, end_offset;
  std::optional<float> delay, delay_random, pitch_bend_up, pitch_bend_down;
  std::optional<uint8_t> variant_mode, channel_low, channel_high;
  std::optional<int16_t> pitch_bend_low, pitch_bend_high;
  std::vector<CcCondition> cc_conditions;
  std::optional<float> random_low, random_high;
  std::optional<uint32_t> seq_length, seq_position;
  std::optional<uint8_t> off_by, off_mode;
  std::optional<float> amp_veltrack;
  std::optional<uint32_t> count;
  std::vector<SamplerModRouteState> mod_routes;
  std::vector<ExtraOpcode> extra_sfz_opcodes;
  // In a list of changes over the file's zones: the zone's position among
  // the file's zones (none: a zone the file does not have) and in the zone
  // list.
  std::optional<uint64_t> file_zone, list_position;
  // What a zone has from its file and the editor does not change. Records
  // written with "layered" carry all of them (absent: none, or the zone's own
  // class for "silenced_by"); older records leave them to the file's zone
  // they are matched with.
  std::optional<bool> layered;
  std::optional<int32_t> exclusive_class, silenced_by;
  std::optional<AdsrParams> amp_eg, filter_eg;
};

// A saved group; only the name is required.
struct SamplerGroupState {
  std::string name;
  std::optional<uint64_t> poly_limit;
  std::optional<uint8_t> exclusive_group;
  std::optional<float> gain_db, pan;
  std::optional<uint16_t> output;
  std::optional<uint8_t> sw_last, sw_down, sw_up, sw_previous, sw_lolast, sw_hilast, sw_default;
  std::optional<std::string> sw_label;
  std::optional<AdsrParams> eg1_params, eg2_params;
  std::optional<LfoParams> lfo1_params, lfo2_params, lfo3_params, lfo4_params;
  std::optional<FilterParams> filter_params;
  std::vector<SamplerModRouteState> mod_routes;
  std::vector<ExtraOpcode> extra_sfz_opcodes;
};

// The sample edits of one zone, by the zone's position in the zone list.
struct SamplerZoneEditState {
  uint64_t zone_index = 0;
  EditList actions;
};

struct PluginState {
  uint32_t version = 1;
  std::vector<std::optional<double>> params;  // by id; none for null
  std::optional<std::vector<SamplerZoneState>> sampler_zones;
  std::optional<std::vector<SamplerGroupState>> sampler_groups;
  // Set: the zone list is the file's first `sampler_file_zones` zones with
  // `sampler_zones` the changed and added ones (by list position) and
  // `sampler_removed_zones` (file positions) gone; absent groups are the
  // file's. Absent: `sampler_zones` is the whole list.
  std::optional<uint64_t> sampler_file_zones;
  std::vector<uint64_t> sampler_removed_zones;
  std::optional<std::string> sampler_instrument_path;
  std::optional<uint64_t> sampler_sf2_preset;
  std::vector<SamplerZoneEditState> sampler_zone_edits;
  std::vector<std::string> sampler_output_names;
  std::vector<std::pair<uint8_t, std::string>> wavetable_paths;  // (slot, path)
};

// The record's expectation text in messages.
inline constexpr std::string_view kPluginStateExpectation = "struct PluginState";

Result<PluginState> read_plugin_state(std::string_view text);
std::string write_plugin_state(const PluginState& state);

}  // namespace orvane::sampler
