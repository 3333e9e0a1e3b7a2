// Text on the X clipboard and primary selection, through a provider that the
// editor runtime owns (absent when none is available).
#pragma once

#include <optional>
#include <string>

#include "common/base/result.h"
#include "ui/clipboard.h"

namespace orvane::window {

using ui::ClipboardKind;

class ClipboardProvider {
 public:
  virtual ~ClipboardProvider() = default;
  virtual Result<std::string> read() = 0;
  virtual Result<void> write(std::string text) = 0;
  // none: the provider has no primary selection.
  virtual std::optional<Result<std::string>> read_primary() = 0;
  virtual std::optional<Result<void>> write_primary(std::string text) = 0;
};

// Any failure reads as no text.
std::optional<std::string> clipboard_read(ClipboardProvider* provider, ClipboardKind kind);
// A provider's failure is logged as a warning; the caller is not told.
void clipboard_write(ClipboardProvider* provider, ClipboardKind kind, std::string text);

// A window action this window shell does not carry out.
void log_unsupported_window_action(std::string_view action);

}  // namespace orvane::window
