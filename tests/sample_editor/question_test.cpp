// The close question against fake dialog programs: small shell scripts
// named "zenity" and "kdialog" in a private directory the editor searches.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "editor/file_dialog.h"
#include "support.h"

namespace orvane::sample_editor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct FakePrograms {
  fs::path dir = fs::path(::testing::TempDir()) / ("se_dialogs_" + std::to_string(::getpid()));
  FakePrograms() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~FakePrograms() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void add(const std::string& name, const std::string& body) const {
    const fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
};

TEST(SampleEditorQuestion, OnlyAnExplicitYesOrNoCounts) {
  struct Case {
    const char* name;
    const char* zenity;                    // null: not installed
    const char* kdialog;                   // null: not installed
    std::optional<QuestionAnswer> answer;  // none: our own panel asks
    const char* status;
  };
  const Case cases[] = {
      {"zenity Yes", "exit 0", nullptr, QuestionAnswer::Yes, "Saving is handled by the embedding host."},
      {"zenity's extra No button", "echo No; exit 1", nullptr, QuestionAnswer::No, nullptr},
      {"zenity closed", "exit 1", nullptr, QuestionAnswer::Cancel, "Close cancelled."},
      {"zenity killed", "kill -9 $$", nullptr, QuestionAnswer::Cancel, "Close cancelled."},
      {"zenity cannot ask, kdialog says No", "exit 255", "test \"$3\" = --yesnocancel && exit 1; exit 9",
       QuestionAnswer::No, nullptr},
      {"kdialog Cancel", nullptr, "exit 2", QuestionAnswer::Cancel, "Close cancelled."},
      {"zenity exits 255: our panel", "exit 255", nullptr, std::nullopt, nullptr},
      {"no program: our panel", nullptr, nullptr, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePrograms fake;
    if (c.zenity) fake.add("zenity", c.zenity);
    if (c.kdialog) fake.add("kdialog", c.kdialog);
    Driver d;
    d.state.questions.search_path = fake.dir.string();
    d.load(std::vector<float>(100, 0.5f));
    d.send(msg::CloseRequested{7});
    EXPECT_TRUE(d.window_closed) << "nothing to save: closes at once";
    d.window_closed = false;
    d.send(msg::FadeIn{});
    d.send(msg::CloseRequested{7});
    if (!c.answer) {
      ASSERT_TRUE(d.state.question_panel);
      EXPECT_EQ(d.state.question_panel->window, 7u);
      EXPECT_FALSE(d.window_closed);
      d.send(msg::CloseChoice{QuestionAnswer::No, 7});  // the panel's No
      EXPECT_TRUE(d.window_closed);
      EXPECT_FALSE(d.state.question_panel);
      continue;
    }
    EXPECT_EQ(d.window_closed, *c.answer == QuestionAnswer::No);
    if (c.status) {
      EXPECT_EQ(d.state.status, c.status);
    }
    EXPECT_EQ(d.state.pending_close.has_value(), *c.answer == QuestionAnswer::Yes);
    if (*c.answer == QuestionAnswer::Yes) {
      d.send(msg::SaveFinished{"/saved.wav", {}});  // the host saved: the window goes
      EXPECT_TRUE(d.window_closed);
    }
  }
}

TEST(SampleEditorQuestion, AHungDialogIsKilledWhenTheWindowCloses) {
  FakePrograms fake;
  const fs::path pid_file = fake.dir / "pid";
  fake.add("zenity", "echo $$ > " + pid_file.string() + "; exec sleep 30");
  State st;
  st.questions.search_path = fake.dir.string();
  pid_t child = -1;
  {
    ui::Executor executor(2);
    ui::Executor::Enter enter(executor);
    Task task = update(st, msg::CloseRequested{1});  // no document: closes at once
    auto quick = std::move(task).into_stream();
    ASSERT_TRUE(quick);
    auto doc_task =
        update(st, msg::LoadClip{EditorPayload{"c", std::make_shared<const std::vector<float>>(8, 0.1f), 1, 8}});
    auto s = std::move(doc_task).into_stream();
    auto p = ui::block_on_next(*s);
    ASSERT_TRUE(p.is_item());
    update(st, std::move(std::get<ui::OutputAction<Message>>(*p.item).message));
    update(st, msg::FadeIn{});
    auto question = std::move(update(st, msg::CloseRequested{1})).into_stream();
    ASSERT_TRUE(question);
    executor.spawn<ui::Action<Message>>(std::move(question), [](ui::Action<Message>) { return true; });
    for (int i = 0; i < 200 && child <= 0; ++i) {
      std::this_thread::sleep_for(10ms);
      std::ifstream in(pid_file);
      in >> child;
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(::kill(child, 0), 0);
  }  // the window goes: its executor drops the task
  EXPECT_NE(::kill(child, 0), 0) << "the dialog was killed and reaped";
}

}  // namespace
}  // namespace orvane::sample_editor::test
