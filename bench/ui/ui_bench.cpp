// What an editor frame costs on the CPU: a 1000-widget editor (containers,
// texts and cached canvases) at 1100 × 740 logical pixels, at scales 1 and 2,
// redrawn in full and presented unchanged, as a fraction of a 60 fps frame
// (16.7 ms), beside a baseline that fills the same surface with one colour.
//
// Timing (block_measure.h with one frame as the "block"), on the
// benchmark's own thread as the window thread: rt_fraction and
// worst_rt_fraction are a frame's wall time (mean and slowest) over the
// 16.7 ms frame, cpu_rt_fraction the mean by the thread's CPU time, the
// figure to compare on a shared machine.
#include <benchmark/benchmark.h>

#include <numbers>
#include <string>
#include <vector>

#include "block_measure.h"
#include "ui/canvas.h"
#include "ui/compositor.h"
#include "ui/layout_widgets.h"
#include "ui/user_interface.h"

namespace {

using namespace orvane::ui;
using Msg = int;

constexpr float kWidth = 1100.0f, kHeight = 740.0f;
constexpr double kFramesPerSecond = 60.0;

// A knob-like dial: a cached ring and a value arc.
struct Dial {
  struct State {
    GeometryCache cache;
  };
  float value = 0.5f;
  void draw(const State& s, Renderer&, const Theme&, Rectangle bounds, Cursor, CanvasOutput& out) const {
    const float v = value;
    out.draw(s.cache.draw(bounds.size(), [v](Frame& f) {
      const Point c = f.center();
      const float r = std::min(f.width(), f.height()) / 2 - 3;
      f.stroke(Path::circle(c, r), Stroke{Color{0.3f, 0.3f, 0.35f, 1}, 3});
      const float start = 0.75f * std::numbers::pi_v<float>;
      f.stroke(Path::build([&](PathBuilder& p) { p.arc(c, r, start, start + v * 1.5f * std::numbers::pi_v<float>); }),
               Stroke{Color{0.9f, 0.6f, 0.1f, 1}, 3});
    }));
  }
  std::optional<CanvasAction<Msg>> update(State&, const Event&, Rectangle, Cursor) const { return std::nullopt; }
  MouseInteraction mouse_interaction(const State&, Rectangle, Cursor) const { return MouseInteraction::None; }
};

// 200 cells of container, column, name, dial and value: 1000 widgets, plus the
// rows and the outer column.
Element<Msg> editor_view() {
  std::vector<Element<Msg>> rows;
  for (int r = 0; r < 10; ++r) {
    std::vector<Element<Msg>> cells;
    for (int c = 0; c < 20; ++c) {
      const int i = r * 20 + c;
      std::vector<Element<Msg>> parts;
      parts.push_back(element(Text<Msg>("Param " + std::to_string(i)).size(10)));
      parts.push_back(
          element(Canvas<Msg, Dial>(Dial{static_cast<float>(i % 17) / 16.0f}, Length::fixed(36), Length::fixed(36))));
      parts.push_back(element(Text<Msg>(std::to_string(i * 3) + ".0 dB").size(10)));
      cells.push_back(
          element(Container<Msg>(element(Column<Msg>(std::move(parts)).spacing(2).align_items(Alignment::Center)))
                      .width(Length::fill())
                      .padding(Padding::all(3))
                      .style(ContainerStyle{Color{0.16f, 0.17f, 0.2f, 1},
                                            Border{Color{0.3f, 0.3f, 0.35f, 1}, 1, Radius::all(4)},
                                            Color{0.9f, 0.9f, 0.9f, 1}})));
    }
    rows.push_back(element(Row<Msg>(std::move(cells)).spacing(4).width(Length::fill())));
  }
  return element(Column<Msg>(std::move(rows)).spacing(4).padding(Padding::all(8)).width(Length::fill()));
}

struct Editor {
  Renderer renderer;
  CpuSurface surface;
  CpuCompositor compositor;
  Viewport viewport;
  std::optional<UiTree<Msg>> ui;
  std::vector<Msg> messages;
  std::vector<Status> statuses;
  Clipboard clipboard;
  std::vector<Event> redraw{orvane::ui::input::RedrawRequested{}};

  explicit Editor(float scale) {
    viewport = {static_cast<uint32_t>(kWidth * scale), static_cast<uint32_t>(kHeight * scale), scale};
    (void)surface.configure(viewport.physical_width, viewport.physical_height);
    ui.emplace(UiTree<Msg>::build(editor_view(), viewport.logical(), UiCache{}, renderer));
  }
  // One frame as the window's loop runs it: the redraw event, the draw, the
  // presentation.
  void frame(Color background) {
    ui->update(redraw, Cursor::unavailable(), renderer, clipboard, messages, statuses);
    ui->draw(renderer, Theme{}, Style{}, Cursor::unavailable());
    benchmark::DoNotOptimize(compositor.present(renderer, surface, viewport, background));
  }
};

const Color kBackgroundA{0.1f, 0.1f, 0.12f, 1};
const Color kBackgroundB{0.1f, 0.1f, 0.13f, 1};

// A new background colour each frame forces a redraw of the whole viewport.
void BM_EditorFullRedraw(benchmark::State& state) {
  Editor e(static_cast<float>(state.range(0)));
  bool flip = false;
  orvane::bench::measure_blocks(state, 1.0, kFramesPerSecond, [&] {
    flip = !flip;
    e.frame(flip ? kBackgroundA : kBackgroundB);
  });
}
BENCHMARK(BM_EditorFullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_EditorUnchangedFrame(benchmark::State& state) {
  Editor e(static_cast<float>(state.range(0)));
  orvane::bench::measure_blocks(state, 1.0, kFramesPerSecond, [&] { e.frame(kBackgroundA); });
}
BENCHMARK(BM_EditorUnchangedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The floor: the same surface filled with one colour through the same path.
void BM_OneFillBaseline(benchmark::State& state) {
  const float scale = static_cast<float>(state.range(0));
  Renderer renderer;
  CpuSurface surface;
  CpuCompositor compositor;
  const Viewport viewport{static_cast<uint32_t>(kWidth * scale), static_cast<uint32_t>(kHeight * scale), scale};
  (void)surface.configure(viewport.physical_width, viewport.physical_height);
  bool flip = false;
  orvane::bench::measure_blocks(state, 1.0, kFramesPerSecond, [&] {
    flip = !flip;
    renderer.start_frame({0, 0, kWidth, kHeight});
    benchmark::DoNotOptimize(compositor.present(renderer, surface, viewport, flip ? kBackgroundA : kBackgroundB));
  });
}
BENCHMARK(BM_OneFillBaseline)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
