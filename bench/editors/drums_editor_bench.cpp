// The drum sampler's window frame at scales 1 and 2, as the window thread
// makes it: a full redraw (the view built, laid out, drawn and composited
// into the window's buffer from nothing) and an unchanged frame, beside one
// plain fill of a buffer of the window's physical size in the same run.
//
// Times (frame_timing.h), on the benchmark's own thread as the window
// thread, as fractions of the 15 ms frame: p50_frame and p99_frame, the
// median and 99th percentile of a frame's wall time; p50_cpu and p99_cpu,
// the same of the thread's CPU time, which on a loaded machine leaves out
// the waits for a core and is the figure to compare there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/drums/editor/editor.h"
#include "frame_timing.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

namespace orvane {
namespace {

constexpr ui::Size kWindow{480, 760};

// The window of an editor that shows a load under way and an error line:
// every text and fader of the window drawn.
class DrumsFrame {
 public:
  using Message = drums::DrumsEditor::Message;
  explicit DrumsFrame(float scale) : editor_(make_shared()) {
    renderer_.set_default_text_size(16);
    (void)editor_.update(drums::LoadProgress{0.42f});
    viewport_ = ui::Viewport{static_cast<uint32_t>(kWindow.width * scale),
                             static_cast<uint32_t>(kWindow.height * scale), scale};
    forget();
    build();
  }
  void forget() {
    compositor_.emplace();
    surface_.emplace();
    (void)surface_->configure(viewport_.physical_width, viewport_.physical_height);
  }
  void frame(bool rebuild) {
    if (rebuild) build();
    tree_->draw(renderer_, theme_, ui::Style{theme_.palette.text}, ui::Cursor::unavailable());
    benchmark::DoNotOptimize(compositor_->present(renderer_, *surface_, viewport_, theme_.palette.background));
  }

 private:
  static std::shared_ptr<drums::DrumsShared> make_shared() {
    auto shared = std::make_shared<drums::DrumsShared>();
    shared->kit_path.set("/c/drums/VUVKit/VUVKit_basic.xml");
    shared->variation.set("basic");
    shared->status_message.set("Failed to load midimap: no such file");
    return shared;
  }
  void build() {
    ui::UiCache cache = tree_ ? std::move(*tree_).into_cache() : ui::UiCache{};
    tree_.emplace(ui::UiTree<Message>::build(editor_.view(), kWindow, std::move(cache), renderer_));
  }

  drums::DrumsEditor editor_;
  ui::Renderer renderer_;
  ui::Theme theme_ = ui::Theme::editor();
  ui::Viewport viewport_;
  std::optional<ui::CpuSurface> surface_;
  std::optional<ui::CpuCompositor> compositor_{std::in_place};
  std::optional<ui::UiTree<Message>> tree_;
};

// Frame times of `body` after an untimed `prepare` (frame_timing.h).
template <typename Body, typename Prepare>
void measure(benchmark::State& state, Body body, Prepare prepare) {
  bench_editors::measure_frames(state, body, prepare);
}

float scale_of(const benchmark::State& state) { return static_cast<float>(state.range(0)); }

void BM_DrumsFullRedraw(benchmark::State& state) {
  DrumsFrame f(scale_of(state));
  measure(
      state, [&] { f.frame(true); }, [&] { f.forget(); });
}

void BM_DrumsUnchangedFrame(benchmark::State& state) {
  DrumsFrame f(scale_of(state));
  f.frame(true);
  f.frame(false);
  measure(
      state, [&] { f.frame(false); }, [] {});
}

// The baseline: one fill of a buffer of the window's physical size.
void BM_DrumsFill(benchmark::State& state) {
  const float scale = scale_of(state);
  std::vector<uint32_t> pixels(static_cast<size_t>(kWindow.width * scale) *
                               static_cast<size_t>(kWindow.height * scale));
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

void scales(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond); }

BENCHMARK(BM_DrumsFill)->Apply(scales);
BENCHMARK(BM_DrumsFullRedraw)->Apply(scales);
BENCHMARK(BM_DrumsUnchangedFrame)->Apply(scales);

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  // An empty preset directory of its own, so the row lists nothing.
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("orvane_drums_bench_" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
