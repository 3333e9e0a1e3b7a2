// The amp modeler editor's view: the rows, cards and browser it builds.
#include <algorithm>
#include <functional>
#include <utility>

#include "common/framework/param_text.h"
#include "plugins/modeler/editor/editor.h"
#include "plugins/modeler/editor/editor_parts.h"
#include "ui/interaction.h"
#include "ui/map.h"
#include "widgets/knob.h"
#include "ui/pick_list.h"
#include "ui/text_input.h"
#include "widgets/common.h"

namespace orvane::modeler {

namespace {

using M = ModelerEditor::Message;
using A = ui::AnyMessage;

// The editor's message holding `part`, erased, as the widgets keep it.
template <typename T>
A msg(T part) {
  return editor::message_of<M>(std::move(part));
}

constexpr uint16_t kGate = kNoiseGateActive, kCalibrate = kCalibrateInput, kCalLevel = kInputCalibrationLevel;

// The service's page where a user finds the publishable key.
constexpr const char* kKeyPageAddress = "https://www.tone3000.com/settings";

const ui::Padding kButtonPadding{5, 10, 5, 10};

ui::Element<M> text(std::string s, float size = 16.0f) {
  return ui::element(ui::Text<A>(std::move(s)).size(size).line_height(1.3f));
}

ui::Element<M> row(std::vector<ui::Element<M>> children, float spacing, bool centred = true) {
  return ui::element(ui::Row<A>(std::move(children))
                         .spacing(spacing)
                         .align_items(centred ? ui::Alignment::Center : ui::Alignment::Start));
}

ui::Element<M> column(std::vector<ui::Element<M>> children, float spacing) {
  return ui::element(ui::Column<A>(std::move(children)).spacing(spacing));
}

ui::Element<M> button(std::string label, std::optional<A> press, float size = 16.0f) {
  return ui::element(
      ui::ButtonWidget<A>(text(std::move(label), size)).on_press_maybe(std::move(press)).padding(kButtonPadding));
}

ui::Element<M> checkbox(std::string label, bool on, std::function<A(bool)> f) {
  return ui::element(ui::checkbox<A>(std::move(label), on, std::move(f)).size(16).spacing(8));
}

ui::ButtonStyle plain_button_style(const ui::Theme& theme, ui::ControlStatus status) {
  ui::ButtonStyle s = ui::button_style::primary(theme, status);
  s.background = ui::Color::transparent();
  s.border.width = 0.0f;
  return s;
}

ui::ButtonStyle accent_text_button_style(const ui::Theme& theme, ui::ControlStatus status) {
  ui::ButtonStyle s = ui::button_style::primary(theme, status);
  s.text_color = s.background;
  s.text_color.a = 1.0f;
  s.background = ui::Color::transparent();
  s.border.width = 0.0f;
  return s;
}

ui::ContainerStyle dark_card_style() {
  return {ui::Color{0.08f, 0.08f, 0.10f, 1.0f},
          {ui::Color{0.2f, 0.2f, 0.24f, 1.0f}, 1.0f, ui::Radius::all(4)},
          std::nullopt};
}

}  // namespace

// ---------------------------------------------------------------- view

ui::Element<M> ModelerEditor::eq_band_knob(uint16_t id, uint16_t mode_id, bool open, bool treble) const {
  const ParamSpec* spec = shared_->params.find(id);
  const std::string label(spec->editor_label());
  const float lo = static_cast<float>(spec->min), hi = static_cast<float>(spec->max);
  const float value = static_cast<float>(shared_->params.get(id));
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(
      ui::Text<A>(label).size(11).line_height(1.3f).width(ui::Length::fill()).align_x(ui::TextAlign::Center)));
  col.push_back(
      ui::element(widgets::Knob<A>(widgets::clamp_value(value, lo, hi), lo, hi, static_cast<float>(spec->default_value),
                                   [id](float v) {
                                     return msg(editor::ParamChanged{id, v});
                                   })
                      .step(0.1f)
                      .on_release(msg(editor::ParamReleased{id}))
                      .on_right_click(msg(gui::ModeMenuToggled{treble}))
                      .look(editor::cell_knob_look())
                      .size(41, 41)));
  col.push_back(ui::element(ui::Text<A>(param_display_text(*spec, shared_->params.get(id)))
                                .size(10)
                                .line_height(1.3f)
                                .width(ui::Length::fill())
                                .align_x(ui::TextAlign::Center)));
  float width = editor::kKnobCellWidth;
  if (open) {
    const bool band = shared_->params.get(mode_id) >= 0.5;
    std::vector<std::string> options{"Shelf", "Band EQ"};
    col.push_back(ui::element(ui::PickList<A, std::string>(
                                  options, std::optional<std::string>(band ? "Band EQ" : "Shelf"),
                                  [mode_id](const std::string& s) {
                                    return msg(gui::ParamPicked{mode_id, s == "Band EQ" ? 1.0f : 0.0f});
                                  },
                                  [](const std::string& s) { return s; })
                                  .placeholder("Mode")
                                  .width(ui::Length::fixed(84))
                                  .text_size(11)
                                  .line_height(1.3f)
                                  .padding(ui::Padding{5, 8, 5, 8})));
    width = 84;
  }
  return ui::element(
      ui::Container<A>(ui::element(ui::Column<A>(std::move(col)).spacing(2).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(width))
          .align_x(ui::Alignment::Center)
          .padding(ui::Padding::all(2)));
}

ui::Element<M> ModelerEditor::knob_row() const {
  ParamStore& store = shared_->params;
  auto knob = [&](uint16_t id) {
    const ParamSpec& spec = *store.find(id);
    const float v = static_cast<float>(store.get(id));
    return editor::erased_knob_cell(
        std::string(spec.editor_label()), param_display_text(spec, store.get(id)), v, editor::linear_knob_range(spec),
        [id](float x) {
          return msg(editor::ParamChanged{id, x});
        },
        msg(editor::ParamReleased{id}), false, editor::kKnobCellWidth, true);
  };
  std::vector<ui::Element<M>> r;
  r.push_back(knob(kInput));
  r.push_back(knob(kThreshold));
  r.push_back(eq_band_knob(kBass, kBassMode, bass_mode_menu_open, false));
  r.push_back(knob(kMiddle));
  r.push_back(eq_band_knob(kTreble, kTrebleMode, treble_mode_menu_open, true));
  r.push_back(knob(kOutput));
  r.push_back(knob(kCalLevel));
  r.push_back(ui::element(ui::Container<A>(text("")).width(ui::Length::fill())));
  r.push_back(ui::element(ui::ButtonWidget<A>(text("\xE2\x9A\x99", 18))
                              .on_press(msg(gui::SettingsToggled{}))
                              .padding(kButtonPadding)
                              .style(accent_text_button_style)));
  return ui::element(ui::Row<A>(std::move(r)).spacing(12).align_items(ui::Alignment::Start).width(ui::Length::fill()));
}

ui::Element<M> ModelerEditor::slot_card(bool is_ir) const {
  const std::string path = is_ir ? shared_->ir_path.get() : shared_->model_path.get();
  const std::string name = is_ir ? shared_->ir_display_name.get() : shared_->model_display_name.get();
  const std::optional<std::string> caption =
      is_ir ? shared_->ir_tone3000_name.get() : shared_->model_tone3000_name.get();
  const bool loaded = !path.empty();
  const ui::ImageHandle& picture = cards[is_ir ? 1 : 0].image;
  ui::Element<M> content = [&]() -> ui::Element<M> {
    if (!loaded) return text(is_ir ? "IR" : "NAM", 14);
    if (picture) return ui::element(ui::ImageWidget<A>(picture).width(ui::Length::fill()).height(ui::Length::fill()));
    return ui::element(ui::Text<A>(gui::slot_display_text(path, name))
                           .size(14)
                           .line_height(1.3f)
                           .width(ui::Length::fill())
                           .align_x(ui::TextAlign::Center));
  }();
  ui::Element<M> card = ui::element(ui::Container<A>(std::move(content))
                                        .width(ui::Length::fixed(gui::kCardWidth))
                                        .height(ui::Length::fixed(gui::kCardHeight))
                                        .padding(ui::Padding::all(6))
                                        .center()
                                        .style(dark_card_style()));
  ui::Element<M> pressed = ui::element(ui::ButtonWidget<A>(std::move(card))
                                           .on_press(is_ir ? msg(gui::PickIrFile{}) : msg(gui::PickNamFile{}))
                                           .padding(ui::Padding::all(0))
                                           .style(plain_button_style));
  ui::Element<M> area = ui::element(
      ui::MouseArea<A>(std::move(pressed)).on_right_press(is_ir ? msg(gui::ClearIr{}) : msg(gui::ClearNam{})));
  if (!caption || caption->empty()) return area;
  std::vector<ui::Element<M>> col;
  col.push_back(std::move(area));
  col.push_back(
      ui::element(ui::Text<A>(*caption).size(11).line_height(1.3f).width(ui::Length::fixed(gui::kCardWidth))));
  return column(std::move(col), 2);
}

ui::Element<M> ModelerEditor::filter_drop_down(gui::Filter f, const char* caption) const {
  const size_t k = static_cast<size_t>(f);
  const std::vector<gui::TaxonomyEntry>& choices = filter_choices[k];
  const std::vector<std::string>& selected = filter_selected[k];
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(ui::ButtonWidget<A>(text(gui::filter_header_text(caption, choices, selected)))
                                .on_press(msg(gui::FilterMenuToggled{f}))
                                .width(ui::Length::fill())
                                .padding(kButtonPadding)));
  if (filter_menu_open[k]) {
    std::vector<ui::Element<M>> panel;
    if (f == gui::Filter::Creators) {
      std::vector<ui::Element<M>> search_row;
      search_row.push_back(
          ui::element(ui::TextInput<A>("Search creators", creator_query)
                          .on_input([](std::string t) { return msg(gui::CreatorQueryChanged{std::move(t)}); })
                          .on_submit(msg(gui::SearchCreators{}))
                          .width(ui::Length::fill())
                          .padding(ui::Padding::all(5))
                          .line_height(1.3f)));
      search_row.push_back(button("Search", msg(gui::SearchCreators{})));
      panel.push_back(row(std::move(search_row), 4));
    }
    panel.push_back(checkbox(caption, selected.empty(), [f](bool) { return msg(gui::FilterCleared{f}); }));
    for (const gui::TaxonomyEntry& c : choices) {
      const bool on = std::find(selected.begin(), selected.end(), c.value) != selected.end();
      std::string label = c.count != 0 ? c.label + " (" + std::to_string(c.count) + ")" : c.label;
      panel.push_back(checkbox(std::move(label), on, [f, value = c.value](bool checked) {
        return msg(gui::FilterToggled{f, value, checked});
      }));
    }
    col.push_back(ui::element(
        ui::Container<A>(column(std::move(panel), 4)).width(ui::Length::fill()).padding(ui::Padding::all(4))));
  }
  return ui::element(ui::Column<A>(std::move(col)).spacing(4).width(ui::Length::fill()));
}

ui::Element<M> ModelerEditor::result_row(const gui::ToneResult& r, size_t index) const {
  const gui::BrowserTab& t = tab(ir_tab);
  std::vector<ui::Element<M>> cells;
  const ui::ImageHandle picture = index < t.pictures.size() ? t.pictures[index] : nullptr;
  const ui::Length side = ui::Length::fixed(static_cast<float>(gui::kResultPictureSide));
  if (picture)
    cells.push_back(ui::element(ui::ImageWidget<A>(picture).width(side).height(side)));
  else
    cells.push_back(ui::element(ui::Container<A>(text("")).width(side).height(side)));
  cells.push_back(ui::element(ui::Text<A>(r.title).size(13).line_height(1.3f).width(ui::Length::fill_portion(2))));
  if (!r.variations.empty()) {
    std::optional<gui::ToneVariation> chosen;
    if (t.download)
      for (const gui::ToneVariation& v : r.variations)
        if (v.reference == *t.download) chosen = v;
    const std::optional<std::string> cached = index < t.picture_paths.size() ? t.picture_paths[index] : std::nullopt;
    cells.push_back(
        ui::element(ui::PickList<A, gui::ToneVariation>(
                        r.variations, chosen,
                        [is_ir = ir_tab, cached, title = r.title, creator = r.creator](gui::ToneVariation v) {
                          return msg(gui::Download{is_ir, cached, gui::tone3000_name_of(creator, title, v.name),
                                                   v.reference, title});
                        },
                        [](const gui::ToneVariation& v) { return v.name; })
                        .placeholder("Variation")
                        .width(ui::Length::fixed(200))
                        .line_height(1.3f)
                        .padding(kButtonPadding)));
  } else {
    const bool loading = index < t.variations_loading.size() && t.variations_loading[index];
    cells.push_back(
        ui::element(ui::Text<A>(loading ? "Loading variations..." : "No variations").size(13).line_height(1.3f)));
  }
  return ui::element(
      ui::Row<A>(std::move(cells)).spacing(8).align_items(ui::Alignment::Center).width(ui::Length::fill()));
}

ui::Element<M> ModelerEditor::browser() const {
  const gui::BrowserTab& t = tab(ir_tab);
  std::vector<ui::Element<M>> col;
  std::vector<ui::Element<M>> search_row;
  search_row.push_back(
      ui::element(ui::TextInput<A>(ir_tab ? "IR id/url or search query" : "NAM id/url or search query", t.query)
                      .on_input([is_ir = ir_tab](std::string s) {
                        return msg(gui::QueryChanged{is_ir, std::move(s)});
                      })
                      .on_submit(msg(gui::Search{ir_tab}))
                      .width(ui::Length::fill())
                      .padding(ui::Padding::all(5))
                      .line_height(1.3f)));
  search_row.push_back(button("Search", msg(gui::Search{ir_tab})));
  col.push_back(ui::element(
      ui::Row<A>(std::move(search_row)).spacing(8).align_items(ui::Alignment::Center).width(ui::Length::fill())));
  if (!ir_tab && !own_tones) {
    std::vector<ui::Element<M>> gear;
    auto box = [&](const char* label, bool on, gui::Gear g) {
      gear.push_back(checkbox(label, on, [g](bool v) { return msg(gui::GearToggled{g, v}); }));
    };
    box("Amp Head", gear_amp, gui::Gear::Amp);
    box("Full Rig", gear_full_rig, gui::Gear::FullRig);
    box("Pedal", gear_pedal, gui::Gear::Pedal);
    box("Outboard", gear_outboard, gui::Gear::Outboard);
    col.push_back(row(std::move(gear), 12));
  }
  if (!own_tones) {
    std::vector<ui::Element<M>> filters;
    filters.push_back(filter_drop_down(gui::Filter::Tags, "All tags"));
    filters.push_back(filter_drop_down(gui::Filter::Makes, "All models"));
    filters.push_back(filter_drop_down(gui::Filter::Creators, "All creators"));
    col.push_back(ui::element(
        ui::Row<A>(std::move(filters)).spacing(10).align_items(ui::Alignment::Start).width(ui::Length::fill())));
  }
  if (filters_loading) col.push_back(text("Loading filters...", 12));
  if (filters_error) col.push_back(text(*filters_error, 12));
  if (status) col.push_back(text("Loading: " + *status, 14));
  if (error)
    col.push_back(ui::element(ui::Text<A>(*error).size(14).line_height(1.3f).color(ui::Color::rgb8(240, 110, 100))));
  for (size_t i = 0; i < t.results.size(); ++i) col.push_back(result_row(t.results[i], i));
  if (t.total_pages != 0) {
    std::vector<ui::Element<M>> paging;
    paging.push_back(
        button("< Prev", t.page >= 2 ? std::optional<A>(msg(gui::PageStep{ir_tab, false})) : std::nullopt));
    paging.push_back(text("Page " + std::to_string(t.page) + " / " + std::to_string(t.total_pages), 13));
    paging.push_back(
        button("Next >", t.page < t.total_pages ? std::optional<A>(msg(gui::PageStep{ir_tab, true})) : std::nullopt));
    col.push_back(row(std::move(paging), 8));
  }
  return ui::element(ui::Column<A>(std::move(col)).spacing(12).width(ui::Length::fill()));
}

ui::Element<M> ModelerEditor::settings() const {
  std::vector<ui::Element<M>> col;
  std::vector<ui::Element<M>> login;
  login.push_back(ui::element(ui::TextInput<A>("Tone3000 publishable key (client_id)", client_id)
                                  .on_input([](std::string s) { return msg(gui::ClientIdChanged{std::move(s)}); })
                                  .width(ui::Length::fixed(320))
                                  .padding(ui::Padding::all(5))
                                  .line_height(1.3f)));
  const bool blank = gui::is_blank(client_id);
  login.push_back(button("OAuth Login", blank ? std::nullopt : std::optional<A>(msg(gui::OAuthLogin{}))));
  col.push_back(row(std::move(login), 8));
  if (blank) {
    std::vector<ui::Element<M>> link;
    link.push_back(text("Get Publishable Key from ", 13));
    link.push_back(ui::element(
        ui::ButtonWidget<A>(
            ui::element(
                ui::Text<A>(kKeyPageAddress).size(13).line_height(1.3f).color(ui::Color{0.35f, 0.6f, 0.95f, 1.0f})))
            .on_press(msg(gui::OpenKeyPage{}))
            .padding(ui::Padding::all(0))
            .style(plain_button_style)));
    col.push_back(row(std::move(link), 0));
  }
  return ui::element(
      ui::Column<A>(std::move(col)).spacing(6).align_items(ui::Alignment::End).width(ui::Length::fill()));
}

ui::Element<M> ModelerEditor::view() const {
  ParamStore& store = shared_->params;
  std::vector<ui::Element<M>> root;
  if (dialog_.chooser_open()) {
    // The window's own file chooser stands in for the desktop's dialog.
    root.push_back(
        ui::map<A>(dialog_.chooser_view(), [](editor::FileDialogEvent e) { return msg(gui::Dialog{std::move(e)}); }));
    return ui::element(ui::Container<A>(column(std::move(root), 12))
                           .width(ui::Length::fill())
                           .height(ui::Length::fill())
                           .padding(ui::Padding::all(16)));
  }
  root.push_back(editor::preset_row<M>(presets));
  if (settings_open) root.push_back(settings());
  root.push_back(knob_row());

  std::vector<ui::Element<M>> switches;
  switches.push_back(checkbox("Noise Gate", store.get(kGate) > 0.5, [](bool on) {
    return msg(gui::ParamToggled{kGate, on});
  }));
  switches.push_back(checkbox("EQ", store.get(kToneStack) > 0.5, [](bool on) {
    return msg(gui::ParamToggled{kToneStack, on});
  }));
  switches.push_back(checkbox("Calibrate", store.get(kCalibrate) > 0.5, [](bool on) {
    return msg(gui::ParamToggled{kCalibrate, on});
  }));
  root.push_back(row(std::move(switches), 16, false));

  const uint8_t mode = gui::output_mode_index(store.get(kOutputMode));
  std::vector<ui::Element<M>> modes;
  const char* labels[] = {"Raw", "Normalized", "Calibrated"};
  for (uint8_t i = 0; i < 3; ++i)
    modes.push_back(
        ui::element(ui::radio<A, uint8_t>(labels[i], i, mode, [](uint8_t v) { return msg(gui::OutputModeSelected{v}); })
                        .size(16)
                        .spacing(8)));
  root.push_back(row(std::move(modes), 12));

  std::vector<ui::Element<M>> slots;
  slots.push_back(slot_card(false));
  slots.push_back(slot_card(true));
  root.push_back(row(std::move(slots), 16, false));

  if (logged_in) {
    std::vector<ui::Element<M>> header;
    header.push_back(text("Tone3000", 16));
    auto choice = [&](const char* label, bool on, A m) {
      header.push_back(ui::element(
          ui::radio<A, bool>(label, true, std::optional<bool>(on), [m](bool) { return m; }).size(16).spacing(8)));
    };
    choice("Browse", !own_tones, msg(gui::OwnTonesToggled{false}));
    choice("My Tones", own_tones, msg(gui::OwnTonesToggled{true}));
    choice("NAM", !ir_tab, msg(gui::TabSelected{false}));
    choice("IR", ir_tab, msg(gui::TabSelected{true}));
    root.push_back(row(std::move(header), 12));
    root.push_back(browser());
  } else if (error) {
    // Without a login the browser's lines are not shown; a failed load still is.
    root.push_back(ui::element(ui::Text<A>(*error).size(14).line_height(1.3f).color(ui::Color::rgb8(240, 110, 100))));
  }

  // The right padding keeps the rows clear of the scroll bar.
  ui::Element<M> content = ui::element(
      ui::Column<A>(std::move(root)).spacing(12).width(ui::Length::fill()).padding(ui::Padding{0, 12, 0, 0}));
  return ui::element(
      ui::Container<A>(
          ui::element(ui::Scrollable<A>(std::move(content)).width(ui::Length::fill()).height(ui::Length::fill())))
          .width(ui::Length::fill())
          .height(ui::Length::fill())
          .padding(ui::Padding::all(16)));
}

}  // namespace orvane::modeler
