// What the sample editor costs on a ten-minute 48 kHz stereo clip: one edit
// (a gain step, rendered) with 1, 10 and 100 actions already in the list,
// beside copying the clip once per action (the cost of snapshots that copy
// the samples); and a frame of a selection drag at 1100 x 420 zoomed to one
// second and with the whole clip in view, as a fraction of the window's 15 ms
// frame, beside one fill of the same surface. The edits and copies are
// Google Benchmark's own loops: Time is wall time per edit, CPU the
// thread's CPU time.
//
// Times (frame_timing.h), on the benchmark's own thread as the window
// thread, as fractions of the 15 ms frame: p50_frame and p99_frame, the
// median and 99th percentile of a frame's wall time; p50_cpu and p99_cpu,
// the same of the thread's CPU time, which on a loaded machine leaves out
// the waits for a core and is the figure to compare there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "frame_timing.h"
#include "sample_editor/sample_editor.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

namespace {

using namespace orvane;
using bench_editors::measure_frames;
using namespace orvane::sample_editor;

constexpr uint64_t kFrames = 10ull * 60 * 48000;

std::shared_ptr<const std::vector<float>> ten_minutes() {
  static const auto clip = [] {
    auto v = std::make_shared<std::vector<float>>(kFrames * 2);
    for (uint64_t i = 0; i < kFrames; ++i) {
      const float s = 0.5f * std::sin(static_cast<float>(i % 48000) * 0.0575f);
      (*v)[2 * i] = s;
      (*v)[2 * i + 1] = -s;
    }
    return std::shared_ptr<const std::vector<float>>(std::move(v));
  }();
  return clip;
}

State loaded() {
  State st;
  st.document = load_document(EditorPayload{"ten minutes", ten_minutes(), 2, 48000}, std::nullopt);
  return st;
}

void BM_EditHoldingActions(benchmark::State& state) {
  State st = loaded();
  const int held = static_cast<int>(state.range(0));
  for (int i = 0; i < held; ++i)
    (void)update(st, msg::ApplyEdit{{EditKind::GainDb, 1000, 48000, i % 2 ? 0.5f : -0.5f}});
  st.document->rendered();
  bool up = false;
  for (auto _ : state) {
    up = !up;
    (void)update(st, up ? Message(msg::IncreaseVolume{}) : Message(msg::DecreaseVolume{}));
    benchmark::DoNotOptimize(st.document->rendered().get());
  }
}
BENCHMARK(BM_EditHoldingActions)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(6);

// The baseline: one copy of the clip per action held.
void BM_CopyPerAction(benchmark::State& state) {
  const auto clip = ten_minutes();
  std::vector<float> copy(clip->size());
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      std::memcpy(copy.data(), clip->data(), clip->size() * sizeof(float));
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_CopyPerAction)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(6);

constexpr float kWidth = 1100.0f, kHeight = 420.0f;

// Args: scale, zoomed (1: one second of the clip in view; 0: the whole clip).
void BM_DragFrame(benchmark::State& state) {
  const float scale = static_cast<float>(state.range(0));
  State st = loaded();
  // A drag under way.
  if (state.range(1) != 0) st.zoom = std::pair{0.5f, 0.5f + 1.0f / 600.0f};
  (void)update(st, msg::SelectionDragStarted{0.2f});
  ui::Renderer renderer;
  ui::CpuSurface surface;
  ui::CpuCompositor compositor;
  ui::Clipboard clipboard;
  const ui::Theme theme = ui::Theme::editor();
  const ui::Viewport viewport{static_cast<uint32_t>(kWidth * scale), static_cast<uint32_t>(kHeight * scale), scale};
  (void)surface.configure(viewport.physical_width, viewport.physical_height);
  std::optional<ui::UiTree<Message>> tree;
  std::vector<Message> messages;
  std::vector<ui::Status> statuses;
  std::vector<ui::Event> redraw{ui::input::RedrawRequested{}};
  float x = 0.2f;
  measure_frames(state, [&] {
    x = x > 0.9f ? 0.2f : x + 0.003f;
    (void)update(st, msg::SelectionDragged{x});
    ui::UiCache cache = tree ? std::move(*tree).into_cache() : ui::UiCache{};
    tree.emplace(ui::UiTree<Message>::build(editor_view(st), viewport.logical(), std::move(cache), renderer));
    tree->update(redraw, ui::Cursor::unavailable(), renderer, clipboard, messages, statuses);
    messages.clear();
    tree->draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    benchmark::DoNotOptimize(compositor.present(renderer, surface, viewport, theme.palette.background));
  });
}
BENCHMARK(BM_DragFrame)->ArgNames({"scale", "zoomed"})->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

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
    benchmark::DoNotOptimize(compositor.present(
        renderer, surface, viewport, flip ? ui::Color{0.1f, 0.1f, 0.12f, 1} : ui::Color{0.1f, 0.1f, 0.13f, 1}));
  });
}
BENCHMARK(BM_OneFillBaseline)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
