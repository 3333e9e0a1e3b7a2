// The group page's rules: the codes its messages name fields by and what each
// of its messages does to the group the page shows (`open_group`). Every
// change is made on a copy of the group list and published whole; a message
// whose value is not a finite number changes nothing.
#pragma once

#include <cstdint>

#include "plugins/sampler/editor/state.h"

namespace orvane::sampler::editor {

enum GroupField : uint8_t {
  kGroupPoly = 0,
  kGroupExclusive,
  kGroupGain,
  kGroupPan,
  kGroupOutput,
  kGroupSwLast,
  kGroupSwDown,
  kGroupSwUp,
  kGroupSwPrevious,
  kGroupSwDefault,
};
// 0..3 amp envelope A/D/S/R, 4..7 filter envelope, 8 + 2k and 9 + 2k rate
// and amount of LFO k + 1, 16 cutoff, 17 resonance, 18 key tracking (%),
// 19 velocity tracking (cents).
enum GroupEnvField : uint8_t {
  kEnvAmpAttack = 0,
  kEnvFilterAttack = 4,
  kEnvLfoRate = 8,
  kEnvCutoff = 16,
  kEnvResonance,
  kEnvKeyTracking,
  kEnvVelTracking,
};

// An absent envelope, LFO or filter as the page shows it.
AdsrParams shown_envelope(const std::optional<AdsrParams>& eg);

void group_page_update(State& state, const msg::GroupValueChanged& m);
void group_page_update(State& state, const msg::GroupEnvChanged& m);
void group_page_update(State& state, const msg::GroupKeyswitchRange& m);
void group_page_update(State& state, const msg::GroupLfoShapeSelected& m);
void group_page_update(State& state, const msg::GroupFilterTypeSelected& m);
void group_page_update(State& state, const msg::GroupFilterSubtypeSelected& m);
void group_page_update(State& state, const msg::GroupKeyswitchLabelChanged& m);
void group_page_update(State& state, const msg::GroupOpcodesChanged& m);
void group_page_update(State& state, const msg::GroupEnvTabSelected& m);
void group_page_update(State& state, const msg::GroupLfoTabSelected& m);

}  // namespace orvane::sampler::editor
