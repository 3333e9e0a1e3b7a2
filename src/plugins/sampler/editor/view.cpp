#include "plugins/sampler/editor/view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/base/text.h"
#include "common/dsp/filters/filter_types.h"
#include "editor/effect_editor.h"
#include "plugins/sampler/editor/file_browser.h"
#include "plugins/sampler/editor/key_map.h"
#include "plugins/sampler/editor/pages.h"
#include "plugins/sampler/editor/sample_link.h"
#include "plugins/sampler/editor/zone_list.h"
#include "ui/controls.h"
#include "ui/interaction.h"
#include "ui/layout_widgets.h"
#include "ui/map.h"
#include "ui/pick_list.h"
#include "ui/text_input.h"
#include "widgets/adsr.h"
#include "widgets/knob.h"
#include "widgets/meters.h"
#include "widgets/palette.h"
#include "widgets/selector.h"
#include "window/runtime/editor_program.h"
#include "window/runtime/launcher.h"

namespace orvane::sampler::editor {

namespace {

using M = Message;
namespace fs = std::filesystem;

constexpr uint16_t kGain = 0, kPan = 1, kBendUp = 6, kBendDown = 7;
constexpr uint16_t kFilter1 = 8, kFilter2 = 90;
constexpr float kMeterChannels = 2;
// Eight log lines of text 10 (13 px each, 2 apart) show without scrolling.
constexpr float kLogHeight = 8 * 13 + 7 * 2;
// Wide enough for one bus panel (index, 100 px name, remove button).
constexpr float kOutputsWidth = 232;

// ---- small builders -----------------------------------------------------------------------

Element text(std::string s, float size) { return ui::element(ui::Text<M>(std::move(s)).size(size).line_height(1.3f)); }
Element text_colored(std::string s, float size, ui::Color c) {
  return ui::element(ui::Text<M>(std::move(s)).size(size).line_height(1.3f).color(c));
}
Element centred_text(std::string s, float size) {
  return ui::element(
      ui::Text<M>(std::move(s)).size(size).line_height(1.3f).width(ui::Length::fill()).align_x(ui::TextAlign::Center));
}
Element button(std::string label, float size, ui::Padding padding, std::optional<M> on_press) {
  return ui::element(
      ui::ButtonWidget<M>(text(std::move(label), size)).padding(padding).on_press_maybe(std::move(on_press)));
}
Element row(std::vector<Element> children, float spacing) {
  return ui::element(ui::Row<M>(std::move(children)).spacing(spacing).align_items(ui::Alignment::Center));
}
Element column(std::vector<Element> children, float spacing) {
  return ui::element(ui::Column<M>(std::move(children)).spacing(spacing));
}
Element in_centred_container(Element e) {
  return ui::element(ui::Container<M>(std::move(e)).align_y(ui::Alignment::Center));
}

ui::ContainerStyle divider_style() {
  return {ui::Color{0.18f, 0.18f, 0.22f, 1.0f},
          {ui::Color{0.27f, 0.27f, 0.32f, 1.0f}, 1.0f, ui::Radius::all(2.0f)},
          std::nullopt};
}
ui::ContainerStyle busy_badge_style() {
  return {ui::Color{0.18f, 0.20f, 0.25f, 1.0f},
          {ui::Color{0.36f, 0.44f, 0.58f, 1.0f}, 1.0f, ui::Radius::all(3.0f)},
          std::nullopt};
}
ui::Color status_detail_color(bool error) {
  return error ? ui::Color{1.0f, 0.38f, 0.34f, 1.0f} : ui::Color{0.66f, 0.68f, 0.74f, 1.0f};
}
constexpr ui::Color kBusIndexColor{0.68f, 0.70f, 0.76f, 1.0f};

// The selector colours every cell strip of the page shares.
template <typename S>
S selector_colours(S&& s) {
  return std::move(s).colors(ui::Color::rgb8(66, 70, 77), ui::Color::rgb8(41, 102, 163),
                             ui::Color::rgb8(215, 218, 224));
}

// A stored number as a whole code 0..255 (fraction dropped; NaN 0).
uint8_t stored_code(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

double param(const State& s, uint16_t id) { return s.shared->params.get(id); }

// ---- the change tick ----------------------------------------------------------------------

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }
uint64_t mix(uint64_t h, std::string_view s) {
  for (const unsigned char c : s) h = mix(h, c);
  return mix(h, s.size());
}

int32_t meter_tenths(float db) {
  if (!(db > widgets::kMeterFloorDb)) return static_cast<int32_t>(widgets::kMeterFloorDb * 10.0f);
  return static_cast<int32_t>(std::lround(std::min(db, widgets::kMeterTopDb) * 10.0f));
}

// Every 120 ms, a Tick only when what the window shows changed since the
// last one: an idle window is never rebuilt.
class ChangeTickStream : public ui::Stream<M> {
 public:
  explicit ChangeTickStream(std::shared_ptr<SamplerSharedState> shared)
      : shared_(std::move(shared)), every_(std::chrono::milliseconds(120)), last_(shown_stamp(*shared_)) {}
  ui::Poll<M> poll(const ui::Waker& waker) override {
    for (;;) {
      ui::Poll<ui::Instant> p = every_.poll(waker);
      if (p.is_pending()) return ui::Poll<M>::pending();
      if (p.is_end()) return ui::Poll<M>::end();
      const ShownStamp now = shown_stamp(*shared_);
      if (now == last_) continue;
      last_ = now;
      return ui::Poll<M>::ready(M{msg::Tick{}});
    }
  }

 private:
  std::shared_ptr<SamplerSharedState> shared_;
  ui::streams::Every every_;
  ShownStamp last_;
};

class ChangeTicks : public ui::Recipe<M> {
 public:
  explicit ChangeTicks(std::shared_ptr<SamplerSharedState> shared) : shared_(std::move(shared)) {}
  void identity(ui::Hasher& h) const override {
    h.type(typeid(ChangeTicks));
    h.value(static_cast<const void*>(shared_.get()));
  }
  ui::BoxStream<M> stream(ui::BoxStream<ui::RuntimeEvent>) override {
    return std::make_unique<ChangeTickStream>(shared_);
  }

 private:
  std::shared_ptr<SamplerSharedState> shared_;
};

bool is_letter(const ui::Key& key, char lower) {
  const auto* s = std::get_if<std::string>(&key);
  return s != nullptr && s->size() == 1 && ((*s)[0] == lower || (*s)[0] == lower - 'a' + 'A');
}

// "z" shows and hides the zone list, "b" the browser (no Ctrl or Alt).
std::optional<M> panel_keys(const ui::Key& key, ui::ModifierSet mods) {
  if ((mods & (ui::input::mods::kControl | ui::input::mods::kAlt)) != 0) return std::nullopt;
  if (is_letter(key, 'z')) return M{msg::ZoneListToggled{}};
  if (is_letter(key, 'b')) return M{msg::BrowserToggled{}};
  return std::nullopt;
}

// Ctrl+Z undoes, Delete removes the marked item, Escape closes the zone page.
std::optional<M> list_keys(const ui::Key& key, ui::ModifierSet mods) {
  if ((mods & ui::input::mods::kControl) != 0 && is_letter(key, 'z')) return M{msg::Undo{}};
  if (const auto* named = std::get_if<ui::NamedKey>(&key)) {
    if (*named == ui::NamedKey::Delete) return M{msg::DeletePressed{}};
    if (*named == ui::NamedKey::Escape) return M{msg::ZoneClosed{}};
  }
  return std::nullopt;
}

// ---- the parameter panels -----------------------------------------------------------------------

widgets::KnobLook knob_look(bool highlighted) {
  widgets::KnobLook look = ::orvane::editor::cell_knob_look();
  if (highlighted) {
    look.arc_color = widgets::palette::amber_dark;
    look.handle_color = widgets::palette::amber;
  }
  return look;
}

// The modulation target code of a parameter an LFO can reach.
std::optional<uint32_t> mod_target_code(uint16_t id) {
  switch (id) {
    case 0: return 1;
    case 1: return 5;
    case 10:
    case 92: return 3;
    case 11:
    case 93: return 4;
    default: return std::nullopt;
  }
}

Element amp_panel(const State& s) {
  std::vector<Element> knobs;
  knobs.push_back(param_knob(s, kGain, "Gain"));
  knobs.push_back(param_knob(s, kPan, "Pan"));
  knobs.push_back(bend_cell(s));
  std::vector<Element> col;
  col.push_back(knob_row(std::move(knobs)));
  const std::vector<std::string> envelopes = {"Amp", "Filter", "Pitch", "EG 1", "EG 2", "EG 3"};
  const std::size_t env = s.env_tab < 6 ? s.env_tab : 0;
  col.push_back(ui::element(selector_colours(
      widgets::SegmentedSelector<M>(envelopes, env,
                                    [](std::size_t i) { return M{msg::EnvTabSelected{static_cast<uint32_t>(i)}}; })
          .label_position(widgets::LabelPosition::Above)
          .metrics(12, 16, 8, 72))));
  static constexpr std::array<std::array<uint16_t, 4>, 6> kEnvelopeIds = {
      {{2, 3, 4, 5}, {16, 17, 18, 19}, {20, 21, 22, 23}, {24, 25, 26, 27}, {28, 29, 30, 31}, {32, 33, 34, 35}}};
  col.push_back(adsr_param_editor(s, kEnvelopeIds[std::min<uint32_t>(s.env_tab, 5)]));
  return panel_container(column(std::move(col), 10));
}

// A pick list of texts in the panels' type size.
Element text_pick_list(std::vector<std::string> options, std::string shown, std::function<M(std::string)> on_pick) {
  return in_centred_container(
      ui::element(ui::PickList<M, std::string>(std::move(options), std::move(shown), std::move(on_pick),
                                               [](const std::string& v) { return v; })
                      .text_size(12)
                      .padding(ui::Padding{4, 8, 4, 8})));
}

// The LFO on show: its choice, shape and switches over its five knobs.
Element lfo_rows(const State& s) {
  const uint32_t k = std::min<uint32_t>(s.lfo_tab, 5);
  const auto b = static_cast<uint16_t>(36 + 9 * k);
  std::vector<std::string> lfos;
  for (int i = 1; i <= 6; ++i) lfos.push_back("LFO " + std::to_string(i));
  std::vector<Element> head;
  head.push_back(text_pick_list(lfos, lfos[k], [lfos](std::string chosen) {
    for (uint32_t i = 0; i < lfos.size(); ++i)
      if (lfos[i] == chosen) return M{msg::LfoTabSelected{i}};
    return M{msg::LfoTabSelected{0}};
  }));
  std::vector<std::string> shapes(kLfoShapeNames.begin(), kLfoShapeNames.end());
  const uint8_t code = std::min<uint8_t>(stored_code(param(s, b + 2)), 9);
  const uint16_t shape_id = b + 2;
  // A shape is a one-step choice: one whole host gesture.
  head.push_back(text_pick_list(shapes, shapes[code], [shapes, shape_id](std::string chosen) {
    float value = 0.0f;
    for (std::size_t i = 0; i < shapes.size(); ++i)
      if (shapes[i] == chosen) {
        value = static_cast<float>(i);
        break;
      }
    return M{msg::ParamChosen{shape_id, value}};
  }));
  head.push_back(param_knob(s, b + 7, "Uni"));
  head.push_back(param_knob(s, b + 8, "Sync"));
  std::vector<Element> knobs;
  knobs.push_back(param_knob(s, b, "Rate"));
  knobs.push_back(param_knob(s, b + 1, "Amt"));
  knobs.push_back(param_knob(s, b + 4, "Deform"));
  knobs.push_back(param_knob(s, b + 5, "Phase"));
  knobs.push_back(param_knob(s, b + 6, "Trig"));
  std::vector<Element> col;
  col.push_back(row(std::move(head), 10));
  col.push_back(knob_row(std::move(knobs)));
  return column(std::move(col), 6);
}

// The filter on show (type cells, filter choice, on/off, six knobs) over the
// LFO on show.
Element filter_panel(const State& s) {
  const uint16_t f = s.filter_tab == 0 ? kFilter1 : kFilter2;
  std::vector<Element> head;
  head.push_back(filter_page_picker(s));
  head.push_back(filter_type_selector(s, f));
  head.push_back(param_knob(s, f + 7, "On"));
  std::vector<Element> knobs;
  knobs.push_back(param_knob(s, f + 1, "Sub"));
  knobs.push_back(param_knob(s, f + 2, "Cut"));
  knobs.push_back(param_knob(s, f + 3, "Res"));
  knobs.push_back(param_knob(s, f + 4, "EG"));
  knobs.push_back(param_knob(s, f + 5, "Key"));
  knobs.push_back(param_knob(s, f + 6, "Drive"));
  std::vector<Element> filter;
  filter.push_back(row(std::move(head), 10));
  filter.push_back(knob_row(std::move(knobs)));
  std::vector<Element> col;
  col.push_back(column(std::move(filter), 6));
  col.push_back(lfo_rows(s));
  // It takes the rest of the row, so its edge lines up with the panels above.
  return panel_container(ui::element(ui::Column<M>(std::move(col)).spacing(10).width(ui::Length::fill())));
}

Element bus_panel(std::size_t index, const std::string& name) {
  std::vector<Element> cells;
  cells.push_back(text_colored(bus_index_text(index), 10, kBusIndexColor));
  cells.push_back(ui::element(ui::TextInput<M>("Bus name", name)
                                  .on_input([index](std::string t) {
                                    return M{msg::OutputBusRenamed{index, std::move(t)}};
                                  })
                                  .size(11)
                                  .width(ui::Length::fixed(100))));
  cells.push_back(button("x", 10, ui::Padding{2, 6, 2, 6}, M{msg::OutputBusRemoved{index}}));
  return panel_container(row(std::move(cells), 6));
}

// ---- the status panel ---------------------------------------------------------------------

// What the status panel shows, copied in one look.
struct FileFacts {
  LoadStatus status;
  std::optional<std::string> path;
  std::vector<Sf2PresetChoice> presets;
  std::optional<uint64_t> preset;
  std::vector<std::string> log;
};

FileFacts file_facts(SamplerSharedState& shared) {
  FileFacts f;
  shared.report.read([&](const LoadReport::Fields& r) {
    f.status = r.load_status;
    f.status.failed.clear();  // not shown; a long list is not worth copying
    f.path = r.instrument_path;
    f.presets = sf2_presets_in_order(r.sf2_presets);
    f.preset = r.sf2_preset;
  });
  f.log = last_log_lines(shared);
  return f;
}

Element status_row(const FileFacts& f) {
  const StatusLine line = status_line(f.status, f.path);
  std::vector<Element> texts;
  texts.push_back(text(line.title, 14));
  texts.push_back(text_colored(line.detail, 10, status_detail_color(line.error)));
  std::vector<Element> cells;
  cells.push_back(column(std::move(texts), 2));
  if (line.busy) {
    cells.push_back(ui::element(
        ui::Container<M>(text("Loading...", 10)).padding(ui::Padding{2, 6, 2, 6}).style(busy_badge_style())));
  } else {
    cells.push_back(ui::element(ui::Container<M>(text("", 10)).height(ui::Length::fixed(18))));
  }
  return row(std::move(cells), 10);
}

Element file_row(const FileFacts& f) {
  const ui::Padding pad{4, 8, 4, 8};
  std::vector<Element> cells;
  cells.push_back(button("Load", 11, pad, M{msg::LoadPressed{}}));
  cells.push_back(button("Import", 11, pad, M{msg::ImportPressed{}}));
  cells.push_back(button("Reload", 11, pad, M{msg::ReloadPressed{}}));
  cells.push_back(button("Export", 11, pad, M{msg::ExportPressed{}}));
  if (f.presets.size() >= 2) {
    std::optional<Sf2PresetChoice> shown;
    for (const Sf2PresetChoice& p : f.presets)
      if (f.preset && p.preset == *f.preset) shown = p;
    cells.push_back(
        ui::element(ui::PickList<M, Sf2PresetChoice>(
                        f.presets, shown, [](Sf2PresetChoice p) { return M{msg::Sf2PresetSelected{std::move(p)}}; },
                        [](const Sf2PresetChoice& p) { return sf2_preset_label(p); })
                        .placeholder("Preset")
                        .text_size(12)
                        .padding(ui::Padding{4, 8, 4, 8})
                        .width(ui::Length::fixed(220))));
  }
  return row(std::move(cells), 6);
}

Element log_view(const FileFacts& f) {
  std::vector<Element> lines;
  for (const std::string& l : f.log) lines.push_back(text(l, 10));
  return ui::element(
      ui::Scrollable<M>(ui::element(ui::Column<M>(std::move(lines)).spacing(2).width(ui::Length::fill())))
          .width(ui::Length::fill())
          .height(ui::Length::fixed(kLogHeight)));
}

Element status_panel(const State& s) {
  const FileFacts f = file_facts(*s.shared);
  std::vector<Element> col;
  col.push_back(status_row(f));
  col.push_back(file_row(f));
  col.push_back(log_view(f));
  return panel_container(ui::element(ui::Column<M>(std::move(col)).spacing(8).width(ui::Length::fill())));
}

// ---- pages ----------------------------------------------------------------------------------

Element dialog_view(const State& s) {
  return ui::map<M>(s.dialog->chooser_view(),
                    [](::orvane::editor::FileDialogEvent e) { return M{msg::Dialog{std::move(e)}}; });
}

Element instrument_page(const State& s) {
  std::vector<Element> col;
  if (s.dialog->chooser_open()) col.push_back(dialog_view(s));
  col.push_back(status_panel(s));
  // The outputs sit beside the key map: beside the two parameter panels they
  // would push the window's right side out of a 1100 px window.
  std::vector<Element> middle;
  middle.push_back(ui::element(ui::Container<M>(key_map_canvas(s))
                                   .padding(ui::Padding::all(8))
                                   .width(ui::Length::fill())
                                   .height(ui::Length::fill())
                                   .style(widgets::panel_style())));
  middle.push_back(outputs_panel(*s.shared->bus_names()));
  col.push_back(
      ui::element(ui::Row<M>(std::move(middle)).spacing(10).width(ui::Length::fill()).height(ui::Length::fill())));
  std::vector<Element> panels;
  panels.push_back(amp_panel(s));
  panels.push_back(filter_panel(s));
  col.push_back(ui::element(ui::Row<M>(std::move(panels)).spacing(10).width(ui::Length::fill())));
  return ui::element(ui::Column<M>(std::move(col)).spacing(12).width(ui::Length::fill()).height(ui::Length::fill()));
}

Element back_button(M message) { return button("\u2190 Back", 11, ui::Padding{4, 8, 4, 8}, std::move(message)); }

Element zone_page(const State& s, uint64_t zone_id) {
  const std::shared_ptr<const ZoneList> zones = s.shared->zone_list();
  const std::optional<std::size_t> i = zone_position(*zones, zone_id);
  static const SamplerZone kDefaultZone{};
  const SamplerZone& zone = i ? (*zones)[*i] : kDefaultZone;
  uint64_t frames = 0;
  if (i) {
    const SampleRef sample = zone_sample(*s.shared, zone_id);
    if (sample) frames = sample->frames;
  }
  std::vector<Element> header;
  header.push_back(back_button(M{msg::ZoneClosed{}}));
  header.push_back(text(zone.name, 14));
  std::vector<Element> col;
  if (s.dialog->chooser_open()) col.push_back(dialog_view(s));
  col.push_back(row(std::move(header), 12));
  col.push_back(zone_editor_page(s, zone, frames));
  col.push_back(zone_sample_editor(s));
  return ui::element(ui::Column<M>(std::move(col)).spacing(10).width(ui::Length::fill()).height(ui::Length::fill()));
}

Element group_page(const State& s, const std::string& name) {
  std::vector<Element> header;
  header.push_back(back_button(M{msg::GroupClosed{}}));
  if (s.group_rename) {
    header.push_back(ui::element(ui::TextInput<M>("Group name", *s.group_rename)
                                     .on_input([](std::string t) { return M{msg::GroupRenameInput{std::move(t)}}; })
                                     .on_submit(M{msg::GroupRenameCommitted{}})
                                     .size(13)
                                     .width(ui::Length::fixed(180))));
  } else {
    std::vector<Element> title;
    title.push_back(text(name, 14));
    title.push_back(button("\u270E", 9, ui::Padding{2, 4, 2, 4}, M{msg::GroupRenameStarted{}}));
    header.push_back(row(std::move(title), 6));
  }
  std::vector<Element> col;
  if (s.dialog->chooser_open()) col.push_back(dialog_view(s));
  col.push_back(row(std::move(header), 12));
  const std::shared_ptr<const GroupList> groups = s.shared->group_list();
  const auto it = std::find_if(groups->begin(), groups->end(), [&](const SamplerGroup& g) { return g.name == name; });
  if (it != groups->end()) {
    col.push_back(group_editor_view(s, *it));
  } else {
    col.push_back(text("Group not found", 12));
  }
  return ui::element(ui::Column<M>(std::move(col)).spacing(10).width(ui::Length::fill()).height(ui::Length::fill()));
}

}  // namespace

// ---- public builders ------------------------------------------------------------------------

std::string instrument_file_label(const std::optional<std::string>& path) {
  if (!path) return "Instrument";
  const fs::path name = fs::path(*path).filename();
  if (name.empty() || name == "." || name == "..") return "Instrument";
  return to_valid_utf8(name.string());
}

StatusLine status_line(const LoadStatus& status, const std::optional<std::string>& path) {
  using K = LoadStatus::Kind;
  switch (status.kind) {
    case K::NoInstrument: return {"No instrument", "Load an SFZ or SF2 file", false, false};
    case K::Parsing: return {"Parsing", instrument_file_label(path), true, false};
    case K::LoadingSamples:
      return {"Loading samples", std::to_string(status.done) + "/" + std::to_string(status.total) + " samples", true,
              false};
    case K::Resampling: return {"Resampling", instrument_file_label(path), true, false};
    case K::Ready:
      return {status.name, std::to_string(status.samples) + " samples / " + std::to_string(status.zones) + " zones",
              false, false};
    // The file that failed stays the instrument: its path says which.
    case K::Failed:
      return {"Load error", path ? to_valid_utf8(*path) + ": " + status.message : status.message, false, true};
  }
  return {};
}

std::string sf2_preset_label(const Sf2PresetChoice& p) {
  return std::to_string(p.bank) + ":" + std::to_string(p.program) + " " + p.name;
}

std::vector<Sf2PresetChoice> sf2_presets_in_order(std::vector<Sf2PresetChoice> presets) {
  std::stable_sort(presets.begin(), presets.end(), [](const Sf2PresetChoice& a, const Sf2PresetChoice& b) {
    return std::tie(a.bank, a.program) < std::tie(b.bank, b.program);
  });
  return presets;
}

std::vector<std::string> last_log_lines(SamplerSharedState& shared, std::size_t count) {
  return shared.report.last_messages(count);
}

std::string knob_value_text(double value, double step) {
  char buf[64];
  std::snprintf(buf, sizeof buf, step >= 1.0 ? "%.0f" : "%.2f", value);
  // A value that rounds to zero shows no minus sign.
  if (buf[0] == '-' && std::strspn(buf + 1, "0.") == std::strlen(buf + 1)) return buf + 1;
  return buf;
}

bool is_mod_target(const State& s, uint16_t id) {
  const std::optional<uint32_t> target = mod_target_code(id);
  if (!target || !s.mod_assign_source) return false;
  const uint32_t source = std::min<uint32_t>(*s.mod_assign_source, 5) + 7;
  for (uint16_t m = 0; m < 6; ++m) {
    const auto base = static_cast<uint16_t>(98 + 3 * m);
    if (stored_code(param(s, base)) == source && stored_code(param(s, base + 1)) == *target &&
        std::fabs(param(s, base + 2)) > 0.001)
      return true;
  }
  return false;
}

Element param_knob(const State& s, uint16_t id, const std::string& label) {
  const ParamSpec* spec = s.shared->params.find(id);
  const double v = param(s, id);
  if (spec == nullptr) return centred_text(label, 11);
  if (spec->min == 0.0 && spec->max == 1.0 && spec->step >= 1.0) {
    std::vector<Element> col;
    col.push_back(ui::element(ui::checkbox<M>(label, v > 0.5,
                                              [id](bool on) {
                                                return M{msg::ParamToggled{id, on}};
                                              })
                                  .size(16)
                                  .spacing(8)
                                  .text_size(11)));
    return ui::element(
        ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center))));
  }
  const bool hot = is_mod_target(s, id);
  const auto min = static_cast<float>(spec->min), max = static_cast<float>(spec->max);
  const double step = std::fabs(spec->step);
  std::vector<Element> col;
  col.push_back(centred_text(label, 11));
  col.push_back(ui::element(widgets::Knob<M>(std::clamp(static_cast<float>(v), min, max), min, max,
                                             static_cast<float>(spec->default_value),
                                             [id](float x) {
                                               return M{msg::ParamChanged{id, x}};
                                             })
                                .step(step > 0.0 ? std::optional<float>(static_cast<float>(step)) : std::nullopt)
                                .on_release(M{msg::ParamReleased{id}})
                                .look(knob_look(hot))
                                .size(41, 41)));
  col.push_back(centred_text(knob_value_text(v, step), 10));
  Element cell = ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(50))
          .padding(ui::Padding::all(2))
          .style(widgets::knob_frame_style(hot)));
  if (!mod_target_code(id)) return cell;
  return ui::element(ui::MouseArea<M>(std::move(cell)).on_press(M{msg::LfoTargetClicked{id}}));
}

Element bend_cell(const State& s) {
  // The two bend ranges are whole semitones 0..24: the knob works on that
  // scale, so 200 px of drag cover it and 10 px move one semitone.
  const auto down = static_cast<float>(param(s, kBendDown));
  const auto up = static_cast<float>(param(s, kBendUp));
  const ParamSpec* spec = s.shared->params.find(kBendUp);
  const float max = spec ? static_cast<float>(spec->max) : 24.0f;
  float low = std::min(down, up), high = std::max(down, up);
  if (std::isnan(up)) low = high = down;
  low = std::isnan(low) ? 0.0f : std::clamp(low, 0.0f, max);
  high = std::isnan(high) ? 0.0f : std::clamp(high, 0.0f, max);
  std::vector<Element> col;
  col.push_back(centred_text("Bend", 11));
  col.push_back(ui::element(widgets::RangeKnob<M>(low, high, 0.0f, max,
                                                  [](float lo, float hi) {
                                                    return M{msg::BendRangeChanged{lo, hi}};
                                                  })
                                .step(1.0f)
                                .look(::orvane::editor::cell_knob_look())));
  col.push_back(centred_text(knob_value_text(down, 1.0) + " - " + knob_value_text(up, 1.0) + " st", 10));
  return ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(50))
          .padding(ui::Padding::all(2))
          .style(widgets::knob_frame_style(false)));
}

Element adsr_param_editor(const State& s, std::array<uint16_t, 4> ids) {
  std::array<float, 4> values{}, steps{};
  std::array<std::pair<float, float>, 4> ranges{};
  std::array<bool, 4> hot{};
  for (std::size_t i = 0; i < 4; ++i) {
    const ParamSpec* spec = s.shared->params.find(ids[i]);
    values[i] = static_cast<float>(param(s, ids[i]));
    ranges[i] = spec ? std::pair{static_cast<float>(spec->min), static_cast<float>(spec->max)} : std::pair{0.0f, 1.0f};
    steps[i] = spec ? static_cast<float>(spec->step) : 0.0f;
    hot[i] = is_mod_target(s, ids[i]);
  }
  // One envelope editor is shown at a time: one identity serves every rebuild,
  // so a point dragged across rebuilds keeps its drag.
  static const ui::Id kEnvelopeId = ui::Id::unique();
  ui::Element<widgets::AdsrMessage> inner =
      widgets::adsr_editor(values, ranges, steps, hot, std::nullopt, std::string_view{}, kEnvelopeId);
  return ui::map<M>(std::move(inner), [ids](widgets::AdsrMessage a) -> M {
    const uint16_t id = ids[std::min<std::size_t>(a.stage, 3)];
    using K = widgets::AdsrMessage::Kind;
    switch (a.kind) {
      case K::StageChanged: return M{msg::ParamChanged{id, a.value}};
      case K::StageReleased: return M{msg::ParamReleased{id}};
      case K::StageRightPressed: return M{msg::ParamReset{id}};
      case K::CellPressed: return M{msg::LfoTargetClicked{id}};
      default: return M{msg::Tick{}};  // no typed values here
    }
  });
}

Element filter_type_selector(const State& s, uint16_t id) {
  std::vector<std::string> labels;
  for (const uint8_t code : kFilterCellTypes)
    labels.emplace_back(dsp::filter_type_label(static_cast<dsp::FilterTypeCode>(code)));
  const auto current = static_cast<uint8_t>(dsp::filter_type_from_u8(stored_code(param(s, id))));
  std::size_t selected = 0;
  for (std::size_t i = 0; i < kFilterCellTypes.size(); ++i)
    if (kFilterCellTypes[i] == current) selected = i;
  // A cell is a one-step choice: one whole host gesture.
  return ui::element(ui::Container<M>(ui::element(selector_colours(
      widgets::SegmentedSelector<M>(
          labels, selected,
          [id](std::size_t i) {
            return M{msg::ParamChosen{id, static_cast<float>(kFilterCellTypes[std::min<std::size_t>(i, 8)])}};
          })
          .label_position(widgets::LabelPosition::Above)
          .metrics(10, 10, 2, 90)))));
}

Element filter_page_picker(const State& s) {
  const std::vector<std::string> pages = {"Filter 1", "Filter 2"};
  return text_pick_list(pages, pages[s.filter_tab == 0 ? 0 : 1], [](const std::string& chosen) {
    return M{msg::FilterTabSelected{chosen == "Filter 2" ? 1u : 0u}};
  });
}

std::string bus_index_text(std::size_t index) {
  std::string t = std::to_string(index);
  return t.size() < 2 ? "0" + t : t;
}

Element outputs_panel(const BusNames& names) {
  std::vector<Element> header;
  header.push_back(section_header("Outputs"));
  header.push_back(button("Clean Up", 10, ui::Padding{3, 8, 3, 8}, M{msg::OutputBusesPruned{}}));
  header.push_back(button("+ Output", 10, ui::Padding{3, 8, 3, 8},
                          names.size() < kMaxOutputBuses ? std::optional<M>(M{msg::OutputBusAdded{}}) : std::nullopt));
  std::vector<Element> buses;
  for (std::size_t i = 1; i < names.size(); ++i) buses.push_back(bus_panel(i, names[i]));
  Element flow = ui::element(ui::Container<M>(ui::element(ui::WrapRow<M>(std::move(buses)).spacing(6).line_spacing(6)))
                                 .width(ui::Length::fill())
                                 .padding(ui::Padding{4, 8, 4, 8}));
  std::vector<Element> col;
  col.push_back(row(std::move(header), 6));
  col.push_back(ui::element(ui::Scrollable<M>(std::move(flow)).width(ui::Length::fill()).height(ui::Length::fill())));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(6).width(ui::Length::fill())))
                         .padding(ui::Padding::all(8))
                         .width(ui::Length::fixed(kOutputsWidth))
                         .height(ui::Length::fill())
                         .style(widgets::panel_style()));
}

Element panel_divider(uint8_t side) {
  return ui::element(ui::MouseArea<M>(ui::element(ui::Container<M>(text("", 10))
                                                      .width(ui::Length::fixed(kDividerWidth))
                                                      .height(ui::Length::fill())
                                                      .style(divider_style())))
                         .on_press(M{msg::DividerPressed{side}})
                         .on_release(M{msg::PointerReleased{}}));
}

Element output_meter(const State& s) {
  const std::array<float, 2> levels = {s.shared->output_peak_db[0].load(std::memory_order_relaxed),
                                       s.shared->output_peak_db[1].load(std::memory_order_relaxed)};
  return ui::element(widgets::LevelMeter<M>(kMeterChannels, widgets::meter_levels(levels, kMeterChannels)));
}

Element sampler_view(const State& s) {
  const bool instrument = !s.open_group && !s.open_zone;
  Element centre = s.open_group  ? group_page(s, *s.open_group)
                   : s.open_zone ? zone_page(s, *s.open_zone)
                                 : instrument_page(s);
  std::vector<Element> main;
  if (s.zone_list_shown) {
    main.push_back(zone_list_view(s));
    main.push_back(panel_divider(0));
  }
  main.push_back(std::move(centre));
  main.push_back(output_meter(s));
  if (s.browser_shown) {
    main.push_back(panel_divider(1));
    main.push_back(file_browser_view(s));
  }
  // The centre fills what the side panels leave.
  Element body =
      ui::element(ui::Row<M>(std::move(main)).spacing(8).width(ui::Length::fill()).height(ui::Length::fill()));
  if (instrument) {
    std::vector<Element> col;
    col.push_back(std::move(body));
    body = ui::element(ui::Column<M>(std::move(col)).spacing(4).width(ui::Length::fill()).height(ui::Length::fill()));
  }
  const bool fill_width = body->size().width.is_fill();
  Element framed = ui::element(ui::Container<M>(std::move(body))
                                   .padding(ui::Padding::all(16))
                                   .height(ui::Length::fill())
                                   .width(fill_width ? ui::Length::fill() : ui::Length::shrink()));
  // The whole window ends a drag wherever the button comes up; pointer moves
  // become divider moves only while a divider is held.
  auto area = ui::MouseArea<M>(std::move(framed)).on_release(M{msg::PointerReleased{}});
  if (s.divider_drag) {
    auto moved = std::move(area).on_move([](ui::Point p) { return M{msg::DividerDragged{p.x}}; });
    return ui::element(
        ui::Container<M>(ui::element(std::move(moved))).width(ui::Length::fill()).height(ui::Length::fill()));
  }
  return ui::element(
      ui::Container<M>(ui::element(std::move(area))).width(ui::Length::fill()).height(ui::Length::fill()));
}

ui::Subscription<Message> sampler_subscription(const State& s) {
  std::vector<ui::Subscription<M>> subs;
  subs.push_back(ui::Subscription<M>(std::make_unique<ChangeTicks>(s.shared)));
  if (!s.zone_rename) subs.push_back(ui::on_key_press<M>(&panel_keys));
  if (!s.open_zone) subs.push_back(ui::on_key_press<M>(&list_keys));
  subs.push_back(sample_editor_subscription(s));
  return ui::Subscription<M>::batch(std::move(subs));
}

ShownStamp shown_stamp(SamplerSharedState& shared) {
  ShownStamp st;
  const EditorLists::Lists lists = shared.lists.lists();
  st.zones = lists.zones.get();
  st.groups = lists.groups.get();
  st.buses = lists.bus_names.get();
  st.built = shared.built.latest().get();
  st.layout_generation = shared.lists.layout_generation();
  st.edit_generation = shared.lists.edit_generation();
  st.change_counter = shared.change_counter.load(std::memory_order_acquire);
  shared.report.read([&](const LoadReport::Fields& r) {
    const LoadStatus& l = r.load_status;
    uint64_t h = mix(mix(mix(14695981039346656037ull, static_cast<uint64_t>(l.kind)), l.done), l.total);
    h = mix(mix(mix(h, l.name), l.samples), l.zones);
    st.status = mix(h, l.message);
    const std::vector<std::string>& log = r.messages;
    st.log =
        mix(mix(14695981039346656037ull, log.size()), log.empty() ? std::string_view{} : std::string_view(log.back()));
    h = mix(14695981039346656037ull, r.instrument_path.value_or(std::string{}));
    h = mix(h, r.instrument_path.has_value());
    h = mix(h, r.sf2_presets.size());
    for (const Sf2PresetChoice& p : r.sf2_presets) h = mix(mix(mix(mix(h, p.name), p.preset), p.bank), p.program);
    h = mix(mix(h, r.sf2_preset.has_value()), r.sf2_preset.value_or(0));
    st.files = h;
  });
  st.meter_left = meter_tenths(shared.output_peak_db[0].load(std::memory_order_relaxed));
  st.meter_right = meter_tenths(shared.output_peak_db[1].load(std::memory_order_relaxed));
  return st;
}

// ---- the program ---------------------------------------------------------------------------------

SamplerEditor::SamplerEditor(std::shared_ptr<SamplerSharedState> shared, StateOptions options)
    : state_(std::make_unique<State>(std::move(shared), std::move(options))) {}

void SamplerEditor::end_gestures() {
  if (!state_) return;
  state_->gestures.end_all(state_->shared->params);
  end_editor_gestures(state_->shared->params);
}

void install_sampler_editor() {
  window::set_default_window_launcher(
      kPluginKey, window::editor_launcher<SamplerEditor>([](const EditorLaunch& launch) {
        SamplerEditor editor(std::static_pointer_cast<SamplerSharedState>(launch.shared));
        ui::Task<Message> first = editor.boot_task();
        return std::pair{std::move(editor), std::move(first)};
      }));
}

}  // namespace orvane::sampler::editor
