// The equalizer with its editor, driven through the real factory in-process
// by the test host as a DAW drives it, with a stand-in window that hands the
// test the instance's shared state as a real window hands it to the editor:
// meters and spectra while the editor is open (and nothing while it is
// closed), the band curve and spectrum on the billboard, the focused band's
// gain curve, the band dynamic gains, presets, and editor gestures as the
// host hears them.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/dsp/analysis/spectrum_analyzer.h"
#include "common/framework/billboard.h"
#include "common/framework/preset_files.h"
#include "common/framework/window_shell.h"
#include "host/test_host.h"
#include "module/plugin_table.h"
#include "plugins/equalizer/gestures.h"
#include "plugins/equalizer/params.h"
#include "plugins/equalizer/presets.h"
#include "plugins/equalizer/shared_state.h"

namespace orvane::equalizer {
namespace {

using testhost::Channels;
using testhost::gesture_begin_event;
using testhost::gesture_end_event;
using testhost::Host;
using testhost::HostCallKind;
using testhost::InputQueue;
using testhost::Instance;
using testhost::Module;
using testhost::OutputQueue;
using testhost::param_value_event;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;

// ---- the process's billboard -------------------------------------------------------------

std::string g_board_name;

// Attached once per process; every instance created afterwards claims a slot.
const Billboard* board() {
  static const Billboard* attached = [] {
    g_board_name = "/orvane-eq-editor-test-" + std::to_string(getpid());
    if (!billboard_init(g_board_name).ok()) return static_cast<const Billboard*>(nullptr);
    std::atexit([] { shm_unlink(g_board_name.c_str()); });
    return billboard_attached();
  }();
  return attached;
}

std::vector<bool> slots_in_use() {
  std::vector<bool> used;
  for (const BillboardSlot& slot : board()->layout->slots) used.push_back(slot.in_use != 0);
  return used;
}

// ---- a stand-in window ----------------------------------------------------------------------

// Holds the shared state as an editor window does.
class StandInWindow : public EditorWindow {
 public:
  explicit StandInWindow(std::shared_ptr<void> shared) : shared_(std::move(shared)) {}

 private:
  std::shared_ptr<void> shared_;
};

EqShared* g_window_shared = nullptr;

Result<std::unique_ptr<EditorWindow>> stand_in_opener(EditorLaunch launch, uint32_t) {
  if (launch.plugin_key != "equalizer") return make_error("not the equalizer");
  g_window_shared = static_cast<EqShared*>(launch.shared.get());
  return std::unique_ptr<EditorWindow>(std::make_unique<StandInWindow>(std::move(launch.shared)));
}

const void* factory_of(const char* id) {
  return id != nullptr && std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? &plugin_factory : nullptr;
}
const clap_plugin_entry_t kEntry = {CLAP_VERSION, [](const char*) { return true; }, [] {}, factory_of};
const clap_window_t kHostWindow{CLAP_WINDOW_API_X11, {0x2a00001}};

// ---- signals -----------------------------------------------------------------------------------

float db_to_amplitude(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// A sine that continues from block to block.
struct Sine {
  double freq = 1000.0;
  float amplitude = 0.0f;
  uint64_t at = 0;
  void fill(std::vector<float>& x) {
    for (float& v : x) {
      v = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(at++) / kRate));
    }
  }
};

// The display point whose frequency band holds f.
uint32_t point_of(double f) {
  for (uint32_t j = 0; j < kDisplayPoints; ++j) {
    const dsp::SpectrumBand band = dsp::spectrum_band(j, kDisplayPoints, static_cast<float>(kRate));
    if (band.low_hz <= f && f < band.high_hz) return j;
  }
  return kDisplayPoints;
}

template <typename Array>
uint32_t argmax(const Array& a) {
  return static_cast<uint32_t>(std::max_element(a.begin(), a.end()) - a.begin());
}

class EqEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(board(), nullptr);
    auto module = Module::from_entry(&kEntry);
    ASSERT_TRUE(module) << module.error();
    module_ = std::move(*module);
    set_editor_window_opener(stand_in_opener);
  }
  void TearDown() override {
    inst_.reset();
    host_.reset();
    set_editor_window_opener(nullptr);
    module_.reset();
    billboard_clear_request_flags(board(), kRequestSpectrum);
  }

  // A new instance; its billboard slot, if it claimed one, in slot_.
  Instance& open() {
    inst_.reset();
    host_ = std::make_unique<Host>();
    const std::vector<bool> before = slots_in_use();
    inst_ = Instance::create(*module_, *host_, "com.orvane.equalizer");
    EXPECT_NE(inst_, nullptr);
    EXPECT_TRUE(inst_->init());
    const std::vector<bool> after = slots_in_use();
    slot_ = kNoBillboardSlot;
    for (uint32_t i = 0; i < after.size(); ++i)
      if (after[i] && !before[i]) slot_ = i;
    return *inst_;
  }

  // Opens the editor window (again) and answers the shared state it got.
  EqShared& open_editor() {
    const clap_plugin_gui_t* gui = inst_->gui();
    EXPECT_NE(gui, nullptr);
    g_window_shared = nullptr;
    EXPECT_TRUE(gui->create(inst_->plugin(), "x11", false));
    EXPECT_TRUE(gui->set_parent(inst_->plugin(), &kHostWindow));
    EXPECT_NE(g_window_shared, nullptr);
    return *g_window_shared;
  }
  void hide_editor() { EXPECT_TRUE(inst_->gui()->hide(inst_->plugin())); }
  void destroy_editor() { inst_->gui()->destroy(inst_->plugin()); }

  // Values through the host's flush (inactive) or a block's events (active).
  void set(const std::vector<std::pair<uint16_t, double>>& values) {
    InputQueue q;
    for (const auto& [id, v] : values) q.push(param_value_event(id, v));
    if (inst_->is_active()) {
      block(&q);
    } else {
      inst_->flush(&q);
    }
  }

  double value(uint16_t id) {
    double v = -1e300;
    EXPECT_TRUE(inst_->params()->get_value(inst_->plugin(), id, &v));
    return v;
  }

  void activate(uint32_t max_frames = kBlock) {
    ASSERT_TRUE(inst_->activate(kRate, 1, max_frames));
    ASSERT_TRUE(inst_->start_processing());
  }

  // One block of the sines (left, and right in stereo), silence by default.
  void block(const InputQueue* events = nullptr, OutputQueue* out_events = nullptr, uint32_t frames = kBlock) {
    clap_audio_port_info_t main{};
    ASSERT_TRUE(inst_->audio_ports()->get(inst_->plugin(), 0, false, &main));
    const uint32_t channels = main.channel_count;
    std::vector<Channels> in(1, Channels(channels, std::vector<float>(frames)));
    std::vector<Channels> out = in;
    left_.fill(in[0][0]);
    if (channels == 2) right_.fill(in[0][1]);
    inst_->process_block(frames, in, out, events, out_events);
  }
  void blocks(double seconds, uint32_t frames = kBlock) {
    const auto n = static_cast<int>(std::ceil(seconds * kRate / frames));
    for (int i = 0; i < n; ++i) block(nullptr, nullptr, frames);
  }

  const BillboardSlot& slot() const { return board()->layout->slots[slot_]; }

  std::unique_ptr<Module> module_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<Instance> inst_;
  uint32_t slot_ = kNoBillboardSlot;
  Sine left_, right_;
};

// ---- meters and spectra -------------------------------------------------------------------------

// Closed, the editor gets nothing measured and nothing reaches the board;
// the first block after it opens publishes at once, then one publication a
// tenth of a second: four meters at the sines' -6 dB, spectra that peak at
// the sines' points, and on the board the louder channel of each point.
TEST_F(EqEditorTest, MetersAndSpectraOnlyWhileTheEditorIsOpen) {
  for (const bool stereo : {true, false}) {
    SCOPED_TRACE(stereo ? "stereo" : "mono");
    open();
    ASSERT_NE(slot_, kNoBillboardSlot);
    set({{pid::kChannels, stereo ? 2.0 : 1.0}});
    EqShared& shared = open_editor();
    hide_editor();
    billboard_set_request_flags(board(), kRequestSpectrum);
    activate();
    left_ = {1000.0, db_to_amplitude(-6.0)};
    right_ = {3000.0, db_to_amplitude(-6.0)};

    const uint64_t claimed_seq = slot().spectrum_seq;
    blocks(2.0);
    for (uint32_t m = 0; m < 4; ++m) EXPECT_EQ(shared.level_meters[m].load(), kSilenceDb) << m;
    for (const SpectrumSnapshot* s : {&shared.pre_curves, &shared.post_curves}) {
      const SpectrumCurves c = copy_spectrum_snapshot(*s);
      for (uint32_t i = 0; i < kDisplayPoints; ++i) ASSERT_EQ(c.left[i], kSilenceDb);
    }
    EXPECT_EQ(slot().spectrum_seq, claimed_seq) << "published while the editor was closed";

    open_editor();
    block();
    EXPECT_EQ(slot().spectrum_seq, claimed_seq + 2) << "the first block after opening did not publish";
    for (uint32_t m = 0; m < 4; ++m) EXPECT_NEAR(shared.level_meters[m].load(), -6.0f, 1e-3f) << m;

    // Nine blocks are less than a tenth of a second, the tenth is not.
    for (int i = 0; i < 9; ++i) block();
    EXPECT_EQ(slot().spectrum_seq, claimed_seq + 2);
    block();
    ASSERT_EQ(slot().spectrum_seq, claimed_seq + 4);

    const SpectrumCurves post = copy_spectrum_snapshot(shared.post_curves);
    const SpectrumCurves pre = copy_spectrum_snapshot(shared.pre_curves);
    const uint32_t right_point = point_of(stereo ? 3000.0 : 1000.0);
    EXPECT_EQ(argmax(post.left), point_of(1000.0));
    EXPECT_EQ(argmax(pre.left), point_of(1000.0));
    EXPECT_EQ(argmax(post.right), right_point);
    EXPECT_EQ(argmax(pre.right), right_point);

    const auto published = billboard_read_spectrum(board(), slot_);
    ASSERT_TRUE(published);
    EXPECT_EQ(published->count, kDisplayPoints);
    EXPECT_EQ(slot().spectrum_seq % 2, 0u);
    for (uint32_t i = 0; i < kDisplayPoints; ++i) {
      ASSERT_EQ(published->values[i], stereo ? std::max(post.left[i], post.right[i]) : post.left[i]) << i;
    }
    if (!stereo) {
      EXPECT_EQ(shared.level_meters[kMeterInLeft].load(), shared.level_meters[kMeterInRight].load());
      EXPECT_EQ(post.left, post.right);
    }

    // Nobody asks for spectra: the editor still gets them, the board not.
    billboard_clear_request_flags(board(), kRequestSpectrum);
    const uint64_t seq = slot().spectrum_seq;
    left_.amplitude = 0.0f;
    right_.amplitude = 0.0f;
    blocks(0.5);
    EXPECT_EQ(slot().spectrum_seq, seq);
    EXPECT_LT(copy_spectrum_snapshot(shared.post_curves).left[point_of(1000.0)], post.left[point_of(1000.0)]);
    for (uint32_t m = 0; m < 4; ++m) EXPECT_EQ(shared.level_meters[m].load(), kSilenceDb) << m;
  }
}

// ---- the band curve on the board ------------------------------------------------------------------

TEST_F(EqEditorTest, TheBoardListsTheBandsThatAreOnInBandOrder) {
  struct Band {
    uint32_t index;
    double freq, gain, q, type, slope;
  };
  const Band bands[] = {{2, 120, -3.5, 0.7, 3, 0}, {5, 1500, 6, 2.5, 1, 1}, {9, 9000, 1.2, 4, 4, 2}};
  open();
  ASSERT_NE(slot_, kNoBillboardSlot);
  for (const Band& b : bands) {
    set({{pid::of(pid::kOn, b.index), 1},
         {pid::freq(b.index), b.freq},
         {pid::gain(b.index), b.gain},
         {pid::q(b.index), b.q},
         {pid::of(pid::kType, b.index), b.type},
         {pid::of(pid::kSlope, b.index), b.slope}});
  }
  // Band 7 is set but off: it stays out.
  set({{pid::freq(7), 500}, {pid::gain(7), 9}});
  // The curve is written whatever the board's request flags, editor or not.
  activate();
  block();

  auto expect_curve = [&](const std::vector<Band>& want) {
    const auto curve = billboard_read_curve(board(), slot_);
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->count, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      const CurveBand& got = curve->bands[i];
      EXPECT_EQ(got.freq, static_cast<float>(want[i].freq));
      EXPECT_EQ(got.gain, static_cast<float>(want[i].gain));
      EXPECT_EQ(got.q, static_cast<float>(want[i].q));
      EXPECT_EQ(got.enabled, 1);
      EXPECT_EQ(got.type, want[i].type);
      EXPECT_EQ(got.slope, want[i].slope);
    }
    for (size_t i = want.size(); i < kCurveCapacity; ++i) {
      const CurveBand& got = curve->bands[i];
      EXPECT_TRUE(got.freq == 1000.0f && got.gain == 0.0f && got.q == 1.0f && got.enabled == 0 && got.type == 0 &&
                  got.slope == 0)
          << i;
    }
  };
  expect_curve({bands[0], bands[1], bands[2]});

  // Automation follows at once, a band switched on takes its place in band
  // order, and the gain is the band's own, whatever the gain scale.
  set({{pid::gain(5), -7}, {pid::of(pid::kOn, 7), 1}, {pid::kGainScale, 0.5}});
  Band moved = bands[1];
  moved.gain = -7;
  expect_curve({bands[0], moved, {7, 500, 9, 1, 1, 0}, bands[2]});
}

// The editor lists the other instances on the board, never its own: the
// instance knows its slot from the claim on, before any activation.
TEST_F(EqEditorTest, TheEditorKnowsItsOwnSlotBeforeActivation) {
  open();
  ASSERT_NE(slot_, kNoBillboardSlot);
  EXPECT_EQ(open_editor().billboard_slot.load(), slot_);
}

TEST_F(EqEditorTest, AnInstanceWithoutASlotWritesIntoNone) {
  // Every free slot taken by others.
  std::vector<BillboardEntry> others;
  while (auto entry =
             billboard_claim_slot(board(), 9000 + others.size(), 0, kContentSpectrum | kContentCurve, CurveSection{})) {
    others.push_back(*entry);
  }
  struct Seqs {
    uint64_t spectrum, curve;
  };
  std::vector<Seqs> before;
  for (const BillboardSlot& s : board()->layout->slots) before.push_back({s.spectrum_seq, s.curve_seq});

  open();
  EXPECT_EQ(slot_, kNoBillboardSlot);
  set({{pid::kChannels, 2}, {pid::of(pid::kOn, 0), 1}, {pid::of(pid::kOn, 1), 1}});
  open_editor();
  billboard_set_request_flags(board(), kRequestSpectrum);
  activate();
  left_ = {1000.0, 0.5f};
  blocks(0.5);
  set({{pid::gain(1), 4}});
  for (uint32_t i = 0; i < kBillboardSlotCount; ++i) {
    EXPECT_EQ(board()->layout->slots[i].spectrum_seq, before[i].spectrum) << i;
    EXPECT_EQ(board()->layout->slots[i].curve_seq, before[i].curve) << i;
  }
  inst_.reset();
  for (uint32_t i = 0; i < others.size(); ++i) billboard_release_slot(board(), others[i], 9000 + i);
}

// ---- what the editor shows of the bands ------------------------------------------------------------

// A spectral bell over a loud tone in its band: a cut near the tone, no deeper
// than its range, and 0 dB far outside; bands without spectral dynamics, or
// none focused, show zeros.
TEST_F(EqEditorTest, TheFocusedBandsGainCurve) {
  open();
  const uint32_t bell = 4, plain = 6;
  set({{pid::of(pid::kOn, bell), 1},
       {pid::of(pid::kDyn, bell), 1},
       {pid::freq(bell), 1000},
       {pid::gain(bell), -6},  // a dynamic bell cuts by up to its own gain
       {pid::of(pid::kDynThreshold, bell), -24},
       {pid::of(pid::kDynRatio, bell), 4},
       {pid::of(pid::kOn, plain), 1},
       {pid::gain(plain), 3}});
  EqShared& shared = open_editor();
  activate();
  left_ = {1000.0, db_to_amplitude(-6.0)};
  shared.display_band.store(bell);
  blocks(1.0);

  std::array<float, kDisplayPoints> curve{};
  for (uint32_t i = 0; i < kDisplayPoints; ++i) curve[i] = shared.display_band_gains[i].load();
  const uint32_t tone = static_cast<uint32_t>(std::min_element(curve.begin(), curve.end()) - curve.begin());
  EXPECT_NEAR(tone, point_of(1000.0), 6u);
  EXPECT_LT(curve[tone], -1.0f);
  EXPECT_GE(curve[tone], -6.0f - 1e-3f);
  EXPECT_EQ(curve[0], 0.0f);                   // 20 Hz
  EXPECT_EQ(curve[kDisplayPoints - 1], 0.0f);  // 20 kHz

  for (const uint32_t focused : {plain, kNoBand}) {
    shared.display_band.store(focused);
    block();
    for (uint32_t i = 0; i < kDisplayPoints; ++i) ASSERT_EQ(shared.display_band_gains[i].load(), 0.0f) << i;
  }
}

// The band gains come from the bank that ran the block: in "Natural Phase"
// the double-rate one.
TEST_F(EqEditorTest, ADynamicShelfsGainFollowsItsLevelInEveryMode) {
  for (const double mode : {0.0, 1.0}) {
    SCOPED_TRACE(mode);
    open();
    const uint32_t shelf = 3;
    set({{pid::kProcessingMode, mode},
         {pid::of(pid::kOn, shelf), 1},
         {pid::of(pid::kType, shelf), 3},
         {pid::freq(shelf), 300},
         {pid::of(pid::kDyn, shelf), 1},
         {pid::of(pid::kDynThreshold, shelf), -24},
         {pid::of(pid::kDynRatio, shelf), 4},
         {pid::of(pid::kDynRange, shelf), 12},
         {pid::of(pid::kDynAttack, shelf), 1},
         {pid::of(pid::kDynRelease, shelf), 50}});
    EqShared& shared = open_editor();
    activate();
    left_ = {100.0, db_to_amplitude(-3.0)};
    blocks(0.5);
    const float loud = shared.band_dyn_gains[shelf].load();
    EXPECT_LT(loud, -3.0f);
    EXPECT_GE(loud, -12.0f - 1e-3f);
    left_.amplitude = 0.0f;
    blocks(1.0);
    EXPECT_GT(shared.band_dyn_gains[shelf].load(), -0.5f);
    for (uint32_t b = 0; b < kEqBandCount; ++b) {
      if (b != shelf) {
        EXPECT_EQ(shared.band_dyn_gains[b].load(), 0.0f) << b;
      }
    }
  }
}

// ---- presets --------------------------------------------------------------------------------------

class EqPresetTest : public EqEditorTest {
 protected:
  void SetUp() override {
    EqEditorTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("orvane-eq-presets-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    EqEditorTest::TearDown();
  }
  std::filesystem::path dir_;
};

// Runs fn on a thread of its own, as the editor's window thread would.
template <typename F>
auto on_editor_thread(F&& fn) {
  decltype(fn()) result;
  std::thread editor([&] { result = fn(); });
  editor.join();
  return result;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<HostCallKind> follow_ups(const Host& host) {
  std::vector<HostCallKind> kinds;
  for (const auto& call : host.calls()) {
    if (call.kind == HostCallKind::audio_ports_rescan || call.kind == HostCallKind::latency_changed ||
        call.kind == HostCallKind::params_rescan || call.kind == HostCallKind::state_mark_dirty ||
        call.kind == HostCallKind::request_restart) {
      kinds.push_back(call.kind);
    }
  }
  return kinds;
}

TEST_F(EqPresetTest, ASavedPresetRestoresEveryValueInAnotherInstance) {
  open();
  // Every parameter somewhere in its range, on its step (the host's values
  // are snapped), the hidden sidechain ones included.
  std::vector<std::pair<uint16_t, double>> values;
  for (const ParamSpec& row : eq_param_table()) {
    const double t = std::fmod(row.id * 0.618034, 1.0);
    values.emplace_back(row.id, row.min + t * (row.max - row.min));
  }
  set(values);
  EqShared& saved_from = open_editor();
  const std::filesystem::path path = dir_ / "bright.opreset";
  const Result<void> saved = on_editor_thread([&] { return eq_preset_save(saved_from, path); });
  ASSERT_TRUE(saved) << saved.error();
  std::vector<double> want;
  for (uint16_t id = 0; id < kEqParamCount; ++id) want.push_back(value(id));

  // Format, version, no name, and all 526 names in byte order.
  const std::string text = read_text(path);
  const Result<PresetEnvelope> envelope = parse_preset_text(text, "saved preset");
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->format, "orvane-eq-preset");
  EXPECT_EQ(envelope->version, 1u);
  EXPECT_FALSE(envelope->name.has_value());
  EXPECT_EQ(text.find("\"name\""), std::string::npos);
  ASSERT_EQ(envelope->state.size(), kEqParamCount);
  size_t last = 0;
  for (const auto& [name, v] : envelope->state) {
    const size_t at = text.find("\"" + name + "\":");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name << " out of byte order";
    last = at;
  }

  open();
  EqShared& loaded_into = open_editor();
  host_->clear_calls();
  const Result<void> loaded = on_editor_thread([&] { return eq_preset_load(loaded_into, path); });
  ASSERT_TRUE(loaded) << loaded.error();
  for (uint16_t id = 0; id < kEqParamCount; ++id) ASSERT_EQ(value(id), want[id]) << id;
  EXPECT_EQ(host_->count(HostCallKind::state_mark_dirty), 0u) << "called from the editor's thread";
  inst_->pump_main_thread();
  const std::vector<HostCallKind> heard = follow_ups(*host_);
  const std::vector<HostCallKind> expected = {HostCallKind::audio_ports_rescan, HostCallKind::latency_changed,
                                              HostCallKind::params_rescan, HostCallKind::state_mark_dirty};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(host_->calls_of(HostCallKind::audio_ports_rescan)[0].flags, CLAP_AUDIO_PORTS_RESCAN_LIST);
  EXPECT_EQ(host_->calls_of(HostCallKind::params_rescan)[0].flags, CLAP_PARAM_RESCAN_VALUES);
  EXPECT_TRUE(host_->all_on_main_thread({HostCallKind::audio_ports_rescan, HostCallKind::latency_changed,
                                         HostCallKind::params_rescan, HostCallKind::state_mark_dirty}));

  // The engine runs on the loaded values.
  EXPECT_EQ(inst_->latency()->get(inst_->plugin()), eq_latency(loaded_into.params));
  activate();
  block();
}

TEST_F(EqPresetTest, AFileThatCannotBeUsedChangesNothing) {
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      {"a compressor preset", R"({"format": "orvane-compressor-preset", "version": 1, "state": {"Input Gain": 6}})"},
      {"a newer version", R"({"format": "orvane-eq-preset", "version": 2, "state": {"Input Gain": 6}})"},
      {"broken JSON", R"({"format": "orvane-eq-preset", "version": 1, "state": {"Input Gain": 6})"},
  };
  open();
  EqShared& shared = open_editor();
  set({{pid::kOutputGain, -3}, {pid::of(pid::kOn, 4), 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = dir_ / "bad.opreset";
    std::ofstream(path, std::ios::binary) << c.text;
    const uint64_t counter = shared.change_counter.load();
    host_->clear_calls();
    const Result<void> loaded = on_editor_thread([&] { return eq_preset_load(shared, path); });
    ASSERT_FALSE(loaded);
    const Result<PresetEnvelope> reader = read_preset_file(path, kEqPresetFormat);
    ASSERT_FALSE(reader);
    EXPECT_EQ(loaded.error(), reader.error());
    EXPECT_EQ(value(pid::kInputGain), 0.0);
    EXPECT_EQ(value(pid::kOutputGain), -3.0);
    EXPECT_EQ(value(pid::of(pid::kOn, 4)), 1.0);
    EXPECT_EQ(shared.change_counter.load(), counter);
    inst_->pump_main_thread();
    EXPECT_TRUE(follow_ups(*host_).empty());
  }
}

// ---- gestures ---------------------------------------------------------------------------------------

std::vector<uint16_t> types_of(const OutputQueue& out) { return out.types(); }

TEST_F(EqEditorTest, AnEditorDragReachesTheHostAsBeginValueAndEndInOneBlock) {
  open();
  EqShared& shared = open_editor();
  activate();
  block();
  const uint16_t id = pid::gain(3);
  eq_gesture_begin(shared, id);
  eq_edit_param(shared, id, 4.5);
  eq_gesture_end(shared, id);
  OutputQueue out;
  block(nullptr, &out);
  ASSERT_EQ(types_of(out), (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                                  CLAP_EVENT_PARAM_GESTURE_END}));
  EXPECT_EQ(out.gesture(0)->param_id, id);
  ASSERT_NE(out.param_value(1), nullptr);
  EXPECT_EQ(out.param_value(1)->param_id, id);
  EXPECT_EQ(out.param_value(1)->value, 4.5);
  EXPECT_EQ(out.gesture(2)->param_id, id);
  // The state is dirty, told on the main thread.
  inst_->pump_main_thread();
  EXPECT_GE(host_->count(HostCallKind::state_mark_dirty), 1u);
  EXPECT_TRUE(host_->all_on_main_thread({HostCallKind::state_mark_dirty}));
  // Nothing is sent twice.
  OutputQueue again;
  block(nullptr, &again);
  EXPECT_EQ(again.size(), 0u);
}

// While the editor holds a gesture every host value is dropped, for every id;
// a gesture the editor could not end is ended when it goes away; a host
// gesture that never ended blocks until the next activation, one the editor
// still holds across it.
TEST_F(EqEditorTest, GesturesHoldOffHostValuesButNeverForGood) {
  const uint16_t dragged = pid::gain(3);
  const std::vector<std::pair<uint16_t, double>> automation = {
      {dragged, -2}, {pid::freq(7), 250}, {pid::kOutputGain, -4}};
  auto applied = [&] { return value(dragged) == -2 && value(pid::freq(7)) == 250 && value(pid::kOutputGain) == -4; };
  auto untouched = [&] { return value(dragged) == 0 && value(pid::freq(7)) == 1000 && value(pid::kOutputGain) == 0; };

  // An editor gesture, ended by the editor.
  open();
  EqShared* shared = &open_editor();
  activate();
  eq_gesture_begin(*shared, dragged);
  set(automation);
  EXPECT_TRUE(untouched());
  eq_gesture_end(*shared, dragged);
  set(automation);
  EXPECT_TRUE(applied());

  // An editor destroyed mid-drag: the host hears the end, values apply again.
  open();
  shared = &open_editor();
  activate();
  block();
  eq_gesture_begin(*shared, dragged);
  OutputQueue began;
  block(nullptr, &began);
  EXPECT_EQ(types_of(began), (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN}));
  destroy_editor();
  OutputQueue ended;
  InputQueue q;
  for (const auto& [id, v] : automation) q.push(param_value_event(id, v));
  block(&q, &ended);
  EXPECT_EQ(types_of(ended), (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_END}));
  EXPECT_EQ(ended.gesture(0)->param_id, dragged);
  EXPECT_TRUE(applied());

  // A host gesture-begin without its end: blocked until a restart.
  open();
  shared = &open_editor();
  activate();
  InputQueue begin_only;
  begin_only.push(gesture_begin_event(pid::gain(0)));
  block(&begin_only);
  set(automation);
  EXPECT_TRUE(untouched());
  // The editor's gesture across the restart still holds.
  eq_gesture_begin(*shared, pid::q(1));
  inst_->stop_processing();
  inst_->deactivate();
  activate();
  set(automation);
  EXPECT_TRUE(untouched()) << "the editor's open gesture was forgotten";
  eq_gesture_end(*shared, pid::q(1));
  set(automation);
  EXPECT_TRUE(applied()) << "the host's stray gesture still blocks";
}

// ---- the audio thread with everything on ------------------------------------------------------------

TEST_F(EqEditorTest, PublishingWithTheEditorOpenNeitherAllocatesNorFrees) {
  open();
  std::vector<std::pair<uint16_t, double>> patch = {{pid::kChannels, 2}};
  for (uint32_t b = 0; b < 8; ++b) {
    patch.insert(patch.end(), {{pid::of(pid::kOn, b), 1}, {pid::freq(b), 60.0 * std::pow(2.0, b)}, {pid::gain(b), 3}});
  }
  patch.insert(patch.end(), {{pid::of(pid::kDyn, 2), 1}, {pid::of(pid::kDynThreshold, 2), -24}});
  set(patch);
  EqShared& shared = open_editor();
  shared.display_band.store(2);
  billboard_set_request_flags(board(), kRequestSpectrum);
  activate(64);
  left_ = {440.0, 0.5f};
  right_ = {1320.0, 0.3f};
  inst_->expect_no_alloc_after_warmup(16);
  const uint64_t seq = slot().spectrum_seq;
  for (int i = 0; i < 2 * 48000 / 64; ++i) {
    if (i % 50 == 0) {
      InputQueue q;
      q.push(param_value_event(pid::gain(5), (i / 50) % 2 == 0 ? 6.0 : -6.0));
      block(&q, nullptr, 64);
    } else if (i % 50 == 25) {
      eq_gesture_begin(shared, pid::freq(1));
      eq_edit_param(shared, pid::freq(1), 100.0 + i % 400);
      eq_gesture_end(shared, pid::freq(1));
      block(nullptr, nullptr, 64);
    } else {
      block(nullptr, nullptr, 64);
    }
  }
  EXPECT_GE(slot().spectrum_seq, seq + 2 * 19) << "the spectra were not published";
}

}  // namespace
}  // namespace orvane::equalizer
