// The kick's editor: up to 16 instruments of three layers, each layer with
// two oscillators and a noise source. The preset row; Copy, Paste, Dup and
// Clear, the MIDI knobs and the preview toggles; the envelope canvas over the
// waveform preview beside the output meter and fader; the length slider; and
// the layer panel (instrument list, name, delete, layer and source tabs, the
// shown source's controls).
//
// Threads: everything here runs on the window thread. Kit edits take the bank
// lock, edit the shared bank and publish a copy for the audio thread, which
// never waits for that lock; drag steps publish at most once per frame. No host function is called from here: value
// changes, gestures, note names, dirty marks and value rescans are posted to
// the instance's notifier and reach the host on its main thread, never while
// the bank lock is held by the caller of a host function. The waveform
// preview renders as a task on a worker; the canvas shows the last finished
// one meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "editor/effect_editor.h"
#include "plugins/kick/editor/install.h"
#include "plugins/kick/editor/envelope_canvas.h"
#include "plugins/kick/editor/preview.h"
#include "plugins/kick/shared_state.h"
#include "editor/gestures.h"
#include "plugins/kick/plugin.h"

namespace orvane::kick {

namespace msg {
// A parameter checkbox ("Enabled", "NoteOff", "Solo"): one whole gesture.
struct ParamToggled {
  uint32_t id = 0;
  bool on = false;
};
// The pick lists: one whole gesture each.
struct FilterTypeSelected {
  uint32_t id = 0;
  uint8_t index = 0;
};
struct WaveformSelected {
  uint32_t id = 0;
  uint8_t index = 0;
};
struct DistortionTypeSelected {
  uint32_t id = 0;
  uint8_t index = 0;
};
// The noise type of the layer shown in the layer tab.
struct NoiseTypeSelected {
  uint8_t index = 0;
};
struct InstrumentSelected {
  uint8_t index = 0;
};
struct CopyInstrument {};
struct PasteInstrument {};
struct DuplicateInstrument {};
struct ClearInstrument {};
struct AddInstrument {};
struct DeleteInstrument {};
struct EnvelopeEdited {
  EnvelopeEdit edit;
};
// Target 0 oscillator amp, 1 oscillator frequency, 2 noise amp, 3 noise density.
struct EnvelopeSelected {
  uint8_t target = 0;
  bool second = false;
};
struct PreviewSourceToggled {
  uint64_t layer = 0;
  uint64_t source = 0;
  bool on = false;
};
struct LayerTabSelected {
  uint8_t layer = 0;
};
struct SourceTabSelected {
  uint8_t source = 0;
};
struct InstrumentNameChanged {
  std::string text;
};
// A preview render finished on its worker.
struct PreviewRendered {
  std::shared_ptr<PreviewResult> result;
};
}  // namespace msg

using KickMessage =
    std::variant<editor::ParamChanged, msg::ParamToggled, editor::ParamReleased, msg::FilterTypeSelected,
                 msg::WaveformSelected, msg::DistortionTypeSelected, msg::NoiseTypeSelected, msg::InstrumentSelected,
                 msg::CopyInstrument, msg::PasteInstrument, msg::DuplicateInstrument, msg::ClearInstrument,
                 msg::AddInstrument, msg::DeleteInstrument, msg::EnvelopeEdited, editor::Preset, msg::EnvelopeSelected,
                 msg::PreviewSourceToggled, msg::LayerTabSelected, msg::SourceTabSelected, msg::InstrumentNameChanged,
                 msg::PreviewRendered, editor::Tick>;

inline constexpr uint8_t kNoTarget = 255;

class KickEditor {
 public:
  using Message = KickMessage;

  explicit KickEditor(std::shared_ptr<KickSharedState> shared);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  // A Tick whenever the instance raised the window's refresh flag (host
  // values, state and preset loads), so the preview follows them.
  ui::Subscription<Message> subscription() const;
  std::string title() const { return kPluginTitle; }
  // The window goes mid-drag: the host hears the end of every open gesture,
  // and the audio thread gets the last drag step's kit.
  void end_gestures();
  // A drag step's kit edit waits for the frame (tests: whether one waits).
  bool publish_waiting() const { return publish_pending_; }
  // The window's first task: its first preview.
  ui::Task<Message> first_task();

  // Tests: render previews on the calling thread instead of a worker.
  void render_previews_inline() { inline_previews_ = true; }
  const KickPreviewScheduler& previews() const { return previews_; }

  // ---- state ----
  std::shared_ptr<KickSharedState> shared;
  editor::Gestures gesture_open;
  PresetPanel presets;
  std::string instrument_name;
  bool envelope_selected = true;
  PreviewSources preview_sources{};
  uint8_t envelope_target = 0;
  uint8_t edit_layer = 0;
  bool edit_second_osc = false;
  std::array<std::array<uint8_t, 3>, 3> last_targets{};
  uint8_t layer_tab = 0;
  uint8_t source_tab = 0;

 private:
  ui::Task<Message> request_preview();
  // At most one kit publication per frame while a drag moves a curve point or
  // a frequency: the step edits the bank, the next message (the frame's Tick
  // at the latest) publishes it.
  void publish_later();
  void publish_pending();
  bool publish_pending_ = false;
  ui::Task<Message> start(PreviewJob job);

  KickPreviewScheduler previews_;
  std::optional<PreviewKey> requested_;
  // The instrument copy the previews render, kept while the kit generation
  // and the instrument stay: copying an instrument builds every oscillator
  // record, far too slow to repeat for each value a drag sends.
  std::shared_ptr<const KickInstrument> preview_copy_;
  uint64_t preview_copy_generation_ = 0;
  size_t preview_copy_index_ = 0;
  bool inline_previews_ = false;
};

// The instrument parameter 2 names (negative and NaN give 0).
size_t kick_active_index(const ParamStore& params);

// A message of the editor, erased as its widgets hold it (compiled once,
// beside the update).
ui::AnyMessage erase_kick_message(KickMessage m);

}  // namespace orvane::kick
