// The file dialog of an editor window: one modal choice of one file under a
// named filter, asked of the desktop's own dialog program ("zenity", else
// "kdialog") and, when neither is there or neither works, of a small chooser
// drawn in the window itself.
//
// The dialog program runs as a task: spawned with an argument vector (no
// shell), its output read without blocking on the window's executor, so the
// window keeps drawing while the user chooses. What it prints is outside
// input: one absolute path on one line, without NUL, is a choice; anything
// else is a cancel. The task owns the child: when the window goes (its tasks
// dropped) the child is killed and reaped and its answer is never delivered.
//
// Use, from an editor (window thread):
//
//   FileDialog dialog;                          // one per window
//   // in update, on the user's request:
//   if (auto task = dialog.open(request)) return std::move(*task).map<Message>(wrap);
//   // on the wrapped FileDialogEvent:
//   auto step = dialog.update(std::move(event));
//   if (step.answer && step.answer->chosen()) ... step.answer->path ...
//   return std::move(step.task).map<Message>(wrap);
//   // in view, while dialog.chooser_open(): dialog.chooser_view() mapped with wrap
//
// One dialog at a time: open() answers nothing while one is open.
//
// The open form, and the save form (open_save) that proposes a file name;
// a yes/no/cancel question adds a DialogRequest::Kind, its argument vectors
// and its answer kinds, and nothing else changes shape.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ui/layout_widgets.h"
#include "ui/task.h"
#include "ui/user_interface.h"

namespace orvane::editor {

// A named set of file name extensions ("Wavetables": "wt", "wav" ...), without
// dots; matched without regard to case.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;

  bool matches(const std::filesystem::path& file) const;
};

struct DialogRequest {
  enum class Kind : uint8_t { OpenFile };
  Kind kind = Kind::OpenFile;
  std::string title;  // empty: the program's own
  FileFilter filter;
  std::filesystem::path start_dir;  // empty: the user's home directory
};

struct DialogAnswer {
  enum class Kind : uint8_t {
    Chosen,       // `path` is the user's choice, absolute
    Cancelled,    // the user declined, or the program's answer was refused
    Unavailable,  // no dialog program could ask: the window's chooser takes over
  };
  Kind kind = Kind::Cancelled;
  std::filesystem::path path;

  bool chosen() const { return kind == Kind::Chosen; }
};

// The argument vector (program name first) that asks `program` ("zenity" or
// "kdialog") the request's question.
std::vector<std::string> dialog_arguments(std::string_view program, const DialogRequest& request);

// The argument vector that asks `program` for a file to save under the
// request's filter, proposing `proposed_name` in the start directory. The
// name goes as part of one argument that begins with "/" or "--filename=", so
// no name reads as an option; only its final component is used, without
// control characters (an empty result proposes "untitled").
std::vector<std::string> save_dialog_arguments(std::string_view program, const DialogRequest& request,
                                               std::string_view proposed_name);

// The answer a dialog program gave: exit status 0 with exactly one line (a
// final line break allowed) holding an absolute path without NUL is a choice;
// exit 0 with anything else, and exit status 1, are cancels; every other
// status (the program could not ask: no display, a crash) is Unavailable.
DialogAnswer read_dialog_output(int exit_status, std::string_view output);

// The file `name` in the first directory of the colon-separated `search_path`
// that holds an executable of that name; none for an empty name or one with a
// slash. Empty entries are skipped (they would name the current directory).
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

// The directory listing a chooser shows: subdirectories (with a trailing
// "/") then files matching the filter, each group sorted; hidden entries
// left out; at most kChooserEntries in all.
inline constexpr size_t kChooserEntries = 200;
std::vector<std::string> list_chooser_entries(const std::filesystem::path& dir, const FileFilter& filter);

// What the in-window chooser does.
namespace chooser_message {
struct PathEdited {
  std::string text;
};
struct EntryPicked {
  std::string entry;  // as listed: "name" or "name/"
};
struct Accept {};
struct Cancel {};
struct Listed {
  std::filesystem::path dir;
  std::vector<std::string> entries;
};
}  // namespace chooser_message

// Everything a FileDialog's tasks and chooser send back to it.
using FileDialogEvent = std::variant<DialogAnswer, chooser_message::PathEdited, chooser_message::EntryPicked,
                                     chooser_message::Accept, chooser_message::Cancel, chooser_message::Listed>;

// The chooser drawn in the window: a path field and the matching entries of
// the directory the field names.
struct FileChooser {
  DialogRequest request;
  std::string text;                  // the path field
  std::filesystem::path listed_dir;  // the directory `entries` lists
  std::vector<std::string> entries;

  // Set for a save dialog: the name first proposed (the field starts with it
  // and the accept button reads "Save").
  std::optional<std::string> save_name;

  // The directory the field's text names: the text itself when it ends in
  // "/", else its parent; relative texts are taken from the start directory.
  std::filesystem::path directory() const;
  // The field's text as an absolute path.
  std::filesystem::path chosen() const;
};

class FileDialog {
 public:
  // `search_path` is where the dialog programs are looked for (the
  // environment's PATH when none).
  explicit FileDialog(std::optional<std::string> search_path = std::nullopt);

  bool is_open() const { return open_; }
  bool chooser_open() const { return chooser_.has_value(); }
  const std::optional<FileChooser>& chooser() const { return chooser_; }

  // The task that asks the request's question, or none while a dialog is
  // open already.
  std::optional<ui::Task<FileDialogEvent>> open(DialogRequest request);
  // The same for a file to save, proposing `proposed_name` (see
  // save_dialog_arguments); the answer is a path that need not exist yet.
  std::optional<ui::Task<FileDialogEvent>> open_save(DialogRequest request, std::string proposed_name);

  struct Step {
    std::optional<DialogAnswer> answer;  // the dialog is over with this answer
    ui::Task<FileDialogEvent> task;      // more work for the chooser
  };
  Step update(FileDialogEvent event);

  // The chooser panel (only while chooser_open()).
  ui::Element<FileDialogEvent> chooser_view() const;

 private:
  ui::Task<FileDialogEvent> list_task(std::filesystem::path dir) const;

  std::string search_path_;
  bool open_ = false;
  DialogRequest pending_request_;
  std::optional<std::string> pending_save_name_;  // the open dialog saves
  std::optional<FileChooser> chooser_;
};

namespace detail {

// A dialog program running as a stream: spawned at its first poll on the
// executor, its output gathered without blocking (polled every
// kDialogPollInterval), one DialogAnswer at its exit. Programs are tried in
// order while one answers Unavailable. Destroying the stream kills and reaps
// a child still running.
class DialogRun : public ui::Stream<DialogAnswer>, ui::streams::TimerBase {
 public:
  DialogRun(std::vector<std::vector<std::string>> commands, std::vector<std::filesystem::path> programs);
  ~DialogRun() override;
  DialogRun(const DialogRun&) = delete;
  DialogRun& operator=(const DialogRun&) = delete;
  ui::Poll<DialogAnswer> poll(const ui::Waker& waker) override;

 private:
  bool spawn_next();  // false when no program is left
  void kill_child();

  std::vector<std::vector<std::string>> commands_;
  std::vector<std::filesystem::path> programs_;
  size_t next_ = 0;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool eof_ = false;
  bool done_ = false;
  std::string output_;
};

inline constexpr auto kDialogPollInterval = std::chrono::milliseconds(25);
// More output than any path: the answer is refused and the program stopped.
inline constexpr size_t kDialogOutputCap = 64 * 1024;

}  // namespace detail

// ---------------------------------------------------------------- the question
//
// A Yes/No/Cancel question asked of "zenity" (with an extra "No" button),
// else "kdialog", as a one-answer stream on the window's executor. Only an
// explicit Yes or No counts; a dialog closed, cancelled or killed is Cancel.
// Unavailable means no program could ask (none found, none would start, or
// each exited as one that cannot show a dialog): the caller asks in its own
// window. Dropping the stream kills and reaps a program still asking.

struct QuestionRequest {
  std::string title;
  std::string text;
};

enum class QuestionReply : uint8_t { Yes, No, Cancel, Unavailable };

// The argument vector (program name first) that asks `program` the question.
std::vector<std::string> question_arguments(std::string_view program, const QuestionRequest& request);
// The reply of `program` from its exit (`signalled`: it was killed) and output.
QuestionReply read_question_output(std::string_view program, int exit_status, bool signalled, std::string_view output);
// The question as a stream of one reply; programs looked for on `search_path`
// (PATH when none).
ui::BoxStream<QuestionReply> ask_question(QuestionRequest request,
                                          std::optional<std::string> search_path = std::nullopt);

}  // namespace orvane::editor
