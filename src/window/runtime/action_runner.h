// Carries out one request of an editor's task on the window thread: window
// requests, the clipboard, the system's light-or-dark preference and a rebuild
// of the widget tree. Each call handles one request and keeps nothing; what it
// changes lives in the editor's instance, which lends it the fields it needs.
//
// Ten window requests are served; every other one is refused with one warning
// naming it, and its reply, if it has one, is closed unanswered. Nothing here
// waits: replies go out on one-shot channels, commands on the window's
// command channel, which the window handler carries out after the poll.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "ui/clipboard.h"
#include "ui/subscription.h"
#include "ui/user_interface.h"
#include "window/runtime/clipboard.h"
#include "window/runtime/runtime_actions.h"
#include "window/runtime/shell_handler.h"
#include "window/runtime/window_state.h"
#include "window/x11/window_record.h"

namespace orvane::window {

// What the runner reads and changes of one editor instance.
template <typename M>
struct RunnerContext {
  std::optional<ui::UiTree<M>>& ui;
  ui::Renderer& renderer;
  ui::Clipboard* clipboard;  // null: no clipboard access
  const Sender<WindowCommand>& commands;
  bool& redraw_requested;
  ui::Size logical_size;
  float window_scale;  // as the window shell last reported it
  uint64_t window_id;
  const RawWindowHandles& raw_handles;
  WindowSync& sync;
  const ui::Theme& theme;
  ui::Tracker<M>* tracker;  // null: no subscription hears theme changes
};

// The toolkit's clipboard seen through the runtime's clipboard face: a
// platform clipboard serves both selections, any other one only the standard
// clipboard.
class ToolkitClipboard final : public ClipboardProvider {
 public:
  explicit ToolkitClipboard(ui::Clipboard& clipboard) : clipboard_(clipboard) {}

  Result<std::string> read() override {
    std::optional<std::string> text = clipboard_.read(ui::ClipboardKind::Standard);
    if (!text) return make_error("no text on the clipboard");
    return std::move(*text);
  }
  Result<void> write(std::string text) override {
    if (!clipboard_.write(ui::ClipboardKind::Standard, std::move(text)))
      return make_error("the selection could not be taken");
    return {};
  }
  std::optional<Result<std::string>> read_primary() override {
    if (!clipboard_.has_primary()) return std::nullopt;
    std::optional<std::string> text = clipboard_.read(ui::ClipboardKind::Primary);
    if (!text) return Result<std::string>(make_error("no text in the primary selection"));
    return Result<std::string>(std::move(*text));
  }
  std::optional<Result<void>> write_primary(std::string text) override {
    if (!clipboard_.has_primary()) return std::nullopt;
    if (!clipboard_.write(ui::ClipboardKind::Primary, std::move(text)))
      return Result<void>(make_error("the selection could not be taken"));
    return Result<void>();
  }

 private:
  ui::Clipboard& clipboard_;
};

inline ClipboardKind clipboard_kind(ClipboardTarget target) { return target; }

template <typename M>
void run_window_action(WindowAction action, RunnerContext<M>& cx) {
  namespace wa = window_action;
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, wa::Close>) {
          send_window_command(cx.commands, CloseCommand{});
        } else if constexpr (std::is_same_v<A, wa::GetOldest> || std::is_same_v<A, wa::GetLatest>) {
          std::move(a.reply).send(std::optional<uint64_t>(cx.window_id));
        } else if constexpr (std::is_same_v<A, wa::Resize>) {
          send_window_command(cx.commands, ResizeCommand{a.width, a.height});
        } else if constexpr (std::is_same_v<A, wa::GetSize>) {
          std::move(a.reply).send(cx.logical_size);
        } else if constexpr (std::is_same_v<A, wa::GetScaleFactor>) {
          std::move(a.reply).send(cx.window_scale);
        } else if constexpr (std::is_same_v<A, wa::GainFocus>) {
          send_window_command(cx.commands, FocusCommand{});
        } else if constexpr (std::is_same_v<A, wa::RunWithHandle>) {
          if (a.run) a.run(cx.raw_handles);
        } else if constexpr (std::is_same_v<A, wa::RedrawAll>) {
          cx.redraw_requested = true;
        } else if constexpr (std::is_same_v<A, wa::RelayoutAll>) {
          if (cx.ui) cx.ui.emplace(std::move(*cx.ui).relayout(cx.logical_size, cx.renderer));
          cx.redraw_requested = true;
        } else {
          static_assert(std::is_same_v<A, wa::Refused>);
          log_unsupported_window_action(wa::unsupported_name(a.kind));
          a.owned.reset();  // closes its reply unanswered, releases its data
        }
      },
      action);
}

// Carries out `request`; `view` gives the root of a new widget tree from the
// editor's state (a rebuild calls it).
template <typename M, typename View>
void run_runtime_request(RuntimeRequest request, RunnerContext<M>& cx, View&& view) {
  namespace rr = runtime_request;
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, WindowAction>) {
          run_window_action(std::move(r), cx);
        } else if constexpr (std::is_same_v<R, rr::ReadClipboard>) {
          std::optional<std::string> text;
          if (cx.clipboard) {
            ToolkitClipboard provider(*cx.clipboard);
            text = clipboard_read(&provider, clipboard_kind(r.target));
          }
          std::move(r.reply).send(std::move(text));
        } else if constexpr (std::is_same_v<R, rr::WriteClipboard>) {
          if (!cx.clipboard) return;
          ToolkitClipboard provider(*cx.clipboard);
          clipboard_write(&provider, clipboard_kind(r.target), std::move(r.text));
        } else if constexpr (std::is_same_v<R, rr::SystemInfoQuery>) {
          // Never collected: dropping the sender cancels the reply.
          [[maybe_unused]] ui::OneShotSender<rr::SystemInformation> dropped = std::move(r.reply);
        } else if constexpr (std::is_same_v<R, rr::ThemeModeQuery>) {
          std::move(r.reply).send(cx.sync.system_theme_mode);
        } else if constexpr (std::is_same_v<R, rr::ThemeModeChanged>) {
          if (apply_system_theme_mode(cx.sync, cx.theme, r.mode) && cx.tracker)
            cx.tracker->broadcast(ui::RuntimeEvent{cx.window_id, ui::SystemThemeChanged{r.mode}, ui::Status::Ignored});
        } else {
          static_assert(std::is_same_v<R, rr::RebuildInterface>);
          if (!cx.ui) return;
          ui::UiCache cache = std::move(*cx.ui).into_cache();
          cx.ui.reset();
          cx.ui.emplace(ui::UiTree<M>::build(view(), cx.logical_size, std::move(cache), cx.renderer));
          cx.redraw_requested = true;
        }
      },
      request);
}

// Whether an action is a window request, which a redraw leaves for the next
// tick: it may close or resize the window being drawn.
template <typename M>
bool is_deferred_in_redraw(const ui::Action<M>& action) {
  if (std::holds_alternative<ui::CloseWindowAction>(action)) return true;
  const auto* request = std::get_if<ui::RuntimeRequest>(&action);
  return request && is_window_action(*request);
}

}  // namespace orvane::window
