// The X clipboard of a window: the CLIPBOARD selection and the PRIMARY
// selection, owned (answering TARGETS, UTF8_STRING and STRING) and read, on
// an X connection and a hidden window of its own, served by a thread of its
// own (the window's event loop drops selection events). A read waits at most
// 300 ms for the owner; when the owner is this clipboard the answer is local,
// never a request to itself. Pasted text is valid UTF-8 and at most 1 MiB.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ui/clipboard.h"
#include "ui/widget.h"

namespace orvane::window {

inline constexpr std::chrono::milliseconds kClipboardTimeout{300};

class X11Clipboard final : public ui::Clipboard {
 public:
  // Connects to `display` (null: $DISPLAY); null when it cannot. `timeout`
  // bounds the wait for another owner's answer.
  static std::unique_ptr<X11Clipboard> connect(const char* display = nullptr,
                                               std::chrono::milliseconds timeout = kClipboardTimeout);
  ~X11Clipboard() override;

  std::optional<std::string> read(ui::ClipboardKind kind) override;
  // False when the selection could not be taken (the text is dropped).
  bool write(ui::ClipboardKind kind, std::string text) override;

  std::optional<std::string> read() override { return read(ui::ClipboardKind::Standard); }
  void write(std::string text) override { (void)write(ui::ClipboardKind::Standard, std::move(text)); }
  bool has_primary() const override { return true; }

  struct Impl;

 private:
  explicit X11Clipboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::window
