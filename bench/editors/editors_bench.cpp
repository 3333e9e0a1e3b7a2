// Each editor window's frame at scale 2, as the window thread makes it: a
// full redraw (the view built, laid out, drawn and composited into the
// window's buffer from nothing) and an unchanged frame (the same tree drawn
// again, which the compositor finds unchanged), beside one plain fill of a
// buffer of the window's size in the same run.
//
// Times (frame_timing.h), on the benchmark's own thread as the window
// thread, as fractions of the 15 ms frame: p50_frame and p99_frame, the
// median and 99th percentile of a frame's wall time; p50_cpu and p99_cpu,
// the same of the thread's CPU time, which on a loaded machine leaves out
// the waits for a core and is the figure to compare there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/chorus/editor/editor.h"
#include "plugins/deesser/editor/editor.h"
#include "plugins/delay/editor/editor.h"
#include "plugins/flanger/editor/editor.h"
#include "plugins/formant/editor/editor.h"
#include "plugins/phaser/editor/editor.h"
#include "plugins/random/editor/editor.h"
#include "plugins/reverb/editor/editor.h"
#include "plugins/saturator/editor/editor.h"
#include "plugins/tuner/editor/editor.h"
#include "plugins/vocoder/editor/editor.h"
#include "plugins/vumeter/editor/editor.h"
#include "plugins/wah/editor/editor.h"
#include "frame_timing.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

namespace orvane {
namespace {

constexpr float kScale = 2.0f;

// One editor's window: builds its tree and draws a frame into a surface.
class Frame {
 public:
  virtual ~Frame() = default;
  virtual ui::Size size() const = 0;
  // A new buffer and compositor, so the next frame draws from nothing.
  virtual void forget() = 0;
  // View, layout, draw and composite.
  virtual void frame(bool rebuild) = 0;
};

template <typename Editor>
class EditorFrame final : public Frame {
 public:
  using Message = typename Editor::Message;
  EditorFrame(Editor editor, ui::Size size) : editor_(std::move(editor)), size_(size) {
    renderer_.set_default_text_size(16);
    viewport_ =
        ui::Viewport{static_cast<uint32_t>(size.width * kScale), static_cast<uint32_t>(size.height * kScale), kScale};
    forget();
    build();
  }
  ui::Size size() const override { return size_; }
  void forget() override {
    compositor_.emplace();
    surface_.emplace();
    (void)surface_->configure(viewport_.physical_width, viewport_.physical_height);
  }
  void frame(bool rebuild) override {
    if (rebuild) build();
    tree_->draw(renderer_, theme_, ui::Style{theme_.palette.text}, ui::Cursor::unavailable());
    benchmark::DoNotOptimize(compositor_->present(renderer_, *surface_, viewport_, theme_.palette.background));
  }

 private:
  void build() {
    ui::UiCache cache = tree_ ? std::move(*tree_).into_cache() : ui::UiCache{};
    tree_.emplace(ui::UiTree<Message>::build(editor_.view(), size_, std::move(cache), renderer_));
  }

  Editor editor_;
  ui::Size size_;
  ui::Renderer renderer_;
  ui::Theme theme_ = ui::Theme::editor();
  ui::Viewport viewport_;
  std::optional<ui::CpuSurface> surface_;
  std::optional<ui::CpuCompositor> compositor_{std::in_place};
  std::optional<ui::UiTree<Message>> tree_;
};

struct Row {
  const char* key;
  std::function<std::unique_ptr<Frame>()> make;
};

// A row of an editor built on a fresh shared state of its plug-in.
template <typename Editor, typename Shared>
Row row(const char* key, ui::Size size) {
  return {key, [size] { return std::make_unique<EditorFrame<Editor>>(Editor(std::make_shared<Shared>()), size); }};
}

const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      row<reverb::ReverbEditor, reverb::ReverbShared>("reverb", {900, 570}),
      row<delay::DelayEditor, delay::DelayShared>("delay", {540, 340}),
      row<chorus::ChorusEditor, chorus::ChorusShared>("chorus", {420, 300}),
      row<wah::WahEditor, wah::WahShared>("wah", {420, 420}),
      row<phaser::PhaserEditor, phaser::PhaserShared>("phaser", {420, 340}),
      row<random::RandomEditor, random::RandomShared>("random", {460, 280}),
      row<tuner::TunerEditor, tuner::TunerShared>("tuner", {420, 280}),
      row<flanger::FlangerEditor, flanger::FlangerShared>("flanger", {1000, 420}),
      row<vumeter::VuMeterEditor, vumeter::VuShared>("vumeter", {500, 250}),
      row<deesser::DeesserEditor, deesser::DeesserShared>("deesser", {560, 320}),
      row<formant::FormantEditor, formant::FormantShared>("formant", {440, 260}),
      row<vocoder::VocoderEditor, vocoder::VocoderShared>("vocoder", {440, 240}),
      row<saturator::SaturatorEditor, saturator::SaturatorShared>("saturator", {480, 420}),
  };
  return r;
}

// Frame times of `body` after an untimed `prepare` (frame_timing.h).
template <typename Body, typename Prepare>
void measure(benchmark::State& state, Body body, Prepare prepare) {
  bench_editors::measure_frames(state, body, prepare);
}

void BM_FullRedraw(benchmark::State& state) {
  auto f = rows()[static_cast<size_t>(state.range(0))].make();
  measure(
      state, [&] { f->frame(true); }, [&] { f->forget(); });
  state.SetLabel(rows()[static_cast<size_t>(state.range(0))].key);
}

void BM_UnchangedFrame(benchmark::State& state) {
  auto f = rows()[static_cast<size_t>(state.range(0))].make();
  f->frame(true);
  f->frame(false);
  measure(
      state, [&] { f->frame(false); }, [] {});
  state.SetLabel(rows()[static_cast<size_t>(state.range(0))].key);
}

// The baseline: one fill of a buffer of the window's physical size.
void BM_Fill(benchmark::State& state) {
  const ui::Size size = rows()[static_cast<size_t>(state.range(0))].make()->size();
  std::vector<uint32_t> pixels(static_cast<size_t>(size.width * kScale) * static_cast<size_t>(size.height * kScale));
  uint32_t v = 0;
  measure(
      state,
      [&] {
        std::fill(pixels.begin(), pixels.end(), ++v);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
      },
      [] {});
  state.SetLabel(rows()[static_cast<size_t>(state.range(0))].key);
}

void each_editor(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < rows().size(); ++i) b->Arg(static_cast<int64_t>(i));
  b->ArgName("editor")->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Fill)->Apply(each_editor);
BENCHMARK(BM_FullRedraw)->Apply(each_editor);
BENCHMARK(BM_UnchangedFrame)->Apply(each_editor);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
