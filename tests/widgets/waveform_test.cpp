// The waveform view: the summarised min/max equal to the plain scan, lanes,
// bands and markers as drawn, the view's gestures, the three hit tests, and
// windows that are empty or not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "test_harness.h"
#include "ui/compositor.h"
#include "ui/layout_widgets.h"
#include "widgets/waveform.h"

namespace orvane::widgets::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> random_clip(std::mt19937& rng, size_t n) {
  std::uniform_real_distribution<float> v(-1.0f, 1.0f);
  std::uniform_int_distribution<int> kind(0, 199);
  std::vector<float> out(n);
  for (auto& x : out) {
    const int k = kind(rng);
    x = k == 0 ? kNaN : k == 1 ? -0.0f : k == 2 ? 0.0f : v(rng) * (k < 20 ? 4.0f : 0.5f);
  }
  return out;
}

ui::Geometry lanes(const WaveformData& d, ui::Size size) {
  ui::Frame f(size);
  draw_waveform_lanes(f, d, d.frame_count());
  return std::move(f).into_geometry();
}

// Path coordinates compared bit for bit.
bool identical(const ui::GeometryData& a, const ui::GeometryData& b) {
  if (a.commands.size() != b.commands.size()) return false;
  for (size_t i = 0; i < a.commands.size(); ++i) {
    if (a.commands[i].kind != b.commands[i].kind) return false;
    if (std::memcmp(a.commands[i].v, b.commands[i].v, sizeof a.commands[i].v) != 0) return false;
  }
  return true;
}

TEST(WaveformSummary, ColumnsEqualThePlainScanBitForBitAtEveryZoom) {
  std::mt19937 rng(7);
  const std::vector<std::pair<float, float>> windows = {{0, 1},      {0.25f, 0.26f}, {0.5f, 0.5000001f}, {0.1f, 0.9f},
                                                        {0.999f, 1}, {0, 0.0001f},   {0.3f, 0.7f}};
  for (size_t frames : {1u, 63u, 64u, 1025u, 20000u, 300001u}) {
    auto left = random_clip(rng, frames), right = random_clip(rng, frames + 5);
    WaveformSummary sl(left), sr(right);
    WaveformData plain;
    plain.channels = {left, right};
    plain.peak = 1.0f;
    WaveformData summed = plain;
    summed.summaries = {&sl, &sr};
    for (auto [a, b] : windows) {
      for (float w : {1.0f, 37.0f, 400.0f, 1200.0f}) {
        SCOPED_TRACE(::testing::Message() << frames << " frames, " << a << ".." << b << ", " << w << " px");
        plain.view_start = summed.view_start = a;
        plain.view_end = summed.view_end = b;
        EXPECT_TRUE(identical(*lanes(plain, {w, 200}), *lanes(summed, {w, 200})));
      }
    }
    // An in-place edit with the summary renewed over the edited frames only.
    std::uniform_int_distribution<size_t> at(0, frames - 1);
    const size_t first = at(rng), last = std::min(frames, first + 5000);
    for (size_t i = first; i < last; ++i) left[i] = i % 2 ? 3.0f : kNaN;
    sl.renew(left, first, last);
    plain.channels[0] = summed.channels[0] = left;
    plain.view_start = summed.view_start = 0;
    plain.view_end = summed.view_end = 1;
    EXPECT_TRUE(identical(*lanes(plain, {500, 200}), *lanes(summed, {500, 200}))) << frames;
    // A summary of another length is not used.
    WaveformSummary stale(std::vector<float>(frames + 1, 9.0f));
    summed.summaries[0] = &stale;
    EXPECT_TRUE(identical(*lanes(plain, {500, 200}), *lanes(summed, {500, 200}))) << frames;
  }
}

// The upper and lower envelope points of column j of one lane's path.
std::pair<float, float> column(const ui::GeometryData& g, size_t first_command, size_t columns, size_t j) {
  const auto& up = g.commands[first_command + j];
  const auto& down = g.commands[first_command + columns + (columns - 1 - j)];
  return {up.v[1], down.v[1]};
}

TEST(WaveformLanes, LanesEnvelopesAndSeparators) {
  // Two channels in 200 pixels: lanes of 100, half-height 48.
  std::vector<float> a(100), b(100, 0.25f);
  for (size_t i = 0; i < a.size(); ++i) a[i] = i % 2 ? 0.5f : -1.0f;
  b[10] = 2.0f;  // twice the peak: cut at the lane's edge
  WaveformData d;
  d.channels = {a, b};
  d.peak = 1.0f;
  const auto g = lanes(d, {400, 200});
  // Per lane: the envelope path filled and stroked; then the separator.
  ASSERT_EQ(g->items.size(), 5u);
  EXPECT_EQ(g->items[4].kind, ui::CanvasItem::Kind::Stroke);
  const auto& sep = g->commands[g->items[4].path.first];
  EXPECT_EQ(sep.v[1], 100.0f);
  // 100 frames in 400 columns: each frame covers four neighbouring columns.
  for (size_t j = 0; j < 8; ++j) {
    const auto [hi, lo] = column(*g, 0, 400, j);
    EXPECT_EQ(hi, (j / 4) % 2 ? 50.0f - 24.0f : 50.0f) << j;
    EXPECT_EQ(lo, (j / 4) % 2 ? 50.0f : 50.0f + 48.0f) << j;
  }
  // All positive: the lower edge is the centre line; beyond the peak: the top.
  const size_t second = g->items[2].path.first;
  EXPECT_EQ(column(*g, second, 400, 0), (std::pair{150.0f - 12.0f, 150.0f}));
  EXPECT_EQ(column(*g, second, 400, 41).first, 100.0f);
  // A peak of 0 behaves as 1e-10: every non-zero sample reaches an edge.
  d.peak = 0.0f;
  EXPECT_EQ(column(*lanes(d, {400, 200}), 0, 400, 0), (std::pair{50.0f, 100.0f}));
}

WaveformData clip(size_t frames = 1000) {
  static std::vector<float> samples;
  samples.assign(frames, 0.1f);
  WaveformData d;
  d.channels = {samples};
  d.peak = 1.0f;
  d.empty_message = "No sample loaded";
  return d;
}

// The rectangles a drawn view fills, in order (background first).
std::vector<std::array<float, 4>> filled_rects(const ui::GeometryData& g) {
  std::vector<std::array<float, 4>> out;
  for (const auto& item : g.items) {
    const auto& c = g.commands[item.path.first];
    if (item.kind == ui::CanvasItem::Kind::Fill && c.kind == ui::PathCommand::Kind::Rectangle)
      out.push_back({c.v[0], c.v[1], c.v[2], c.v[3]});
  }
  return out;
}

ui::Geometry view(const WaveformData& d, ui::Size size = {400, 100}) {
  ui::Frame f(size);
  draw_waveform(f, d);
  return std::move(f).into_geometry();
}

TEST(WaveformView, BandsPlayheadAndMarkersAsDrawn) {
  struct Case {
    const char* name;
    std::function<void(WaveformData&)> set;
    std::vector<std::array<float, 4>> rects;  // after the background
    size_t texts;
  };
  const std::vector<Case> cases = {
      {"zero-width selection is one pixel",
       [](WaveformData& d) {
         d.selection = {{0.5f, 0.5f}};
       },
       {{200, 0, 1, 100}},
       0},
      {"selection before the window",
       [](WaveformData& d) {
         d.view_start = 0.5f, d.selection = {{0.1f, 0.2f}};
       },
       {},
       0},
      {"crossfade under a pixel",
       [](WaveformData& d) {
         d.crossfade_region = {{0.5f, 0.501f}};
       },
       {},
       0},
      {"crossfade band",
       [](WaveformData& d) {
         d.crossfade_region = {{0.25f, 0.5f}};
       },
       {{100, 0, 100, 100}},
       0},
      {"marker at the clip end",
       [](WaveformData& d) {
         d.markers = {{1000, "End"}};
       },
       {{397, 0, 6, 6}, {405, 1, 24.5f, 12}},
       1},
      {"marker at the window start",
       [](WaveformData& d) {
         d.view_start = 0.5f, d.markers = {{500, " "}};
       },
       {{-3, 0, 6, 6}},
       0},
      {"marker of four two-byte characters",
       [](WaveformData& d) {
         d.markers = {{0, " ääää\t"}};
       },
       {{-3, 0, 6, 6}, {5, 1, 52, 12}},
       1},
      {"no channel",
       [](WaveformData& d) {
         d.channels.clear(), d.selection = {{0, 1}};
       },
       {},
       1},
      {"an empty channel",
       [](WaveformData& d) {
         d.channels.push_back({}), d.markers = {{0, "A"}};
       },
       {},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WaveformData d = clip();
    c.set(d);
    const auto g = view(d);
    auto rects = filled_rects(*g);
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects[0], (std::array<float, 4>{0, 0, 400, 100}));
    rects.erase(rects.begin());
    EXPECT_EQ(rects, c.rects);
    EXPECT_EQ(g->texts.size(), c.texts);
  }
}

// Windows that are empty, reversed or not numbers: the lanes only, finite,
// and the hit tests find nothing.
TEST(WaveformView, UnusableWindowsDrawTheLanesOnlyAndHitNothing) {
  const std::vector<std::pair<float, float>> windows = {{0.5f, 0.5f}, {0.7f, 0.2f},  {kNaN, 1},
                                                        {0, kNaN},    {-kInf, kInf}, {0, kInf}};
  for (auto [a, b] : windows) {
    SCOPED_TRACE(::testing::Message() << a << ".." << b);
    WaveformData d = clip();
    d.view_start = a, d.view_end = b;
    d.selection = {{0.4f, 0.6f}};
    d.crossfade_region = {{0.45f, 0.55f}};
    d.playhead = 0.5f;
    d.markers = {{500, "Mid"}};
    const auto g = view(d);
    EXPECT_TRUE(all_finite(*g));
    EXPECT_EQ(filled_rects(*g).size(), 1u);  // the background; the envelope is a path
    EXPECT_EQ(g->items.size(), 3u);          // background, envelope fill and stroke
    for (float f : {0.0f, 0.4f, 0.5f, 0.6f, 1.0f}) {
      EXPECT_FALSE(marker_hit_test(d, f, 400));
      EXPECT_EQ(selection_edge_hit_test(d, f, 400), CrossfadeEdge::None);
      EXPECT_FALSE(crossfade_drag_span(d, CrossfadeEdge::Start, f));
    }
  }
}

TEST(WaveformHitTests, MarkersWithin8PixelsAndTheNearerSelectionEdgeWithin6) {
  WaveformData d = clip(1000);
  d.markers = {{500, "M"}, {1000, "End"}};
  struct MarkerCase {
    float x;
    bool hit;
  };
  for (const auto& c : std::vector<MarkerCase>{{208, true}, {192, true}, {208.01f, false}, {400, true}, {391, false}}) {
    EXPECT_EQ(marker_hit_test(d, c.x / 400, 400), c.hit) << c.x;
  }
  d.view_end = 0.9f;  // the end marker leaves the window
  EXPECT_FALSE(marker_hit_test(d, 1, 400));
  EXPECT_FALSE(marker_hit_test(WaveformData{}, 0.5f, 400));

  d = clip(1000);
  d.selection = {{0.5f, 0.51f}};  // edges at 200 and 204
  struct EdgeCase {
    float x;
    CrossfadeEdge edge;
  };
  for (const auto& c : std::vector<EdgeCase>{{201, CrossfadeEdge::Start},
                                             {203, CrossfadeEdge::End},
                                             {202, CrossfadeEdge::Start},
                                             {194, CrossfadeEdge::Start},
                                             {210, CrossfadeEdge::End},
                                             {210.5f, CrossfadeEdge::None},
                                             {100, CrossfadeEdge::None}}) {
    EXPECT_EQ(selection_edge_hit_test(d, c.x / 400, 400), c.edge) << c.x;
  }
  d.selection = {{0.1f, 0.2f}};
  d.view_start = 0.5f;
  EXPECT_EQ(selection_edge_hit_test(d, 0, 400), CrossfadeEdge::None);
  EXPECT_FALSE(crossfade_drag_span(d, CrossfadeEdge::Start, 0));
}

TEST(WaveformHitTests, CrossfadeDragMirrorsAboutTheSelectionCentre) {
  struct Case {
    CrossfadeEdge edge;
    float f;
    std::pair<float, float> span;
  };
  const std::vector<Case> cases = {
      {CrossfadeEdge::Start, 0.3f, {0.3f, 0.7f}}, {CrossfadeEdge::End, 0.7f, {0.3f, 0.7f}},
      {CrossfadeEdge::Start, 0.1f, {0.2f, 0.8f}}, {CrossfadeEdge::Start, 0.6f, {0.5f, 0.5f}},
      {CrossfadeEdge::End, 0.9f, {0.2f, 0.8f}},
  };
  WaveformData d = clip();
  d.selection = {{0.2f, 0.8f}};
  for (const auto& c : cases) {
    const auto span = crossfade_drag_span(d, c.edge, c.f);
    ASSERT_TRUE(span);
    EXPECT_NEAR(span->first, c.span.first, 1e-6f) << c.f;
    EXPECT_NEAR(span->second, c.span.second, 1e-6f) << c.f;
  }
}

// With a summary per channel the view keeps its lanes while only the overlays
// change, draws them anew after an edit renews a summary, and looks as the
// plain drawing does.
TEST(WaveformView, SummarisedLanesAreKeptUntilTheClipOrWindowChanges) {
  std::mt19937 rng(3);
  std::vector<float> samples = random_clip(rng, 5000);
  WaveformSummary summary(samples);
  Harness<int> h({300, 100});
  auto build = [&](float playhead, float view_end = 1.0f) {
    WaveformData d;
    d.channels = {samples};
    d.summaries = {&summary};
    d.peak = 1.0f;
    d.playhead = playhead;
    d.view_end = view_end;
    h.build(ui::element(WaveformView<int>(d, {})));
    return d;
  };
  auto drawn = [&] { return geometries(h.draw()); };
  build(0.1f);
  const auto first = drawn();
  ASSERT_EQ(first.size(), 2u);  // the lanes, then the overlays
  const WaveformData d = build(0.2f);
  const auto second = drawn();
  EXPECT_EQ(second[0].get(), first[0].get());
  // Together the two layers hold what one plain drawing holds.
  ui::Frame plain({300, 100});
  draw_waveform(plain, d);
  const auto whole = std::move(plain).into_geometry();
  EXPECT_EQ(second[0]->items.size() + second[1]->items.size(), whole->items.size());
  EXPECT_EQ(second[0]->commands.size() + second[1]->commands.size(), whole->commands.size());
  // An edit in place, with the summary renewed: the lanes are drawn anew.
  samples[10] = 0.9f;
  summary.renew(samples, 10, 11);
  build(0.2f);
  const auto edited = drawn();
  EXPECT_NE(edited[0].get(), first[0].get());
  build(0.2f, 0.5f);
  EXPECT_NE(drawn()[0].get(), edited[0].get());
}

// A selection dragged over summarised lanes: each frame redraws only a narrow
// strip around the moving edge, and the view looks as the plain drawing of
// the same data does (the pieces meet without seams), at scales 1 and 2.
TEST(WaveformView, ADraggedSelectionRedrawsAStripAndLooksAsThePlainDrawing) {
  std::mt19937 rng(5);
  const std::vector<float> samples = random_clip(rng, 8000);
  const WaveformSummary summary(samples);
  const ui::Size size{400, 100};
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    const ui::Viewport viewport{static_cast<uint32_t>(size.width * scale), static_cast<uint32_t>(size.height * scale),
                                scale};
    Harness<int> h(size);
    ui::CpuSurface surface, plain_surface;
    ui::CpuCompositor compositor, plain_compositor;
    ASSERT_EQ(surface.configure(viewport.physical_width, viewport.physical_height), ui::PresentOutcome::Presented);
    ASSERT_EQ(plain_surface.configure(viewport.physical_width, viewport.physical_height),
              ui::PresentOutcome::Presented);
    ui::Renderer plain_renderer;
    for (int step = 0; step <= 12; ++step) {
      SCOPED_TRACE(step);
      WaveformData d;
      d.channels = {samples};
      d.summaries = {&summary};
      d.peak = 1.0f;
      // The anchor at 0.2, the other edge moving right by 1.3 px a frame,
      // across column edges; the last step drags back left of the anchor.
      const float edge = step == 12 ? 0.1f : 0.45f + 0.00325f * static_cast<float>(step);
      d.selection = {{std::min(0.2f, edge), std::max(0.2f, edge)}};
      h.build(ui::element(WaveformView<int>(d, {})));
      h.draw();
      ASSERT_EQ(compositor.present(h.renderer, surface, viewport, ui::Color::rgb8(0, 0, 0)),
                ui::PresentOutcome::Presented);
      if (step > 0 && step < 12) {
        EXPECT_TRUE(compositor.last().drew);
        EXPECT_LE(compositor.last().damage.width, 72.0f) << "redrew more than the columns at the moving edge";
      }
      plain_renderer.start_frame({0, 0, size.width, size.height});
      ui::Frame f(size);
      draw_waveform(f, d);
      plain_renderer.draw_geometry(std::move(f).into_geometry(), {0, 0});
      ASSERT_EQ(plain_compositor.present(plain_renderer, plain_surface, viewport, ui::Color::rgb8(0, 0, 0)),
                ui::PresentOutcome::Presented);
      size_t off = 0, worst = 0;
      const size_t n = static_cast<size_t>(viewport.physical_width) * viewport.physical_height;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t a = surface.pixels()[i], b = plain_surface.pixels()[i];
        size_t diff = 0;
        for (int c = 0; c < 32; c += 8)
          diff = std::max<size_t>(diff, static_cast<size_t>(std::abs(static_cast<int>((a >> c) & 0xff) -
                                                                     static_cast<int>((b >> c) & 0xff))));
        worst = std::max(worst, diff);
        if (diff > 2) ++off;
      }
      // Only the outline's corners, where a stroke joins its sides, may differ.
      EXPECT_LE(off, 8u) << "worst channel difference " << worst;
    }
  }
}

struct WMsg {
  std::string kind;
  float a = 0, b = 0, c = 0;
  bool operator==(const WMsg& o) const {
    return kind == o.kind && std::fabs(a - o.a) < 1e-6f && std::fabs(b - o.b) < 1e-6f && c == o.c;
  }
};
std::ostream& operator<<(std::ostream& os, const WMsg& m) { return os << m.kind << "(" << m.a << ", " << m.b << ")"; }

WaveformMessages<WMsg> all_messages() {
  WaveformMessages<WMsg> m;
  auto one = [](const char* k) { return [k](float f) { return WMsg{k, f}; }; };
  m.on_click = one("click");
  m.on_double_click = one("double");
  m.on_drag_start = one("drag start");
  m.on_drag = one("drag");
  m.on_drag_end = one("drag end");
  m.on_right_click = one("right");
  m.on_marker_middle_click = one("marker middle");
  m.on_middle_click = one("middle");
  m.on_scroll = [](float lines, float f, float w) { return WMsg{"scroll", lines, f, w}; };
  m.on_crossfade_drag = [](float a, float b) { return WMsg{"crossfade", a, b}; };
  return m;
}

TEST(WaveformView, GesturesBecomeTheEditorsMessages) {
  struct Step {
    ui::Event event;
    float x;
    std::vector<WMsg> expected;
    std::chrono::milliseconds wait{400};
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const ui::Event ctrl = modifiers(ui::mods::kControl), none = modifiers(0);
  const std::vector<Case> cases = {
      {"move 2 px is a click", {{press(), 100, {}}, {moved(102, 50), 102, {}}, {release(), 102, {{"click", 0.255f}}}}},
      {"move 3 px is a drag",
       {{press(), 100, {}},
        {moved(103, 50), 103, {{"drag start", 0.2575f}}},
        {moved(150, 50), 150, {{"drag", 0.375f}}},
        {release(), 150, {{"drag end", 0.375f}}}}},
      {"double click",
       {{press(), 100, {}},
        {release(), 100, {{"click", 0.25f}}, 0ms},
        {press(), 120, {{"double", 0.3f}}, 300ms},
        {release(), 120, {}, 0ms},
        {press(), 120, {{"double", 0.3f}}, 350ms},
        {press(), 120, {}, 351ms}}},
      {"release outside keeps the drag",
       {{press(), 100, {}},
        {moved(110, 50), 110, {{"drag start", 0.275f}}},
        {release(), 500, {}},
        {moved(120, 50), 120, {{"drag", 0.3f}}},
        {release(), 120, {{"drag end", 0.3f}}}}},
      {"ctrl drag of the selection start",
       {{ctrl, 0, {}},
        {press(), 82, {{"crossfade", 0.205f, 0.795f}}},
        {moved(120, 50), 120, {{"crossfade", 0.3f, 0.7f}}},
        {release(), 130, {{"crossfade", 0.325f, 0.675f}}},
        {moved(140, 50), 140, {}}}},
      {"ctrl away from an edge", {{ctrl, 0, {}}, {press(), 200, {}}, {release(), 200, {{"click", 0.5f}}}}},
      {"edge without ctrl", {{none, 0, {}}, {press(), 80, {}}, {release(), 80, {{"click", 0.2f}}}}},
      {"right and middle",
       {{press(ui::Button::Kind::Right), 40, {{"right", 0.1f}}},
        {press(ui::Button::Kind::Middle), 205, {{"marker middle", 0.5125f}}},
        {press(ui::Button::Kind::Middle), 300, {{"middle", 0.75f}}}}},
      {"wheel in lines", {{ui::input::WheelScrolled{0, -2}, 200, {{"scroll", -2, 0.5f, 400}}}}},
      {"wheel in pixels",
       {{ui::WheelScrolledPixels{0, 32}, 200, {{"scroll", 2, 0.5f, 400}}},
        {ui::WheelScrolledPixels{0, -8}, 100, {{"scroll", -0.5f, 0.25f, 400}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness<WMsg> h({400, 100});
    TestClock clock;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      clock.advance(c.steps[i].wait);
      WaveformData d = clip();
      d.selection = {{0.2f, 0.8f}};
      d.markers = {{500, "M"}};
      h.build(ui::element(WaveformView<WMsg>(d, all_messages())));
      const bool captured = h.send(c.steps[i].event, c.steps[i].x, 50);
      EXPECT_EQ(h.take(), c.steps[i].expected);
      EXPECT_EQ(captured, !c.steps[i].expected.empty());
    }
  }
  EXPECT_EQ(wheel_lines(32, true), 2.0f);
  EXPECT_EQ(wheel_lines(3, false), 3.0f);
}

}  // namespace
}  // namespace orvane::widgets::test
