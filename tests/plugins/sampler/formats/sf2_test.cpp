// The SF2 reader: the zones and routes of a preset built from a test font
// (stereo pair, layered ranges, 24-bit samples, loops, modulators), only the
// chosen preset converted, and the exact texts of malformed files.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/formats/sf2_reader.h"

namespace orvane::sampler::formats {
namespace {

using namespace fixtures;

Result<Sf2File> parse(const std::string& bytes, uint32_t preset = 0) {
  return parse_sf2(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), preset);
}

TEST(Sf2Reader, PresetBecomesGroupsOfZonesWithTheirRoutesAndLoops) {
  const Sf2Font font = looping_font(2000);
  auto file = parse(font.bytes());
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->bank_name, "Test Bank");
  ASSERT_EQ(file->presets.size(), 2u);
  EXPECT_EQ(file->presets[1].name, "Other");
  EXPECT_EQ(file->presets[1].preset, 1);
  ASSERT_TRUE(file->chosen.has_value());
  const auto& groups = file->chosen->layers.at(0).groups;
  ASSERT_EQ(groups.size(), 2u);

  // Each half of the stereo pair is a zone of its own that sounds with the
  // other, its frames on both channels, placed by its own pan.
  ASSERT_EQ(groups[0].name, "Stereo");
  ASSERT_EQ(groups[0].zones.size(), 2u);
  const EngineZone& s = groups[0].zones[0];
  EXPECT_EQ(s.name, "L");
  EXPECT_EQ(groups[0].zones[1].name, "R");
  EXPECT_TRUE(s.layered);
  EXPECT_TRUE(groups[0].zones[1].layered);
  EXPECT_EQ(s.end_note, 59);
  EXPECT_EQ(s.sample->frames, 2000u);
  EXPECT_FLOAT_EQ(s.sample->left[50], static_cast<float>(font.pool[50]) / 32768.0f);
  EXPECT_TRUE(s.sample->mono()) << "a mono sample holds its one channel once";
  EXPECT_FLOAT_EQ(s.sample->right_channel()[50], static_cast<float>(font.pool[50]) / 32768.0f);
  EXPECT_FLOAT_EQ(groups[0].zones[1].sample->left[50], static_cast<float>(font.pool[2050]) / 32768.0f);
  // The zone loops between its sample's loop points.
  EXPECT_EQ(s.loop_mode, kLoopContinuous);
  EXPECT_EQ(s.loop_start, 200u);
  EXPECT_EQ(s.loop_end, 1800u);
  EXPECT_EQ(s.sample->sample_loop_start, 200u);
  // Velocity to attenuation is the zone's velocity curve; the modulation
  // wheel to pitch is a route, then the default controller-10 pan.
  EXPECT_EQ(s.velocity_curve, kCurveSquared);
  EXPECT_EQ(s.mod_routes[0].source, 4);
  EXPECT_EQ(s.mod_routes[0].target, 2);
  EXPECT_FLOAT_EQ(s.mod_routes[0].depth, 0.5f);
  EXPECT_EQ(s.mod_routes[1].source, 30);
  EXPECT_EQ(s.mod_routes[1].target, 5);
  EXPECT_FALSE(s.mod_routes[2].active);

  // The preset's key range narrows the instrument's; the instrument's global
  // zone gives its pan.
  ASSERT_EQ(groups[1].zones.size(), 1u);
  const EngineZone& m = groups[1].zones[0];
  EXPECT_EQ(m.start_note, 64);
  EXPECT_EQ(m.end_note, 127);
  EXPECT_EQ(m.vel_high, 100);
  EXPECT_FLOAT_EQ(m.pan, 0.2f);
  EXPECT_EQ(m.root_key, 69);
  EXPECT_EQ(m.pitch_offset, 97.0f);
  EXPECT_EQ(m.loop_start, 100u);
  EXPECT_EQ(m.loop_end, 1800u);
  // Without modulators: the default ones (velocity curve, controller-10
  // pan), then the LFO-to-pitch generator.
  EXPECT_EQ(m.velocity_curve, kCurveSquared);
  EXPECT_EQ(m.mod_routes[0].source, 30);
  EXPECT_EQ(m.mod_routes[1].source, 7);
  EXPECT_EQ(m.mod_routes[1].target, 2);
  EXPECT_FLOAT_EQ(m.mod_routes[1].depth, 0.5f);
  EXPECT_FALSE(m.mod_routes[2].active);
}

// The format's default modulators stay unless a zone gives the same one,
// and each zone keeps its own exclusive class.
TEST(Sf2Reader, DefaultModulatorsAndExclusiveClassesPerZone) {
  struct Case {
    const char* name;
    std::vector<Sf2Mod> mods;
    std::vector<Sf2Gen> gens;
    uint8_t curve;
    float veltrack;
    uint8_t first_source;  // of the first route
    uint8_t exclusive;
  };
  const Case cases[] = {
      {"no modulators", {}, {}, kCurveSquared, 100.0f, 30, 0},
      {"velocity to filter of amount 0 leaves the velocity curve", {{0x0102, 8, 0}}, {}, kCurveSquared, 100.0f, 1, 0},
      {"velocity to attenuation of amount 0 removes it", {{0x0502, 48, 0}}, {}, kCurveSquared, 0.0f, 30, 0},
      {"velocity to attenuation of half the amount", {{0x0502, 48, 480}}, {}, kCurveLinear, 100.0f, 30, 0},
      {"a file's own pan modulator replaces the default", {{0x028A, 17, 250}}, {}, kCurveSquared, 100.0f, 30, 0},
      {"exclusive class", {}, {{57, 5}}, kCurveSquared, 100.0f, 30, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sf2Font font = looping_font(2000);
    std::vector<Sf2Gen> gens = c.gens;
    gens.push_back({kGenSampleId, 2});
    font.instruments = {Sf2Instrument{"One", {Sf2Zone{gens, c.mods}, Sf2Zone{{{kGenSampleId, 2}}, {}}}}};
    font.presets = {Sf2Preset{"One", 0, 0, {Sf2Zone{{{kGenInstrument, 0}}, {}}}}};
    auto file = parse(font.bytes());
    ASSERT_TRUE(file.ok());
    const auto& group = file->chosen->layers.at(0).groups.at(0);
    const EngineZone& z = group.zones.at(0);
    EXPECT_EQ(z.velocity_curve, c.curve);
    EXPECT_EQ(z.amp_veltrack, c.veltrack);
    EXPECT_EQ(z.mod_routes[0].source, c.first_source);
    int pan_routes = 0;
    for (const ModRoute& r : z.mod_routes) pan_routes += r.active && r.target == 5 ? 1 : 0;
    EXPECT_EQ(pan_routes, 1);
    EXPECT_EQ(z.exclusive_class, c.exclusive);
    EXPECT_EQ(group.zones.at(1).exclusive_class, 0);  // the other zone keeps none
    EXPECT_EQ(group.exclusive_group, 0);
  }
}

TEST(Sf2Reader, OnlyTheChosenPresetIsConverted) {
  const Sf2Font font = looping_font(2000);
  for (uint32_t request : {1u, 9u}) {
    auto file = parse(font.bytes(), request);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->chosen_index, 1u);
    const auto& groups = file->chosen->layers.at(0).groups;
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Mono");
    EXPECT_FLOAT_EQ(groups[0].zones.at(0).gain_db, -10.0f);  // the preset's attenuation adds
  }
}

TEST(Sf2Reader, TwentyFourBitSamplesJoinTheirLowBytes) {
  Sf2Font font = looping_font(100);
  font.pool[200] = 0x0100;
  font.sm24 = std::string(font.pool.size(), '\0');
  font.sm24[200] = static_cast<char>(0x80);
  auto file = parse(font.bytes(), 1);
  ASSERT_TRUE(file.ok());
  const EngineZone& m = file->chosen->layers.at(0).groups.at(0).zones.at(0);
  EXPECT_FLOAT_EQ(m.sample->left[0], static_cast<float>(0x0100 * 256 + 0x80) / 8388608.0f);
}

std::string riff(const std::string& body, std::string_view form = "sfbk") {
  std::string out = "RIFF";
  put_u32(out, static_cast<uint32_t>(4 + body.size()));
  return out + std::string(form) + body;
}
std::string pdta_with(std::string_view id, std::size_t size) {
  return riff(list("pdta", chunk(id, std::string(size, '\0'))));
}

TEST(Sf2Reader, MalformedFilesGiveTheirTexts) {
  std::string oversized = "RIFF";
  put_u32(oversized, 100);
  oversized += "sfbk" + std::string(38, '\0');
  std::string past_end = riff(chunk("LIST", "pdta"));
  past_end.replace(16, 4, "\xe8\x03\0\0", 4);  // LIST size 1000
  struct Case {
    std::string bytes;
    std::string expect;
  };
  const Case cases[] = {
      {std::string(11, 'x'), "SF2 file too small"},
      {"RIFX" + std::string(8, '\0'), "Expected RIFF, got RIFX"},
      {oversized, "RIFF size 108 exceeds file length 50"},
      {riff("", "sfbX"), "Expected sfbk, got sfbX"},
      {past_end, "Chunk LIST size 1000 extends past file end"},
      {pdta_with("phdr", 37), "phdr chunk too small"},
      {pdta_with("shdr", 90), "shdr chunk size not a multiple of 46"},
      {pdta_with("pbag", 5), "pbag chunk size not a multiple of 4"},
      {pdta_with("igen", 6), "igen chunk size not a multiple of 4"},
      {pdta_with("imod", 11), "imod chunk size not a multiple of 10"},
      {pdta_with("inst", 23), "inst chunk size not a multiple of 22"},
      {riff(list("pdta", std::string("phdr\xff\0\0\0", 8))), "Unexpected EOF"},
  };
  for (const Case& c : cases) {
    auto r = parse(c.bytes);
    ASSERT_FALSE(r.ok()) << c.expect;
    EXPECT_EQ(r.error(), c.expect);
  }
  auto empty = parse(riff(""));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->presets.empty());
  // Empty LIST bodies are read as empty spans.
  for (const char* type : {"INFO", "pdta"}) {
    auto r = parse(riff(list(type, "")));
    ASSERT_TRUE(r.ok()) << type << ": " << r.error();
    EXPECT_TRUE(r->presets.empty()) << type;
  }
  auto phdr40 = parse(pdta_with("phdr", 40));
  ASSERT_TRUE(phdr40.ok());
  EXPECT_TRUE(phdr40->presets.empty());  // one header: the terminal record alone
}

// Zones that play parts of one sample share that sample, each reaching its
// part by its start and end offsets (the end offset naming the last frame,
// 0 the end) with its loop in the sample's frames; after conversion to
// another rate they still share one converted copy.
TEST(Sf2Reader, ZonesPlayingPartsOfOneSampleShareIt) {
  constexpr uint16_t kEndOffset = 1, kStartLoopOffset = 2;
  Sf2Font f;
  f.pool = sine16(20, 2000);
  f.pool.resize(f.pool.size() + 46, 0);
  f.samples = {Sf2Sample{"Take", 0, 2000, 200, 1800, 44100, 60, 0, 0, 1}};
  struct Case {
    const char* what;
    std::vector<Sf2Gen> gens;
    uint64_t start, end, loop_start, loop_end;
    bool shared;
  };
  const std::vector<Case> cases = {
      {"the whole sample", {}, 0, 0, 200, 1800, true},
      {"from frame 500", {{kGenStartOffset, 500}}, 500, 0, 500, 1800, true},
      {"to 200 frames before the end", {{kEndOffset, static_cast<uint16_t>(-200)}}, 0, 1799, 200, 1800, true},
      {"from 300, the loop from 250", {{kGenStartOffset, 300}, {kStartLoopOffset, 50}}, 300, 0, 300, 1800, true},
      {"one frame at the start", {{kEndOffset, static_cast<uint16_t>(-1999)}}, 0, 0, 0, 0, false},
  };
  Sf2Instrument inst{"Cuts", {}};
  for (const Case& c : cases) {
    std::vector<Sf2Gen> gens = c.gens;
    gens.push_back({kGenSampleModes, 1});
    gens.push_back({kGenSampleId, 0});
    inst.zones.push_back(Sf2Zone{gens, {}});
  }
  f.instruments = {inst};
  f.presets = {Sf2Preset{"Cuts", 0, 0, {Sf2Zone{{{kGenInstrument, 0}}, {}}}}};
  const std::string bytes = f.bytes();
  auto file = parse(bytes);
  ASSERT_TRUE(file.ok()) << file.error();
  const std::vector<EngineZone>& zones = file->chosen->layers.at(0).groups.at(0).zones;
  ASSERT_EQ(zones.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const EngineZone& z = zones[i];
    EXPECT_EQ(z.sample.get() == zones[0].sample.get(), c.shared);
    EXPECT_EQ(z.sample->frames, c.shared ? 2000u : 1u);
    EXPECT_EQ(z.start_offset, c.start);
    EXPECT_EQ(z.end_offset, c.end);
    EXPECT_EQ(z.loop_start, c.loop_start);
    EXPECT_EQ(z.loop_end, c.loop_end);
  }
  // Converted to 48 kHz, zones of one sample and one loop share one copy.
  auto converted = parse_sf2(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0, 48000.0f);
  ASSERT_TRUE(converted.ok());
  const std::vector<EngineZone>& at48 = converted->chosen->layers.at(0).groups.at(0).zones;
  EXPECT_EQ(at48[0].sample.get(), at48[2].sample.get());
  EXPECT_EQ(at48[0].sample->sample_rate, 48000.0f);
  EXPECT_EQ(at48[2].end_offset, 1958u);  // 1799 frames at 44.1 kHz, the loop held whole
}

// A preset converted to 48 kHz as it is read holds, zone for zone, the very
// samples and frame positions of the same preset read at the font's rate and
// converted afterwards: however the reader shares a slice between zones and
// lets a continuous loop go on past its end, each zone's conversion sees the
// frames its own loop gives it (and a zone without a loop the file's own).
TEST(Sf2Reader, ConvertingAsItReadsGivesWhatConvertingAfterwardsGives) {
  constexpr uint16_t kEndOffset = 1, kStartLoopOffset = 2, kEndLoopOffset = 3;
  struct Case {
    const char* what;
    uint32_t frames, loop_start, loop_end;   // the sample header's
    std::vector<std::vector<Sf2Gen>> zones;  // the generators of each zone, sample and mode added
  };
  const std::vector<Case> cases = {
      {"a loop ending 8 frames before the end", 3000, 400, 2992, {{{kGenSampleModes, 1}}}},
      {"a loop ending well inside the sample", 3000, 400, 2000, {{{kGenSampleModes, 1}}}},
      {"a loop to the very end", 3000, 1000, 3000, {{{kGenSampleModes, 1}}}},
      {"two zones, two loops of one slice",
       3000,
       400,
       2992,
       {{{kGenSampleModes, 1}}, {{kGenSampleModes, 1}, {kStartLoopOffset, 100}, {kEndLoopOffset, 0xFF00}}}},
      {"a looping zone and one without a loop on one slice", 3000, 400, 2000, {{{kGenSampleModes, 1}}, {}}},
      {"a loop held until release beside a continuous one",
       3000,
       400,
       2000,
       {{{kGenSampleModes, 3}}, {{kGenSampleModes, 1}}}},
      {"a part of the sample looping", 3000, 400, 2000, {{{kGenSampleModes, 1}, {kEndOffset, 0xFC18}}}},
      {"no loop", 3000, 400, 2000, {{}}},
      // Several stretches of conversion, the loop going on past the end
      // for hundreds of its own lengths.
      {"a long sample with a loop of three frames", 70000, 69980, 69983, {{{kGenSampleModes, 1}}}},
      {"a long loop", 70000, 1000, 69000, {{{kGenSampleModes, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sf2Font f;
    f.pool = sine16(37.3, c.frames);
    // Something other than the loop after its end, so that a zone seeing the
    // wrong frames there converts differently.
    for (uint32_t i = c.loop_end; i < c.frames; ++i) f.pool[i] = static_cast<int16_t>(9000 - 7 * i);
    f.pool.resize(f.pool.size() + 46, 0);
    f.samples = {Sf2Sample{"Take", 0, c.frames, c.loop_start, c.loop_end, 44100, 60, 0, 0, 1}};
    Sf2Instrument inst{"Takes", {}};
    for (std::vector<Sf2Gen> gens : c.zones) {
      gens.push_back({kGenSampleId, 0});
      inst.zones.push_back(Sf2Zone{gens, {}});
    }
    f.instruments = {inst};
    f.presets = {Sf2Preset{"Takes", 0, 0, {Sf2Zone{{{kGenInstrument, 0}}, {}}}}};
    const std::string bytes = f.bytes();
    const auto span = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    auto read = parse_sf2(span, 0, 48000.0f);
    auto later = parse_sf2(span, 0, 0.0f);
    ASSERT_TRUE(read.ok() && later.ok());
    SamplerInstrument afterwards = *later->chosen;
    ASSERT_TRUE(convert_instrument_samples(afterwards, 48000.0f));
    const std::vector<EngineZone>& got = read->chosen->layers.at(0).groups.at(0).zones;
    const std::vector<EngineZone>& want = afterwards.layers.at(0).groups.at(0).zones;
    ASSERT_EQ(got.size(), c.zones.size());
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "zone " << i);
      EXPECT_EQ(got[i].sample->sample_rate, 48000.0f);
      EXPECT_EQ(got[i].sample->frames, want[i].sample->frames);
      EXPECT_TRUE(got[i].sample->left == want[i].sample->left);
      EXPECT_TRUE(got[i].sample->right == want[i].sample->right);
      EXPECT_EQ(got[i].sample->peak, want[i].sample->peak);
      EXPECT_EQ(got[i].sample->rms, want[i].sample->rms);
      EXPECT_EQ(got[i].loop_start, want[i].loop_start);
      EXPECT_EQ(got[i].loop_end, want[i].loop_end);
      EXPECT_EQ(got[i].end_offset, want[i].end_offset);
      EXPECT_EQ(got[i].pitch_offset, want[i].pitch_offset);
    }
  }
}

TEST(Sf2Loader, ConvertsTheChosenPresetAndKeepsTheListOfAll) {
  TempDir dir;
  write_file(dir / "font.sf2", looping_font(2000).bytes());
  write_file(dir / "empty.sf2", riff(""));
  InstrumentCache cache;
  auto loaded = load_instrument_file(dir / "font.sf2", 5, cache, 48000.0f);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->sf2_preset, 1u);
  EXPECT_EQ(loaded->name, "Other");
  ASSERT_EQ(loaded->sf2_presets.size(), 2u);
  EXPECT_EQ(loaded->sf2_presets[0].name, "Piano");
  const EngineZone& m = loaded->instrument->layers.at(0).groups.at(0).zones.at(0);
  EXPECT_EQ(m.sample->sample_rate, 48000.0f);
  EXPECT_EQ(m.sample->frames, 2238u);  // to the loop's end at 1800 and 256 frames of it running on, at 48 kHz
  EXPECT_EQ(m.loop_start, 109u);       // 100 frames at 44.1 kHz
  EXPECT_EQ(m.loop_end, 1959u);        // 1800 frames at 44.1 kHz
  EXPECT_EQ(m.sample->sample_loop_end, 1959u);
  auto empty = load_instrument_file(dir / "empty.sf2", std::nullopt, cache, 48000.0f);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "SF2 contains no presets");
}

}  // namespace
}  // namespace orvane::sampler::formats
