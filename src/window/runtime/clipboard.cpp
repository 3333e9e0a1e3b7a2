#include "window/runtime/clipboard.h"

#include <utility>

#include "common/framework/log.h"
#include "window/runtime/shell_handler.h"

namespace orvane::window {

std::optional<std::string> clipboard_read(ClipboardProvider* provider, ClipboardKind kind) {
  if (provider == nullptr) return std::nullopt;
  if (kind == ClipboardKind::Standard) {
    auto r = provider->read();
    if (!r) return std::nullopt;
    return std::move(*r);
  }
  auto r = provider->read_primary();
  if (!r || !*r) return std::nullopt;
  return std::move(**r);
}

void clipboard_write(ClipboardProvider* provider, ClipboardKind kind, std::string text) {
  if (provider == nullptr) return;
  Result<void> outcome;
  if (kind == ClipboardKind::Standard) {
    outcome = provider->write(std::move(text));
  } else {
    auto r = provider->write_primary(std::move(text));
    if (!r) return;
    outcome = std::move(*r);
  }
  if (!outcome && log_enabled())
    emit_log(kRuntimeLogTarget, LogLevel::Warn, "error writing to clipboard: " + outcome.error());
}

void log_unsupported_window_action(std::string_view action) {
  if (!log_enabled()) return;
  const std::string text = "WindowAction::" + std::string(action) + " is not supported by this window backend";
  emit_log(kRuntimeLogTarget, LogLevel::Warn, text, {{"action", action}});
}

}  // namespace orvane::window
