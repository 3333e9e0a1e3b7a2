#include "editor/effect_editor.h"

#include <cmath>

#include "common/framework/value_text.h"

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

}  // namespace orvane::editor
