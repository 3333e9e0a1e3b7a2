// The sample player's whole window with 300 zones, as the window thread pays
// for it: the instrument page built from nothing, laid out, drawn and
// composited (a first frame, a resize); one frame of a zone edge dragged over
// the key map (the hover the canvas publishes, the update that publishes the
// changed zone list, the view built again against the last tree's state,
// laid out, drawn and composited); and an idle tick, which only compares
// what the window shows with what it showed. At scales 1 and 2, beside one
// plain fill of a buffer of the window's size in the same run. Times are
// fractions of the 15 ms frame, median and 99th percentile.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame_timing.h"
#include "plugins/sampler/editor/browser.h"
#include "plugins/sampler/editor/editor.h"
#include "plugins/sampler/editor/view.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/shared_state.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

namespace orvane::sampler::editor {
namespace {

constexpr ui::Size kSize{1100, 790};
using M = Message;

// 300 zones in four groups, three velocity layers over 100 keys; zone 150
// spans key 64, velocities 0..42.
std::shared_ptr<SamplerSharedState> three_hundred_zones() {
  auto shared = std::make_shared<SamplerSharedState>();
  ZoneList zones;
  GroupList groups;
  for (const char* name : {"Kicks", "Snares", "Hats", "Toms"}) {
    SamplerGroup g;
    g.name = name;
    groups.push_back(g);
  }
  for (int i = 0; i < 300; ++i) {
    const uint64_t key = 14 + static_cast<uint64_t>(i / 3);
    const uint8_t layer = static_cast<uint8_t>(i % 3);
    zones.push_back(new_zone("Zone " + std::to_string(i), {"/samples/zone_" + std::to_string(i) + ".wav"}, key, key,
                             static_cast<uint8_t>(layer * 43), static_cast<uint8_t>(layer * 43 + 42),
                             groups[static_cast<std::size_t>(i) % 4].name));
  }
  sampler_install_instrument(*shared, default_instrument(), zones, groups);
  return shared;
}

class Window {
 public:
  explicit Window(float scale) : editor_(three_hundred_zones(), options()) {
    editor_.state().browser_entries = list_browser_directory("/");
    viewport_ = ui::Viewport{static_cast<uint32_t>(kSize.width * scale), static_cast<uint32_t>(kSize.height * scale),
                             scale};
    renderer_.set_default_text_size(16);
    (void)surface_.configure(viewport_.physical_width, viewport_.physical_height);
    build();
  }

  // A first frame: no state kept from an earlier tree.
  void full_frame() {
    tree_.reset();
    build();
    draw();
  }

  // One movement of a drag of zone 150's right edge, over 40 keys.
  void drag_frame() {
    if (!editor_.state().edge_drag) (void)editor_.update(M{msg::ZoneEdgePressed{150, 1}});
    const auto key = static_cast<uint32_t>(65 + step_++ % 40);
    (void)editor_.update(M{msg::CanvasHovered{key, 30, 600.0f}});
    build();
    draw();
  }
  bool dragging() const { return editor_.state().edge_drag.has_value(); }

  // What the change tick does every 120 ms: the stamp of what is shown,
  // compared with the last one.
  bool idle_tick() {
    const ShownStamp now = shown_stamp(*editor_.state().shared);
    const bool changed = !(now == last_);
    last_ = now;
    return changed;
  }

  std::size_t pixels() const { return static_cast<std::size_t>(viewport_.physical_width) * viewport_.physical_height; }

 private:
  static StateOptions options() {
    StateOptions o;
    o.browser_dir = "/";
    return o;
  }
  void build() {
    ui::UiCache cache = tree_ ? std::move(*tree_).into_cache() : ui::UiCache{};
    tree_.emplace(ui::UiTree<M>::build(editor_.view(), kSize, std::move(cache), renderer_));
  }
  void draw() {
    tree_->draw(renderer_, theme_, ui::Style{theme_.palette.text}, ui::Cursor::unavailable());
    benchmark::DoNotOptimize(compositor_.present(renderer_, surface_, viewport_, theme_.palette.background));
  }

  SamplerEditor editor_;
  ui::Renderer renderer_;
  ui::Theme theme_ = ui::Theme::editor();
  ui::Viewport viewport_;
  ui::CpuSurface surface_;
  ui::CpuCompositor compositor_;
  std::optional<ui::UiTree<M>> tree_;
  ShownStamp last_;
  uint32_t step_ = 0;
};

float scale_of(const benchmark::State& state) { return static_cast<float>(state.range(0)); }

void BM_SamplerEditorFill(benchmark::State& state) {
  Window w(scale_of(state));
  std::vector<uint32_t> pixels(w.pixels());
  uint32_t v = 0;
  bench_editors::measure_frames(state, [&] {
    std::fill(pixels.begin(), pixels.end(), ++v);
    benchmark::DoNotOptimize(pixels.data());
  });
}

void BM_SamplerInstrumentPageFullFrame300Zones(benchmark::State& state) {
  Window w(scale_of(state));
  bench_editors::measure_frames(state, [&] { w.full_frame(); });
}

void BM_SamplerWindowEdgeDragFrame300Zones(benchmark::State& state) {
  Window w(scale_of(state));
  w.drag_frame();
  if (!w.dragging()) state.SkipWithError("no drag");
  bench_editors::measure_frames(state, [&] { w.drag_frame(); });
}

void BM_SamplerIdleTick300Zones(benchmark::State& state) {
  Window w(1.0f);
  (void)w.idle_tick();
  bool changed = false;
  bench_editors::measure_frames(state, [&] { changed = w.idle_tick() || changed; });
  if (changed) state.SkipWithError("an idle tick saw a change");
}

BENCHMARK(BM_SamplerEditorFill)->ArgName("scale")->Arg(1)->Arg(2);
BENCHMARK(BM_SamplerInstrumentPageFullFrame300Zones)->ArgName("scale")->Arg(1)->Arg(2)->MinTime(2.0);
BENCHMARK(BM_SamplerWindowEdgeDragFrame300Zones)->ArgName("scale")->Arg(1)->Arg(2)->MinTime(2.0);
BENCHMARK(BM_SamplerIdleTick300Zones);

}  // namespace
}  // namespace orvane::sampler::editor

int main(int argc, char** argv) {
  // The dialog service and the sample editor read their preferences from an
  // empty home of their own.
  orvane::bench_editors::PresetHome home("orvane_sampler_editor_bench");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
