// Drawing checked against computed pixels: quads with per-corner radii and
// borders, the layout tree at scales 1 and 2, canvas paths and text, the
// icon font, bad input, the compositor's partial and skipped redraws, and
// what window threads that come and go leave of their fonts.
#include <cairo.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/alloc_watch.h"
#include "ui/canvas.h"
#include "ui/compositor.h"
#include "ui/layout_widgets.h"
#include "ui/user_interface.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace orvane::ui {
namespace {

using Msg = int;

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr Color kGreen{0, 1, 0, 1};
constexpr Color kBlack{0, 0, 0, 1};

uint32_t argb(Color c) {
  auto ch = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
  return ch(c.a) << 24 | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

// Channels differ by at most `tol`.
bool near(uint32_t a, uint32_t b, int tol = 8) {
  for (int s = 0; s < 32; s += 8) {
    if (std::abs(static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff)) > tol) return false;
  }
  return true;
}

struct Scene {
  Renderer renderer;
  CpuSurface surface;
  CpuCompositor compositor;
  Viewport viewport;

  Scene(Size logical, float scale) {
    viewport = {static_cast<uint32_t>(std::lround(logical.width * scale)),
                static_cast<uint32_t>(std::lround(logical.height * scale)), scale};
    EXPECT_EQ(surface.configure(viewport.physical_width, viewport.physical_height), PresentOutcome::Presented);
  }
  void present() { ASSERT_EQ(compositor.present(renderer, surface, viewport, kWhite), PresentOutcome::Presented); }
  // The pixel under a logical point.
  uint32_t at(float x, float y) const {
    const auto px = static_cast<uint32_t>(x * viewport.scale), py = static_cast<uint32_t>(y * viewport.scale);
    return surface.pixels()[static_cast<size_t>(py) * surface.width() + px];
  }
  size_t count(const Rectangle& logical, uint32_t colour, int tol = 8) const {
    size_t n = 0;
    for (float y = logical.y; y < logical.bottom(); y += 1.0f)
      for (float x = logical.x; x < logical.right(); x += 1.0f) n += near(at(x + 0.5f, y + 0.5f), colour, tol);
    return n;
  }
  std::vector<uint32_t> pixels() const {
    return {surface.pixels(), surface.pixels() + static_cast<size_t>(surface.width()) * surface.height()};
  }
};

TEST(Render, QuadHasPerCornerRadiiAndABorderInsideItsBounds) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    Scene s({100, 80}, scale);
    s.renderer.start_frame({0, 0, 100, 80});
    // Radii: top-left 20, top-right 0, bottom-right 10, bottom-left 0.
    s.renderer.fill_quad(Quad{{10, 10, 80, 60}, kBlue, Border{kRed, 4, Radius{{20, 0, 10, 0}}}});
    s.present();
    struct Probe {
      Point p;
      Color expected;
      const char* what;
    };
    const Probe probes[] = {
        {{11, 11}, kWhite, "outside the rounded top-left corner"},
        {{88.5f, 11}, kRed, "square top-right corner, border"},
        {{88.5f, 68.5f}, kWhite, "outside the rounded bottom-right corner"},
        {{11, 68.5f}, kRed, "square bottom-left corner, border"},
        {{50, 12}, kRed, "top border"},
        {{12, 40}, kRed, "left border"},
        {{50, 15}, kBlue, "just inside the border"},
        {{50, 40}, kBlue, "centre"},
        {{9, 40}, kWhite, "left of the bounds"},
        {{16.5f, 16.5f}, kRed, "on the rounded corner's border"},
    };
    for (const auto& p : probes) EXPECT_TRUE(near(s.at(p.p.x, p.p.y), argb(p.expected))) << p.what;
  }
}

Element<Msg> box(Length w, Color c) {
  return element(Container<Msg>(element(Space<Msg>(Length::fill(), Length::fixed(20))))
                     .width(w)
                     .style(ContainerStyle{c, {}, std::nullopt}));
}

// column[text, row[container Fill, container Fixed 50]]
Element<Msg> sample_tree() {
  std::vector<Element<Msg>> row;
  row.push_back(box(Length::fill(), kBlue));
  row.push_back(box(Length::fixed(50), kRed));
  std::vector<Element<Msg>> col;
  col.push_back(element(Text<Msg>("Orvane").size(14)));
  col.push_back(element(Row<Msg>(std::move(row)).spacing(6).padding(Padding::all(8)).width(Length::fill())));
  return element(Column<Msg>(std::move(col)).width(Length::fill()));
}

TEST(Render, FillChildTakesTheRowLessTheFixedChildSpacingAndPaddingAtEveryScale) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    Scene s({300, 80}, scale);
    auto ui = UiTree<Msg>::build(sample_tree(), s.viewport.logical(), UiCache{}, s.renderer);
    const Node& row = ui.layout().children.at(1);
    EXPECT_EQ(row.children.at(0).bounds.width, 300 - 50 - 6 - 16);
    ui.draw(s.renderer, Theme{}, Style{kBlack}, Cursor::unavailable());
    s.present();
    const float y = row.bounds.y + 8 + 10;  // the middle of the boxes
    EXPECT_TRUE(near(s.at(8.5f, y), argb(kBlue)));
    EXPECT_TRUE(near(s.at(8 + 227.5f, y), argb(kBlue)));
    EXPECT_TRUE(near(s.at(8 + 228 + 3, y), argb(kWhite)));  // the spacing
    EXPECT_TRUE(near(s.at(8 + 228 + 6.5f, y), argb(kRed)));
    EXPECT_TRUE(near(s.at(291.5f, y), argb(kRed)));
    EXPECT_TRUE(near(s.at(292.5f, y), argb(kWhite)));  // the padding
    // The text: dark ink in its line, none below the row.
    EXPECT_GT(s.count({0, 0, 80, row.bounds.y}, argb(kBlack), 100), 10u);
    EXPECT_EQ(s.count({0, row.bounds.bottom(), 300, 80 - row.bounds.bottom()}, argb(kBlack), 100), 0u);
  }
}

// Arcs, curves, a non-zero fill and a text on a canvas.
struct Drawing {
  struct State {};
  mutable GeometryCache cache;
  void draw(const State&, Renderer&, const Theme&, Rectangle bounds, Cursor, CanvasOutput& out) const {
    out.draw(cache.draw(bounds.size(), [](Frame& f) {
      // Two circles wound the same way: under the non-zero rule the inner one
      // is filled, not a hole.
      f.fill(Path::build([](PathBuilder& p) {
               p.circle({30, 30}, 20);
               p.circle({30, 30}, 8);
             }),
             kBlue);
      // A quarter arc, clockwise from 0 (right) to π/2 (down).
      f.stroke(Path::build([](PathBuilder& p) {
                 p.move_to({110, 30});
                 p.arc({90, 30}, 20, 0, std::numbers::pi_v<float> / 2);
               }),
               Stroke{kRed, 4});
      f.stroke(Path::build([](PathBuilder& p) {
                 p.move_to({10, 70});
                 p.bezier_curve_to({10, 100}, {110, 100}, {110, 70});
               }),
               Stroke{kGreen, 3});
      f.fill_text(FrameText{"Ab", {150, 30}, 20, 1.0f, Font{}, TextAlign::Center, TextAlign::Center, kBlack});
      // Beyond the canvas: clipped.
      f.fill_rectangle({190, 0}, {40, 40}, kRed);
    }));
  }
  std::optional<CanvasAction<Msg>> update(State&, const Event&, Rectangle, Cursor) const { return std::nullopt; }
  MouseInteraction mouse_interaction(const State&, Rectangle, Cursor) const { return MouseInteraction::None; }
};

TEST(Render, CanvasDrawsArcsCurvesNonZeroFillsAndTextClippedToItsBounds) {
  Scene s({260, 120}, 1.0f);
  auto ui = UiTree<Msg>::build(
      element(Container<Msg>(element(Canvas<Msg, Drawing>(Drawing{}, Length::fixed(200), Length::fixed(100))))
                  .padding(Padding::all(10))),
      s.viewport.logical(), UiCache{}, s.renderer);
  ui.draw(s.renderer, Theme{}, Style{}, Cursor::unavailable());
  s.present();
  const Vector o{10, 10};
  auto at = [&](float x, float y) { return s.at(o.x + x, o.y + y); };
  EXPECT_TRUE(near(at(30, 30), argb(kBlue)));  // inside the inner circle
  EXPECT_TRUE(near(at(30, 15), argb(kBlue)));
  EXPECT_TRUE(near(at(30, 5), argb(kWhite)));
  // The arc runs through the lower right quarter only.
  const float d = 20 / std::numbers::sqrt2_v<float>;
  EXPECT_TRUE(near(at(90 + d, 30 + d), argb(kRed), 40));
  EXPECT_TRUE(near(at(90 - d, 30 - d), argb(kWhite)));
  EXPECT_TRUE(near(at(90 + d, 30 - d), argb(kWhite)));
  // The curve's lowest point: 70 + 0.75 · 30 = 92.5 at x = 60.
  EXPECT_TRUE(near(at(60, 92.5f), argb(kGreen), 60));
  EXPECT_GT(s.count({o.x + 135, o.y + 18, 30, 24}, argb(kBlack), 100), 10u);
  // The rectangle beyond the canvas's right edge is cut there.
  EXPECT_TRUE(near(at(195, 20), argb(kRed)));
  EXPECT_TRUE(near(at(205, 20), argb(kWhite)));
}

TEST(Render, CanvasDrawnAgainFromItsKeptPixelsLooksAsDrawnDirectly) {
  // A cached geometry: the first frame draws its paths, later frames copy the
  // pixels kept of it. One with a transparent backdrop is blended; one whose
  // opaque backdrop covers its frame is copied where it covers pixels whole
  // and blended at its edges, at fractional and whole-pixel positions.
  struct Case {
    const char* name;
    bool backdrop;
    Point at;
    float scale;
  };
  // A layer that holds a thin curve in one corner of its frame, over a
  // coloured ground, is blended only where it holds something.
  for (const Case& c :
       {Case{"transparent, fractional", false, {10.3f, 7.6f}, 1.5f},
        Case{"opaque, fractional", true, {10.3f, 7.6f}, 1.5f}, Case{"opaque, whole pixels", true, {10, 8}, 2.0f},
        Case{"thin curve in a corner, fractional", false, {3.7f, 2.2f}, 1.5f},
        Case{"thin curve in a corner, whole pixels", false, {4, 2}, 2.0f}}) {
    SCOPED_TRACE(c.name);
    const bool corner = std::string(c.name).starts_with("thin");
    Frame f({60, 40});
    if (c.backdrop) f.fill_rectangle({0, 0}, {60, 40}, Color{0.1f, 0.2f, 0.3f, 1.0f});
    if (corner) {
      f.stroke(Path::build([](PathBuilder& p) {
                 p.move_to({38.2f, 30.5f});
                 p.bezier_curve_to({44, 24}, {50, 39}, {57.6f, 31.1f});
               }),
               Stroke{Color{0.0f, 0.0f, 1.0f, 0.7f}, 1.2f});
    } else {
      f.fill(Path::circle({20, 20}, 15), Color{0.0f, 0.0f, 1.0f, 0.6f});
      f.stroke(Path::build([](PathBuilder& p) {
                 p.move_to({5, 35});
                 p.bezier_curve_to({20, 0}, {40, 60}, {58, 5});
               }),
               Stroke{kRed, 2.5f});
      f.fill_text(FrameText{"x", {45, 20}, 12, 1.0f, Font{}, TextAlign::Center, TextAlign::Center, kBlack});
    }
    const Geometry g = std::move(f).into_geometry();
    std::vector<std::vector<uint32_t>> images;
    for (int pass = 0; pass < 3; ++pass) {
      Scene s({80, 60}, c.scale);
      s.renderer.start_frame({0, 0, 80, 60});
      if (corner) s.renderer.fill_quad(Quad{{0, 0, 80, 60}, Color{0.8f, 0.3f, 0.2f, 1.0f}, Border{}});
      s.renderer.draw_geometry(g, c.at);
      s.present();
      images.push_back(s.pixels());
    }
    ASSERT_TRUE(g->raster.surface);
    for (size_t i = 1; i < images.size(); ++i) {
      size_t differing = 0;
      for (size_t k = 0; k < images[0].size(); ++k) differing += !near(images[0][k], images[i][k], 2);
      EXPECT_EQ(differing, 0u) << "pass " << i;
    }
  }
}

TEST(Render, CanvasFramesReuseTheMemoryOfGeometriesNoLongerHeld) {
  // A canvas drawing anew every frame, each geometry held for two frames
  // after it was made (the renderer's recording, the frame on screen), and
  // one held for good.
  const Path wave = Path::build([](PathBuilder& p) {
    p.move_to({0, 25});
    for (int x = 1; x < 500; ++x) p.line_to({x / 5.0f, 25 + 20 * std::sin(x / 9.0f)});
    p.close();
  });
  FrameStore store;
  auto draw = [&](Color c) {
    Frame f = store.frame({100, 50});
    f.fill(wave, c);
    f.stroke(wave, Stroke{kBlack, 1});
    f.fill_text(FrameText{"dB", {5, 5}, 10, 1.2f, Font{}, TextAlign::Start, TextAlign::Start, kBlack});
    return std::move(f).into_geometry();
  };
  const Geometry kept = draw(kGreen);
  const GeometryData kept_copy = *kept;
  Geometry recorded, on_screen;
  for (int i = 0; i < 4; ++i) on_screen = std::exchange(recorded, draw(kBlue));
  testhost::AllocWatch::begin_counting();
  for (int i = 0; i < 6; ++i) on_screen = std::exchange(recorded, draw(i % 2 ? kRed : kBlue));
  const size_t allocations = testhost::AllocWatch::allocations();
  const size_t frees = testhost::AllocWatch::frees();
  testhost::AllocWatch::end_counting();
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
  EXPECT_TRUE(*kept == kept_copy) << "a geometry still held was drawn over";
  EXPECT_EQ(kept->items[0].color, kGreen);
  EXPECT_EQ(on_screen->items[0].color, kBlue);
  EXPECT_EQ(recorded->items[0].color, kRed);
  EXPECT_NE(on_screen.get(), recorded.get());
}

TEST(Render, RoundedQuadsBlendedThroughKeptCoverageMatchAFillWithinALevel) {
  // Opaque rounded quads (two at one sub-pixel offset, a circle, mixed
  // corners, borders) and one cut by a clip between pixels, drawn in three
  // frames (each redrawn in full over another background), beside the same
  // frames filled primitive by primitive.
  auto record = [](Renderer& r) {
    r.start_frame({0, 0, 200, 120});
    r.fill_quad(Quad{{10.25f, 10.5f, 50.2f, 20.7f}, kBlue, Border{kBlack, 1.5f, Radius::all(4)}});
    r.fill_quad(Quad{{110.25f, 10.5f, 50.2f, 20.7f}, kBlue, Border{kBlack, 1.5f, Radius::all(4)}});
    r.fill_quad(Quad{{20.5f, 50.3f, 30, 30}, kRed, Border{{}, 0, Radius::all(15)}});
    r.fill_quad(Quad{{70.7f, 50.1f, 60, 25}, kGreen, Border{kBlack, 1, Radius{{0, 6, 0, 12}}}});
    r.with_layer({80.5f, 85.3f, 50, 30}, [&] {
      r.fill_quad(Quad{{70.2f, 80.2f, 80, 30}, kRed, Border{kBlack, 2, Radius::all(8)}});
    });
  };
  const Color backgrounds[] = {kWhite, Color{0.2f, 0.3f, 0.4f, 1}, kWhite};
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    Scene s({200, 120}, scale);
    uint32_t copied = 0;
    for (const Color& background : backgrounds) {
      record(s.renderer);
      ASSERT_EQ(s.compositor.present(s.renderer, s.surface, s.viewport, background), PresentOutcome::Presented);
      copied += s.compositor.last().quads_copied;
      // The reference: every primitive filled as drawn.
      const uint32_t w = s.surface.width(), h = s.surface.height();
      std::vector<uint32_t> reference(static_cast<size_t>(w) * h);
      cairo_surface_t* target =
          cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(reference.data()), CAIRO_FORMAT_ARGB32,
                                              static_cast<int>(w), static_cast<int>(h), static_cast<int>(w * 4));
      cairo_t* cr = cairo_create(target);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_rgba(cr, background.r, background.g, background.b, background.a);
      cairo_paint(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      cairo_set_tolerance(cr, 0.25);
      cairo_scale(cr, scale, scale);
      rasterize(cr, s.renderer.frame(), s.renderer.text(), {0, 0, w / scale, h / scale}, scale);
      cairo_destroy(cr);
      cairo_surface_destroy(target);
      const std::vector<uint32_t> drawn = s.pixels();
      size_t differing = 0, far = 0, in_clip = 0;
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
          const size_t k = static_cast<size_t>(y) * w + x;
          if (drawn[k] == reference[k]) continue;
          ++differing;
          far += !near(drawn[k], reference[k], 1);
          in_clip += Rectangle{80.5f, 85.3f, 50, 30}.expanded(1).contains({x / scale, y / scale});
        }
      }
      EXPECT_EQ(far, 0u) << "kept coverage blends differ from a fill by more than a level";
      EXPECT_EQ(in_clip, 0u) << "a quad cut between pixels must be filled";
      EXPECT_LT(differing, static_cast<size_t>(w) * h / 100);
    }
    EXPECT_GE(copied, 8u) << "no quad was blended through kept coverage";
  }
}

// A stroke or fill with coarse edges beside the default one of the same path,
// black on white, so that a pixel's red channel gives its coverage. Where the
// default covers a pixel and all its neighbours whole, or leaves them all
// untouched, the coarse one must do the same; elsewhere (the edges) the
// coverage may differ, by a bounded amount; its total stays close. A default
// stroke drawn after it, to its right, is drawn as it would be alone.
TEST(Render, CoarseEdgedStrokeAndFillDifferFromTheDefaultOnlyAtTheirEdgesAndByABoundedAmount) {
  const Path line = Path::line({8.3f, 52.6f}, {71.4f, 9.2f});
  // A spectrum's area: a smooth curve through uneven bins, down to the
  // bottom edge; and a scope's dots.
  const Path area = Path::build([](PathBuilder& p) {
    p.move_to({2.0f, 40.0f});
    for (int i = 1; i <= 24; ++i) {
      const float x = 2.0f + 3.2f * static_cast<float>(i);
      p.bezier_curve_to({x - 2.1f, 30.0f + 9.0f * std::sin(0.9f * i)}, {x - 1.1f, 25.0f + 11.0f * std::cos(1.7f * i)},
                        {x, 28.0f + 10.0f * std::sin(1.3f * i + 0.5f)});
    }
    p.line_to({78.8f, 58.0f});
    p.line_to({2.0f, 58.0f});
    p.close();
  });
  const Path dots = Path::build([](PathBuilder& p) {
    for (int i = 0; i < 60; ++i)
      p.circle({6.0f + 1.17f * static_cast<float>(i), 30.0f + 20.0f * std::sin(0.37f * i)}, 1.15f + 0.05f * (i % 3));
  });
  // A self-crossing trace of many short segments, as a scope draws.
  const Path trace = Path::build([](PathBuilder& p) {
    for (int i = 0; i <= 400; ++i) {
      const float t = static_cast<float>(i) / 400.0f * 2.0f * std::numbers::pi_v<float>;
      const Point at{40.0f + 30.0f * std::sin(3.0f * t + 0.4f), 30.0f + 22.0f * std::sin(2.0f * t)};
      i == 0 ? p.move_to(at) : p.line_to(at);
    }
  });
  struct Case {
    const char* name;
    const Path* path;
    float width;  // 0: filled
    float scale;
  };
  const Case cases[] = {
      {"line, 1 wide, scale 1", &line, 1.0f, 1.0f},   {"line, 5 wide, scale 1", &line, 5.0f, 1.0f},
      {"line, 1 wide, scale 2", &line, 1.0f, 2.0f},   {"line, 5 wide, scale 2", &line, 5.0f, 2.0f},
      {"trace, 1 wide, scale 1", &trace, 1.0f, 1.0f}, {"trace, 5 wide, scale 1", &trace, 5.0f, 1.0f},
      {"trace, 1 wide, scale 2", &trace, 1.0f, 2.0f}, {"trace, 5 wide, scale 2", &trace, 5.0f, 2.0f},
      {"area, scale 1", &area, 0.0f, 1.0f},           {"area, scale 2", &area, 0.0f, 2.0f},
      {"area, scale 1.5", &area, 0.0f, 1.5f},         {"dots, scale 1", &dots, 0.0f, 1.0f},
      {"dots, scale 2", &dots, 0.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto render = [&](bool coarse) {
      Frame f({100, 60});
      if (c.width > 0.0f) {
        f.stroke(*c.path, Stroke{kBlack, c.width, coarse});
      } else if (coarse) {
        f.fill_coarse(*c.path, kBlack);
      } else {
        f.fill(*c.path, kBlack);
      }
      f.stroke(Path::line({86.2f, 10.3f}, {97.7f, 50.6f}), Stroke{kBlack, c.width});
      const Geometry g = std::move(f).into_geometry();
      Scene s({100, 60}, c.scale);
      s.renderer.start_frame({0, 0, 100, 60});
      s.renderer.draw_geometry(g, {0.0f, 0.0f});
      s.present();
      std::vector<int> coverage;
      for (uint32_t p : s.pixels()) coverage.push_back(255 - static_cast<int>((p >> 16) & 0xff));
      return std::pair{coverage, s.surface.width()};
    };
    // Plain names, not a structured binding: the lambda below captures them.
    const auto rendered = render(false);
    const std::vector<int>& fine = rendered.first;
    const auto w = rendered.second;
    const std::vector<int> coarse = render(true).first;
    ASSERT_EQ(fine.size(), coarse.size());
    const auto h = static_cast<uint32_t>(fine.size() / w);
    // Whether every pixel of the 3 x 3 block around (x, y) has coverage `v`.
    const auto block_is = [&](uint32_t x, uint32_t y, int v) {
      for (uint32_t yy = y - 1; yy <= y + 1; ++yy)
        for (uint32_t xx = x - 1; xx <= x + 1; ++xx)
          if (fine[static_cast<size_t>(yy) * w + xx] != v) return false;
      return true;
    };
    // Right of the traced area: the stroke drawn after.
    const auto witness = static_cast<uint32_t>(84.0f * c.scale);
    size_t interior = 0, empty = 0, inner_changed = 0, edges_changed = 0, witness_changed = 0;
    int largest = 0;
    long fine_total = 0, coarse_total = 0;
    for (uint32_t y = 1; y + 1 < h; ++y) {
      for (uint32_t x = 1; x + 1 < w; ++x) {
        const size_t k = static_cast<size_t>(y) * w + x;
        if (x >= witness) {
          witness_changed += coarse[k] != fine[k];
          continue;
        }
        fine_total += fine[k];
        coarse_total += coarse[k];
        const bool in = block_is(x, y, 255), out = block_is(x, y, 0);
        interior += in;
        empty += out;
        if (in || out) {
          inner_changed += coarse[k] != fine[k];
        } else {
          edges_changed += coarse[k] != fine[k];
          largest = std::max(largest, std::abs(coarse[k] - fine[k]));
        }
      }
    }
    EXPECT_GT(empty, 0u);
    if (c.width * c.scale >= 5.0f || (c.width == 0.0f && c.path == &area)) {
      EXPECT_GT(interior, 0u);
    }
    EXPECT_EQ(inner_changed, 0u) << "pixels inside or away from the stroke changed";
    EXPECT_GT(edges_changed, 0u) << "the coarse stroke drew as the default one";
    // Coverage sampled on a 4 x 4 grid is off by up to about 2/5 at an edge
    // (a fill's small dots, a little more).
    EXPECT_LE(largest, c.width > 0.0f ? 102 : 115) << "an edge pixel's coverage differs too much";
    EXPECT_EQ(witness_changed, 0u) << "a default stroke drawn after a coarse one changed";
    EXPECT_NEAR(static_cast<double>(coarse_total), static_cast<double>(fine_total), 0.03 * fine_total);
  }
}

// A window drawing without antialiasing draws coarse-edged strokes and fills
// without it too, pixel for pixel as its default ones.
TEST(Render, CoarseEdgedStrokeAndFillKeepAWindowsAntialiasingOff) {
  for (const bool filled : {false, true})
    for (float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(scale);
      SCOPED_TRACE(filled ? "fill" : "stroke");
      const auto render = [&](bool coarse) {
        Frame f({80, 60});
        const Path curve = Path::build([](PathBuilder& p) {
          p.move_to({5.3f, 50.2f});
          p.bezier_curve_to({20.1f, -10.0f}, {50.7f, 70.0f}, {74.6f, 8.1f});
        });
        if (!filled) {
          f.stroke(curve, Stroke{kBlack, 3.0f, coarse});
        } else if (coarse) {
          f.fill_coarse(curve, kBlack);
        } else {
          f.fill(curve, kBlack);
        }
        const Geometry g = std::move(f).into_geometry();
        Scene s({80, 60}, scale);
        s.renderer.set_antialiasing(false);
        s.renderer.start_frame({0, 0, 80, 60});
        s.renderer.draw_geometry(g, {0.0f, 0.0f});
        s.present();
        return s.pixels();
      };
      const std::vector<uint32_t> fine = render(false), coarse = render(true);
      EXPECT_TRUE(fine == coarse);
      size_t grey = 0;
      for (uint32_t p : coarse) grey += (p & 0xffffff) != 0 && (p & 0xffffff) != 0xffffff;
      EXPECT_EQ(grey, 0u) << "antialiased pixels in a window drawing without antialiasing";
    }
}

// Arcs of one radius and sweep about many centres (a scope's dots), arcs of
// other radii among them and arcs joined to a line before them, drawn through
// the compositor as Cairo draws each arc itself, within two levels (an
// outline moved by a 256th of a pixel may change a sample row's crossing).
TEST(Render, ArcsAboutManyCentresDrawAsCairoDrawsEachOfThem) {
  constexpr float kPi = std::numbers::pi_v<float>;
  struct Arc {
    Point centre;
    float radius, from, to;
    bool joined;  // a line to its centre's left first
  };
  std::vector<Arc> arcs;
  for (int i = 0; i < 150; ++i) {
    const float x = 4.0f + 0.61f * static_cast<float>(i), y = 30.0f + 24.0f * std::sin(0.29f * i);
    arcs.push_back({{x, y}, i % 7 == 3 ? 2.6f : 1.15f, 0.0f, 2.0f * kPi, false});
    if (i % 25 == 0) arcs.push_back({{x + 3.3f, 12.4f}, 4.2f, 0.75f * kPi, 2.25f * kPi, true});
  }
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    const auto path = [&](auto&& move_to, auto&& line_to, auto&& arc, auto&& close) {
      for (const Arc& a : arcs) {
        if (a.joined) {
          move_to(a.centre.x - 6.0f, a.centre.y + 2.0f);
          line_to(a.centre.x - 4.0f, a.centre.y + 3.0f);
        } else {
          move_to(a.centre.x + a.radius, a.centre.y);
        }
        arc(a.centre.x, a.centre.y, a.radius, a.from, a.to);
        close();
      }
    };
    const Color ink{0.1f, 0.5f, 0.9f, 0.55f};
    Frame f({100, 60});
    f.fill(Path::build([&](PathBuilder& p) {
             path(
                 [&](float x, float y) {
                   p.move_to({x, y});
                 },
                 [&](float x, float y) {
                   p.line_to({x, y});
                 },
                 [&](float x, float y, float r, float a0, float a1) {
                   p.arc({x, y}, r, a0, a1);
                 },
                 [&] { p.close(); });
           }),
           ink);
    const Geometry g = std::move(f).into_geometry();
    Scene s({100, 60}, scale);
    s.renderer.start_frame({0, 0, 100, 60});
    s.renderer.draw_geometry(g, {0.0f, 0.0f});
    s.present();

    // The same path with cairo_arc, on the white the compositor clears to.
    const int w = static_cast<int>(s.surface.width()), h = static_cast<int>(s.surface.height());
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_tolerance(cr, 0.25);
    cairo_scale(cr, scale, scale);
    cairo_rectangle(cr, 0, 0, 100, 60);
    cairo_clip(cr);
    path([&](double x, double y) { cairo_move_to(cr, x, y); }, [&](double x, double y) { cairo_line_to(cr, x, y); },
         [&](double x, double y, double r, double a0, double a1) { cairo_arc(cr, x, y, r, a0, a1); },
         [&] { cairo_close_path(cr); });
    cairo_set_source_rgba(cr, ink.r, ink.g, ink.b, ink.a);
    cairo_fill(cr);
    cairo_surface_flush(target);
    const auto* reference = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target));
    const int stride = cairo_image_surface_get_stride(target) / 4;
    const std::vector<uint32_t> drawn = s.pixels();
    size_t far = 0, inked = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t want = reference[static_cast<size_t>(y) * stride + x];
        far += !near(drawn[static_cast<size_t>(y) * w + x], want, 2);
        inked += (want & 0xffffff) != 0xffffff;
      }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    EXPECT_GT(inked, static_cast<size_t>(w * h / 20)) << "the arcs drew nothing";
    EXPECT_EQ(far, 0u) << "pixels more than two levels from Cairo's own arcs";
  }
}

TEST(Render, ImagesTranslationsAndClipLayers) {
  Scene s({100, 60}, 2.0f);
  // A 2 × 2 image, premultiplied ARGB: red, green / blue, white.
  auto image = std::make_shared<ImageData>(ImageData{2, 2, {argb(kRed), argb(kGreen), argb(kBlue), argb(kWhite)}});
  s.renderer.start_frame({0, 0, 100, 60});
  s.renderer.fill_quad(Quad{{0, 0, 100, 60}, kBlack, {}});
  s.renderer.with_translation({10, 10}, [&] {
    // Clipped to the left half of the image: its right column is cut off.
    s.renderer.with_layer({0, 0, 20, 40}, [&] { s.renderer.draw_image(image, {0, 0, 40, 40}); });
    s.renderer.fill_quad(Quad{{50, 0, 10, 10}, kGreen, {}});
  });
  s.renderer.fill_quad(Quad{{80, 40, 10, 10}, kBlue, {}});  // after the translation ends
  s.present();
  struct Probe {
    Point p;
    Color expected;
  };
  const Probe probes[] = {
      {{15, 15}, kRed},   {{15, 45}, kBlue},  {{40, 15}, kBlack},  // the cut-off column
      {{40, 45}, kBlack}, {{65, 15}, kGreen}, {{85, 45}, kBlue},  {{55, 15}, kBlack},
  };
  for (const auto& pr : probes) {
    EXPECT_TRUE(near(s.at(pr.p.x, pr.p.y), argb(pr.expected), 40)) << pr.p.x << ", " << pr.p.y;
  }
}

TEST(Render, IconFontDrawsItsGlyphsFromTheEmbeddedFile) {
  Scene s({40, 40}, 1.0f);
  ASSERT_TRUE(s.renderer.text().has_icon_font());
  ASSERT_GT(icon_font_data().size(), 10000u);
  const Rectangle b{4, 4, 32, 32};
  auto draw = [&](std::string glyph) {
    s.renderer.start_frame({0, 0, 40, 40});
    s.renderer.fill_text(glyph, b, 24, 1.0f, Font::named(kIconFamily), TextAlign::Center, TextAlign::Center, kBlack, b);
    s.present();
    return s.count({0, 0, 40, 40}, argb(kBlack), 160);
  };
  // U+E1B2 (an "x"): two strokes corner to corner, so ink on the diagonal.
  const size_t ink = draw("\xee\x86\xb2");
  EXPECT_GT(ink, 20u);
  EXPECT_TRUE(near(s.at(20, 20), argb(kBlack), 160));
  EXPECT_GT(s.renderer.text().measure("\xee\x86\xb2", TextParams{24, 1.0f, Font::named(kIconFamily)}).width, 10.0f);
}

TEST(Render, NonFiniteNumberDropsOnlyItsOwnPrimitive) {
  Scene s({100, 100}, 1.0f);
  s.renderer.start_frame({0, 0, 100, 100});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 100; ++i) {
    Rectangle r{static_cast<float>(i % 10) * 10 + 1, static_cast<float>(i / 10) * 10 + 1, 8, 8};
    if (i == 37) r.width = nan;
    s.renderer.fill_quad(Quad{r, kBlue, Border{kRed, i == 55 ? nan : 0.0f, {}}});
  }
  s.present();
  EXPECT_EQ(s.renderer.dropped(), 2u);
  size_t drawn = 0;
  for (int i = 0; i < 100; ++i) drawn += near(s.at(i % 10 * 10 + 5, i / 10 * 10 + 5), argb(kBlue));
  EXPECT_EQ(drawn, 98u);

  // On a canvas: a path through a NaN point (a knob whose range is empty)
  // goes; the next path is drawn.
  Frame f({100, 100});
  f.fill(Path::rectangle({0, 0}, {50, nan}), kRed);
  f.stroke(Path::line({0, 0}, {nan, 10}), Stroke{kRed, 2});
  f.fill(Path::rectangle({10, 10}, {30, 30}), kGreen);
  EXPECT_EQ(f.dropped(), 2u);
  s.renderer.start_frame({0, 0, 100, 100});
  s.renderer.draw_geometry(std::move(f).into_geometry(), {0, 0});
  s.renderer.fill_quad(Quad{{60, 60, 20, 20}, kBlue, {}});
  s.present();
  EXPECT_TRUE(near(s.at(25, 25), argb(kGreen)));
  EXPECT_TRUE(near(s.at(70, 70), argb(kBlue)));
}

TEST(Render, InvalidUtf8IsDrawnWithReplacementMarks) {
  Scene bad({120, 40}, 1.0f), good({120, 40}, 1.0f);
  const Rectangle b{4, 4, 112, 32};
  bad.renderer.start_frame({0, 0, 120, 40});
  bad.renderer.fill_text("ab\xff\xc3(", b, 16, 1.3f, Font{}, TextAlign::Start, TextAlign::Start, kBlack, b);
  bad.present();
  good.renderer.start_frame({0, 0, 120, 40});
  good.renderer.fill_text("ab\xef\xbf\xbd\xef\xbf\xbd(", b, 16, 1.3f, Font{}, TextAlign::Start, TextAlign::Start,
                          kBlack, b);
  good.present();
  EXPECT_EQ(bad.pixels(), good.pixels());
  EXPECT_GT(bad.count({0, 0, 120, 40}, argb(kBlack), 100), 10u);
  EXPECT_EQ(bad.renderer.text().measure("a\xff", TextParams{}),
            good.renderer.text().measure("a\xef\xbf\xbd", TextParams{}));
}

TEST(Render, WindowThreadsShapeAndDrawTextAtTheSameTimeEachWithItsOwnFonts) {
  // Each window thread has its own renderer, font map and layouts; several
  // drawing at once give what one alone gives.
  auto draw = [](std::vector<uint32_t>& out) {
    Scene s({160, 60}, 1.0f);
    for (int i = 0; i < 30; ++i) {
      s.renderer.start_frame({0, 0, 160, 60});
      const std::string text = "Thread text " + std::to_string(i % 3) + " \xe2\x80\x94 w\xc3\xa4ve";
      s.renderer.fill_text(text, {4, 4, 150, 50}, 13, 1.3f, Font{}, TextAlign::Center, TextAlign::Center, kBlack,
                           {0, 0, 160, 60});
      s.present();
    }
    out = s.pixels();
  };
  std::vector<std::vector<uint32_t>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back(draw, std::ref(r));
  for (auto& t : threads) t.join();
  std::vector<uint32_t> alone;
  draw(alone);
  for (const auto& r : results) EXPECT_EQ(r, alone);
}

// Heap bytes in use in the process.
size_t heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// What one window's thread draws in its life: text at two sizes, bold and
// not, icons at two sizes drawn and measured, at the window's scale; the
// icons drawn alike on every thread.
std::vector<uint32_t> window_life(float scale) {
  std::vector<uint32_t> icons;
  std::thread([&] {
    Scene s({200, 80}, scale);
    s.renderer.start_frame({0, 0, 200, 80});
    s.renderer.fill_text("Frequency 4.0 kHz", {4, 4, 190, 20}, 13, 1.3f, Font{}, TextAlign::Start, TextAlign::Start,
                         kBlack, {0, 0, 200, 80});
    s.renderer.fill_text("Sub kick", {4, 24, 190, 24}, 16, 1.3f, Font{nullptr, true, false}, TextAlign::Start,
                         TextAlign::Start, kBlack, {0, 0, 200, 80});
    for (float size : {14.0f, 24.0f}) {
      const Rectangle b{size < 20 ? 4.0f : 40.0f, 50, size, size};
      s.renderer.fill_text("\xee\x86\xb2\xee\x86\xb2", b, size, 1.0f, Font::named(kIconFamily), TextAlign::Center,
                           TextAlign::Center, kBlack, b);
      EXPECT_GT(s.renderer.text().measure("\xee\x86\xb2", TextParams{size, 1.0f, Font::named(kIconFamily)}).width,
                size / 2);
    }
    s.present();
    const std::vector<uint32_t> all = s.pixels();
    const auto width = static_cast<size_t>(s.surface.width());
    for (size_t y = static_cast<size_t>(50 * scale); y < static_cast<size_t>(80 * scale); ++y)
      icons.insert(icons.end(), all.begin() + static_cast<std::ptrdiff_t>(y * width),
                   all.begin() + static_cast<std::ptrdiff_t>(y * width + static_cast<size_t>(80 * scale)));
  }).join();
  return icons;
}

TEST(Render, WindowThreadsMadeAndEndedAHundredTimesLeaveNoFontsBehind) {
  // The first windows load what the process keeps (the font configuration,
  // the shared icon face and the scaled fonts cairo keeps for reuse).
  const std::vector<uint32_t> icons1 = window_life(1.0f), icons2 = window_life(2.0f);
  for (int i = 0; i < 4; ++i) window_life(i % 2 ? 1.0f : 2.0f);
  const size_t before = heap_bytes();
  for (int i = 0; i < 100; ++i) {
    const std::vector<uint32_t> icons = window_life(i % 2 ? 1.0f : 2.0f);
    if (i < 2) {
      EXPECT_EQ(icons, i % 2 ? icons1 : icons2) << "the icons drawn differ at window " << i;
    }
  }
  const size_t after = heap_bytes();
  std::printf("[ windows  ] heap %zu bytes before, %zu after 100 windows (%+.1f KiB per window)\n", before, after,
              (static_cast<double>(after) - static_cast<double>(before)) / 100.0 / 1024.0);
  EXPECT_LT(after, before + (size_t{256} << 10)) << "a window's fonts stay after it ends";

  // Windows at the same time draw the shared icon face alike.
  std::vector<std::vector<uint32_t>> results(4);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < results.size(); ++k)
    threads.emplace_back([&results, k] { results[k] = window_life(k % 2 ? 1.0f : 2.0f); });
  for (auto& t : threads) t.join();
  for (size_t k = 0; k < results.size(); ++k) EXPECT_EQ(results[k], k % 2 ? icons1 : icons2) << k;
}

void* refuse(size_t) { return nullptr; }

TEST(Render, OversizedSurfaceIsCappedAndAFailedAllocationIsLost) {
  CpuSurface surface;
  surface.set_allocator(&refuse);
  EXPECT_EQ(surface.configure(40000, 40000), PresentOutcome::Lost);
  // Computed without 32-bit overflow, at X's largest side.
  EXPECT_EQ(surface.last_request_bytes(), size_t{32767} * 32767 * 4);
  EXPECT_FALSE(surface.has_buffer());
  Renderer renderer;
  renderer.start_frame({0, 0, 10, 10});
  CpuCompositor compositor;
  EXPECT_EQ(compositor.present(renderer, surface, Viewport{10, 10, 1.0f}, kWhite), PresentOutcome::Lost);
  surface.set_allocator(nullptr);
  EXPECT_EQ(surface.configure(10, 10), PresentOutcome::Presented);
  EXPECT_EQ(compositor.present(renderer, surface, Viewport{10, 10, 1.0f}, kWhite), PresentOutcome::Presented);
  // A viewport that no longer matches the surface asks for a new configure.
  EXPECT_EQ(compositor.present(renderer, surface, Viewport{20, 10, 1.0f}, kWhite), PresentOutcome::Outdated);
}

TEST(Render, ChangedPrimitiveRedrawsOnlyItsRegionAndMatchesAFullRedraw) {
  auto frame = [](Renderer& r, Color second) {
    r.start_frame({0, 0, 200, 100});
    r.fill_quad(Quad{{10, 10, 50, 50}, kBlue, Border{kBlack, 2, Radius::all(8)}});
    r.fill_quad(Quad{{100, 20, 40, 30}, second, Border{kBlack, 1, Radius::all(4)}});
    r.fill_text("text", {10, 70, 100, 20}, 14, 1.3f, Font{}, TextAlign::Start, TextAlign::Start, kBlack,
                {10, 70, 100, 20});
  };
  Scene s({200, 100}, 2.0f), fresh({200, 100}, 2.0f);
  frame(s.renderer, kRed);
  s.present();
  frame(s.renderer, kGreen);
  s.present();
  ASSERT_TRUE(s.compositor.last().drew);
  const Rectangle d = s.compositor.last().damage;
  EXPECT_LE(d.x, 100.0f);
  EXPECT_GE(d.right(), 140.0f);
  EXPECT_LT(d.width * d.height, 200.0f * 100.0f / 4);
  frame(fresh.renderer, kGreen);
  fresh.present();
  EXPECT_EQ(s.pixels(), fresh.pixels());
}

// Texts whose clip is the whole window (labels outside any layer) beside,
// under and around a quad that changes: laid out every way a text can reach
// past its bounds (centred and right-aligned, a word longer than its bounds,
// centred or bottom-aligned in a short box, large glyphs), each is drawn
// again wherever its glyphs meet the redrawn region, so the pixels are those
// of a full redraw; a label far from the change is not drawn again.
TEST(Render, TextsWithAWindowWideClipAreRedrawnWhereTheirGlyphsMeetTheChange) {
  struct Label {
    const char* text;
    Rectangle bounds;
    float size;
    TextAlign horizontal, vertical;
  };
  const Label labels[] = {
      {"Stereo", {4, 90, 40, 16}, 12, TextAlign::Start, TextAlign::Start},  // far away
      {"Threshold", {60, 30, 20, 10}, 14, TextAlign::Center, TextAlign::Center},
      {"Overlong", {120, 44, 10, 12}, 16, TextAlign::End, TextAlign::End},
      {"Wg", {92, 52, 30, 4}, 22, TextAlign::Start, TextAlign::Center},
      {"-12.0 dB", {141, 25, 40, 14}, 13, TextAlign::Start, TextAlign::Start},
  };
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    auto frame = [&](Renderer& r, Color changing) {
      r.start_frame({0, 0, 200, 110});
      r.fill_quad(Quad{{0, 0, 200, 110}, Color{0.9f, 0.9f, 0.85f, 1}, Border{}});
      r.fill_quad(Quad{{100, 30, 40, 20}, changing, Border{}});
      for (const Label& l : labels)
        r.fill_text(l.text, l.bounds, l.size, 1.2f, Font{}, l.horizontal, l.vertical, kBlack, {0, 0, 200, 110});
    };
    Scene s({200, 110}, scale), fresh({200, 110}, scale);
    frame(s.renderer, kRed);
    s.present();
    frame(s.renderer, kGreen);
    s.present();
    ASSERT_TRUE(s.compositor.last().drew);
    EXPECT_LT(s.compositor.last().damage.width * s.compositor.last().damage.height, 200.0f * 110.0f / 4);
    frame(fresh.renderer, kGreen);
    fresh.present();
    EXPECT_EQ(s.pixels(), fresh.pixels());
  }
}

// Changes far apart (a meter at each side of a window) are redrawn as
// separate regions, not as the box around both; a primitive that appears or
// goes redraws its own segment, not the window. Either way the pixels are
// those of a full redraw.
TEST(Render, SeparateChangesRedrawSeparateRegionsAndMatchAFullRedraw) {
  struct Case {
    const char* what;
    bool bar_shown;     // a third quad in the meters' segment of the second frame
    Color left, right;  // the second frame's meter colours
    uint32_t regions;   // redrawn
    float most_area;    // of the window, at most
  };
  const Case cases[] = {
      {"both meters change", false, kGreen, kGreen, 2, 0.1f},
      {"one meter changes", false, kGreen, kRed, 1, 0.05f},
      {"a bar appears between the meters", true, kRed, kRed, 3, 0.5f},
  };
  auto frame = [](Renderer& r, Color left, Color right, bool bar) {
    r.start_frame({0, 0, 400, 300});
    r.fill_quad(Quad{{100, 100, 200, 100}, kBlue, Border{kBlack, 1, Radius::all(4)}});
    r.fill_text("middle", {120, 130, 100, 20}, 14, 1.3f, Font{}, TextAlign::Start, TextAlign::Start, kBlack,
                {120, 130, 100, 20});
    r.start_layer({0, 0, 400, 40});
    r.fill_quad(Quad{{5, 5, 30, 30}, left, Border{}});
    r.fill_quad(Quad{{365, 5, 30, 30}, right, Border{}});
    if (bar) r.fill_quad(Quad{{180, 5, 40, 30}, kGreen, Border{}});
    r.end_layer();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s({400, 300}, 2.0f), fresh({400, 300}, 2.0f);
    frame(s.renderer, kRed, kRed, false);
    s.present();
    frame(s.renderer, c.left, c.right, c.bar_shown);
    s.present();
    const PresentStats& st = s.compositor.last();
    ASSERT_TRUE(st.drew);
    EXPECT_EQ(st.regions, c.regions);
    EXPECT_LE(st.damage.y + st.damage.height, 42.0f) << "the middle was redrawn";
    if (c.regions > 1) {
      EXPECT_GT(st.damage.width, 300.0f) << "the box around both meters";
    }
    if (c.regions == 1) {
      EXPECT_LE(st.damage.width * st.damage.height, 400.0f * 300.0f * c.most_area);
    }
    frame(fresh.renderer, c.left, c.right, c.bar_shown);
    fresh.present();
    EXPECT_EQ(s.pixels(), fresh.pixels());
  }
}

// A view of many widgets, texts among them, and a cached canvas.
Element<Msg> busy_view() {
  std::vector<Element<Msg>> rows;
  for (int r = 0; r < 10; ++r) {
    std::vector<Element<Msg>> cells;
    for (int c = 0; c < 8; ++c) {
      cells.push_back(element(
          Container<Msg>(element(Text<Msg>("cell " + std::to_string(r * 8 + c) + " with a longer label").size(11)))
              .width(Length::fill())
              .padding(Padding::all(2))
              .style(ContainerStyle{Color{0.9f, 0.9f, 0.95f, 1}, Border{kBlack, 1, Radius::all(3)}, std::nullopt})));
    }
    rows.push_back(element(Row<Msg>(std::move(cells)).spacing(4).width(Length::fill())));
  }
  rows.push_back(element(Canvas<Msg, Drawing>(Drawing{}, Length::fixed(200), Length::fixed(100))));
  return element(Column<Msg>(std::move(rows)).spacing(4).padding(Padding::all(6)).width(Length::fill()));
}

TEST(Render, UnchangedFrameAfterWarmUpRasterisesShapesAndAllocatesNothing) {
  Scene s({640, 480}, 1.0f);
  auto ui = UiTree<Msg>::build(busy_view(), s.viewport.logical(), UiCache{}, s.renderer);
  std::vector<Msg> messages;
  std::vector<Status> statuses;
  Clipboard clipboard;
  const std::vector<Event> redraw = {ui::input::RedrawRequested{}};
  auto frame = [&] {
    ui.update(redraw, Cursor::unavailable(), s.renderer, clipboard, messages, statuses);
    ui.draw(s.renderer, Theme{}, Style{kBlack}, Cursor::unavailable());
    return s.compositor.present(s.renderer, s.surface, s.viewport, kWhite);
  };
  ASSERT_EQ(frame(), PresentOutcome::Presented);
  ASSERT_TRUE(s.compositor.last().drew);
  ASSERT_EQ(frame(), PresentOutcome::Presented);  // warm-up
  const uint64_t shaped = s.renderer.text().shaped();
  testhost::AllocWatch::begin_counting();
  const auto result = frame();
  const size_t allocations = testhost::AllocWatch::allocations();
  const size_t frees = testhost::AllocWatch::frees();
  testhost::AllocWatch::end_counting();
  EXPECT_EQ(result, PresentOutcome::Presented);
  EXPECT_FALSE(s.compositor.last().drew);
  EXPECT_EQ(s.renderer.text().shaped(), shaped);
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
}

}  // namespace
}  // namespace orvane::ui
