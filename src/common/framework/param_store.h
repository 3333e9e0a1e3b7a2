// The parameter values of one plug-in instance: the one place where the host,
// the audio thread and the editor meet over them.
//
// Values are atomics read and written without a lock (relaxed order: each value
// stands alone), one per id below id_limit(); ids without a row may still hold
// a value that a plug-in keeps in its state. Editor edits also set marks that
// the parameter exchange turns into host events, and ask the host for a flush;
// values from the host are stored without marking anything. Every mark is one
// bit per id, sized to the table.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/base/atomic_bits.h"
#include "common/framework/host_notifier.h"
#include "common/framework/param_spec.h"
#include "common/framework/redraw_slot.h"

namespace orvane {

namespace clap {
class OutputEvents;
}

// How a store turns an incoming value into the value it keeps.
enum class ParamRule : uint8_t {
  // NaN becomes the default; otherwise clamp, snap to the step (halves away
  // from zero), clamp again.
  Standard,
  // Non-finite becomes the default; otherwise round to a whole number and clamp.
  WholeNumbers,
};

// Parameter name to value, ordered by the bytes of the name.
using ParamMap = std::map<std::string, double, std::less<>>;

class ParamStore {
 public:
  // Values for every id of the table and, when id_limit is larger, for the ids
  // below it as well (they start at 0). A table with a repeated id, an id of
  // 0xFFFF or a minimum above its maximum is a broken build: fatal.
  explicit ParamStore(ParamTable table, ParamRule rule = ParamRule::Standard, uint32_t id_limit = 0);
  ParamStore(const ParamStore&) = delete;
  ParamStore& operator=(const ParamStore&) = delete;

  ParamTable table() const { return table_; }
  // The number of rows (host parameters).
  uint32_t count() const { return static_cast<uint32_t>(table_.size()); }
  // Ids below this hold a value.
  uint32_t id_limit() const { return id_limit_; }
  ParamRule rule() const { return rule_; }

  // The row of id, or nullptr when no row carries it (any id, checked).
  const ParamSpec* find(uint32_t id) const {
    if (id >= id_limit_ || row_of_id_[id] == kNoRow) return nullptr;
    return &table_[row_of_id_[id]];
  }

  // The value kept for id. id must be below id_limit().
  double get(uint32_t id) const { return values_[checked(id)].load(std::memory_order_relaxed); }
  // Stores as given, without normalising (defaults may lie off the step grid).
  void store_raw(uint32_t id, double v) { values_[checked(id)].store(v, std::memory_order_relaxed); }

  std::atomic<double> sample_rate{48000.0};

  // Pending host events and open gestures, one bit per id. Read-only here:
  // only set_param, the gesture operations and the sender below change them,
  // so the order the host hears stays the order the editor acted in.
  const AtomicBits& changed() const { return changed_; }
  const AtomicBits& gesture_begin() const { return gesture_begin_; }
  const AtomicBits& gesture_end() const { return gesture_end_; }
  // One-step editor changes (a choice, a toggle): begin, value and end that
  // one flush sends together.
  const AtomicBits& whole_gesture() const { return whole_gesture_; }
  // Gestures in progress, the host's or the editor's: host values for these
  // ids wait until the gesture ends.
  const AtomicBits& gesture_active() const { return gesture_active_; }
  // Gestures the editor opened and has not closed yet; ended for it when the
  // editor goes away, so a drag cut short cannot block host automation.
  const AtomicBits& editor_gestures() const { return editor_gestures_; }
  // Gestures the host was told began and not yet told ended.
  const AtomicBits& host_told_begin() const { return host_told_begin_; }

  // A host gesture event (from the host's queue): holds or releases host
  // values for id. Sends nothing back.
  void host_gesture(uint32_t id, bool begin) {
    if (begin) {
      gesture_active_.set(id);
    } else {
      gesture_active_.clear(id);
    }
  }

  HostNotifier notifier;

  // The open editor's refresh flag: raised whenever values change behind the
  // editor's back (a host value, a state or preset load), so an editor that
  // draws only on its own messages still shows them by its next frame.
  RedrawSlot editor_redraw;

 private:
  static constexpr uint16_t kNoRow = 0xFFFF;
  uint32_t checked(uint32_t id) const;

  friend void set_param(ParamStore&, uint32_t, double, bool);
  friend void param_gesture_begin(ParamStore&, uint32_t);
  friend void param_gesture_end(ParamStore&, uint32_t);
  friend void param_whole_gesture(ParamStore&, uint32_t, double);
  friend void end_editor_gestures(ParamStore&);
  friend void echo_param_to_host(ParamStore&, uint32_t);
  friend void push_pending_param_events(ParamStore&, const clap::OutputEvents&);

  ParamTable table_;
  ParamRule rule_;
  uint32_t id_limit_;
  std::vector<uint16_t> row_of_id_;
  std::unique_ptr<std::atomic<double>[]> values_;
  AtomicBits changed_;
  AtomicBits gesture_begin_;
  AtomicBits gesture_end_;
  AtomicBits whole_gesture_;
  AtomicBits gesture_active_;
  AtomicBits editor_gestures_;
  AtomicBits host_told_begin_;
};

// The value a store with this rule keeps for v.
double normalize_param(const ParamSpec& spec, double v, ParamRule rule = ParamRule::Standard);

// A saved value read back (state loads): NaN as the default, held to the
// row's range; a stepped row is also snapped to its step, a continuous row is
// not (its step is only the editor's resolution), so whatever a save wrote
// loads back bit for bit. Whole-number stores round as normalize_param does.
double load_param_value(const ParamSpec& spec, double v, ParamRule rule = ParamRule::Standard);

double get_param(const ParamStore& store, uint32_t id);

// Normalises and stores the value of a row's id. With notify (editor edits):
// marks the value for the host, asks for a flush and marks the host state
// dirty. Ids without a row are ignored.
void set_param(ParamStore& store, uint32_t id, double v, bool notify);

// Editor gestures around a drag. Each asks the host for a flush, so it
// hears of the gesture while not processing.
void param_gesture_begin(ParamStore& store, uint32_t id);
void param_gesture_end(ParamStore& store, uint32_t id);
// A one-step change (a choice, a toggle, a reset): stores v and marks begin,
// value and end as one, so a flush on the audio thread never sends the
// gesture split across two blocks.
void param_whole_gesture(ParamStore& store, uint32_t id, double v);

// Ends every gesture the editor left open (the editor is going away).
void end_editor_gestures(ParamStore& store);

// Sends the kept value of id back to the host at the next flush or block,
// without asking for a flush or marking the state dirty (a host value the
// store quantised, on the audio thread). Ids without a row are ignored.
void echo_param_to_host(ParamStore& store, uint32_t id);

// Normalises and stores a value from the host for a row's id; marks and
// notifies nothing beyond asking an open editor to redraw when the value
// changed. True when the kept value changed. Plug-ins with a
// follow-up run it after this returns.
bool set_param_from_host(ParamStore& store, uint32_t id, double v);

// A vector of n values: zeros, then each row's default at its id.
std::vector<double> default_param_values(ParamTable table, size_t n);

// Current values by parameter name.
ParamMap params_to_name_map(const ParamStore& store);

// Stores load_param_value of every row named in the map and the default of
// every other row; names that no row carries are ignored. Notifies nothing
// but an open editor, which redraws.
void apply_param_name_map(const ParamMap& map, ParamStore& store);

// After the editor replaced values wholesale (a preset load): the host rereads
// every value and marks its state dirty, on its main thread.
void notify_values_reloaded(ParamStore& store);

// The channel count (1 or 2) that a "Channels" parameter value stands for:
// rounded, 0 counts as 1, anything above 2 as 2.
uint32_t channel_count_from_value(double v);

}  // namespace orvane
