// The text helpers against ICU: the character classes for every code point,
// and repair and trimming of arbitrary bytes against the ICU-based forms
// they replace.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "common/base/text.h"
#include "common/base/utf8.h"

namespace orvane {
namespace {

bool icu_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

TEST(UnicodeClasses, EveryCodePointIsClassedAsIcuClassesIt) {
  int wrong = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const bool alnum = is_unicode_alphanumeric(static_cast<char32_t>(c));
    const bool space = is_unicode_white_space(static_cast<char32_t>(c));
    if (alnum != icu_alphanumeric(c) || space != static_cast<bool>(u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))) {
      if (++wrong <= 10)
        ADD_FAILURE() << "U+" << std::hex << c << ": alphanumeric " << alnum << ", white space " << space;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Beyond the code space nothing is either.
  EXPECT_FALSE(is_unicode_alphanumeric(0x110000));
  EXPECT_FALSE(is_unicode_white_space(0xFFFFFFFF));
}

// The forms the helpers had while they called ICU.
std::string icu_valid_utf8(std::string_view bytes) {
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  return out;
}

std::string_view icu_trim(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = prev;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

// Texts built from pieces that meet at every kind of boundary: white space
// of one to three bytes, letters, truncated and overlong sequences,
// surrogates, stray continuation bytes and bytes that never occur.
std::string random_text(std::mt19937& rng) {
  static const std::string_view pieces[] = {
      " ",
      "\t",
      "\n",
      "\xC2\x85",
      "\xC2\xA0",
      "\xE1\x9A\x80",
      "\xE2\x80\x83",
      "\xE3\x80\x80",
      "a",
      "0.5 Hz",
      "\xC3\xA9",
      "\xE6\x97\xA5",
      "\xF0\x9F\x8E\xB9",
      "\x80",
      "\xBF",
      "\xC0\xAF",
      "\xC2",
      "\xE2\x80",
      "\xED\xA0\x80",
      "\xF0\x9F",
      "\xF4\x90\x80\x80",
      "\xFE",
      "\xFF",
      "\xE0\x80\x80",
      "\xF8\x88\x80\x80\x80",
  };
  std::uniform_int_distribution<size_t> count(0, 6), pick(0, std::size(pieces) - 1);
  std::string text;
  for (size_t n = count(rng); n > 0; --n) text += pieces[pick(rng)];
  return text;
}

TEST(UnicodeText, RepairAndTrimMatchTheIcuFormsOnArbitraryBytes) {
  std::mt19937 rng(20260);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_text(rng);
    SCOPED_TRACE(::testing::PrintToString(text));
    ASSERT_EQ(to_valid_utf8(text), icu_valid_utf8(text));
    const std::string_view trimmed = trim_unicode_white_space(text);
    const std::string_view expected = icu_trim(text);
    ASSERT_EQ(trimmed, expected);
    if (!expected.empty()) {
      ASSERT_EQ(trimmed.data(), expected.data());
    }
  }
}

TEST(UnicodeText, ParameterTextsTrimAsTyped) {
  struct Case {
    std::string_view text, trimmed;
  };
  const Case cases[] = {
      {"  0.5 Hz\t", "0.5 Hz"}, {"\xE2\x80\x83-3 dB\xC2\xA0", "-3 dB"}, {"\xE3\x80\x80", ""}, {"", ""},
      {"\xC2 1", "\xC2 1"},  // a malformed sequence is no white space
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace orvane
