// Instrument files played through orvane.clap as a host plays them: the
// sample player's own instruments and saved states render exactly as recorded,
// and SoundFont and SFZ files made here sound as their formats have them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/test_host.h"
#include "plugins/sampler/formats/fixtures.h"

namespace orvane::testhost {
namespace {

namespace fx = orvane::sampler::fixtures;
namespace fs = std::filesystem;

constexpr uint32_t kBlock = 256;
constexpr double kRate = 48000.0;
constexpr const char* kSamplerId = "com.orvane.sampler";

struct NoteEvent {
  uint32_t block;
  enum Kind { On, Off, Cc } kind;
  uint8_t key;   // the controller for Cc
  double value;  // velocity 0..1, or the controller value 0..127
};

struct Render {
  std::vector<float> left, right;
};

// One host with one sample player, active and processing.
struct Session {
  Host host;
  std::unique_ptr<Instance> inst;

  explicit Session(const Module& module) {
    inst = Instance::create(module, host, kSamplerId);
    EXPECT_NE(inst, nullptr);
    if (inst == nullptr) return;
    EXPECT_TRUE(inst->init());
    EXPECT_TRUE(inst->activate(kRate, 1, kBlock));
    EXPECT_TRUE(inst->start_processing());
  }

  // One block; the main output's two channels (one stereo port, or a port
  // per channel) are appended to `out`.
  clap_process_status block(Render* out, const InputQueue* events = nullptr) {
    std::vector<Channels> inputs;
    std::vector<Channels> outputs;
    const uint32_t ports = inst->audio_ports()->count(inst->plugin(), false);
    for (uint32_t p = 0; p < ports; ++p) {
      clap_audio_port_info_t info{};
      inst->audio_ports()->get(inst->plugin(), p, false, &info);
      outputs.emplace_back(std::max<uint32_t>(info.channel_count, 1), std::vector<float>(kBlock, 0.0f));
    }
    const clap_process_status status = inst->process_block(kBlock, inputs, outputs, events);
    if (out != nullptr && !outputs.empty()) {
      const std::vector<float>& l = outputs[0][0];
      const std::vector<float>& r = outputs[0].size() > 1 ? outputs[0][1] : outputs.at(1)[0];
      out->left.insert(out->left.end(), l.begin(), l.end());
      out->right.insert(out->right.end(), r.begin(), r.end());
    }
    return status;
  }

  // Loads a state and waits until its instrument plays (the load runs on a
  // worker; the installed instrument tells the host its note names changed).
  bool load_state(const std::string& bytes) {
    host.clear_calls();
    InStream in{std::string_view(bytes)};
    if (!inst->state()->load(inst->plugin(), in.clap())) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      inst->pump_main_thread();
      if (host.count(HostCallKind::note_name_changed) > 0) {
        block(nullptr);  // the next block takes the instrument
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  bool load_file(const fs::path& path) {
    std::string json = "{\"version\":1,\"params\":[],\"sampler_instrument_path\":\"";
    for (char c : path.string()) {
      if (c == '"' || c == '\\') json.push_back('\\');
      json.push_back(c);
    }
    return load_state(json + "\"}");
  }

  std::string save_state() {
    OutStream out;
    EXPECT_TRUE(inst->state()->save(inst->plugin(), out.clap()));
    return std::string(out.bytes().begin(), out.bytes().end());
  }

  Render play(const std::vector<NoteEvent>& events, uint32_t blocks) {
    Render r;
    for (uint32_t b = 0; b < blocks; ++b) {
      InputQueue q;
      for (const NoteEvent& e : events) {
        if (e.block != b) continue;
        if (e.kind == NoteEvent::On) q.push(note_on_event(e.key, e.value));
        if (e.kind == NoteEvent::Off) q.push(note_off_event(e.key));
        if (e.kind == NoteEvent::Cc) q.push(midi_event(0xB0, e.key, static_cast<uint8_t>(e.value)));
      }
      block(&r, &q);
    }
    return r;
  }
};

class SamplerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    module_ = std::move(*loaded);
  }
  void TearDown() override { module_.reset(); }

  Render render_file(const fs::path& path, const std::vector<NoteEvent>& events, uint32_t blocks) {
    Session s(*module_);
    EXPECT_TRUE(s.load_file(path)) << path;
    return s.play(events, blocks);
  }

  std::unique_ptr<Module> module_;
  fx::TempDir dir_;
};

uint64_t digest(const Render& r) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const std::vector<float>& v) {
    for (float f : v) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      for (int k = 0; k < 4; ++k) {
        h ^= (bits >> (8 * k)) & 0xFF;
        h *= 1099511628211ull;
      }
    }
  };
  mix(r.left);
  mix(r.right);
  return h;
}

double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
  to = std::min(to, v.size());
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

std::size_t at_block(uint32_t block) { return static_cast<std::size_t>(block) * kBlock; }

// ---- the plug-in's own instruments and saved states ----------------------------------------

// An instrument as the sample player exports it: overlapping zones (the
// first one plays), an exclusive group on a group line, a zone that silences
// another group, velocity and pan settings.
fs::path write_own_instrument(const fs::path& dir) {
  fx::write_file(dir / "own_samples" / "a.wav", fx::sine_wav(220.0, 24000, 48000));
  fx::write_file(dir / "own_samples" / "b.wav", fx::sine_wav(330.0, 36000, 48000));
  const fs::path sfz = dir / "own.sfz";
  fx::write_file(sfz,
                 "// Exported by Orvane Sampler\n<control>\ndefault_path=own_samples/\n\n"
                 "// group: Keys\n<group>\n"
                 "<region> sample=a.wav lokey=48 hikey=72 amp_veltrack=80\n"
                 "<region> sample=b.wav lokey=60 hikey=72 pan=50\n\n"
                 "// group: Hats\n<group> group=1 ampeg_release=0.05\n"
                 "<region> sample=b.wav key=42\n"
                 "<region> sample=a.wav key=46 pan=-30\n"
                 "<region> sample=a.wav key=44 off_by=2\n\n"
                 "// group: Toms\n<group> group=2\n"
                 "<region> sample=b.wav key=50 volume=-3\n");
  return sfz;
}

const std::vector<NoteEvent> kOwnNotes = {
    {0, NoteEvent::On, 60, 0.8},   {4, NoteEvent::On, 64, 0.45},  {6, NoteEvent::Off, 60, 0.0},
    {8, NoteEvent::On, 42, 1.0},   {10, NoteEvent::On, 46, 0.7},  {12, NoteEvent::On, 50, 0.9},
    {14, NoteEvent::On, 44, 0.6},  {18, NoteEvent::Off, 64, 0.0}, {20, NoteEvent::Off, 42, 0.0},
    {20, NoteEvent::Off, 46, 0.0}, {22, NoteEvent::Off, 50, 0.0}, {24, NoteEvent::Off, 44, 0.0}};

// Digests recorded from the sample player before SoundFont and SFZ files
// played every matching zone: the plug-in's own instruments must not move.
constexpr uint64_t kOwnInstrumentDigest = 3977760250410765582ull;
constexpr uint64_t kOwnStateDigest = 9051937951139489584ull;

TEST_F(SamplerFiles, OwnInstrumentsAndSavedStatesRenderAsRecorded) {
  const fs::path sfz = write_own_instrument(dir_.path);
  const Render plain = render_file(sfz, kOwnNotes, 40);

  // A saved state: the same instrument with the level parameter moved.
  std::string state;
  {
    Session s(*module_);
    ASSERT_TRUE(s.load_file(sfz));
    clap_param_info_t info{};
    ASSERT_TRUE(s.inst->params()->get_info(s.inst->plugin(), 0, &info));
    InputQueue q;
    q.push(param_value_event(info.id, info.min_value + (info.max_value - info.min_value) * 0.4));
    s.inst->flush(&q);
    state = s.save_state();
  }
  Render restored;
  {
    Session s(*module_);
    ASSERT_TRUE(s.load_state(state));
    restored = s.play(kOwnNotes, 40);
  }
  ASSERT_GT(rms(plain.left, 0, plain.left.size()), 1e-3);
  ASSERT_GT(rms(restored.left, 0, restored.left.size()), 1e-4);
  // The digests were recorded from the left output (the right one as
  // silence of the same length).
  auto left_digest = [](const Render& r) { return digest(Render{r.left, std::vector<float>(r.left.size(), 0.0f)}); };
  if (std::getenv("ORVANE_PRINT_DIGESTS") != nullptr) {
    std::printf("own instrument %llu\nsaved state %llu\n", static_cast<unsigned long long>(left_digest(plain)),
                static_cast<unsigned long long>(left_digest(restored)));
  }
  EXPECT_EQ(left_digest(plain), kOwnInstrumentDigest);
  EXPECT_EQ(left_digest(restored), kOwnStateDigest);
  ASSERT_GT(rms(plain.right, 0, plain.right.size()), 1e-3);
}

// ---- SoundFont and SFZ files as their formats sound them -----------------------------------

// A WAV file with a "smpl" chunk that loops frames [start, end).
std::string wav_with_loop(const std::vector<int16_t>& frames, uint32_t rate, uint32_t start, uint32_t end) {
  std::string wav = fx::wav16(frames, 1, rate);
  std::string smpl;
  for (uint32_t v : {0u, 0u, 1000000000u / rate, 60u, 0u, 0u, 0u, 1u, 0u}) fx::put_u32(smpl, v);
  for (uint32_t v : {0u, 0u, start, end - 1, 0u, 0u}) fx::put_u32(smpl, v);
  wav += fx::chunk("smpl", smpl);
  std::string size;
  fx::put_u32(size, static_cast<uint32_t>(wav.size() - 8));
  wav.replace(4, 4, size);
  return wav;
}

std::vector<int16_t> sine_frames(double freq, uint32_t frames, uint32_t rate, double amp) {
  std::vector<int16_t> s(frames);
  for (uint32_t i = 0; i < frames; ++i)
    s[i] = static_cast<int16_t>(std::lround(amp * std::sin(2.0 * std::numbers::pi * freq * i / rate)));
  return s;
}

// Presets: 0 an unlinked left/right pair placed hard left and hard right (the
// right half 6 dB lower), 1 a zone with a controller-10 pan modulator, 2 a
// zone whose velocity-to-filter modulator has amount 0, 3 a 22.05 kHz sample
// whose 169-frame loop holds four cycles, played 17 keys below its root.
fx::Sf2Font test_font() {
  fx::Sf2Font f;
  const uint32_t n = 48000;
  const auto left = sine_frames(440.0, n, 48000, 16000.0), right = sine_frames(440.0, n, 48000, 8000.0);
  // Silence after the loop, as a sample's tail there differs from the
  // loop's start.
  auto looped = sine_frames(4.0 * 22050.0 / 169.0, 1000, 22050, 16000.0);
  std::fill(looped.begin() + 369, looped.end(), int16_t{0});
  f.pool.insert(f.pool.end(), left.begin(), left.end());
  f.pool.insert(f.pool.end(), right.begin(), right.end());
  f.pool.insert(f.pool.end(), looped.begin(), looped.end());
  f.pool.resize(f.pool.size() + 46, 0);
  f.samples = {fx::Sf2Sample{"L", 0, n, 0, 0, 48000, 60, 0, 77, 4},
               fx::Sf2Sample{"R", n, 2 * n, 0, 0, 48000, 60, 0, 88, 2},
               fx::Sf2Sample{"Loop", 2 * n, 2 * n + 1000, 2 * n + 200, 2 * n + 369, 22050, 72, 0, 0, 1}};
  const uint16_t cc10 = 0x0200 | 0x80 | 10;  // bipolar, controller 10
  const uint16_t velocity = 0x0100 | 2;      // negative, note-on velocity
  f.instruments = {
      fx::Sf2Instrument{"Pair",
                        {fx::Sf2Zone{{{fx::kGenPan, static_cast<uint16_t>(-500)}, {fx::kGenSampleId, 0}}, {}},
                         fx::Sf2Zone{{{fx::kGenPan, 500}, {fx::kGenSampleId, 1}}, {}}}},
      fx::Sf2Instrument{"PanCc", {fx::Sf2Zone{{{fx::kGenSampleId, 0}}, {{cc10, 17, 500}}}}},
      fx::Sf2Instrument{"VelFilter", {fx::Sf2Zone{{{fx::kGenSampleId, 0}}, {{velocity, 8, 0}}}}},
      fx::Sf2Instrument{"Loop", {fx::Sf2Zone{{{fx::kGenSampleModes, 1}, {fx::kGenSampleId, 2}}, {}}}}};
  for (uint16_t i = 0; i < 4; ++i)
    f.presets.push_back(fx::Sf2Preset{f.instruments[i].name, i, 0, {fx::Sf2Zone{{{fx::kGenInstrument, i}}, {}}}});
  return f;
}

struct FileCase {
  const char* name;
  std::string file;  // under the scratch directory
  std::optional<uint32_t> preset;
  std::vector<NoteEvent> notes;
  uint32_t blocks;
  // What must hold of the render.
  std::function<void(const Render&, const Render& reference)> expect;
  // The file is refused: no instrument comes to say its note names.
  bool refused = false;
};

constexpr double kVel = 100.5 / 127.0;  // the sample player truncates v * 127
std::size_t secs(double s) { return static_cast<std::size_t>(s * kRate); }

// The largest sample-to-sample step within [from, to).
double largest_step(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double most = 0.0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, v.size()); ++i)
    most = std::max(most, static_cast<double>(std::fabs(v[i] - v[i - 1])));
  return most;
}

TEST_F(SamplerFiles, SoundFontAndSfzFilesSoundAsTheirFormatsHaveThem) {
  const fs::path d = dir_.path;
  fx::write_file(d / "font.sf2", test_font().bytes());
  fx::write_file(d / "tone.wav", fx::sine_wav(440.0, 48000, 48000));
  fx::write_file(d / "sub dir" / "more" / "tone b.wav", fx::sine_wav(440.0, 48000, 48000));
  fx::write_file(d / "short.wav", wav_with_loop(sine_frames(480.0, 12000, 48000, 16383.0), 48000, 2000, 12000));
  fx::write_file(d / "t\xf6ne.wav", fx::sine_wav(440.0, 48000, 48000));
  {
    // The layout of a SoundFont with Ogg Vorbis samples: version 3, its
    // samples flagged compressed; the bytes are not PCM.
    fx::Sf2Font compressed = test_font();
    for (fx::Sf2Sample& sample : compressed.samples) sample.type |= 0x10;
    std::string bytes = compressed.bytes();
    bytes[bytes.find("ifil") + 8] = 3;
    fx::write_file(d / "compressed.sf2", bytes);
  }
  const std::vector<NoteEvent> held = {{0, NoteEvent::On, 60, kVel}};
  const std::vector<NoteEvent> tapped = {{0, NoteEvent::On, 60, kVel}, {20, NoteEvent::Off, 60, 0.0}};
  auto sfz = [&](const char* name, std::string text) {
    fx::write_file(d / name, text);
    return std::string(name);
  };
  auto level_db = [](const Render& r, const Render& ref) {
    return db(rms(r.left, secs(0.1), secs(0.4)) / rms(ref.left, secs(0.1), secs(0.4)));
  };
  auto near_db = [&](double expected) {
    return [&, expected](const Render& r, const Render& ref) { EXPECT_NEAR(level_db(r, ref), expected, 0.5); };
  };
  const std::string reference = sfz("reference.sfz", "<region> sample=tone.wav\n");
  const std::vector<FileCase> cases = {
      {"unlinked pair: each half on its side", "font.sf2", 0, held, 40,
       [](const Render& r, const Render&) {
         const double l = rms(r.left, secs(0.05), secs(0.2)), rr = rms(r.right, secs(0.05), secs(0.2));
         EXPECT_GT(l, 0.05);
         EXPECT_NEAR(db(rr / l), -6.02, 0.5);
       }},
      {"controller-10 pan modulator: centred until a host sends it", "font.sf2", 1, held, 40,
       [](const Render& r, const Render&) {
         const double l = rms(r.left, secs(0.05), secs(0.2)), rr = rms(r.right, secs(0.05), secs(0.2));
         EXPECT_GT(l, 0.05);
         EXPECT_NEAR(db(rr / l), 0.0, 0.1);
       }},
      {"velocity 64 beside 127 under the concave default curve",
       "font.sf2",
       2,
       {{0, NoteEvent::On, 60, 1.0}, {30, NoteEvent::Off, 60, 0.0}, {120, NoteEvent::On, 60, 64.5 / 127.0}},
       200,
       [](const Render& r, const Render&) {
         const double loud = rms(r.left, secs(0.1), secs(0.15));
         const double soft = rms(r.left, at_block(120) + secs(0.1), at_block(120) + secs(0.15));
         EXPECT_GT(loud, 0.05);
         EXPECT_NEAR(db(soft / loud), 40.0 * std::log10(64.0 / 127.0), 0.5);
       }},
      {"loop 17 keys down at 22.05 kHz: no step at the wraps",
       "font.sf2",
       3,
       {{0, NoteEvent::On, 55, kVel}},
       563,
       [](const Render& r, const Render&) {
         const double sustained = rms(r.left, secs(0.5), secs(3.0));
         EXPECT_GT(sustained, 0.05);
         // A sine's largest step is its peak times 2 sin(pi f / rate).
         const double f = 4.0 * 22050.0 / 169.0 * std::exp2(-17.0 / 12.0);
         const double bound = sustained * std::sqrt(2.0) * 2.0 * std::sin(std::numbers::pi * f / kRate);
         EXPECT_LT(largest_step(r.left, secs(0.5), secs(3.0)), bound * 1.05);
       }},
      {"control default_path with a blank, backslashes and a spaced name",
       sfz("control.sfz", "<control> default_path=sub dir\\more\\\n<region> sample=tone b.wav\n"),
       {},
       held,
       40,
       near_db(0.0)},
      {"global scope reaches a region without a group",
       sfz("global.sfz", "<global> volume=-6\n<region> sample=tone.wav\n"),
       {},
       held,
       40,
       near_db(-6.0)},
      {"master scope reaches a region without a group",
       sfz("master.sfz", "<master> volume=-6\n<region> sample=tone.wav\n"),
       {},
       held,
       40,
       near_db(-6.0)},
      {"group scope", sfz("group.sfz", "<group> volume=-6\n<region> sample=tone.wav\n"), {}, held, 40, near_db(-6.0)},
      {"scopes add up in order, the region's own value last",
       sfz("order.sfz", "<global> volume=-3 pan=-100\n<master> volume=-6\n<region> sample=tone.wav pan=0\n"),
       {},
       held,
       40,
       [&](const Render& r, const Render& ref) {
         EXPECT_NEAR(level_db(r, ref), -6.0, 0.5);
         EXPECT_NEAR(db(rms(r.right, secs(0.1), secs(0.4)) / rms(r.left, secs(0.1), secs(0.4))), 0.0, 0.1);
       }},
      {"region envelope overrides the group's release",
       sfz("envelope.sfz", "<group> ampeg_release=0.005\n<region> sample=tone.wav ampeg_release=2\n"),
       {},
       tapped,
       100,
       [](const Render& r, const Render&) {
         // 0.3 s after the note-off a 2 s release still sounds.
         EXPECT_GT(rms(r.left, at_block(20) + secs(0.3), at_block(20) + secs(0.32)), 0.05);
       }},
      {"the sample's smpl loop sustains past its end",
       sfz("smpl.sfz", "<region> sample=short.wav\n"),
       {},
       held,
       250,
       [](const Render& r, const Render&) { EXPECT_GT(rms(r.left, secs(1.0), secs(1.3)), 0.1); }},
      {"hi-hat: the closed one cuts the open one",
       sfz("hats.sfz",
           "<region> sample=tone.wav key=42 group=1 pan=100\n"
           "<region> sample=tone.wav key=46 group=2 off_by=1 pan=-100\n"),
       {},
       {{0, NoteEvent::On, 46, kVel}, {20, NoteEvent::On, 42, kVel}},
       40,
       [](const Render& r, const Render&) {
         EXPECT_GT(rms(r.left, at_block(10), at_block(20)), 0.05);
         EXPECT_LT(rms(r.left, at_block(22), at_block(40)), 1e-4);
         EXPECT_GT(rms(r.right, at_block(22), at_block(40)), 0.05);
       }},
      {"hi-hat: the open one leaves the closed one ringing",
       "hats.sfz",
       {},
       {{0, NoteEvent::On, 42, kVel}, {20, NoteEvent::On, 46, kVel}},
       40,
       [](const Render& r, const Render&) {
         EXPECT_GT(rms(r.right, at_block(22), at_block(40)), 0.05);
         EXPECT_GT(rms(r.left, at_block(22), at_block(40)), 0.05);
       }},
      {"release trigger beside a normal region",
       sfz("release.sfz",
           "<region> sample=tone.wav pan=-100 ampeg_release=0.005\n"
           "<region> sample=tone.wav pan=100 trigger=release\n"),
       {},
       tapped,
       40,
       [](const Render& r, const Render&) {
         EXPECT_GT(rms(r.left, at_block(2), at_block(20)), 0.05);
         EXPECT_LT(rms(r.right, at_block(2), at_block(20)), 1e-6);
         EXPECT_GT(rms(r.right, at_block(22), at_block(40)), 0.05);
       }},
      {"layered regions both sound",
       sfz("layers.sfz", "<region> sample=tone.wav pan=-100\n<region> sample=tone.wav pan=100 volume=-6\n"),
       {},
       held,
       40,
       [](const Render& r, const Render&) {
         const double l = rms(r.left, secs(0.1), secs(0.2)), rr = rms(r.right, secs(0.1), secs(0.2));
         EXPECT_GT(l, 0.05);
         EXPECT_NEAR(db(rr / l), -6.0, 0.5);
       }},
      {"an SFZ loop over whole periods, its end the loop's last frame: no step at the wraps",
       sfz("loop.sfz", "<region> sample=short.wav loop_mode=loop_continuous loop_start=2000 loop_end=3999\n"),
       {},
       held,
       400,
       [](const Render& r, const Render&) {
         const double sustained = rms(r.left, secs(0.5), secs(2.0));
         EXPECT_GT(sustained, 0.05);
         const double bound = sustained * std::sqrt(2.0) * 2.0 * std::sin(std::numbers::pi * 480.0 / kRate);
         EXPECT_LT(largest_step(r.left, secs(0.5), secs(2.0)), bound * 1.05);
       }},
      {"a SoundFont with compressed samples is refused: silence", "compressed.sf2", 0, held, 40,
       [](const Render& r, const Render&) { EXPECT_EQ(rms(r.left, 0, r.left.size()), 0.0); }, true},
      {"a Latin-1 comment and a CP-1252 sample name load and play",
       sfz("latin1.sfz",
           "// caf\xe9 \x93"
           "cr\xe8me\x94\n<region> sample=t\xf6ne.wav\n"),
       {},
       held,
       40,
       near_db(0.0)},
      {"groups 1000, 1001 and 2000: the ride leaves the open hat, the closed hat cuts it",
       sfz("groups.sfz",
           "<region> sample=tone.wav key=42 group=1000 pan=100\n"
           "<region> sample=tone.wav key=46 group=1001 off_by=1000 pan=-100\n"
           "<region> sample=tone.wav key=51 group=2000 pan=100\n"),
       {},
       {{0, NoteEvent::On, 46, kVel}, {10, NoteEvent::On, 51, kVel}, {25, NoteEvent::On, 42, kVel}},
       40,
       [](const Render& r, const Render&) {
         EXPECT_GT(rms(r.left, at_block(12), at_block(25)), 0.05);
         EXPECT_LT(rms(r.left, at_block(27), at_block(40)), 1e-4);
       }},
      {"velocity 64 under the squared curve in an SFZ region",
       "reference.sfz",
       {},
       {{0, NoteEvent::On, 60, 1.0}, {30, NoteEvent::Off, 60, 0.0}, {120, NoteEvent::On, 60, 64.5 / 127.0}},
       200,
       [](const Render& r, const Render&) {
         const double loud = rms(r.left, secs(0.1), secs(0.15));
         const double soft = rms(r.left, at_block(120) + secs(0.1), at_block(120) + secs(0.15));
         EXPECT_NEAR(db(soft / loud), 40.0 * std::log10(64.0 / 127.0), 0.5);
       }},
      {"velocity 64 in the plug-in's older export: linear, as written",
       sfz("old_export.sfz",
           "// Exported by Orvane Sampler\n<control>\ndefault_path=./\n\n<group>\n"
           "<region> sample=tone.wav\n"),
       {},
       {{0, NoteEvent::On, 60, 1.0}, {30, NoteEvent::Off, 60, 0.0}, {120, NoteEvent::On, 60, 64.5 / 127.0}},
       200,
       [](const Render& r, const Render&) {
         const double loud = rms(r.left, secs(0.1), secs(0.15));
         const double soft = rms(r.left, at_block(120) + secs(0.1), at_block(120) + secs(0.15));
         EXPECT_NEAR(db(soft / loud), 20.0 * std::log10(64.0 / 127.0), 0.5);
       }},
  };
  const Render ref = render_file(d / reference, held, 40);
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(*module_);
    std::string json = "{\"version\":1,\"params\":[],\"sampler_instrument_path\":\"" + (d / c.file).string() + "\"";
    if (c.preset) json += ",\"sampler_sf2_preset\":" + std::to_string(*c.preset);
    if (c.refused) {
      // Refused at its header: the load ends at once, and nothing of the
      // file plays (the instance is left with no zones at all).
      InStream in{std::string_view(json + "}")};
      ASSERT_TRUE(s.inst->state()->load(s.inst->plugin(), in.clap()));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      s.inst->pump_main_thread();
      EXPECT_EQ(s.inst->note_name()->count(s.inst->plugin()), 0u);
    } else {
      ASSERT_TRUE(s.load_state(json + "}"));
    }
    c.expect(s.play(c.notes, c.blocks), ref);
  }
}

// ---- a long load asked to stop -----------------------------------------------------------

// Threads of this process.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A sound font whose one preset plays 48 distinct 8 s samples at 44.1 kHz,
// which a 48 kHz load reads and converts for a while.
fx::Sf2Font long_font() {
  fx::Sf2Font f;
  constexpr uint32_t kFrames = 8 * 44100;
  fx::Sf2Instrument inst{"Long", {}};
  uint32_t x = 99;
  for (uint16_t z = 0; z < 48; ++z) {
    const auto start = static_cast<uint32_t>(f.pool.size());
    for (uint32_t i = 0; i < kFrames; ++i) {
      x = x * 1664525u + 1013904223u;
      f.pool.push_back(static_cast<int16_t>(static_cast<int32_t>(x >> 16) - 32768) / 8);
    }
    f.pool.resize(f.pool.size() + 46, 0);
    f.samples.push_back(
        fx::Sf2Sample{"s" + std::to_string(z), start, start + kFrames, start + 100, start + kFrames - 100, 44100});
    const auto key = static_cast<uint8_t>(z + 40);
    inst.zones.push_back(fx::Sf2Zone{{{fx::kGenKeyRange, fx::range(key, key)}, {fx::kGenSampleId, z}}, {}});
  }
  f.instruments = {inst};
  f.presets = {fx::Sf2Preset{"Long", 0, 0, {fx::Sf2Zone{{{fx::kGenInstrument, 0}}, {}}}}};
  return f;
}

std::string state_naming(const fs::path& file, const std::string& params = "[]") {
  std::string json = "{\"version\":1,\"params\":" + params;
  if (!file.empty()) {
    json += ",\"sampler_instrument_path\":\"";
    for (char c : file.string()) {
      if (c == '"' || c == '\\') json.push_back('\\');
      json.push_back(c);
    }
    json += "\"";
  }
  return json + "}";
}

TEST_F(SamplerFiles, ALongLoadEndsAtOnceWhenDestroyedReplacedOrRestoredOver) {
  const fs::path big = dir_.path / "long.sf2";
  fx::write_file(big, long_font().bytes());
  fx::write_file(dir_.path / "tone.wav", fx::sine_wav(440.0, 48000, 48000));
  const fs::path small = dir_.path / "small.sfz";
  fx::write_file(small, "<region> sample=tone.wav\n");
  const std::size_t threads_before = thread_count();

  // The whole load, uncancelled, gives the moments to cut in at.
  double whole = 0.0;
  {
    Session s(*module_);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.load_file(big));
    whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  enum class Action { Destroy, SecondLoad, StateLoad };
  struct Case {
    const char* name;
    Action action;
    double at;  // fraction of the whole load
  };
  std::vector<Case> cases;
  for (double at : {0.1, 0.5, 0.9}) {
    cases.push_back({"destroy", Action::Destroy, at});
    cases.push_back({"a second load", Action::SecondLoad, at});
    cases.push_back({"a state load without an instrument", Action::StateLoad, at});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.at));
    double returned_in = 0.0;
    {
      Session s(*module_);
      InStream in{std::string_view(state_naming(big))};
      ASSERT_TRUE(s.inst->state()->load(s.inst->plugin(), in.clap()));
      std::this_thread::sleep_for(std::chrono::duration<double>(whole * c.at));
      // A load that ran faster this time may have ended already: then there
      // is nothing left to stop, and what it installed stays.
      s.inst->pump_main_thread();
      const bool finished = s.host.count(HostCallKind::note_name_changed) > 0;
      const auto t0 = std::chrono::steady_clock::now();
      switch (c.action) {
        case Action::Destroy:
          s.inst->stop_processing();
          s.inst->deactivate();
          s.inst->destroy();
          returned_in = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
          break;
        case Action::SecondLoad: {
          s.host.clear_calls();
          // The second state carries its own gain: the stopped load leaves
          // it, and the instrument it names, as the state has them.
          InStream second{std::string_view(state_naming(small, "[0.5]"))};
          ASSERT_TRUE(s.inst->state()->load(s.inst->plugin(), second.clap()));
          returned_in = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
          // The second instrument plays.
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (s.host.count(HostCallKind::note_name_changed) == 0 && std::chrono::steady_clock::now() < until) {
            s.inst->pump_main_thread();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          s.block(nullptr);
          const Render r = s.play({{0, NoteEvent::On, 60, kVel}}, 20);
          EXPECT_GT(rms(r.left, at_block(2), at_block(20)), 0.05) << "the second load does not play";
          const std::string saved = s.save_state();
          EXPECT_NE(saved.find("\"params\":[0.5,"), std::string::npos) << saved;
          EXPECT_NE(saved.find(small.string()), std::string::npos) << saved;
          EXPECT_EQ(saved.find(big.string()), std::string::npos) << saved;
          break;
        }
        case Action::StateLoad: {
          InStream restore{std::string_view(state_naming({}))};
          ASSERT_TRUE(s.inst->state()->load(s.inst->plugin(), restore.clap()));
          returned_in = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
          // Nothing of the stopped load plays, however long one waits.
          std::this_thread::sleep_for(std::chrono::duration<double>(whole * 0.5));
          s.inst->pump_main_thread();
          s.block(nullptr);
          const Render r = s.play({{0, NoteEvent::On, 60, kVel}}, 10);
          if (!finished) {
            EXPECT_EQ(rms(r.left, 0, r.left.size()), 0.0) << "the stopped load's instrument plays";
          }
          break;
        }
      }
    }
    if (std::getenv("ORVANE_PRINT_TIMES") != nullptr)
      std::printf("%-36s at %2.0f %%: returned in %6.1f ms (whole load %.0f ms)\n", c.name, c.at * 100.0,
                  returned_in * 1e3, whole * 1e3);
    // The request waits for the stop, not for the load: a tenth of the
    // target's tenfold, loose enough for a busy machine and the sanitizers.
    EXPECT_LT(returned_in, 1.0);
    // No thread of the load is left once the instance is gone.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (thread_count() > threads_before && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(thread_count(), threads_before);
  }
}

}  // namespace
}  // namespace orvane::testhost
