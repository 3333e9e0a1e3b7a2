// What the shared widgets cost of a 15 ms frame tick, reported as
// `frame_fraction` (time per frame / 15 ms):
// - the waveform view of a ten-minute 48 kHz stereo clip at 1200 × 400, the
//   whole clip and a 1 s zoom: lanes drawn anew (a zoom, a resize, an edit)
//   with the min/max block summary beside the plain scan of every visible
//   sample, and a playback tick that keeps the summarised lanes (target 0.05);
// - a panel of 64 knobs, 4 channel meters and 2 rulers whose levels change
//   every frame, built, laid out, recorded and rasterised (target: 0.1),
//   beside presenting the same surface with nothing on it.
//
// frame_fraction is a Google Benchmark rate counter, so it divides by the
// benchmark thread's CPU time, not the wall clock: the thread's CPU time per
// frame over 15 ms. The Time column beside it is wall time per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/compositor.h"
#include "ui/layout_widgets.h"
#include "ui/user_interface.h"
#include "widgets/knob.h"
#include "widgets/meters.h"
#include "widgets/waveform.h"

namespace {

using namespace orvane;
using Msg = int;
constexpr double kFrameTick = 0.015;

void report_fraction(benchmark::State& state) {
  state.counters["frame_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrameTick,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Clip {
  std::vector<float> left, right;
  widgets::WaveformSummary left_summary, right_summary;
  Clip() {
    const size_t frames = size_t{48000} * 600;
    left.resize(frames);
    right.resize(frames);
    uint32_t x = 12345;
    for (size_t i = 0; i < frames; ++i) {
      x = x * 1664525u + 1013904223u;
      left[i] = static_cast<float>(static_cast<int32_t>(x)) * 4.6e-10f;
      right[i] = -left[i] * 0.5f;
    }
    left_summary.renew(left);
    right_summary.renew(right);
  }
};
const Clip& clip() {
  static const Clip c;
  return c;
}

// Args: summary (0 plain, 1 summary), window (0 whole clip, 1 one second),
// retained (0: each frame in fresh memory, 1: in the memory the view keeps of
// its earlier frames, as its state does; the two frames before stay held, as
// the renderer's recording and the compositor's frame on screen hold them).
// Every frame draws the lanes anew (a zoom, a resize, an edit).
void BM_WaveformFrame(benchmark::State& state) {
  const Clip& c = clip();
  widgets::WaveformData d;
  d.channels = {c.left, c.right};
  if (state.range(0)) d.summaries = {&c.left_summary, &c.right_summary};
  d.peak = 1.0f;
  d.selection = {{0.4f, 0.5f}};
  d.markers = {{1000, "Start"}, {24000000, "Loop"}};
  if (state.range(1)) {
    d.view_start = 0.5f;
    d.view_end = 0.5f + 1.0f / 600.0f;
  }
  const bool retained = state.range(2) != 0;
  ui::FrameStore store;
  ui::Geometry recorded, on_screen;
  for (auto _ : state) {
    ui::Frame f = retained ? store.frame({1200, 400}) : ui::Frame({1200, 400});
    widgets::draw_waveform(f, d);
    on_screen = std::exchange(recorded, std::move(f).into_geometry());
    benchmark::DoNotOptimize(recorded.get());
  }
  report_fraction(state);
}
BENCHMARK(BM_WaveformFrame)
    ->ArgNames({"summary", "zoom_1s", "retained"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond);

// A playback tick: the view rebuilt with a new playhead, its summarised lanes
// kept and only the overlays drawn. Arg: window (0 whole clip, 1 one second).
void BM_WaveformPlaybackTick(benchmark::State& state) {
  const Clip& c = clip();
  ui::Renderer renderer;
  ui::UiCache cache;
  float playhead = 0.5f;
  for (auto _ : state) {
    widgets::WaveformData d;
    d.channels = {c.left, c.right};
    d.summaries = {&c.left_summary, &c.right_summary};
    d.peak = 1.0f;
    d.selection = {{0.4f, 0.5f}};
    d.markers = {{1000, "Start"}, {24000000, "Loop"}};
    if (state.range(0)) {
      d.view_start = 0.5f;
      d.view_end = 0.5f + 1.0f / 600.0f;
    }
    playhead += 0.04f / 600.0f;
    d.playhead = playhead;
    auto ui = ui::UiTree<Msg>::build(ui::element(widgets::WaveformView<Msg>(std::move(d), {})), {1200, 400},
                                     std::move(cache), renderer);
    ui.draw(renderer, ui::Theme{}, ui::Style{}, ui::Cursor::unavailable());
    cache = std::move(ui).into_cache();
  }
  report_fraction(state);
}
BENCHMARK(BM_WaveformPlaybackTick)->ArgName("zoom_1s")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The summary renewed after an edit of one second in place.
void BM_WaveformSummaryEdit(benchmark::State& state) {
  std::vector<float> samples = clip().left;
  widgets::WaveformSummary s(samples);
  for (auto _ : state) {
    s.renew(samples, 480000, 528000);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WaveformSummaryEdit)->Unit(benchmark::kMicrosecond);

ui::Element<Msg> panel(int frame) {
  std::vector<ui::Element<Msg>> rows;
  for (int r = 0; r < 4; ++r) {
    std::vector<ui::Element<Msg>> knobs;
    for (int k = 0; k < 16; ++k) {
      const float v = static_cast<float>((r * 16 + k + frame) % 101) / 100.0f;
      knobs.push_back(ui::element(widgets::Knob<Msg>(v, 0, 1, 0.5f, [](float) { return 0; }).step(0.01f)));
    }
    rows.push_back(ui::element(ui::Row<Msg>(std::move(knobs)).spacing(9)));
  }
  std::vector<ui::Element<Msg>> meters;
  for (int m = 0; m < 4; ++m) {
    if (m == 0 || m == 3) meters.push_back(widgets::meter_scale<Msg>());
    const float level = -60.0f + static_cast<float>((frame * 7 + m * 13) % 80);
    meters.push_back(widgets::channel_meter<Msg>(2, level, level - 3.0f));
  }
  std::vector<ui::Element<Msg>> top;
  top.push_back(ui::element(ui::Column<Msg>(std::move(rows)).spacing(8)));
  top.push_back(ui::element(ui::Row<Msg>(std::move(meters)).height(ui::Length::fixed(200))));
  return ui::element(ui::Row<Msg>(std::move(top)).spacing(12).padding(ui::Padding::all(10)));
}

// Arg: 0 the panel, 1 the empty surface only.
void BM_PanelFrame(benchmark::State& state) {
  const ui::Size size{1200, 260};
  ui::Renderer renderer;
  ui::CpuSurface surface;
  ui::CpuCompositor compositor;
  const ui::Viewport viewport{1200, 260, 1.0f};
  surface.configure(viewport.physical_width, viewport.physical_height);
  ui::UiCache cache;
  int frame = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      auto ui = ui::UiTree<Msg>::build(panel(frame++), size, std::move(cache), renderer);
      ui.draw(renderer, ui::Theme{}, ui::Style{}, ui::Cursor::unavailable());
      cache = std::move(ui).into_cache();
    } else {
      renderer.start_frame({0, 0, size.width, size.height});
      renderer.fill_quad({{0, 0, 1, 1}, {0, 0, 0, static_cast<float>(frame++ % 2)}, {}});
    }
    benchmark::DoNotOptimize(compositor.present(renderer, surface, viewport, {0.1f, 0.1f, 0.12f, 1.0f}));
  }
  report_fraction(state);
}
BENCHMARK(BM_PanelFrame)->ArgName("empty")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
