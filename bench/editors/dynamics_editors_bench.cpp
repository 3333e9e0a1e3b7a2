// What the dynamics editors cost of a 15 ms frame (times below), each beside
// one fill of the same surface with nothing on it:
// - a full redraw (view built, laid out, recorded, rasterised and presented
//   into a buffer that holds nothing yet) of the compressor at six bands, the
//   limiter with full histories and the stereo editor in each scope mode, at
//   scales 1 and 2, with the displayed data new at every frame (target p99
//   0.4);
// - a limiter tick: the engine moved on, the smoothing step, the rebuilt view
//   and its frame into the window's buffer (target 0.1).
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
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugins/compressor/editor/editor.h"
#include "plugins/compressor/params.h"
#include "plugins/limiter/editor/editor.h"
#include "plugins/stereo/editor/editor.h"
#include "frame_timing.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

namespace {

using namespace orvane;

// Frame times of `body` after an untimed `prepare` (frame_timing.h).
template <typename Body, typename Prepare>
void measure(benchmark::State& state, Body body, Prepare prepare) {
  bench_editors::measure_frames(state, body, prepare);
}

// Presets listed from an empty directory of this run.
void empty_preset_home() {
  static const bool done = [] {
    const auto root = std::filesystem::temp_directory_path() / ("orvane_bench_presets_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    return true;
  }();
  (void)done;
}

// One window's frames: the view built from the editor, drawn and presented.
template <typename Editor>
struct Frames {
  ui::Size size;
  float scale;
  ui::Renderer renderer;
  std::optional<ui::CpuSurface> surface;
  std::optional<ui::CpuCompositor> compositor;
  ui::Viewport viewport;
  ui::UiCache cache;
  ui::Theme theme = ui::Theme::editor();

  Frames(ui::Size s, float sc)
      : size(s), scale(sc), viewport{static_cast<uint32_t>(s.width * sc), static_cast<uint32_t>(s.height * sc), sc} {
    forget();
    renderer.set_default_text_size(16);
  }
  // A new buffer and compositor: the next frame is drawn whole, as after the
  // window was mapped or resized.
  void forget() {
    compositor.emplace();
    surface.emplace();
    (void)surface->configure(viewport.physical_width, viewport.physical_height);
  }
  void frame(const Editor& editor) {
    auto ui = ui::UiTree<typename Editor::Message>::build(editor.view(), size, std::move(cache), renderer);
    ui.draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    cache = std::move(ui).into_cache();
    benchmark::DoNotOptimize(compositor->present(renderer, *surface, viewport, theme.palette.background));
  }
};

std::shared_ptr<compressor::CompressorShared> six_band_compressor() {
  auto s = std::make_shared<compressor::CompressorShared>();
  s->params.store_raw(compressor::kBandCountId, 6);
  const float splits[5] = {120, 500, 2000, 6000, 12000};
  for (size_t i = 0; i < 5; ++i) s->params.store_raw(compressor::kSplitIds[i], splits[i]);
  s->layout.channel_count.store(2);
  for (size_t i = 0; i < compressor::kSpectrumPoints; ++i) {
    s->spectrum_left[i].store(-20.0f - 0.2f * static_cast<float>(i));
    s->spectrum_right[i].store(-24.0f - 0.18f * static_cast<float>(i));
  }
  return s;
}

std::shared_ptr<limiter::LimiterShared> busy_limiter() {
  auto s = std::make_shared<limiter::LimiterShared>();
  for (uint32_t r = 0; r < limiter::kHistoryRings; ++r)
    for (uint32_t f = 0; f < limiter::kHistoryColumns; ++f)
      s->history[r][f].store(r >= limiter::kReductionLeft ? 6.0f + 6.0f * std::sin(f * 0.05f)
                                                          : 0.5f + 0.4f * std::sin(f * 0.03f + r));
  s->history_position.store(100000.0f);
  return s;
}

std::shared_ptr<stereo::StereoShared> busy_stereo() {
  auto s = std::make_shared<stereo::StereoShared>();
  std::vector<float> l(512), r(512);
  for (size_t i = 0; i < 512; ++i) {
    l[i] = 0.8f * std::sin(static_cast<float>(i) * 0.07f);
    r[i] = 0.6f * std::sin(static_cast<float>(i) * 0.05f + 1.0f);
  }
  stereo::write_scope(s->scope, l.data(), r.data(), 512);
  return s;
}

// The baseline: one fill of a buffer of the window's physical size. Args:
// width, height, scale.
void BM_Fill(benchmark::State& state) {
  const auto scale = static_cast<size_t>(state.range(2));
  std::vector<uint32_t> pixels(static_cast<size_t>(state.range(0)) * scale * static_cast<size_t>(state.range(1)) *
                               scale);
  uint32_t v = 0;
  measure(
      state,
      [&] {
        std::fill(pixels.begin(), pixels.end(), ++v);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
      },
      [] {});
}
BENCHMARK(BM_Fill)
    ->ArgNames({"width", "height", "scale"})
    ->Args({1024, 720, 1})
    ->Args({1024, 720, 2})
    ->Args({900, 520, 1})
    ->Args({900, 520, 2})
    ->Args({910, 760, 1})
    ->Args({910, 760, 2})
    ->Unit(benchmark::kMillisecond);

// Args: scale.
void BM_CompressorRedraw(benchmark::State& state) {
  empty_preset_home();
  auto shared = six_band_compressor();
  compressor::CompressorEditor editor(shared);
  editor.update(editor::Tick{});
  Frames<compressor::CompressorEditor> f({1024, 720}, static_cast<float>(state.range(0)));
  f.frame(editor);  // the first frame loads the fonts
  int n = 0;
  measure(
      state,
      [&] {
        // New spectra every frame, so the display is drawn anew, as it is at
        // every tick while audio runs.
        shared->spectrum_left[0].store(-20.0f - static_cast<float>(n++ % 7));
        editor.update(editor::Tick{});
        f.frame(editor);
      },
      [&] { f.forget(); });
}
BENCHMARK(BM_CompressorRedraw)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Both traces shown, the history moved on by a tick's worth: the window drawn
// whole.
void BM_LimiterRedraw(benchmark::State& state) {
  empty_preset_home();
  auto shared = busy_limiter();
  limiter::LimiterEditor editor(shared);
  editor.update(limiter::ProcessedToggled{true});
  shared->params.sample_rate.store(48000.0);
  Frames<limiter::LimiterEditor> f({900, 520}, static_cast<float>(state.range(0)));
  auto now = limiter::LimiterEditor::Clock::now();
  float position = 100000.0f;
  editor.tick_at(now);
  f.frame(editor);  // the first frame loads the fonts
  measure(
      state,
      [&] {
        position += 3.0f;
        now += limiter::kTickInterval;
        shared->history_position.store(position);
        editor.tick_at(now);
        f.frame(editor);
      },
      [&] { f.forget(); });
}
BENCHMARK(BM_LimiterRedraw)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A tick as the window lives it: the engine moved on by a tick's worth of
// audio at 48 kHz, the smoothing step, the rebuilt view and its frame.
void BM_LimiterTick(benchmark::State& state) {
  empty_preset_home();
  auto shared = busy_limiter();
  limiter::LimiterEditor editor(shared);
  shared->params.sample_rate.store(48000.0);
  Frames<limiter::LimiterEditor> f({900, 520}, static_cast<float>(state.range(0)));
  auto now = limiter::LimiterEditor::Clock::now();
  float position = 100000.0f;
  editor.tick_at(now);
  f.frame(editor);
  measure(
      state,
      [&] {
        position += 3.0f;
        now += limiter::kTickInterval;
        shared->history_position.store(state.range(1) ? position : std::nanf(""));
        editor.tick_at(now);
        f.frame(editor);
      },
      [] {});
}
// Args: scale, traces (0: a position that places none, for the cost of the rest).
BENCHMARK(BM_LimiterTick)
    ->ArgNames({"scale", "traces"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// Args: scale, scope mode (0 Polar Sample, 1 Polar Level, 2 Lissajous).
void BM_StereoRedraw(benchmark::State& state) {
  empty_preset_home();
  auto shared = busy_stereo();
  stereo::StereoEditor editor(shared);
  editor.update(stereo::ScopeModeSelected{static_cast<size_t>(state.range(1))});
  Frames<stereo::StereoEditor> f({910, 760}, static_cast<float>(state.range(0)));
  f.frame(editor);
  std::vector<float> l(512), r(512);
  float phase = 0.0f;
  measure(
      state,
      [&] {
        // A new snapshot every frame, as after every processed block.
        phase += 0.37f;
        for (size_t i = 0; i < 512; ++i) {
          l[i] = 0.8f * std::sin(static_cast<float>(i) * 0.07f + phase);
          r[i] = 0.6f * std::sin(static_cast<float>(i) * 0.05f + 1.0f + phase);
        }
        stereo::write_scope(shared->scope, l.data(), r.data(), 512);
        f.frame(editor);
      },
      [&] { f.forget(); });
}
BENCHMARK(BM_StereoRedraw)
    ->ArgNames({"scale", "mode"})
    ->ArgsProduct({{1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
