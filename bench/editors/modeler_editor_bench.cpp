// The modeler editor's window with a page of 20 results, each with its
// picture and variations: a full redraw (view, layout, draw and composite
// from nothing) at scales 1 and 2, beside one plain fill of a buffer of the
// window's size, as fractions of the 15 ms frame (median and 99th
// percentile). And what the picture worker does off the window thread for a
// 4096 x 4096 picture: decode and scale once to its 40 x 40 cell.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "plugins/modeler/editor/editor.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

namespace orvane::modeler {
namespace {

constexpr double kFrameSeconds = 0.015;
constexpr ui::Size kWindow{720, 600};

ui::ImageHandle swatch(uint32_t side, uint32_t seed) {
  auto img = std::make_shared<ui::ImageData>();
  img->width = img->height = side;
  img->pixels.resize(static_cast<size_t>(side) * side);
  for (uint32_t i = 0; i < img->pixels.size(); ++i) img->pixels[i] = 0xff000000u | ((i * 2654435761u + seed) >> 8);
  return img;
}

// The editor signed in, showing a page of 20 results with pictures made at
// the scale and two variations each.
struct Window {
  std::string home;
  std::optional<ModelerEditor> editor;
  ui::Renderer renderer;
  ui::Theme theme = ui::Theme::editor();
  ui::Viewport viewport;
  std::optional<ui::CpuSurface> surface;
  std::optional<ui::CpuCompositor> compositor;
  std::optional<ui::UiTree<ModelerEditor::Message>> tree;

  explicit Window(float scale) {
    char tmpl[] = "/tmp/modeler-bench-XXXXXX";
    home = ::mkdtemp(tmpl);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    editor.emplace(std::make_shared<ModelerShared>());
    editor->update(gui::TokenChecked{true});
    std::vector<gui::ToneResult> results;
    for (int i = 0; i < 20; ++i) {
      gui::ToneResult r;
      r.id = "t" + std::to_string(i);
      r.title = "Tone number " + std::to_string(i) + " with a longer title";
      results.push_back(r);
    }
    editor->update(gui::ResultsLoaded{false, results, 1, 9});
    const auto side = static_cast<uint32_t>(40 * scale);
    for (size_t i = 0; i < 20; ++i) {
      editor->update(gui::PictureLoaded{false, i, results[i].id, swatch(side, static_cast<uint32_t>(i)), std::nullopt,
                                        std::nullopt});
      editor->update(gui::VariationsLoaded{false, i, results[i].id, {{"Crunch", "a"}, {"Lead", "b"}}});
    }
    renderer.set_default_text_size(16);
    viewport = ui::Viewport{static_cast<uint32_t>(kWindow.width * scale), static_cast<uint32_t>(kWindow.height * scale),
                            scale};
  }
  ~Window() {
    editor.reset();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  void forget() {
    compositor.emplace();
    surface.emplace();
    (void)surface->configure(viewport.physical_width, viewport.physical_height);
    tree.reset();
  }
  void full_redraw() {
    tree.emplace(ui::UiTree<ModelerEditor::Message>::build(editor->view(), kWindow, ui::UiCache{}, renderer));
    tree->draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    benchmark::DoNotOptimize(compositor->present(renderer, *surface, viewport, theme.palette.background));
  }
};

template <typename Body, typename Prepare>
void measure(benchmark::State& state, Body body, Prepare prepare, double unit) {
  std::vector<double> seconds;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    body();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  auto at = [&](double q) { return seconds[std::min(seconds.size() - 1, static_cast<size_t>(q * seconds.size()))]; };
  state.counters["p50_of_frame"] = at(0.50) / unit;
  state.counters["p99_of_frame"] = at(0.99) / unit;
}

void BM_FullRedrawWithPage(benchmark::State& state) {
  Window w(static_cast<float>(state.range(0)));
  measure(
      state, [&] { w.full_redraw(); }, [&] { w.forget(); }, kFrameSeconds);
}

void BM_Fill(benchmark::State& state) {
  const float scale = static_cast<float>(state.range(0));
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
      [] {}, kFrameSeconds);
}

// Off the window thread: a 4096 x 4096 PNG decoded and scaled to 80 x 80
// (the cell at scale 2). Reported in milliseconds.
void BM_LargePictureDecodeAndScale(benchmark::State& state) {
  const int side = 4096;
  std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  std::vector<uint8_t> png;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &png, side, side, 3, rgb.data(), side * 3);
  for (auto _ : state) {
    Result<ui::ImageHandle> image = gui::decode_scaled(png, 80, 80);
    benchmark::DoNotOptimize(image);
  }
  state.SetLabel("off the window thread");
}

BENCHMARK(BM_Fill)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRedrawWithPage)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargePictureDecodeAndScale)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace orvane::modeler

BENCHMARK_MAIN();
