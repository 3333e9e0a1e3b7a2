// Small text helpers shared by file and message code.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD (paths and
// file names are arbitrary bytes on this system).
std::string to_valid_utf8(std::string_view bytes);

// The system's description of an error number: "{text} (os error {n})".
std::string os_error_text(int error_number);

// Unicode properties of the characters in UTF-8 texts typed by users.
bool is_unicode_alphanumeric(char32_t c);  // Alphabetic, or a number (Nd, Nl, No)
bool is_unicode_white_space(char32_t c);   // White_Space

// The text without leading and trailing White_Space characters.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace orvane
