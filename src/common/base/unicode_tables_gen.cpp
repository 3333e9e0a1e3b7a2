// Writes the Unicode character classes that the text helpers need (text.cpp)
// as tables of code point ranges, from the ICU the build finds. Run at build
// time, so the module itself needs no Unicode library when it runs: a host
// that parses a parameter text maps nothing for it.
#include <unicode/uchar.h>

#include <cstdio>

namespace {

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

template <typename Test>
void write_ranges(std::FILE* out, const char* name, Test test) {
  std::fprintf(out, "inline constexpr CodePointRange %s[] = {\n", name);
  UChar32 c = 0;
  while (c <= 0x10FFFF) {
    if (!test(c)) {
      ++c;
      continue;
    }
    const UChar32 first = c;
    while (c + 1 <= 0x10FFFF && test(c + 1)) ++c;
    std::fprintf(out, "    {0x%X, 0x%X},\n", static_cast<unsigned>(first), static_cast<unsigned>(c));
    ++c;
  }
  std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Written at build time by unicode_tables_gen from ICU %s (Unicode %s).\n", U_ICU_VERSION,
               U_UNICODE_VERSION);
  write_ranges(out, "kAlphanumericRanges", is_alphanumeric);
  write_ranges(out, "kWhiteSpaceRanges", is_white_space);
  return std::fclose(out) == 0 ? 0 : 1;
}
