// The zone list: the instrument's zones by group, with selection, drag to
// another group, rename in place and the buttons that add a group or a zone.
// Built from the editor state and the published lists on every view; it
// holds the published zone records by reference, never copies. Each row and
// each group's section is kept (kept.h) under a key of what it shows, so a
// view after one zone changed builds and lays out that zone's row and
// section only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/sampler/editor/panels.h"

namespace orvane::sampler::editor {

// The zone list panel, `state.zone_list_width` wide.
Element zone_list_view(const State& state);

// The id of the rename input, which takes the keyboard when a rename starts.
inline constexpr const char* kZoneRenameInputId = "sampler-zone-rename";

// A text from the instrument (names, paths) as the panels show it: invalid
// UTF-8 and control characters each become U+FFFD, so nothing the file holds
// can break or steer the line it is drawn on.
std::string display_text(std::string_view bytes);

// One framed group of the list: its title and its zones (position in the
// list and the record of the list the sections were made from).
struct ZoneSection {
  std::string title;
  std::vector<std::pair<std::size_t, const SamplerZone*>> entries;
};
// A section per group in list order (empty ones too), then one per group
// name that only zones carry, in the order the names first appear; entries
// sorted by keys, then velocities, then position. The records belong to
// `zones`, which must outlive the sections.
std::vector<ZoneSection> zone_sections(const ZoneList& zones, const GroupList& groups);

// "kick.wav" for one file, "" for none, "3 files" for more.
std::string zone_file_label(const SamplerZone& zone);
// "36-48 | Vel 0-127".
std::string zone_range_label(const SamplerZone& zone);

}  // namespace orvane::sampler::editor
