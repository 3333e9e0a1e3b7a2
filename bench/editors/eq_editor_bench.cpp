// What the equalizer's editor costs per frame at 1100 x 740 logical pixels,
// at scales 1 and 2, as fractions of the window's 15 ms frame (median and
// 99th percentile): a full redraw with 32 bands on and new spectra at every
// tick, and a tick at which nothing changed, beside the floor of one fill of
// the same surface.
//
// Times (frame_timing.h), on the benchmark's own thread as the window
// thread, as fractions of the 15 ms frame: p50_frame and p99_frame, the
// median and 99th percentile of a frame's wall time; p50_cpu and p99_cpu,
// the same of the thread's CPU time, which on a loaded machine leaves out
// the waits for a core and is the figure to compare there.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_timing.h"
#include "plugins/equalizer/editor/editor.h"
#include "plugins/equalizer/params.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

namespace {

using namespace orvane;
using bench_editors::measure_frames;
using namespace orvane::equalizer;

constexpr float kWidth = 1100.0f, kHeight = 740.0f;

const bench_editors::PresetHome kHome("eq_editor_bench");

struct EqWindow {
  std::shared_ptr<EqShared> shared = std::make_shared<EqShared>();
  std::optional<EqEditor> editor;
  ui::Renderer renderer;
  ui::CpuSurface surface;
  ui::CpuCompositor compositor;
  ui::Viewport viewport;
  std::optional<ui::UiTree<EqMessage>> tree;
  std::vector<EqMessage> messages;
  std::vector<ui::Status> statuses;
  ui::Clipboard clipboard;
  std::vector<ui::Event> redraw{ui::input::RedrawRequested{}};
  const ui::Theme theme = ui::Theme::editor();
  uint32_t generation = 0;

  explicit EqWindow(float scale) {
    for (uint32_t b = 0; b < kEqBandCount; ++b) {
      ParamStore& p = shared->params;
      p.store_raw(pid::of(pid::kOn, b), 1.0);
      p.store_raw(pid::freq(b), 25.0 * std::pow(1.23, b));
      p.store_raw(pid::gain(b), (b % 5) * 2.0 - 4.0);
      p.store_raw(pid::q(b), 0.7 + (b % 4) * 0.5);
      p.store_raw(pid::of(pid::kType, b), b % 8 == 0 ? 3.0 : 1.0);
      p.store_raw(pid::of(pid::kPlacement, b), b % 5);
    }
    shared->params.store_raw(pid::kChannels, 2.0);
    editor.emplace(shared, nullptr);
    editor->update(EqMessage{msg::SelectBand{12}});
    editor->update(EqMessage{msg::TogglePre{}});
    publish_spectra();
    viewport = {static_cast<uint32_t>(kWidth * scale), static_cast<uint32_t>(kHeight * scale), scale};
    (void)surface.configure(viewport.physical_width, viewport.physical_height);
  }
  // The engine's next analyser picture.
  void publish_spectra() {
    ++generation;
    for (uint32_t i = 0; i < kDisplayPoints; ++i) {
      const float x = static_cast<float>(i) / 191.0f;
      const float v = -20.0f - 35.0f * x - 8.0f * std::sin(20.0f * x + 0.3f * static_cast<float>(generation));
      shared->post_curves.left[i].store(v);
      shared->post_curves.right[i].store(v - 2.0f);
      shared->pre_curves.left[i].store(v + 3.0f);
      shared->pre_curves.right[i].store(v + 1.0f);
    }
  }
  // One tick as the runtime runs it: the update, the rebuilt view, the
  // redraw event, the draw and the presentation.
  void tick(ui::Color background) {
    editor->update(EqMessage{orvane::editor::Tick{}});
    ui::UiCache cache = tree ? std::move(*tree).into_cache() : ui::UiCache{};
    tree.emplace(ui::UiTree<EqMessage>::build(editor->view(), viewport.logical(), std::move(cache), renderer));
    tree->update(redraw, ui::Cursor::unavailable(), renderer, clipboard, messages, statuses);
    messages.clear();
    statuses.clear();
    tree->draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    benchmark::DoNotOptimize(compositor.present(renderer, surface, viewport, background));
  }
};

const ui::Color kBackgroundA{0.1f, 0.1f, 0.12f, 1};
const ui::Color kBackgroundB{0.1f, 0.1f, 0.13f, 1};

void BM_EqFullRedraw(benchmark::State& state) {
  EqWindow w(static_cast<float>(state.range(0)));
  bool flip = false;
  measure_frames(state, [&] {
    flip = !flip;
    w.publish_spectra();
    w.tick(flip ? kBackgroundA : kBackgroundB);
  });
}
BENCHMARK(BM_EqFullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_EqUnchangedTick(benchmark::State& state) {
  EqWindow w(static_cast<float>(state.range(0)));
  measure_frames(state, [&] { w.tick(kBackgroundA); });
}
BENCHMARK(BM_EqUnchangedTick)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The floor: the same surface filled with one colour through the same path.
void BM_OneFillBaseline(benchmark::State& state) {
  const float scale = static_cast<float>(state.range(0));
  ui::Renderer renderer;
  ui::CpuSurface surface;
  ui::CpuCompositor compositor;
  const ui::Viewport viewport{static_cast<uint32_t>(kWidth * scale), static_cast<uint32_t>(kHeight * scale), scale};
  (void)surface.configure(viewport.physical_width, viewport.physical_height);
  bool flip = false;
  measure_frames(state, [&] {
    flip = !flip;
    renderer.start_frame({0, 0, kWidth, kHeight});
    benchmark::DoNotOptimize(compositor.present(renderer, surface, viewport, flip ? kBackgroundA : kBackgroundB));
  });
}
BENCHMARK(BM_OneFillBaseline)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
