#include "editor/effect_editor.h"

#include <cmath>

#include "common/framework/param_text.h"
#include "common/framework/value_text.h"
#include "ui/pick_list.h"
#include "ui/text_input.h"
#include "widgets/fader.h"
#include "widgets/knob.h"
#include "widgets/palette.h"

namespace orvane::editor {

void choice_selected(ParamStore& store, uint16_t id, double value) { param_whole_gesture(store, id, value); }

void toggle_changed(ParamStore& store, uint16_t id, bool on) {
  choice_selected(store, id, on ? 1.0 : 0.0);
  store.notifier.post(HostNotifier::kMarkDirty);
}

void value_set(ParamStore& store, uint16_t id, double value) {
  set_param(store, id, value, true);
  store.notifier.post(HostNotifier::kMarkDirty);
}

bool channel_mode_toggled(ParamStore& store, ChannelLayout& layout, bool stereo) {
  const auto id = find_param(store.table(), "Channels");
  if (!id) return false;
  set_param(store, *id, stereo ? 2.0 : 1.0, true);
  const bool changed = update_channel_count(store, layout);
  store.notifier.post(HostNotifier::kMarkDirty);
  return changed;
}

widgets::KnobLook cell_knob_look() {
  widgets::KnobLook look;
  look.arc_color = widgets::palette::accent;
  look.handle_color = widgets::palette::highlight;
  look.line_width = 6.0f;
  return look;
}

PresetOps erased_preset_ops(std::shared_ptr<void> record, ErasedPresetCall save, ErasedPresetCall load) {
  PresetOps ops;
  ops.save = [record, save](const std::filesystem::path& path) { return save(record.get(), path); };
  ops.load = [record, load](const std::filesystem::path& path) { return load(record.get(), path); };
  return ops;
}

PresetPanel make_preset_panel(std::string key) {
  PresetPanel panel;
  panel.key = std::move(key);
  refresh_preset_list(panel);
  return panel;
}

KnobRange linear_knob_range(const ParamSpec& spec) {
  KnobRange r;
  r.min = static_cast<float>(spec.min);
  r.max = static_cast<float>(spec.max);
  r.default_value = static_cast<float>(spec.default_value);
  const float step = std::fabs(static_cast<float>(spec.step));
  if (step != 0.0f) r.step = step;
  return r;
}

KnobRange log_knob_range(const ParamSpec& spec) {
  KnobRange r;
  r.min = 0.0f;
  r.max = 1.0f;
  r.default_value = log_knob_position(spec.default_value, spec.min, spec.max);
  r.step = 0.001f;
  return r;
}

float log_knob_position(double v, double min, double max) {
  if (!(min > 0.0) || !(max > min) || !(v > 0.0)) return 0.0f;
  return static_cast<float>(std::log(v / min)) / static_cast<float>(std::log(max / min));
}

float log_knob_value(float p, double min, double max) {
  return static_cast<float>(min * std::pow(max / min, static_cast<double>(p)));
}

std::string fader_value_text(float value) { return format_number(value, 1) + " dB"; }

std::string fader_value_text(const ParamSpec* spec, double stored) {
  return spec ? param_display_text(*spec, stored) : format_number(stored, 1) + " dB";
}

namespace {

// The shared cells are written with the typed builders over erased messages.
using M = ui::AnyMessage;

}  // namespace

ui::AnyElement erased_knob_cell(std::string label, std::string value_text, float value, const KnobRange& range,
                                std::function<ui::AnyMessage(float)> on_change, ui::AnyMessage on_release,
                                bool highlighted, float width, bool centred) {
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(ui::Text<M>(std::move(label))
                                .size(11)
                                .line_height(1.3f)
                                .width(ui::Length::fill())
                                .align_x(ui::TextAlign::Center)));
  col.push_back(ui::element(widgets::Knob<M>(widgets::clamp_value(value, range.min, range.max), range.min, range.max,
                                             range.default_value, std::move(on_change))
                                .step(range.step)
                                .on_release(std::move(on_release))
                                .look(cell_knob_look())
                                .size(41, 41)));
  col.push_back(ui::element(ui::Text<M>(std::move(value_text))
                                .size(10)
                                .line_height(1.3f)
                                .width(ui::Length::fill())
                                .align_x(ui::TextAlign::Center)));
  return ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(width))
          .align_x(centred ? ui::Alignment::Center : ui::Alignment::Start)
          .padding(ui::Padding::all(2))
          .style(widgets::knob_frame_style(highlighted)));
}

ui::AnyElement erased_param_knob(const ParamStore& store, uint16_t id, std::string label, std::string value_text,
                                 bool centred, ui::AnyMessage (*changed)(ParamChanged),
                                 ui::AnyMessage (*released)(ParamReleased)) {
  const ParamSpec* spec = store.find(id);
  const KnobRange range = spec ? linear_knob_range(*spec) : KnobRange{};
  const float value = static_cast<float>(store.get(id));
  return erased_knob_cell(
      std::move(label), std::move(value_text), value, range,
      [id, changed](float v) {
        return changed({id, v});
      },
      released({id}), false, kKnobCellWidth, centred);
}

ui::AnyElement erased_param_fader(const ParamStore& store, uint16_t id, float value,
                                  ui::AnyMessage (*changed)(ParamChanged), ui::AnyMessage (*released)(ParamReleased)) {
  const ParamSpec* spec = store.find(id);
  const float min = spec ? static_cast<float>(spec->min) : 0.0f;
  const float max = spec ? static_cast<float>(spec->max) : 1.0f;
  const float def = spec ? static_cast<float>(spec->default_value) : 0.0f;
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(widgets::Fader<M>(widgets::clamp_value(value, min, max), min, max, def,
                                              [id, changed](float v) {
                                                return changed({id, v});
                                              })
                                .step(0.1f)
                                .on_release(released({id}))
                                .size(ui::Length::fixed(14), ui::Length::fill())));
  col.push_back(ui::element(ui::Text<M>(fader_value_text(spec, store.get(id))).size(10).line_height(1.3f)));
  // The column takes the cell's height, so the fader fills it.
  return ui::element(
      ui::Container<M>(
          ui::element(
              ui::Column<M>(std::move(col)).spacing(4).height(ui::Length::fill()).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(50))
          .height(ui::Length::fill()));
}

ui::AnyElement erased_preset_row(const PresetPanel& panel, bool compact, ui::AnyMessage (*preset)(Preset)) {
  const ui::Length field_width = compact ? ui::Length::fill() : ui::Length::fixed(120);
  const std::optional<float> field_text = compact ? std::optional<float>(13.0f) : std::nullopt;
  const ui::Padding button_padding{5, 10, 5, 10};
  auto button = [&](const char* label, std::optional<M> press) {
    return ui::element(ui::ButtonWidget<M>(ui::element(ui::Text<M>(label).size(11).line_height(1.3f)))
                           .on_press_maybe(std::move(press))
                           .padding(button_padding));
  };
  const bool selected = panel.selected.has_value();
  std::vector<ui::Element<M>> row;
  auto input = [&] {
    return ui::TextInput<M>("Preset name", panel.name)
        .on_input([preset](std::string t) { return preset({preset_message::NameChanged{std::move(t)}}); })
        .on_submit(preset({preset_message::Save{}}))  // Enter in the name saves, as Save does
        .width(field_width)
        .padding(ui::Padding::all(5))
        .line_height(1.3f);
  };
  auto list = [&] {
    return ui::PickList<M, std::string>(
               panel.presets, panel.selected,
               [preset](std::string s) { return preset({preset_message::Selected{std::move(s)}}); },
               [](const std::string& s) { return s; })
        .placeholder("Presets")
        .width(field_width)
        .line_height(1.3f)
        .padding(button_padding);
  };
  row.push_back(field_text ? ui::element(input().size(*field_text)) : ui::element(input()));
  row.push_back(button("Save", preset({preset_message::Save{}})));
  row.push_back(field_text ? ui::element(list().text_size(*field_text)) : ui::element(list()));
  row.push_back(button("Load", selected ? std::optional<M>(preset({preset_message::Load{}})) : std::nullopt));
  row.push_back(button("Delete", selected ? std::optional<M>(preset({preset_message::Delete{}})) : std::nullopt));
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(ui::Row<M>(std::move(row))
                                .spacing(8)
                                .align_items(ui::Alignment::Center)
                                .width(compact ? ui::Length::fill() : ui::Length::shrink())));
  if (panel.status) col.push_back(ui::element(ui::Text<M>(*panel.status).size(11).line_height(1.3f)));
  return ui::element(
      ui::Container<M>(
          ui::element(
              ui::Column<M>(std::move(col)).spacing(4).width(compact ? ui::Length::fill() : ui::Length::shrink())))
          .width(ui::Length::fill())
          .padding(ui::Padding::all(4)));
}

}  // namespace orvane::editor
