// The sample player's stored instrument through orvane.clap as a host uses
// it: SoundFont zones that play parts of one sample share one converted
// copy; a kit cut from one WAV keeps every choke and release through a saved
// zone list; the host's collect keeps every SFZ group and the <master> and
// <global> levels and tunes; bend_up and bend_down act with the format's
// signs; a save names the file, not its zones.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/sampler_session.h"
#include "host/test_host.h"
#include "plugins/sampler/formats/fixtures.h"

namespace orvane::testhost {
namespace {

namespace fx = orvane::sampler::fixtures;
namespace fs = std::filesystem;

constexpr uint32_t kBlock = 256;
constexpr double kRate = 48000.0;

struct Render {
  std::vector<float> left, right;
};

struct Step {
  uint32_t block;
  enum Kind { On, Off, Bend } kind;
  uint8_t key = 0;
  double value = 1.0;  // velocity, or the bend from -1 to 1
};

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
uint64_t status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
  }
  return 0;
}

// One sample player as a DAW runs it.
struct Session : SamplerSession {
  explicit Session(const Module& module) : SamplerSession(module, kRate, kBlock) {}

  void block(Render* out, const InputQueue* events = nullptr) {
    std::vector<Channels> inputs, outputs;
    const uint32_t ports = inst->audio_ports()->count(inst->plugin(), false);
    for (uint32_t p = 0; p < ports; ++p) {
      clap_audio_port_info_t info{};
      inst->audio_ports()->get(inst->plugin(), p, false, &info);
      outputs.emplace_back(std::max<uint32_t>(info.channel_count, 1), std::vector<float>(kBlock, 0.0f));
    }
    inst->process_block(kBlock, inputs, outputs, events);
    if (out != nullptr && !outputs.empty()) {
      const std::vector<float>& l = outputs[0][0];
      const std::vector<float>& r = outputs[0].size() > 1 ? outputs[0][1] : outputs.at(1)[0];
      out->left.insert(out->left.end(), l.begin(), l.end());
      out->right.insert(out->right.end(), r.begin(), r.end());
    }
  }

  // Waits until an instrument is installed (the host hears of note names),
  // silence processed meanwhile as a stopped host does.
  bool wait_for_instrument() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      inst->pump_main_thread();
      if (host.count(HostCallKind::note_name_changed) > 0) {
        block(nullptr);
        return true;
      }
      block(nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  bool load_state(const std::string& bytes) {
    host.clear_calls();
    if (!state_load(bytes)) return false;
    return wait_for_instrument();
  }

  bool load_file(const fs::path& path) {
    return load_state("{\"version\":1,\"params\":[],\"sampler_instrument_path\":" + json_text(path.string()) + "}");
  }

  Render play(const std::vector<Step>& steps, uint32_t blocks) {
    Render r;
    for (uint32_t b = 0; b < blocks; ++b) {
      InputQueue q;
      for (const Step& s : steps) {
        if (s.block != b) continue;
        if (s.kind == Step::On) q.push(note_on_event(s.key, s.value));
        if (s.kind == Step::Off) q.push(note_off_event(s.key));
        if (s.kind == Step::Bend) {
          const int v = std::clamp(static_cast<int>(std::lround(s.value * 8192.0)) + 8192, 0, 16383);
          q.push(midi_event(0xE0, static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>(v >> 7)));
        }
      }
      block(&r, &q);
    }
    return r;
  }
};

class SamplerInstrument : public SamplerModuleTest {};

double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
  to = std::min(to, v.size());
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

std::size_t at_block(uint32_t block) { return static_cast<std::size_t>(block) * kBlock; }

// The frequency of a steady tone over [from, to): rising zero crossings,
// the first and last ones interpolated.
double frequency(const std::vector<float>& v, std::size_t from, std::size_t to) {
  std::vector<double> crossings;
  for (std::size_t i = from + 1; i < to && i < v.size(); ++i)
    if (v[i - 1] < 0.0f && v[i] >= 0.0f) crossings.push_back(static_cast<double>(i - 1) + v[i - 1] / (v[i - 1] - v[i]));
  if (crossings.size() < 2) return 0.0;
  return (static_cast<double>(crossings.size()) - 1.0) * kRate / (crossings.back() - crossings.front());
}

// ---- SoundFont zones on one sample -----------------------------------------------------------

// One 1 s sample at 44.1 kHz (a 441 Hz sine) and one preset whose 20,000
// zones each start at a point of their own, spread over the keys, as a
// looped-phrase or drum font cut from one recording has them.
std::string offset_zones_font(uint32_t zones) {
  fx::Sf2Font f;
  f.pool = fx::sine16(441, 44100);
  f.pool.resize(f.pool.size() + 46, 0);
  f.samples = {fx::Sf2Sample{"Take", 0, 44100, 0, 0, 44100, 60, 0, 0, 1}};
  fx::Sf2Instrument inst{"Cuts", {}};
  for (uint32_t k = 0; k < zones; ++k) {
    const auto key = static_cast<uint8_t>(k % 128);
    inst.zones.push_back(fx::Sf2Zone{{{fx::kGenKeyRange, fx::range(key, key)},
                                      {fx::kGenStartOffset, static_cast<uint16_t>(1 + k % 30000)},
                                      {fx::kGenSampleId, 0}},
                                     {}});
  }
  f.instruments = {inst};
  f.presets = {fx::Sf2Preset{"Cuts", 0, 0, {fx::Sf2Zone{{{fx::kGenInstrument, 0}}, {}}}}};
  return f.bytes();
}

TEST_F(SamplerInstrument, SoundFontZonesOnOneSampleShareOneConvertedCopy) {
  // Before: every zone cut and converted its own copy of the sample: 20,000
  // zones took 60 s and 5.6 GB. Now one copy serves them all.
  const fs::path font = dir_ / "cuts.sf2";
  fx::write_file(font, offset_zones_font(20000));
  Session s(*module_);
  const uint64_t rss_before = status_kb("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.load_file(font));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t peak_mb = (status_kb("VmHWM") - std::min(status_kb("VmHWM"), rss_before)) / 1024;
  std::printf("20000 offset zones: %.2f s, peak growth %llu MB\n", seconds, static_cast<unsigned long long>(peak_mb));
  EXPECT_LT(seconds, 5.0);
  EXPECT_LT(peak_mb, 300u);

  // The zones still play their own parts of the 441 Hz tone, converted to
  // 48 kHz (key 60's zones start 61, 189, 317, ... frames in).
  const Render r = s.play({{0, Step::On, 60, 1.0}, {40, Step::Off, 60}}, 60);
  EXPECT_GT(rms(r.left, 0, at_block(40)), 0.01);
  EXPECT_NEAR(frequency(r.left, at_block(4), at_block(36)), 441.0, 1.0);
}

// ---- a kit cut from one WAV ------------------------------------------------------------------

// One WAV holding a kick, a closed hat, an open hat and a crash one after
// another (each a tone of its own, 0.5 s), and an SFZ cutting them apart as
// kits are written: the hats choke each other (the closed one cuts the open
// one), the crash rings on with a 2 s release of its own.
fs::path write_one_wav_kit(const fs::path& dir, bool with_kick) {
  const uint32_t part = 24000;
  std::vector<int16_t> wav;
  for (double freq : {110.0, 1320.0, 1760.0, 660.0}) {
    for (uint32_t i = 0; i < part; ++i)
      wav.push_back(static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * freq * i / 48000.0))));
  }
  fx::write_file(dir / "kit.wav", fx::wav16(wav, 1, 48000));
  std::string sfz = "<group>\n";
  if (with_kick) sfz += "<region> sample=kit.wav key=36 offset=0 end=23999\n";
  sfz +=
      "<region> sample=kit.wav key=42 offset=24000 end=47999 group=2 ampeg_release=0.05\n"
      "<region> sample=kit.wav key=46 offset=48000 end=71999 group=1 off_by=2 ampeg_release=0.05 "
      "loop_mode=loop_continuous loop_start=48000 loop_end=71999\n"
      "<region> sample=kit.wav key=49 offset=72000 end=95999 group=3 ampeg_release=2 loop_mode=loop_continuous "
      "loop_start=72000 loop_end=95999\n";
  const fs::path path = dir / (with_kick ? "kit.sfz" : "kit_no_kick.sfz");
  fx::write_file(path, sfz);
  return path;
}

// The open hat choked by the closed one; the crash held, then released
// while the closed hat plays (it must ring on for its 2 s release).
const std::vector<Step> kKitSequence = {
    {0, Step::On, 46},   {30, Step::On, 42}, {34, Step::Off, 46}, {34, Step::Off, 42}, {60, Step::On, 49},
    {80, Step::Off, 49}, {90, Step::On, 42}, {94, Step::Off, 42}, {140, Step::On, 36}, {150, Step::Off, 36}};

TEST_F(SamplerInstrument, AKitCutFromOneWavKeepsEveryChokeAndReleaseWithAZoneDeleted) {
  const fs::path kit = write_one_wav_kit(dir_.path, true);
  const fs::path reference = write_one_wav_kit(dir_.path, false);
  Render expected;
  {
    Session s(*module_);
    ASSERT_TRUE(s.load_file(reference));
    expected = s.play(kKitSequence, 260);
  }
  // The kick deleted as the previous version's editor saved it: the whole
  // zone list in records that name no file position and hold no choke or
  // envelope (every zone has the same file, group and name). Before, the
  // hats, the crash and their classes slid one zone along: the open hat was
  // no longer choked and the crash lost its release.
  const std::string wav = (dir_.path / "kit.wav").string();
  auto record = [&](int key, int offset, bool loops) {
    std::string r = "{\"name\":\"kit.wav\",\"files\":[" + json_text(wav) + "],\"start_note\":" + std::to_string(key) +
                    ",\"end_note\":" + std::to_string(key) +
                    ",\"vel_low\":0,\"vel_high\":127,\"group\":\"\",\"velocity_curve\":1";
    if (loops)
      r += ",\"loop_mode\":1,\"loop_start\":" + std::to_string(offset) +
           ",\"loop_end\":" + std::to_string(offset + 24000);
    return r + ",\"start_offset\":" + std::to_string(offset) + ",\"end_offset\":" + std::to_string(offset + 23999) +
           "}";
  };
  const std::string old_state =
      "{\"version\":1,\"params\":[],\"sampler_zones\":[" + record(42, 24000, false) + "," + record(46, 48000, true) +
      "," + record(49, 72000, true) +
      "],\"sampler_groups\":[{\"name\":\"\"}],\"sampler_instrument_path\":" + json_text(kit.string()) + "}";
  Session s(*module_);
  ASSERT_TRUE(s.load_state(old_state));
  std::string saved = s.save_state();
  Render restored_old = s.play(kKitSequence, 260);

  // Saved again by this version and restored into a new instance: the
  // record of changes names the deleted zone's file position.
  EXPECT_NE(saved.find("\"sampler_removed_zones\":[0]"), std::string::npos) << saved;
  Session t(*module_);
  ASSERT_TRUE(t.load_state(saved));
  EXPECT_EQ(t.save_state(), saved) << "saved again unchanged";
  const Render restored_new = t.play(kKitSequence, 260);

  for (const Render* got : {static_cast<const Render*>(&restored_old), static_cast<const Render*>(&restored_new)}) {
    SCOPED_TRACE(got == &restored_old ? "older state" : "state of changes");
    ASSERT_EQ(got->left.size(), expected.left.size());
    struct Span {
      const char* what;
      uint32_t from, to;
    };
    // Open hat after the closed hat started; crash in its release; the
    // closed hat while the crash rings; key 36 (deleted) silent with the
    // crash's tail.
    for (const Span& span : {Span{"choked open hat", 36, 58}, Span{"crash release", 82, 90},
                             Span{"closed hat over the crash", 90, 100}, Span{"deleted kick", 140, 160}}) {
      const double want = rms(expected.left, at_block(span.from), at_block(span.to));
      const double have = rms(got->left, at_block(span.from), at_block(span.to));
      EXPECT_NEAR(db(have), db(want), 0.1) << span.what << ": " << have << " against " << want;
    }
  }
}

// ---- collect keeps groups, <master> and <global> ----------------------------------------------

// Three groups with their own levels and releases under a <master> and a
// <global> header that set level, pan and tune: the kind of file whose
// groups a collect merged into the first (levels moved by up to 19 dB, one
// key's release from 53 ms to 989 ms).
fs::path write_grouped_sfz(const fs::path& dir) {
  fx::write_file(dir / "a.wav", fx::sine_wav(220.0, 48000, 48000));
  fx::write_file(dir / "b.wav", fx::sine_wav(330.0, 48000, 48000));
  fx::write_file(dir / "c.wav", fx::sine_wav(440.0, 48000, 48000));
  const fs::path path = dir / "grouped.sfz";
  fx::write_file(path,
                 "<control> default_path=./\n"
                 "<global> global_volume=-4 global_tune=-30\n"
                 "<master> master_volume=-6 master_tune=50 master_pan=-40\n"
                 "<group> group_volume=-12 ampeg_release=0.05\n"
                 "<region> sample=a.wav key=57\n"
                 "<group> group_volume=3 ampeg_release=1\n"
                 "<region> sample=b.wav key=64\n"
                 "<master> master_volume=2\n"
                 "<group> ampeg_release=0.3 ampeg_attack=0.02\n"
                 "<region> sample=c.wav key=69 volume=-3\n");
  return path;
}

const std::vector<Step> kGroupedSequence = {{0, Step::On, 57},   {20, Step::Off, 57}, {60, Step::On, 64},
                                            {80, Step::Off, 64}, {120, Step::On, 69}, {140, Step::Off, 69}};

struct Level {
  const char* what;
  uint32_t from, to;
};
constexpr Level kGroupedSpans[] = {{"a held", 2, 20},       {"a released", 22, 40}, {"b held", 62, 80},
                                   {"b released", 84, 118}, {"c held", 122, 140},   {"c released", 142, 170}};

TEST_F(SamplerInstrument, CollectKeepsEveryGroupAndTheMasterAndGlobalSettings) {
  const fs::path sfz = write_grouped_sfz(dir_.path);
  const fs::path resources = dir_ / "project";
  fs::create_directories(resources);
  Session s(*module_);
  ASSERT_TRUE(s.load_file(sfz));
  // Each play ends in silence (the 1 s release included) before the next.
  constexpr uint32_t kBlocks = 300;
  const Render original = s.play(kGroupedSequence, kBlocks);
  const double a_pitch = frequency(original.left, at_block(4), at_block(18));

  const clap_plugin_resource_directory_t* rd = s.inst->resource_directory();
  ASSERT_NE(rd, nullptr);
  rd->set_directory(s.inst->plugin(), resources.c_str(), false);
  s.host.clear_calls();
  rd->collect(s.inst->plugin(), true);
  ASSERT_TRUE(s.wait_for_instrument());
  const std::string saved = s.save_state();
  EXPECT_EQ(saved.find("sampler_zones"), std::string::npos) << "the bundle is the instrument as it plays";
  const Render collected = s.play(kGroupedSequence, kBlocks);
  for (const Level& l : kGroupedSpans) {
    for (const auto& [channel, name] : {std::pair{&Render::left, "left"}, std::pair{&Render::right, "right"}}) {
      const double want = rms(original.*channel, at_block(l.from), at_block(l.to));
      const double have = rms(collected.*channel, at_block(l.from), at_block(l.to));
      EXPECT_NEAR(db(have), db(want), 0.1) << l.what << " " << name;
    }
  }
  EXPECT_NEAR(frequency(collected.left, at_block(4), at_block(18)), a_pitch, 0.05) << "the tunes above the group";

  // The collected project restored into a new instance plays the same.
  Session t(*module_);
  rd = t.inst->resource_directory();
  t.inst->resource_directory()->set_directory(t.inst->plugin(), resources.c_str(), false);
  ASSERT_TRUE(t.load_state(saved));
  const Render reopened = t.play(kGroupedSequence, kBlocks);
  for (const Level& l : kGroupedSpans)
    EXPECT_NEAR(db(rms(reopened.left, at_block(l.from), at_block(l.to))),
                db(rms(original.left, at_block(l.from), at_block(l.to))), 0.1)
        << l.what;
}

// ---- bend signs ------------------------------------------------------------------------------

TEST_F(SamplerInstrument, BendUpAndBendDownFollowTheFormatsSigns) {
  fx::write_file(dir_ / "a440.wav", fx::sine_wav(440.0, 96000, 48000));
  const std::string own = "// Exported by Orvane Sampler\n<control> orvane_export_version=";
  struct Case {
    const char* what;
    std::string text;
    double bend;
    double hz;  // before: bend_down=-1200 played 875 Hz wheel down, the default -200 two semitones up
  };
  const Case cases[] = {
      {"bend_down=-1200, wheel down: an octave down", "<region> sample=a440.wav key=69 bend_down=-1200\n", -1.0, 220.0},
      {"the default bend_down, wheel down: two semitones down", "<region> sample=a440.wav key=69\n", -1.0,
       440.0 * std::pow(2.0, -2.0 / 12.0)},
      {"bend_down=-200 written out", "<region> sample=a440.wav key=69 bend_down=-200\n", -1.0,
       440.0 * std::pow(2.0, -2.0 / 12.0)},
      {"bend_down=700, wheel down: a fifth up", "<region> sample=a440.wav key=69 bend_down=700\n", -1.0,
       440.0 * std::pow(2.0, 7.0 / 12.0)},
      {"bend_up=1200, wheel half up: six semitones up", "<region> sample=a440.wav key=69 bend_up=1200\n", 0.5,
       440.0 * std::pow(2.0, 6.0 / 12.0)},
      {"bend_up=-1200, wheel half up: six semitones down", "<region> sample=a440.wav key=69 bend_up=-1200\n", 0.5,
       440.0 * std::pow(2.0, -6.0 / 12.0)},
      {"a version 3 export wrote the drop", own + "3\n<region> sample=a440.wav key=69 bend_down=1200\n", -1.0, 220.0},
      {"a version 4 export writes the format's sign", own + "4\n<region> sample=a440.wav key=69 bend_down=-1200\n",
       -1.0, 220.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path sfz = dir_ / "bend.sfz";
    fx::write_file(sfz, c.text);
    Session s(*module_);
    ASSERT_TRUE(s.load_file(sfz));
    const Render r = s.play({{0, Step::Bend, 0, c.bend}, {1, Step::On, 69, 1.0}}, 40);
    EXPECT_NEAR(frequency(r.left, at_block(6), at_block(38)), c.hz, c.hz * 0.002);

    // Collected (the export) and played again: the same pitch.
    const fs::path resources = dir_ / "bend-project";
    fs::create_directories(resources);
    s.inst->resource_directory()->set_directory(s.inst->plugin(), resources.c_str(), false);
    s.host.clear_calls();
    s.inst->resource_directory()->collect(s.inst->plugin(), true);
    ASSERT_TRUE(s.wait_for_instrument());
    const Render again = s.play({{0, Step::Bend, 0, c.bend}, {1, Step::On, 69, 1.0}}, 40);
    EXPECT_NEAR(frequency(again.left, at_block(6), at_block(38)), c.hz, c.hz * 0.002) << "after a collect";
  }
}

// ---- the cost of a save ----------------------------------------------------------------------

// An SFZ of `regions` regions cut from one WAV, each its own key, velocity
// and offset.
fs::path write_many_regions(const fs::path& dir, uint32_t regions) {
  fx::write_file(dir / "long.wav", fx::sine_wav(220.0, 96000, 48000));
  std::string text = "<group> ampeg_release=0.1\n";
  for (uint32_t k = 0; k < regions; ++k)
    text += "<region> sample=long.wav key=" + std::to_string(k % 128) + " lovel=" + std::to_string(k / 128 % 128) +
            " hivel=" + std::to_string(k / 128 % 128) + " offset=" + std::to_string(k) + "\n";
  const fs::path path = dir / ("many" + std::to_string(regions) + ".sfz");
  fx::write_file(path, text);
  return path;
}

TEST_F(SamplerInstrument, SavingAnUnchangedInstrumentNamesTheFileNotItsZones) {
  // Before: 0.23 s of the host's main thread for 10,000 regions (2.1 s for
  // 100,000), the whole zone list compared by its saved text.
  const fs::path sfz = write_many_regions(dir_.path, 10000);
  Session s(*module_);
  ASSERT_TRUE(s.load_file(sfz));
  std::string saved;
  const double start = thread_cpu_seconds();
  constexpr int kSaves = 20;
  for (int i = 0; i < kSaves; ++i) saved = s.save_state();
  const double per_save = (thread_cpu_seconds() - start) / kSaves;
  std::printf("10000 regions: %.3f ms per save, %zu bytes\n", per_save * 1e3, saved.size());
  EXPECT_EQ(saved.find("sampler_zones"), std::string::npos);
  EXPECT_LT(saved.size(), 4096u) << "116 values and the path";
  EXPECT_LT(per_save, 0.01);

  // Restored into a new instance, the state loads the file as it is.
  Session t(*module_);
  ASSERT_TRUE(t.load_state(saved));
  EXPECT_EQ(t.save_state(), saved);
}

}  // namespace
}  // namespace orvane::testhost
