// The kick editor's window frame as the window thread makes it, at scales 1
// and 2: a full redraw (view built with the cached preview, laid out, drawn
// and composited from nothing; the preview itself renders off the window
// thread and is not part of a frame) and an unchanged frame, beside one
// plain fill of a buffer of the window's size in the same run. Times are
// fractions of the 15 ms frame (below). The preview's own render (nine
// sources over 4 s) is kick_preview_bench's.
//
// Times (frame_timing.h), on the benchmark's own thread as the window
// thread, as fractions of the 15 ms frame: p50_frame and p99_frame, the
// median and 99th percentile of a frame's wall time; p50_cpu and p99_cpu,
// the same of the thread's CPU time, which on a loaded machine leaves out
// the waits for a core and is the figure to compare there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "plugins/kick/editor/editor.h"
#include "plugins/kick/params.h"
#include "frame_timing.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

namespace orvane::kick {
namespace {

constexpr ui::Size kSize{1024, 760};

// A two-instrument kit with a 4 s first instrument whose three layers and
// all nine sources are previewed, the frequency curve on the canvas.
class KickFrame {
 public:
  explicit KickFrame(float scale) : editor_(kick_new_shared_state()) {
    renderer_.set_default_text_size(16);
    viewport_ =
        ui::Viewport{static_cast<uint32_t>(kSize.width * scale), static_cast<uint32_t>(kSize.height * scale), scale};
    editor_.render_previews_inline();
    KickSharedState& s = *editor_.shared;
    kick_set_param(s, kRowLength, false, 4000);
    for (uint32_t l = 0; l < 3; ++l) {
      const LayerRows rows = kick_layer_rows(l);
      kick_set_param(s, rows.enabled, false, 1);
      kick_set_param(s, rows.noise + 1, false, 0.4);
      for (uint8_t src = 0; src < 3; ++src) (void)editor_.update(msg::PreviewSourceToggled{l, src, true});
    }
    (void)editor_.update(msg::InstrumentNameChanged{"Sub kick"});
    (void)editor_.update(msg::AddInstrument{});
    (void)editor_.update(msg::InstrumentSelected{0});
    (void)editor_.update(msg::EnvelopeSelected{1, false});
    (void)editor_.update(msg::EnvelopeEdited{{EnvelopeEdit::Add, 0.1f, 0.4f, 0}});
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
  size_t pixels() const { return static_cast<size_t>(viewport_.physical_width) * viewport_.physical_height; }
  bool has_preview() const { return editor_.previews().preview().has_value(); }

 private:
  void build() {
    ui::UiCache cache = tree_ ? std::move(*tree_).into_cache() : ui::UiCache{};
    tree_.emplace(ui::UiTree<KickMessage>::build(editor_.view(), kSize, std::move(cache), renderer_));
  }

  KickEditor editor_;
  ui::Renderer renderer_;
  ui::Theme theme_ = ui::Theme::editor();
  ui::Viewport viewport_;
  std::optional<ui::CpuSurface> surface_;
  std::optional<ui::CpuCompositor> compositor_{std::in_place};
  std::optional<ui::UiTree<KickMessage>> tree_;
};

// Frame times of `body` after an untimed `prepare` (frame_timing.h).
template <typename Body, typename Prepare>
void measure(benchmark::State& state, Body body, Prepare prepare) {
  bench_editors::measure_frames(state, body, prepare);
}

float scale_of(const benchmark::State& state) { return static_cast<float>(state.range(0)); }

void BM_KickFill(benchmark::State& state) {
  KickFrame f(scale_of(state));
  std::vector<uint32_t> pixels(f.pixels());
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

void BM_KickFullRedrawCachedPreview(benchmark::State& state) {
  KickFrame f(scale_of(state));
  if (!f.has_preview()) state.SkipWithError("no preview");
  measure(
      state, [&] { f.frame(true); }, [&] { f.forget(); });
}

void BM_KickUnchangedFrame(benchmark::State& state) {
  KickFrame f(scale_of(state));
  f.frame(true);
  f.frame(false);
  measure(
      state, [&] { f.frame(false); }, [] {});
}

// One step of a curve point drag on the window thread (the update of a move
// and the view rebuilt after it) in the bench's kit, and the whole-kit
// publication such a step made before steps were coalesced to the frame.
void BM_KickCurveDragStep(benchmark::State& state) {
  KickEditor editor(kick_new_shared_state());
  editor.render_previews_inline();
  (void)editor.update(msg::AddInstrument{});
  (void)editor.update(msg::InstrumentSelected{0});
  (void)editor.update(msg::EnvelopeSelected{1, false});
  (void)editor.update(msg::EnvelopeEdited{{EnvelopeEdit::Add, 0.1f, 0.4f, 0}});
  float t = 0.1f;
  measure(
      state,
      [&] {
        t = t > 0.8f ? 0.1f : t + 0.001f;
        benchmark::DoNotOptimize(editor.update(msg::EnvelopeEdited{{EnvelopeEdit::Move, t, 0.5f, 1}}));
      },
      [] {});
}

void BM_KickKitPublish(benchmark::State& state) {
  auto shared = kick_new_shared_state();
  KickEditor editor(shared);
  editor.render_previews_inline();
  (void)editor.update(msg::AddInstrument{});
  measure(
      state,
      [&] {
        std::lock_guard lock(shared->bank_lock);
        kick_publish_bank_locked(*shared);
      },
      [&] { kick_collect_retired(*shared); });
}

BENCHMARK(BM_KickCurveDragStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KickKitPublish)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KickFill)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KickFullRedrawCachedPreview)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KickUnchangedFrame)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane::kick

BENCHMARK_MAIN();
