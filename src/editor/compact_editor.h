// The compact editors (de-esser, formant filter, vocoder, saturator): the
// preset row over one or two rows of knob cells, one cell per parameter. The
// family's behaviour is written once here; a member gives only what differs,
// as a small record:
//
//   struct Member {
//     using Shared = ...;                          // holds `ParamStore params`
//     static constexpr std::string_view key;       // plug-in and preset key
//     static constexpr const char* title;
//     static constexpr bool ticks;                 // rebuild at every frame the engine asks for
//     static constexpr CompactLayout layout;
//     static constexpr std::array<CompactKnob, N> knobs;  // one per parameter id, in cell order
//     static constexpr auto save_preset = &...;  // the plug-in's own preset functions,
//     static constexpr auto load_preset = &...;  // of the shared record or its store
//   };
//
// The editor keeps no copy of a value: every view reads the store afresh, so
// host automation, state and preset loads show by the next frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/base/fatal.h"
#include "common/framework/param_text.h"
#include "editor/effect_editor.h"
#include "ui/overloaded.h"
#include "window/runtime/editor_program.h"

namespace orvane::editor {

// The width of a compact editor's knob cell: room for a nine-letter label
// ("Sharpness", "Intensity") on one line at every scale.
inline constexpr float kCompactCellWidth = 68.0f;

// How a cell's knob travels.
enum class KnobTravel : uint8_t {
  Unit,  // 0..1 whatever the row's range; the text still shows the stored value
  Row,   // the row's own range
};

// One knob cell of a compact editor.
struct CompactKnob {
  uint16_t id = 0;
  const char* label = "";
  KnobTravel travel = KnobTravel::Unit;
  // The knob's step; 0 takes the row's own step (none when the row has none).
  // The value text under it is the host's, from the row's format.
  float step = 0.01f;
};

// Where a compact editor's content sits in its window.
struct CompactLayout {
  float padding = 24.0f;         // around the content
  bool centred = false;          // centred both ways, else at the top left
  float knob_spacing = 16.0f;    // between the cells of a row
  uint8_t per_row = 8;           // cells per row; more start a new row
  bool compact_presets = false;  // windows narrower than the full preset row
};

// The knob's travel for a cell: its range, double-click default and step.
inline KnobRange compact_knob_range(const CompactKnob& k, const ParamSpec& spec) {
  KnobRange range = k.travel == KnobTravel::Row ? linear_knob_range(spec) : KnobRange{};
  range.default_value = static_cast<float>(spec.default_value);
  if (k.step != 0.0f) range.step = k.step;
  return range;
}

// A compact editor's view, built once for every member (compact_editor.cpp):
// the preset row over the knobs' cells, each reading the store afresh, with
// the messages made by the member's three functions.
ui::AnyElement compact_view(const ParamStore& store, std::span<const CompactKnob> knobs, const CompactLayout& layout,
                            const PresetPanel& presets, ui::AnyMessage (*changed)(ParamChanged),
                            ui::AnyMessage (*released)(ParamReleased), ui::AnyMessage (*preset)(Preset));

// A compact editor's messages: the common ones, with Tick when it ticks.
template <typename Member>
using CompactMessage = std::conditional_t<Member::ticks, std::variant<ParamChanged, ParamReleased, Tick, Preset>,
                                          std::variant<ParamChanged, ParamReleased, Preset>>;

template <typename Member>
class CompactEditor : public SkeletonSubscription<CompactMessage<Member>, Member::ticks> {
 public:
  using Shared = typename Member::Shared;
  using Message = CompactMessage<Member>;

  explicit CompactEditor(std::shared_ptr<Shared> shared)
      : shared_(std::move(shared)), gestures_(shared_->params), presets_(make_preset_panel(std::string(Member::key))) {}

  ui::Task<Message> update(Message m) {
    ParamStore& store = shared_->params;
    std::visit(
        ui::overloaded{
            [&](const ParamChanged& msg) { gestures_.changed(store, checked(msg.id), msg.value); },
            [&](const ParamReleased& msg) { gestures_.end(store, checked(msg.id)); },
            [&](const Preset& msg) { handle_preset_action(presets_, msg.message, preset_ops_for<Member>(shared_)); },
            // Nothing: the view built after it shows the current values.
            [](const Tick&) {},
        },
        m);
    return ui::Task<Message>::none();
  }

  ui::Element<Message> view() const {
    return compact_view(shared_->params, Member::knobs, Member::layout, presets_, &message_of<Message, ParamChanged>,
                        &message_of<Message, ParamReleased>, &message_of<Message, Preset>);
  }

  std::string title() const { return Member::title; }
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures() { gestures_.end_all(shared_->params); }

  const PresetPanel& presets() const { return presets_; }

 private:
  // Ids come from this editor's own cells, all below the store's limit; any
  // other is a broken invariant, never clamped into range.
  uint16_t checked(uint16_t id) const {
    if (id >= shared_->params.id_limit()) fatal("compact editor: parameter id out of bounds");
    return id;
  }

  std::shared_ptr<Shared> shared_;
  Gestures gestures_;
  PresetPanel presets_;
};

// Makes the member's windows open its compact editor.
template <typename Member>
void install_compact_editor() {
  using Editor = CompactEditor<Member>;
  window::set_window_launcher(Member::key, window::editor_launcher<Editor>([](const EditorLaunch& launch) {
                                auto shared = std::static_pointer_cast<typename Member::Shared>(launch.shared);
                                return std::pair{Editor(std::move(shared)), ui::Task<typename Editor::Message>::none()};
                              }));
}

}  // namespace orvane::editor
