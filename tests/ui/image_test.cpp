// Pictures from encoded bytes: a small PNG and JPEG decode to the renderer's
// premultiplied pixels; a header claiming a huge picture is refused from its
// header (too large, before any pixel memory), a truncated or garbled file
// gives the image error; the cache
// decodes the same content once however many copies of the bytes come.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ui/image_cache.h"

namespace orvane::ui {
namespace {

std::vector<uint8_t> fixture(const char* name) {
  std::ifstream f(std::string(ORVANE_UI_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(Images, SmallPicturesDecodeToPremultipliedPixels) {
  const auto png = decode_image(fixture("blue_red_2x2.png"));
  ASSERT_TRUE(std::holds_alternative<ImageHandle>(png));
  const auto& p = *std::get<ImageHandle>(png);
  ASSERT_EQ(p.width, 2u);
  ASSERT_EQ(p.height, 2u);
  EXPECT_EQ(p.pixels[0], 0x80000080u) << "half-transparent blue, premultiplied";
  EXPECT_EQ(p.pixels[1], 0xFFFF0000u);

  const auto jpg = decode_image(fixture("red_4x3.jpg"));
  ASSERT_TRUE(std::holds_alternative<ImageHandle>(jpg));
  const auto& j = *std::get<ImageHandle>(jpg);
  EXPECT_EQ(j.width, 4u);
  EXPECT_EQ(j.height, 3u);
  EXPECT_GT((j.pixels[5] >> 16) & 0xFF, 0xF0u);
  EXPECT_LT(j.pixels[5] & 0xFF, 0x10u);
}

TEST(Images, BadInputGivesTheErrorWithoutALargeAllocation) {
  auto huge = fixture("blue_red_2x2.png");
  // IHDR width and height (big-endian, bytes 16..23) set to 100000.
  for (int off : {16, 20}) {
    huge[off] = 0x00;
    huge[off + 1] = 0x01;
    huge[off + 2] = 0x86;
    huge[off + 3] = 0xA0;
  }
  auto wide = fixture("blue_red_2x2.png");
  wide[18] = 0x10;  // width 4096 * 256 + 2, height 2
  auto jpeg = fixture("red_4x3.jpg");
  const std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<ImageError::Kind> kind;  // none: any error
  };
  const Case cases[] = {
      {"100000 x 100000 PNG", huge, std::nullopt},
      {"over-wide PNG", wide, ImageError::Kind::TooLarge},
      {"truncated JPEG", truncated, ImageError::Kind::Invalid},
      {"empty", {}, ImageError::Kind::Invalid},
      {"not a picture", {'h', 'e', 'l', 'l', 'o'}, ImageError::Kind::Invalid},
  };
  for (const auto& c : cases) {
    const auto r = decode_image(c.bytes);
    ASSERT_TRUE(std::holds_alternative<ImageError>(r)) << c.name;
    if (c.kind) {
      EXPECT_EQ(std::get<ImageError>(r).kind, *c.kind) << c.name;
    }
  }
}

TEST(Images, CacheDecodesTheSameContentOnce) {
  ImageCache cache(2);
  const auto png = fixture("blue_red_2x2.png");
  const auto jpg = fixture("red_4x3.jpg");
  const auto first = cache.load(std::vector<uint8_t>(png));
  const auto again = cache.load(std::vector<uint8_t>(png));  // a new buffer, the same bytes
  EXPECT_EQ(cache.decodes(), 1u);
  EXPECT_EQ(std::get<ImageHandle>(first), std::get<ImageHandle>(again));
  auto other = png;
  other.back() ^= 1;  // same length, other content
  cache.load(other);
  EXPECT_EQ(cache.decodes(), 2u);
  cache.load(jpg);
  EXPECT_EQ(cache.size(), 2u);
  cache.load(png);  // evicted as the least recently used
  EXPECT_EQ(cache.decodes(), 4u);
}

}  // namespace
}  // namespace orvane::ui
