// Loading and importing instrument files on a worker thread.
//
// One worker runs at a time. A new request, and the end of the instance, ask
// the running worker to stop (it looks between files) and join it before
// anything else, so the caller waits for one file at most, not for a whole
// load. The worker parses through the instance's instrument cache, installs
// what it parsed (instrument_build.h) and reports each step as a status and a
// line of `messages`; the host hears of ports, note names and a changed
// state through the instance's HostNotifier.
//
// A load whose file cannot be read, or that ends by an exception (memory
// exhausted, a decoding task's error), leaves the instance silent with the
// file still named as its instrument (so a save names it again), and says
// why in the status, the messages and the host's log. A load stopped for a
// newer request keeps what plays. An import that fails keeps what plays.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "plugins/sampler/shared_state.h"

namespace orvane::sampler {

// Parameters a restored state gave values to: the instrument file it loads
// leaves those as the state has them.
using KeptParams = std::bitset<kSamplerParamCount>;

// Starts loading `path` in place of the instrument: records the path and
// preset, then parses, installs, takes the file's SF2 presets and parameter
// values (all but those in `kept`). `notify_dirty`: whether the host hears
// the state changed.
void start_load(SamplerSharedState& shared, std::string path, std::optional<uint64_t> sf2_preset, bool notify_dirty,
                KeptParams kept = {});

// Starts merging the groups and zones of `path` into the instrument.
void start_import(SamplerSharedState& shared, std::string path);

// The editor's loads: the zone edits cleared, the host told.
void load_instrument(SamplerSharedState& shared, std::string path);
void load_instrument_with_preset(SamplerSharedState& shared, std::string path, uint64_t sf2_preset);
// Loads the recorded path again with its preset; nothing without a path.
void reload_instrument(SamplerSharedState& shared);

// Records `path` and `sf2_preset` as the instrument without loading it: the
// request ends as failed with `reason` (in the host's log too) and the
// instance plays nothing until the file loads, as after any failed load.
void record_unloaded_instrument(SamplerSharedState& shared, std::string path, std::optional<uint64_t> sf2_preset,
                                const std::string& reason);

// Stops the running worker at its next file and waits for it.
void stop_worker(SamplerSharedState& shared);
// Waits for the running worker to end by itself.
void join_worker(SamplerSharedState& shared);

}  // namespace orvane::sampler
