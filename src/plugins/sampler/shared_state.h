// The sample player's per-instance record, shared by reference count between
// the plug-in instance, its processor's caller and the editor.
//
// Parameters live in the framework's ParamStore (ids 0..115) with a change
// counter the audio side compares each block. The editor's zone and group
// lists, the bus names and the zone edits are kept under short locks; the
// audio thread takes none of them. Whoever changes what the engine plays
// (the editor, a load worker) builds the engine's instrument on its own
// thread (instrument_build.h) and publishes it on `instruments`: the next
// block takes it with one atomic exchange, and the instrument it replaces
// travels back on the same hand-over to the main thread, which frees it once
// no voice still plays it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/base/hand_over.h"
#include "common/base/jobs.h"
#include "common/framework/param_store.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/params.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler {

// An instrument on its way to the engine, and back.
struct InstrumentBox {
  std::shared_ptr<SamplerInstrument> instrument;
};

// The audio thread takes a box, swaps the instrument it played into it and
// gives the box back; it takes none while the way back is full.
using InstrumentHandOver = HandOver<InstrumentBox, 64>;

using ZoneList = std::vector<SamplerZone>;
using GroupList = std::vector<SamplerGroup>;
using BusNames = std::vector<std::string>;
// Zone edits by zone identity.
using ZoneEditMap = std::map<uint64_t, EditList>;
// Zone edits by position in the zone list, as a state keeps them.
using IndexedZoneEdits = std::map<uint64_t, EditList>;

// Where the instrument worker stands, for the editor and the message list.
struct LoadStatus {
  enum class Kind : uint8_t { NoInstrument, Parsing, LoadingSamples, Resampling, Ready, Failed };
  Kind kind = Kind::NoInstrument;
  uint64_t done = 0, total = 0;      // LoadingSamples
  std::string name;                  // Ready
  uint64_t samples = 0, zones = 0;   // Ready
  uint64_t sample_files = 0;         // Ready: the zone sample files tried
  std::vector<std::string> failed;   // Ready: the sample names that did not decode
  std::string message;               // Failed
};
// "No instrument loaded", "Loading samples 3/10", "Ready: Piano (12 samples,
// 30 zones)", "Ready: 3 of 120 samples failed: a.wav, b.wav, c.wav",
// "Error: ...".
std::string load_status_text(const LoadStatus& status);

// One preset of a loaded SF2 file the editor offers.
struct Sf2PresetChoice {
  std::string name;
  uint32_t preset = 0;
  uint32_t bank = 0;
  bool operator==(const Sf2PresetChoice&) const = default;
};

struct SamplerSharedState {
  SamplerSharedState();
  ~SamplerSharedState();
  SamplerSharedState(const SamplerSharedState&) = delete;
  SamplerSharedState& operator=(const SamplerSharedState&) = delete;

  ParamStore params{sampler_param_table()};
  // Moves with every stored value (host or editor); the audio side compares.
  std::atomic<uint64_t> change_counter{1};
  std::atomic<uint64_t> layout_generation{1};
  std::atomic<uint64_t> edit_generation{1};

  // The editor's lists and the zone edits; main, editor and worker threads.
  std::mutex lists_lock;
  std::shared_ptr<const ZoneList> zones = std::make_shared<const ZoneList>();
  std::shared_ptr<const GroupList> groups = std::make_shared<const GroupList>();
  std::shared_ptr<const BusNames> output_bus_names = std::make_shared<const BusNames>(BusNames{"Main"});
  ZoneEditMap zone_edits;
  // Edits a state restored by zone position, waiting for the zones of the
  // instrument the restore loads; they then follow their zones' identities.
  IndexedZoneEdits restored_zone_edits;

  // The instrument as last built (never played: the engine gets copies).
  // Builders hold build_lock while they build and hand over.
  std::mutex build_lock;
  std::shared_ptr<const SamplerInstrument> built;
  // Also held (briefly) while `built` is replaced, so that a reader that must
  // not wait for a whole build (the editor's window thread) can copy it.
  std::mutex built_read_lock;

  // New instruments to the audio thread, replaced ones back; a collect keeps
  // those some voice may still play.
  InstrumentHandOver instruments;

  // Preview notes from the editor: bits 0-7 key, 8-15 velocity, the sequence
  // above (so a word is never 0).
  std::atomic<uint64_t> preview_note_on{0};
  std::atomic<uint64_t> preview_note_off{0};
  std::atomic<uint64_t> preview_sequence{1};

  // The instrument's file and how loading it went; each under its own lock,
  // held only to copy or replace.
  std::mutex load_lock;
  LoadStatus load_status;
  std::optional<std::string> last_error;
  std::vector<std::string> messages;  // oldest first
  std::optional<std::string> instrument_path;
  std::vector<Sf2PresetChoice> sf2_presets;
  std::optional<uint64_t> sf2_preset;
  // The zone identities of a bundle a collect wrote, in the bundle's zone
  // order, for the load of that bundle that follows: the reloaded zones stay
  // the zones they were, edits included.
  std::optional<std::pair<std::string, std::vector<uint64_t>>> bundle_zone_ids;

  // Parsed instruments, so an unchanged file loads again without parsing.
  formats::InstrumentCache instrument_cache;
  // The running or last load (load_worker.h), a job of the instance's own
  // pool. A new request and the end of the instance set `cancel_load`, then
  // join it.
  std::mutex worker_lock;
  JobPool load_pool{"sampler-load", 1};
  JobHandle worker;
  std::atomic<bool> cancel_load{false};

  // The host's resource directory (its files are the instrument's bundle).
  std::mutex resource_lock;
  std::optional<std::string> resource_directory;
  // The bundles (.sfz paths) this instance wrote: the only ones a collect
  // may replace.
  std::set<std::string> own_bundles;
  // Unique among the sample players of the process; names its bundles.
  const uint64_t instance_serial;

  // Output levels of bus 0 for the editor's meters, dB.
  std::array<std::atomic<float>, 2> output_peak_db{};

  std::shared_ptr<const ZoneList> zone_list() {
    std::lock_guard<std::mutex> guard(lists_lock);
    return zones;
  }
  std::shared_ptr<const GroupList> group_list() {
    std::lock_guard<std::mutex> guard(lists_lock);
    return groups;
  }
  std::shared_ptr<const BusNames> bus_names() {
    std::lock_guard<std::mutex> guard(lists_lock);
    return output_bus_names;
  }
};

// ---- parameters ------------------------------------------------------------------------

// The editor sets a value: normalised, stored, marked for the host (which is
// asked for a flush and told the state changed), and the audio side told.
void sampler_set_param(SamplerSharedState& shared, uint32_t id, double value);

// The values by id (relaxed loads).
void load_values(const SamplerSharedState& shared, std::array<double, kSamplerParamCount>& out);

// ---- buses and ports -----------------------------------------------------------------

inline constexpr uint32_t kMaxOutputBuses = 1024;

// The display name of bus `bus`: "Main" for bus 0, a stored non-blank name,
// else "Bus {bus}".
std::string output_bus_name(const BusNames& names, uint64_t bus);
// Buses the ports offer: max(named buses, largest zone or group output + 1),
// 1 to 1024.
uint32_t output_bus_count(const SamplerSharedState& shared);
uint32_t output_bus_count(const BusNames& names, const ZoneList& zones, const GroupList& groups);

// ---- note names ------------------------------------------------------------------------

struct NoteNameEntry {
  uint8_t key;
  std::string text;
};
std::vector<NoteNameEntry> note_name_table(const ZoneList& zones);

// ---- preview notes -----------------------------------------------------------------------

// Asks a host that sleeps the plug-in for process calls (any thread; CLAP
// allows this call from every thread).
void request_process(SamplerSharedState& shared);

void preview_note_on(SamplerSharedState& shared, uint8_t key, uint8_t velocity);
void preview_note_off(SamplerSharedState& shared, uint8_t key);

// ---- instrument hand-over ----------------------------------------------------------------

// Main thread: takes back what the audio thread retired and frees every
// retired instrument no voice plays any more.
void collect_retired_instruments(SamplerSharedState& shared);

}  // namespace orvane::sampler
