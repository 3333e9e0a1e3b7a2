// The sample editor's view, laid out at 1000 x 420: gestures replayed on the
// real widgets, the geometry the drawing shows, and reviewed pictures.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "sample_editor/view_widgets.h"
#include "ui/text.h"
#include "view_harness.h"

namespace orvane::sample_editor::test {
namespace {

using Kind = ui::Button::Kind;

// The waveform widget: x 12..988 (976 px), from y 86 down.
constexpr float kWaveX = 12.0f, kWaveW = 976.0f, kWaveY = 150.0f;
// A clip of 9760 frames puts frame 10 n under x = 12 + n.
constexpr uint64_t kFrames = 9760;
float x_of(uint64_t frame) { return kWaveX + static_cast<float>(frame) / 10.0f; }

std::vector<float> sine(size_t frames, size_t channels = 1) {
  std::vector<float> v(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c)
      v[i * channels + c] = 0.6f * std::sin(static_cast<float>(i) * 0.02f * (1 + c)) * (1.0f - 0.5f * i / frames);
  return v;
}

template <typename T>
bool published(const ViewHarness& h) {
  for (const Message& m : h.published)
    if (std::holds_alternative<T>(m)) return true;
  return false;
}

TEST(SampleEditorView, GesturesOnTheWaveform) {
  ViewHarness h;
  h.driver.load(sine(kFrames));
  h.rebuild();
  // A drag from frame 100 to 40 selects 40..100 (the drag starts where the
  // pointer first moves more than 2 px).
  h.press(x_of(100) + 2.5f, kWaveY);
  h.move(x_of(100), kWaveY);
  h.move(x_of(40), kWaveY);
  h.release(x_of(40), kWaveY);
  EXPECT_EQ(h.state().selection, (std::pair<uint64_t, uint64_t>{40, 100}));
  EXPECT_EQ(h.state().status, "Selected 40..100 samples (0.001 s).");

  // A Ctrl drag of the start edge of 1000..3000 to 1500 mirrors the end: 500.
  h.send(msg::SelectionDragStarted{1000.0f / kFrames});
  h.send(msg::SelectionDragEnded{3000.0f / kFrames});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // no double click
  h.modifiers(ui::mods::kControl, x_of(1000) + 3, kWaveY);
  h.press(x_of(1000) + 3, kWaveY);
  EXPECT_TRUE(published<msg::CrossfadeDragged>(h));
  h.move(x_of(1500), kWaveY);
  h.release(x_of(1500), kWaveY);
  h.modifiers(0, x_of(1500), kWaveY);
  EXPECT_EQ(h.state().crossfade_samples, 500u);
  EXPECT_EQ(h.state().selection, (std::pair<uint64_t, uint64_t>{1000, 3000}));

  // A right click opens Add Marker at its frame with the name field focused.
  h.press(x_of(5000), kWaveY, Kind::Right);
  ASSERT_TRUE(h.state().add_marker_dialog);
  EXPECT_EQ(h.state().add_marker_dialog->frame, 5000u);
  EXPECT_EQ(h.driver.focused.size(), 1u);
  h.send(msg::MarkerNameChanged{"Hit"});
  h.send(msg::AddMarkerConfirm{});
  h.send(msg::OpenAddMarker{2000});
  h.send(msg::MarkerNameChanged{"Two"});
  h.send(msg::AddMarkerConfirm{});
  // A double click between the markers selects 2000..5000.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  h.press(x_of(3500), kWaveY);
  h.release(x_of(3500), kWaveY);
  h.press(x_of(3500), kWaveY);
  EXPECT_TRUE(published<msg::WaveformDoubleClicked>(h));
  h.release(x_of(3500), kWaveY);
  EXPECT_EQ(h.state().selection, (std::pair<uint64_t, uint64_t>{2000, 5000}));
  // A middle click 8 px from a marker deletes it; 9 px away it extends the selection.
  h.press(x_of(5000) + 9, kWaveY, Kind::Middle);
  EXPECT_TRUE(published<msg::ExtendSelectionTo>(h));
  EXPECT_EQ(h.driver.doc().markers.size(), 2u);
  h.press(x_of(5000) + 8, kWaveY, Kind::Middle);
  EXPECT_EQ(h.state().status, "Marker at sample 5000 deleted.");
  EXPECT_EQ(h.driver.doc().markers.size(), 1u);
}

TEST(SampleEditorView, WheelZoomAndTheScrollBar) {
  ViewHarness h;
  h.driver.load(sine(kFrames));
  h.rebuild();
  const ui::Color track = ui::Color::rgb8(66, 70, 77), thumb = ui::Color::rgb8(139, 144, 151);
  EXPECT_TRUE(h.quads(track).empty());
  h.move(kWaveX + kWaveW / 2, kWaveY);
  h.event(ui::input::WheelScrolled{0.0f, 1.0f}, kWaveX + kWaveW / 2, kWaveY);
  ASSERT_TRUE(h.state().zoom);
  const float span = std::exp(-0.2f);
  EXPECT_NEAR(h.state().zoom->first, 0.5f * (1 - span), 1e-5);
  // The bar below the waveform: the whole width, 12 high; the thumb its span.
  const auto tracks = h.quads(track);
  ASSERT_EQ(tracks.size(), 1u);
  const ui::Rectangle bar = tracks[0];
  EXPECT_EQ(bar.x, 12.0f);
  EXPECT_EQ(bar.width, 976.0f);
  EXPECT_EQ(bar.height, 12.0f);
  EXPECT_NEAR(bar.y + bar.height, 420.0f - 12.0f - 15.6f - 10.0f, 0.01);
  const auto thumbs = h.quads(thumb);
  ASSERT_EQ(thumbs.size(), 1u);
  EXPECT_NEAR(thumbs[0].width, span * 976.0f, 1e-3);
  EXPECT_NEAR(thumbs[0].x, 12.0f + 0.5f * (976.0f - thumbs[0].width), 1e-3);
  // A click on the track left of the thumb pages to the start.
  const float y = bar.y + 6;
  h.press(20, y);
  h.release(20, y);
  EXPECT_EQ(h.state().zoom->first, 0.0f);
  // Dragging the thumb by 50 px scrolls by 50 px of its travel.
  const float travel = 976.0f - h.quads(thumb)[0].width;
  h.press(40, y);
  h.move(90, y);
  h.release(90, y);
  EXPECT_NEAR(h.state().zoom->first, (1 - span) * 50.0f / travel, 1e-5);
  // Zoomed out again, the bar goes.
  h.send(msg::WaveformScrolled{-10.0f, 0.5f, kWaveW});
  EXPECT_TRUE(h.quads(track).empty());
}

// The name of the glyph the embedded icon font draws at each code point.
class IconFont {
 public:
  IconFont() {
    const std::string_view data = ui::icon_font_data();
    ok_ =
        FT_Init_FreeType(&library_) == 0 && FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(data.data()),
                                                               static_cast<FT_Long>(data.size()), 0, &face_) == 0;
  }
  ~IconFont() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  bool ok() const { return ok_ && FT_HAS_GLYPH_NAMES(face_); }
  std::string glyph_name(char32_t c) const {
    const FT_UInt index = FT_Get_Char_Index(face_, c);
    if (index == 0) return "(none)";
    char name[64] = {};
    if (FT_Get_Glyph_Name(face_, index, name, sizeof name) != 0) return "(unnamed)";
    return name;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool ok_ = false;
};

// The first code point of UTF-8 text.
char32_t first_code_point(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (b(0) < 0x80) return b(0);
  if ((b(0) & 0xE0) == 0xC0 && s.size() >= 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if ((b(0) & 0xF0) == 0xE0 && s.size() >= 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return 0;
}

// Every toolbar button shows the symbol its tooltip names: the icons the
// frame draws, left to right, are these glyphs of the font that draws them.
TEST(SampleEditorView, ToolbarIconsShowWhatTheirTooltipsSay) {
  const IconFont font;
  ASSERT_TRUE(font.ok());
  struct Case {
    const char* what;
    bool standalone;  // the close button shown
    std::vector<std::string> glyphs;
  };
  const std::vector<std::string> common = {"undo",   "redo",         "rewind",      "play",        "square",
                                           "repeat", "fast-forward", "arrow-right", "trending-up", "trending-down",
                                           "flag",   "arrow-up",     "arrow-down"};
  std::vector<std::string> with_close = common;
  with_close.push_back("x");
  for (const Case& c : {Case{"embedded", false, common}, Case{"with its close button", true, with_close}}) {
    SCOPED_TRACE(c.what);
    ViewHarness h;
    h.switches.show_close_button = c.standalone;
    h.rebuild();
    const ui::RecordedFrame& f = h.draw();
    std::vector<std::pair<float, std::string>> shown;
    for (const ui::Primitive& p : f.primitives)
      if (const auto* t = std::get_if<ui::TextPrimitive>(&p);
          t && t->font.family != nullptr && std::string_view(t->font.family) == ui::kIconFamily)
        shown.emplace_back(t->bounds.x, font.glyph_name(first_code_point(f.text(*t))));
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> names;
    for (const auto& [x, name] : shown) names.push_back(name);
    EXPECT_EQ(names, c.glyphs);
  }
}

TEST(SampleEditorView, ToolbarAndPanelGeometry) {
  ViewHarness h;
  h.driver.load(sine(kFrames));
  h.rebuild();
  const auto toolbar = h.quads(ui::Color{0.075f, 0.08f, 0.095f, 1.0f});
  ASSERT_EQ(toolbar.size(), 1u);
  EXPECT_EQ(toolbar[0].x, 12.0f);
  EXPECT_EQ(toolbar[0].y, 12.0f);
  EXPECT_EQ(toolbar[0].width, 976.0f);
  EXPECT_EQ(toolbar[0].height, 34.0f);
  // The icon buttons: 30 x 26, 4 apart, from the toolbar's padding on.
  std::vector<ui::Rectangle> buttons;
  for (const ui::Primitive& p : h.draw().primitives)
    if (const auto* q = std::get_if<ui::Quad>(&p); q && q->bounds.width == 30.0f && q->bounds.height == 26.0f)
      buttons.push_back(q->bounds);
  ASSERT_EQ(buttons.size(), 13u);  // the loop toggle shown, no close button
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(buttons[i].x, 20.0f + 34.0f * static_cast<float>(i)) << i;
    EXPECT_EQ(buttons[i].y, 16.0f) << i;
  }
  // Each dialog's panel on the right at its width, over the whole height.
  struct Panel {
    Message open;
    float width;
  };
  const ui::Color panel{0.12f, 0.13f, 0.16f, 1.0f};
  for (const Panel& p :
       {Panel{msg::OpenPreferences{}, 420}, Panel{msg::OpenDetectMarkers{}, 320}, Panel{msg::OpenAddMarker{10}, 320}}) {
    h.send(p.open);
    const auto quads = h.quads(panel);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].width, p.width);
    EXPECT_EQ(quads[0].x, 1000.0f - p.width);
    EXPECT_EQ(quads[0].height, 420.0f);
    h.send(msg::DismissDialogs{});
  }
  h.state().export_dialog = ExportDialog{};
  h.rebuild();
  EXPECT_EQ(h.quads(panel).at(0).width, 360.0f);
}

TEST(SampleEditorView, DetectPanelTakesOnlyValidTexts) {
  struct Case {
    const char* threshold;
    const char* count;
    bool enabled;
  };
  const Case cases[] = {
      {"-60.0", "1000", true}, {" -40 ", "+5", true},
      {"nan", "1000", false},  {"inf", "1000", false},
      {"abc", "1000", false},  {"-60", "0", false},
      {"-60", "-5", false},    {"-60", "+", false},
      {"-60", "", false},      {"-60", "123456789012345678901", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.threshold) + " / " + c.count);
    ViewHarness h;
    std::vector<float> clip(10000, 0.5f);
    std::fill(clip.begin() + 4800, clip.begin() + 6800, 0.0f);
    h.driver.load(clip);
    h.send(msg::OpenDetectMarkers{});
    h.send(msg::DetectThresholdChanged{c.threshold});
    h.send(msg::DetectSilentSamplesChanged{c.count});
    const auto detect = h.text_bounds("Detect");
    ASSERT_TRUE(detect);
    h.press(detect->x + detect->width / 2, detect->y + detect->height / 2);
    h.release(detect->x + detect->width / 2, detect->y + detect->height / 2);
    EXPECT_EQ(published<msg::DetectMarkersConfirm>(h), c.enabled);
    if (c.enabled) {
      EXPECT_EQ(h.driver.doc().markers.size(), 4u);
      EXPECT_EQ(h.state().status, "Detected 4 marker positions.");
    }
  }
}

TEST(SampleEditorView, RulerTicksAndLabels) {
  struct Case {
    double start, end;
    float width;
    std::vector<std::pair<float, std::string>> labels;  // (x, text) of the first ones
  };
  const Case cases[] = {
      {0, 10, 800, {{4, "00:00"}, {84, "00:01"}, {164, "00:02"}}},
      {0, 2, 1000, {{4, "00:00.0"}, {104, "00:00.2"}}},
      {3.3, 13.3, 1000, {{74, "00:04"}, {174, "00:05"}}},
  };
  for (const Case& c : cases) {
    ui::Frame f({c.width, 26});
    draw_ruler(f, c.start, c.end);
    const ui::Geometry g = std::move(f).into_geometry();
    ASSERT_GE(g->texts.size(), c.labels.size());
    for (size_t i = 0; i < c.labels.size(); ++i) {
      EXPECT_NEAR(g->texts[i].position.x, c.labels[i].first, 1e-3);
      EXPECT_EQ(g->texts[i].position.y, 2.0f);
      EXPECT_EQ(g->texts[i].content, c.labels[i].second);
      EXPECT_EQ(g->texts[i].size, 10.0f);
    }
  }
  ui::Frame empty({800, 26});
  draw_ruler(empty, 2, 2);
  EXPECT_TRUE(std::move(empty).into_geometry()->texts.empty());
  struct Label {
    double s, step;
    const char* text;
  };
  for (const Label l : {Label{65, 1, "01:05"}, Label{59.6, 1, "01:00"}, Label{3725, 1, "62:05"},
                        Label{1.5, 0.5, "00:01.5"}, Label{61.25, 0.05, "01:01.25"}, Label{0.125, 0.005, "00:00.125"}})
    EXPECT_EQ(format_time_label(l.s, l.step), l.text);
}

TEST(SampleEditorView, TheWaveformKeepsItsClipAcrossALoad) {
  ViewHarness h;
  h.driver.load(sine(kFrames));
  h.rebuild();
  // The tree built for the first clip is drawn after another clip replaced it
  // in the state (ASan: nothing of the first clip is read freed).
  h.driver.load(sine(100));
  h.draw();
  h.rebuild();
  h.draw();
}

TEST(SampleEditorView, Pictures) {
  {
    ViewHarness h;
    expect_goldens(h, "sample_editor_empty");
  }
  {
    ViewHarness h;
    h.driver.load(sine(96000, 2), 2, 48000, "loop");
    h.send(msg::SelectionDragStarted{0.3f});
    h.send(msg::SelectionDragEnded{0.55f});
    h.send(msg::CrossfadeDragged{0.35f, 0.5f});
    insert_markers(*h.state().document, {{9600, "Region 1"}, {28800, "Region 2"}, {72000, "Region 3"}});
    h.state().playhead = 62000;
    h.rebuild();
    expect_goldens(h, "sample_editor_clip");
    h.send(msg::WaveformScrolled{2.0f, 0.4f, kWaveW});
    h.send(msg::ToggleLoop{});
    expect_goldens(h, "sample_editor_zoomed");
    h.send(msg::OpenDetectMarkers{});
    expect_goldens(h, "sample_editor_detect");
    h.send(msg::DismissDialogs{});
    h.send(msg::OpenAddMarker{40000});
    h.send(msg::MarkerNameChanged{"Chorus"});
    expect_goldens(h, "sample_editor_add_marker");
    h.send(msg::DismissDialogs{});
    h.send(msg::OpenPreferences{});
    expect_goldens(h, "sample_editor_preferences");
    h.send(msg::DismissDialogs{});
    h.state().export_dialog = ExportDialog{std::nullopt, 1, 3, 2};
    h.rebuild();
    expect_goldens(h, "sample_editor_export");
    h.state().export_dialog.reset();
    h.send(msg::QuestionUnavailable{1});
    expect_goldens(h, "sample_editor_question");
  }
  {
    ViewHarness h;
    h.switches = ViewSwitches{true, true, true, true, true};
    h.driver.load(sine(48000, 2), 2);
    h.state().loading = true;
    h.state().progress = 0.4f;
    h.rebuild();
    expect_goldens(h, "sample_editor_standalone");
  }
}

}  // namespace
}  // namespace orvane::sample_editor::test
