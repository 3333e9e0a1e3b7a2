// The three XML readers on small files the tests write: the records they
// build and the exact texts of their failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <string>

#include "kit_fixture.h"
#include "plugins/drums/kit_files.h"

namespace orvane::drums {
namespace {

using testing::TempDir;
using testing::write_text;

constexpr const char* kInstrument =
    "<instrument name=\"Kick\"><samples><sample name=\"a\" power=\"0.5\">"
    "<audiofile channel=\"Kick\" file=\"Samples/1-Kick.wav\" filechannel=\"1\"/>"
    "<audiofile channel=\"OHL\" file=\"Samples/1-Kick.wav\" filechannel=\"0\"/>"
    "<audiofile channel=\"OHR\" file=\"/abs/x.wav\" filechannel=\" 3 \"/></sample></samples></instrument>";

std::string kit_with(const std::string& inside_root, const std::string& root_attrs = "name=\"K\"") {
  return "<?xml version=\"1.0\"?>\n<drumkit " + root_attrs + ">" + inside_root + "</drumkit>";
}

const std::string kGoodBody =
    "<channels><channel name=\"Kick\"/><channel name=\"OHL\"/></channels>"
    "<instruments><instrument name=\"Kick\" file=\"Kick/kick.xml\" group=\"\">"
    "<channelmap in=\"Kick\" out=\"Kick\" main=\"true\"/><channelmap in=\"OHL\" out=\"OHL\" main=\"True\"/>"
    "</instrument></instruments>";

struct KitCase {
  const char* name;
  std::string kit;                       // the kit file's text
  std::string instrument = kInstrument;  // Kick/kick.xml
  std::string error;                     // exact text of the failure; empty: loads
  std::function<void(const DrumKit&)> check = [](const DrumKit&) {};
};

std::vector<KitCase> kit_cases() {
  return {
      {"a well-formed kit", kit_with(kGoodBody), kInstrument, "",
       [](const DrumKit& k) {
         ASSERT_EQ(k.channels.size(), 2u);
         EXPECT_EQ(k.channels[1].name, "OHL");
         EXPECT_EQ(k.channels[1].index, 1u);
         EXPECT_EQ(k.sample_rate, 44100u);
         ASSERT_EQ(k.instruments.size(), 1u);
         const KitInstrument& i = k.instruments[0];
         EXPECT_EQ(i.group, "");
         ASSERT_EQ(i.channel_maps.size(), 2u);
         EXPECT_TRUE(i.channel_maps[0].main);
         EXPECT_FALSE(i.channel_maps[1].main) << "only the text true is true";
         ASSERT_EQ(i.samples.size(), 1u);
         const KitSample& s = i.samples[0];
         EXPECT_FLOAT_EQ(s.power, 0.5f);
         ASSERT_EQ(s.audio_files.size(), 3u);
         EXPECT_TRUE(s.audio_files[0].path.ends_with("/Kick/Samples/1-Kick.wav")) << s.audio_files[0].path;
         EXPECT_EQ(s.audio_files[0].file_channel, 0u);
         EXPECT_EQ(s.audio_files[1].file_channel, 0u);
         EXPECT_EQ(s.audio_files[2].path, "/abs/x.wav");
         EXPECT_EQ(s.audio_files[2].file_channel, 2u);
       }},
      {"missing channels", kit_with("<instruments/>"), kInstrument, "XML parse error: missing field `channels`"},
      {"missing root name", kit_with("<channels/><instruments/>", "version=\"2.0\""), kInstrument,
       "XML parse error: missing field `@name`"},
      {"missing instrument file attribute", kit_with("<channels/><instruments><instrument name=\"a\"/></instruments>"),
       kInstrument, "XML parse error: missing field `@file`"},
      {"duplicate channels", kit_with("<channels/><channels/><instruments/>"), kInstrument,
       "XML parse error: duplicate field `channels`"},
      {"an interrupted channel list",
       kit_with("<channels><channel name=\"a\"/><other/><channel name=\"b\"/></channels><instruments/>"), kInstrument,
       "XML parse error: duplicate field `channel`"},
      {"a comment inside a list",
       kit_with("<channels><channel name=\"a\"/><!-- c --><channel name=\"b\"/></channels><instruments/>"), kInstrument,
       "", [](const DrumKit& k) { EXPECT_EQ(k.channels.size(), 2u); }},
      {"invalid u32", kit_with("<channels/><instruments/>", "name=\"K\" samplerate=\"48000.0\""), kInstrument,
       "XML parse error: invalid type: string \"48000.0\", expected u32"},
      {"negative u32", kit_with("<channels/><instruments/>", "name=\"K\" samplerate=\"-1\""), kInstrument,
       "XML parse error: invalid type: string \"-1\", expected u32"},
      {"u32 with spaces", kit_with("<channels/><instruments/>", "name=\"K\" samplerate=\" 48000 \""), kInstrument, "",
       [](const DrumKit& k) { EXPECT_EQ(k.sample_rate, 48000u); }},
      {"a byte-order mark", "\xEF\xBB\xBF" + kit_with(kGoodBody), kInstrument, "",
       [](const DrumKit& k) { EXPECT_EQ(k.instruments.size(), 1u); }},
      {"namespace prefixes",
       "<d:drumkit xmlns:d=\"urn:x\" d:name=\"K\"><d:channels><d:channel d:name=\"a\"/></d:channels>"
       "<d:instruments/></d:drumkit>",
       kInstrument, "",
       [](const DrumKit& k) {
         EXPECT_EQ(k.name, "K");
         ASSERT_EQ(k.channels.size(), 1u);
       }},
      {"a field given twice through a prefix", kit_with("<channels/><instruments/>", "name=\"K\" d:name=\"L\""),
       kInstrument, "XML parse error: duplicate field `@name`"},
      {"an undefined entity", kit_with("<channels><channel name=\"&nope;\"/></channels><instruments/>"), kInstrument,
       "XML parse error: undefined entity at line 2, column 29"},
      {"predefined entities and character references",
       kit_with("<channels><channel name=\"a&amp;b&#65;&#x42;\tc\"/></channels><instruments/>"), kInstrument, "",
       [](const DrumKit& k) { EXPECT_EQ(k.channels[0].name, "a&bAB c"); }},
      {"text after the root", kit_with(kGoodBody) + "<<< not xml", kInstrument, "",
       [](const DrumKit& k) { EXPECT_EQ(k.channels.size(), 2u); }},
      {"text in place of the root", "just text", kInstrument,
       "XML parse error: invalid type: string \"just text\", expected struct DrumkitXml"},
      {"an empty file", "", kInstrument, "XML parse error: no element found at line 1, column 1"},
      {"missing power in an instrument file", kit_with(kGoodBody),
       "<instrument name=\"Kick\"><samples><sample name=\"a\"/></samples></instrument>",
       "XML parse error: {dir}/Kit/Kick/kick.xml: missing field `@power`"},
      {"invalid usize", kit_with(kGoodBody),
       "<instrument name=\"Kick\"><samples><sample name=\"a\" power=\"1\">"
       "<audiofile channel=\"a\" file=\"f\" filechannel=\"-1\"/></sample></samples></instrument>",
       "XML parse error: {dir}/Kit/Kick/kick.xml: invalid type: string \"-1\", expected usize"},
      {"invalid f32", kit_with(kGoodBody),
       "<instrument name=\"Kick\"><samples><sample name=\"a\" power=\"half\"/></samples></instrument>",
       "XML parse error: {dir}/Kit/Kick/kick.xml: invalid type: string \"half\", expected f32"},
      {"f32 words and exponents", kit_with(kGoodBody),
       "<instrument name=\"Kick\"><samples><sample name=\"a\" power=\" 1e-3 \"/><sample name=\"b\" power=\"-inf\"/>"
       "<sample name=\"c\" power=\"1e99\"/></samples></instrument>",
       "",
       [](const DrumKit& k) {
         const auto& s = k.instruments[0].samples;
         ASSERT_EQ(s.size(), 3u);
         EXPECT_FLOAT_EQ(s[0].power, 0.001f);
         EXPECT_TRUE(std::isinf(s[1].power) && s[1].power < 0);
         EXPECT_TRUE(std::isinf(s[2].power) && s[2].power > 0);
       }},
      {"instrument file without samples", kit_with(kGoodBody), "<instrument name=\"Kick\"/>",
       "XML parse error: {dir}/Kit/Kick/kick.xml: missing field `samples`"},
  };
}

std::string replace_dir(std::string text, const std::string& dir) {
  const std::size_t at = text.find("{dir}");
  if (at != std::string::npos) text.replace(at, 5, dir);
  return text;
}

TEST(KitFiles, ReadsKitsAndRefusesBadOnesWithExactTexts) {
  for (const KitCase& c : kit_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_text(dir.path() / "Kit/kit.xml", c.kit);
    write_text(dir.path() / "Kit/Kick/kick.xml", c.instrument);
    KitResult<DrumKit> kit = parse_kit(dir / "Kit/kit.xml");
    if (c.error.empty()) {
      ASSERT_TRUE(kit.ok()) << kit.error().text();
      c.check(*kit);
    } else {
      ASSERT_FALSE(kit.ok());
      EXPECT_EQ(kit.error().text(), replace_dir(c.error, dir.path().string()));
    }
  }
}

TEST(KitFiles, NestingBeyondTheLimitFails) {
  TempDir dir;
  std::string deep;
  for (int i = 0; i < 127; ++i) deep += "<x>";
  for (int i = 0; i < 127; ++i) deep += "</x>";
  // The root and 127 levels below it: 128, read.
  write_text(dir.path() / "ok.xml", kit_with("<channels/><instruments/>" + deep));
  EXPECT_TRUE(parse_kit(dir / "ok.xml").ok());
  // One more: 129 levels.
  write_text(dir.path() / "deep.xml", kit_with("<channels/><instruments/><y>" + deep + "</y>"));
  KitResult<DrumKit> kit = parse_kit(dir / "deep.xml");
  ASSERT_FALSE(kit.ok());
  EXPECT_TRUE(kit.error().text().starts_with("XML parse error: nesting deeper than 128 levels")) << kit.error().text();
}

TEST(KitFiles, MissingPathsAndOtherThanRegularFiles) {
  TempDir dir;
  const std::string missing = dir / "none/kit.xml";
  EXPECT_EQ(parse_kit(missing).error().text(), "Invalid drumkit: Kit path does not exist: \"" + missing + "\"");
  // A FIFO fails at once instead of waiting for a writer.
  const std::string fifo = dir / "fifo.xml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(parse_kit(fifo).error().text(), "IO error: not a regular file");
  EXPECT_EQ(parse_kit(dir.path().string()).error().text(), "IO error: Is a directory (os error 21)");
  // An instrument file naming a device.
  write_text(dir.path() / "kit.xml", kit_with("<channels/><instruments><instrument name=\"a\" file=\"/dev/zero\"/>"
                                              "</instruments>"));
  EXPECT_EQ(parse_kit(dir / "kit.xml").error().text(), "IO error: not a regular file");
  // A missing instrument file leaves the instrument without samples.
  write_text(dir.path() / "kit2.xml", kit_with("<channels/><instruments><instrument name=\"a\" file=\"no.xml\"/>"
                                               "</instruments>"));
  KitResult<DrumKit> kit = parse_kit(dir / "kit2.xml");
  ASSERT_TRUE(kit.ok());
  EXPECT_TRUE(kit->instruments[0].samples.empty());
}

TEST(KitFiles, MidiMaps) {
  TempDir dir;
  const std::string path = dir / "map.xml";
  write_text(path,
             "<m><map note=\" 38 \" instr=\"Snare\"/><!-- x --><map note=\"+36\" instr=\"Kick\"/>"
             "<map note=\"36\" instr=\"Kick2\"/><map note=\"200\" instr=\"High\"/></m>");
  KitResult<MidiMap> map = read_midimap(path);
  ASSERT_TRUE(map.ok()) << map.error().text();
  EXPECT_EQ((*map)[38], "Snare");
  EXPECT_EQ((*map)[36], "Kick2") << "the later entry wins";
  EXPECT_EQ((*map)[200], "High");

  const std::pair<const char*, const char*> bad[] = {
      {"<m><map note=\"256\" instr=\"a\"/></m>", "XML parse error: invalid type: string \"256\", expected u8"},
      {"<m><map note=\"38.0\" instr=\"a\"/></m>", "XML parse error: invalid type: string \"38.0\", expected u8"},
      {"<m><map note=\"\" instr=\"a\"/></m>", "XML parse error: invalid type: string \"\", expected u8"},
      {"<m><map instr=\"a\"/></m>", "XML parse error: missing field `@note`"},
      {"<m><map note=\"1\"/></m>", "XML parse error: missing field `@instr`"},
      {"<m><map note=\"1\" instr=\"a\"/><x/><map note=\"2\" instr=\"b\"/></m>",
       "XML parse error: duplicate field `map`"},
  };
  for (const auto& [text, error] : bad) {
    write_text(path, text);
    EXPECT_EQ(read_midimap(path).error().text(), error) << text;
  }
  EXPECT_EQ(read_midimap(dir / "no.xml").error().text(),
            "Invalid drumkit: Midimap path does not exist: " + (dir / "no.xml"));
  write_text(path, "<m/>");
  EXPECT_TRUE(read_midimap(path).ok());
}

}  // namespace
}  // namespace orvane::drums
