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
// ("0.50", "-6.0"); what rounds to zero has no minus sign ("0.0", not "-0.0").
std::string format_fixed(double v, int decimals);

// format_fixed for finite values; NaN and the infinities as "NaN", "inf" and
// "-inf", which format_fixed would spell otherwise.
std::string format_number(double v, int decimals);

// The shortest decimal text that reads back as the same double, without a
// decimal point for whole numbers ("50", "0.125").
std::string format_shortest(double v);

// A 0..1 value as its percentage in the shortest form followed by "%": the
// product v × 100 is taken in double precision and rounded to nine decimals,
// so the values of a 0.01 grid read as whole percentages ("30%", "29%") and
// not as their binary neighbours ("28.999999999999996%"); "12.5%" stays.
std::string format_percent(double v);

// A decimal number: optional sign, digits with an optional point and exponent.
// With trim, surrounding white space is allowed. Non-finite results (inf, nan,
// overflow) are refused: they would reach the host as a parameter value.
std::optional<double> parse_decimal(std::string_view text, bool trim);

// The text with every trailing occurrence of suffix removed ("3 dBdB" loses
// both "dB"). The comparison is exact, letter case included.
std::string_view strip_suffixes(std::string_view text, std::string_view suffix);

// A copy with the ASCII letters A-Z in lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);
// A number typed with the unit its value text shows: white space trimmed,
// then a trailing `unit` (ASCII letters in any case) and the white space
// before it removed, so "300 Hz", "300hz" and "300" all give 300. Not clamped;
// nothing for anything else (inf and nan included). An empty unit takes the
// bare number.
std::optional<double> parse_number_with_unit(std::string_view text, std::string_view unit);

// A 0..1 value typed as its percentage: a trailing "%" divides the number by
// 100 ("50%" and "50 %" give 0.5); without it the number stands as typed.
std::optional<double> parse_percent_text(std::string_view text);

// The option a stored value of a choice row stands for: rounded (halves away
// from zero), NaN and negative values giving 0, held to `last`.
uint32_t choice_index(double value, uint32_t last);

// A choice typed by its name (white space trimmed, ASCII letters in any case)
// gives the name's index; any other text is read as a plain number.
std::optional<double> parse_choice_text(std::string_view text, std::span<const std::string_view> names);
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
