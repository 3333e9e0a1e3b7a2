#include "plugins/synth/editor/editor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <utility>

#include "common/base/file_read.h"
#include "common/base/text.h"
#include "common/formats/wavetable_file.h"
#include "common/framework/preset_files.h"
#include "common/framework/value_text.h"
#include "plugins/synth/editor/editor_parts.h"
#include "plugins/synth/param_store.h"
#include "plugins/synth/presets.h"
#include "ui/overloaded.h"
#include "window/runtime/editor_program.h"
#include "window/runtime/launcher.h"

namespace orvane::synth {

using namespace editor_parts;

namespace {

using Message = SynthEditor::Message;
using M = Message;

bool ends_with_sustain(std::string_view name) { return name.size() >= 7 && name.substr(name.size() - 7) == "Sustain"; }

PresetPanel make_panel() {
  PresetPanel panel;
  panel.key = std::string(kSynthPresetKey);
  refresh_preset_list(panel);
  return panel;
}

}  // namespace

// ---------------------------------------------------------------- free helpers

std::optional<uint8_t> mod_target_of(uint16_t id) {
  switch (id) {
    case 1:
    case 2:
    case 3: return 0;
    case 11:
    case 12:
    case 13: return 1;
    case 21:
    case 22:
    case 23: return 2;
    case 6: return 3;
    case 16: return 4;
    case 27: return 5;
    case 4: return 6;
    case 14: return 7;
    case 24: return 8;
    case 5: return 9;
    case 15: return 10;
    case 25: return 11;
    case 26: return 14;
    case 32: return 15;
    case 33: return 16;
    case 34: return 17;
    case 36: return 18;
    case 39: return 19;
    case 40: return 20;
    case 41: return 21;
    case 43: return 22;
    case 46: return 23;
    case 47: return 24;
    case 48: return 25;
    case 49: return 26;
    case 51: return 27;
    case 52: return 28;
    case 53: return 29;
    case 54: return 30;
    case 77: return 53;
    case 78: return 54;
    case 79: return 55;
    case 120: return 56;
    case 81: return 58;
    case 131: return 59;
    case 140: return 60;
    case 187: return 61;
    case 184: return 62;
    case 185: return 63;
    case 186: return 64;
    default: break;
  }
  if (id >= 720 && id <= 731) return static_cast<uint8_t>(83 + (id - 720));
  return std::nullopt;
}

double lfo_source_value(size_t lfo) { return lfo < 5 ? 5.0 + static_cast<double>(lfo) : 10.0; }

std::optional<double> parse_typed_value(const ParamSpec& spec, std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  while (!t.empty() && t.back() == '%') t.remove_suffix(1);
  // Decimal numbers only: "nan", "inf" and words are text that does not parse.
  std::optional<double> v = parse_decimal(t, false);
  if (!v) return std::nullopt;
  float f = static_cast<float>(*v);
  if (!std::isfinite(f)) return std::nullopt;
  if (ends_with_sustain(spec.name)) f /= 100.0f;
  f = std::clamp(f, static_cast<float>(spec.min), static_cast<float>(spec.max));
  return static_cast<double>(f);
}

std::string edit_text_of(const ParamSpec& spec, float value) {
  if (ends_with_sustain(spec.name)) return format_fixed(static_cast<double>(value) * 100.0, 0);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// ---------------------------------------------------------------- state and update

SynthEditor::SynthEditor(std::shared_ptr<SynthSharedState> shared, std::optional<std::string> dialog_search_path)
    : shared_(std::move(shared)),
      gesture_open_(kSynthParamCount, false),
      presets_(make_panel()),
      value_input_id_(ui::Id::unique()),
      dialog_(std::move(dialog_search_path)),
      previews_(make_preview_cache()) {}

bool SynthEditor::any_gesture_open() const {
  return std::any_of(gesture_open_.begin(), gesture_open_.end(), [](bool b) { return b; });
}

void SynthEditor::end_gestures() {
  for (size_t id = 0; id < gesture_open_.size(); ++id) {
    if (!gesture_open_[id]) continue;
    gesture_open_[id] = false;
    synth_end_gesture(*shared_, static_cast<uint16_t>(id));
  }
}

void SynthEditor::set(uint16_t id, double v) { synth_apply_param(*shared_, id, true, v); }

void SynthEditor::one_gesture(uint16_t id, double v) {
  // A drag of the same id still open (a knob held while its list is used)
  // keeps its own gesture.
  if (gesture_open_[id]) {
    set(id, v);
    return;
  }
  synth_begin_gesture(*shared_, id);
  set(id, v);
  synth_end_gesture(*shared_, id);
}

void SynthEditor::mod_target_clicked(uint16_t id) {
  if (!assign_mode_) return;
  const std::optional<uint8_t> t = mod_target_of(id);
  if (!t) return;
  const double s = lfo_source_value(assign_source_);
  const auto values = snapshot(*shared_);
  const auto source_id = [](size_t k) { return static_cast<uint16_t>(kFirstModSource + 3 * k); };
  const auto active = [&](size_t k) { return std::fabs(values[source_id(k) + 2]) > 0.001; };
  const auto is = [&](size_t k, double src, uint8_t tgt) {
    return slot_code(values[source_id(k)]) == static_cast<uint8_t>(src) && slot_code(values[source_id(k) + 1]) == tgt;
  };
  if (mod_route_active(*shared_, static_cast<unsigned>(assign_source_), *t)) {
    for (size_t k = 0; k < kModSlots; ++k)
      if (is(k, s, *t) && active(k)) one_gesture(static_cast<uint16_t>(source_id(k) + 2), 0.0);
    return;
  }
  std::optional<size_t> slot;
  for (size_t k = 0; k < kModSlots && !slot; ++k)
    if (is(k, s, *t)) slot = k;
  for (size_t k = 0; k < kModSlots && !slot; ++k)
    if (!active(k)) slot = k;
  for (size_t k = 0; k < kModSlots && !slot; ++k)
    if (slot_code(values[source_id(k) + 1]) == *t) slot = k;
  const size_t k = slot.value_or(0);
  one_gesture(source_id(k), s);
  one_gesture(static_cast<uint16_t>(source_id(k) + 1), static_cast<double>(*t));
  if (!active(k)) one_gesture(static_cast<uint16_t>(source_id(k) + 2), 0.5);
}

ui::Task<Message> SynthEditor::preset(const PresetMessage& m) {
  const PresetOps ops = editor::preset_ops_for<synth_preset_save, synth_preset_load>(shared_);
  if (std::holds_alternative<preset_message::Load>(m)) {
    std::optional<PresetLoadJob> job = begin_preset_load(presets_, preset_loading_, ops);
    if (!job) return ui::Task<Message>::none();
    // Decoding the preset's wavetables takes a while: on a worker, never on
    // the window thread.
    return ui::Task<Message>::perform([job = std::move(*job)]() -> Message {
      return M{gui::PresetLoaded{job.stem, job.run()}};
    });
  }
  handle_preset_action(presets_, m, ops);
  return ui::Task<Message>::none();
}

ui::Task<Message> SynthEditor::dialog_event(editor::FileDialogEvent e) {
  editor::FileDialog::Step step = dialog_.update(std::move(e));
  std::vector<ui::Task<Message>> tasks;
  tasks.push_back(
      std::move(step.task).map<Message>([](editor::FileDialogEvent x) { return M{gui::Dialog{std::move(x)}}; }));
  if (step.answer && step.answer->chosen()) {
    const size_t slot = dialog_slot_;
    std::filesystem::path path = step.answer->path;
    // Read and decode on a worker; the slot is touched only when the table is
    // whole, back on the window thread.
    tasks.push_back(ui::Task<Message>::perform([slot, path = std::move(path)]() -> Message {
      gui::WavetableLoaded out;
      out.slot = slot;
      out.path = to_valid_utf8(path.string());
      if (is_regular_file_nonblocking(path)) {
        auto loaded = dsp::load_wavetable_file(path);
        if (loaded.ok()) out.table = std::move(*loaded);
      }
      return M{std::move(out)};
    }));
  }
  return ui::Task<Message>::batch(std::move(tasks));
}

ui::Task<Message> SynthEditor::update(Message m) {
  SynthSharedState& shared = *shared_;
  ui::Task<Message> task;
  std::visit(ui::overloaded{
                 [&](const editor::Tick&) {
                   // The view rebuilt after this shows the current values.
                 },
                 [&](editor::ParamChanged& msg) {
                   if (msg.id >= kSynthParamCount) return;
                   if (!gesture_open_[msg.id]) {
                     gesture_open_[msg.id] = true;
                     synth_begin_gesture(shared, msg.id);
                   }
                   set(msg.id, msg.value);
                 },
                 [&](editor::ParamReleased& msg) {
                   if (msg.id >= kSynthParamCount || !gesture_open_[msg.id]) return;
                   gesture_open_[msg.id] = false;
                   synth_end_gesture(shared, msg.id);
                 },
                 [&](gui::ParamReset& msg) {
                   const ParamSpec* spec = shared.params.find(msg.id);
                   if (spec == nullptr) return;
                   one_gesture(msg.id, spec->default_value);
                 },
                 [&](editor::ToggleChanged& msg) {
                   if (msg.id >= kSynthParamCount) return;
                   gesture_open_[msg.id] = false;
                   synth_begin_gesture(shared, msg.id);
                   set(msg.id, msg.on ? 1.0 : 0.0);
                   synth_end_gesture(shared, msg.id);
                 },
                 [&](gui::ParamStepped& msg) {
                   if (msg.id >= kSynthParamCount || !std::isfinite(msg.value)) return;
                   one_gesture(msg.id, msg.value);
                   // Choosing a filter type switches that filter on.
                   if (msg.id == kFilter1Type) set(kFilter1Enabled, 1.0);
                   if (msg.id == kFilter2Type) set(kFilter2Enabled, 1.0);
                 },
                 [&](gui::ModTargetClicked& msg) { mod_target_clicked(msg.id); },
                 [&](gui::ModSourceClicked& msg) {
                   assign_mode_ = !assign_mode_ || assign_source_ != msg.lfo;
                   assign_source_ = msg.lfo;
                   lfo_tab_ = msg.lfo;
                 },
                 [&](gui::LfoTabSelected& msg) { lfo_tab_ = msg.lfo; },
                 [&](gui::EnvelopeTabSelected& msg) { env_tab_ = msg.tab; },
                 [&](gui::LoadWavetable& msg) {
                   if (msg.slot > 2) return;
                   editor::DialogRequest request;
                   request.filter = {"Wavetables", {"wt", "vawt", "wav", "flac", "mp3", "ogg"}};
                   auto opened = dialog_.open(std::move(request));
                   if (!opened) return;  // one dialog at a time
                   dialog_slot_ = msg.slot;
                   task = std::move(*opened).map<Message>(
                       [](editor::FileDialogEvent e) { return M{gui::Dialog{std::move(e)}}; });
                 },
                 [&](gui::Dialog& msg) { task = dialog_event(std::move(msg.event)); },
                 [&](gui::WavetableLoaded& msg) {
                   if (!msg.table || msg.slot > 2) return;  // unreadable or invalid: nothing changes
                   synth_lock_slot(shared, msg.slot, std::move(msg.table), std::move(msg.path));
                   set(static_cast<uint16_t>(712 + msg.slot), 11.0);
                 },
                 [&](gui::PresetLoaded& msg) { finish_preset_load(presets_, preset_loading_, msg.stem, msg.error); },
                 [&](gui::EditValue& msg) {
                   const ParamSpec* spec = shared.params.find(msg.id);
                   if (spec == nullptr) return;
                   value_edit_ = std::pair{msg.id, edit_text_of(*spec, static_cast<float>(shared.params.get(msg.id)))};
                   task = ui::Task<Message>::focus(value_input_id_);
                 },
                 [&](gui::EditValueChanged& msg) {
                   if (value_edit_ && value_edit_->first == msg.id) value_edit_->second = std::move(msg.text);
                 },
                 [&](gui::CommitValue& msg) {
                   if (!value_edit_ || value_edit_->first != msg.id) return;
                   const ParamSpec* spec = shared.params.find(msg.id);
                   if (spec == nullptr) return;
                   const std::optional<double> v = parse_typed_value(*spec, value_edit_->second);
                   if (!v) return;  // the field stays open with what was typed
                   value_edit_.reset();
                   gesture_open_[msg.id] = false;
                   synth_begin_gesture(shared, msg.id);
                   set(msg.id, *v);
                   synth_end_gesture(shared, msg.id);
                 },
                 [&](const gui::CancelEdit&) { value_edit_.reset(); },
                 [&](editor::Preset& msg) { task = preset(msg.message); },
             },
             m);
  return task;
}

ui::Subscription<Message> SynthEditor::subscription() const {
  if (!value_edit_) return editor::tick_subscription<M>();
  std::vector<ui::Subscription<M>> subs;
  subs.push_back(editor::tick_subscription<M>());
  subs.push_back(ui::on_key_press<M>(+[](const ui::Key& key, ui::ModifierSet) -> std::optional<M> {
    if (const auto* named = std::get_if<ui::NamedKey>(&key); named && *named == ui::NamedKey::Escape)
      return M{gui::CancelEdit{}};
    return std::nullopt;
  }));
  return ui::Subscription<M>::batch(std::move(subs));
}
void install_synth_editor() {
  window::set_default_window_launcher(kPluginKey, window::editor_launcher<SynthEditor>([](const EditorLaunch& launch) {
                                        auto shared = std::static_pointer_cast<SynthSharedState>(launch.shared);
                                        return std::pair{SynthEditor(std::move(shared)), ui::Task<Message>::none()};
                                      }));
}

}  // namespace orvane::synth
