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
#include <initializer_list>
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
#include "common/framework/log.h"
#include "common/framework/param_store.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/params.h"
#include "plugins/sampler/records.h"
#include "plugins/sampler/saved_lists.h"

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
  uint64_t done = 0, total = 0;     // LoadingSamples
  std::string name;                 // Ready
  uint64_t samples = 0, zones = 0;  // Ready
  uint64_t sample_files = 0;        // Ready: the zone sample files tried
  std::vector<std::string> failed;  // Ready: the sample names that did not decode
  uint64_t unmatched_zones = 0;     // Ready: saved zones no zone of the file matched
  std::string message;              // Failed
};
// "No instrument loaded", "Loading samples 3/10", "Ready: Piano (12 samples,
// 30 zones)", "Ready: 3 of 120 samples failed: a.wav, b.wav, c.wav",
// "Error: ...". A ready status whose saved zones did not all match the file
// adds "; 2 saved zones not in the file".
std::string load_status_text(const LoadStatus& status);

// One preset of a loaded SF2 file the editor offers: `preset` is its place
// in the file's preset list (the number `sf2_preset` and a load take), bank
// and program the numbers a player knows it by.
struct Sf2PresetChoice {
  std::string name;
  uint32_t preset = 0;
  uint32_t bank = 0;
  uint32_t program = 0;
  bool operator==(const Sf2PresetChoice&) const = default;
};

// How loading the instrument goes: the worker's status, the last error, the
// log lines the editor shows (the last kMaxMessages), the instrument's file
// and the SF2 presets it offers. Any thread but the audio thread; one lock, held only to copy or
// replace, so every change below is one step a reader sees whole.
class LoadReport {
 public:
  // Lines kept in `messages`: older ones are dropped.
  static constexpr std::size_t kMaxMessages = 500;
  struct Fields {
    LoadStatus load_status;
    std::optional<std::string> last_error;
    std::vector<std::string> messages;  // oldest first
    std::optional<std::string> instrument_path;
    std::vector<Sf2PresetChoice> sf2_presets;
    std::optional<uint64_t> sf2_preset;
  };

  // Calls `look` with the fields under the lock and returns what it returns;
  // `look` only reads (and quickly: writers wait meanwhile).
  template <typename Look>
  decltype(auto) read(Look&& look) const {
    std::lock_guard<std::mutex> guard(lock_);
    return look(static_cast<const Fields&>(fields_));
  }
  LoadStatus load_status() const;
  std::optional<std::string> last_error() const;
  std::vector<std::string> messages() const;
  // The last `count` lines, oldest first.
  std::vector<std::string> last_messages(std::size_t count) const;
  std::optional<std::string> instrument_path() const;
  std::optional<uint64_t> sf2_preset() const;
  std::vector<Sf2PresetChoice> sf2_presets() const;

  // The status's text as a line of the log, and the status.
  void set_load_status(LoadStatus status);
  // The status alone, without a line.
  void replace_load_status(LoadStatus status);
  void append_message(std::string line);
  // A request ended as failed: status and last error `message`, then `lines`
  // logged.
  void fail(const std::string& message, std::initializer_list<std::string> lines = {});
  void clear_error();
  // A load of `path` with `sf2_preset` begins: parsing, no error, `line`
  // logged; the file's presets are unknown until it is read.
  void begin_load(std::string line, std::string path, std::optional<uint64_t> sf2_preset);
  // An import begins: parsing, no error, `line` logged; the file stays.
  void begin_import(std::string line);
  // The instrument's file and preset, without a request (its presets unknown).
  void set_instrument(std::optional<std::string> path, std::optional<uint64_t> sf2_preset);
  // The presets a load read from its file, and the one it chose.
  void set_sf2_presets(std::vector<Sf2PresetChoice> presets, std::optional<uint64_t> chosen);
  // The instrument's file, preset and presets as they were before a request
  // that was stopped (it played nothing of its own).
  void restore_instrument(std::optional<std::string> path, std::optional<uint64_t> sf2_preset,
                          std::vector<Sf2PresetChoice> presets);

 private:
  // Under the lock: drops the oldest lines past kMaxMessages.
  void trim_messages();

  mutable std::mutex lock_;
  Fields fields_;
};

// The lists the editor shows and edits (zones, groups, bus names) and the
// zone edits, with the generations that tell a reader they moved. Main,
// editor and worker threads, never the audio thread; one short lock. The
// lists are immutable once published: a reader keeps its copy of a pointer
// as long as it likes.
class EditorLists {
 public:
  struct Fields {
    std::shared_ptr<const ZoneList> zones = std::make_shared<const ZoneList>();
    std::shared_ptr<const GroupList> groups = std::make_shared<const GroupList>();
    std::shared_ptr<const BusNames> bus_names = std::make_shared<const BusNames>(BusNames{"Main"});
    ZoneEditMap zone_edits;
    // Edits a state restored by zone position, waiting for the zones of the
    // instrument the restore loads; they then follow their zones' identities.
    IndexedZoneEdits restored_zone_edits;
    // The lists the instrument file gave when it was last loaded: a state
    // saves the zones and groups only when they differ.
    std::shared_ptr<const ZoneList> file_zones = std::make_shared<const ZoneList>();
    std::shared_ptr<const GroupList> file_groups = std::make_shared<const GroupList>();
    // Lists a restored state carries, waiting for its instrument's file to
    // be read; saved again as they are until then.
    std::optional<SavedLists> restored_lists;
  };
  // The three lists as one consistent look.
  struct Lists {
    std::shared_ptr<const ZoneList> zones;
    std::shared_ptr<const GroupList> groups;
    std::shared_ptr<const BusNames> bus_names;
  };

  // As LoadReport::read.
  template <typename Look>
  decltype(auto) read(Look&& look) const {
    std::lock_guard<std::mutex> guard(lock_);
    return look(static_cast<const Fields&>(fields_));
  }
  std::shared_ptr<const ZoneList> zones() const;
  std::shared_ptr<const GroupList> groups() const;
  std::shared_ptr<const BusNames> bus_names() const;
  Lists lists() const;
  ZoneEditMap zone_edits() const;
  // The edits of one zone (none: empty).
  EditList zone_edits_of(uint64_t zone_id) const;
  // Moves with every change of the zone or group lists.
  uint64_t layout_generation() const { return layout_generation_.load(std::memory_order_acquire); }
  // Moves with every change of the zone edits the engine is to play.
  uint64_t edit_generation() const { return edit_generation_.load(std::memory_order_acquire); }

  // New zone and/or group lists (a null one stays); the layout generation
  // moves. Returns the lists before and after.
  std::pair<Lists, Lists> publish(std::shared_ptr<const ZoneList> zones, std::shared_ptr<const GroupList> groups);
  // The lists of a newly loaded instrument: edits waiting for zone positions
  // take these zones' identities, every bus the zones and groups play
  // into gets a name (names are never removed here), and both generations move. Returns the edits to play.
  // `default_name` names an added bus.
  ZoneEditMap install(ZoneList zones, GroupList groups, std::string (*default_name)(uint64_t, const BusNames&));
  // The same for lists held elsewhere too (the file's lists, equal to them
  // as loaded): shared, not copied.
  ZoneEditMap install(std::shared_ptr<const ZoneList> zones, std::shared_ptr<const GroupList> groups,
                      std::string (*default_name)(uint64_t, const BusNames&));
  // Replaces the bus names; whether they differ from the ones before.
  bool set_bus_names(std::shared_ptr<const BusNames> names);

  // Stores the edits of one zone (an empty list removes them).
  void store_zone_edits(uint64_t zone_id, EditList edits);
  // Whether the zone had edits to remove.
  bool remove_zone_edits(uint64_t zone_id);
  void clear_zone_edits();
  // A restored state's edits by zone position replace every edit; they take
  // the current zones' identities now (`attach_now`) or at the next install.
  void restore_zone_edits(IndexedZoneEdits edits, bool attach_now);
  // Each zone's edits under its present position, edits still waiting for
  // their zones included.
  IndexedZoneEdits zone_edits_by_position() const;
  // The lists the instrument file gives, as last loaded.
  void set_file_lists(std::shared_ptr<const ZoneList> zones, std::shared_ptr<const GroupList> groups);
  // A restored state's lists (none: the file's) wait for the next load.
  void restore_lists(std::optional<SavedLists> lists);
  // Takes the waiting lists, once.
  std::optional<SavedLists> take_restored_lists();
  // The lists a state saves: those waiting, else the current ones where
  // they differ from the file's; none when neither.
  std::optional<SavedLists> lists_to_save() const;

  // Marks that the edits the engine plays change.
  void touch_edits() { edit_generation_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  void attach_by_position(const ZoneList& zones);

  mutable std::mutex lock_;
  Fields fields_;
  std::atomic<uint64_t> layout_generation_{1};
  std::atomic<uint64_t> edit_generation_{1};
};

// The instrument as last built (never played: the engine gets copies).
// Builders take turns; a reader that must not wait for a whole build (the
// editor's window thread) still gets the last one.
class BuiltInstrument {
 public:
  // One builder's turn: held while it builds and hands over.
  class Turn {
   public:
    const std::shared_ptr<const SamplerInstrument>& current() const { return owner_->built_; }
    // Replaces the built instrument.
    void keep(std::shared_ptr<const SamplerInstrument> built);

   private:
    friend class BuiltInstrument;
    explicit Turn(BuiltInstrument& owner) : owner_(&owner), guard_(owner.build_lock_) {}
    BuiltInstrument* owner_;
    std::unique_lock<std::mutex> guard_;
  };

  // Waits for the builder before.
  Turn take_turn() { return Turn(*this); }
  // The instrument last built, without waiting for a build in progress.
  std::shared_ptr<const SamplerInstrument> latest() const;
  // The instrument once the build in progress (if any) is done.
  std::shared_ptr<const SamplerInstrument> settled();

 private:
  std::mutex build_lock_;
  // Also held (briefly) while `built_` is replaced.
  mutable std::mutex read_lock_;
  std::shared_ptr<const SamplerInstrument> built_;
};

// The load or import running (load_worker.h), a job of the instance's own
// pool: one at a time; a new request and the end of the instance cancel it,
// then join it.
class LoadJob {
 public:
  LoadJob() = default;
  ~LoadJob() { stop(); }
  LoadJob(const LoadJob&) = delete;
  LoadJob& operator=(const LoadJob&) = delete;

  // Starts `body` as the job (the one before must have ended); false when
  // no thread could start.
  bool start(std::function<void()> body);
  // Asks the job to stop at its next file and waits for it.
  void stop();
  // Waits for the job to end by itself.
  void join();
  // Set while the job is asked to stop; the loader looks between files.
  const std::atomic<bool>* cancel_flag() const { return &cancel_; }

 private:
  std::mutex lock_;
  std::atomic<bool> cancel_{false};
  JobPool pool_{"sampler-load", 1};
  JobHandle job_;
};

// The host's resource directory (its files are the instrument's bundle) and
// the bundles this instance wrote there. Main thread and load worker.
class BundleRecord {
 public:
  BundleRecord();

  std::optional<std::string> directory() const;
  void set_directory(std::optional<std::string> directory);
  // Unique among the sample players of the process; names its bundles.
  uint64_t serial() const { return serial_; }
  // The bundles (.sfz paths) this instance wrote: the only ones a collect
  // may replace.
  std::set<std::string> own_bundles() const;
  void add_own_bundle(std::string path);
  // The zone identities of a bundle a collect wrote, in the bundle's zone
  // order, for the load of that bundle that follows: the reloaded zones stay
  // the zones they were, edits included.
  void remember_zone_ids(std::string bundle, std::vector<uint64_t> zone_ids);
  // Those of `bundle`, once; none for another file.
  std::optional<std::vector<uint64_t>> take_zone_ids(const std::string& bundle);
  // A load of another file than the bundle forgets them.
  void forget_zone_ids_unless(const std::string& path);

 private:
  mutable std::mutex lock_;
  std::optional<std::string> directory_;
  std::set<std::string> own_bundles_;
  std::optional<std::pair<std::string, std::vector<uint64_t>>> zone_ids_;
  const uint64_t serial_;
};

struct SamplerSharedState {
  SamplerSharedState();
  ~SamplerSharedState();
  SamplerSharedState(const SamplerSharedState&) = delete;
  SamplerSharedState& operator=(const SamplerSharedState&) = delete;

  ParamStore params{sampler_param_table()};
  // Moves with every stored value (host or editor); the audio side compares.
  std::atomic<uint64_t> change_counter{1};

  EditorLists lists;
  BuiltInstrument built;

  // New instruments to the audio thread, replaced ones back; a collect keeps
  // those some voice may still play.
  InstrumentHandOver instruments;

  // Preview notes from the editor: bits 0-7 key, 8-15 velocity, the sequence
  // above (so a word is never 0).
  std::atomic<uint64_t> preview_note_on{0};
  std::atomic<uint64_t> preview_note_off{0};
  std::atomic<uint64_t> preview_sequence{1};

  LoadReport report;
  // Files already reported to the host's log in the current load.
  LoadFailures failures;
  // Parsed instruments, so an unchanged file loads again without parsing.
  formats::InstrumentCache instrument_cache;
  BundleRecord bundles;
  // After everything a load touches: it is stopped before any of that goes.
  LoadJob loader;

  // Output levels of bus 0 for the editor's meters, dB.
  std::array<std::atomic<float>, 2> output_peak_db{};

  std::shared_ptr<const ZoneList> zone_list() const { return lists.zones(); }
  std::shared_ptr<const GroupList> group_list() const { return lists.groups(); }
  std::shared_ptr<const BusNames> bus_names() const { return lists.bus_names(); }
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
