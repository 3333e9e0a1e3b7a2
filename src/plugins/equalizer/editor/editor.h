// The equalizer's editor: the preset row, the curve display between the gain
// faders and meters, the analyser and match row, the instances panel, the
// processing row and the strip of the focused band.
//
// Parameter writes: every write is held to its row and marked for the host's
// next flush (so the host hears bands added, deleted, sketched, matched or
// pasted, which have no gesture); drags hold their gestures in open_gestures
// until the release, and one count of open gestures (the host's and the
// editor's) holds off host values. Host calls go through the instance's
// notifier: the window thread never calls the host.
//
// The editor refreshes from a 33 ms timer: spectra, dynamic gains, and what
// other instances publish on the billboard (peers for Match and the ghost
// curve, instruments for band conflicts). The timer ticks only when some of
// that moved, so a window whose host is not processing stays idle; once the
// host stops sending blocks, the meters and spectra fall to rest as they
// would on silence.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/framework/billboard.h"
#include "editor/effect_editor.h"
#include "plugins/equalizer/editor/install.h"
#include "plugins/equalizer/editor/display.h"
#include "plugins/equalizer/editor/fitting.h"
#include "plugins/equalizer/editor/messages.h"
#include "plugins/equalizer/gestures.h"
#include "plugins/equalizer/shared_state.h"
#include "widgets/meters.h"
#include "plugins/equalizer/plugin.h"

namespace orvane::equalizer {

class EqEditor {
 public:
  using Message = EqMessage;

  // `board` is the billboard the editor reads (the process's by default);
  // opening sets its spectrum request flag.
  explicit EqEditor(std::shared_ptr<EqShared> shared, const Billboard* board = billboard_attached());

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const;
  std::string title() const { return kPluginTitle; }
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures();

  // The first timer task (the window's boot runs it).
  static ui::Task<Message> tick_task();
  ui::Task<Message> first_task() const { return tick_task(); }
  // The timer task after a tick: the next Tick comes once what a tick copies
  // or reads of the board has moved, or (`watch_stall`) once blocks stopped
  // coming while the readings are up.
  ui::Task<Message> refresh_task(bool watch_stall = false) const;

  // The display's clock for presses (tests replay chosen instants).
  void set_clock(EqDisplayData::Clock clock) { clock_ = clock; }

  // ---- state, read by tests ----
  std::optional<uint32_t> focused_band;
  std::bitset<kEqBandCount> selected_bands;
  EqOpenGestures open_gestures;
  std::vector<BillboardEntry> instrument_slots;
  std::vector<BillboardEntry> peer_slots;
  std::vector<std::pair<uint32_t, uint64_t>> peer_summaries;
  std::vector<CurveBand> peer_curve;
  std::vector<std::pair<float, float>> sketch_stroke;
  std::optional<uint32_t> match_target;
  std::optional<uint32_t> shown_peer;
  std::array<float, kEqBandCount> band_conflict{};
  uint64_t seen_generation = 0;
  SpectrumCurves pre_spectrum;
  SpectrumCurves post_spectrum;
  std::array<float, kEqBandCount> band_dynamic_gain{};
  // The four meters (EqMeter order) as the last tick read them.
  std::array<float, 4> levels{kSilenceDb, kSilenceDb, kSilenceDb, kSilenceDb};
  float tilt = 0.0f;
  float range = 12.0f;
  bool show_pre = false;
  bool show_post = true;
  bool freeze = false;
  bool sketch_mode = false;
  bool show_instances = false;
  PresetPanel presets;

  // The curve display as the view builds it.
  EqDisplay display() const;

  // Writes fitted bands into the lowest free slots (focus and selection on
  // the last one written), then marks the host state dirty.
  void apply_fitted_bands(const std::vector<FittedBand>& bands);

 private:
  double value(uint16_t id) const { return shared_->params.get(id); }
  bool band_on(uint32_t b) const;
  bool is_bell(uint32_t b) const;
  bool is_dynamic_bell(uint32_t b) const;
  std::optional<uint32_t> first_free_band() const;

  // A value held to its row, stored and flagged for the host's next flush.
  void write(uint16_t id, double v);
  void hold(uint16_t id);     // begins the gesture unless this editor holds it already
  void release(uint16_t id);  // ends it if held
  void one_shot(uint16_t id, double v);

  void band_moved(const msg::BandMoved& m);
  void dynamic_gain_dragged(uint32_t b, float g);
  void sketch_finished(std::vector<std::pair<float, float>> points);
  void copy_bands();
  void paste_bands();
  void apply_match();
  void tick();
  // Whether the meters, spectra and dynamic gains shown are at rest.
  bool readings_at_rest() const;
  void refresh_instances();
  void refresh_peer_curve();
  void refresh_band_conflict();
  // The instrument slots whose spectra a tick reads.
  std::vector<uint32_t> spectrum_slots() const;
  // The refresh timer's digest of what a tick reads, now.
  uint64_t display_digest() const;
  // Shows another instance's curve (none: hides it).
  void show_peer(std::optional<uint32_t> slot);

  ui::Element<Message> band_strip() const;
  // A knob showing its row's short label and editor text.
  ui::Element<Message> knob(uint16_t id, float step) const;

  std::shared_ptr<EqShared> shared_;
  const Billboard* board_;
  // Presses are timed by when they happened (double clicks pair even when
  // the window thread read the second one late).
  EqDisplayData::Clock clock_ = &ui::event_time;
  // The digest of what the last tick copied (none before the first).
  std::optional<uint64_t> seen_digest_;
  // Whether blocks still come; once they stop, the readings fall to rest.
  widgets::ReadingsRest rest_;
  // The slot of the peer shown (kNoBillboardSlot: none), shared with the
  // running refresh timer.
  std::shared_ptr<std::atomic<uint32_t>> watched_peer_ = std::make_shared<std::atomic<uint32_t>>(kNoBillboardSlot);
};

// The Mode list's value of an option text (anything unknown is Zero Latency).
float processing_mode_value(std::string_view text);
// The frequency knob's position of a frequency and back (1 kHz at the centre).
float freq_knob_position(double freq);
float freq_of_knob_position(float x);

// The band types in the order the type list shows and a click cycles them.
inline constexpr std::array<uint8_t, 8> kBandTypeOrder{kTypeBell,    kTypeLowShelf, kTypeHighShelf, kTypeLowCut,
                                                       kTypeHighCut, kTypeNotch,    kTypeBandPass,  kTypeTiltShelf};

// A message of the editor, erased as its widgets hold it (compiled once,
// beside the update).
ui::AnyMessage erase_eq_message(EqMessage m);

}  // namespace orvane::equalizer
