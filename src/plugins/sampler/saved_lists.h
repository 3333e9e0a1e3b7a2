// The zone and group lists as a saved state carries them, and their way back
// into the editor's lists.
//
// A state holds the lists only when they differ from what the instrument
// file gives (the user moved a key range, retuned a zone, routed a source,
// changed a group's filter...). Each saved record holds every setting that
// differs from a new zone's (or a new group's) default; a setting it leaves
// out is that default. A record does not hold everything a zone read from
// its file has (its identity, its decoded samples, whether it layers, its
// exclusive class, its own envelopes), so on restore each saved zone is
// matched with a zone of the freshly read file, which lends those: by its
// files, group and name, then by fewer of them, in list order. A saved zone
// that finds none (the file changed since, or the user placed it) plays
// from its own record and files.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "plugins/sampler/plugin_state.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler {

struct SavedLists {
  std::vector<SamplerZoneState> zones;
  std::vector<SamplerGroupState> groups;
};

SamplerZoneState zone_state_of(const SamplerZone& zone);
SamplerGroupState group_state_of(const SamplerGroup& group);

// The zone a record describes. `base`, a zone of the file the record was
// matched with, lends what the record does not hold; without one the zone
// is new (a fresh identity).
SamplerZone zone_from_state(const SamplerZoneState& saved, const SamplerZone* base);
SamplerGroup group_from_state(const SamplerGroupState& saved);

// The route table of a saved route list: route i in slot i (routes past the
// sixteenth are dropped), a curve of another length than the table's
// stretched over it linearly. And back: every slot up to the last one that
// is not a new table's, a curve only where it is not the identity.
ModRouteTable route_table_of(const std::vector<SamplerModRouteState>& routes);
std::vector<SamplerModRouteState> route_states_of(const ModRouteTable& table);

// Whether the lists differ from the file's, as a state would save them.
bool lists_differ(const std::vector<SamplerZone>& zones, const std::vector<SamplerGroup>& groups,
                  const std::vector<SamplerZone>& file_zones, const std::vector<SamplerGroup>& file_groups);

struct AppliedLists {
  std::vector<SamplerZone> zones;
  std::vector<SamplerGroup> groups;
  // Saved zones no zone of the file matched.
  std::size_t unmatched = 0;
};

// The saved lists over the zones the file gives.
AppliedLists apply_saved_lists(const SavedLists& saved, const std::vector<SamplerZone>& file_zones);

}  // namespace orvane::sampler
