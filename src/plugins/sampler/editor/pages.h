// The bodies of the zone and group pages. The window's main view draws each
// page's header (back button, name) and puts these below it.
#pragma once

#include <cstdint>

#include "plugins/sampler/editor/panels.h"

namespace orvane::sampler::editor {

// Every setting of one zone, in four panels; `frames` is the length of the
// zone's sample (0 without one).
Element zone_editor_page(const State& state, const SamplerZone& zone, uint64_t frames);

// The open zone's sample in the embedded sample editor, or "No sample loaded".
Element zone_sample_editor(const State& state);

// Every setting of one group.
Element group_editor_view(const State& state, const SamplerGroup& group);

}  // namespace orvane::sampler::editor
