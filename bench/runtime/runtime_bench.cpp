// What the editor runtime costs of a 15 ms frame tick, headless:
// - a refresh-driven 1100 x 740 test editor of 300 widgets (15 rows of 19
//   knobs and a channel meter; each refresh moves the meters, and with
//   knobs_move every knob too): one frame from the refresh marker to the
//   presented frame, i.e. the tick that finds the flag raised and
//   broadcasts the marker, plus the tick that takes the editor's refresh
//   message, updates, rebuilds the tree from the view, lays it out, records
//   it and rasterises what changed (the wait for the message to come back
//   from the executor between the two is not counted). Reported
//   as `p50_tick_fraction` and `p99_tick_fraction` of 15 ms (target: p99 at
//   most 0.3), with the mean: wall times of the benchmark's own thread,
//   which plays the window thread; the `cpu_` counters are the same
//   stretches by that thread's CPU time, the figures to compare on a shared
//   machine. The benchmark's Time column is the wall time;
// - an idle tick (Frame and Idle with nothing raised, queued or due), in
//   nanoseconds (target: at most 1 us; Time is wall time, CPU the thread's
//   CPU time), with the window thread's heap operations per tick;
// - as a baseline in the same run, the same tree built, drawn and rasterised
//   straight, without the runtime around it.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/alloc_watch.h"
#include "thread_clock.h"
#include "ui/compositor.h"
#include "ui/layout_widgets.h"
#include "ui/text.h"
#include "widgets/knob.h"
#include "widgets/meters.h"
#include "window/runtime/editor_runtime.h"

namespace {

using namespace orvane;
using namespace orvane::window;
using Msg = int;
using Clock = std::chrono::steady_clock;
constexpr double kFrameTick = 0.015;
constexpr uint32_t kWidth = 1100;
constexpr uint32_t kHeight = 740;
constexpr int kRows = 15;
constexpr int kKnobsPerRow = 19;  // with one meter per row: 300 widgets
constexpr Msg kRefresh = 1;

// `knob_frame` moves the knobs (parameters automated), `meter_frame` the
// meters (the audio thread's levels).
ui::Element<Msg> editor_view(int knob_frame, int meter_frame) {
  std::vector<ui::Element<Msg>> rows;
  for (int r = 0; r < kRows; ++r) {
    std::vector<ui::Element<Msg>> cells;
    for (int k = 0; k < kKnobsPerRow; ++k) {
      const float v = static_cast<float>((r * kKnobsPerRow + k + knob_frame) % 101) / 100.0f;
      cells.push_back(ui::element(widgets::Knob<Msg>(v, 0, 1, 0.5f, [](float) { return 0; }).step(0.01f)));
    }
    const float level = -60.0f + static_cast<float>((meter_frame * 7 + r * 13) % 80);
    cells.push_back(widgets::channel_meter<Msg>(2, level, level - 3.0f));
    rows.push_back(ui::element(ui::Row<Msg>(std::move(cells)).spacing(9).height(ui::Length::fixed(41))));
  }
  return ui::element(ui::Column<Msg>(std::move(rows)).spacing(8).padding(ui::Padding::all(6)));
}

std::optional<Msg> on_marker(const ui::RuntimeEvent& e) {
  if (is_refresh_marker(e)) return kRefresh;
  return std::nullopt;
}

// Moves its meters at each refresh, as an editor whose meters follow the
// audio thread does, and with `knobs_move` every knob too (all parameters
// automated at once: the worst case).
struct MeterEditor {
  using Message = Msg;
  bool knobs_move = false;
  int frame = 0;
  ui::Task<Msg> update(Msg m) {
    if (m == kRefresh) ++frame;
    return ui::Task<Msg>::none();
  }
  ui::Element<Msg> view() const { return editor_view(knobs_move ? frame : 0, frame); }
  ui::Subscription<Msg> subscription() const { return shell_event_subscription<Msg>(&on_marker); }
  std::string title() const { return "Runtime bench"; }
};

// Rasterises every presented frame into an image of the window's size as the
// window's CPU compositor does: only the region that differs from the frame
// the image holds, cleared with the editor's background first.
class RasterSink : public FrameSink {
 public:
  explicit RasterSink(std::shared_ptr<int> presented) : presented_(std::move(presented)) {}
  ~RasterSink() override { release(); }
  void configure(const Viewport& v) override {
    release();
    has_history_ = false;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(v.physical_width),
                                          static_cast<int>(v.physical_height));
    cr_ = cairo_create(surface_);
  }
  Outcome present(const ui::RecordedFrame& frame, const Viewport& v) override {
    if (!cr_) configure(v);
    const ui::Rectangle whole{0, 0, v.logical_width, v.logical_height};
    const ui::Rectangle region = has_history_ ? ui::damage(history_, frame).intersection(whole) : whole;
    ++*presented_;
    if (region.empty()) return Outcome::Presented;
    cairo_save(cr_);
    cairo_scale(cr_, v.scale, v.scale);
    cairo_rectangle(cr_, region.x, region.y, region.width, region.height);
    cairo_clip(cr_);
    cairo_set_source_rgb(cr_, 26 / 255.0, 27 / 255.0, 38 / 255.0);
    cairo_paint(cr_);
    cairo_set_tolerance(cr_, 0.25);  // as the window's compositor flattens curves
    ui::rasterize(cr_, frame, text_, region, v.scale);
    cairo_restore(cr_);
    cairo_surface_flush(surface_);
    history_ = frame;
    has_history_ = true;
    return Outcome::Presented;
  }
  void recreate(const Viewport& v) override { configure(v); }

 private:
  void release() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
  }
  std::shared_ptr<int> presented_;
  ui::TextEngine text_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  ui::RecordedFrame history_;
  bool has_history_ = false;
};

// The editor's window, driven as its window handler drives it.
struct Window {
  explicit Window(bool knobs_move) {
    auto [ev_tx, ev_rx] = ui::channel<ShellEvent>();
    auto [act_tx, act_rx] = ui::channel<RuntimeAction>();
    auto [cmd_tx, cmd_rx] = ui::channel<WindowCommand>();
    events = std::move(ev_tx);
    actions = std::move(act_rx);
    commands = std::move(cmd_rx);
    flag = new_open_flag();
    flag->store(false);
    InstanceParts<MeterEditor> parts{MeterEditor{knobs_move},
                                     std::move(ev_rx),
                                     std::make_shared<EventStatus>(EventStatus::Ignored),
                                     flag,
                                     std::move(act_tx),
                                     std::move(cmd_tx),
                                     std::make_unique<ui::Executor>(2),
                                     std::make_unique<RasterSink>(presented),
                                     nullptr,
                                     Viewport::from_physical(kWidth, kHeight, 1.0f),
                                     1,
                                     false,
                                     false};
    instance = std::make_unique<EditorInstance<MeterEditor>>(std::move(parts));
  }
  // Frame, the actions waiting, Idle; then the commands, as the handler does.
  void tick() {
    events.send(ShellFrame{});
    instance->poll();
    while (auto a = actions.try_recv()) events.send(ShellAction{std::move(*a)});
    events.send(ShellIdle{});
    instance->poll();
    while (commands.try_recv()) {
    }
  }
  // Waits, untimed, for the refresh message to come back from the executor
  // (false when it does not come within a second).
  bool await_action() {
    const auto give_up = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < give_up) {
      if (auto a = actions.try_recv()) {
        waiting.push_back(std::move(*a));
        return true;
      }
      std::this_thread::yield();
    }
    return false;
  }
  // A tick that forwards what await_action took.
  void tick_with_waiting() {
    events.send(ShellFrame{});
    instance->poll();
    for (auto& a : waiting) events.send(ShellAction{std::move(a)});
    waiting.clear();
    while (auto a = actions.try_recv()) events.send(ShellAction{std::move(*a)});
    events.send(ShellIdle{});
    instance->poll();
    while (commands.try_recv()) {
    }
  }

  std::shared_ptr<int> presented = std::make_shared<int>(0);
  Sender<ShellEvent> events;
  Receiver<RuntimeAction> actions;
  Receiver<WindowCommand> commands;
  SharedFlag flag;
  std::vector<RuntimeAction> waiting;
  std::unique_ptr<EditorInstance<MeterEditor>> instance;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// Wall times as mean_/p50_/p99_tick_fraction, the thread's CPU times of the
// same stretches as cpu_mean_/cpu_p50_/cpu_p99_tick_fraction.
void report_ticks(benchmark::State& state, const std::vector<double>& seconds, const std::vector<double>& cpu) {
  const auto put = [&](const std::vector<double>& v, const std::string& prefix) {
    double sum = 0.0;
    for (double s : v) sum += s;
    state.counters[prefix + "mean_tick_fraction"] = v.empty() ? 0.0 : sum / static_cast<double>(v.size()) / kFrameTick;
    state.counters[prefix + "p50_tick_fraction"] = percentile(v, 0.50) / kFrameTick;
    state.counters[prefix + "p99_tick_fraction"] = percentile(v, 0.99) / kFrameTick;
  };
  put(seconds, "");
  put(cpu, "cpu_");
}

// One refresh: the flag raised as the audio thread raises it, the marker
// broadcast at a tick, the editor's message taken, updated, rebuilt, drawn
// and presented at the next.
// Arg: 1 every knob moves too.
void BM_RefreshFrame(benchmark::State& state) {
  Window w(state.range(0) != 0);
  w.tick();  // the first draw
  std::vector<double> seconds, cpu;
  seconds.reserve(1 << 16);
  cpu.reserve(1 << 16);
  // Returns the window thread's wall and CPU time from the marker to the
  // presented frame.
  auto refresh = [&w]() -> std::optional<std::pair<double, double>> {
    const int before = *w.presented;
    raise_shared_flag(w.flag);
    const auto t0 = Clock::now();
    const double c0 = bench::thread_cpu_seconds();
    w.tick();
    const double c1 = bench::thread_cpu_seconds();
    const auto t1 = Clock::now();
    // The message may come back within the marker's own tick.
    if (*w.presented > before) return std::pair{std::chrono::duration<double>(t1 - t0).count(), c1 - c0};
    if (!w.await_action()) return std::nullopt;
    const auto t2 = Clock::now();
    const double c2 = bench::thread_cpu_seconds();
    w.tick_with_waiting();
    const double c3 = bench::thread_cpu_seconds();
    const auto t3 = Clock::now();
    if (*w.presented == before) return std::nullopt;
    return std::pair{std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count(), (c1 - c0) + (c3 - c2)};
  };
  for (int i = 0; i < 5; ++i) (void)refresh();  // warm-up: text layouts, geometry caches
  const int presented = *w.presented;
  int lost = 0;
  for (auto _ : state) {
    if (auto took = refresh()) {
      seconds.push_back(took->first);
      cpu.push_back(took->second);
      state.SetIterationTime(took->first);
    } else {
      ++lost;
      state.SetIterationTime(0.0);
    }
  }
  state.counters["refreshes_not_presented"] = lost;
  report_ticks(state, seconds, cpu);
  state.counters["frames_per_refresh"] =
      static_cast<double>(*w.presented - presented) / static_cast<double>(std::max<size_t>(seconds.size(), 1));
}
BENCHMARK(BM_RefreshFrame)
    ->ArgName("knobs_move")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400)
    ->UseManualTime();

// The same tree built from the same view, laid out, recorded and rasterised
// without the runtime, every knob moving: what the runtime adds is the
// difference. Arg 1 stops after recording (no rasterising), to tell the
// toolkit's share from Cairo's.
void BM_SameFrameWithoutRuntime(benchmark::State& state) {
  ui::Renderer renderer;
  auto presented = std::make_shared<int>(0);
  RasterSink sink(presented);
  const Viewport viewport = Viewport::from_physical(kWidth, kHeight, 1.0f);
  sink.configure(viewport);
  ui::UiCache cache;
  int frame = 0;
  std::vector<double> seconds, cpu;
  seconds.reserve(1 << 16);
  cpu.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const double c0 = bench::thread_cpu_seconds();
    ++frame;
    auto tree = ui::UiTree<Msg>::build(editor_view(frame, frame), {viewport.logical_width, viewport.logical_height},
                                       std::move(cache), renderer);
    tree.draw(renderer, ui::Theme::editor(), ui::Style{}, ui::Cursor::unavailable());
    if (state.range(0) == 0) sink.present(renderer.frame(), viewport);
    cache = std::move(tree).into_cache();
    cpu.push_back(bench::thread_cpu_seconds() - c0);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  report_ticks(state, seconds, cpu);
}
BENCHMARK(BM_SameFrameWithoutRuntime)
    ->ArgName("unrasterised")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400);

// A tick with nothing to do: no flag, no event, no action, no redraw due.
void BM_IdleTick(benchmark::State& state) {
  Window w(false);
  w.tick();
  for (int i = 0; i < 100; ++i) w.tick();
  testhost::AllocWatch::begin_counting();
  for (auto _ : state) w.tick();
  const size_t heap = testhost::AllocWatch::end_counting();
  state.counters["heap_ops_per_tick"] =
      static_cast<double>(heap) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["presented"] = *w.presented;
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
