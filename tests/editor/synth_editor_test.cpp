// The synthesizer's editor headless: modulation assigned by pointer presses,
// one-shot choices and typed values as the host hears them, wavetable files
// through a fake dialog program while the window keeps drawing, and the
// window's pixels with an LFO armed at scales 1 and 2.
#include <cairo.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/framework/params_ext.h"
#include "common/framework/value_text.h"
#include "host/event_queues.h"
#include "param_flush.h"
#include "plugins/synth/editor/editor.h"
#include "plugins/synth/editor/oscillator_display.h"
#include "plugins/synth/param_store.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"
#include "support/pictures.h"

#ifndef ORVANE_GOLDEN_DIR
#error "ORVANE_GOLDEN_DIR must name the directory of the pictures"
#endif

namespace orvane::synth {
namespace {

namespace fs = std::filesystem;
namespace in = ui::input;
using namespace std::chrono_literals;
using Message = SynthEditor::Message;

constexpr ui::Size kWindow{1000, 700};

// A private preset directory and a directory for fake dialog programs.
struct Home {
  fs::path root = fs::path(::testing::TempDir()) / ("synth_editor_" + std::to_string(::getpid()));
  fs::path bin = root / "bin";
  Home() {
    fs::remove_all(root);
    fs::create_directories(bin);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  ~Home() {
    ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A dialog program "zenity" running `body`.
  void zenity(const std::string& body) const {
    const fs::path p = bin / "zenity";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  // A valid wavetable file of one 4-sample frame.
  fs::path table(const char* name) const {
    std::string b = "vawt";
    auto put = [&](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    put(4, 4);
    put(1, 2);
    put(0, 2);
    for (float f : {0.0f, 1.0f, 0.0f, -1.0f}) put(std::bit_cast<uint32_t>(f), 4);
    const fs::path p = root / name;
    std::ofstream(p, std::ios::binary) << b;
    return p;
  }
};

// The editor in a headless tree of the window's size; tasks run on an
// executor as the runtime runs them, their messages applied on this thread.
struct Window {
  Home home;
  std::shared_ptr<SynthSharedState> shared = std::make_shared<SynthSharedState>();
  std::unique_ptr<SynthEditor> editor = std::make_unique<SynthEditor>(shared, home.bin.string());
  ui::Renderer renderer;
  ui::Clipboard clipboard;
  std::optional<ui::UiTree<Message>> tree;
  std::unique_ptr<ui::Executor> executor = std::make_unique<ui::Executor>(2);
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Message> inbox;

  Window() { rebuild(); }
  ~Window() {
    executor.reset();  // as the window's teardown: tasks dropped first
  }
  void rebuild() {
    ui::UiCache cache = tree ? std::move(*tree).into_cache() : ui::UiCache{};
    tree.emplace(ui::UiTree<Message>::build(editor->view(), kWindow, std::move(cache), renderer));
  }
  void apply(Message m) {
    ui::Task<Message> t;
    {
      ui::Executor::Enter enter(*executor);
      t = editor->update(std::move(m));
    }
    spawn(std::move(t));
  }
  void spawn(ui::Task<Message> t) {
    if (t.is_none()) return;
    ui::Executor::Enter enter(*executor);
    std::vector<ui::Action<Message>> ready;
    auto rest = ui::take_ready(std::move(t).into_stream(), ready);
    for (auto& a : ready)
      if (auto* o = std::get_if<ui::OutputAction<Message>>(&a)) push(std::move(o->message));
    if (rest) {
      executor->spawn<ui::Action<Message>>(std::move(rest), [this](ui::Action<Message> a) {
        if (auto* o = std::get_if<ui::OutputAction<Message>>(&a)) push(std::move(o->message));
        return true;
      });
    }
  }
  void push(Message m) {
    std::lock_guard lock(mutex);
    inbox.push_back(std::move(m));
    cv.notify_all();
  }
  // Applies task messages as they come until `done` holds or time runs out.
  template <typename F>
  bool pump_until(F done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::unique_lock lock(mutex);
      if (!cv.wait_until(lock, end, [&] { return !inbox.empty(); })) return false;
      Message m = std::move(inbox.front());
      inbox.pop_front();
      lock.unlock();
      apply(std::move(m));
      rebuild();
    }
    return true;
  }

  std::vector<Message> send(ui::Event e, float x, float y, bool apply_them = true) {
    std::vector<Message> out;
    std::vector<ui::Status> statuses;
    tree->update(std::span<const ui::Event>(&e, 1), ui::Cursor::available({x, y}), renderer, clipboard, out, statuses);
    if (apply_them) {
      for (const Message& m : out) apply(m);
      if (!out.empty()) rebuild();
    }
    return out;
  }
  std::vector<Message> press(float x, float y, ui::Button::Kind b = ui::Button::Kind::Left) {
    send(in::CursorMoved{x, y}, x, y);
    auto out = send(in::ButtonPressed{{b, 0}, {}}, x, y);
    auto more = send(in::ButtonReleased{{b, 0}}, x, y);
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }

  // What a parameter flush would send now, as "b7 v7=3.74 e7".
  std::string drain() { return testsupport::drain(shared->params); }
};

// Where the first press that publishes a message `want` accepts lands, found
// by probing a grid of a fresh window (nothing applied).
template <typename F>
std::optional<ui::Point> locate(F want, ui::Button::Kind button = ui::Button::Kind::Left) {
  Window w;
  for (float y = 8; y < kWindow.height; y += 6) {
    for (float x = 8; x < kWindow.width; x += 6) {
      w.send(in::CursorMoved{x, y}, x, y, false);
      auto out = w.send(in::ButtonPressed{{button, 0}, {}}, x, y, false);
      w.send(in::ButtonReleased{{button, 0}}, x, y, false);
      for (const Message& m : out)
        if (want(m)) return ui::Point{x, y};
    }
  }
  return std::nullopt;
}

const ui::Point& lfo2_tab() {
  static const auto at = locate(
      [](const Message& m) {
        const auto* s = std::get_if<gui::ModSourceClicked>(&m);
        return s && s->lfo == 1;
      },
      ui::Button::Kind::Right);
  EXPECT_TRUE(at);
  static const ui::Point p = at.value_or(ui::Point{});
  return p;
}

const ui::Point& cutoff_knob() {
  static const auto at = locate([](const Message& m) {
    const auto* c = std::get_if<gui::ModTargetClicked>(&m);
    return c && c->id == 32;
  });
  EXPECT_TRUE(at);
  static const ui::Point p = at.value_or(ui::Point{});
  return p;
}

TEST(SynthEditor, PressesWithAnArmedLfoAddAndRemoveARouteAsWholeGestures) {
  const ui::Point tab = lfo2_tab(), knob = cutoff_knob();
  Window w;
  w.shared->params.store_raw(84, 0.0);  // Mod1's target elsewhere, so that its move shows
  w.drain();
  w.press(tab.x, tab.y, ui::Button::Kind::Right);
  ASSERT_TRUE(w.editor->assign_mode());
  EXPECT_EQ(w.editor->assign_source(), 1u);
  w.press(knob.x, knob.y);
  // The first inactive slot (Mod1: ids 83, 84, 85) takes LFO 2 (source 6),
  // target 15 and depth 0.5, each as its own whole gesture; the knob's own
  // press and release leave no gesture behind.
  EXPECT_EQ(w.drain(), "b83 v83=6.00 e83 b84 v84=15.00 e84 b85 v85=0.50 e85");
  EXPECT_FALSE(w.editor->any_gesture_open());
  EXPECT_TRUE(mod_route_active(*w.shared, 1, 15));
  // Pressed again while armed: the route's depth goes to zero.
  w.send(in::CursorMoved{knob.x + 400, knob.y}, knob.x + 400, knob.y);  // not a double click on the knob
  std::this_thread::sleep_for(400ms);
  w.press(knob.x, knob.y);
  EXPECT_EQ(w.drain(), "b85 v85=0.00 e85");
  EXPECT_FALSE(mod_route_active(*w.shared, 1, 15));
  // Disarmed, a press changes no slot.
  w.press(tab.x, tab.y, ui::Button::Kind::Right);
  EXPECT_FALSE(w.editor->assign_mode());
  std::this_thread::sleep_for(400ms);
  w.press(knob.x, knob.y);
  EXPECT_EQ(w.drain(), "");
}

TEST(SynthEditor, ADragCutShortByAFocusLossEndsAsAReleaseWould) {
  // A point on the cutoff knob itself, where a press starts its drag.
  const ui::Point cell = cutoff_knob();
  std::optional<ui::Point> on_knob;
  {
    Window probe;
    for (float y = cell.y; y < cell.y + 80 && !on_knob; y += 4) {
      for (float x = cell.x; x < cell.x + 60 && !on_knob; x += 4) {
        probe.send(in::CursorMoved{x, y}, x, y, false);
        probe.send(in::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, x, y, false);
        for (const Message& m : probe.send(in::CursorMoved{x, y + 10}, x, y + 10, false))
          if (std::holds_alternative<editor::ParamChanged>(m)) on_knob = ui::Point{x, y};
        probe.send(in::ButtonReleased{{ui::Button::Kind::Left, 0}}, x, y + 10, false);
        std::this_thread::sleep_for(1ms);
      }
    }
  }
  ASSERT_TRUE(on_knob);
  const ui::Point knob = *on_knob;
  Window w;
  w.drain();
  w.send(in::CursorMoved{knob.x, knob.y}, knob.x, knob.y);
  w.send(in::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, knob.x, knob.y);
  w.send(in::CursorMoved{knob.x, knob.y + 30}, knob.x, knob.y + 30);  // down: the cutoff starts at its top
  EXPECT_TRUE(w.editor->gesture_open(32));
  const std::string during = w.drain();
  EXPECT_EQ(during.rfind("b32 v32=", 0), 0u) << during;
  w.send(in::WindowUnfocused{}, knob.x, knob.y + 30);
  EXPECT_FALSE(w.editor->any_gesture_open());
  EXPECT_EQ(w.drain(), "e32");
}

TEST(SynthEditor, EveryOneShotChoiceIsAWholeGesture) {
  struct Case {
    const char* name;
    uint16_t id;
    float value;
    std::string heard;
  };
  const std::vector<Case> cases = {
      {"FM mode", 133, 3, "b133 v133=3.00 e133"},
      {"oversampling", 715, 0, "b715 v715=0.00 e715"},
      {"LFO shape", 62, 4, "b62 v62=4.00 e62"},
      // Choosing a filter type switches the filter on.
      {"Filter 2 type", 38, 15, "b38 v38=15.00 e38 v44=1.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.drain();
    w.apply(gui::ParamStepped{c.id, c.value});
    EXPECT_FALSE(w.editor->any_gesture_open());
    EXPECT_EQ(w.drain(), c.heard);
  }
}

TEST(SynthEditor, TypedValuesApplyOnlyWhenTheyAreNumbers) {
  struct Case {
    uint16_t id;
    const char* typed;
    double stored;  // after the commit
    bool stays_open;
  };
  const std::vector<Case> cases = {
      {48, "65%", 0.65, false},                            // AmpEG Sustain, per cent
      {48, " 40 ", 0.40, false}, {46, "20", 10.0, false},  // AmpEG Attack, clamped to its range
      {48, "nan", 0.8, true},    {48, "inf", 0.8, true},   {48, "-inf%", 0.8, true},
      {48, "abc", 0.8, true},    {48, "1e999", 0.8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Window w;
    w.shared->params.store_raw(48, 0.8);
    w.shared->params.store_raw(46, 0.25);
    w.apply(gui::EditValue{c.id});
    ASSERT_TRUE(w.editor->value_edit());
    EXPECT_EQ(w.editor->value_edit()->second, c.id == 48 ? "80" : "0.25");
    w.drain();
    w.apply(gui::EditValueChanged{c.id, c.typed});
    w.apply(gui::CommitValue{c.id});
    EXPECT_NEAR(w.shared->params.get(c.id), c.id == 46 && c.stays_open ? 0.25 : c.stored, 1e-9);
    EXPECT_EQ(w.editor->value_edit().has_value(), c.stays_open);
    if (c.stays_open) {
      EXPECT_EQ(w.editor->value_edit()->second, c.typed);
      EXPECT_EQ(w.drain(), "");
    }
    EXPECT_FALSE(w.editor->any_gesture_open());
  }
}

TEST(SynthEditor, AWavetableFromTheDialogLoadsWhileTheWindowKeepsDrawing) {
  Window w;
  const fs::path table = w.home.table("saw.wt");
  // The dialog takes its time, as a user does.
  w.home.zenity("sleep 0.5; echo " + table.string());
  const auto t0 = std::chrono::steady_clock::now();
  w.apply(gui::LoadWavetable{2});
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms);
  EXPECT_TRUE(w.editor->dialog().is_open());
  // A second request while the dialog is up is refused.
  w.apply(gui::LoadWavetable{0});
  // The window rebuilds and draws meanwhile.
  w.rebuild();
  ui::Theme theme = ui::Theme::editor();
  w.tree->draw(w.renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
  ASSERT_TRUE(w.pump_until([&] { return w.shared->params.get(714) == 11.0; }));
  EXPECT_TRUE(w.shared->custom_wavetable(2));
  EXPECT_EQ(w.shared->wavetable_path(2), table.string());
  EXPECT_FALSE(w.shared->custom_wavetable(0));
  EXPECT_EQ(w.shared->params.get(712), 0.0);
  EXPECT_FALSE(w.editor->dialog().is_open());
}

TEST(SynthEditor, AFifoOrAFileThatIsNoTableChangesNothing) {
  for (const char* kind : {"fifo", "text"}) {
    SCOPED_TRACE(kind);
    Window w;
    const fs::path p = w.home.root / (std::string(kind) + ".wt");
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    } else {
      std::ofstream(p) << "not a table";
    }
    w.home.zenity("echo " + p.string());
    const double before = w.shared->params.get(714);
    w.apply(gui::LoadWavetable{2});
    ASSERT_TRUE(w.pump_until([&] { return !w.editor->dialog().is_open(); }));
    // The decode's answer comes after the dialog's; give it its turn.
    w.pump_until([] { return false; }, 300ms);
    EXPECT_EQ(w.shared->params.get(714), before);
    EXPECT_FALSE(w.shared->custom_wavetable(2));
  }
}

TEST(SynthEditor, ClosingWithADialogOpenReturnsAtOnceAndEndsTheProgram) {
  auto w = std::make_unique<Window>();
  const fs::path pidfile = w->home.root / "pid";
  w->home.zenity("echo $$ > " + pidfile.string() + "; exec sleep 60");
  w->apply(gui::LoadWavetable{1});
  pid_t pid = 0;
  for (int i = 0; i < 400 && pid == 0; ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream(pidfile) >> pid;
  }
  ASSERT_GT(pid, 0);
  // A drag held while the window goes ends as a release would.
  w->apply(editor::ParamChanged{32, 1000.0f});
  w->drain();
  const auto t0 = std::chrono::steady_clock::now();
  w->executor.reset();
  w->editor->end_gestures();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_EQ(w->drain(), "e32");
  EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped
  EXPECT_EQ(w->shared->params.get(713), 0.0);
}

TEST(SynthEditor, TheOscillatorPreviewIsKeptWhileWhatItReadsIsUnchanged) {
  std::array<double, kSynthParamCount> values{};
  SynthSharedState shared;
  shared.load_values(values);
  const PreviewKey a = preview_key(values, 0, nullptr);
  auto changed = values;
  changed[4] = 0.75;  // Osc1 Shape
  EXPECT_FALSE(preview_key(changed, 0, nullptr) == a);
  changed = values;
  changed[192] = 2;  // another oscillator's Waveform
  EXPECT_TRUE(preview_key(changed, 0, nullptr) == a);
  // The same key renders the same cycle.
  EXPECT_EQ(render_oscillator_preview(values, 0, nullptr), render_oscillator_preview(values, 0, nullptr));
}

TEST(SynthEditor, WithoutADialogProgramTheWindowsChooserPicksTheTable) {
  Window w;  // its program directory holds no dialog program
  const fs::path table = w.home.table("pad.wt");
  w.apply(gui::LoadWavetable{0});
  ASSERT_TRUE(w.pump_until([&] { return w.editor->dialog().chooser_open(); }));
  w.apply(gui::Dialog{editor::chooser_message::PathEdited{w.home.root.string() + "/"}});
  ASSERT_TRUE(w.pump_until([&] { return !w.editor->dialog().chooser()->entries.empty(); }));
  EXPECT_EQ(w.editor->dialog().chooser()->entries, (std::vector<std::string>{"bin/", "config/", "pad.wt"}));
  // The chooser is in the window: its Open button publishes the choice.
  w.apply(gui::Dialog{editor::chooser_message::EntryPicked{"pad.wt"}});
  w.rebuild();
  EXPECT_EQ(w.editor->dialog().chooser()->text, table.string());
  w.apply(gui::Dialog{editor::chooser_message::Accept{}});
  ASSERT_TRUE(w.pump_until([&] { return w.shared->params.get(712) == 11.0; }));
  EXPECT_EQ(w.shared->wavetable_path(0), table.string());
  EXPECT_FALSE(w.editor->dialog().is_open());
}

TEST(SynthEditor, APresetLoadRunsAsATaskAndReportsInTheStatusLine) {
  Window w;
  const fs::path table = w.home.table("bell.wt");
  synth_lock_slot(*w.shared, 1, nullptr, table.string());
  w.shared->params.store_raw(713, 11.0);
  w.apply(editor::Preset{preset_message::NameChanged{"Bells"}});
  w.apply(editor::Preset{preset_message::Save{}});
  ASSERT_EQ(w.editor->presets().status, "Saved 'Bells'");
  w.shared->params.store_raw(713, 0.0);
  synth_lock_slot(*w.shared, 1, nullptr, std::nullopt);
  w.apply(editor::Preset{preset_message::Selected{"Bells"}});
  w.apply(editor::Preset{preset_message::Load{}});
  ASSERT_TRUE(w.pump_until([&] { return w.editor->presets().status == std::optional<std::string>("Loaded 'Bells'"); }));
  EXPECT_TRUE(w.shared->custom_wavetable(1));  // decoded by the load, off the window thread
  EXPECT_EQ(w.shared->params.get(713), 11.0);
}

TEST(SynthEditor, EverySourceAndLfoPageBuildsAndDraws) {
  for (size_t tab : {0u, 1u, 2u, 3u, 7u}) {
    for (size_t lfo : {0u, 5u, 9u}) {
      SCOPED_TRACE(std::to_string(tab) + "/" + std::to_string(lfo));
      Window w;
      w.shared->params.store_raw(20, 4);    // Osc3 a Window kind: the third selector row
      w.shared->params.store_raw(714, 11);  // on the custom file, none loaded
      w.shared->params.store_raw(124, 1);   // the noise filter on
      w.apply(gui::EnvelopeTabSelected{tab});
      w.apply(gui::LfoTabSelected{lfo});
      w.rebuild();
      const ui::Theme theme = ui::Theme::editor();
      w.tree->draw(w.renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    }
  }
}

TEST(SynthEditor, SourceSelectorsStepWithoutWrapping) {
  struct Case {
    const char* name;
    size_t source;
    std::map<uint16_t, double> set;
    int direction;
    SourceStep kind, shape;  // the kind and shape selectors' steps
    std::string kind_text, shape_text;
  };
  const std::vector<Case> cases = {
      {"Off back", 0, {{0, 13}}, -1, {0, 13}, {190, 0}, "Off", "Off"},
      {"Off forward", 0, {{0, 13}}, 1, {0, 0}, {190, 0}, "Off", "Off"},
      {"Sine shows Classic", 0, {{0, 1}}, 1, {0, 2}, {190, 1}, "Classic", "Saw"},
      {"Twist at the end", 1, {{10, 10}, {14, 0.25}}, 1, {10, 10}, {14, 5.0f / 16}, "Twist", "Harmonic"},
      {"Wavetable to custom", 2, {{20, 3}, {714, 10}}, 1, {20, 4}, {714, 11}, "Wavetable", "Shaped Sine"},
      {"Classic past its list", 0, {{190, 7}}, -1, {0, 13}, {190, 3}, "Classic", ""},
      {"Noise pink to white", 3, {{119, 1}}, -1, {119, 1}, {119, 0}, "Noise", "Pink"},
      {"Noise still", 3, {{119, 2}}, 0, {119, 2}, {119, 2}, "Noise", "Brown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SynthSharedState shared;
    std::array<double, kSynthParamCount> values{};
    shared.load_values(values);
    for (auto [id, v] : c.set) values[id] = v;
    const SourceStep k = kind_step(values, c.source, c.direction);
    const SourceStep s = shape_step(values, c.source, c.direction);
    EXPECT_EQ(k.id, c.kind.id);
    EXPECT_FLOAT_EQ(k.value, c.kind.value);
    EXPECT_EQ(s.id, c.shape.id);
    EXPECT_FLOAT_EQ(s.value, c.shape.value);
    EXPECT_EQ(kind_label(values, c.source), c.kind_text);
    EXPECT_EQ(shape_label(values, c.source), c.shape_text);
  }
}

// The window's pixels at `scale`.
cairo_surface_t* render(Window& w, float scale) {
  w.renderer.set_default_text_size(16);
  const ui::Theme theme = ui::Theme::editor();
  w.tree->draw(w.renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
  return testsupport::present_picture(w.renderer, kWindow, scale);
}

TEST(SynthEditor, TheWindowWithLfo1ArmedMatchesItsPictureAtScales1And2) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Window w;
    // LFO 1 armed and routed to Filter 1's cutoff: its tab and that knob amber.
    w.apply(gui::ModSourceClicked{0});
    w.apply(gui::ModTargetClicked{32});
    w.rebuild();
    const fs::path path = fs::path(ORVANE_GOLDEN_DIR) / ("synth_lfo1_x" + std::to_string(scale) + ".png");
    cairo_surface_t* drawn = render(w, static_cast<float>(scale));
    testsupport::expect_picture_matches(drawn, path);
    cairo_surface_destroy(drawn);
  }
}

}  // namespace
}  // namespace orvane::synth
