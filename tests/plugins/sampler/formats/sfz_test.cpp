// The SFZ reader and its text stage: value reading, the opcode examples, a
// whole instrument tree with includes, defines, comments, every header,
// curves, controller routes and loops loaded at another rate, the text
// stage's errors, and the instrument cache.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <variant>

#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/formats/sfz_export.h"
#include "plugins/sampler/formats/sfz_reader.h"
#include "plugins/sampler/formats/sfz_values.h"
#include "plugins/sampler/shared_state.h"
#include "fixtures.h"

namespace orvane::sampler::formats {
namespace {

using fixtures::TempDir;

TEST(SfzValues, TextReadsAsTheFirstFittingKind) {
  struct Case {
    std::string text;
    SfzValue expect;
  };
  const Case cases[] = {
      {" 12 ", int32_t{12}},
      {"", SfzText{""}},
      {"ON", true},
      {"Yes", true},
      {"off", false},
      {"C4", int32_t{60}},
      {"c#4", int32_t{61}},
      {"cs4", int32_t{61}},
      {"db4", int32_t{61}},
      {"bb3", int32_t{58}},
      {"c-1", int32_t{0}},
      {"g9", int32_t{127}},
      {"CB4", SfzText{"CB4"}},
      {"c10", SfzText{"c10"}},
      {"1e3", 1000.0f},
      {"+2.5", 2.5f},
      {"0x10", SfzText{"0x10"}},
      // Non-finite numbers would put endless delays and NaN gains into the engine.
      {"nan", SfzText{"nan"}},
      {"inf", SfzText{"inf"}},
      {"-Infinity", SfzText{"-Infinity"}},
      {"1e60", SfzText{"1e60"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SfzValue v = parse_sfz_value(c.text);
    ASSERT_EQ(v.index(), c.expect.index());
    EXPECT_TRUE(v == c.expect);
  }
  const OpcodeMap m = {{"a", "2.5"}, {"b", "-2.5"}, {"c", "200"}, {"d", "-3"}, {"e", "on"}};
  EXPECT_EQ(opcode_int(m, "a"), 3);
  EXPECT_EQ(opcode_int(m, "b"), -3);
  EXPECT_EQ(opcode_note(m, "c"), 127);
  EXPECT_EQ(opcode_note(m, "d"), 0);
  EXPECT_EQ(opcode_int(m, "e"), std::nullopt);
  EXPECT_EQ(parse_filter_type("LPF_2P"), kFilterLowpass);
  EXPECT_EQ(parse_filter_type("hpf_3p"), kFilterLowpass);
  EXPECT_EQ(parse_filter_type("lsh"), kFilterLowShelf);
  for (const auto& [text, code] : {std::pair{"9", 6}, {"+2", 2}, {"-1", 0}, {"300", 0}})
    EXPECT_EQ(parse_filter_subtype(text), code) << text;
}

TEST(SfzValues, ControllerNamesKnownNamesAndKinds) {
  for (std::string_view n : {"locc1", "locc+1", "locc01", "locc127"}) EXPECT_TRUE(cc_opcode_suffix(n, "locc")) << n;
  for (std::string_view n : {"locc128", "locc-1", "locc1a", "locc", "locc+"})
    EXPECT_FALSE(cc_opcode_suffix(n, "locc")) << n;
  for (std::string_view n : {"Region_Label", "label_cc7", "loopstart", "set_hdcc1", "SW_LABEL"})
    EXPECT_FALSE(is_known_sfz_opcode(n)) << n;
  for (std::string_view n : {"amplitude_oncc10", "foo"}) EXPECT_TRUE(is_known_sfz_opcode(n)) << n;
  const OpcodeMap m = {{"foo", "1"}, {"locc5", "10"}, {"lovel", "20"}, {"label_cc3", "x"}, {"bar", "2"}};
  const std::string_view leave_out[] = {"lovel"};
  const auto extras = collect_extra_opcodes(m, leave_out);
  ASSERT_EQ(extras.size(), 2u);
  EXPECT_EQ(extras[0].name, "bar");
  EXPECT_EQ(extras[1].name, "foo");
  struct Kind {
    const char* path;
    InstrumentKind kind;
  };
  for (const Kind& k : {Kind{"a/b.sfz", InstrumentKind::Sfz}, Kind{"B.SFZ", InstrumentKind::Sfz},
                        Kind{"x.sf2", InstrumentKind::Sf2}, Kind{"x.ARIAX", InstrumentKind::Container},
                        Kind{"x.Sfz", InstrumentKind::Unrecognised}, Kind{"sfz", InstrumentKind::Unrecognised}})
    EXPECT_EQ(instrument_kind(k.path), k.kind) << k.path;
}

const EngineZone& only_zone_at(const SamplerInstrument& inst, std::size_t i) {
  return inst.layers.at(0).groups.at(0).zones.at(i);
}

const EngineZone& only_zone(const SamplerInstrument& inst) { return inst.layers.at(0).groups.at(0).zones.at(0); }

TEST(SfzReader, OpcodeExamples) {
  struct Case {
    std::string text;
    std::function<void(const EngineZone&)> check;
  };
  const Case cases[] = {
      {"key = 60",
       [](const EngineZone& z) {
         EXPECT_EQ(z.start_note, 0);
         EXPECT_EQ(z.end_note, 127);
         EXPECT_EQ(z.root_key, 60);
       }},
      {"key=60",
       [](const EngineZone& z) {
         EXPECT_EQ(z.start_note, 60);
         EXPECT_EQ(z.end_note, 60);
       }},
      {"KEY=c4 lokey=c#4",
       [](const EngineZone& z) {
         EXPECT_EQ(z.root_key, 60);
         EXPECT_EQ(z.start_note, 61);
       }},
      {"volume=c4", [](const EngineZone& z) { EXPECT_EQ(z.gain_db, 60.0f); }},
      {"transpose=2 tune=-5", [](const EngineZone& z) { EXPECT_EQ(z.pitch_offset, 195.0f); }},
      {"pan=150 width=250 position=-300",
       [](const EngineZone& z) {
         EXPECT_EQ(z.pan, 1.0f);
         EXPECT_EQ(z.width, 2.0f);
         EXPECT_EQ(z.position, -1.0f);
       }},
      {"volume=nan delay=inf tune=NaN",
       [](const EngineZone& z) {
         EXPECT_EQ(z.gain_db, 0.0f);
         EXPECT_EQ(z.delay, 0.0f);
         EXPECT_EQ(z.pitch_offset, 0.0f);
       }},
      {"trigger=release loop_mode=one_shot",
       [](const EngineZone& z) {
         EXPECT_EQ(z.play_mode, kPlayOneShot);
         EXPECT_EQ(z.loop_mode, kNoLoop);
       }},
      {"loop_mode=loop_sustain trigger=first",
       [](const EngineZone& z) {
         EXPECT_EQ(z.play_mode, kPlayFirst);
         EXPECT_EQ(z.loop_mode, kLoopSustain);
       }},
      {"seq_length=3 lorand=0.5", [](const EngineZone& z) { EXPECT_EQ(z.variant_mode, kVariantRandom); }},
      {"lokey=48 xfin_hikey=60",
       [](const EngineZone& z) {
         EXPECT_EQ(z.key_fade_in, std::make_pair(uint8_t{48}, uint8_t{60}));
         EXPECT_EQ(z.key_fade_low, 12);
       }},
      {"locc64=10 locc01=5 hicc7=100",
       [](const EngineZone& z) {
         ASSERT_EQ(z.cc_conditions.size(), 2u);
         EXPECT_EQ(z.cc_conditions[0].controller, 7);
         EXPECT_EQ(z.cc_conditions[1].low, 10);
         EXPECT_TRUE(z.extra_sfz_opcodes.empty());
       }},
      {"pan_oncc10=50 volume_oncc7=-6 cutoff_oncc1=2400",
       [](const EngineZone& z) {
         EXPECT_EQ(z.mod_routes[0].cc, 1);
         EXPECT_FLOAT_EQ(z.mod_routes[0].depth, 1.0f);  // 2400 c: two octaves
         EXPECT_EQ(z.mod_routes[1].cc, 7);
         EXPECT_FLOAT_EQ(z.mod_routes[1].depth, -0.06f);
         EXPECT_EQ(z.mod_routes[2].target, 5);
         EXPECT_FALSE(z.mod_routes[3].active);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto inst = parse_sfz("<region> sample=*silence " + c.text, ".");
    ASSERT_TRUE(inst.ok());
    c.check(only_zone(*inst));
  }
}

TEST(SfzReader, SampleNamesKeepEscapesAndBackslashes) {
  struct Case {
    std::string value;
    std::string name;
  };
  for (const Case& c : {Case{"My\\ Piano.wav", "My Piano.wav"}, Case{"a\\b.wav", "a\\b.wav"},
                        Case{"x\\<y.wav", "x<y.wav"}, Case{"*SILENCE", "*silence"}, Case{"*", "*"}}) {
    auto inst = parse_sfz("<region> sample=" + c.value, "/base");
    ASSERT_TRUE(inst.ok());
    const EngineZone& z = only_zone(*inst);
    EXPECT_EQ(z.name, c.name);
    EXPECT_EQ(z.files.empty(), c.name == "*silence") << c.value;
  }
}

TEST(SfzReader, ScopesFlowIntoRegionsInOrderAndAMasterEndsItsGroup) {
  auto inst = parse_sfz(
      "<region> sample=*silence\n"
      "<control> volume=-1 orvane_param_3=0.25 orvane_param_x=1 orvane_param_4=nan\n"
      "<group> lokey=40 foo=1\n<region> sample=*silence\n<master> lokey=50\n<region> sample=*silence\n"
      "<global> volume=-6\n<group>\n<region> sample=*silence\n"
      "<region>\n<Region > sample=*silence\n",
      ".");
  ASSERT_TRUE(inst.ok());
  const auto& groups = inst->layers.at(0).groups;
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].zones.at(0).gain_db, 0.0f);  // the default group sees no outer scope
  EXPECT_EQ(groups[1].zones.at(0).start_note, 40);
  EXPECT_EQ(groups[1].zones.at(0).gain_db, -1.0f);
  // Uninterpreted opcodes stay on the group and its zones, sorted; region
  // opcodes written above a group are kept on the group as well.
  ASSERT_EQ(groups[1].extra_sfz_opcodes.size(), 3u);
  EXPECT_EQ(groups[1].extra_sfz_opcodes[0].name, "foo");
  EXPECT_EQ(groups[1].extra_sfz_opcodes[2].name, "volume");
  ASSERT_EQ(groups[1].zones.at(0).extra_sfz_opcodes.size(), 1u);
  EXPECT_EQ(groups[1].zones.at(0).extra_sfz_opcodes.at(0).name, "foo");
  // A master ends the group above it: its region takes control and master.
  EXPECT_EQ(groups[2].zones.at(0).start_note, 50);
  EXPECT_EQ(groups[2].zones.at(0).gain_db, -1.0f);
  ASSERT_EQ(groups[3].zones.size(), 1u);  // a region without sample and an unknown header drop out
  EXPECT_EQ(groups[3].zones[0].gain_db, -6.0f);
  ASSERT_EQ(inst->param_values.size(), 1u);
  EXPECT_EQ(inst->param_values[0].index, 3u);
  EXPECT_EQ(inst->param_values[0].value, 0.25);
}

// Files from elsewhere play by SFZ's rules; files this plug-in exported keep
// its own (one zone per note, exclusive groups on group lines, "off_by"
// naming the group a zone silences).
TEST(SfzReader, ForeignFilesFollowSfzAndExportedFilesKeepTheirRules) {
  struct Case {
    std::string text;
    std::function<void(const SamplerInstrument&)> check;
  };
  auto zone = [](const SamplerInstrument& inst) -> const EngineZone& {
    return inst.layers.at(0).groups.at(0).zones.at(0);
  };
  const Case cases[] = {
      {"<control> default_path=my samples\\ \n<region> sample=sub\\a b.wav pan=10",
       [&](const SamplerInstrument& i) {
         EXPECT_EQ(zone(i).files.at(0), "/base/my samples/sub/a b.wav");
         EXPECT_EQ(zone(i).pan, 0.1f);
       }},
      {"<region> sample=a b.wav\tlokey=3\r\n<region> sample=c.wav  ",
       [&](const SamplerInstrument& i) {
         EXPECT_EQ(zone(i).files.at(0), "/base/a b.wav");
         EXPECT_EQ(zone(i).start_note, 3);
         EXPECT_EQ(i.layers[0].groups[0].zones.at(1).files.at(0), "/base/c.wav");
       }},
      {"<global> volume=-6 ampeg_release=2\n<master> tune=5\n<region> sample=*silence",
       [&](const SamplerInstrument& i) {
         EXPECT_EQ(zone(i).gain_db, -6.0f);
         EXPECT_EQ(zone(i).pitch_offset, 5.0f);
         ASSERT_TRUE(i.layers[0].groups[0].voice_overrides.amp_eg.has_value());
         EXPECT_EQ(i.layers[0].groups[0].voice_overrides.amp_eg->release, 2.0f);
         EXPECT_FALSE(zone(i).amp_eg.has_value());
       }},
      {"<master> volume=-3\n<group> lokey=10\n<region> sample=*silence\n<master> volume=-9\n<region> sample=*silence",
       [&](const SamplerInstrument& i) {
         ASSERT_EQ(i.layers[0].groups.size(), 2u);
         EXPECT_EQ(zone(i).gain_db, -3.0f);
         EXPECT_EQ(zone(i).start_note, 10);
         EXPECT_EQ(i.layers[0].groups[1].zones.at(0).gain_db, -9.0f);
         EXPECT_EQ(i.layers[0].groups[1].zones.at(0).start_note, 0);  // the new master ends the group
       }},
      {"<group> ampeg_release=1 ampeg_attack=0.2\n<region> sample=*silence ampeg_attack=0.5",
       [&](const SamplerInstrument& i) {
         ASSERT_TRUE(zone(i).amp_eg.has_value());
         EXPECT_EQ(zone(i).amp_eg->attack, 0.5f);
         EXPECT_EQ(zone(i).amp_eg->release, 1.0f);
         EXPECT_FALSE(zone(i).filter_eg.has_value());
       }},
      {"<group> group=2\n<region> sample=*silence off_by=1 off_mode=normal\n<region> sample=*silence group=3",
       [&](const SamplerInstrument& i) {
         const auto& g = i.layers[0].groups[0];
         EXPECT_EQ(g.exclusive_group, 0);
         EXPECT_TRUE(g.zones[0].layered);
         EXPECT_EQ(g.zones[0].exclusive_class, 2);
         EXPECT_EQ(g.zones[0].silenced_by, std::optional<int32_t>(1));
         EXPECT_EQ(g.zones[0].off_by, 0);
         EXPECT_EQ(g.zones[0].off_mode, kOffNormal);
         EXPECT_EQ(g.zones[1].exclusive_class, 3);
         EXPECT_EQ(g.zones[1].silenced_by, std::optional<int32_t>(0));
       }},
      {"// Exported by Orvane Sampler\n<group> group=2\n<region> sample=*silence off_by=1\n"
       "<region> sample=*silence orvane_layered=1 orvane_choke=1 group=4 off_by=4",
       [&](const SamplerInstrument& i) {
         const auto& g = i.layers[0].groups[0];
         EXPECT_EQ(g.exclusive_group, 2);
         EXPECT_FALSE(g.zones[0].layered);
         EXPECT_EQ(g.zones[0].off_by, 1);
         EXPECT_EQ(g.zones[0].exclusive_class, 0);
         EXPECT_FALSE(g.zones[0].silenced_by.has_value());
         EXPECT_TRUE(g.zones[1].layered);
         EXPECT_EQ(g.zones[1].exclusive_class, 4);
         EXPECT_EQ(g.zones[1].silenced_by, std::optional<int32_t>(4));
         EXPECT_TRUE(g.zones[1].extra_sfz_opcodes.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto inst = parse_sfz(c.text, "/base");
    ASSERT_TRUE(inst.ok());
    c.check(*inst);
  }
}

// A foreign kit's chokes and layers written out and read back: the export
// speaks SFZ ("group", "off_by" in SFZ's direction) and marks what this reader
// must take so again.
TEST(SfzExport, ChokesLayersAndRegionEnvelopesComeBack) {
  auto inst = parse_sfz(
      "<region> sample=*silence key=42 group=1\n"
      "<region> sample=*silence key=46 group=2 off_by=1 off_mode=normal ampeg_release=1.5\n",
      "/base");
  ASSERT_TRUE(inst.ok());
  TempDir dir;
  ASSERT_TRUE(export_sfz(dir / "kit.sfz", *inst).ok());
  const std::string text = fixtures::read_file(dir / "kit.sfz");
  const std::size_t at = text.find("key=46");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string line = text.substr(at, text.find('\n', at) - at);
  EXPECT_NE(line.find(" group=2"), std::string::npos) << line;
  EXPECT_NE(line.find(" off_by=1"), std::string::npos) << line;
  auto back = load_sfz_file(dir / "kit.sfz", 0.0f);
  ASSERT_TRUE(back.ok());
  const auto& zones = back->layers.at(0).groups.at(0).zones;
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_TRUE(zones[0].layered);
  EXPECT_EQ(zones[0].exclusive_class, 1);
  EXPECT_EQ(zones[0].silenced_by, std::optional<uint8_t>(0));
  EXPECT_EQ(zones[1].exclusive_class, 2);
  EXPECT_EQ(zones[1].silenced_by, std::optional<uint8_t>(1));
  EXPECT_EQ(zones[1].off_mode, kOffNormal);
  ASSERT_TRUE(zones[1].amp_eg.has_value());
  EXPECT_EQ(zones[1].amp_eg->release, 1.5f);
}

TEST(SfzReader, ASamplesOwnLoopServesARegionWithoutOne) {
  TempDir dir;
  // 1000 frames looping over [200, 700) in the file's smpl chunk.
  std::string wav = fixtures::sine_wav(441.0, 1000, 44100);
  std::string smpl;
  for (uint32_t v : {0u, 0u, 22675u, 60u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, 200u, 699u, 0u, 0u}) fixtures::put_u32(smpl, v);
  wav += fixtures::chunk("smpl", smpl);
  std::string size;
  fixtures::put_u32(size, static_cast<uint32_t>(wav.size() - 8));
  wav.replace(4, 4, size);
  fixtures::write_file(dir / "l.wav", wav);
  struct Case {
    std::string opcodes;
    uint8_t mode;
    uint64_t start, end;
  };
  for (const Case& c : {Case{"", kLoopContinuous, 200, 700}, Case{"loop_mode=no_loop", kNoLoop, 200, 700},
                        Case{"loop_start=10 loop_end=20", kLoopContinuous, 10, 21},
                        Case{"loop_mode=loop_sustain", kLoopSustain, 200, 700}}) {
    SCOPED_TRACE(c.opcodes);
    auto inst = parse_sfz("<region> sample=l.wav " + c.opcodes, dir.path);
    ASSERT_TRUE(inst.ok());
    const EngineZone& z = only_zone(*inst);
    EXPECT_EQ(z.loop_mode, c.mode);
    EXPECT_EQ(z.loop_start, c.start);
    EXPECT_EQ(z.loop_end, c.end);
    EXPECT_EQ(z.sample->sample_loop_start, std::optional<uint64_t>(200));
  }
}

TEST(InstrumentLoader, SamplesThatFailAreNamedAndTheRestPlays) {
  TempDir dir;
  fixtures::write_file(dir / "ok.wav", fixtures::sine_wav(441.0, 4410, 44100));
  fixtures::write_file(dir / "text.wav", "not audio at all");
  fixtures::write_file(dir / "empty.wav", "");
  fixtures::write_file(dir / "kit.sfz",
                       "<region> sample=ok.wav key=1\n<region> sample=missing.wav key=2\n"
                       "<region> sample=text.wav key=3\n<region> sample=empty.wav key=4\n");
  auto inst = load_sfz_file(dir / "kit.sfz", 48000.0f);
  ASSERT_TRUE(inst.ok());
  EXPECT_EQ(inst->sample_files, 4u);
  std::vector<std::string> names;
  for (const SampleFailure& f : inst->failed_samples) {
    names.push_back(f.name);
    EXPECT_FALSE(f.error.empty()) << f.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"missing.wav", "text.wav", "empty.wav"}));
  EXPECT_GT(only_zone_at(*inst, 0).sample->frames, 4000u);

  LoadStatus status;
  status.kind = LoadStatus::Kind::Ready;
  status.sample_files = inst->sample_files;
  status.failed = names;
  EXPECT_EQ(load_status_text(status), "Ready: 3 of 4 samples failed: missing.wav, text.wav, empty.wav");
}

TEST(SfzPreprocess, DirectivesAndTheirErrors) {
  struct Case {
    std::string text;
    std::string expect;  // the output, or the error as "line: message"
  };
  const Case cases[] = {
      {"", ""},
      {"a", "a\n"},
      {"a /* x\ny */ b", "a   \n   b\n"},
      {"sample=x//y.wav", "sample=x\n"},
      {"#if\nA\n#end\n#if !\nB\n#end", "B\n"},
      {"#if X\nA\n#else\nB\n#else\nC\n#end", "B\n"},
      {"#if X\n#if Y\nA\n#else\nB\n#end\n#end", ""},
      {"#define A 1\n#define B A\nA B", "1 A\n"},
      {"#define $A v\n$A_x $_y", "v_x $_y\n"},
      {"#define A 1\n#define A 2\nA", "2\n"},
      {"# define A 1\n#DEFINE B 2\nA B", "1 B\n"},
      {"#else", "1: #else without #if"},
      {"x\n#end", "2: #end without #if"},
      {"#define", "1: #define missing name"},
      {"#include", "1: #include missing path"},
      {"#if A\nx\n#endif\ny", "4: Unclosed #if block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SfzDefines defines;
    auto out = preprocess_sfz(c.text, ".", ".", defines);
    const std::string got = out.ok() ? *out : std::to_string(out.error().line) + ": " + out.error().message;
    EXPECT_EQ(got, c.expect);
  }
}

TEST(SfzPreprocess, IncludesResolveAgainstBaseThenRootAndShareDefines) {
  TempDir dir;
  fixtures::write_file(dir / "inc/a.sfzh", "#define $V 7\n#include b.sfzh\n");
  fixtures::write_file(dir / "inc/b.sfzh", "from_b\n");
  fixtures::write_file(dir / "c.sfzh", "x\n\n#bad\n#end\n");
  SfzDefines defines;
  auto out = preprocess_sfz("#include \"inc/a.sfzh\"\nv=$V\n", dir.path, dir.path, defines);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(*out, "from_b\n\n\nv=7\n");
  // An error inside an included file carries that file's line.
  auto bad = preprocess_sfz("\n\n\n\n#include c.sfzh", dir.path, dir.path, defines);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().line, 4u);
  EXPECT_EQ(bad.error().message, "#end without #if");
  auto missing = preprocess_sfz("#include <nope.sfzh>", dir / "inc", dir.path, defines);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message.rfind("Failed to include " + (dir / "inc/nope.sfzh").string() + ": ", 0), 0u)
      << missing.error().message;
}

struct SfzTree {
  TempDir dir;
  fixtures::fs::path sfz = fixtures::write_sfz_tree(dir.path);
};

TEST(SfzReader, TreeLoadsAtTheHostRateWithItsLoopsMoved) {
  SfzTree tree;
  InstrumentCache cache;
  auto loaded = load_instrument_file(tree.sfz, std::nullopt, cache, 48000.0f);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->name, "Init");
  EXPECT_EQ(loaded->zone_count, 3u);
  EXPECT_EQ(loaded->sample_count, 3u);
  const SamplerInstrument& inst = *loaded->instrument;
  ASSERT_EQ(inst.layers.size(), 1u);
  EXPECT_EQ(inst.layers[0].tune, 5.0f);
  ASSERT_EQ(inst.param_values.size(), 1u);
  ASSERT_EQ(inst.layers[0].groups.size(), 1u);
  const InstrumentGroup& g = inst.layers[0].groups[0];
  EXPECT_EQ(g.master_gain_db, -2.0f);
  EXPECT_EQ(g.master_pan, 0.5f);
  ASSERT_TRUE(g.amp_eg_source.has_value());
  EXPECT_FLOAT_EQ(g.amp_eg_source->attack, 0.1f);
  EXPECT_FLOAT_EQ(g.amp_eg_source->sustain, 0.5f);
  EXPECT_FLOAT_EQ(g.amp_eg_source->release, 0.7f);
  EXPECT_EQ(g.voice_overrides.amp_eg.has_value(), true);
  ASSERT_TRUE(g.filter_source.has_value());
  EXPECT_EQ(g.filter_source->cutoff, 500.0f);
  EXPECT_TRUE(g.effect_rack.slots[0].filter_enabled);
  ASSERT_EQ(g.extra_sfz_opcodes.size(), 2u);  // the hint is dropped
  EXPECT_EQ(g.extra_sfz_opcodes[0].name, "foo");
  EXPECT_EQ(g.extra_sfz_opcodes[1].name, "volume");
  ASSERT_EQ(g.zones.size(), 3u);

  const EngineZone& a = g.zones[0];
  EXPECT_EQ(a.name, "sine a.wav");
  EXPECT_EQ(a.files.at(0), (tree.dir / "samples/sine a.wav").string());
  EXPECT_EQ(a.gain_db, -3.0f);
  EXPECT_EQ(a.loop_mode, kLoopContinuous);
  EXPECT_EQ(a.sample->sample_rate, 48000.0f);
  EXPECT_EQ(a.sample->frames, 48000u);
  EXPECT_NEAR(a.sample->peak, 0.5f, 0.01f);
  // Loop points and offsets count frames at the file's rate: they move with the conversion.
  EXPECT_EQ(a.loop_start, 4800u);
  EXPECT_EQ(a.loop_end, 48000u);
  EXPECT_EQ(a.start_offset, 480u);
  ASSERT_TRUE(a.mod_routes[0].active);
  EXPECT_EQ(a.mod_routes[0].cc, 7);
  EXPECT_FLOAT_EQ(a.mod_routes[0].depth, -0.06f);
  EXPECT_FLOAT_EQ(a.mod_routes[0].curve[127], 0.5f);
  EXPECT_FLOAT_EQ(a.mod_routes[0].curve[0], 0.0f);

  const EngineZone& missing = g.zones[1];
  EXPECT_EQ(missing.sample->frames, 1u);
  EXPECT_EQ(missing.sample->peak, 0.0f);
  EXPECT_EQ(missing.sample->sample_rate, 48000.0f);

  const EngineZone& b = g.zones[2];
  EXPECT_EQ(b.root_key, 72);
  // Its loop (a fraction of a frame off whole at 48 kHz) is made whole: the
  // conversion ratio moves by 1e-5 and the tuning gives that back.
  EXPECT_NEAR(b.pitch_offset, 95.0f, 0.05f);
  EXPECT_NEAR(static_cast<double>(b.sample->frames), 24000.0, 1.0);
  EXPECT_EQ(b.loop_end - b.loop_start,
            static_cast<uint64_t>(std::llround(static_cast<double>(b.loop_end - b.loop_start))));
  EXPECT_EQ(b.mod_routes[1].cc, 10);
  EXPECT_FLOAT_EQ(b.mod_routes[1].depth, 0.5f);
}

TEST(InstrumentCache, HitsOnlyForTheSameFileStampRateAndRequest) {
  SfzTree tree;
  InstrumentCache cache;
  auto first = load_instrument_file(tree.sfz, std::nullopt, cache, 48000.0f);
  auto again = load_instrument_file(tree.sfz, std::nullopt, cache, 48000.0f);
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(first->instrument, again->instrument);
  auto other_rate = load_instrument_file(tree.sfz, std::nullopt, cache, 44100.0f);
  ASSERT_TRUE(other_rate.ok());
  EXPECT_NE(other_rate->instrument, first->instrument);
  EXPECT_EQ(other_rate->instrument->layers[0].groups[0].zones[0].loop_start, 4410u);
  fixtures::fs::last_write_time(tree.sfz, fixtures::fs::last_write_time(tree.sfz) + std::chrono::seconds(5));
  auto touched = load_instrument_file(tree.sfz, std::nullopt, cache, 48000.0f);
  ASSERT_TRUE(touched.ok());
  EXPECT_NE(touched->instrument, first->instrument);
  EXPECT_EQ(cache.size(), 1u) << "the entries of the file as it was before stay";

  // Rewritten within the same second: the size tells the change.
  const auto written = fixtures::fs::last_write_time(tree.sfz);
  fixtures::write_file(tree.sfz, fixtures::read_file(tree.sfz) + "\n// longer\n");
  fixtures::fs::last_write_time(tree.sfz, written);
  auto rewritten = load_instrument_file(tree.sfz, std::nullopt, cache, 48000.0f);
  ASSERT_TRUE(rewritten.ok());
  EXPECT_NE(rewritten->instrument, touched->instrument) << "a same-second rewrite served stale";
  EXPECT_EQ(cache.size(), 1u);
}

// An instrument of one zone on a stereo sample of `frames` frames.
LoadedInstrument sized_instrument(uint64_t frames) {
  SamplerInstrument inst = default_instrument();
  InstrumentGroup g;
  g.zones.push_back(new_engine_zone("z",
                                    make_sample(std::vector<float>(frames), std::vector<float>(frames, 1.0f), 48000.0f),
                                    60, 0, 127, 0, 127, {}));
  inst.layers.front().groups.push_back(std::move(g));
  LoadedInstrument loaded;
  loaded.instrument = std::make_shared<const SamplerInstrument>(std::move(inst));
  return loaded;
}

TEST(InstrumentCache, KeepsItsByteBoundByEvictingTheLeastRecentlyUsed) {
  const uint64_t one = 1000 * 2 * sizeof(float);
  InstrumentCache cache(3 * one);
  const auto key = [](const char* path) {
    return InstrumentCacheKey{path, FileStamp{1, 2, 3}, std::nullopt, 48000.0f};
  };
  cache.put(key("a.sfz"), sized_instrument(1000));
  cache.put(key("b.sfz"), sized_instrument(1000));
  cache.put(key("c.sfz"), sized_instrument(1000));
  ASSERT_TRUE(cache.get(key("a.sfz")));  // a is now the most recently used
  cache.put(key("d.sfz"), sized_instrument(1000));
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.get(key("b.sfz"))) << "not the least recently used went";
  EXPECT_TRUE(cache.get(key("a.sfz")));
  EXPECT_TRUE(cache.get(key("d.sfz")));

  // Many reloads keep the bound; one larger than the bound stays alone.
  for (int i = 0; i < 200; ++i) cache.put(key(i % 2 ? "a.sfz" : "e.sfz"), sized_instrument(1000 + i));
  EXPECT_LE(cache.bytes(), 3 * one + 200 * 2 * sizeof(float));
  cache.put(key("huge.sfz"), sized_instrument(4000));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.get(key("huge.sfz")));
}

TEST(InstrumentLoader, FailuresNameTheirCause) {
  TempDir dir;
  fixtures::write_file(dir / "err.sfz", "\n#else\n");
  struct Case {
    fixtures::fs::path path;
    std::string expect;
  };
  const Case cases[] = {
      {dir / "x.Sfz", "Unsupported instrument file: " + (dir / "x.Sfz").string()},
      {dir / "none.sfz", "SFZ error at 0:0: Failed to read SFZ file: "},
      {dir / "err.sfz", "SFZ error at 2:1: #else without #if"},
  };
  for (const Case& c : cases) {
    InstrumentCache cache;
    auto r = load_instrument_file(c.path, std::nullopt, cache, 48000.0f);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().substr(0, c.expect.size()), c.expect);
    EXPECT_EQ(cache.size(), 0u);
  }
}

}  // namespace
}  // namespace orvane::sampler::formats
