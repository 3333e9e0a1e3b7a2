// The zone and group lists as a saved state carries them, and their way back
// into the editor's lists.
//
// A state holds the lists only where they differ from what the instrument
// file gives (the user moved a key range, retuned a zone, routed a source,
// changed a group's filter, deleted or added a zone...). With a file behind
// them it holds only the changes: the records of the zones that differ from
// the file's zone at their place (each naming that place, `file_zone`) or
// that the file lacks, each with its place in the list, the file positions
// of the zones deleted, and the groups only when one of them changed. So an
// unedited instrument saves nothing of its zones and an edited one only its
// edits, and a zone restores onto exactly the file zone it came from, even
// among hundreds of regions cut from one WAV. Without a file the whole list
// is saved.
//
// Each saved record holds every setting that differs from a new zone's (or
// a new group's) default, and what a zone has from its file that no record
// held before (whether it layers, its exclusive class and the class that
// silences it, its own envelopes). On restore the file's zone lends its
// identity and decoded samples; a group takes its identity and master values
// from the file's group it stands for. Records of older states, which hold neither a
// place nor those fields, are matched with a zone of the file that lends
// them: by files, group, name, ranges and offsets, then by fewer of them, in
// list order. A saved zone that finds none (the file changed since, or the
// user placed it) plays from its own record and files.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "plugins/sampler/plugin_state.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler {

struct SavedLists {
  std::vector<SamplerZoneState> zones;
  std::vector<SamplerGroupState> groups;
  // Set: `zones` are changes over the file's first `file_zones` zones, the
  // file positions in `removed` are gone, and the file's groups stand
  // unless `groups_given`.
  std::optional<uint64_t> file_zones;
  std::vector<uint64_t> removed;
  bool groups_given = true;
};

SamplerZoneState zone_state_of(const SamplerZone& zone);
SamplerGroupState group_state_of(const SamplerGroup& group);

// The zone a record describes. `base`, a zone of the file the record was
// matched with, lends what the record does not hold; without one the zone
// is new (a fresh identity).
SamplerZone zone_from_state(const SamplerZoneState& saved, const SamplerZone* base);
// `base`, the file's group the record stands for (if any), lends its
// identity and master values.
SamplerGroup group_from_state(const SamplerGroupState& saved, const SamplerGroup* base = nullptr);

// The route table of a saved route list: route i in slot i (routes past the
// sixteenth are dropped), a curve of another length than the table's
// stretched over it linearly. And back: every slot up to the last one that
// is not a new table's, a curve only where it is not the identity.
ModRouteTable route_table_of(const std::vector<SamplerModRouteState>& routes);
std::vector<SamplerModRouteState> route_states_of(const ModRouteTable& table);

// What a state saves of the lists: nothing when they are the file's (the
// same lists, which costs nothing to tell, or equal ones); the changes over
// the file's lists when a file gave any; else the whole lists.
std::optional<SavedLists> lists_to_save(const std::shared_ptr<const std::vector<SamplerZone>>& zones,
                                        const std::shared_ptr<const std::vector<SamplerGroup>>& groups,
                                        const std::shared_ptr<const std::vector<SamplerZone>>& file_zones,
                                        const std::shared_ptr<const std::vector<SamplerGroup>>& file_groups);

struct AppliedLists {
  std::vector<SamplerZone> zones;
  std::vector<SamplerGroup> groups;
  // Saved zones no zone of the file matched.
  std::size_t unmatched = 0;
};

// The saved lists over the zones and groups the file gives.
AppliedLists apply_saved_lists(const SavedLists& saved, const std::vector<SamplerZone>& file_zones,
                               const std::vector<SamplerGroup>& file_groups);

}  // namespace orvane::sampler
