// A panel of every control kind, with 10, 12 and 16 px text, rendered at
// scales 1 and 2 and compared with the committed pictures (each channel
// within 2/255 on 99.5 % of the pixels). The same test runs a second time
// with a fontconfig configuration that knows no fonts at all: it must match
// the same pictures, since the text font is the one embedded in the toolkit.
//
// ORVANE_UPDATE_GOLDENS=1 writes the pictures instead (look at them before
// committing them).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/compositor.h"
#include "ui/controls.h"
#include "ui/interaction.h"
#include "ui/menu_bar.h"
#include "ui/pick_list.h"
#include "ui/text_input.h"
#include "ui/user_interface.h"
#include "widgets/fader.h"
#include "widgets/knob.h"
#include "widgets/meters.h"
#include "widgets/palette.h"
#include "widgets/selector.h"
#include "support/pictures.h"

#ifndef ORVANE_GOLDEN_DIR
#error "ORVANE_GOLDEN_DIR must name the directory of the pictures"
#endif

namespace orvane::widgets::test {
namespace {

using Msg = int;
namespace fs = std::filesystem;

// One column of text-bearing controls at one text size.
ui::Element<Msg> text_column(float size) {
  std::vector<ui::Element<Msg>> col;
  col.push_back(ui::element(ui::Text<Msg>(std::to_string(static_cast<int>(size)) + " px: Cutoff 1.25 kHz").size(size)));
  col.push_back(ui::element(ui::ButtonWidget<Msg>(ui::element(ui::Text<Msg>("Load preset").size(size))).on_press(1)));
  col.push_back(ui::element(ui::ButtonWidget<Msg>(ui::element(ui::Text<Msg>("Secondary").size(size)))
                                .on_press(1)
                                .style(ui::button_style::secondary)));
  col.push_back(ui::element(ui::ButtonWidget<Msg>(ui::element(ui::Text<Msg>("Disabled").size(size)))));
  col.push_back(ui::element(ui::checkbox<Msg>("Oversample", true, [](bool) { return 2; }).text_size(size)));
  col.push_back(ui::element(ui::checkbox<Msg>("Bypass", false, [](bool) { return 2; }).text_size(size)));
  col.push_back(ui::element(ui::toggler<Msg>("Sync", true, [](bool) { return 3; }).text_size(size)));
  col.push_back(ui::element(ui::radio<Msg, int>("Stereo", 1, 1, [](int v) { return v; }).text_size(size)));
  col.push_back(ui::element(ui::radio<Msg, int>("Mono", 2, 1, [](int v) { return v; }).text_size(size)));
  col.push_back(ui::element(
      ui::PickList<Msg, std::string>(
          {"Sine", "Saw"}, std::string("Saw"), [](std::string) { return 4; }, [](const std::string& s) { return s; })
          .text_size(size)
          .width(ui::Length::fill())));
  col.push_back(ui::element(
      ui::PickList<Msg, std::string>(
          {"Sine", "Saw"}, std::nullopt, [](std::string) { return 4; }, [](const std::string& s) { return s; })
          .placeholder("Choose a shape")
          .text_size(size)
          .width(ui::Length::fill())));
  col.push_back(ui::element(ui::TextInput<Msg>("Preset name", "").size(size).width(ui::Length::fill())));
  col.push_back(ui::element(ui::TextInput<Msg>("Preset name", "Warm pad").size(size).width(ui::Length::fill())));
  col.push_back(
      ui::element(SegmentedSelector<Msg>({"Low", "Mid", "High"}, 1, [](size_t i) { return static_cast<int>(i); })));
  return ui::element(ui::Column<Msg>(std::move(col)).spacing(6).width(ui::Length::fixed(size * 14.0f)));
}

ui::Element<Msg> panel() {
  std::vector<ui::Element<Msg>> cols;
  for (float size : {10.0f, 12.0f, 16.0f}) cols.push_back(text_column(size));

  std::vector<ui::Element<Msg>> dials;
  dials.push_back(ui::element(Knob<Msg>(0.3f, 0, 1, 0.5f, [](float) { return 5; })));
  dials.push_back(ui::element(Knob<Msg>(0.7f, 0, 1, 0.5f, [](float) { return 5; }).bipolar(true)));
  dials.push_back(ui::element(RangeKnob<Msg>(0.2f, 0.8f, 0, 1, [](float, float) { return 6; })));
  std::vector<ui::Element<Msg>> levels;
  levels.push_back(ui::element(
      Fader<Msg>(0.6f, 0, 1, 0.5f, [](float) { return 7; }).size(ui::Length::fixed(14), ui::Length::fixed(170))));
  levels.push_back(channel_meter<Msg>(2, -12.0f, -3.0f));
  levels.push_back(meter_scale<Msg>());
  std::vector<ui::Element<Msg>> right;
  right.push_back(ui::element(ui::Row<Msg>(std::move(dials)).spacing(8)));
  right.push_back(ui::element(HorizontalSlider<Msg>(0.25f, 0, 1, 0.5f, [](float) { return 8; })));
  right.push_back(ui::element(ui::Slider<Msg>(0, 10, 4, [](float) { return 9; }).width(ui::Length::fixed(140))));
  right.push_back(ui::element(ui::ProgressBar<Msg>(0, 1, 0.4f).width(ui::Length::fixed(140))));
  right.push_back(ui::element(ui::Row<Msg>(std::move(levels)).spacing(8).height(ui::Length::fixed(170))));
  std::vector<ui::Element<Msg>> rows;
  for (int i = 0; i < 12; ++i) rows.push_back(ui::element(ui::Text<Msg>("Row " + std::to_string(i)).size(12)));
  right.push_back(ui::element(ui::Scrollable<Msg>(ui::element(ui::Column<Msg>(std::move(rows))))
                                  .width(ui::Length::fixed(140))
                                  .height(ui::Length::fixed(80))));
  cols.push_back(ui::element(ui::Column<Msg>(std::move(right)).spacing(10)));
  return ui::element(
      ui::Container<Msg>(ui::element(ui::Row<Msg>(std::move(cols)).spacing(12))).padding(ui::Padding::all(10)));
}

constexpr ui::Size kPanel{780, 480};

// The panel's pixels at `scale`, as a Cairo image.
cairo_surface_t* render(float scale) {
  ui::Renderer renderer;
  renderer.set_default_text_size(14);
  auto ui = ui::UiTree<Msg>::build(panel(), kPanel, ui::UiCache{}, renderer);
  const ui::Theme theme = ui::Theme::editor();
  ui.draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
  return testsupport::present_picture(renderer, kPanel, scale);
}

TEST(Golden, PanelOfEveryControlMatchesItsPictureAtScales1And2) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const fs::path path = fs::path(ORVANE_GOLDEN_DIR) / ("panel_x" + std::to_string(scale) + ".png");
    cairo_surface_t* drawn = render(static_cast<float>(scale));
    testsupport::expect_picture_matches(drawn, path);
    cairo_surface_destroy(drawn);
  }
}

}  // namespace
}  // namespace orvane::widgets::test
