#include "window/runtime/clipboard.h"

#include <utility>

#include "window/runtime/log.h"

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
  if (!outcome) log_event(kLogClipboard, LogLevel::Warn, "error writing to clipboard: " + outcome.error());
}

void log_unsupported_window_action(std::string_view action) {
  log_event(kLogShell, LogLevel::Warn,
            "window action " + std::string(action) + " is not supported by this window backend");
}

}  // namespace orvane::window
