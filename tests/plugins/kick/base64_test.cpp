#include "common/base/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace orvane {
namespace {

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The test vectors of RFC 4648 section 10, both ways.
TEST(Base64, RfcVectorsRoundTrip) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), coded) << plain;
    const auto back = base64_decode(coded);
    ASSERT_TRUE(back.ok()) << coded << ": " << back.error();
    EXPECT_EQ(*back, bytes_of(plain)) << coded;
  }
}

TEST(Base64, RandomBytesRoundTripThroughBothAlphabetEnds) {
  std::mt19937 rng(7);
  for (size_t n = 0; n < 200; ++n) {
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    const std::string text = base64_encode(b);
    EXPECT_EQ(text.size() % 4, 0u);
    const auto back = base64_decode(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, b);
  }
  // 0xFB 0xFF holds both "+" and "/".
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

// Only the one canonical text of a byte string is accepted.
TEST(Base64, RejectsEverythingButTheCanonicalText) {
  const char* bad[] = {
      "Zg",        // missing padding
      "Zg=",       // short padding
      "Zh==",      // pad bits not zero ("Zg==" is canonical)
      "Zm9=",      // pad bits not zero ("Zm8=" is canonical)
      "Z===",      // three pads
      "=Zg=",      // pad first
      "Zg==Zm8=",  // pad inside the text
      "Zm9v\n",    // line break
      "Zm 9v",     // white space
      "Zm9-",      // URL alphabet
      "Zm9_",      // URL alphabet
      "Zm9v====",  // a group of pads only
  };
  for (const char* text : bad) EXPECT_FALSE(base64_decode(text).ok()) << text;
  // Characters above 0x7F (UTF-8 bytes) are not in the alphabet either.
  EXPECT_FALSE(base64_decode("Zm9\xC3").ok());
}

// The kick's sample data: little-endian floats 1.0 and -0.5.
TEST(Base64, FloatFramesDecodeToTheirBytes) {
  const float frames[] = {1.0f, -0.5f};
  std::vector<uint8_t> b(sizeof frames);
  std::memcpy(b.data(), frames, sizeof frames);
  const std::string text = base64_encode(b);
  EXPECT_EQ(text, "AACAPwAAAL8=");
  const auto back = base64_decode(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, b);
}

}  // namespace
}  // namespace orvane
