// What the synthesizer's editor costs per frame at 1000 x 700 logical
// pixels, at scales 1 and 2, as fractions of the window's 15 ms frame
// (median and 99th percentile): a full redraw after a host value moved (the
// tick of the window's refresh, the view rebuilt, drawn and composited over a
// new background), and a tick at which nothing changed, beside the floor of
// one fill of the same surface.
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
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_timing.h"
#include "plugins/synth/editor/editor.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

namespace {

using namespace orvane;
using bench_editors::measure_frames;
using namespace orvane::synth;
using Message = SynthEditor::Message;

constexpr float kWidth = 1000.0f, kHeight = 700.0f;
constexpr uint16_t kFilter1Cutoff = 32;

const bench_editors::PresetHome kHome("synth_editor_bench");

struct SynthWindow {
  std::shared_ptr<SynthSharedState> shared = std::make_shared<SynthSharedState>();
  std::optional<SynthEditor> editor;
  ui::Renderer renderer;
  ui::CpuSurface surface;
  ui::CpuCompositor compositor;
  ui::Viewport viewport;
  std::optional<ui::UiTree<Message>> tree;
  std::vector<Message> messages;
  std::vector<ui::Status> statuses;
  ui::Clipboard clipboard;
  std::vector<ui::Event> redraw{ui::input::RedrawRequested{}};
  const ui::Theme theme = ui::Theme::editor();

  explicit SynthWindow(float scale) {
    renderer.set_default_text_size(16);
    editor.emplace(shared);
    // LFO 1 armed: its routes outlined on the knobs.
    (void)editor->update(Message{gui::ModSourceClicked{0}});
    viewport = {static_cast<uint32_t>(kWidth * scale), static_cast<uint32_t>(kHeight * scale), scale};
    (void)surface.configure(viewport.physical_width, viewport.physical_height);
  }
  // One refresh as the runtime runs it: the tick, the rebuilt view, the
  // redraw event, the draw and the presentation.
  void tick(ui::Color background) {
    (void)editor->update(Message{orvane::editor::Tick{}});
    ui::UiCache cache = tree ? std::move(*tree).into_cache() : ui::UiCache{};
    tree.emplace(ui::UiTree<Message>::build(editor->view(), viewport.logical(), std::move(cache), renderer));
    tree->update(redraw, ui::Cursor::unavailable(), renderer, clipboard, messages, statuses);
    messages.clear();
    statuses.clear();
    tree->draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    benchmark::DoNotOptimize(compositor.present(renderer, surface, viewport, background));
  }
};

const ui::Color kBackgroundA{0.1f, 0.1f, 0.12f, 1};
const ui::Color kBackgroundB{0.1f, 0.1f, 0.13f, 1};

void BM_SynthFullRedraw(benchmark::State& state) {
  SynthWindow w(static_cast<float>(state.range(0)));
  bool flip = false;
  measure_frames(state, [&] {
    flip = !flip;
    // A host automation step on the filter's cutoff.
    w.shared->params.store_raw(kFilter1Cutoff, flip ? 1200.0 : 1800.0);
    w.tick(flip ? kBackgroundA : kBackgroundB);
  });
}
BENCHMARK(BM_SynthFullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SynthUnchangedTick(benchmark::State& state) {
  SynthWindow w(static_cast<float>(state.range(0)));
  measure_frames(state, [&] { w.tick(kBackgroundA); });
}
BENCHMARK(BM_SynthUnchangedTick)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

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
