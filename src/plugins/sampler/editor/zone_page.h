// The zone page's rules: the codes its messages name fields by, what each of
// its messages does to the open zone, and the helpers the page and the group
// page share (opcode text, output choices, route curve shapes).
//
// Every change is made on a copy of the zone list and published whole; a
// message whose index no longer fits, or whose value is not a finite number,
// changes and publishes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/sampler/editor/state.h"

namespace orvane::sampler::editor {

enum ZoneField : uint8_t {
  kZoneRootKey = 0,
  kZoneGainDb,
  kZonePan,
  kZoneWidth,
  kZonePosition,
  kZoneAmpKeytrack,
  kZoneTune,
  kZoneKeyTracking,
  kZoneStartOffset,
  kZoneOffsetRandom,
  kZoneEndOffset,
  kZoneSeqLength,
  kZoneSeqPosition,
  kZoneOffBy,
  kZoneOutput,
  kZoneAmpVeltrack,
  kZoneCount,
};
enum ZoneRangeField : uint8_t {
  kRangeVelocity = 0,
  kRangeKeyFadeIn,
  kRangeKeyFadeOut,
  kRangeVelFadeIn,
  kRangeVelFadeOut,
  kRangePitchBend,
  kRangeChannel,
  kRangeBendInput,
  kRangeRandom,
};

// Blank-separated name=value tokens: names keep ASCII letters, digits, "-"
// and "_", lower-cased; tokens without "=", with an empty name or with a name
// the instrument drops are skipped; order and repeats are kept.
std::vector<ExtraOpcode> parse_opcode_text(std::string_view text);
// "name=value" of every kept pair, joined by single blanks.
std::string format_opcode_text(const std::vector<ExtraOpcode>& pairs);

// A fade range from a two-handle control: present when high > low, and its width.
std::pair<FadeRange, uint8_t> fade_range_from_values(float a, float b);

// The reference curve a route's response matches within 0.001 (its
// kCurveShapes code), else kCustomCurve.
uint8_t curve_shape_of(const std::array<float, kCurvePoints>& curve);

// The output pick list: every bus by name, and the stored bus when it names
// none (below 1024) as "{bus}: {name}".
struct OutputChoice {
  std::string label;
  uint64_t index = 0;
  bool operator==(const OutputChoice&) const = default;
};
std::vector<OutputChoice> output_bus_choices(const BusNames& names, uint64_t output);

// What the zone page's messages do (the open zone).
void zone_page_update(State& state, const msg::ZoneValueChanged& m);
void zone_page_update(State& state, const msg::ZoneRangeChanged& m);
void zone_page_update(State& state, const msg::ZoneTriggerSelected& m);
void zone_page_update(State& state, const msg::ZoneDirectionSelected& m);
void zone_page_update(State& state, const msg::ZoneVelocityCurveSelected& m);
void zone_page_update(State& state, const msg::ZoneOffModeSelected& m);
void zone_page_update(State& state, const msg::ModRouteAdded& m);
void zone_page_update(State& state, const msg::ModRouteRemoved& m);
void zone_page_update(State& state, const msg::ModRouteSourceSelected& m);
void zone_page_update(State& state, const msg::ModRouteCcChanged& m);
void zone_page_update(State& state, const msg::ModRouteTargetSelected& m);
void zone_page_update(State& state, const msg::ModRouteDepthChanged& m);
void zone_page_update(State& state, const msg::ModRouteCurveSelected& m);
void zone_page_update(State& state, const msg::CcConditionAdded& m);
void zone_page_update(State& state, const msg::CcConditionRemoved& m);
void zone_page_update(State& state, const msg::CcConditionCcChanged& m);
void zone_page_update(State& state, const msg::CcConditionRangeChanged& m);
void zone_page_update(State& state, const msg::ZoneOpcodesChanged& m);

// The opcode text a page opens with.
std::string zone_opcode_text(const State& state, std::size_t index);
std::string group_opcode_text(const State& state, const std::string& name);

}  // namespace orvane::sampler::editor
