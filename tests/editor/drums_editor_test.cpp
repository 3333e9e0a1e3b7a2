// The drum sampler's editor headless: its texts, its faders as the host hears
// them, Load against a loopback HTTPS server (download, load, failures, a
// window closed mid-download), the loader's time-out, and its window's pixels
// at scales 1 and 2 against reviewed pictures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "editor_test_support.h"
#include "plugins/drums/download_fixture.h"
#include "plugins/drums/editor/editor.h"
#include "plugins/drums/params.h"
#include "support/wait.h"
#include "ui/executor.h"
#include "support/preset_home.h"

namespace orvane::drums {
namespace {

namespace fs = std::filesystem;
namespace in = ui::input;
using Message = DrumsEditor::Message;
using testing::DownloadWorld;
using namespace std::chrono_literals;

constexpr ui::Size kWindow{480, 760};

using testsupport::PresetHome;

// The editor in a headless tree of the window's size; messages the view
// publishes are applied as the runtime applies them, each batch followed by
// a rebuild. Tasks run on an executor entered on the test's thread, as the
// window's runtime runs them on its own.
struct Window {
  explicit Window(DownloadSettings settings = {}, std::shared_ptr<DrumsShared> s = std::make_shared<DrumsShared>())
      : shared(std::move(s)), editor(std::make_unique<DrumsEditor>(shared, std::move(settings))) {
    rebuild();
  }
  void rebuild() {
    ui::UiCache cache = tree ? std::move(*tree).into_cache() : ui::UiCache{};
    tree.emplace(ui::UiTree<Message>::build(editor->view(), kWindow, std::move(cache), renderer));
  }
  std::vector<Message> send(ui::Event e, float x, float y) {
    std::vector<Message> out;
    std::vector<ui::Status> statuses;
    tree->update(std::span<const ui::Event>(&e, 1), ui::Cursor::available({x, y}), renderer, clipboard, out, statuses);
    for (const Message& m : out) (void)editor->update(m);
    if (!out.empty()) rebuild();
    return out;
  }
  std::vector<Message> press(float x, float y) {
    return send(in::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, x, y);
  }
  std::vector<Message> release(float x, float y) { return send(in::ButtonReleased{{ui::Button::Kind::Left, 0}}, x, y); }
  std::vector<Message> move(float x, float y) { return send(in::CursorMoved{x, y}, x, y); }
  std::string drain() { return testsupport::drain(shared->params); }

  PresetHome home{"drums_editor"};
  ui::Executor executor{1};
  ui::Executor::Enter enter{executor};
  std::shared_ptr<DrumsShared> shared;
  std::unique_ptr<DrumsEditor> editor;
  ui::Renderer renderer;
  ui::Clipboard clipboard;
  std::optional<ui::UiTree<Message>> tree;
};

// The next message a task yields (waiting on its timers), none at its end.
std::optional<Message> next_message(ui::Task<Message> task) {
  ui::BoxStream<ui::Action<Message>> stream = std::move(task).into_stream();
  while (stream) {
    ui::Poll<ui::Action<Message>> p = ui::block_on_next(*stream);
    if (!p.is_item()) return std::nullopt;
    if (auto* out = std::get_if<ui::OutputAction<Message>>(&*p.item)) return std::move(out->message);
  }
  return std::nullopt;
}

// What the window showed while a load ran: each progress text that differs
// from the one before, and how many task messages the chain took.
struct LoadRun {
  std::vector<std::string> shown;
  int messages = 0;
  bool ended = false;  // the chain ended by itself
};

LoadRun run_load(Window& w, ui::Task<Message> task, int limit = 2000) {
  LoadRun run;
  auto record = [&] {
    const std::string text =
        w.editor->kit_state().busy != 0 ? drums_progress_text(w.editor->kit_state()) : std::string("idle");
    if (run.shown.empty() || run.shown.back() != text) run.shown.push_back(text);
  };
  record();
  while (run.messages < limit) {
    std::optional<Message> m = next_message(std::move(task));
    if (!m) {
      run.ended = true;
      break;
    }
    ++run.messages;
    task = w.editor->update(std::move(*m));
    record();
  }
  w.rebuild();
  return run;
}

bool shown_starting(const LoadRun& run, std::string_view prefix) {
  for (const std::string& s : run.shown)
    if (s.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(DrumsEditor, TheKitLineAndTheProgressLineSayWhatIsLoadedAndWhatRuns) {
  struct Case {
    const char* name;
    const char* kit_path;  // the instance's kit text
    const char* variation;
    bool busy;
    bool downloading;
    float progress;
    std::optional<std::string> loaded;  // the editor saw this load end well
    std::string kit_line;
    std::string progress_line;
  };
  const Case cases[] = {
      {"nothing chosen", "", "", false, false, 0.0f, std::nullopt, "Kit: None/-", "Loading... 0%"},
      {"a kit outside the catalogue", "/home/me/kits/MyKit/kit.xml", "soft", false, false, 0.0f, std::nullopt,
       "Kit: Unknown/soft", "Loading... 0%"},
      {"a pick not loaded yet", "VUV", "basic", false, false, 0.0f, std::nullopt, "Kit: VUV/basic", "Loading... 0%"},
      {"a catalogue kit loading", "/c/drums/VUVKit/VUVKit_basic.xml", "basic", true, false, 0.42f, std::nullopt,
       "Loading: VUV/basic", "Loading... 42%"},
      {"a download", "VUV", "full", true, true, 0.355f, std::nullopt, "Loading: VUV/full", "Downloading... 36%"},
      {"a progress past the end", "", "", true, false, 7.0f, std::nullopt, "Loading: None/-", "Loading... 100%"},
      {"loaded here", "/c/drums/VUVKit/VUVKit_basic.xml", "", false, false, 1.0f, "VUV", "Loaded: VUV/-",
       "Loading... 100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrumsEditorState state;
    state.shared = std::make_shared<DrumsShared>();
    state.shared->kit_path.set(c.kit_path);
    state.shared->variation.set(c.variation);
    state.busy = c.busy ? 1 : 0;
    state.load_fraction = c.progress;
    if (c.downloading) state.download = DownloadHandles{};
    state.loaded_kit_label = c.loaded;
    EXPECT_EQ(drums_kit_status_text(state), c.kit_line);
    EXPECT_EQ(drums_progress_text(state), c.progress_line);
  }
}

TEST(DrumsEditor, AFreshInstanceShowsNoKitLoadedAndAFinishedLoadShowsItsKit) {
  struct Case {
    const char* name;
    const char* kit_path;
    const char* variation;
    std::string kit_line;
  };
  const Case cases[] = {
      // The instance's loader is idle at 100 % once its main thread has run.
      {"nothing ever loaded", "", "", "Kit: None/-"},
      {"a saved kit loaded", "/c/drums/VUVKit/VUVKit_basic.xml", "basic", "Loaded: VUV/basic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = std::make_shared<DrumsShared>();
    shared->kit_path.set(c.kit_path);
    shared->variation.set(c.variation);
    shared->shown_load_progress.store(100);
    Window w({}, shared);
    EXPECT_EQ(drums_kit_status_text(w.editor->kit_state()), c.kit_line);
    EXPECT_TRUE(w.editor->first_task().is_none());
  }
}

TEST(DrumsEditor, ChoosingAKitKeepsAVariationItOffersAndLoadDoesNothingWithoutAKitOrWhileBusy) {
  Window w;
  (void)w.editor->update(KitSelected{"VUV"});
  EXPECT_EQ(w.editor->kit_state().variation, "full");
  (void)w.editor->update(VariationSelected{"minimal"});
  (void)w.editor->update(KitSelected{"Brennhollow"});
  EXPECT_EQ(w.editor->kit_state().variation, "minimal") << "Brennhollow offers minimal too";
  (void)w.editor->update(KitSelected{"Daruva"});
  EXPECT_EQ(w.editor->kit_state().variation, "Default");
  EXPECT_EQ(w.shared->kit_path.get(), "Daruva");
  EXPECT_EQ(w.shared->variation.get(), "Default");

  // Busy: a second Load starts nothing.
  (void)w.editor->update(LoadProgress{0.3f});
  EXPECT_TRUE(w.editor->update(LoadKit{}).is_none());
  EXPECT_EQ(w.shared->downloads.count(), 0u);
  EXPECT_FALSE(w.shared->status_message.get());
}

TEST(DrumsEditor, PresetsSaveAndLoadTheDrumParametersThroughTheRow) {
  Window w;
  using namespace preset_message;
  w.shared->params.store_raw(kMasterGain, -12.0);
  w.shared->params.store_raw(kTomPanFirst + 1, 0.25);
  (void)w.editor->update(editor::Preset{NameChanged{"  Room kit  "}});
  (void)w.editor->update(editor::Preset{Save{}});
  EXPECT_EQ(w.editor->presets().status, "Saved 'Room kit'");
  EXPECT_EQ(w.editor->presets().presets, std::vector<std::string>{"Room kit"});

  w.shared->params.store_raw(kMasterGain, 6.0);
  w.shared->params.store_raw(kTomPanFirst + 1, -1.0);
  (void)w.editor->update(editor::Preset{Selected{"Room kit"}});
  (void)w.editor->update(editor::Preset{Load{}});
  EXPECT_EQ(w.editor->presets().status, "Loaded 'Room kit'");
  EXPECT_EQ(w.shared->params.get(kMasterGain), -12.0);
  EXPECT_EQ(w.shared->params.get(kTomPanFirst + 1), 0.25);

  (void)w.editor->update(editor::Preset{Delete{}});
  EXPECT_EQ(w.editor->presets().status, "Deleted 'Room kit'");
  EXPECT_TRUE(w.editor->presets().presets.empty());
  (void)w.editor->update(editor::Preset{Load{}});
  EXPECT_EQ(w.editor->presets().status, "Select a preset first");
  w.rebuild();  // the status line draws
}

// Where each fader sits: a short drag to the right down two lines through
// the window's two columns of cells, kept where it moved a parameter.
const std::map<uint16_t, ui::Point>& faders() {
  static const std::map<uint16_t, ui::Point> found = [] {
    std::map<uint16_t, ui::Point> f;
    auto w = std::make_unique<Window>();
    for (float x : {70.0f, 260.0f}) {
      for (float y = 200; y < kWindow.height; y += 2) {
        std::vector<Message> seen = w->move(x, y);
        for (auto more : {w->press(x, y), w->move(x + 6, y), w->release(x + 6, y)})
          seen.insert(seen.end(), more.begin(), more.end());
        for (const Message& m : seen) {
          if (const auto* b = std::get_if<BalanceChanged>(&m); b && !f.count(uint16_t(kBalanceFirst + b->index)))
            f[uint16_t(kBalanceFirst + b->index)] = {x, y};
          if (const auto* c = std::get_if<editor::ParamChanged>(&m); c && !f.count(c->id)) f[c->id] = {x, y};
        }
        if (!seen.empty()) w = std::make_unique<Window>();
      }
    }
    return f;
  }();
  return found;
}

TEST(DrumsEditor, EveryBalanceTomPanAndEngineParameterHasAFaderInItsPlace) {
  std::vector<uint16_t> ids;
  for (const auto& [id, at] : faders()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<uint16_t>{0, 5, 6, 7, 8, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}));
  if (ids.size() != 19) return;
  // Balances in pairs (Kick beside Snare, ...), then the toms, then the
  // engine's two columns.
  EXPECT_LT(faders().at(14).x, faders().at(15).x);
  EXPECT_FLOAT_EQ(faders().at(14).y, faders().at(15).y);
  EXPECT_LT(faders().at(21).y, faders().at(22).y);
  EXPECT_LT(faders().at(25).y, faders().at(0).y);
  EXPECT_LT(faders().at(0).x, faders().at(8).x);
}

TEST(DrumsEditor, FaderDragsAndDoubleClicksReachTheHostAsWholeGestures) {
  struct Case {
    const char* name;
    uint16_t id;
    double start;
    bool double_click;  // else a drag 40 px to the right
    std::string last;   // the value the host hears last
  };
  const Case cases[] = {
      // 40 px of the 138 px travel over 2 units, on the 0.01 step.
      {"Kick balance dragged", 14, 0.0, false, "0.58"},
      {"Tom 3 pan reset to the centre", 24, 0.5, true, "0.00"},
      {"Master Gain reset to 0 dB", 0, -20.0, true, "0.00"},
      {"Humanize reset to 8", 5, 40.0, true, "8.00"},
      {"Voice Limit dragged on whole steps", 11, 1.0, false, "31.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(faders().count(c.id));
    const ui::Point at = faders().at(c.id);
    Window w;
    w.shared->params.store_raw(c.id, c.start);
    w.rebuild();
    w.drain();
    const uint64_t counter = w.shared->change_counter.load();
    std::string heard;
    auto hear = [&] {
      const std::string t = w.drain();
      if (!t.empty()) heard += (heard.empty() ? "" : " ") + t;
    };
    w.move(at.x, at.y);
    if (c.double_click) {
      for (int i = 0; i < 2; ++i) {
        w.press(at.x, at.y);
        hear();
        w.release(at.x, at.y);
        hear();
      }
    } else {
      w.press(at.x, at.y);
      for (float d = 10; d <= 40; d += 10) {
        w.move(at.x + d, at.y);
        hear();
      }
      w.release(at.x + 40, at.y);
      hear();
    }
    const std::string id = std::to_string(c.id);
    EXPECT_EQ(heard.rfind("b" + id + " v" + id + "=", 0), 0u) << heard;
    EXPECT_EQ(heard.substr(heard.size() - id.size() - 2), " e" + id) << heard;
    size_t begins = 0;
    for (size_t p = heard.find("b" + id); p != std::string::npos; p = heard.find("b" + id, p + 1)) ++begins;
    EXPECT_EQ(begins, 1u) << heard;
    const size_t v = heard.rfind("v" + id + "=");
    ASSERT_NE(v, std::string::npos);
    EXPECT_EQ(heard.substr(v + id.size() + 2, heard.find(' ', v) - v - id.size() - 2), c.last) << heard;
    EXPECT_GT(w.shared->change_counter.load(), counter) << "the engine's copy follows";
  }
}

TEST(DrumsEditor, LoadOnAnEmptyCacheDownloadsThenLoadsAndEndsLoaded) {
  DownloadWorld world;
  Window w(world.settings);
  (void)w.editor->update(KitSelected{"VUV"});
  const LoadRun run = run_load(w, w.editor->update(LoadKit{}));
  ASSERT_TRUE(run.ended);
  ASSERT_GE(run.shown.size(), 2u);
  EXPECT_EQ(run.shown.front().rfind("Downloading... ", 0), 0u) << run.shown.front();
  EXPECT_TRUE(shown_starting(run, "Loading... "));
  // Downloading comes first, Loading after it, never back.
  size_t last_download = 0, first_load = run.shown.size();
  for (size_t i = 0; i < run.shown.size(); ++i) {
    if (run.shown[i].rfind("Downloading", 0) == 0) last_download = i;
    if (run.shown[i].rfind("Loading", 0) == 0) first_load = std::min(first_load, i);
  }
  EXPECT_LT(last_download, first_load);
  EXPECT_EQ(run.shown.back(), "idle");
  EXPECT_EQ(drums_kit_status_text(w.editor->kit_state()), "Loaded: VUV/full");
  EXPECT_FALSE(w.shared->status_message.get());
  EXPECT_EQ(w.shared->kit_path.get(), (world.kits() / "VUVKit" / "VUVKit_full.xml").string());
  EXPECT_TRUE(testsupport::eventually([&] {
    w.shared->downloads.reap();
    return w.shared->downloads.count() == 0;
  }));
}

TEST(DrumsEditor, AFailedOrUnstartableDownloadEndsTheLoadAtOnceWithItsErrorLine) {
  struct Case {
    const char* name;
    bool starts;
    std::string error;
  };
  const Case cases[] = {
      {"HTTP 404", true, "Download failed: HTTP 404"},
      {"no thread", false, "Download failed: the download could not be started ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadWorld world;
    world.server->set_route(testing::kVuvArchive, {.status = 404});
    Window w(world.settings);
    if (!c.starts)
      w.shared->downloads.set_thread_starter([](std::function<void()>) -> Result<JoinableThread> {
        return make_error("failed to spawn thread: Resource temporarily unavailable");
      });
    (void)w.editor->update(KitSelected{"VUV"});
    const LoadRun run = run_load(w, w.editor->update(LoadKit{}));
    EXPECT_TRUE(run.ended);
    EXPECT_FALSE(shown_starting(run, "Loading")) << "no load follows a failed download";
    EXPECT_LT(run.messages, 200) << "ended by the failure, not by a time-out";
    EXPECT_EQ(w.editor->kit_state().busy, 0u);
    const std::optional<std::string> error = w.shared->status_message.get();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rfind(c.error, 0), 0u) << *error;
    EXPECT_EQ(drums_kit_status_text(w.editor->kit_state()), "Kit: VUV/full");
  }
}

TEST(DrumsEditor, ALoaderIdleShortOfTheEndTimesOutAfter600PollsAndABusyOneNever) {
  struct Case {
    const char* name;
    bool loader_busy;
    bool times_out;
  };
  const Case cases[] = {{"idle at 50 %", false, true}, {"busy at 50 %", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.shared->engine->loading.store(c.loader_busy);
    w.shared->engine->load_progress.store(50);
    int polls = 0;
    bool more = true;
    while (more && polls < 700) {
      more = !w.editor->update(LoadProgress{0.5f}).is_none();
      ++polls;
    }
    if (c.times_out) {
      EXPECT_EQ(polls, 601);
      EXPECT_EQ(w.shared->status_message.get(), "Engine load timed out.");
      EXPECT_EQ(w.editor->kit_state().busy, 0u);
    } else {
      EXPECT_TRUE(more);
      EXPECT_EQ(w.editor->kit_state().load_wait_ticks, 0u);
      EXPECT_FALSE(w.shared->status_message.get());
    }
    w.shared->engine->loading.store(false);
  }
}

TEST(DrumsEditor, ClosingTheWindowMidDownloadReturnsAtOnceAndTheInstanceEndsTheThread) {
  PresetHome home{"drums_editor"};
  DownloadWorld world;
  world.server->set_route(testing::kVuvArchive, {.body = std::string(1 << 20, 'x'), .stall_after = 100});
  world.settings.https.low_speed_time_s = 60;  // the transfer stalls until cancelled
  auto shared = std::make_shared<DrumsShared>();
  {
    // The window: its editor, the task it runs and its runtime's executor.
    auto executor = std::make_unique<ui::Executor>(1);
    std::optional<ui::Executor::Enter> enter(std::in_place, *executor);
    auto editor = std::make_unique<DrumsEditor>(shared, world.settings);
    (void)editor->update(KitSelected{"VUV"});
    ui::Task<Message> task = editor->update(LoadKit{});
    ASSERT_FALSE(task.is_none());
    ASSERT_TRUE(testsupport::eventually([&] { return world.server->request_count() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    task = ui::Task<Message>::none();
    editor.reset();
    enter.reset();
    executor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
  }
  EXPECT_EQ(shared->downloads.count(), 1u) << "the instance holds the running download";
  const auto start = std::chrono::steady_clock::now();
  shared.reset();  // the instance goes: the transfer is cancelled and its thread joined
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Each fader's value text: its unit, integers without decimals, no "-0".
TEST(DrumsEditor, EveryFaderShowsItsValueInItsUnit) {
  struct Case {
    uint32_t id;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {kMasterGain, -12.0, "-12.0 dB"},    {kMasterGain, -0.01, "0.0 dB"},       {kLimiterThreshold, -3.0, "-3.0 dB"},
      {kHumanizeAmount, 8.0, "8 %"},       {kBleedAmount, 100.0, "100 %"},       {kRoundRobinMix, 0.7, "0.70"},
      {kVoiceLimitMax, 128.0, "128"},      {kVoiceLimitRampdown, 0.5, "0.50 s"}, {kBalanceFirst, -0.5, "-0.50"},
      {kBalanceFirst + 7, -0.001, "0.00"}, {kTomPanFirst + 1, 0.75, "0.75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value));
    EXPECT_EQ(drums_fader_value_text(c.id, c.value), c.text);
  }
}

// A kit on disk, chosen in the file dialog (the fake "zenity" answers its
// path), loads through the state's own path with the MIDI map beside it,
// plays its notes' names, and the host's state is marked dirty.
TEST(DrumsEditor, AKitOnDiskLoadsFromTheFileDialogWithTheMidiMapBesideIt) {
  testing::TempDir dir;
  testing::TwoPieceKit kit(dir);
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "zenity") << "#!/bin/sh\necho " << kit.kit << "\n";
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string saved_path = path != nullptr ? path : "";
  ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  Window w;
  ::setenv("PATH", saved_path.c_str(), 1);
  w.shared->activated.store(true);
  const LoadRun run = run_load(w, w.editor->update(OpenKitFile{}));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(w.shared->kit_path.get(), kit.kit);
  EXPECT_EQ(w.shared->midimap_path.get(), kit.midimap);
  EXPECT_FALSE(w.shared->status_message.get()) << *w.shared->status_message.get();
  EXPECT_TRUE(w.shared->engine->loaded.load());
  std::lock_guard lock(w.shared->note_names_lock);
  ASSERT_EQ(w.shared->note_names.size(), 2u);
  EXPECT_EQ(w.shared->note_names[0].second, "Kick");
}

// A saved kit that names a file no longer there: the window says so with the
// path, and the kit stays named for the next save.
TEST(DrumsEditor, ASavedKitThatIsMissingShowsItsPathInTheErrorLine) {
  testing::TempDir dir;
  const std::string missing = (dir.path() / "moved" / "drumkit.xml").string();
  Window w;
  w.shared->activated.store(true);
  apply_kit_path(*w.shared, missing);
  ASSERT_TRUE(testsupport::eventually([&] {
    drums_on_main_thread(*w.shared);
    return w.shared->status_message.get().has_value();
  }));
  w.rebuild();
  const ui::Theme theme = ui::Theme::editor();
  w.tree->draw(w.renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
  const ui::RecordedFrame& f = w.renderer.frame();
  std::string error_line;
  for (const ui::Primitive& p : f.primitives)
    if (const auto* t = std::get_if<ui::TextPrimitive>(&p); t && f.text(*t).rfind("Error: ", 0) == 0)
      error_line = f.text(*t);
  EXPECT_NE(error_line.find("Kit path does not exist"), std::string::npos) << error_line;
  EXPECT_NE(error_line.find(missing), std::string::npos) << error_line;
  EXPECT_EQ(w.shared->kit_path.get(), missing);
}

TEST(DrumsEditor, TheWindowMatchesItsPictures) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Window w;
    testsupport::expect_picture(testsupport::render(*w.tree, w.renderer, kWindow, static_cast<float>(scale)),
                                "drums_x" + std::to_string(scale));
  }
  // A load under way with the error of the one before.
  auto shared = std::make_shared<DrumsShared>();
  shared->kit_path.set("/c/drums/VUVKit/VUVKit_basic.xml");
  shared->variation.set("basic");
  Window w({}, shared);
  (void)w.editor->update(LoadProgress{0.42f});
  shared->status_message.set("Failed to load midimap: no such file");
  shared->params.store_raw(14, -0.5);
  shared->params.store_raw(23, 0.75);
  shared->params.store_raw(0, -12.0);
  w.rebuild();
  testsupport::expect_picture(testsupport::render(*w.tree, w.renderer, kWindow, 1.0f), "drums_loading_x1");
}

}  // namespace
}  // namespace orvane::drums
