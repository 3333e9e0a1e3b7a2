// The sample player's whole window with 300 zones, as the window thread pays
// for it: the instrument page built from nothing, laid out, drawn and
// composited (a first frame, a resize); one frame of a zone edge dragged over
// the key map (the hover the canvas publishes, the update that publishes the
// changed zone list, the view built again against the last tree's state,
// laid out, drawn and composited); one frame of the Tune knob moved on zone
// 150's page over its sample (the update that publishes the changed 300-zone
// list, the view built again, laid out, drawn and composited); and an idle
// tick, which only compares what the window shows with what it showed. At scales 1 and 2, beside one
// plain fill of a buffer of the window's size in the same run. Times are
// fractions of the 15 ms frame, median and 99th percentile.
//
// Times (frame_timing.h), on the benchmark's own thread as the window
// thread, as fractions of the 15 ms frame: p50_frame and p99_frame, the
// median and 99th percentile of a frame's wall time; p50_cpu and p99_cpu,
// the same of the thread's CPU time, which on a loaded machine leaves out
// the waits for a core and is the figure to compare there.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame_timing.h"
#include "plugins/sampler/editor/browser.h"
#include "plugins/sampler/editor/editor.h"
#include "plugins/sampler/editor/view.h"
#include "plugins/sampler/editor/zone_page.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/shared_state.h"
#include "ui/compositor.h"
#include "ui/executor.h"
#include "ui/user_interface.h"

namespace orvane::sampler::editor {
namespace {

constexpr ui::Size kSize{1100, 790};
using M = Message;

// 300 zones in four groups, three velocity layers over 100 keys; zone 150
// spans key 64, velocities 0..42. With `sample`, zone 150 plays a 10 s
// stereo tone (the only zone the built instrument holds), so its page shows
// the waveform.
std::shared_ptr<SamplerSharedState> three_hundred_zones(bool sample = false) {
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
  SamplerInstrument inst = default_instrument();
  if (sample) {
    std::vector<float> l(48000 * 10);
    for (std::size_t i = 0; i < l.size(); ++i)
      l[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * static_cast<float>(i) / 48000.0f);
    std::vector<float> r = l;
    SamplerZone& z = zones[150];
    EngineZone ez = new_engine_zone(z.name, make_sample(std::move(l), std::move(r), 48000.0f), 64, 64, 64, 0, 42, {});
    z.zone_id = ez.zone_id;
    InstrumentGroup g;
    g.name = z.group;
    g.zones.push_back(std::move(ez));
    inst.layers.front().groups.push_back(std::move(g));
  }
  sampler_install_instrument(*shared, std::move(inst), zones, groups);
  return shared;
}

// Runs a task to its end on an executor of its own and gives its messages.
std::vector<M> run_task(ui::Task<M> task) {
  std::vector<M> out;
  auto stream = std::move(task).into_stream();
  if (!stream) return out;
  ui::Executor executor(1);
  ui::Executor::Enter enter(executor);
  for (;;) {
    ui::Poll<ui::Action<M>> p = ui::block_on_next(*stream);
    if (!p.is_item()) break;
    if (auto* o = std::get_if<ui::OutputAction<M>>(&*p.item)) out.push_back(std::move(o->message));
  }
  return out;
}

class Window {
 public:
  explicit Window(float scale, bool sample = false) : editor_(three_hundred_zones(sample), options()) {
    editor_.state().browser_entries = list_browser_directory("/");
    viewport_ =
        ui::Viewport{static_cast<uint32_t>(kSize.width * scale), static_cast<uint32_t>(kSize.height * scale), scale};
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

  // Opens zone 150's page as a press on its row does, the sample editor's
  // load run to its end.
  void open_zone_page() {
    std::vector<M> queue;
    queue.push_back(M{msg::ZoneSelected{150}});
    for (std::size_t i = 0; i < queue.size() && i < 64; ++i)
      for (M& next : run_task(editor_.update(std::move(queue[i])))) queue.push_back(std::move(next));
    build();
    draw();
  }
  bool waveform_shown() const {
    const auto& e = editor_.state().sample_editor;
    return e && e->editor.document && !e->editor.loading;
  }

  // One movement of the zone page's Tune knob: the update that changes the
  // zone in a copy of the 300-zone list and publishes it (the instrument's
  // rebuild goes to the editor's worker), the view built again against the
  // last tree's state, laid out, drawn and composited.
  void knob_frame() {
    const float cents = static_cast<float>(step_++ % 200) * 12.0f - 1200.0f;
    (void)editor_.update(M{msg::ZoneValueChanged{kZoneTune, cents}});
    build();
    draw();
  }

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

void BM_SamplerZonePageKnobFrame300Zones(benchmark::State& state) {
  Window w(scale_of(state), true);
  w.open_zone_page();
  if (!w.waveform_shown()) state.SkipWithError("the zone's sample is not shown");
  bench_editors::measure_frames(state, [&] { w.knob_frame(); });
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
BENCHMARK(BM_SamplerZonePageKnobFrame300Zones)->ArgName("scale")->Arg(1)->Arg(2)->MinTime(2.0);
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
