#include "plugins/drums/gui.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "download_fixture.h"
#include "host/host.h"

namespace orvane::drums {
namespace {

using testing::DownloadWorld;
using testing::TempDir;

// A host that records on which thread each notification arrives.
struct RecordingHost {
  RecordingHost() {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "recorder";
    host.vendor = host.url = host.version = "";
    host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
      auto* self = static_cast<RecordingHost*>(h->host_data);
      if (std::string_view(id) == CLAP_EXT_NOTE_NAME) return &self->note_name;
      if (std::string_view(id) == CLAP_EXT_STATE) return &self->state;
      return nullptr;
    };
    host.request_restart = host.request_process = host.request_callback = [](const clap_host_t*) {};
  }
  static RecordingHost& of(const clap_host_t* h) { return *static_cast<RecordingHost*>(h->host_data); }
  void record(std::vector<std::thread::id>& where) {
    std::lock_guard lock(mutex);
    where.push_back(std::this_thread::get_id());
  }

  clap_host_t host{};
  clap_host_note_name_t note_name{[](const clap_host_t* h) { of(h).record(of(h).note_name_calls); }};
  clap_host_state_t state{[](const clap_host_t* h) { of(h).record(of(h).dirty_calls); }};
  std::mutex mutex;
  std::vector<std::thread::id> note_name_calls;
  std::vector<std::thread::id> dirty_calls;
};

// Runs a task chain the way the editor's runtime would: each task once, the
// download's end handed to drums_download_finished, until a load is done.
void run_until_loaded(DrumsEditorState& editor, std::optional<EditorTask> task) {
  for (int i = 0; task && i < 600; ++i) {
    const float fraction = (*task)();
    if (editor.download) {
      // 100 (on disk) shows as 1.0 too; the outcome is there once 200 is.
      std::optional<EditorTask> next = fraction >= 1.0f ? drums_download_finished(editor) : std::nullopt;
      if (!next && editor.download) next = drums_tick_task(editor.download->progress);
      task = std::move(next);
    } else if (!editor.engine->loading.load()) {
      return;  // loaded, or nothing was started
    } else {
      task = fraction >= 1.0f ? std::nullopt
                              : std::optional<EditorTask>(drums_load_poll_task(editor.shared, editor.engine));
    }
  }
}

TEST(KitSelection, ADownloadedKitLoadsWithItsVariationAndMidiMapAndNoteNamesReachTheHostOnTheMainThread) {
  DownloadWorld world;
  auto shared = std::make_shared<DrumsShared>();
  RecordingHost host;
  shared->params.notifier.attach(&host.host);

  std::thread editor_thread([&] {
    auto [editor, first] = drums_gui_new(shared, shared->engine);
    EXPECT_EQ(editor.kit_label, "Radozud");
    EXPECT_EQ(editor.variation, "full");
    EXPECT_EQ(editor.busy, 0u);
    EXPECT_FALSE(first.has_value());
    editor.kit_label = "VUV";
    std::optional<EditorTask> task = drums_press_load(editor, world.settings);
    ASSERT_TRUE(task.has_value());
    EXPECT_TRUE(editor.download.has_value());
    run_until_loaded(editor, std::move(task));
    EXPECT_FALSE(editor.download.has_value());
    // The editor keeps polling while the load runs; one more poll after it
    // ends mirrors the loaded kit.
    ASSERT_TRUE(testing::wait_for_load(*editor.engine));
    EXPECT_FLOAT_EQ(drums_load_poll_task(editor.shared, editor.engine)(), 1.0f);
  });
  editor_thread.join();

  const std::string kit_dir = (world.kits() / "VUVKit").string();
  EXPECT_EQ(shared->kit_path.get(), kit_dir + "/VUVKit_full.xml");
  EXPECT_EQ(shared->midimap_path.get(), kit_dir + "/Midimap_full.xml");
  EXPECT_EQ(shared->status_message.get(), std::nullopt);
  EXPECT_TRUE(shared->engine->loaded.load());
  EXPECT_EQ(shared->kit_channel_count.load(), 4u);
  {
    std::lock_guard lock(shared->note_names_lock);
    ASSERT_EQ(shared->note_names.size(), 2u);
    EXPECT_EQ(shared->note_names[0], (std::pair<uint8_t, std::string>{36, "Kick"}));
  }
  // Nothing reached the host from the editor's thread; the main thread's
  // callback makes the calls.
  EXPECT_TRUE(host.note_name_calls.empty());
  EXPECT_TRUE(host.dirty_calls.empty());
  shared->params.notifier.on_main_thread();
  ASSERT_FALSE(host.note_name_calls.empty());
  for (auto id : host.note_name_calls) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_FALSE(host.dirty_calls.empty());

  // Saved, the kit is the installed path; an editor opened now shows it.
  auto [again, first] = drums_gui_new(shared, shared->engine);
  EXPECT_EQ(again.kit_label, "VUV");
  EXPECT_EQ(again.loaded_kit_label, "VUV");
  EXPECT_FALSE(first.has_value());
  shared->params.notifier.detach();
}

TEST(KitSelection, AFailedDownloadBecomesTheStatusAndTheKitStays) {
  DownloadWorld world;
  world.server->set_route(testing::kVuvArchive, {.status = 404});
  auto shared = std::make_shared<DrumsShared>();
  auto [editor, first] = drums_gui_new(shared, shared->engine);
  editor.kit_label = "VUV";
  run_until_loaded(editor, drums_press_load(editor, world.settings));
  EXPECT_EQ(shared->status_message.get(), "Download failed: HTTP 404");
  EXPECT_EQ(shared->kit_path.get(), "");
}

// Every way a download fails reaches the host's log once, with the kit and
// the reason, whether the editor takes the outcome or has gone meanwhile; a
// cancel (the user's own) and a success never do.
TEST(KitSelection, EveryDownloadFailureReachesTheHostLogOnce) {
  const JobPool::ThreadStarter refuse = [](std::function<void()>) -> Result<JoinableThread> {
    return make_error("no threads");
  };
  struct Case {
    const char* what;
    std::optional<test::TlsRoute> route;
    bool refuse_thread = false;
    bool cancel = false;
    bool editor_gone = false;
    const char* line;  // the host's log line's beginning; null: none
  };
  const Case cases[] = {
      {"HTTP 404", test::TlsRoute{.status = 404}, false, false, false,
       "Kit download failed: VUV (full): Download failed: HTTP 404"},
      {"HTTP 404, editor closed", test::TlsRoute{.status = 404}, false, false, true,
       "Kit download failed: VUV (full): Download failed: HTTP 404"},
      {"incomplete archive", test::TlsRoute{.body = testing::vuv_kit_zip(480, false)}, false, false, false,
       "Kit download failed: VUV (full): No drumkit XML found for VUV (full)"},
      {"no thread", std::nullopt, true, false, false,
       "Kit download failed: VUV (full): Download failed: the download could not be started"},
      {"cancelled", test::TlsRoute{.body = testing::vuv_kit_zip(), .stall_after = 100}, false, true, false, nullptr},
      {"installed", std::nullopt, false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadWorld world;
    if (c.route) world.server->set_route(testing::kVuvArchive, *c.route);
    testhost::Host host;
    auto shared = std::make_shared<DrumsShared>();
    shared->params.notifier.attach(host.clap());
    if (c.refuse_thread) shared->downloads.set_thread_starter(refuse);
    {
      auto [editor, first] = drums_gui_new(shared, shared->engine);
      editor.kit_label = "VUV";
      std::optional<EditorTask> task = drums_press_load(editor, world.settings);
      if (c.cancel) drums_cancel_download(editor);
      if (!c.editor_gone) run_until_loaded(editor, std::move(task));
    }
    // The download's thread ends on its own; the instance joins it.
    for (int i = 0; i < 2000 && shared->downloads.count() > 0; ++i) {
      shared->downloads.reap();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(shared->downloads.count(), 0u);
    const std::vector<testhost::HostCall> lines = host.calls_of(testhost::HostCallKind::log);
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << lines.front().text;
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].text.rfind(c.line, 0), 0u) << lines[0].text;
    }
    shared->params.notifier.detach();
  }
}

TEST(KitSelection, PathsMapBackToTheCatalogue) {
  struct Case {
    const char* path;
    std::optional<std::string> label;
    std::optional<std::string> variation;
  };
  const Case cases[] = {
      {"/c/drums/VUVKit/VUVKit_no_whiskers.xml", "VUV", "no_whiskers"},
      {"/c/drums/vuvkit/VUVKit_basic.xml", "VUV", "basic"},
      {"/c/drums/RadozudKit/RadozudKit_tiny.xml", "Radozud", "tiny"},
      {"/c/brennhollow2/brennhollow-minimal.xml", "Brennhollow", "minimal"},
      {"/c/brennhollow2/brennhollow.xml", "Brennhollow", std::nullopt},
      {"/c/TarnveldKit3/TarnveldKit3.xml", "Tarnveld", std::nullopt},
      {"/c/DaruvaKit/DaruvaKit.xml", "Daruva", std::nullopt},
      {"/project/res/VUVKit-0/VUVKit_full.xml", std::nullopt, std::nullopt},
      {"kit.xml", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kit_label_from_path(c.path), c.label);
    EXPECT_EQ(variation_from_kit_path(c.path), c.variation);
  }
}

TEST(KitSelection, TheEditorOpensOnWhatTheSharedStateHolds) {
  struct Case {
    const char* kit_path;
    const char* variation;
    std::optional<std::string> label;
    std::optional<std::string> shown_variation;
  };
  const Case cases[] = {
      {"VUV", "", "VUV", "full"},  // right after a pick
      {"/project/res/VUVKit-0/VUVKit_basic.xml", "basic", "VUV", "basic"},
      {"/c/DaruvaKit/DaruvaKit.xml", "full", "Daruva", "Default"},
      {"/elsewhere/MyKit/kit.xml", "x", std::nullopt, "Default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kit_path);
    auto shared = std::make_shared<DrumsShared>();
    shared->kit_path.set(c.kit_path);
    shared->variation.set(c.variation);
    auto [editor, first] = drums_gui_new(shared, shared->engine);
    EXPECT_EQ(editor.kit_label, c.label);
    EXPECT_EQ(editor.variation, c.shown_variation);
    EXPECT_EQ(shared->variation.get(), c.variation);  // the editor writes nothing
    EXPECT_EQ(editor.busy, 1u);                       // nothing loaded yet
    EXPECT_TRUE(first.has_value());
  }
}

TEST(KitSelection, TasksAnswerTheFractionOfWhatTheyFollow) {
  auto progress = std::make_shared<DownloadProgress>(0);
  for (const auto& [value, fraction] : {std::pair{0u, 0.0f}, {35u, 0.35f}, {130u, 1.0f}, {200u, 1.0f}, {250u, 1.0f}}) {
    progress->store(value);
    EXPECT_FLOAT_EQ(drums_tick_task(progress)(), fraction) << value;
  }
  auto shared = std::make_shared<DrumsShared>();
  for (const auto& [value, fraction] : {std::pair{uint8_t{0}, 0.0f}, {uint8_t{99}, 0.99f}, {uint8_t{100}, 1.0f}}) {
    shared->engine->load_progress.store(value);
    EXPECT_FLOAT_EQ(drums_load_poll_task(shared, shared->engine)(), fraction) << int{value};
    EXPECT_EQ(shared->shown_load_progress.load(), value);
  }
}

}  // namespace
}  // namespace orvane::drums
