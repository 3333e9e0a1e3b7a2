// The built-in widgets and the executor against the 15 ms frame tick: 500
// built-in widgets rebuilt from the view, updated and drawn every frame
// (target: a quarter of the tick), the lateness of a periodic timer while a
// worker is busy (p99, target: a tenth of the tick), and the time a window's
// teardown takes with a sleep and a periodic timer pending. The baselines are
// the same number of plain texts, and the timer's hand-off done by two plain
// threads.
//
// What the numbers are: the frames are timed by block_measure.h on the
// benchmark's own thread as the window thread, rt_fraction and
// worst_rt_fraction a frame's wall time (mean, slowest) over the 15 ms tick
// and cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine. The timer's lateness (p50_ms, p99_ms,
// p99_tick_fraction) and the teardown's time (worst_ms, and the manual Time)
// are wall time by nature: they measure how long something waits, which no
// thread's CPU clock sees; on a loaded machine they include the time other
// processes held the cores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "block_measure.h"
#include "ui/compositor.h"
#include "ui/controls.h"
#include "ui/interaction.h"
#include "ui/pick_list.h"
#include "ui/subscription.h"
#include "ui/task.h"
#include "ui/text_input.h"
#include "ui/user_interface.h"

namespace {

using namespace orvane::ui;
using namespace std::chrono_literals;
using Msg = int;

constexpr float kWidth = 1100.0f, kHeight = 740.0f;
constexpr double kTicksPerSecond = 1000.0 / 15.0;
const std::vector<std::string> kChoices = {"Clean", "Gentle", "Warm"};

// 100 cells of five built-in widgets: a button, a checkbox, a toggler, a pick
// list and a progress bar (alternating with a text input and a slider).
Element<Msg> widgets_view(int frame, bool plain) {
  std::vector<Element<Msg>> rows;
  for (int r = 0; r < 20; ++r) {
    std::vector<Element<Msg>> cells;
    for (int c = 0; c < 5; ++c) {
      const int i = r * 5 + c;
      std::vector<Element<Msg>> parts;
      if (plain) {
        for (int k = 0; k < 5; ++k) parts.push_back(element(Text<Msg>("Cell " + std::to_string(i))));
      } else {
        parts.push_back(element(button<Msg>("B" + std::to_string(i)).on_press(i)));
        parts.push_back(element(checkbox<Msg>("", (i + frame) % 2 == 0, [i](bool) { return i; })));
        parts.push_back(element(toggler<Msg>("", (i + frame) % 3 == 0, [i](bool) { return i; })));
        parts.push_back(element(pick_list<Msg>(kChoices, kChoices[static_cast<size_t>(i % 3)], [i](std::string) {
                                  return i;
                                }).width(Length::fixed(70))));
        if (i % 2 == 0) {
          parts.push_back(
              element(ProgressBar<Msg>(0, 100, static_cast<float>((i + frame) % 100)).width(Length::fixed(60))));
        } else if (i % 4 == 1) {
          parts.push_back(element(TextInput<Msg>("Name", "Preset " + std::to_string(i)).width(Length::fixed(80))));
        } else {
          parts.push_back(element(Slider<Msg>(0, 1, static_cast<float>(frame % 10) / 10.0f, [i](float) {
                                    return i;
                                  }).width(Length::fixed(60))));
        }
      }
      cells.push_back(element(Row<Msg>(std::move(parts)).spacing(2).width(Length::fill())));
    }
    rows.push_back(element(Row<Msg>(std::move(cells)).spacing(4).width(Length::fill())));
  }
  return element(Column<Msg>(std::move(rows)).spacing(2).padding(Padding::all(4)).width(Length::fill()));
}

// With range(0) == 0 the frame is only recorded (view, layout, update,
// draw), not rasterised: the toolkit's own share of the cost.
void run_frames(benchmark::State& state, bool plain) {
  const bool present = state.range(0) != 0;
  Renderer renderer;
  CpuSurface surface;
  CpuCompositor compositor;
  const Viewport viewport{static_cast<uint32_t>(kWidth), static_cast<uint32_t>(kHeight), 1.0f};
  (void)surface.configure(viewport.physical_width, viewport.physical_height);
  Clipboard clipboard;
  std::vector<Msg> messages;
  std::vector<Status> statuses;
  const std::vector<Event> events{orvane::ui::input::CursorMoved{300, 200}, orvane::ui::input::RedrawRequested{}};
  UiCache cache;
  int frame = 0;
  const Theme theme = Theme::editor();
  orvane::bench::measure_blocks(state, 1.0, kTicksPerSecond, [&] {
    ++frame;
    auto ui = UiTree<Msg>::build(widgets_view(frame, plain), viewport.logical(), std::move(cache), renderer);
    ui.update(events, Cursor::available({300, 200}), renderer, clipboard, messages, statuses);
    ui.draw(renderer, theme, Style{theme.palette.text}, Cursor::available({300, 200}));
    if (present) benchmark::DoNotOptimize(compositor.present(renderer, surface, viewport, theme.palette.background));
    cache = std::move(ui).into_cache();
  });
}

void BM_BuiltinWidgetsFrame(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_BuiltinWidgetsFrame)->ArgName("present")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlainTextsFrameBaseline(benchmark::State& state) { run_frames(state, true); }
BENCHMARK(BM_PlainTextsFrameBaseline)->ArgName("present")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The median and 99th percentile of tick latenesses (seconds), the latter
// also as a fraction of the 15 ms tick.
void report_lateness(benchmark::State& state, std::vector<double>& late) {
  if (late.empty()) return;
  std::sort(late.begin(), late.end());
  const double p99 = late[static_cast<size_t>(0.99 * static_cast<double>(late.size() - 1))];
  state.counters["p50_ms"] = late[late.size() / 2] * 1e3;
  state.counters["p99_ms"] = p99 * 1e3;
  state.counters["p99_tick_fraction"] = p99 / 0.015;
}

// A 15 ms periodic timer on a window's executor, one worker kept busy by a
// long job meanwhile; lateness = when the tick reached its consumer minus
// when it was due.
void BM_TimerLateness(benchmark::State& state) {
  constexpr int kTicks = 200;
  for (auto _ : state) {
    Executor executor;
    std::atomic<bool> release{false};
    executor.spawn_job([&] {
      while (!release) std::this_thread::sleep_for(1ms);
    });
    std::vector<double> late;
    late.reserve(kTicks);
    auto [tx, rx] = channel<double>();
    {
      Executor::Enter enter(executor);
      executor.spawn<Instant>(std::make_unique<streams::Every>(15ms), [tx = tx](Instant due) {
        return tx.send(std::chrono::duration<double>(Clock::now() - due).count());
      });
    }
    while (late.size() < kTicks) {
      auto p = block_on_next(rx);
      if (!p.is_item()) break;
      late.push_back(*p.item);
    }
    release = true;
    report_lateness(state, late);
  }
}
BENCHMARK(BM_TimerLateness)->Iterations(1)->Unit(benchmark::kMillisecond);

// The machine's own share of that lateness: the same two wake-ups (a thread
// sleeping until each 15 ms tick is due, handing it to a waiting consumer)
// with nothing of the executor between them. When the executor's p99 is
// about this one's, the lateness is the scheduler's, not the timer queue's.
void BM_TimerLatenessBaseline(benchmark::State& state) {
  constexpr int kTicks = 200;
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Instant> handed;
    bool done = false;
    std::thread ticker([&] {
      Instant due = Clock::now();
      for (int i = 0; i < kTicks; ++i) {
        due += 15ms;
        std::this_thread::sleep_until(due);
        {
          std::lock_guard lock(m);
          handed = due;
        }
        cv.notify_one();
      }
      std::lock_guard lock(m);
      done = true;
      cv.notify_one();
    });
    std::vector<double> late;
    late.reserve(kTicks);
    {
      std::unique_lock lock(m);
      while (late.size() < kTicks) {
        cv.wait(lock, [&] { return handed.has_value() || done; });
        if (!handed) break;
        late.push_back(std::chrono::duration<double>(Clock::now() - *handed).count());
        handed.reset();
      }
    }
    ticker.join();
    report_lateness(state, late);
  }
}
BENCHMARK(BM_TimerLatenessBaseline)->Iterations(1)->Unit(benchmark::kMillisecond);

// Dropping a window's executor with a 100 ms sleep and a 15 ms periodic
// timer pending: the time until every worker has been joined.
void BM_ExecutorTeardown(benchmark::State& state) {
  double worst = 0;
  for (auto _ : state) {
    auto executor = std::make_unique<Executor>();
    {
      Executor::Enter enter(*executor);
      executor->spawn<Action<int>>(Task<int>::after(100ms, 1).into_stream(), [](Action<int>) { return true; });
      executor->spawn<Instant>(std::make_unique<streams::Every>(15ms), [](Instant) { return true; });
    }
    std::this_thread::sleep_for(20ms);
    const auto t0 = Clock::now();
    executor.reset();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    worst = std::max(worst, ms);
    state.SetIterationTime(ms / 1e3);
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_ExecutorTeardown)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
