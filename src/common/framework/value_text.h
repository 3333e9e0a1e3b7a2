// Parameter value texts shown to the user and parsed from what they type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Fixed-point text with the given number of decimals, correctly rounded
// ("0.50", "-6.0").
std::string format_fixed(double v, int decimals);

// format_fixed for finite values; NaN and the infinities as "NaN", "inf" and
// "-inf", which format_fixed would spell otherwise.
std::string format_number(double v, int decimals);

// The shortest decimal text that reads back as the same double, without a
// decimal point for whole numbers ("50", "0.125").
std::string format_shortest(double v);

// A decimal number: optional sign, digits with an optional point and exponent.
// With trim, surrounding white space is allowed. Non-finite results (inf, nan,
// overflow) are refused: they would reach the host as a parameter value.
std::optional<double> parse_decimal(std::string_view text, bool trim);

// The text with every trailing occurrence of suffix removed ("3 dBdB" loses
// both "dB"). The comparison is exact, letter case included.
std::string_view strip_suffixes(std::string_view text, std::string_view suffix);

// A copy with the ASCII letters A-Z in lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// Copies text into a host buffer of capacity bytes, zero-filled, cut at a
// character boundary so that a NUL always ends it. False for no buffer.
bool copy_text_to_buffer(std::string_view text, char* buffer, size_t capacity);

}  // namespace orvane
