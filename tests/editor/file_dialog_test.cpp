// The file dialog service against fake dialog programs: small shell scripts
// named "zenity" and "kdialog" in a private directory that the service is
// told to search, answering as the real ones would (or misbehaving).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/file_dialog.h"

namespace orvane::editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct FakePrograms {
  fs::path dir = fs::path(::testing::TempDir()) / ("fake_dialogs_" + std::to_string(::getpid()));
  FakePrograms() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~FakePrograms() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void add(const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
};

DialogRequest wavetables() {
  DialogRequest r;
  r.filter = {"Wavetables", {"wt", "vawt", "wav"}};
  r.start_dir = "/tmp";
  return r;
}

// Runs the dialog's task to its end on a private executor, as a window would.
std::vector<FileDialogEvent> run(ui::Task<FileDialogEvent> task) {
  ui::Executor executor(2);
  ui::Executor::Enter enter(executor);
  std::vector<FileDialogEvent> out;
  auto stream = std::move(task).into_stream();
  for (;;) {
    ui::Poll<ui::Action<FileDialogEvent>> p = ui::block_on_next(*stream);
    if (!p.is_item()) break;
    if (auto* o = std::get_if<ui::OutputAction<FileDialogEvent>>(&*p.item)) out.push_back(std::move(o->message));
  }
  return out;
}

std::optional<DialogAnswer> answer_of(FileDialog& dialog, DialogRequest request) {
  auto task = dialog.open(std::move(request));
  if (!task) return std::nullopt;
  for (FileDialogEvent& e : run(std::move(*task))) {
    FileDialog::Step step = dialog.update(std::move(e));
    if (step.answer) return step.answer;
  }
  return std::nullopt;
}

TEST(FileDialog, ProgramAnswersAreTakenOnlyWhenTheyAreOneAbsolutePath) {
  struct Case {
    const char* name;
    std::string script;
    DialogAnswer::Kind kind;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"a path", "echo /home/u/tables/saw.wt", DialogAnswer::Kind::Chosen, "/home/u/tables/saw.wt"},
      {"a path without a line break", "printf /x/y.wav", DialogAnswer::Kind::Chosen, "/x/y.wav"},
      {"cancel", "exit 1", DialogAnswer::Kind::Cancelled, ""},
      {"two lines", "printf '/a.wt\\n/b.wt\\n'", DialogAnswer::Kind::Cancelled, ""},
      {"a relative path", "echo tables/saw.wt", DialogAnswer::Kind::Cancelled, ""},
      {"nothing printed", "exit 0", DialogAnswer::Kind::Cancelled, ""},
      {"a NUL inside", "printf '/a\\000b.wt\\n'", DialogAnswer::Kind::Cancelled, ""},
      {"a flood of output", "yes /a.wt | head -c 200000", DialogAnswer::Kind::Cancelled, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePrograms fake;
    fake.add("zenity", c.script);
    FileDialog dialog(fake.dir.string());
    auto a = answer_of(dialog, wavetables());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, c.kind);
    EXPECT_EQ(a->path.string(), c.path);
    EXPECT_FALSE(dialog.is_open());
  }
}

// A host that ignores SIGCHLD has its children reaped by the system: the
// program's status is lost, and its output alone tells a choice from a cancel.
TEST(FileDialog, AnswersSurviveAHostThatIgnoresChildren) {
  struct sigaction old {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
  for (auto [script, kind] : {std::pair{"echo /home/u/a.wt", DialogAnswer::Kind::Chosen},
                              std::pair{"exit 1", DialogAnswer::Kind::Cancelled}}) {
    SCOPED_TRACE(script);
    FakePrograms fake;
    fake.add("zenity", script);
    FileDialog dialog(fake.dir.string());
    auto a = answer_of(dialog, wavetables());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, kind);
  }
  ::sigaction(SIGCHLD, &old, nullptr);
}

TEST(FileDialog, TheProgramGetsTheFilterAsArgumentsWithoutAShell) {
  FakePrograms fake;
  // Prints its arguments one per line, then a choice: a shell would have
  // split or expanded the patterns.
  fake.add("zenity", "for a in \"$@\"; do echo \"$a\" >> " + (fake.dir / "args").string() + "; done; echo /t.wt");
  FileDialog dialog(fake.dir.string());
  DialogRequest r = wavetables();
  r.filter.name = "Wave $HOME tables";
  ASSERT_TRUE(answer_of(dialog, r));
  std::ifstream in(fake.dir / "args");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all,
            "--file-selection\n--modal\n--filename=/tmp/\n"
            "--file-filter=Wave $HOME tables | *.wt *.WT *.vawt *.VAWT *.wav *.WAV\n");
}

TEST(FileDialog, KdialogServesWhenZenityIsMissingOrCannotAsk) {
  for (bool zenity_fails : {false, true}) {
    SCOPED_TRACE(zenity_fails);
    FakePrograms fake;
    if (zenity_fails) fake.add("zenity", "exit 255");
    fake.add("kdialog", "test \"$1\" = --getopenfilename || exit 3; echo /k/table.wt");
    FileDialog dialog(fake.dir.string());
    auto a = answer_of(dialog, wavetables());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, DialogAnswer::Kind::Chosen);
    EXPECT_EQ(a->path, "/k/table.wt");
  }
}

TEST(FileDialog, WithoutAWorkingProgramTheWindowsChooserAsks) {
  for (bool program : {false, true}) {
    SCOPED_TRACE(program);
    FakePrograms fake;
    if (program) fake.add("zenity", "exit 255");
    const fs::path files = fake.dir / "files";
    fs::create_directories(files / "sub");
    for (const char* f : {"b.WAV", "a.wt", "notes.txt", ".hidden.wt"}) std::ofstream(files / f) << "x";
    FileDialog dialog(fake.dir.string());
    DialogRequest r = wavetables();
    r.start_dir = files;
    auto task = dialog.open(r);
    ASSERT_TRUE(task);
    std::vector<FileDialogEvent> events = run(std::move(*task));
    ASSERT_EQ(events.size(), 1u);
    FileDialog::Step step = dialog.update(std::move(events[0]));
    EXPECT_FALSE(step.answer);
    ASSERT_TRUE(dialog.chooser_open());
    for (FileDialogEvent& e : run(std::move(step.task))) dialog.update(std::move(e));
    EXPECT_EQ(dialog.chooser()->entries, (std::vector<std::string>{"sub/", "a.wt", "b.WAV"}));
    // Still one dialog: a second request is refused while the chooser is up.
    EXPECT_FALSE(dialog.open(r));
    EXPECT_FALSE(dialog.update(chooser_message::EntryPicked{"b.WAV"}).answer);
    FileDialog::Step done = dialog.update(chooser_message::Accept{});
    ASSERT_TRUE(done.answer);
    EXPECT_EQ(done.answer->kind, DialogAnswer::Kind::Chosen);
    EXPECT_EQ(done.answer->path, files / "b.WAV");
    EXPECT_FALSE(dialog.is_open());
  }
}

TEST(FileDialog, TheChooserFollowsItsFieldAndCancels) {
  FakePrograms fake;
  const fs::path files = fake.dir / "files";
  fs::create_directories(files / "sub");
  std::ofstream(files / "sub" / "deep.vawt") << "x";
  FileDialog dialog(fake.dir.string());
  DialogRequest r = wavetables();
  r.start_dir = files;
  auto task = dialog.open(r);
  for (FileDialogEvent& e : run(std::move(*task))) {
    auto step = dialog.update(std::move(e));
    for (FileDialogEvent& l : run(std::move(step.task))) dialog.update(std::move(l));
  }
  ASSERT_TRUE(dialog.chooser_open());
  // A typed directory lists its entries; a listing of a directory the field
  // has left meanwhile is dropped.
  auto typed = dialog.update(chooser_message::PathEdited{(files / "sub").string() + "/"});
  EXPECT_FALSE(dialog.update(chooser_message::Listed{files, {"stale"}}).answer);
  for (FileDialogEvent& l : run(std::move(typed.task))) dialog.update(std::move(l));
  EXPECT_EQ(dialog.chooser()->entries, std::vector<std::string>{"deep.vawt"});
  // A directory is no choice.
  EXPECT_FALSE(dialog.update(chooser_message::Accept{}).answer);
  auto cancelled = dialog.update(chooser_message::Cancel{});
  ASSERT_TRUE(cancelled.answer);
  EXPECT_EQ(cancelled.answer->kind, DialogAnswer::Kind::Cancelled);
  EXPECT_TRUE(dialog.open(r));  // free again
}

TEST(FileDialog, OneDialogAtATime) {
  FakePrograms fake;
  fake.add("zenity", "echo /one.wt");
  FileDialog dialog(fake.dir.string());
  auto first = dialog.open(wavetables());
  ASSERT_TRUE(first);
  EXPECT_FALSE(dialog.open(wavetables()));
  for (FileDialogEvent& e : run(std::move(*first))) dialog.update(std::move(e));
  EXPECT_FALSE(dialog.is_open());
  EXPECT_TRUE(dialog.open(wavetables()));
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(FileDialog, AHungProgramIsKilledAndReapedWhenTheWindowGoes) {
  FakePrograms fake;
  const fs::path pidfile = fake.dir / "pid";
  fake.add("zenity", "echo $$ > " + pidfile.string() + "; exec sleep 60");
  FileDialog dialog(fake.dir.string());
  auto task = dialog.open(wavetables());
  ASSERT_TRUE(task);
  pid_t pid = 0;
  std::atomic<bool> answered{false};
  // The window's executor, running the task as the runtime does.
  auto executor = std::make_unique<ui::Executor>(2);
  {
    ui::Executor::Enter enter(*executor);
    executor->spawn<ui::Action<FileDialogEvent>>(std::move(*task).into_stream(), [&](ui::Action<FileDialogEvent>) {
      answered = true;
      return true;
    });
  }
  for (int i = 0; i < 400 && pid == 0; ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream in(pidfile);
    in >> pid;
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(alive(pid));
  // The window closes: its executor goes with every task, at once.
  const auto t0 = std::chrono::steady_clock::now();
  executor.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_FALSE(answered.load());
  // Reaped, not a zombie: the pid is gone.
  EXPECT_FALSE(alive(pid));
}

// The save form: the proposed name is part of one argument that begins with
// "/" or "--filename=", whatever the name holds, so no name reads as an
// option or names another directory.
TEST(FileDialog, SaveArgumentsProposeTheNameAsOneArgument) {
  struct Case {
    const char* name;
    std::string proposed;
    std::string file;  // what the proposed path ends in
  };
  const std::vector<Case> cases = {
      {"a plain name", "piano.sfz", "/tmp/piano.sfz"}, {"an option-like name", "--help", "/tmp/--help"},
      {"a path", "../../etc/passwd", "/tmp/passwd"},   {"control characters", "a\nb\tc.sfz", "/tmp/abc.sfz"},
      {"nothing left", "/", "/tmp/untitled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogRequest r;
    r.filter = {"SFZ instrument", {"sfz"}};
    r.start_dir = "/tmp";
    const auto zenity = save_dialog_arguments("zenity", r, c.proposed);
    EXPECT_NE(std::find(zenity.begin(), zenity.end(), "--save"), zenity.end());
    EXPECT_NE(std::find(zenity.begin(), zenity.end(), "--filename=" + c.file), zenity.end());
    const auto kdialog = save_dialog_arguments("kdialog", r, c.proposed);
    const auto at = std::find(kdialog.begin(), kdialog.end(), "--getsavefilename");
    ASSERT_NE(at, kdialog.end());
    ASSERT_NE(at + 1, kdialog.end());
    EXPECT_EQ(*(at + 1), c.file);
    for (const auto* argv : {&zenity, &kdialog})
      for (const std::string& a : *argv) EXPECT_EQ(a.find('\n'), std::string::npos);
  }
}

// Without a dialog program the window's chooser asks, starting from the
// proposed name; the save answer need not exist yet. One dialog at a time.
TEST(FileDialog, SaveFallsBackToTheChooserWithTheProposedName) {
  FakePrograms fake;
  fake.add("zenity", "exit 255");
  FileDialog dialog(fake.dir.string());
  DialogRequest r;
  r.filter = {"SFZ instrument", {"sfz"}};
  r.start_dir = "/tmp";
  auto task = dialog.open_save(r, "piano.sfz");
  ASSERT_TRUE(task);
  EXPECT_FALSE(dialog.open_save(r, "other.sfz"));
  EXPECT_FALSE(dialog.open(r));
  for (FileDialogEvent& e : run(std::move(*task))) dialog.update(std::move(e));
  ASSERT_TRUE(dialog.chooser_open());
  EXPECT_EQ(dialog.chooser()->text, "/tmp/piano.sfz");
  FileDialog::Step step = dialog.update(chooser_message::Accept{});
  ASSERT_TRUE(step.answer);
  EXPECT_TRUE(step.answer->chosen());
  EXPECT_EQ(step.answer->path, fs::path("/tmp/piano.sfz"));
  EXPECT_FALSE(dialog.is_open());
}

}  // namespace
}  // namespace orvane::editor
