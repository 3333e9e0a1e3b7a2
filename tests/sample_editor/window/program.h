// A small program hosting the sample editor in a window of its own, as a
// standalone host of the editor package would: the five view switches, a
// generated clip handed over at start, optionally playing. The window
// manager's close button asks the editor, which closes at once or, with
// unsaved edits, asks first.
//
// The window tests open it in-process; `sample_editor_window` (main.cpp)
// shows it on the desktop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/base/result.h"
#include "common/framework/window_shell.h"
#include "sample_editor/sample_editor.h"

namespace orvane::sample_editor::window_program {

// The launcher key the program's windows open under.
inline constexpr const char* kWindowKey = "sample_editor_window";

struct Options {
  ViewSwitches switches;
  double width = 1000.0;  // logical pixels
  double height = 420.0;
  std::optional<double> scale;             // none: the system's
  double seconds = 60.0;                   // of the generated stereo clip at 48 kHz
  bool play = false;                       // start the preview once loaded
  bool edit = false;                       // apply one gain step once loaded (unsaved edits)
  std::optional<std::string> dialog_path;  // where the close question's programs are (none: PATH)
};

// What an open window reports back (read from any thread).
struct Record {
  std::atomic<bool> loaded{false};
  std::atomic<int> ticks{0};  // playback ticks the editor handled
};

// A generated stereo clip of `seconds` at 48 kHz (the same samples for the
// same length, shared).
std::shared_ptr<const std::vector<float>> generated_clip(double seconds);
EditorPayload payload(const Options& options);

class Program {
 public:
  using Message = sample_editor::Message;

  Program(Options options, std::shared_ptr<Record> record);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const { return sample_editor_view(state_, options_.switches); }
  ui::Subscription<Message> subscription() const { return editor_subscription(state_); }
  std::string title() const { return "Orvane Sample Editor"; }
  const State& state() const { return state_; }
  // The program and its first task (the load of the generated clip).
  static std::pair<Program, ui::Task<Message>> make(Options options, std::shared_ptr<Record> record);

 private:
  Options options_;
  std::shared_ptr<Record> record_;
  State state_;
};

// Installs the program's launcher (the window shell's openers are the
// caller's to install).
void install_launcher();

// Opens the program in a child window of the X window `parent`, or, without
// one, as a floating window (`on_closed` runs on its thread when it closed by itself, not when its owner closed it).
Result<std::unique_ptr<EditorWindow>> open_window(Options options, std::shared_ptr<Record> record,
                                                  std::optional<uint32_t> parent, std::function<void()> on_closed = {});

}  // namespace orvane::sample_editor::window_program
