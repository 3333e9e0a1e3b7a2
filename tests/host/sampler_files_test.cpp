// Instrument files played through orvane.clap as a host plays them: the
// sample player's own instruments and saved states render exactly as recorded,
// and SoundFont and SFZ files made here sound as their formats have them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
  uint8_t key;    // the controller for Cc
  double value;   // velocity 0..1, or the controller value 0..127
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

  clap_process_status block(Render* out, const InputQueue* events = nullptr) {
    std::vector<Channels> inputs;
    std::vector<Channels> outputs(1, Channels(2, std::vector<float>(kBlock, 0.0f)));
    const clap_process_status status = inst->process_block(kBlock, inputs, outputs, events);
    if (out != nullptr) {
      out->left.insert(out->left.end(), outputs[0][0].begin(), outputs[0][0].end());
      out->right.insert(out->right.end(), outputs[0][1].begin(), outputs[0][1].end());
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
    {0, NoteEvent::On, 60, 0.8},  {4, NoteEvent::On, 64, 0.45}, {6, NoteEvent::Off, 60, 0.0},
    {8, NoteEvent::On, 42, 1.0},  {10, NoteEvent::On, 46, 0.7}, {12, NoteEvent::On, 50, 0.9},
    {14, NoteEvent::On, 44, 0.6}, {18, NoteEvent::Off, 64, 0.0}, {20, NoteEvent::Off, 42, 0.0},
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
  if (std::getenv("ORVANE_PRINT_DIGESTS") != nullptr) {
    std::printf("own instrument %llu\nsaved state %llu\n", static_cast<unsigned long long>(digest(plain)),
                static_cast<unsigned long long>(digest(restored)));
  }
  EXPECT_EQ(digest(plain), kOwnInstrumentDigest);
  EXPECT_EQ(digest(restored), kOwnStateDigest);
}

}  // namespace
}  // namespace orvane::testhost
