// The little-endian byte reader and the two RIFF LIST walkers built on it:
// values, positions after short reads, fixed-width names, and sub-chunk walks
// over hand-built list bodies.
#include "common/formats/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/formats/riff.h"

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using dsp::ByteReader;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(ByteReaderTest, ReadsLittleEndianValuesInSequence) {
  const Bytes data = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'};
  ByteReader reader(data);
  EXPECT_EQ(*reader.read_u16_le(), 0x1234);
  EXPECT_EQ(*reader.read_u32_le(), 0x12345678u);
  EXPECT_EQ(*reader.read_u32_le(), 0xFFFFFFFFu);
  EXPECT_EQ(reader.position(), 10u);
  auto rest = reader.read_bytes(2);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(rest->data(), data.data() + 10);  // a view, not a copy
  EXPECT_EQ(rest->size(), 2u);
  EXPECT_EQ(reader.remaining(), 0u);
}

// Every read that wants more than remains fails with "Unexpected EOF" and
// leaves the position where it was; reading nothing at the end succeeds.
TEST(ByteReaderTest, ShortReadsFailAndKeepThePosition) {
  const Bytes data = {1, 2, 3, 4, 5};
  ByteReader reader(data);
  ASSERT_TRUE(reader.read_bytes(2).ok());

  EXPECT_EQ(reader.read_u32_le().error(), "Unexpected EOF");
  EXPECT_EQ(reader.read_bytes(4).error(), "Unexpected EOF");
  EXPECT_EQ(reader.read_fixed_string(4).error(), "Unexpected EOF");
  EXPECT_EQ(reader.position(), 2u);

  ASSERT_TRUE(reader.read_bytes(3).ok());
  EXPECT_EQ(reader.read_u16_le().error(), "Unexpected EOF");
  auto nothing = reader.read_bytes(0);
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing->empty());
  EXPECT_EQ(*reader.read_fixed_string(0), "");
  EXPECT_EQ(reader.position(), 5u);
}

TEST(ByteReaderTest, FixedStrings) {
  struct Case {
    const char* name;
    std::string field;
    std::string expected;
  };
  const Case cases[] = {
      {"NUL padded", std::string("Grand Piano") + std::string(9, '\0'), "Grand Piano"},
      {"no NUL", "Strings Ensemble 20B", "Strings Ensemble 20B"},
      {"cut at first NUL", std::string("Bass\0junk", 9), "Bass"},
      {"invalid UTF-8", "Caf\xE9", "Caf\xEF\xBF\xBD"},
      {"valid UTF-8", "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"all NUL", std::string(4, '\0'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = bytes_of(c.field + "tail");
    ByteReader reader(data);
    auto text = reader.read_fixed_string(c.field.size());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.expected);
    EXPECT_EQ(reader.position(), c.field.size());  // the whole field is consumed
  }
}

// A sub-chunk: code, little-endian size, data (sizes may lie).
Bytes chunk(const char* code, const Bytes& data, std::optional<std::uint32_t> size = std::nullopt) {
  Bytes out(code, code + 4);
  const std::uint32_t n = size.value_or(static_cast<std::uint32_t>(data.size()));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RiffTest, InfoName) {
  const Bytes version = chunk("ifil", {2, 0, 1, 0});
  struct Case {
    const char* name;
    Bytes body;
    std::string expected;  // or the error text
    bool fails;
  };
  const Case cases[] = {
      {"version then name", concat({version, chunk("INAM", bytes_of(std::string("Piano\0\0\0", 8)))}), "Piano", false},
      {"300 letters", chunk("INAM", bytes_of(std::string(300, 'x'))), std::string(256, 'x'), false},
      {"letters after 256 bytes dropped before trimming",
       chunk("INAM", bytes_of(std::string(250, 'y') + std::string(10, ' ') + "zz")), std::string(250, 'y'), false},
      {"trimmed", chunk("INAM", bytes_of("  Bank A  ")), "Bank A", false},
      {"unicode white space trimmed", chunk("INAM", bytes_of("\xE2\x80\x83Kit\xC2\xA0")), "Kit", false},
      {"invalid UTF-8", chunk("INAM", bytes_of("Org\xFF")), "Org\xEF\xBF\xBD", false},
      {"last name wins",
       concat({chunk("INAM", bytes_of("One")), chunk("ICMT", bytes_of("x")), chunk("INAM", bytes_of("Two"))}), "Two",
       false},
      {"odd size, no pad byte", concat({chunk("ICOP", bytes_of("abc")), chunk("INAM", bytes_of("Odd"))}), "Odd", false},
      {"no name", version, "", false},
      {"shorter than a header", Bytes{1, 2, 3, 4, 5, 6, 7}, "", false},
      {"5 bytes after the last sub-chunk", concat({chunk("INAM", bytes_of("Keys")), Bytes{'I', 'N', 'A', 'M', 9}}),
       "Keys", false},
      {"size past the end", concat({version, chunk("INAM", bytes_of(std::string(20, 'a')), 100)}), "Unexpected EOF",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto name = dsp::read_info_name(c.body);
    if (c.fails) {
      ASSERT_FALSE(name.ok());
      EXPECT_EQ(name.error(), c.expected);
    } else {
      ASSERT_TRUE(name.ok()) << name.error();
      EXPECT_EQ(*name, c.expected);
    }
  }
}

TEST(RiffTest, SmplSamples) {
  struct Case {
    const char* name;
    Bytes body;
    std::vector<std::int16_t> expected;
    bool fails;
  };
  const Bytes seven = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x7F};
  const Case cases[] = {
      {"odd size drops the last byte", chunk("smpl", seven), {1, -1, -32768}, false},
      {"after an odd-sized chunk", concat({chunk("sm24", {9, 9, 9}), chunk("smpl", {0xFF, 0x7F})}), {32767}, false},
      {"first smpl wins, the walk stops there",
       concat({chunk("smpl", {2, 0}), chunk("smpl", {3, 0}), chunk("junk", {}, 1000)}),
       {2},
       false},
      {"no smpl", chunk("sm24", {1, 2}), {}, false},
      {"empty body", {}, {}, false},
      {"size past the end", chunk("smpl", Bytes(20, 0), 100), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto samples = dsp::read_smpl_samples(c.body);
    if (c.fails) {
      ASSERT_FALSE(samples.ok());
      EXPECT_EQ(samples.error(), "Unexpected EOF");
    } else {
      ASSERT_TRUE(samples.ok()) << samples.error();
      EXPECT_EQ(*samples, c.expected);
    }
  }
}

}  // namespace
}  // namespace orvane
