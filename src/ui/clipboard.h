// Clipboard text as the toolkit hands it around: which selection, and the
// limits and repair every pasted text goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::ui {

// The standard clipboard, or the primary selection (the text last selected).
enum class ClipboardKind : uint8_t { Standard, Primary };

inline constexpr size_t kClipboardCap = 1u << 20;

// `bytes` cut to at most `cap` bytes (not inside a character) with every
// invalid UTF-8 sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes, size_t cap = kClipboardCap);

}  // namespace orvane::ui
