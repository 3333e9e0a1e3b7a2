// The sample player's key map with 300 zones, as the window thread makes a
// frame of a zone edge drag: the pointer movement through the widget tree,
// the update that publishes the changed zone list, the view of the zone
// list, key map and browser built again, laid out, drawn and composited; at
// scales 1 and 2, beside one plain fill of a buffer of the window's size in
// the same run. Times are fractions of the 15 ms frame, median and 99th
// percentile.
//
// Times (frame_timing.h), on the benchmark's own thread as the window
// thread, as fractions of the 15 ms frame: p50_frame and p99_frame, the
// median and 99th percentile of a frame's wall time; p50_cpu and p99_cpu,
// the same of the thread's CPU time, which on a loaded machine leaves out
// the waits for a core and is the figure to compare there.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "frame_timing.h"
#include "plugins/sampler/editor/editor.h"
#include "plugins/sampler/editor/file_browser.h"
#include "plugins/sampler/editor/key_map.h"
#include "plugins/sampler/editor/zone_list.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/shared_state.h"
#include "ui/compositor.h"
#include "ui/interaction.h"
#include "ui/user_interface.h"
#include "widgets/palette.h"

namespace orvane::sampler::editor {
namespace {

constexpr ui::Size kSize{1100, 790};
using M = Message;

// The panels as the editor's frame lays them out: zone list, key map in its
// panel, browser; a release anywhere ends the drags.
ui::Element<M> panels(const State& s) {
  std::vector<ui::Element<M>> row;
  row.push_back(zone_list_view(s));
  row.push_back(ui::element(ui::Container<M>(key_map_canvas(s))
                                .padding(ui::Padding::all(8))
                                .width(ui::Length::fill())
                                .height(ui::Length::fill())
                                .style(widgets::panel_style())));
  row.push_back(file_browser_view(s));
  auto body = ui::element(
      ui::Container<M>(
          ui::element(ui::Row<M>(std::move(row)).spacing(8).width(ui::Length::fill()).height(ui::Length::fill())))
          .padding(ui::Padding::all(16))
          .width(ui::Length::fill())
          .height(ui::Length::fill()));
  return ui::element(ui::MouseArea<M>(std::move(body)).on_release(msg::PointerReleased{}));
}

class KeyMapDrag {
 public:
  explicit KeyMapDrag(float scale) {
    viewport_ =
        ui::Viewport{static_cast<uint32_t>(kSize.width * scale), static_cast<uint32_t>(kSize.height * scale), scale};
    renderer_.set_default_text_size(16);
    (void)surface_.configure(viewport_.physical_width, viewport_.physical_height);
    // 300 zones in four groups, three velocity layers over 100 keys.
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
    sampler_install_instrument(*shared_, default_instrument(), zones, groups);
    StateOptions options;
    options.browser_dir = "/";
    state_ = std::make_unique<State>(shared_, std::move(options));
    state_->browser_entries = list_browser_directory("/");
    build();
    // The right edge of zone 150 (key 64, velocities 0..42) pressed.
    (void)sampler_update(*state_, msg::ZoneEdgePressed{150, 1});
    build();
    canvas_ = ui::Rectangle{16 + 220 + 16, 24, kSize.width - 16 - 138 - 16 - (16 + 220 + 16), kSize.height - 48};
  }

  // One movement of the drag: the edge follows the pointer over 40 keys.
  void frame() {
    const KeyMapGeometry g = keymap_geometry(canvas_.width, canvas_.height);
    const float x = canvas_.x + (65.5f + static_cast<float>(step_++ % 40)) * g.kw;
    const float y = canvas_.y + g.area * 0.8f;
    const ui::Event e = ui::input::CursorMoved{x, y};
    std::vector<M> out;
    std::vector<ui::Status> statuses;
    tree_->update(std::span<const ui::Event>(&e, 1), ui::Cursor::available({x, y}), renderer_, clipboard_, out,
                  statuses);
    for (M& m : out) (void)sampler_update(*state_, std::move(m));
    build();
    tree_->draw(renderer_, theme_, ui::Style{theme_.palette.text}, ui::Cursor::available({x, y}));
    benchmark::DoNotOptimize(compositor_.present(renderer_, surface_, viewport_, theme_.palette.background));
  }
  std::size_t pixels() const { return static_cast<std::size_t>(viewport_.physical_width) * viewport_.physical_height; }
  bool dragging() const { return state_->edge_drag.has_value(); }

 private:
  void build() {
    ui::UiCache cache = tree_ ? std::move(*tree_).into_cache() : ui::UiCache{};
    tree_.emplace(ui::UiTree<M>::build(panels(*state_), kSize, std::move(cache), renderer_));
  }

  std::shared_ptr<SamplerSharedState> shared_ = std::make_shared<SamplerSharedState>();
  std::unique_ptr<State> state_;
  ui::Renderer renderer_;
  ui::Clipboard clipboard_;
  ui::Theme theme_ = ui::Theme::editor();
  ui::Viewport viewport_;
  ui::CpuSurface surface_;
  ui::CpuCompositor compositor_;
  std::optional<ui::UiTree<M>> tree_;
  ui::Rectangle canvas_;
  uint32_t step_ = 0;
};

float scale_of(const benchmark::State& state) { return static_cast<float>(state.range(0)); }

void BM_SamplerWindowFill(benchmark::State& state) {
  KeyMapDrag f(scale_of(state));
  std::vector<uint32_t> pixels(f.pixels());
  uint32_t v = 0;
  bench_editors::measure_frames(state, [&] {
    std::fill(pixels.begin(), pixels.end(), ++v);
    benchmark::DoNotOptimize(pixels.data());
  });
}

void BM_SamplerKeyMapDragFrame300Zones(benchmark::State& state) {
  KeyMapDrag f(scale_of(state));
  if (!f.dragging()) state.SkipWithError("no drag");
  bench_editors::measure_frames(state, [&] { f.frame(); });
}

BENCHMARK(BM_SamplerWindowFill)->Arg(1)->Arg(2);
BENCHMARK(BM_SamplerKeyMapDragFrame300Zones)->Arg(1)->Arg(2)->MinTime(2.0);

}  // namespace
}  // namespace orvane::sampler::editor

BENCHMARK_MAIN();
