// Parameter value texts shown to the user and parsed from what they type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// Fixed-point text with the given number of decimals, correctly rounded
// ("0.50", "-6.0").
std::string format_fixed(double v, int decimals);

// The shortest decimal text that reads back as the same double, without a
// decimal point for whole numbers ("50", "0.125").
std::string format_shortest(double v);

// A decimal number: optional sign, digits with an optional point and exponent.
// With trim, surrounding white space is allowed. Non-finite results (inf, nan,
// overflow) are refused: they would reach the host as a parameter value.
std::optional<double> parse_decimal(std::string_view text, bool trim);

// A number typed with an optional unit after it ("375 ms", "-6dB", "50 %"):
// surrounding white space trimmed, then the unit (compared without regard to
// ASCII case) and the white space before it removed, then parse_decimal.
std::optional<double> parse_decimal_with_unit(std::string_view text, std::string_view unit);

// A plain number, or a percentage of one ("30 %" and "30%" give 0.3).
std::optional<double> parse_fraction_or_percent(std::string_view text);

// The position of the choice name typed (trimmed, ASCII case ignored), or none.
std::optional<size_t> parse_choice_name(std::string_view text, std::span<const std::string_view> names);

// Copies text into a host buffer of capacity bytes, zero-filled, cut at a
// character boundary so that a NUL always ends it. False for no buffer.
bool copy_text_to_buffer(std::string_view text, char* buffer, size_t capacity);

}  // namespace orvane
