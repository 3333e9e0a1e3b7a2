// What an editor's task may ask of the runtime besides messages, widget
// operations and closing its window: requests about its window, the
// clipboard, the system's light-or-dark preference and a rebuild of the
// widget tree. The toolkit's tasks carry them untouched; the runtime carries
// them out on the window thread (action_runner.h).
//
// A request that expects an answer carries a one-shot reply sender. The
// runtime answers without waiting; a request it does not serve is dropped,
// which closes its reply unanswered, and the asking task reads "cancelled".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ui/channel.h"
#include "ui/clipboard.h"
#include "ui/geometry.h"
#include "ui/theme.h"

namespace orvane::ui {

// The platform's handles of the window (its display and window ids), complete
// only where the window shell is: a task that runs with them includes the
// shell's window records.
struct RawWindowHandles;

// Requests about the editor's own window. Each acts on the window the editor
// runs in: an editor drives exactly one window, so none names a window.
namespace window_action {

// Asks the window shell to close the window.
struct Close {};
// The id of the oldest and of the latest window: both this window's.
struct GetOldest {
  OneShotSender<std::optional<uint64_t>> reply;
};
struct GetLatest {
  OneShotSender<std::optional<uint64_t>> reply;
};
// A new size in logical pixels; the window's size changes when the shell
// reports it, not here.
struct Resize {
  float width = 0.0f;
  float height = 0.0f;
};
// The logical size as the runtime holds it now.
struct GetSize {
  OneShotSender<Size> reply;
};
// The scale factor the window shell last reported.
struct GetScaleFactor {
  OneShotSender<float> reply;
};
struct GainFocus {};
// Called once, on the window thread, with the window's raw handles.
struct RunWithHandle {
  std::function<void(const RawWindowHandles&)> run;
};
// Draw again at the next idle tick.
struct RedrawAll {};
// Lay the widget tree out again, then draw again.
struct RelayoutAll {};

// The requests this window shell does not carry out, by the name the
// refusal warning gives.
enum class Unsupported : uint8_t {
  Open,
  Drag,
  DragResize,
  GetMaximized,
  Maximize,
  GetMinimized,
  Minimize,
  GetPosition,
  Move,
  SetMode,
  GetMode,
  ToggleMaximize,
  ToggleDecorations,
  RequestUserAttention,
  SetLevel,
  ShowSystemMenu,
  GetRawId,
  SetIcon,
  Screenshot,
  EnableMousePassthrough,
  DisableMousePassthrough,
  SetMinSize,
  SetMaxSize,
  SetResizable,
  SetResizeIncrements,
  GetMonitorSize,
  SetAllowAutomaticTabbing,
};
inline constexpr int kUnsupportedCount = static_cast<int>(Unsupported::SetAllowAutomaticTabbing) + 1;

inline std::string_view unsupported_name(Unsupported kind) {
  static constexpr std::string_view kNames[kUnsupportedCount] = {
      "Open",
      "Drag",
      "DragResize",
      "GetMaximized",
      "Maximize",
      "GetMinimized",
      "Minimize",
      "GetPosition",
      "Move",
      "SetMode",
      "GetMode",
      "ToggleMaximize",
      "ToggleDecorations",
      "RequestUserAttention",
      "SetLevel",
      "ShowSystemMenu",
      "GetRawId",
      "SetIcon",
      "Screenshot",
      "EnableMousePassthrough",
      "DisableMousePassthrough",
      "SetMinSize",
      "SetMaxSize",
      "SetResizable",
      "SetResizeIncrements",
      "GetMonitorSize",
      "SetAllowAutomaticTabbing",
  };
  const auto i = static_cast<size_t>(kind);
  return i < static_cast<size_t>(kUnsupportedCount) ? kNames[i] : std::string_view("Unknown");
}

// A refused request and whatever it owns: its reply sender (dropped unanswered
// with the request) or its data (an icon's pixels, a new window's settings).
struct Refused {
  Unsupported kind = Unsupported::Open;
  std::shared_ptr<void> owned;

  static Refused plain(Unsupported kind) { return Refused{kind, nullptr}; }
  template <typename T>
  static Refused asking(Unsupported kind, OneShotSender<T> reply) {
    return Refused{kind, std::make_shared<OneShotSender<T>>(std::move(reply))};
  }
};

}  // namespace window_action

using WindowAction = std::variant<window_action::Close, window_action::GetOldest, window_action::GetLatest,
                                  window_action::Resize, window_action::GetSize, window_action::GetScaleFactor,
                                  window_action::GainFocus, window_action::RunWithHandle, window_action::RedrawAll,
                                  window_action::RelayoutAll, window_action::Refused>;

// Which selection a clipboard request reads or writes.
using ClipboardTarget = ClipboardKind;

namespace runtime_request {

struct ReadClipboard {
  ClipboardTarget target = ClipboardTarget::Standard;
  OneShotSender<std::optional<std::string>> reply;
};
struct WriteClipboard {
  ClipboardTarget target = ClipboardTarget::Standard;
  std::string text;
};
// The runtime collects no system information: the reply is closed unanswered.
struct SystemInformation {};
struct SystemInfoQuery {
  OneShotSender<SystemInformation> reply;
};
// The system's light-or-dark preference last notified (none before any).
struct ThemeModeQuery {
  OneShotSender<ThemeMode> reply;
};
// The system's preference changed.
struct ThemeModeChanged {
  ThemeMode mode = ThemeMode::None;
};
// Build the widget tree again from the editor's view, keeping widget state.
struct RebuildInterface {};

}  // namespace runtime_request

using RuntimeRequest = std::variant<WindowAction, runtime_request::ReadClipboard, runtime_request::WriteClipboard,
                                    runtime_request::SystemInfoQuery, runtime_request::ThemeModeQuery,
                                    runtime_request::ThemeModeChanged, runtime_request::RebuildInterface>;

bool is_window_action(const RuntimeRequest& request);

}  // namespace orvane::ui
