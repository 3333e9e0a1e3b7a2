// The drum sampler through the real orvane.clap and the test host: a kit the
// test writes plays from CLAP notes on its class's port, exactly the reported
// latency after each event; chokes fade; kit reloads, host resets and ports
// without buffers leave the audio thread without heap operations; every host
// notification arrives on the main thread and a kit change asks no restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/test_host.h"
#include "download_fixture.h"
#include "kit_fixture.h"
#include "support/wait.h"
#include "support/wav_file.h"

namespace orvane::testhost {
namespace {

namespace fs = std::filesystem;
using drums::testing::TempDir;
using drums::testing::TwoPieceKit;

constexpr const char* kId = "com.orvane.drums";
constexpr uint32_t kFrames = 2048;

std::string state_for(const TwoPieceKit& kit, const std::string& params) {
  return "{\"version\":1,\"kit_path\":\"" + kit.kit + "\",\"midimap_path\":\"" + kit.midimap +
         "\",\"state_id\":\"\",\"params\":[" + params + "]}";
}

clap_event_note_t choke_event(int16_t key, uint32_t time) {
  clap_event_note_t e = note_on_event(key, 0.0, time);
  e.header.type = CLAP_EVENT_NOTE_CHOKE;
  return e;
}

class DrumsModule : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    module_ = std::move(*loaded);
    inst_ = Instance::create(*module_, host_, kId);
    ASSERT_NE(inst_, nullptr);
    ASSERT_TRUE(inst_->init());
  }
  void TearDown() override {
    inst_.reset();
    module_.reset();
  }

  bool load_state(const std::string& text) {
    InStream in(text);
    return inst_->state()->load(inst_->plugin(), in.clap());
  }

  std::vector<Channels> block(const InputQueue* events = nullptr, const BlockOptions& options = {}) {
    std::vector<Channels> in;
    std::vector<Channels> out(8, Channels(2, std::vector<float>(kFrames, 9.0f)));
    inst_->process_block(kFrames, in, out, events, nullptr, options);
    return out;
  }

  // Plays a probe note until the kit sounds (at most 20 s), then resets.
  bool wait_until_playing() {
    for (int i = 0; i < 400; ++i) {
      inst_->pump_main_thread();
      InputQueue q;
      q.push(note_on_event(36, 1.0, 0));
      const auto out = block(&q);
      if (out[0][0][kFrames - 1] != 0.0f) {
        inst_->reset();
        block();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  Host host_;
  std::unique_ptr<Module> module_;
  std::unique_ptr<Instance> inst_;
};

TEST_F(DrumsModule, AKitPlaysOnItsPortsTheLatencyAfterEachEvent) {
  TempDir dir;
  TwoPieceKit kit(dir, 24000);
  // Humanize 0, Bleed 50 %, limiter off.
  ASSERT_TRUE(load_state(state_for(kit, "[5,0.0],[7,50.0],[8,0.0]")));
  ASSERT_TRUE(inst_->activate(48000, 1, kFrames));
  ASSERT_TRUE(inst_->start_processing());
  ASSERT_EQ(inst_->latency()->get(inst_->plugin()), 960u);
  ASSERT_TRUE(wait_until_playing());

  InputQueue q;
  q.push(note_on_event(36, 1.0, 100));
  q.push(note_on_event(38, 1.0, 200));
  const auto out = block(&q);
  // Kick on port 0: the close microphone centre and full, OHL left and OHR
  // right at the bleed amount.
  EXPECT_EQ(out[0][0][1059], 0.0f);
  EXPECT_FLOAT_EQ(out[0][0][1060], 0.5f + 0.25f * 0.5f);
  EXPECT_FLOAT_EQ(out[0][1][1060], 0.5f + 0.125f * 0.5f);
  // Snare on port 1, its velocity lowered by the carry-over to 0.875.
  EXPECT_EQ(out[1][0][1159], 0.0f);
  EXPECT_FLOAT_EQ(out[1][0][1160], 0.875f * (0.5f + 0.25f * 0.5f));
  EXPECT_FLOAT_EQ(out[1][1][1160], 0.875f * (0.5f + 0.125f * 0.5f));
  for (size_t port = 2; port < 8; ++port) EXPECT_EQ(out[port][0][kFrames - 1], 0.0f) << port;

  // A host choke fades the kick over 3264 samples.
  InputQueue choke;
  choke.push(choke_event(36, 0));
  const auto faded = block(&choke);
  EXPECT_FLOAT_EQ(faded[0][0][0], 0.625f);
  EXPECT_NEAR(faded[0][0][1632], 0.625f * 0.5f, 1e-6f);
  const auto next = block();
  EXPECT_GT(next[0][0][3263 - kFrames], 0.0f);
  EXPECT_EQ(next[0][0][3264 - kFrames], 0.0f);
  EXPECT_GT(next[1][0][3264 - kFrames], 0.0f) << "the snare plays on";
}

TEST_F(DrumsModule, ReloadsResetsAndMissingBuffersNeitherAllocateNorFree) {
  TempDir a_dir, b_dir;
  TwoPieceKit a(a_dir, 48000), b(b_dir, 48000);
  ASSERT_TRUE(load_state(state_for(a, "[5,50.0],[11,128.0]")));
  ASSERT_TRUE(inst_->activate(48000, 1, kFrames));
  ASSERT_TRUE(inst_->start_processing());
  ASSERT_TRUE(wait_until_playing());
  host_.clear_calls();

  // Queues built first: the host's own allocations are not the plug-in's.
  std::vector<std::unique_ptr<InputQueue>> queues;
  for (int i = 0; i < 8; ++i) {
    auto q = std::make_unique<InputQueue>();
    for (uint32_t n = 0; n < 32; ++n) q->push(note_on_event(n % 2 == 0 ? 36 : 38, 0.9, n * 7));
    queues.push_back(std::move(q));
  }
  const std::string states[] = {state_for(b, "[5,50.0]"), state_for(a, "[5,50.0]")};
  BlockOptions broken;
  broken.faults.push_back({false, 3, BufferFault::null_data32});

  inst_->expect_no_alloc_after_warmup(2);
  for (int round = 0; round < 6; ++round) {
    // A kit change while active: loads in the background, no restart.
    ASSERT_TRUE(load_state(states[round % 2]));
    for (int i = 0; i < 40; ++i) {
      block(queues[static_cast<size_t>(i) % queues.size()].get(), i % 9 == 4 ? broken : BlockOptions{});
      if (i % 13 == 6) inst_->reset();
      if (i % 5 == 0) inst_->pump_main_thread();
      if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  inst_->stop_alloc_check();
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::request_restart), 0u);
  EXPECT_GT(host_.count(HostCallKind::note_name_changed), 0u);
  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::note_name_changed, HostCallKind::latency_changed,
                                        HostCallKind::state_mark_dirty, HostCallKind::params_rescan}));

  // After the module's deinit no thread of its decoding pool is left.
  inst_.reset();
  module_.reset();
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    EXPECT_FALSE(comm.starts_with("drums-") || comm.starts_with("orvane-decode")) << comm;
  }
}

TEST_F(DrumsModule, ProcessNeitherAllocatesNorFreesWhileAnotherInstanceDownloadsAndLoadsAKit) {
  TempDir dir;
  TwoPieceKit kit(dir, 48000);
  ASSERT_TRUE(load_state(state_for(kit, "[5,0.0]")));
  ASSERT_TRUE(inst_->activate(48000, 1, kFrames));
  ASSERT_TRUE(inst_->start_processing());
  ASSERT_TRUE(wait_until_playing());
  auto notes = std::make_unique<InputQueue>();
  for (uint32_t n = 0; n < 32; ++n) notes->push(note_on_event(n % 2 == 0 ? 36 : 38, 0.9, n * 31));

  drums::testing::DownloadWorld world;
  world.server->set_route(drums::testing::kVuvArchive, {.body = drums::testing::vuv_kit_zip(48000)});
  inst_->expect_no_alloc_after_warmup(2);
  {
    drums::KitDownload download("VUV", "full", world.settings);
    for (int i = 0; i < 4000 && download.progress()->load() != 200; ++i) {
      block(i % 4 == 0 ? notes.get() : nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::optional<drums::DownloadOutcome> outcome = download.slot()->take();
    ASSERT_TRUE(outcome && outcome->ok) << (outcome ? outcome->text : "no outcome");
    drums::DrumEngine other;
    other.loader().resample(48000.0f);
    other.loader().start(outcome->text);
    for (int i = 0; i < 4000 && other.loading.load(); ++i) {
      block(i % 4 == 0 ? notes.get() : nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(other.loaded.load());
  }
  inst_->stop_alloc_check();
}

// A host that gives the drum sampler its main output port alone, as the
// reference host does: every instrument plays there, the snare with the
// kick, exactly as the two ports' sum of a host that gives all eight.
TEST_F(DrumsModule, InAHostWithOneOutputPortEveryInstrumentPlaysOnTheMainOutput) {
  TempDir dir;
  TwoPieceKit kit(dir, 24000);
  // Humanize 0, Bleed 50 %, limiter off: both sessions play alike.
  const std::string state = state_for(kit, "[5,0.0],[7,50.0],[8,0.0]");
  std::vector<Channels> played[2];
  for (const uint32_t ports : {8u, 1u}) {
    Host host;
    auto inst = Instance::create(*module_, host, kId);
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->init());
    InStream in(state);
    ASSERT_TRUE(inst->state()->load(inst->plugin(), in.clap()));
    ASSERT_TRUE(inst->activate(48000, 1, kFrames));
    ASSERT_TRUE(inst->start_processing());
    const auto run = [&](const InputQueue* q) {
      std::vector<Channels> none;
      std::vector<Channels> out(ports, Channels(2, std::vector<float>(kFrames, 9.0f)));
      inst->process_block(kFrames, none, out, q);
      return out;
    };
    bool sounded = false;
    for (int i = 0; i < 400 && !sounded; ++i) {
      inst->pump_main_thread();
      InputQueue probe;
      probe.push(note_on_event(36, 1.0, 0));
      sounded = run(&probe)[0][0][kFrames - 1] != 0.0f;
      if (!sounded) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(sounded) << ports << " ports";
    inst->reset();
    run(nullptr);
    InputQueue q;
    q.push(note_on_event(36, 1.0, 100));
    q.push(note_on_event(38, 1.0, 200));
    played[ports == 1 ? 1 : 0] = run(&q);
    inst->stop_processing();
    inst->deactivate();
  }
  const std::vector<Channels>& all = played[0];
  const std::vector<Channels>& main_only = played[1];
  // All ports: the kick on port 0 and the snare on port 1, as before.
  EXPECT_EQ(all[0][0][1159], all[0][0][1060]) << "no snare on the kick's port";
  EXPECT_GT(all[1][0][1160], 0.0f);
  // One port: both on it, the snare at 0.875 after the kick.
  EXPECT_FLOAT_EQ(main_only[0][0][1060], 0.5f + 0.25f * 0.5f);
  EXPECT_GT(main_only[0][0][1160], main_only[0][0][1159]) << "the snare is silent in a one-port host";
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t i = 0; i < kFrames; ++i)
      ASSERT_NEAR(main_only[0][c][i], all[0][c][i] + all[1][c][i], 1e-6f) << "channel " << c << " frame " << i;
}

// A kit archive that lacks the variation's kit XML installs nothing and
// leaves nothing in the cache; a folder an older install left half done
// (samples, no kit XML) does not keep the correct archive out: it installs,
// and the kit plays from it.
TEST_F(DrumsModule, AnIncompleteArchiveLeavesNothingAndTheCorrectOneThenInstallsAndPlays) {
  drums::testing::DownloadWorld world;
  world.server->set_route(drums::testing::kVuvArchive, {.body = drums::testing::vuv_kit_zip(24000, false)});
  const drums::DownloadOutcome incomplete = world.run("VUV", "full");
  EXPECT_FALSE(incomplete.ok);
  EXPECT_EQ(incomplete.text, "No drumkit XML found for VUV (full)");
  for (const auto& e : fs::directory_iterator(world.kits())) ADD_FAILURE() << "left in the cache: " << e.path();

  // What the old install left: the samples unpacked, no kit XML.
  fs::create_directories(world.kits() / "VUVKit" / "Kick");
  std::ofstream(world.kits() / "VUVKit" / "Kick" / "soft-close.wav") << "RIFF";
  world.server->set_route(drums::testing::kVuvArchive, {.body = drums::testing::vuv_kit_zip(24000)});
  const drums::DownloadOutcome correct = world.run("VUV", "full");
  ASSERT_TRUE(correct.ok) << correct.text;
  EXPECT_EQ(correct.text, (world.kits() / "VUVKit" / "VUVKit_full.xml").string());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(world.kits())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"VUVKit"});

  const std::string midimap = (world.kits() / "VUVKit" / "Midimap_full.xml").string();
  ASSERT_TRUE(load_state("{\"version\":1,\"kit_path\":\"" + correct.text + "\",\"midimap_path\":\"" + midimap +
                         "\",\"state_id\":\"\",\"params\":[[5,0.0],[7,50.0],[8,0.0]]}"));
  ASSERT_TRUE(inst_->activate(48000, 1, kFrames));
  ASSERT_TRUE(inst_->start_processing());
  ASSERT_TRUE(wait_until_playing());
  InputQueue q;
  q.push(note_on_event(36, 1.0, 100));
  q.push(note_on_event(38, 1.0, 200));
  const auto out = block(&q);
  EXPECT_FLOAT_EQ(out[0][0][1060], 0.5f + 0.25f * 0.5f) << "the kick, from the replaced folder's samples";
  EXPECT_GT(out[1][0][1160], 0.0f) << "the snare";
}

// A kick recorded by thirteen microphones, every file a 480 Hz cosine at 48 kHz
// of `seconds` seconds, the close microphone main; note 36 plays it.
struct ThirteenMicKit {
  ThirteenMicKit(const TempDir& dir, double seconds) {
    const drums::testing::fs::path root = dir.path() / "Big";
    kit = (root / "kit.xml").string();
    midimap = (root / "midimap.xml").string();
    frames = static_cast<uint32_t>(seconds * 48000.0);
    std::vector<float> sine(frames);
    for (uint32_t i = 0; i < frames; ++i)
      sine[i] = 0.25f * static_cast<float>(std::cos(2.0 * 3.14159265358979 * 480.0 * i / 48000.0));
    std::string channels, maps, files;
    for (int m = 0; m < 13; ++m) {
      const std::string name = m == 0 ? "Kick" : "Amb" + std::to_string(m);
      drums::testing::write_float_wav(root / "Kick" / (name + ".wav"), 48000, {sine});
      channels += "<channel name=\"" + name + "\"/>";
      maps += "<channelmap in=\"" + name + "\" out=\"" + name + "\"" + (m == 0 ? " main=\"true\"" : "") + "/>";
      files += "<audiofile channel=\"" + name + "\" file=\"" + name + ".wav\" filechannel=\"1\"/>";
    }
    drums::testing::write_text(root / "Kick" / "Kick.xml",
                               "<?xml version=\"1.0\"?>\n<instrument version=\"2.0\" name=\"Kick\"><samples>"
                               "<sample name=\"hit\" power=\"1.0\">" +
                                   files + "</sample></samples></instrument>\n");
    drums::testing::write_text(
        root / "kit.xml", "<?xml version=\"1.0\"?>\n<drumkit name=\"Big\" samplerate=\"48000\"><channels>" + channels +
                              "</channels><instruments><instrument name=\"Kick\" file=\"Kick/Kick.xml\">" + maps +
                              "</instrument></instruments></drumkit>\n");
    drums::testing::write_text(root / "midimap.xml",
                               "<?xml version=\"1.0\"?>\n<midimap><map note=\"36\" instr=\"Kick\"/></midimap>\n");
  }
  std::string kit;
  std::string midimap;
  uint32_t frames = 0;
};

// A rate change reaches a loaded multi-microphone kit without holding the
// host's main thread: activate returns at once, the audio thread neither
// allocates nor frees while the kit is converted in the background, no hit
// sounds at the old rate's pitch, and once converted the kit plays at its
// recorded pitch and length.
TEST_F(DrumsModule, ARateChangeConvertsTheKitInTheBackgroundAndItPlaysAtPitch) {
  TempDir dir;
  const ThirteenMicKit kit(dir, 3.0);
  ASSERT_TRUE(load_state("{\"version\":1,\"kit_path\":\"" + kit.kit + "\",\"midimap_path\":\"" + kit.midimap +
                         "\",\"state_id\":\"\",\"params\":[[5,0.0],[7,50.0],[8,0.0]]}"));
  ASSERT_TRUE(inst_->activate(48000, 1, kFrames));
  ASSERT_TRUE(inst_->start_processing());
  ASSERT_TRUE(wait_until_playing());
  inst_->stop_processing();
  inst_->deactivate();

  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(inst_->activate(96000, 1, kFrames));
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 50);
  ASSERT_TRUE(inst_->start_processing());

  InputQueue note;
  note.push(note_on_event(36, 1.0, 0));
  inst_->expect_no_alloc_after_warmup(1);
  // A note every block until one sounds: that block's note is the first hit
  // (the onset lies one latency, 1920 frames, into its block).
  std::vector<float> heard;
  for (int i = 0; i < 2000 && heard.empty(); ++i) {
    const auto out = block(&note);
    const std::vector<float>& left = out[0][0];
    if (std::any_of(left.begin(), left.end(), [](float x) { return x != 0.0f; })) heard = left;
    inst_->pump_main_thread();
    if (heard.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(heard.empty()) << "the kit never played after the rate change";
  while (heard.size() < 2 * kit.frames + 4 * kFrames) {
    const auto out = block();
    heard.insert(heard.end(), out[0][0].begin(), out[0][0].end());
  }
  inst_->stop_alloc_check();

  const auto onset =
      static_cast<size_t>(std::find_if(heard.begin(), heard.end(), [](float x) { return x != 0.0f; }) - heard.begin());
  EXPECT_EQ(onset, 1920u) << "the latency at 96 kHz";
  size_t end = heard.size();
  while (end > onset && heard[end - 1] == 0.0f) --end;
  // Converted, the hit lasts its recorded 3 s: twice as many frames.
  EXPECT_NEAR(static_cast<double>(end - onset), 2.0 * kit.frames, 0.01 * kit.frames);
  // 480 Hz: rising zero crossings over a second from 0.1 s in.
  int rising = 0;
  for (size_t i = onset + 9600; i < onset + 9600 + 96000; ++i) rising += heard[i - 1] < 0.0f && heard[i] >= 0.0f;
  EXPECT_NEAR(rising, 480, 2);
}

TEST_F(DrumsModule, StateAndNoteNames) {
  TempDir dir;
  TwoPieceKit kit(dir);
  OutStream fresh;
  ASSERT_TRUE(inst_->state()->save(inst_->plugin(), fresh.clap()));
  const std::string text(fresh.bytes().begin(), fresh.bytes().end());
  EXPECT_TRUE(
      text.starts_with("{\"version\":1,\"kit_path\":\"\",\"midimap_path\":\"\",\"variation\":\"\","
                       "\"state_id\":\"\",\"active_channels\":0,\"params\":[[0,0.0],[1,1.0],"))
      << text;
  EXPECT_TRUE(text.ends_with("[25,0.0]]}")) << text;
  EXPECT_FALSE(load_state("{\"version\":1,\"kit_path\":\"\",\"midimap_path\":\"\",\"params\":[]}"))
      << "state_id is required";
  EXPECT_FALSE(
      load_state("{\"version\":1,\"kit_path\":\"\",\"midimap_path\":\"\",\"state_id\":\"\",\"params\":[[0,null]]}"));
  ASSERT_TRUE(load_state(state_for(kit, "[13,1.0],[26,1.0]")));
  double bypass = 0.0;
  ASSERT_TRUE(inst_->params()->get_value(inst_->plugin(), 13, &bypass));
  EXPECT_EQ(bypass, 1.0);

  // Activation loads the stored kit and MIDI map: note names sorted by note.
  ASSERT_TRUE(inst_->activate(44100, 1, 512));
  inst_->pump_main_thread();
  EXPECT_EQ(inst_->latency()->get(inst_->plugin()), 882u);
  const clap_plugin_note_name_t* names = inst_->note_name();
  ASSERT_EQ(names->count(inst_->plugin()), 2u);
  clap_note_name_t n{};
  ASSERT_TRUE(names->get(inst_->plugin(), 0, &n));
  EXPECT_EQ(n.key, 36);
  EXPECT_STREQ(n.name, "Kick");
  EXPECT_EQ(n.channel, -1);
  EXPECT_FALSE(names->get(inst_->plugin(), 2, &n));
  inst_->deactivate();
  // A new rate changes the latency: the host hears of it during activation.
  host_.clear_calls();
  ASSERT_TRUE(inst_->activate(48000, 1, 512));
  EXPECT_EQ(host_.count(HostCallKind::latency_changed), 1u);
  EXPECT_EQ(inst_->latency()->get(inst_->plugin()), 960u);
}

// Both decoding pools busy (a kit here, an SFZ instrument in a sample player
// beside it): after the module's deinit the process has the threads it had
// before either load, whichever pool ends first.
TEST_F(DrumsModule, NoDecodingThreadOutlivesDeinitWithAKitAndAnSfzLoaded) {
  const std::set<std::string> before = testsupport::thread_ids();
  TempDir dir;
  TwoPieceKit kit(dir, 48000);
  std::string sfz;
  for (int i = 0; i < 16; ++i) {
    const std::string name = "s" + std::to_string(i) + ".wav";
    testsupport::write_sine_wav(dir.path() / name, 48000);
    sfz += "<region> sample=" + name + " key=" + std::to_string(40 + i) + "\n";
  }
  std::ofstream(dir.path() / "inst.sfz") << sfz;

  ASSERT_TRUE(load_state(state_for(kit, "[5,0.0]")));
  ASSERT_TRUE(inst_->activate(48000, 1, kFrames));
  ASSERT_TRUE(inst_->start_processing());
  ASSERT_TRUE(wait_until_playing());
  {
    Host sampler_host;  // its own threads end with it, before the count
    std::unique_ptr<Instance> sampler = Instance::create(*module_, sampler_host, "com.orvane.sampler");
    ASSERT_NE(sampler, nullptr);
    ASSERT_TRUE(sampler->init());
    OutStream saved;
    ASSERT_TRUE(sampler->state()->save(sampler->plugin(), saved.clap()));
    std::string state(saved.bytes().begin(), saved.bytes().end());
    ASSERT_TRUE(state.ends_with("}")) << state;
    state.insert(state.size() - 1, ",\"sampler_instrument_path\":\"" + (dir.path() / "inst.sfz").string() + "\"");
    InStream in(state);
    ASSERT_TRUE(sampler->state()->load(sampler->plugin(), in.clap()));
    ASSERT_TRUE(sampler->activate(44100, 1, 256));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sampler->deactivate();
  }
  inst_.reset();
  module_.reset();

  std::set<std::string> after;
  testsupport::eventually([&] { return (after = testsupport::thread_ids()) == before; },
                          std::chrono::milliseconds(1000));
  std::string extra;
  for (const std::string& id : after) {
    if (before.contains(id)) continue;
    std::string comm;
    std::getline(std::ifstream("/proc/self/task/" + id + "/comm"), comm);
    extra += id + " (" + comm + ") ";
  }
  EXPECT_EQ(after, before) << "left: " << extra;
}

// Files that fail to load: each reaches a host that offers clap.log once,
// naming the file, never from the audio thread; the state keeps naming the
// kit and map it was given, so once the files are back the same state plays.
// A host without the log loads the same states as before.
TEST(DrumsBrokenFiles, EachFailedFileReachesTheHostLogOnceAndTheStateKeepsItsPaths) {
  keep_ffmpeg_loaded();  // a sample that is not audio reaches FFmpeg
  auto loaded = Module::load(ORVANE_MODULE_PATH);
  ASSERT_TRUE(loaded) << loaded.error();
  std::unique_ptr<Module> module = std::move(*loaded);
  struct Case {
    const char* what;
    // Breaks the kit on disk; the file the log must name.
    std::function<std::string(const TwoPieceKit&)> spoil;
    // The kit file itself is gone: nothing plays until it is back.
    bool kit_gone = false;
  };
  const fs::path hidden_suffix = ".away";
  const std::vector<Case> cases = {
      {"kit file missing",
       [&](const TwoPieceKit& k) {
         fs::rename(k.kit, k.kit + hidden_suffix.string());
         return k.kit;
       },
       true},
      {"a 1-byte WAV",
       [](const TwoPieceKit& k) {
         const fs::path wav = fs::path(k.kit).parent_path() / "Snare" / "hard-close.wav";
         std::ofstream(wav, std::ios::binary | std::ios::trunc) << 'R';
         return wav.string();
       }},
      {"a WAV missing",
       [](const TwoPieceKit& k) {
         const fs::path wav = fs::path(k.kit).parent_path() / "Kick" / "soft-oh.wav";
         fs::remove(wav);
         return wav.string();
       }},
      {"MIDI map missing",
       [&](const TwoPieceKit& k) {
         fs::rename(k.midimap, k.midimap + hidden_suffix.string());
         return k.midimap;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TwoPieceKit kit(dir);
    const std::string named = c.spoil(kit);
    const std::string state = state_for(kit, "");
    for (const bool with_log : {true, false}) {
      SCOPED_TRACE(with_log ? "host with clap.log" : "host without clap.log");
      Host host;
      if (!with_log) host.set_extension_mode("clap.log", ExtensionMode::absent);
      auto inst = Instance::create(*module, host, kId);
      ASSERT_NE(inst, nullptr);
      ASSERT_TRUE(inst->init());
      ASSERT_TRUE(inst->activate(48000, 1, 512));
      InStream in(state);
      ASSERT_TRUE(inst->state()->load(inst->plugin(), in.clap()));
      // The load runs on its own threads: wait for it to end.
      ASSERT_TRUE(testsupport::eventually(
          [&] {
            inst->pump_main_thread();
            return with_log ? host.count(HostCallKind::log) > 0 : true;
          },
          std::chrono::milliseconds(20000)));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      inst->pump_main_thread();
      const std::vector<HostCall> lines = host.calls_of(HostCallKind::log);
      if (with_log) {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find(named), std::string::npos) << lines[0].text;
        EXPECT_FALSE(lines[0].on_audio_thread);
      } else {
        EXPECT_TRUE(lines.empty());
      }
      // Saved again, the state names the same kit and map.
      OutStream out;
      ASSERT_TRUE(inst->state()->save(inst->plugin(), out.clap()));
      const std::string saved(out.bytes().begin(), out.bytes().end());
      EXPECT_EQ(saved.rfind(state.substr(0, state.find(",\"state_id\"")), 0), 0u) << saved;
      inst->deactivate();
    }
  }
  // The missing kit comes back: the state saved while it was gone plays.
  TempDir dir;
  TwoPieceKit kit(dir);
  fs::rename(kit.kit, kit.kit + ".away");
  std::string saved;
  {
    Host host;
    auto inst = Instance::create(*module, host, kId);
    ASSERT_TRUE(inst->init());
    ASSERT_TRUE(inst->activate(48000, 1, kFrames));
    InStream in(state_for(kit, ""));
    ASSERT_TRUE(inst->state()->load(inst->plugin(), in.clap()));
    inst->pump_main_thread();
    OutStream out;
    ASSERT_TRUE(inst->state()->save(inst->plugin(), out.clap()));
    saved.assign(out.bytes().begin(), out.bytes().end());
    inst->deactivate();
  }
  fs::rename(kit.kit + ".away", kit.kit);
  Host host;
  auto inst = Instance::create(*module, host, kId);
  ASSERT_TRUE(inst->init());
  ASSERT_TRUE(inst->activate(48000, 1, kFrames));
  InStream in(saved);
  ASSERT_TRUE(inst->state()->load(inst->plugin(), in.clap()));
  ASSERT_TRUE(inst->start_processing());
  bool sounded = false;
  for (int i = 0; i < 400 && !sounded; ++i) {
    inst->pump_main_thread();
    InputQueue q;
    q.push(note_on_event(36, 1.0, 0));
    std::vector<Channels> none;
    std::vector<Channels> outs(8, Channels(2, std::vector<float>(kFrames, 0.0f)));
    inst->process_block(kFrames, none, outs, &q, nullptr, {});
    sounded = outs[0][0][kFrames - 1] != 0.0f;
    if (!sounded) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(sounded) << "the kit, back on disk, plays from the saved state";
  inst->stop_processing();
  inst->deactivate();
}

}  // namespace
}  // namespace orvane::testhost
