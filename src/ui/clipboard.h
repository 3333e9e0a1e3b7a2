// The X clipboard of a window: the CLIPBOARD selection and the PRIMARY
// selection, owned (answering TARGETS, UTF8_STRING and STRING) and read, on
// an X connection and a hidden window of its own, served by a thread of its
// own (the window shell's event loop drops selection events). A read waits
// at most 300 ms for the owner; when the owner is this clipboard the answer
// is local, never a request to itself. Pasted text is valid UTF-8 and at
// most 1 MiB.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/widget.h"

namespace orvane::ui {

enum class ClipboardKind : uint8_t { Standard, Primary };

inline constexpr size_t kClipboardCap = 1u << 20;
inline constexpr std::chrono::milliseconds kClipboardTimeout{300};

// `bytes` cut to at most `cap` bytes (not inside a character) with every
// invalid UTF-8 sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes, size_t cap = kClipboardCap);

class X11Clipboard : public Clipboard {
 public:
  // Connects to `display` (null: $DISPLAY); null when it cannot. `timeout`
  // bounds the wait for another owner's answer.
  static std::unique_ptr<X11Clipboard> connect(const char* display = nullptr,
                                               std::chrono::milliseconds timeout = kClipboardTimeout);
  ~X11Clipboard() override;

  std::optional<std::string> read(ClipboardKind kind);
  // False when the selection could not be taken (the text is dropped).
  bool write(ClipboardKind kind, std::string text);

  // The widgets' clipboard is the standard one.
  std::optional<std::string> read() override { return read(ClipboardKind::Standard); }
  void write(std::string text) override { (void)write(ClipboardKind::Standard, std::move(text)); }

  struct Impl;

 private:
  explicit X11Clipboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::ui
