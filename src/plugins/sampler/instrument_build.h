// Building the engine's instrument off the audio thread and handing it over.
//
// Every change to what the engine plays goes through here, on the thread that
// makes it (the editor's window thread, a load worker, the main thread): new
// zone and group lists, zone edits, a parsed instrument. The builder decodes
// what it must, reuses the decoded samples of zones whose files did not
// change (matched by zone identity), applies the zone edits by identity,
// keeps the result as `built` and hands a playable copy to the audio thread
// (SamplerSharedState::instruments). Builders take turns (BuiltInstrument).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "plugins/sampler/shared_state.h"

namespace orvane::sampler {

// The editor's lists of a parsed instrument, zone identities kept: a zone
// record per zone in the instrument's order, naming its group by name and by
// identity (the group's place in the instrument, from 1); a group record per
// group, in order, with that identity, so groups of one name (every SFZ
// group is unnamed) keep their own settings and zones; its master values
// hold its layer's level, pan and tune as well.
ZoneList zone_list_of(const SamplerInstrument& instrument);
GroupList group_list_of(const SamplerInstrument& instrument);

// The playable zone of one zone record: its files decoded (any format the
// audio loader reads; a file that fails becomes one silent frame at
// `sample_rate`), or the samples of `reuse` when it names the same files.
EngineZone engine_zone_from_state(const SamplerZone& zone, float sample_rate, const EngineZone* reuse);

// The instrument of the editor's lists: one layer on every channel holding
// one group per SamplerGroup (with every setting the group record holds),
// then a group for each group name the zones use that no record has.
// Zones reuse the samples of `previous`, then of `more` (instruments an undo
// brings zones back from).
SamplerInstrument instrument_from_lists(const ZoneList& zones, const GroupList& groups, float sample_rate,
                                        const SamplerInstrument* previous,
                                        std::span<const std::shared_ptr<const SamplerInstrument>> more = {});

// Gives every zone the edit list its identity has in `edits` (none: empty).
void apply_zone_edits(SamplerInstrument& instrument, const ZoneEditMap& edits);

// New zone and group lists from the editor: installed, the instrument rebuilt
// and handed over, the host told about ports and note names.
void sampler_install_lists(SamplerSharedState& shared, ZoneList zones, GroupList groups);

// An instrument a loader parsed, with the lists made from it (their zone
// identities match its zones'): installed and handed over; bus names added
// for every bus its zones and groups use. `mark_dirty`: whether the host
// hears the state changed (not for a state's own restore).
void sampler_install_instrument(SamplerSharedState& shared, SamplerInstrument instrument, ZoneList zones,
                                GroupList groups, bool mark_dirty = true);
// The same for an instrument held elsewhere too (the cache's): kept as the
// built one as it is, copied only when zone edits must be applied to it; the
// lists are shared as given (a load keeps them as the file's lists too).
void sampler_install_instrument(SamplerSharedState& shared, std::shared_ptr<const SamplerInstrument> instrument,
                                std::shared_ptr<const ZoneList> zones, std::shared_ptr<const GroupList> groups,
                                bool mark_dirty = true);

// A restored state's zone and group lists with no instrument file behind
// them: installed as the instrument (the current zones lending their samples
// where they match), edits waiting by position attached, the host not told
// the state changed.
void sampler_install_saved_lists(SamplerSharedState& shared, SavedLists lists);

// The editor's sample edits of one zone (by identity): stored and handed
// over; an empty list removes the zone's entry.
void sampler_set_zone_edits(SamplerSharedState& shared, uint64_t zone_id, EditList edits);
void sampler_remove_zone_edits(SamplerSharedState& shared, uint64_t zone_id);

// The zone edits of a restored state, by zone position, replace every edit.
// `attach_now`: they take the identities of the zones at those positions at
// once; otherwise they wait for the next instrument installed (a load) and
// take its zones'. Positions with no zone are dropped when attached.
void sampler_restore_zone_edits(SamplerSharedState& shared, IndexedZoneEdits edits, bool attach_now);

// The editor's window thread publishes without building: new lists (either
// may be null: that list stays) are exchanged in at once, the layout
// generation grows, and the host hears of note names (when asked), a changed
// port count and a changed state. A rebuild (below) then makes the engine
// play them, off the window thread. Returns whether the port count changed.
bool sampler_publish_lists(SamplerSharedState& shared, std::shared_ptr<const ZoneList> zones,
                           std::shared_ptr<const GroupList> groups, bool note_names_changed);
// Stores the sample edits of one zone (by identity; an empty list removes
// them) and moves the edit generation, without building.
void sampler_store_zone_edits(SamplerSharedState& shared, uint64_t zone_id, EditList edits);
// Builds the engine's instrument from the current lists and edits (decoding
// files no zone had before) and hands it over. `edits_only`: the lists did not
// change since the last build, so the last instrument is kept and only its
// edits are applied again. Any thread but the audio thread.
// `reuse`: instruments whose zones' samples the rebuilt zones may take (by
// identity and equal files) besides the last one built.
void sampler_rebuild(SamplerSharedState& shared, bool edits_only,
                     std::span<const std::shared_ptr<const SamplerInstrument>> reuse = {});

// The instrument as the user sees it, to be written as an SFZ bundle: the
// editor's zone and group lists over the zones of the instrument last built
// (paired by identity, so deleted or reordered zones keep their own samples;
// a zone record with no such zone decodes its files), in one layer cloned
// from the instrument's first layer, carrying the current value of every
// parameter. Without zones, the instrument last built as it is, with the
// current values. Shares only samples with the shared state; any thread but
// the audio thread.
SamplerInstrument instrument_for_export(SamplerSharedState& shared);

// The instrument last built, without waiting for a build in progress.
std::shared_ptr<const SamplerInstrument> sampler_built_instrument(SamplerSharedState& shared);

// A playable copy of the instrument last built (the default "Init" before
// any), ready for an engine. Any thread but the audio thread.
std::shared_ptr<SamplerInstrument> playable_instrument(SamplerSharedState& shared);

}  // namespace orvane::sampler
