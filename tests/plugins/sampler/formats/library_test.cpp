// Instruments as real libraries lay them out: zones that play one sample
// share one decoded and converted copy (a mono sample holds one channel),
// compressed SoundFonts are refused by a message that says so, SFZ loop ends
// and velocity curves follow the format (the plug-in's older exports as they
// were written), groups take the format's 32-bit range, text that is not
// UTF-8 loads, and a set cancel flag ends every stage of a load.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/dsp/resample.h"
#include "common/formats/audio_file.h"
#include "fixtures.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/formats/sf2_reader.h"
#include "plugins/sampler/formats/sfz_export.h"
#include "plugins/sampler/formats/sfz_reader.h"
#include "plugins/sampler/formats/zone_samples.h"

namespace orvane::sampler::formats {
namespace {

using namespace orvane::sampler::fixtures;

std::vector<const EngineZone*> zones_of(const SamplerInstrument& inst) {
  std::vector<const EngineZone*> out;
  for (const InstrumentLayer& layer : inst.layers)
    for (const InstrumentGroup& g : layer.groups)
      for (const EngineZone& z : g.zones) out.push_back(&z);
  return out;
}

std::set<const SampleData*> distinct_samples(const SamplerInstrument& inst) {
  std::set<const SampleData*> out;
  for (const EngineZone* z : zones_of(inst)) out.insert(z->sample.get());
  return out;
}

// A stereo 16-bit WAV of `frames` frames, the right channel half the left.
std::string stereo_wav(uint32_t frames, uint32_t rate) {
  std::vector<int16_t> s(2 * frames);
  for (uint32_t i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<int16_t>(8000.0 * std::sin(0.05 * i));
    s[2 * i + 1] = static_cast<int16_t>(s[2 * i] / 2);
  }
  return wav16(s, 2, rate);
}

TEST(SampleSharing, ZonesPlayingOneSliceShareOneConvertedCopy) {
  TempDir dir;
  write_file(dir / "mono.wav", sine_wav(441.0, 44100, 44100));
  write_file(dir / "stereo.wav", stereo_wav(4410, 44100));
  // One sample header under five zones, one of which starts 1000 frames in.
  Sf2Font font;
  font.pool = sine16(441, 44100);
  font.pool.resize(font.pool.size() + 46, 0);
  font.samples = {Sf2Sample{"one", 0, 44100, 1000, 43000, 44100}};
  Sf2Instrument inst{"Many", {}};
  for (uint8_t k = 0; k < 4; ++k)
    inst.zones.push_back(Sf2Zone{{{kGenKeyRange, range(k, k)}, {kGenSampleModes, 1}, {kGenSampleId, 0}}, {}});
  inst.zones.push_back(Sf2Zone{{{kGenKeyRange, range(9, 9)}, {kGenStartOffset, 1000}, {kGenSampleId, 0}}, {}});
  font.instruments = {inst};
  font.presets = {Sf2Preset{"Many", 0, 0, {Sf2Zone{{{kGenInstrument, 0}}, {}}}}};
  write_file(dir / "many.sf2", font.bytes());

  struct Case {
    const char* name;
    std::string file;
    std::string sfz;  // written to `file` when not empty
    std::size_t zones, distinct;
    bool mono;
  };
  const Case cases[] = {
      {"regions on one WAV", "one.sfz",
       "<region> sample=mono.wav key=60\n<region> sample=mono.wav key=61 volume=-3\n"
       "<region> sample=mono.wav key=62 offset=100 end=40000\n",
       3, 1, true},
      {"loops made whole differently are converted apart", "loops.sfz",
       "<region> sample=mono.wav key=60 loop_mode=loop_continuous loop_start=100 loop_end=198\n"
       "<region> sample=mono.wav key=61 loop_mode=loop_continuous loop_start=100 loop_end=198\n"
       "<region> sample=mono.wav key=62 loop_mode=loop_continuous loop_start=100 loop_end=298\n",
       3, 2, true},
      {"a stereo WAV stays stereo, shared", "stereo.sfz",
       "<region> sample=stereo.wav key=60\n<region> sample=stereo.wav key=61\n", 2, 1, false},
      {"SoundFont zones on one header; an offset cuts a slice of its own", "many.sf2", "", 5, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.sfz.empty()) write_file(dir / c.file, c.sfz);
    InstrumentCache cache;
    auto loaded = load_instrument_file(dir / c.file, std::nullopt, cache, 48000.0f);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(zones_of(*loaded->instrument).size(), c.zones);
    const auto samples = distinct_samples(*loaded->instrument);
    EXPECT_EQ(samples.size(), c.distinct);
    for (const SampleData* s : samples) {
      EXPECT_EQ(s->sample_rate, 48000.0f);
      EXPECT_EQ(s->mono(), c.mono);
      EXPECT_GT(s->frames, 1u);
      EXPECT_EQ(s->left.size(), s->frames);
      if (!c.mono) {
        EXPECT_EQ(s->right.size(), s->frames);
      }
    }
  }
}

// A sound font built by the fixtures, changed after the fact: the "ifil"
// version or the type of its first sample header.
std::string font_bytes(uint16_t version_major, uint16_t first_sample_type) {
  Sf2Font font = looping_font(400);
  font.samples[2].type = first_sample_type;
  std::string bytes = font.bytes();
  const std::size_t ifil = bytes.find("ifil");
  bytes[ifil + 8] = static_cast<char>(version_major);
  return bytes;
}

TEST(Sf2Reader, CompressedSamplesAreRefusedWithTheirMessage) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string file;
    uint16_t version, type;
    bool refused;
  };
  const Case cases[] = {
      {"a plain 2.1 font loads", "plain.sf2", 2, 1, false},
      {"a sample flagged compressed", "flagged.sf2", 2, 0x11, true},
      {"a version 3 font named .sf2", "v3.sf2", 3, 1, true},
      {"a version 3 font named .sf3", "v3.sf3", 3, 0x11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / c.file, font_bytes(c.version, c.type));
    InstrumentCache cache;
    auto loaded = load_instrument_file(dir / c.file, std::nullopt, cache, 48000.0f);
    if (!c.refused) {
      EXPECT_TRUE(loaded) << loaded.error();
      continue;
    }
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), kCompressedSf2Error);
    EXPECT_EQ(cache.size(), 0u);
  }
}

const EngineZone& first_zone(const SamplerInstrument& inst) { return *zones_of(inst).at(0); }

TEST(SfzReader, LoopEndsAndVelocityCurvesFollowTheFormatAndOlderExportsAsWritten) {
  const std::string own(kExportHeaderLine);
  const std::string current = own + "<control> " + std::string(kExportVersionOpcode) + "=2\n";
  struct Case {
    std::string text;
    uint64_t loop_end;
    uint8_t curve;
  };
  const Case cases[] = {
      {"<region> sample=*silence loop_start=100 loop_end=199", 200, kCurveSquared},
      {"<region> sample=*silence loopstart=100 loopend=199 amp_veltrack=50", 200, kCurveSquared},
      {"<region> sample=*silence amp_velcurve_127=1", 0, kCurveLinear},
      {"<region> sample=*silence amp_velcurve_64=0.71", 0, kCurveSquareRoot},
      {"<region> sample=*silence velcurve=s-curve amp_velcurve_127=1", 0, kCurveSmoothstep},
      {own + "<region> sample=*silence loop_start=100 loop_end=200", 200, kCurveLinear},
      {own + "<region> sample=*silence velcurve=exponential", 0, kCurveSquared},
      {current + "<region> sample=*silence loop_start=100 loop_end=199", 200, kCurveSquared},
      {current + "<region> sample=*silence velcurve=linear amp_velcurve_127=1", 0, kCurveLinear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto inst = parse_sfz(c.text, "/base");
    ASSERT_TRUE(inst.ok());
    EXPECT_EQ(first_zone(*inst).loop_end, c.loop_end);
    EXPECT_EQ(first_zone(*inst).velocity_curve, c.curve);
  }
}

TEST(SfzExport, LoopEndsAndEveryVelocityCurveComeBackAsTheyWere) {
  TempDir dir;
  SamplerInstrument inst = default_instrument();
  InstrumentGroup g;
  g.name = "G";
  for (uint8_t curve = 0; curve < 4; ++curve) {
    EngineZone z = default_engine_zone();
    z.name = "z" + std::to_string(curve);
    z.sample = make_sample(std::vector<float>(400, 0.25f), {}, 48000.0f);
    z.start_note = z.end_note = z.root_key = static_cast<uint8_t>(60 + curve);
    z.velocity_curve = curve;
    z.loop_mode = kLoopContinuous;
    z.loop_start = 100;
    z.loop_end = 300 + curve;
    g.zones.push_back(std::move(z));
  }
  inst.layers.front().groups.push_back(std::move(g));
  ASSERT_TRUE(export_sfz(dir / "out.sfz", inst));
  const std::string text = read_file(dir / "out.sfz");
  // The format's loop end is the loop's last frame.
  EXPECT_NE(text.find("loop_end=299"), std::string::npos) << text;
  auto back = load_sfz_file(dir / "out.sfz", 0.0f);
  ASSERT_TRUE(back.ok());
  const auto zones = zones_of(*back);
  ASSERT_EQ(zones.size(), 4u);
  for (uint8_t curve = 0; curve < 4; ++curve) {
    SCOPED_TRACE(int{curve});
    EXPECT_EQ(zones[curve]->velocity_curve, curve);
    EXPECT_EQ(zones[curve]->loop_start, 100u);
    EXPECT_EQ(zones[curve]->loop_end, 300u + curve);
  }
}

// Bends and tune and cutoff depths: cents in the format (a pitch route of
// depth 1 moves 200 c, a cutoff route 2400 c), in the plug-in's exports from
// version 3, and as written (semitones, hundredths and twelve-hundredths) in
// its older ones. The format's bend_down is the shift at full downward
// deflection (-1200: an octave down, 1200: an octave up); the zone keeps the
// drop (12: an octave down). Exports before version 4 wrote the drop.
TEST(SfzReader, BendsAndTuneAndCutoffDepthsReadInCentsAndOlderExportsAsWritten) {
  const std::string own(kExportHeaderLine);
  auto version = [&](int n) {
    return own + "<control> " + std::string(kExportVersionOpcode) + "=" + std::to_string(n) + "\n";
  };
  const std::string region = "<region> sample=*silence bend_up=300 bend_down=1200 tune_oncc1=100 cutoff_oncc2=1200\n";
  struct Case {
    std::string text;
    float bend_up, bend_down, tune_depth, cutoff_depth;
    bool group_routes = false;  // the depths read from the group's own routes
  };
  const Case cases[] = {
      {region, 3.0f, -12.0f, 0.5f, 0.5f},
      {"<region> sample=*silence bend_up=-300 bend_down=-1200\n", -3.0f, 12.0f, 0.0f, 0.0f},
      {"<region> sample=*silence bend_down=-200\n", 2.0f, 2.0f, 0.0f, 0.0f},
      {version(4) + region, 3.0f, -12.0f, 0.5f, 0.5f},
      {version(4) + "<region> sample=*silence bend_down=-1200\n", 2.0f, 12.0f, 0.0f, 0.0f},
      {version(3) + region, 3.0f, 12.0f, 0.5f, 0.5f},
      {version(2) + region, 300.0f, 1200.0f, 1.0f, 1.0f},
      {own + region, 300.0f, 1200.0f, 1.0f, 1.0f},
      {"<group> tune_oncc1=100\n<region> sample=*silence\n", 2.0f, 2.0f, 0.5f, 0.0f, true},
      {version(2) + "<group> tune_oncc1=100\n<region> sample=*silence\n", 2.0f, 2.0f, 1.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto inst = parse_sfz(c.text, "/base");
    ASSERT_TRUE(inst.ok());
    const InstrumentGroup& g = inst->layers.at(0).groups.at(0);
    const EngineZone& z = g.zones.at(0);
    EXPECT_FLOAT_EQ(z.pitch_bend_up, c.bend_up);
    EXPECT_FLOAT_EQ(z.pitch_bend_down, c.bend_down);
    float tune = 0.0f, cutoff = 0.0f;
    for (const ModRoute& r : c.group_routes ? g.mod_routes : z.mod_routes) {
      if (!r.active) continue;
      if (r.target == 2) tune += r.depth;
      if (r.target == 3) cutoff += r.depth;
    }
    EXPECT_FLOAT_EQ(tune, c.tune_depth);
    EXPECT_FLOAT_EQ(cutoff, c.cutoff_depth);
  }
}

TEST(SfzExport, BendsAndTuneAndCutoffDepthsAreWrittenInCentsAndComeBack) {
  TempDir dir;
  SamplerInstrument inst = default_instrument();
  InstrumentGroup g;
  g.name = "G";
  EngineZone z = default_engine_zone();
  z.sample = make_sample(std::vector<float>(400, 0.25f), {}, 48000.0f);
  z.pitch_bend_up = 2.5f;
  z.pitch_bend_down = 12.0f;
  z.mod_routes[0] = ModRoute{{}, 0.25f, 1, 31, 2, true};   // 50 c on CC 1
  z.mod_routes[1] = ModRoute{{}, -0.5f, 74, 31, 3, true};  // -1200 c on CC 74
  g.zones.push_back(z);
  inst.layers.front().groups.push_back(std::move(g));
  ASSERT_TRUE(export_sfz(dir / "out.sfz", inst));
  const std::string text = read_file(dir / "out.sfz");
  for (const char* written :
       {"orvane_export_version=4", " bend_up=250", " bend_down=-1200", " tune_oncc1=50", " cutoff_oncc74=-1200"})
    EXPECT_NE(text.find(written), std::string::npos) << written << " in\n" << text;
  auto back = load_sfz_file(dir / "out.sfz", 0.0f);
  ASSERT_TRUE(back.ok());
  const EngineZone& r = *zones_of(*back).at(0);
  EXPECT_EQ(r.pitch_bend_up, 2.5f);
  EXPECT_EQ(r.pitch_bend_down, 12.0f);
  EXPECT_EQ(r.mod_routes[0].target, 2);
  EXPECT_EQ(r.mod_routes[0].depth, 0.25f);
  EXPECT_EQ(r.mod_routes[1].target, 3);
  EXPECT_EQ(r.mod_routes[1].depth, -0.5f);
}

TEST(SfzReader, GroupsAndOffByTakeTheFormatsRange) {
  auto inst = parse_sfz(
      "<region> sample=*silence group=1000 off_by=2000\n"
      "<region> sample=*silence group=1001\n"
      "<region> sample=*silence group=-7 off_by=2147483647\n",
      "/base");
  ASSERT_TRUE(inst.ok());
  const auto zones = zones_of(*inst);
  EXPECT_EQ(zones[0]->exclusive_class, 1000);
  EXPECT_EQ(zones[0]->silenced_by, std::optional<int32_t>(2000));
  EXPECT_EQ(zones[1]->exclusive_class, 1001);
  EXPECT_EQ(zones[2]->exclusive_class, -7);
  EXPECT_EQ(zones[2]->silenced_by, std::optional<int32_t>(2147483647));
}

TEST(SfzReader, TextThatIsNotUtf8Loads) {
  TempDir dir;
  // A directory and a sample whose names are Latin-1 bytes, a comment and a
  // label in CP-1252.
  const fs::path folder = dir / "d\xe9mo";
  write_file(folder /
                 "pi\xe8"
                 "ce.wav",
             sine_wav(440.0, 4800, 48000));
  write_file(folder / "kit.sfz",
             "// caf\xe9 cr\xe8me \x93quoted\x94\n"
             "<group> sw_label=\x93Legato\x94 sw_last=36\n"
             "<region> sample=pi\xe8"
             "ce.wav key=60\n");
  InstrumentCache cache;
  auto loaded = load_instrument_file(folder / "kit.sfz", std::nullopt, cache, 48000.0f);
  ASSERT_TRUE(loaded) << loaded.error();
  const SamplerInstrument& inst = *loaded->instrument;
  const EngineZone& z = first_zone(inst);
  EXPECT_EQ(z.name,
            "pi\xc3\xa8"
            "ce.wav");
  EXPECT_EQ(z.files.at(0), (folder / "pi\xe8"
                                     "ce.wav")
                               .string());
  EXPECT_EQ(z.sample->frames, 4800u) << "the sample was not found under its own bytes";
  EXPECT_TRUE(inst.failed_samples.empty());
  EXPECT_EQ(inst.layers.at(0).groups.at(0).sw_label, std::optional<std::string>("\xe2\x80\x9cLegato\xe2\x80\x9d"));
}

TEST(LoadCancel, ASetFlagEndsEveryStage) {
  std::atomic<bool> set{true};
  TempDir dir;
  write_file(dir / "tone.wav", sine_wav(440.0, 44100, 44100));
  const std::vector<float> long_channel(1 << 20, 0.5f);

  // Decoding and conversion stop at once.
  dsp::detail::AudioLoadOptions options;
  options.cancel = &set;
  auto decoded = dsp::detail::load_audio_file(dir / "tone.wav", std::nullopt, options);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message(), "load cancelled");
  EXPECT_TRUE(dsp::resample_audio(long_channel, true, 44100.0, 48000.0, &set).empty());

  // Reading a sound font: a flag raised by the first read of the pool lets
  // no further stretch of it be read.
  const std::string bytes = looping_font(200000).bytes();
  const std::size_t pool_at = bytes.find("smpl") + 8;
  std::atomic<bool> cancel{false};
  std::atomic<int> pool_reads{0};
  Sf2Source source;
  source.size = bytes.size();
  source.read = [&](uint64_t offset, std::span<uint8_t> out) -> Result<void> {
    if (offset >= pool_at && offset < pool_at + 2 * 600000) {
      pool_reads.fetch_add(1);
      cancel.store(true);
    }
    std::memcpy(out.data(), bytes.data() + offset, out.size());
    return {};
  };
  auto font = parse_sf2(source, 0, 48000.0f, &cancel);
  ASSERT_FALSE(font);
  EXPECT_EQ(font.error(), kLoadCancelled);
  // One stretch per slice already being cut, at most.
  EXPECT_LE(pool_reads.load(), 3);
}

}  // namespace
}  // namespace orvane::sampler::formats
