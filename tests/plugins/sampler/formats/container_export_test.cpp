// The XML container of SFZ slots merged into one instrument, and SFZ export
// read back: every exported field, the samples' floats, and names and values
// that could break lines or values.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/formats/sfz_export.h"
#include "plugins/sampler/formats/sfz_reader.h"

namespace orvane::sampler::formats {
namespace {

using namespace fixtures;

TEST(Container, SlotsMergeWithUniqueNamesAndTheirOutputs) {
  TempDir dir;
  write_file(dir / "samples/a.wav", sine_wav(440.0, 4410, 44100));
  write_file(dir / "Strings.sfz", "<group> <region> sample=samples/a.wav\n<region> sample=samples/a.wav");
  write_file(dir / "Str&amp;2.sfz", "<group> <region> sample=samples/a.wav");
  write_file(dir / "container.ariax",
             "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<Program>\n"
             " <Slot name=\"Strings.sfz\"><Main id=\"3\" value=\"1\"/><Main id=\"9\" value=\"0\"/></Slot>\n"
             " <slot name=\"Missing\"></slot>\n"
             " <Slot name=\"Str&amp;2.x\"><Main id=\"2000\" value=\"1\"/><Main id=\"5\" value=\"1\"></Main></Slot>\n"
             " <Slot name=\"Strings\"><main id=\"-5\" value=\"1\"/></Slot>\n"
             "</Program>\n");
  InstrumentCache cache;
  auto loaded = load_instrument_file(dir / "container.ariax", std::nullopt, cache, 48000.0f);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->name, "container");
  const auto& groups = loaded->instrument->layers.at(0).groups;
  ASSERT_EQ(groups.size(), 3u);
  struct Expect {
    const char* name;
    uint16_t output;
  };
  const Expect expect[] = {{"Imported", 3}, {"Imported 2", 1023}, {"Imported 3", 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(groups[i].name, expect[i].name);
    EXPECT_EQ(groups[i].output, expect[i].output);
    for (const EngineZone& z : groups[i].zones) EXPECT_EQ(z.output, expect[i].output);
  }
  EXPECT_EQ(groups[0].zones.at(1).name, "samples/a.wav 2");
  EXPECT_EQ(groups[2].zones.at(1).name, "samples/a.wav 5");
  EXPECT_EQ(groups[1].zones.at(0).sample->sample_rate, 48000.0f);

  struct Failing {
    std::string text;
    std::string expect;
  };
  const Failing failing[] = {
      {"<P><Slot name=\"Missing\"></Slot></P>", "No SFZ slots found in .ariax"},
      {"<P><Slot name=\"Broken\"></Slot></P>", "Failed to load any SFZ slot from .ariax"},
      {"<P><Slot name=\"x\">", "parse .ariax: "},
  };
  write_file(dir / "Broken.sfz", "#else");
  for (const Failing& f : failing) {
    write_file(dir / "f.ariax", f.text);
    auto r = load_instrument_file(dir / "f.ariax", std::nullopt, cache, 48000.0f);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().substr(0, f.expect.size()), f.expect);
  }
}

TEST(Merge, RenamesGroupsAndZonesAgainstTheResult) {
  SamplerInstrument a = default_instrument();
  a.layers[0].groups.resize(1);
  a.layers[0].groups[0].name = "Pad";
  a.layers[0].groups[0].zones.resize(1);
  a.layers[0].groups[0].zones[0].name = "z";
  SamplerInstrument b = a;
  b.layers[0].groups.push_back(InstrumentGroup{});
  b.layers[0].groups[1].zones.resize(2);
  b.name = "Other";
  const SamplerInstrument merged = merge_instruments(merge_instruments(a, b), b);
  EXPECT_EQ(merged.name, "Init");
  std::vector<std::string> names;
  for (const InstrumentGroup& g : merged.layers[0].groups) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Pad", "Pad 2", "Imported", "Pad 3", "Imported 2"}));
  EXPECT_EQ(merged.layers[0].groups[2].zones[1].name, "Imported Zone 2");
  EXPECT_EQ(merged.layers[0].groups[4].zones[1].name, "Imported Zone 4");
}

SampleRef test_sample(uint64_t frames, float rate) {
  std::vector<float> l(frames), r(frames);
  for (uint64_t i = 0; i < frames; ++i) {
    l[i] = std::sin(0.01f * static_cast<float>(i)) * 0.7f;
    r[i] = static_cast<float>(i % 17) / 17.0f - 0.5f;
  }
  return make_sample(std::move(l), std::move(r), rate);
}

TEST(Export, ReadsBackWithEveryExportedFieldAndTheSameFloats) {
  TempDir dir;
  SamplerInstrument inst = default_instrument();
  inst.param_values = {{3, 0.25}, {7, -1.5}};
  InstrumentGroup g;
  g.name = "Pads &\nStrings";  // a line break would add a line
  g.voice_limit = 4;
  g.exclusive_group = 2;
  g.gain_db = -3.5f;
  g.pan = 0.25f;
  g.output = 2;
  g.sw_last = 36;
  g.sw_label = "Soft <legato> \\ mode";
  AdsrParams env;
  env.attack = 0.5f;
  env.sustain = 0.5f;
  env.vel2[0] = 0.25f;
  env.key2[6] = 0.3f;
  env.attack_shape = 2;
  env.decay_shape = 1;
  g.amp_eg_source = env;
  LfoParams lfo;
  lfo.rate = 3.0f;
  lfo.amount = 0.5f;
  lfo.shape = 2;
  lfo.phase = 0.25f;
  lfo.trigger = 0;
  g.lfo_sources[0] = lfo;
  FilterParams filter;
  filter.cutoff = 800.0f;
  filter.resonance = 2.0f;
  filter.filter_type = kFilterHighpass;
  filter.key_tracking = 0.5f;
  filter.subtype = 3;
  g.filter_source = filter;
  g.extra_sfz_opcodes = {{"foo", "a b<c\\d"}, {"loopstart", "5"}};

  EngineZone z = default_engine_zone();
  z.name = "Zone One";
  z.sample = test_sample(1000, 44100.0f);
  z.start_note = 36;
  z.end_note = 48;
  z.root_key = 40;
  z.vel_low = 10;
  z.velocity_curve = 2;
  z.key_fade_in = std::make_pair(uint8_t{36}, uint8_t{40});
  z.key_fade_low = 4;
  z.channel_low = 2;
  z.pitch_bend_low = -100;
  z.cc_conditions = {{64, 10, 100}};
  z.gain_db = -6.0f;
  z.pan = -0.5f;
  z.width = 1.5f;
  z.pitch_offset = 12.5f;
  z.start_offset = 10;
  z.end_offset = 900;
  z.delay = 0.25f;
  z.reverse = true;
  z.play_mode = kPlayOnRelease;
  z.loop_mode = kLoopSustain;
  z.loop_start = 100;
  z.loop_end = 800;
  z.loop_crossfade = 20;
  z.loop_direction = kLoopAlternate;
  z.random_high = 0.5f;
  z.off_by = 3;
  z.off_mode = kOffNormal;
  z.amp_veltrack = 50.0f;
  z.mod_routes[0] = ModRoute{{}, 2.0f, 74, 31, 3, true};
  RouteCurve::Points squared{};
  for (std::size_t i = 0; i < kCurvePoints; ++i) squared[i] = static_cast<float>(i * i) / (127.0f * 127.0f);
  z.mod_routes[0].curve = squared;
  z.extra_sfz_opcodes = {{"amplitude_oncc10", "50"}};
  EngineZone twin = z;  // the same sample object: one file
  twin.name = "";
  twin.start_note = twin.end_note = twin.root_key = 64;
  g.zones = {z, twin};
  inst.layers[0].groups = {g, InstrumentGroup{}};

  const fs::path target = dir / "out/My Kit.sfz";
  ASSERT_TRUE(export_sfz(target, inst).ok());
  const std::string text = read_file(target);
  EXPECT_NE(text.find("// group: Pads & Strings\n<group>"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(dir / "out/My_Kit_samples/001_Pads_Strings_Zone_One.wav"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out/My_Kit_samples"), fs::directory_iterator{}), 1);

  auto back = parse_sfz(text, dir / "out");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->param_values.size(), 2u);
  EXPECT_EQ(back->param_values[1].value, -1.5);
  const auto& groups = back->layers.at(0).groups;
  ASSERT_EQ(groups.size(), 1u);
  const InstrumentGroup& rg = groups[0];
  EXPECT_EQ(rg.voice_limit, 4u);
  EXPECT_EQ(rg.exclusive_group, 2);
  EXPECT_EQ(rg.gain_db, -3.5f);
  EXPECT_EQ(rg.pan, 0.25f);
  EXPECT_EQ(rg.output, 2);
  EXPECT_EQ(rg.sw_last, 36);
  EXPECT_EQ(rg.sw_label, "Soft <legato> \\ mode");
  ASSERT_TRUE(rg.amp_eg_source.has_value());
  EXPECT_EQ(rg.amp_eg_source->attack, 0.5f);
  EXPECT_EQ(rg.amp_eg_source->decay, 0.2f);
  EXPECT_EQ(rg.amp_eg_source->release, 0.3f);
  EXPECT_EQ(rg.amp_eg_source->sustain, 0.5f);
  EXPECT_EQ(rg.amp_eg_source->vel2[0], 0.25f);
  EXPECT_FLOAT_EQ(rg.amp_eg_source->key2[6], 0.3f);
  EXPECT_EQ(rg.amp_eg_source->attack_shape, 2);
  EXPECT_EQ(rg.amp_eg_source->decay_shape, 1);
  ASSERT_TRUE(rg.lfo_sources[3].has_value());  // LFO 1 is written as lfo01, the general LFO
  EXPECT_EQ(rg.lfo_sources[3]->rate, 3.0f);
  EXPECT_EQ(rg.lfo_sources[3]->shape, 2);
  EXPECT_EQ(rg.lfo_sources[3]->phase, 0.25f);
  EXPECT_EQ(rg.lfo_sources[3]->trigger, 0);
  ASSERT_TRUE(rg.filter_source.has_value());
  EXPECT_EQ(rg.filter_source->cutoff, 800.0f);
  EXPECT_EQ(rg.filter_source->resonance, 2.0f);
  EXPECT_EQ(rg.filter_source->filter_type, kFilterHighpass);
  EXPECT_EQ(rg.filter_source->key_tracking, 0.5f);
  EXPECT_EQ(rg.filter_source->subtype, 3);
  ASSERT_EQ(rg.zones.size(), 2u);
  const EngineZone& r = rg.zones[0];
  EXPECT_EQ(r.start_note, 36);
  EXPECT_EQ(r.end_note, 48);
  EXPECT_EQ(r.root_key, 40);
  EXPECT_EQ(r.vel_low, 10);
  EXPECT_EQ(r.velocity_curve, 2);
  EXPECT_EQ(r.key_fade_in, z.key_fade_in);
  EXPECT_EQ(r.channel_low, 2);
  EXPECT_EQ(r.pitch_bend_low, -100);
  ASSERT_EQ(r.cc_conditions.size(), 1u);
  EXPECT_EQ(r.cc_conditions[0].high, 100);
  EXPECT_EQ(r.gain_db, -6.0f);
  EXPECT_EQ(r.pan, -0.5f);
  EXPECT_EQ(r.width, 1.5f);
  EXPECT_EQ(r.pitch_offset, 12.5f);
  EXPECT_EQ(r.start_offset, 10u);
  EXPECT_EQ(r.end_offset, 900u);
  EXPECT_EQ(r.delay, 0.25f);
  EXPECT_TRUE(r.reverse);
  EXPECT_EQ(r.play_mode, kPlayOnRelease);
  EXPECT_EQ(r.loop_mode, kLoopSustain);
  EXPECT_EQ(r.loop_start, 100u);
  EXPECT_EQ(r.loop_end, 800u);
  EXPECT_EQ(r.loop_crossfade, 20u);
  EXPECT_EQ(r.loop_direction, kLoopAlternate);
  EXPECT_EQ(r.random_high, 0.5f);
  EXPECT_EQ(r.off_by, 3);
  EXPECT_EQ(r.off_mode, kOffNormal);
  EXPECT_EQ(r.amp_veltrack, 50.0f);
  EXPECT_EQ(r.mod_routes[0].target, 3);
  EXPECT_EQ(r.mod_routes[0].cc, 74);
  EXPECT_FLOAT_EQ(r.mod_routes[0].depth, 2.0f);
  for (std::size_t i = 0; i < kCurvePoints; i += 16)
    EXPECT_NEAR(r.mod_routes[0].curve[i], z.mod_routes[0].curve[i], 1e-3f);
  ASSERT_EQ(r.extra_sfz_opcodes.size(), 2u);  // the dropped name stays out
  EXPECT_EQ(r.extra_sfz_opcodes[0].name, "amplitude_oncc10");
  EXPECT_EQ(r.extra_sfz_opcodes[1].name, "foo");
  EXPECT_EQ(r.extra_sfz_opcodes[1].value, "a b<c\\d");
  EXPECT_EQ(rg.zones[1].root_key, 64);
  EXPECT_EQ(rg.zones[1].files, r.files);
  // The samples decode to the very floats that were exported.
  EXPECT_EQ(r.sample->sample_rate, 44100.0f);
  EXPECT_EQ(r.sample->left, z.sample->left);
  EXPECT_EQ(r.sample->right, z.sample->right);
}

TEST(Export, NumbersAndNamesInTheirWrittenForm) {
  struct Case {
    float value;
    const char* text;
  };
  for (const Case& c : {Case{0.5f, "0.5"}, Case{2.0f, "2"}, Case{0.0004f, "0"}, Case{-0.25f, "-0.25"}, Case{NAN, "NaN"},
                        Case{INFINITY, "inf"}, Case{-INFINITY, "-inf"}, Case{1234.5678f, "1234.568"}})
    EXPECT_EQ(trimmed_number(c.value), c.text);
  EXPECT_EQ(file_safe_name("001_Pads & Strings_"), "001_Pads_Strings");
  EXPECT_EQ(file_safe_name("001__x"), "001__x");
  EXPECT_EQ(file_safe_name("%%%"), "sample");
  EXPECT_EQ(escape_sfz_value("a b\n<\\"), "a\\ b\\ \\<\\\\");
}

TEST(Export, AFailedSampleWriteLeavesTheOldSfzWhole) {
  TempDir dir;
  const fs::path target = dir / "kit.sfz";
  write_file(target, "old text");
  fs::create_directories(dir / "kit_samples/001__sample.wav/blocker");  // a directory where the file goes
  SamplerInstrument inst = default_instrument();
  inst.layers[0].groups.resize(1);
  inst.layers[0].groups[0].zones = {default_engine_zone()};
  auto r = export_sfz(target, inst);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("write sample 001__sample.wav: ", 0), 0u) << r.error();
  EXPECT_EQ(read_file(target), "old text");
}

}  // namespace
}  // namespace orvane::sampler::formats
