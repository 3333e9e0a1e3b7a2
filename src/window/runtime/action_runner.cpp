#include "window/runtime/action_runner.h"

#include <string>
#include <utility>
#include <variant>

#include "ui/clipboard.h"
#include "window/runtime/clipboard.h"
#include "window/x11/window_record.h"

namespace orvane::window {

namespace {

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

// Carries out a window request in place (taking its replies out of it).
void run_window_action_in(WindowAction& action, RunnerContext& cx) {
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

}  // namespace

void run_window_action(WindowAction action, RunnerContext& cx) { run_window_action_in(action, cx); }

void run_runtime_request(RuntimeRequest request, RunnerContext& cx, const std::function<ui::AnyElement()>& view) {
  namespace rr = runtime_request;
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, WindowAction>) {
          run_window_action_in(r, cx);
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
          cx.ui.emplace(ui::AnyUiTree::build(view(), cx.logical_size, std::move(cache), cx.renderer));
          cx.redraw_requested = true;
        }
      },
      request);
}

bool is_deferred_in_redraw(const ui::Action<ui::AnyMessage>& action) {
  if (std::holds_alternative<ui::CloseWindowAction>(action)) return true;
  const auto* request = std::get_if<ui::RequestAction>(&action);
  return request && request->request && is_window_action(*request->request);
}

}  // namespace orvane::window
