// End-to-end tests of the real orvane.clap: loaded with dlopen through the test
// host and driven through the C ABI only, the way a DAW sees it. The tables
// below are what the module promises to hosts (ids, texts, extensions, ports,
// editor sizes); a change to any of them breaks stored projects or host scans.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/test_host.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC 12 ships the function in libasan without the header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace orvane::testhost {
namespace {

constexpr const char* kModulePath = ORVANE_MODULE_PATH;

// ---- what the module promises ----------------------------------------------------------

// Extension columns, in the order of the `extensions` strings below ('x' = answered).
constexpr const char* kExtensionIds[] = {
    CLAP_EXT_PARAMS,  CLAP_EXT_STATE, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS,         CLAP_EXT_NOTE_NAME,
    CLAP_EXT_LATENCY, CLAP_EXT_TAIL,  CLAP_EXT_GUI,         CLAP_EXT_RESOURCE_DIRECTORY,
};
constexpr size_t kExtParams = 0, kExtState = 1, kExtNotePorts = 3;

struct PluginRow {
  const char* key;
  const char* name;
  std::vector<std::string> features;
  const char* description;
  // See kExtensionIds. No plug-in offers the editor extension while the
  // module has no window shell to open editors with (editor_test.cpp drives
  // the editors in-process, with a window opener installed).
  const char* extensions;
  std::optional<uint32_t> tail;  // samples at any rate; nullopt: not pinned (or no tail extension)
};

// Every plug-in of the module names one vendor and one version, and no
// address.
constexpr const char* kVendor = "Orvane";
constexpr const char* kVersion = "0.1.0";

// Factory order.
const std::vector<PluginRow>& plugin_rows() {
  static const std::vector<PluginRow> rows = {
      {"equalizer",
       "Orvane EQ",
       {"audio-effect", "equalizer", "mono", "stereo"},
       "Parametric equalizer with dynamic and linear-phase bands",
       "xxx..xxx.",
       std::nullopt},
      {"compressor",
       "Orvane Compressor",
       {"audio-effect", "compressor", "mono", "stereo"},
       "Compressor with sidechain filtering, for mono or stereo tracks",
       "xxx..xxx.",
       0},
      {"limiter",
       "Orvane Limiter",
       {"audio-effect", "limiter", "mono", "stereo"},
       "Lookahead peak limiter",
       "xxx..xxx.",
       0},
      {"saturator",
       "Orvane Saturator",
       {"audio-effect", "distortion", "stereo"},
       "Stereo saturation and waveshaping",
       "xxx...xx.",
       0},
      {"drums",
       "Orvane Drums",
       {"instrument", "drum", "sampler", "stereo"},
       "Multi-microphone drum sampler",
       "xxxxxxxxx",
       0},
      {"modeler",
       "Orvane Modeler",
       {"audio-effect", "distortion", "mono"},
       "Neural amp modeler with impulse-response cabinet",
       "xxx..xxxx",
       std::nullopt},
      {"reverb",
       "Orvane Reverb",
       {"audio-effect", "reverb", "mono", "stereo"},
       "Modulated feedback-delay reverb with 22 modes",
       "xxx...xx.",
       std::nullopt},
      {"delay",
       "Orvane Delay",
       {"audio-effect", "delay", "mono", "stereo"},
       "Delay with times in milliseconds or synced to note values",
       "xxx...xx.",
       960000},
      {"deesser",
       "Orvane DeEsser",
       {"audio-effect", "de-esser", "stereo"},
       "Sibilance reduction processor",
       "xxx...xx.",
       0},
      {"stereo",
       "Orvane Stereo",
       {"audio-effect", "utility", "stereo"},
       "Multiband stereo width processor with gain, delay and character sections",
       "xxx...xx.",
       0},
      {"kick", "Orvane Kick", {"instrument", "drum", "synthesizer", "mono"}, "Kick drum synthesizer", "xxxxx.xx.", 0},
      {"vumeter",
       "Orvane VU",
       {"audio-effect", "analyzer", "stereo"},
       "Stereo VU meter for diagnostics",
       "..x...xx.",
       0},
      {"synth", "Orvane Synth", {"instrument", "synthesizer", "stereo"}, "Polyphonic synthesizer", "xxxx..xxx", 32768},
      {"tuner",
       "Orvane Tuner",
       {"audio-effect", "analyzer", "utility", "mono"},
       "Monophonic pitch tuner using YIN",
       "xxx...xx.",
       0},
      {"wah",
       "Orvane Wah",
       {"audio-effect", "filter", "mono"},
       "Mono resonant wah-wah with pedal, LFO and envelope modes",
       "xxx...xx.",
       0},
      {"sampler",
       "Orvane Sampler",
       {"instrument", "sampler", "stereo"},
       "Polyphonic sample player",
       "xxxxx..xx",
       std::nullopt},
      // Chorus, phaser, formant filter and vocoder: their tails follow the
      // settings and the rate (TailsCoverTheRingOfTheSettings).
      {"chorus", "Orvane Chorus", {"audio-effect", "chorus", "stereo"}, "Stereo chorus", "xxx...xx.", std::nullopt},
      {"phaser", "Orvane Phaser", {"audio-effect", "phaser", "stereo"}, "Stereo phaser", "xxx...xx.", std::nullopt},
      {"formant",
       "Orvane Formant",
       {"audio-effect", "filter", "mono"},
       "Mono formant filter",
       "xxx...xx.",
       std::nullopt},
      {"flanger",
       "Orvane Flanger",
       {"audio-effect", "flanger", "stereo"},
       "Stereo flanger with LFO-modulated delay and feedback",
       "xxx...xx.",
       0},
      {"vocoder", "Orvane Vocoder", {"audio-effect", "filter", "mono"}, "Mono vocoder", "xxx...xx.", std::nullopt},
      {"random", "Orvane Random", {"note-effect", "utility"}, "Random pitches for singing practice", "xxxx..xx.", 0},
  };
  return rows;
}

const PluginRow& row_of(std::string_view key) {
  for (const PluginRow& r : plugin_rows())
    if (key == r.key) return r;
  ADD_FAILURE() << "no table row for " << key;
  return plugin_rows().front();
}

std::string id_of(std::string_view key) { return "com.orvane." + std::string(key); }

bool answers(const PluginRow& row, size_t extension) { return row.extensions[extension] == 'x'; }

// Plug-ins whose engines are built; the others still run the stand-in.
constexpr std::string_view kBuiltEngines[] = {
    "synth",  "compressor", "vumeter", "equalizer", "limiter", "deesser", "saturator", "formant",
    "tuner",  "random",     "vocoder", "chorus",    "phaser",  "wah",     "flanger",   "delay",
    "reverb", "stereo",     "kick",    "drums",     "sampler", "modeler",
};
bool engine_built(std::string_view key) {
  return std::find(std::begin(kBuiltEngines), std::end(kBuiltEngines), key) != std::end(kBuiltEngines);
}

// The stand-in copies input port p channel c to output port p channel c and
// silences the rest.
bool runs_placeholder_engine(std::string_view key) { return !engine_built(key); }

// Plug-ins that save their state as plain JSON without the "orvane-<key>-state-v"
// header line.
bool saves_headerless_state(std::string_view key) { return key == "synth" || key == "drums" || key == "sampler"; }

// ---- fixtures and helpers ----------------------------------------------------------------

// Clears the editor switch of the equalizer so that a runner's environment
// cannot change what these tests see.
class ModuleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { unsetenv("ORVANE_EQUALIZER_DISABLE_GUI"); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

std::unique_ptr<Module> load_module() {
  auto module = Module::load(kModulePath);
  if (!module) {
    ADD_FAILURE() << module.error();
    return nullptr;
  }
  return std::move(*module);
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = load_module();
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override { module_.reset(); }

  // A created and initialised instance of `key` on `host`.
  std::unique_ptr<Instance> open(Host& host, std::string_view key) {
    auto inst = Instance::create(*module_, host, id_of(key));
    if (inst == nullptr) {
      ADD_FAILURE() << "the test host could not create " << id_of(key) << " (see above)";
      return nullptr;
    }
    EXPECT_TRUE(inst->init()) << key;
    return inst;
  }

  std::unique_ptr<Module> module_;
};

class ModulePluginTest : public ModuleTest, public ::testing::WithParamInterface<std::string> {
 protected:
  const PluginRow& row() const { return row_of(GetParam()); }
};

std::string param_name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

std::vector<std::string> all_keys() {
  std::vector<std::string> keys;
  for (const PluginRow& r : plugin_rows()) keys.emplace_back(r.key);
  return keys;
}

// Channel counts of the ports the plug-in reports in one direction.
std::vector<uint32_t> port_shape(const Instance& inst, bool is_input) {
  std::vector<uint32_t> shape;
  const clap_plugin_audio_ports_t* ports = inst.audio_ports();
  if (ports == nullptr) return shape;
  const uint32_t n = ports->count(inst.plugin(), is_input);
  for (uint32_t i = 0; i < n; ++i) {
    clap_audio_port_info_t info{};
    if (!ports->get(inst.plugin(), i, is_input, &info)) {
      ADD_FAILURE() << "audio port " << i << " of " << n << " not answered";
      break;
    }
    shape.push_back(info.channel_count);
  }
  return shape;
}

// Far outside any signal the tests feed in, so a sample the plug-in did not
// touch is recognisable.
constexpr float kUntouched = 12345.0f;

std::vector<Channels> make_ports(const std::vector<uint32_t>& shape, uint32_t frames, float fill = kUntouched) {
  std::vector<Channels> ports;
  for (uint32_t channels : shape) ports.emplace_back(channels, std::vector<float>(frames, fill));
  return ports;
}

void fill_random(std::vector<Channels>& ports, std::mt19937& rng) {
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (Channels& port : ports)
    for (auto& channel : port)
      for (float& s : channel) s = dist(rng);
}

// Success when every sample of the ports still holds `value`.
::testing::AssertionResult all_equal(const std::vector<Channels>& ports, float value) {
  for (size_t p = 0; p < ports.size(); ++p)
    for (size_t c = 0; c < ports[p].size(); ++c)
      for (size_t i = 0; i < ports[p][c].size(); ++i)
        if (ports[p][c][i] != value)
          return ::testing::AssertionFailure() << "port " << p << " channel " << c << " sample " << i << " is "
                                               << ports[p][c][i] << ", not " << value;
  return ::testing::AssertionSuccess();
}

// The stand-in engine's output for one block: output port p channel c equals
// input port p channel c for the block's frames (silence without a matching
// input), and nothing past the block is written.
::testing::AssertionResult passed_through(const std::vector<Channels>& in, const std::vector<Channels>& out,
                                          uint32_t frames) {
  for (size_t p = 0; p < out.size(); ++p) {
    for (size_t c = 0; c < out[p].size(); ++c) {
      const bool matched = p < in.size() && c < in[p].size();
      const std::vector<float>& got = out[p][c];
      for (size_t i = 0; i < got.size(); ++i) {
        const float want = i >= frames ? kUntouched : matched ? in[p][c][i] : 0.0f;
        if (got[i] != want)
          return ::testing::AssertionFailure() << "output port " << p << " channel " << c << " sample " << i << " of "
                                               << frames << ": " << got[i] << ", expected " << want;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Runs `check` once per row under the row's name; a fatal failure ends only
// that row's check, so one broken plug-in does not hide the others.
template <typename Rows, typename Check>
void for_each_row(const Rows& rows, Check&& check) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    check(row);
  }
}

// ---- the entry ------------------------------------------------------------------------------------

TEST(ModuleEntry, ExportsOnlyClapEntry) {
  auto names = exported_dynamic_symbols(kModulePath);
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, std::vector<std::string>{"clap_entry"});
}

TEST_F(ModuleTest, EntryAnswersOnlyThePluginFactoryId) {
  const clap_plugin_entry_t* entry = module_->entry();
  EXPECT_EQ(entry->clap_version.major, 1u);
  EXPECT_EQ(entry->clap_version.minor, 2u);
  EXPECT_EQ(entry->clap_version.revision, 5u);

  const void* factory = entry->get_factory("clap.plugin-factory");
  EXPECT_NE(factory, nullptr);
  // A copy of the id, so that a pointer comparison cannot pass for a text one.
  const std::string copy = "clap.plugin-factory";
  EXPECT_EQ(entry->get_factory(copy.c_str()), factory);

  const char* refused[] = {"clap.plugin-factoryX",
                           "clap.plugin-factory ",
                           "clap.plugin-factor",
                           "clap.plugin-",
                           "",
                           "CLAP.PLUGIN-FACTORY",
                           "clap.preset-discovery-factory/2",
                           "clap.plugin-invalidation-factory/1"};
  for (const char* id : refused) EXPECT_EQ(entry->get_factory(id), nullptr) << '"' << id << '"';
  EXPECT_EQ(entry->get_factory(nullptr), nullptr);
}

// ---- the factory ----------------------------------------------------------------------------------

std::vector<std::string> features_of(const clap_plugin_descriptor_t* d) {
  std::vector<std::string> out;
  if (d->features == nullptr) return {"(features NULL)"};
  for (size_t i = 0; d->features[i] != nullptr && i < 64; ++i) out.emplace_back(d->features[i]);
  return out;
}

std::string text(const char* s) { return s == nullptr ? "(NULL)" : s; }

TEST_F(ModuleTest, FactoryListsTheTwentyTwoPluginsInOrder) {
  const clap_plugin_factory_t* f = module_->factory();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->get_plugin_count(f), 22u);
  EXPECT_EQ(f->get_plugin_descriptor(f, 22), nullptr);
  EXPECT_EQ(f->get_plugin_descriptor(f, UINT32_MAX), nullptr);

  const auto& rows = plugin_rows();
  for (uint32_t i = 0; i < rows.size(); ++i) {
    const PluginRow& row = rows[i];
    SCOPED_TRACE(::testing::Message() << "index " << i << " (" << row.key << ")");
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, i);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 5u);
    EXPECT_EQ(text(d->id), id_of(row.key));
    EXPECT_EQ(text(d->name), row.name);
    EXPECT_EQ(text(d->vendor), kVendor);
    EXPECT_EQ(text(d->url), "");
    EXPECT_EQ(text(d->manual_url), "");
    EXPECT_EQ(text(d->support_url), "");
    EXPECT_EQ(text(d->version), kVersion);
    EXPECT_EQ(text(d->description), row.description);
    EXPECT_EQ(features_of(d), row.features);
  }
}

TEST_F(ModuleTest, CreatePluginTakesOnlyExactIdsAndAHost) {
  const clap_plugin_factory_t* f = module_->factory();
  ASSERT_NE(f, nullptr);
  Host host;
  // Whatever the factory wrongly hands out is destroyed again, so a failure
  // here does not also leak.
  auto expect_refused = [&](const clap_host_t* h, const char* id, const char* why) {
    const clap_plugin_t* p = f->create_plugin(f, h, id);
    EXPECT_EQ(p, nullptr) << why << ": \"" << text(id) << '"';
    if (p != nullptr) p->destroy(p);
  };

  expect_refused(host.clap(), nullptr, "NULL id");
  expect_refused(host.clap(), "", "empty id");
  expect_refused(host.clap(), "com.orvane.", "bare prefix");
  expect_refused(host.clap(), "com.orvane.unknown", "unknown key");
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    const std::string id = id_of(row.key);
    expect_refused(nullptr, id.c_str(), "NULL host");
    expect_refused(host.clap(), id.substr(0, id.size() - 1).c_str(), "strict prefix");
    expect_refused(host.clap(), (id + "x").c_str(), "one more character");
    expect_refused(host.clap(), (id + " ").c_str(), "trailing blank");

    // And the exact id, from a buffer of its own, does create that plug-in.
    const clap_plugin_t* p = f->create_plugin(f, host.clap(), id.c_str());
    ASSERT_NE(p, nullptr) << id;
    ASSERT_NE(p->desc, nullptr) << id;
    EXPECT_EQ(text(p->desc->id), id);
    p->destroy(p);
  });
}

// ---- extensions -------------------------------------------------------------------------------

// Success when no function slot of the extension table is NULL: a host calls
// them without looking. The tables hold nothing but function pointers.
::testing::AssertionResult all_slots_set(std::string_view id, const void* table) {
  struct Size {
    std::string_view id;
    size_t bytes;
  };
  const Size sizes[] = {
      {CLAP_EXT_PARAMS, sizeof(clap_plugin_params_t)},
      {CLAP_EXT_STATE, sizeof(clap_plugin_state_t)},
      {CLAP_EXT_AUDIO_PORTS, sizeof(clap_plugin_audio_ports_t)},
      {CLAP_EXT_NOTE_PORTS, sizeof(clap_plugin_note_ports_t)},
      {CLAP_EXT_NOTE_NAME, sizeof(clap_plugin_note_name_t)},
      {CLAP_EXT_LATENCY, sizeof(clap_plugin_latency_t)},
      {CLAP_EXT_TAIL, sizeof(clap_plugin_tail_t)},
      {CLAP_EXT_GUI, sizeof(clap_plugin_gui_t)},
      {CLAP_EXT_RESOURCE_DIRECTORY, sizeof(clap_plugin_resource_directory_t)},
  };
  for (const Size& s : sizes) {
    if (s.id != id) continue;
    for (size_t slot = 0; slot < s.bytes / sizeof(void (*)()); ++slot) {
      void (*fn)();
      std::memcpy(&fn, static_cast<const char*>(table) + slot * sizeof fn, sizeof fn);
      if (fn == nullptr) return ::testing::AssertionFailure() << "slot " << slot << " is NULL";
    }
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no table size for " << id;
}

TEST_F(ModuleTest, EachPluginAnswersExactlyItsExtensions) {
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    for (size_t e = 0; e < std::size(kExtensionIds); ++e) {
      // A copy, so that only the text can match.
      const std::string id = kExtensionIds[e];
      const void* ext = inst->extension(id.c_str());
      if (answers(row, e)) {
        ASSERT_NE(ext, nullptr) << id;
        EXPECT_TRUE(all_slots_set(id, ext)) << id;
      } else {
        EXPECT_EQ(ext, nullptr) << id;
      }
    }
    const char* unknown[] = {"clap.gui ",
                             "clap.gu",
                             "clap.paramsx",
                             "clap.params.draft/0",
                             "",
                             "clap.unknown",
                             "clap.resource-directory/2",
                             "CLAP.GUI",
                             "clap.audio-ports-config"};
    for (const char* id : unknown) EXPECT_EQ(inst->extension(id), nullptr) << '"' << id << '"';
  });
}

// A host may call init more than once; the module counts, and only the
// deinit that balances the first init takes it down. After init, init,
// deinit every plug-in still offers what it offered, its editor included.
TEST_F(ModuleTest, ADeinitThatLeavesAnInitStandingKeepsEveryExtension) {
  const clap_plugin_entry_t* entry = module_->entry();
  ASSERT_TRUE(entry->init(kModulePath));
  entry->deinit();
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    for (size_t e = 0; e < std::size(kExtensionIds); ++e)
      EXPECT_EQ(inst->extension(kExtensionIds[e]) != nullptr, answers(row, e)) << kExtensionIds[e];
  });
}

// ---- audio ports ------------------------------------------------------------------------------

struct PortSide {
  const char* type;
  uint32_t channels;
  std::vector<std::string> names;  // one per port
};

struct PortRow {
  const char* key;
  PortSide in;
  PortSide out;
};

const std::vector<PortRow>& port_rows() {
  static const PortSide kStereoIn{"stereo", 2, {"Main In"}};
  static const PortSide kStereoOut{"stereo", 2, {"Main Out"}};
  static const PortSide kMonoIn{"mono", 1, {"Main In"}};
  static const PortSide kMonoOut{"mono", 1, {"Main Out"}};
  static const PortSide kNone{"stereo", 2, {}};
  // A track's two channels travel in one main port: a host that connects the
  // track to the main port feeds the plug-in both.
  static const std::vector<PortRow> rows = {
      {"equalizer", kStereoIn, kStereoOut},
      {"saturator", kStereoIn, kStereoOut},
      {"deesser", kStereoIn, kStereoOut},
      {"compressor", kStereoIn, kStereoOut},
      {"limiter", kStereoIn, kStereoOut},
      {"delay", kStereoIn, kStereoOut},
      {"reverb", kStereoIn, kStereoOut},
      {"vumeter", kStereoIn, kStereoOut},
      {"stereo", kStereoIn, kStereoOut},
      {"chorus", kStereoIn, kStereoOut},
      {"phaser", kStereoIn, kStereoOut},
      {"flanger", kStereoIn, kStereoOut},
      {"modeler", kMonoIn, kMonoOut},
      {"tuner", kMonoIn, kMonoOut},
      {"wah", kMonoIn, kMonoOut},
      {"formant", kMonoIn, kMonoOut},
      {"vocoder", kMonoIn, kMonoOut},
      {"kick", kNone, kMonoOut},
      {"synth", kNone, kStereoOut},
      {"random", kStereoIn, kStereoOut},
      {"drums", kNone, {"stereo", 2, {"Kick", "Snare", "HiHat", "Toms", "Ride", "Crash", "China/Splash", "Ambience"}}},
      {"sampler", kNone, {"stereo", 2, {"Main"}}},
  };
  return rows;
}

// Fills with a pattern first, so that fields the plug-in forgets show.
clap_audio_port_info_t patterned_port_info() {
  clap_audio_port_info_t info;
  std::memset(&info, 0xA5, sizeof info);
  return info;
}

TEST_F(ModuleTest, AudioPortsMatchTheirLayout) {
  for_each_row(port_rows(), [&](const PortRow& row) {
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_audio_ports_t* ports = inst->audio_ports();
    ASSERT_NE(ports, nullptr);
    for (const bool is_input : {true, false}) {
      SCOPED_TRACE(is_input ? "input" : "output");
      const PortSide& side = is_input ? row.in : row.out;
      ASSERT_EQ(ports->count(inst->plugin(), is_input), side.names.size());
      for (uint32_t i = 0; i < side.names.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "port " << i);
        clap_audio_port_info_t info = patterned_port_info();
        ASSERT_TRUE(ports->get(inst->plugin(), i, is_input, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(std::string(info.name, strnlen(info.name, sizeof info.name)), side.names[i]);
        const size_t used = side.names[i].size();
        EXPECT_TRUE(std::all_of(info.name + used, info.name + sizeof info.name, [](char ch) { return ch == 0; }))
            << "name not zero-padded";
        // One main port per direction: the first.
        EXPECT_EQ(info.flags, i == 0 ? uint32_t{CLAP_AUDIO_PORT_IS_MAIN} : 0u);
        EXPECT_EQ(info.channel_count, side.channels);
        ASSERT_NE(info.port_type, nullptr);
        EXPECT_STREQ(info.port_type, side.type);
        EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
      }
      // One past the end: refused, and the record left alone.
      clap_audio_port_info_t info = patterned_port_info();
      const clap_audio_port_info_t before = info;
      EXPECT_FALSE(ports->get(inst->plugin(), static_cast<uint32_t>(side.names.size()), is_input, &info));
      EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "get past the end wrote into the record";
      EXPECT_FALSE(ports->get(inst->plugin(), UINT32_MAX, is_input, &info));
    }
  });
}

TEST_F(ModuleTest, EveryReportedAudioPortIsConsistent) {
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_audio_ports_t* ports = inst->audio_ports();
    ASSERT_NE(ports, nullptr);
    for (const bool is_input : {true, false}) {
      SCOPED_TRACE(is_input ? "input" : "output");
      const uint32_t n = ports->count(inst->plugin(), is_input);
      EXPECT_LE(n, 16u);
      std::vector<clap_id> ids;
      for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(::testing::Message() << "port " << i);
        clap_audio_port_info_t info = patterned_port_info();
        ASSERT_TRUE(ports->get(inst->plugin(), i, is_input, &info));
        EXPECT_LT(strnlen(info.name, sizeof info.name), sizeof info.name) << "name not terminated";
        ASSERT_NE(info.port_type, nullptr);
        const std::string_view type(info.port_type);
        EXPECT_TRUE((type == "mono" && info.channel_count == 1) || (type == "stereo" && info.channel_count == 2))
            << type << " with " << info.channel_count << " channel(s)";
        EXPECT_EQ(info.flags & ~uint32_t{CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS |
                                         CLAP_AUDIO_PORT_PREFERS_64BITS | CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE},
                  0u);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), info.id), 0) << "id " << info.id << " given twice";
        EXPECT_EQ((info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0, i == 0) << "only the first port is main";
        ids.push_back(info.id);
      }
      if (!is_input) {
        EXPECT_GE(n, 1u) << "a plug-in with no output";
      }
      clap_audio_port_info_t info = patterned_port_info();
      const clap_audio_port_info_t before = info;
      EXPECT_FALSE(ports->get(inst->plugin(), n, is_input, &info));
      EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "get past the end wrote into the record";
    }
  });
}

// ---- note ports, tail -------------------------------------------------------------------------

TEST_F(ModuleTest, NotePortsAreOneNoteInput) {
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    // The random-note generator's one note port is an output (its own tests).
    if (!answers(row, kExtNotePorts) || std::string_view(row.key) == "random") return;
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_note_ports_t* ports = inst->note_ports();
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(ports->count(inst->plugin(), true), 1u);
    EXPECT_EQ(ports->count(inst->plugin(), false), 0u);

    clap_note_port_info_t info;
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_TRUE(ports->get(inst->plugin(), 0, true, &info));
    EXPECT_EQ(info.id, 0u);
    if (std::string_view(row.key) == "synth" || std::string_view(row.key) == "drums") {
      // They play CLAP note events (and take MIDI).
      EXPECT_EQ(info.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
      EXPECT_EQ(info.preferred_dialect, CLAP_NOTE_DIALECT_CLAP);
    } else {
      EXPECT_EQ(info.supported_dialects, CLAP_NOTE_DIALECT_MIDI);
      EXPECT_EQ(info.preferred_dialect, CLAP_NOTE_DIALECT_MIDI);
    }
    EXPECT_STREQ(info.name, "MIDI In");
    EXPECT_TRUE(std::all_of(info.name + 7, info.name + sizeof info.name, [](char ch) { return ch == 0; }))
        << "name not zero-padded";

    EXPECT_FALSE(ports->get(inst->plugin(), 0, false, &info));
    EXPECT_FALSE(ports->get(inst->plugin(), 1, true, &info));
    EXPECT_FALSE(ports->get(inst->plugin(), 0, true, nullptr));
  });
}

// The synthesizer through the real module, as a host drives it: a CLAP note
// sounds from its event's frame on, stays finite and below full scale, and
// the voice falls silent after the note-off once its release has run.
TEST_F(ModuleTest, SynthPlaysACLAPNoteAndEndsIt) {
  Host host;
  auto inst = open(host, "synth");
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->activate(48000, 1, 512));
  ASSERT_TRUE(inst->start_processing());
  std::vector<Channels> in;
  clap_process_status status = CLAP_PROCESS_ERROR;
  auto block = [&](InputQueue* events) {
    std::vector<Channels> out = make_ports(port_shape(*inst, false), 512);
    status = inst->process_block(512, in, out, events, nullptr);
    EXPECT_NE(status, CLAP_PROCESS_ERROR);
    return out;
  };
  auto peak = [](const std::vector<Channels>& out, size_t from, size_t to) {
    float p = 0.0f;
    for (const auto& channel : out[0]) {
      for (size_t i = from; i < to; ++i) {
        EXPECT_TRUE(std::isfinite(channel[i])) << i;
        p = std::max(p, std::abs(channel[i]));
      }
    }
    return p;
  };

  InputQueue on;
  on.push(note_on_event(60, 0.9, 100));
  const std::vector<Channels> first = block(&on);
  EXPECT_EQ(peak(first, 0, 101), 0.0f) << "sound before the note";
  EXPECT_GT(peak(first, 101, 512), 0.01f);
  EXPECT_LE(peak(first, 0, 512), 1.0f);
  EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
  EXPECT_GT(peak(block(nullptr), 0, 512), 0.01f) << "the note holds";
  EXPECT_EQ(status, CLAP_PROCESS_CONTINUE) << "a sounding synthesizer asked to sleep";

  InputQueue off;
  off.push(note_off_event(60, 0.0, 0));
  block(&off);
  for (int i = 0; i < 8; ++i) block(nullptr);  // the default release is immediate
  EXPECT_EQ(peak(block(nullptr), 0, 512), 0.0f) << "still sounding after the note-off";
  EXPECT_EQ(status, CLAP_PROCESS_SLEEP) << "silent and idle";
  inst->stop_processing();
  inst->deactivate();
}

// The random-note generator inserted on an audio track after another
// plug-in: the track's audio comes out unchanged, sample for sample, while it
// plays its notes; a mono track's channel reaches both outputs.
TEST_F(ModuleTest, TheRandomGeneratorPassesItsAudioInputThroughUnchanged) {
  Host host;
  auto inst = open(host, "random");
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->activate(48000, 1, 512));
  ASSERT_TRUE(inst->start_processing());
  std::mt19937 rng(7);
  size_t notes = 0;
  for (const uint32_t channels : {2u, 1u}) {
    SCOPED_TRACE(::testing::Message() << channels << " input channels");
    for (int block = 0; block < 200; ++block) {
      std::vector<Channels> in{Channels(channels, std::vector<float>(512))};
      fill_random(in, rng);
      std::vector<Channels> out = make_ports(port_shape(*inst, false), 512);
      OutputQueue events;
      ASSERT_NE(inst->process_block(512, in, out, nullptr, &events), CLAP_PROCESS_ERROR);
      notes += events.size();
      ASSERT_EQ(out.size(), 1u);
      ASSERT_EQ(out[0].size(), 2u);
      for (uint32_t c = 0; c < 2; ++c)
        ASSERT_EQ(out[0][c], in[0][std::min(c, channels - 1)]) << "channel " << c << ", block " << block;
    }
  }
  EXPECT_GT(notes, 0u) << "it played no notes meanwhile";
  inst->stop_processing();
  inst->deactivate();
}

// The wah at its defaults (Q 4 around 949 Hz) is a resonant band-pass: its
// centre passes at unity, an octave or two below it is down as a pedal's
// 12 dB an octave skirt puts it, not near silence.
TEST_F(ModuleTest, TheWahAtItsDefaultsKeepsTonesAroundItsCentreAudible) {
  struct Row {
    double hz, min_db, max_db;
  };
  const Row rows[] = {{949.0, -1.0, 0.5}, {440.0, -19.0, -15.0}, {220.0, -27.0, -22.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.hz);
    Host host;
    auto inst = open(host, "wah");
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->activate(48000, 1, 512));
    ASSERT_TRUE(inst->start_processing());
    double in_energy = 0.0, out_energy = 0.0;
    for (int block = 0; block < 94; ++block) {
      std::vector<Channels> in{Channels(2, std::vector<float>(512))};
      for (auto& ch : in[0])
        for (uint32_t i = 0; i < 512; ++i)
          ch[i] = static_cast<float>(0.178 * std::sin(2.0 * std::numbers::pi * r.hz * (block * 512 + i) / 48000.0));
      std::vector<Channels> out = make_ports(port_shape(*inst, false), 512);
      ASSERT_NE(inst->process_block(512, in, out, nullptr, nullptr), CLAP_PROCESS_ERROR);
      if (block < 10) continue;  // past the filter's settling
      for (uint32_t i = 0; i < 512; ++i) {
        in_energy += double(in[0][0][i]) * in[0][0][i];
        out_energy += double(out[0][0][i]) * out[0][0][i];
      }
    }
    const double db = 10.0 * std::log10(out_energy / in_energy);
    EXPECT_GE(db, r.min_db);
    EXPECT_LE(db, r.max_db);
    inst->stop_processing();
    inst->deactivate();
  }
}

// A silent synthesizer with nothing to play asks the host to let it sleep; a
// note wakes it, and a release still sounding keeps it awake to the end of
// its tail, after which the output is silence and it sleeps again. Any input
// event keeps it awake for that block.
TEST_F(ModuleTest, SynthSleepsWhenSilentAndIdleAndRendersAReleaseToItsEnd) {
  constexpr clap_id kAmpRelease = 49;
  constexpr clap_id kOsc1Release = 723;
  Host host;
  auto inst = open(host, "synth");
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->activate(48000, 1, 512));
  ASSERT_TRUE(inst->start_processing());
  std::vector<Channels> in;
  struct Block {
    clap_process_status status;
    float peak;
  };
  auto block = [&](const InputQueue* events) {
    std::vector<Channels> out = make_ports(port_shape(*inst, false), 512, 7.0f);
    const clap_process_status status = inst->process_block(512, in, out, events, nullptr);
    float p = 0.0f;
    for (const auto& channel : out[0])
      for (float x : channel) p = std::max(p, std::abs(x));
    return Block{status, p};
  };

  const Block idle = block(nullptr);
  EXPECT_EQ(idle.status, CLAP_PROCESS_SLEEP) << "no voice and no event";
  EXPECT_EQ(idle.peak, 0.0f) << "a sleeping block writes silence";

  // A parameter change is an input event: that block stays awake, silent.
  InputQueue release;
  release.push(param_value_event(kAmpRelease, 0.3, 0)).push(param_value_event(kOsc1Release, 0.3, 0));
  const Block changed = block(&release);
  EXPECT_EQ(changed.status, CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(changed.peak, 0.0f);
  EXPECT_EQ(block(nullptr).status, CLAP_PROCESS_SLEEP);

  InputQueue on;
  on.push(note_on_event(64, 0.9, 300));
  const Block woken = block(&on);
  EXPECT_EQ(woken.status, CLAP_PROCESS_CONTINUE);
  EXPECT_GT(woken.peak, 0.01f) << "the note did not wake it";
  EXPECT_EQ(block(nullptr).status, CLAP_PROCESS_CONTINUE) << "a held note asked to sleep";

  InputQueue off;
  off.push(note_off_event(64, 0.0, 0));
  EXPECT_EQ(block(&off).status, CLAP_PROCESS_CONTINUE);
  // The 0.3 s release: every block until its end sounds and stays awake;
  // the first block that sleeps is silent, and so are the ones after it.
  int tail_blocks = 0;
  Block b = block(nullptr);
  for (; b.status == CLAP_PROCESS_CONTINUE && tail_blocks < 400; b = block(nullptr)) {
    EXPECT_GT(b.peak, 0.0f) << "an awake block after the note-off was silent: block " << tail_blocks;
    ++tail_blocks;
  }
  EXPECT_EQ(b.status, CLAP_PROCESS_SLEEP);
  EXPECT_EQ(b.peak, 0.0f);
  EXPECT_GE(tail_blocks, 14) << "the release ended early (0.3 s is 28 blocks of 512)";
  EXPECT_EQ(block(nullptr).status, CLAP_PROCESS_SLEEP);
  inst->stop_processing();
  inst->deactivate();
}

TEST_F(ModuleTest, TailLengthsHoldAtEveryRate) {
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    if (!row.tail) return;
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_tail_t* tail = inst->tail();
    ASSERT_NE(tail, nullptr);
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
      ASSERT_TRUE(inst->activate(rate, 1, 4096));
      EXPECT_EQ(tail->get(inst->plugin()), *row.tail) << "at " << rate << " Hz";
      inst->deactivate();
    }
  });
}

// The id of the parameter a host lists under `name`.
std::optional<clap_id> param_named(const Instance& inst, std::string_view name) {
  const clap_plugin_params_t* params = inst.params();
  if (params == nullptr) return std::nullopt;
  for (uint32_t i = 0; i < params->count(inst.plugin()); ++i) {
    clap_param_info_t info{};
    if (params->get_info(inst.plugin(), i, &info) && name == info.name) return info.id;
  }
  return std::nullopt;
}

// A burst of full-scale noise into every input channel after the settings
// have settled: the reported tail covers the output's ring down to -90 dB
// after the burst, and stays near what the settings can ring (a host keeps
// processing a track for the whole tail).
TEST_F(ModuleTest, TailsCoverTheRingOfTheSettings) {
  struct Case {
    const char* key;
    std::vector<std::pair<const char*, double>> settings;
    double most_seconds;  // the tail these settings may report at most
  };
  const Case cases[] = {
      {"chorus", {}, 0.03},
      {"chorus", {{"Mod Depth", 10.0}, {"Dry/Wet", 1.0}, {"Voices", 2.0}}, 0.03},
      {"phaser", {}, 0.2},
      {"phaser", {{"Feedback", 0.9}, {"LFO Depth", 0.0}, {"Manual (Center)", 0.0}, {"Stages (All-pass)", 4.0}}, 4.0},
      {"phaser", {{"Feedback", -0.7}, {"Feedback Delay On", 1.0}, {"Delay Time (ms)", 10.0}, {"LFO Depth", 0.2}}, 2.0},
      {"formant", {}, 0.05},
      {"formant", {{"Sharpness (Q)", 40.0}, {"Vowel (A-E-I-O-U)", 2.0}, {"Output Gain (dB)", 12.0}}, 1.0},
      {"vocoder", {}, 1.0},
      {"vocoder", {{"Dry/Wet", 0.0}}, 0.0},
  };
  constexpr double kRate = 48000.0;
  constexpr uint32_t kBlock = 512;
  constexpr uint32_t kBurstBlocks = 20;
  const float threshold = std::pow(10.0f, -90.0f / 20.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << " with " << c.settings.size() << " setting(s)");
    Host host;
    auto inst = open(host, c.key);
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->activate(kRate, 1, kBlock));
    ASSERT_TRUE(inst->start_processing());
    InputQueue settings;
    for (const auto& [name, value] : c.settings) {
      const std::optional<clap_id> id = param_named(*inst, name);
      ASSERT_TRUE(id.has_value()) << name;
      settings.push(param_value_event(*id, value, 0));
    }
    const std::vector<uint32_t> in_shape = port_shape(*inst, true), out_shape = port_shape(*inst, false);
    // Settled: glides done, silence in every line.
    for (int block = 0; block < 20; ++block) {
      std::vector<Channels> in = make_ports(in_shape, kBlock, 0.0f), out = make_ports(out_shape, kBlock);
      inst->process_block(kBlock, in, out, block == 0 ? &settings : nullptr);
    }
    const uint32_t tail = inst->tail()->get(inst->plugin());
    EXPECT_LE(tail, static_cast<uint32_t>(c.most_seconds * kRate)) << "tail " << tail;
    std::mt19937 rng(7);
    for (uint32_t block = 0; block < kBurstBlocks; ++block) {
      std::vector<Channels> in = make_ports(in_shape, kBlock, 0.0f), out = make_ports(out_shape, kBlock);
      std::uniform_real_distribution<float> full_scale(-1.0f, 1.0f);
      for (Channels& port : in)
        for (std::vector<float>& ch : port)
          for (float& x : ch) x = full_scale(rng);
      inst->process_block(kBlock, in, out);
    }
    // Listen for the reported tail and half a second beyond it.
    const uint64_t listen = uint64_t{tail} + static_cast<uint64_t>(kRate / 2);
    uint64_t rings = 0;  // samples after the burst up to the last one above -90 dB
    for (uint64_t at = 0; at < listen; at += kBlock) {
      std::vector<Channels> in = make_ports(in_shape, kBlock, 0.0f), out = make_ports(out_shape, kBlock);
      inst->process_block(kBlock, in, out);
      for (const Channels& port : out)
        for (const std::vector<float>& ch : port)
          for (uint32_t i = 0; i < kBlock; ++i)
            if (std::abs(ch[i]) > threshold) rings = std::max(rings, at + i + 1);
    }
    EXPECT_LE(rings, tail) << "the output still rings after the tail";
    inst->stop_processing();
    inst->deactivate();
  }
}

// A host control over a single value would have no range (hosts divide by
// max - min): such rows are hidden and read-only.
TEST_F(ModuleTest, NoSingleValueParameterIsVisibleToHosts) {
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_params_t* params = inst->params();
    if (params == nullptr) return;
    for (uint32_t i = 0; i < params->count(inst->plugin()); ++i) {
      clap_param_info_t info{};
      ASSERT_TRUE(params->get_info(inst->plugin(), i, &info));
      if (info.min_value < info.max_value) continue;
      SCOPED_TRACE(info.name);
      EXPECT_NE(info.flags & CLAP_PARAM_IS_HIDDEN, 0u);
      EXPECT_NE(info.flags & CLAP_PARAM_IS_READONLY, 0u);
      EXPECT_EQ(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
    }
  });
}

// Plug-ins whose "Channels" row picks the port width: a new instance is
// stereo; a saved state keeps its own width, and one that names no width was
// saved when new instances were mono, so it loads mono.
TEST_F(ModuleTest, ChannelsOfNewInstancesAndOfLoadedStates) {
  struct Case {
    const char* key;
    const char* state;  // nullptr: a new instance
    uint32_t channels;
  };
  const Case cases[] = {
      {"equalizer", nullptr, 2},
      {"compressor", nullptr, 2},
      {"reverb", nullptr, 2},
      {"delay", nullptr, 2},
      {"equalizer", R"({"version":"0.1.0","params":{"Channels":1}})", 1},
      {"compressor", R"({"version":"0.1.0","params":{"Channels":1}})", 1},
      {"reverb", R"({"version":"0.1.0","params":{"Channels":1}})", 1},
      {"delay", R"({"version":"0.1.0","params":{"Channels":1}})", 1},
      {"equalizer", R"({"version":"0.1.0","params":{}})", 1},
      {"compressor", R"({"version":"0.1.0","params":{}})", 1},
      {"reverb", R"({"version":"0.1.0","params":{}})", 1},
      {"delay", R"({"version":"0.1.0","params":{}})", 1},
      {"compressor", R"({"version":"0.1.0","params":{"Channels":null}})", 1},
      {"delay", R"({"version":"0.1.0","params":{"Channels":2}})", 2},
      // The legacy array form, cut short before "Channels".
      {"reverb", R"({"version":"0.1.0","params":[0.5]})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << " " << (c.state ? c.state : "new"));
    Host host;
    auto inst = open(host, c.key);
    ASSERT_NE(inst, nullptr);
    if (c.state != nullptr) {
      InStream in{std::string_view(c.state)};
      ASSERT_TRUE(inst->state()->load(inst->plugin(), in.clap()));
      inst->pump_main_thread();
    }
    for (const bool is_input : {true, false}) {
      clap_audio_port_info_t info{};
      ASSERT_TRUE(inst->audio_ports()->get(inst->plugin(), 0, is_input, &info));
      EXPECT_EQ(info.channel_count, c.channels);
      EXPECT_STREQ(info.port_type, c.channels == 2 ? "stereo" : "mono");
    }
  }
}

// ---- the editor -------------------------------------------------------------------------------

// The module brings its window shell, so every plug-in offers its editor
// (the VU meter's too, though it has no parameters).
TEST_F(ModuleTest, EveryPluginOffersItsEditor) {
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->gui() != nullptr, answers(row, 7));
  });
}

// ---- parameters and state ----------------------------------------------------------------------

// Plug-ins that already carry their parameter table; the others still run with
// an empty one until their engines land.
bool has_param_table(std::string_view key) { return engine_built(key); }

std::vector<clap_param_info_t> param_infos(const Instance& inst) {
  std::vector<clap_param_info_t> infos;
  const clap_plugin_params_t* params = inst.params();
  if (params == nullptr) return infos;
  const uint32_t n = params->count(inst.plugin());
  for (uint32_t i = 0; i < n; ++i) {
    clap_param_info_t info{};
    if (!params->get_info(inst.plugin(), i, &info)) {
      ADD_FAILURE() << "get_info(" << i << ") of " << n << " refused";
      break;
    }
    infos.push_back(info);
  }
  return infos;
}

TEST_F(ModuleTest, ParametersMatchTheirTables) {
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    if (!answers(row, kExtParams)) return;
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_params_t* params = inst->params();
    ASSERT_NE(params, nullptr);
    const clap_plugin_t* p = inst->plugin();
    const uint32_t n = params->count(p);
    if (has_param_table(row.key)) {
      EXPECT_GT(n, 0u);
    } else {
      EXPECT_EQ(n, 0u);
    }
    std::vector<clap_id> ids;
    for (const clap_param_info_t& info : param_infos(*inst)) {
      SCOPED_TRACE(::testing::Message() << "parameter " << info.id << " \"" << info.name << '"');
      EXPECT_EQ(std::count(ids.begin(), ids.end(), info.id), 0) << "id given twice";
      ids.push_back(info.id);
      EXPECT_GT(strnlen(info.name, sizeof info.name), 0u);
      EXPECT_LT(strnlen(info.name, sizeof info.name), sizeof info.name);
      EXPECT_LE(info.min_value, info.default_value);
      EXPECT_LE(info.default_value, info.max_value);
      double value = -1e300;
      ASSERT_TRUE(params->get_value(p, info.id, &value));
      EXPECT_EQ(value, info.default_value) << "a fresh instance starts at the default";
    }
    clap_param_info_t info;
    std::memset(&info, 0xA5, sizeof info);
    EXPECT_FALSE(params->get_info(p, n, &info));
    double value = 0.0;
    clap_id past_last = 0;  // an id past every parameter's
    for (const clap_param_info_t& info : param_infos(*inst)) past_last = std::max(past_last, info.id + 1);
    EXPECT_FALSE(params->get_value(p, past_last, &value));
    EXPECT_FALSE(params->get_value(p, CLAP_INVALID_ID, &value));

    // A flush without queues, inactive and active, touches nothing.
    host.clear_calls();
    params->flush(p, nullptr, nullptr);
    ASSERT_TRUE(inst->activate(48000, 1, 512));
    host.run_on_audio_thread([&] { params->flush(p, nullptr, nullptr); });
    EXPECT_TRUE(host.calls().empty()) << to_string(host.calls().front().kind);
  });
}

std::string bytes_text(const OutStream& out) { return std::string(out.bytes().begin(), out.bytes().end()); }

TEST_F(ModuleTest, StateOfAPluginWithoutParametersIsItsHeaderAndAnEmptyObject) {
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    if (!answers(row, kExtState) || has_param_table(row.key)) return;
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_state_t* state = inst->state();
    ASSERT_NE(state, nullptr);

    OutStream out;
    out.set_max_per_call(3);  // a host that moves three bytes per call
    ASSERT_TRUE(state->save(inst->plugin(), out.clap()));
    const std::string expected =
        "orvane-" + std::string(row.key) + "-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{}}";
    EXPECT_EQ(bytes_text(out), expected);
    EXPECT_GT(out.calls(), 1u);

    InStream back(expected);
    back.set_max_per_call(3);
    EXPECT_TRUE(state->load(inst->plugin(), back.clap()));
    EXPECT_EQ(back.position(), expected.size());
  });
}

TEST_F(ModuleTest, StateOfAnotherPluginIsRefused) {
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    if (!answers(row, kExtState) || std::string_view(row.key) == "delay") return;
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    InStream foreign(std::string_view("orvane-delay-state-v0.1.0\n{}"));
    EXPECT_FALSE(inst->state()->load(inst->plugin(), foreign.clap())) << "a delay state was taken";
  });
}

TEST_F(ModuleTest, EveryStateRoundTripsIntoAFreshInstance) {
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    if (!answers(row, kExtState)) return;
    Host host_a, host_b;
    auto a = open(host_a, row.key);
    auto b = open(host_b, row.key);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // Move every parameter off its default first, so the state carries
    // something; the plug-in may snap the value (steps, ranges).
    const std::vector<clap_param_info_t> infos = param_infos(*a);
    InputQueue edits;
    for (const clap_param_info_t& info : infos)
      edits.push(param_value_event(info.id, info.min_value + 0.37 * (info.max_value - info.min_value)));
    if (!infos.empty()) a->flush(&edits);
    std::vector<double> values;
    for (const clap_param_info_t& info : infos) {
      double v = 0.0;
      ASSERT_TRUE(a->params()->get_value(a->plugin(), info.id, &v));
      values.push_back(v);
    }

    OutStream saved;
    saved.set_max_per_call(3);
    ASSERT_TRUE(a->state()->save(a->plugin(), saved.clap()));
    if (!saves_headerless_state(row.key)) {
      EXPECT_TRUE(bytes_text(saved).starts_with("orvane-" + std::string(row.key) + "-state-v")) << bytes_text(saved);
    }

    InStream in(saved.bytes());
    in.set_max_per_call(3);
    ASSERT_TRUE(b->state()->load(b->plugin(), in.clap()));
    for (size_t i = 0; i < infos.size(); ++i) {
      double v = 0.0;
      ASSERT_TRUE(b->params()->get_value(b->plugin(), infos[i].id, &v));
      EXPECT_EQ(v, values[i]) << infos[i].name;
    }
    OutStream again;
    ASSERT_TRUE(b->state()->save(b->plugin(), again.clap()));
    EXPECT_EQ(bytes_text(again), bytes_text(saved));
    a->pump_main_thread();
    b->pump_main_thread();
  });
}

// ---- per plug-in: lifecycle and processing --------------------------------------------------

using ModuleLifecycle = ModulePluginTest;

struct ActivationCase {
  double rate;
  uint32_t max_frames;
};

TEST_P(ModuleLifecycle, ProcessesRandomBlocksAtEveryRateWithoutAllocating) {
  const PluginRow& row = this->row();
  Host host;
  auto inst = open(host, row.key);
  ASSERT_NE(inst, nullptr);
  const std::vector<uint32_t> in_shape = port_shape(*inst, true);
  const std::vector<uint32_t> out_shape = port_shape(*inst, false);
  const bool notes = answers(row, kExtNotePorts);
  std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(row.key)));

  // Each activation after the first is a reactivation of the same instance.
  const ActivationCase cases[] = {{44100, 4096}, {48000, 4096}, {96000, 4096}, {48000, 64}, {44100, 4096}};
  for (const ActivationCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, max " << c.max_frames);
    ASSERT_TRUE(inst->activate(c.rate, 1, c.max_frames));
    ASSERT_TRUE(inst->start_processing());
    inst->expect_no_alloc_after_warmup(3);
    std::uniform_int_distribution<uint32_t> frames_dist(1, c.max_frames);
    for (int block = 0; block < 50; ++block) {
      const uint32_t frames = block == 0 ? c.max_frames : block == 1 ? 1 : frames_dist(rng);
      std::vector<Channels> in = make_ports(in_shape, c.max_frames);
      std::vector<Channels> out = make_ports(out_shape, c.max_frames);
      fill_random(in, rng);

      // Events a host sends any plug-in: automation of a parameter the
      // plug-in may not have, and notes where it takes them; sorted by time.
      InputQueue events;
      events.push(gesture_begin_event(0, 0));
      if (notes) events.push(note_on_event(60, 0.8, 0));
      events.push(param_value_event(0, 0.5, frames / 2));
      events.push(gesture_end_event(0, frames - 1));
      if (notes) events.push(note_off_event(60, 0.0, frames - 1));
      OutputQueue out_events;
      const clap_process_status status = inst->process_block(frames, in, out, &events, &out_events);
      ASSERT_NE(status, CLAP_PROCESS_ERROR) << "block " << block;
      if (runs_placeholder_engine(row.key)) {
        ASSERT_TRUE(passed_through(in, out, frames)) << "block " << block;
      }
    }
    inst->stop_processing();
    inst->deactivate();
  }
  inst->stop_alloc_check();
  inst->pump_main_thread();
  inst->destroy();
  EXPECT_TRUE(host.no_calls_after_destroy());
}

// The values a host's automation takes a row through: every step of a
// stepped row, else its minimum, default and maximum.
std::vector<double> automation_values(const clap_param_info_t& info) {
  if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0) {
    std::vector<double> values;
    for (double v = std::ceil(info.min_value); v <= info.max_value; v += 1.0) values.push_back(v);
    return values;
  }
  return {info.min_value, info.default_value, info.max_value};
}

// Success when every sample of the ports is finite.
::testing::AssertionResult all_finite(const std::vector<Channels>& ports) {
  for (size_t p = 0; p < ports.size(); ++p)
    for (size_t c = 0; c < ports[p].size(); ++c)
      for (size_t i = 0; i < ports[p][c].size(); ++i)
        if (!std::isfinite(ports[p][c][i]))
          return ::testing::AssertionFailure()
                 << "port " << p << " channel " << c << " sample " << i << " is " << ports[p][c][i];
  return ::testing::AssertionSuccess();
}

// A host automating every parameter through its range, one value per block,
// with audio playing and, for instruments, 32 notes held: after warm-up no
// block allocates or frees, and the output stays finite, whether each row
// returns to its default after its sweep or stays at its last value.
TEST_P(ModuleLifecycle, AutomatingEveryParameterNeitherAllocatesNorFreesAndStaysFinite) {
  const PluginRow& row = this->row();
  if (!answers(row, kExtParams)) return;
  constexpr uint32_t kFrames = 32;
  for (const bool back_to_default : {true, false}) {
    SCOPED_TRACE(back_to_default ? "each row back to its default" : "each row left at its last value");
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    const std::vector<clap_param_info_t> infos = param_infos(*inst);
    ASSERT_TRUE(inst->activate(48000, 1, kFrames));
    ASSERT_TRUE(inst->start_processing());
    std::mt19937 rng(11);
    std::vector<Channels> in = make_ports(port_shape(*inst, true), kFrames, 0.0f);
    std::vector<Channels> out = make_ports(port_shape(*inst, false), kFrames);
    const bool notes = answers(row, kExtNotePorts);

    // Queues are built before the blocks run: the host's own allocations are
    // not the plug-in's.
    std::vector<std::unique_ptr<InputQueue>> blocks;
    auto first = std::make_unique<InputQueue>();
    if (notes)
      for (int16_t k = 0; k < 32; ++k) first->push(note_on_event(static_cast<int16_t>(36 + k), 0.8, 0));
    blocks.push_back(std::move(first));
    for (int i = 0; i < 3; ++i) blocks.push_back(std::make_unique<InputQueue>());
    for (const clap_param_info_t& info : infos) {
      for (double v : automation_values(info)) {
        auto q = std::make_unique<InputQueue>();
        q->push(param_value_event(info.id, v, kFrames / 2));
        blocks.push_back(std::move(q));
      }
      if (back_to_default) {
        auto q = std::make_unique<InputQueue>();
        q->push(param_value_event(info.id, info.default_value, 0));
        blocks.push_back(std::move(q));
      }
    }
    for (int i = 0; i < 64; ++i) blocks.push_back(std::make_unique<InputQueue>());

    inst->expect_no_alloc_after_warmup(4);
    for (size_t b = 0; b < blocks.size(); ++b) {
      fill_random(in, rng);
      const InputQueue& q = *blocks[b];
      ASSERT_NE(inst->process_block(kFrames, in, out, &q), CLAP_PROCESS_ERROR) << "block " << b;
      if (!all_finite(out)) {
        const clap_event_header_t* h = q.get(0);
        const auto* ev = h != nullptr && h->type == CLAP_EVENT_PARAM_VALUE
                             ? reinterpret_cast<const clap_event_param_value_t*>(h)
                             : nullptr;
        FAIL() << "block " << b << " after id " << (ev != nullptr ? ev->param_id : CLAP_INVALID_ID) << " = "
               << (ev != nullptr ? ev->value : 0.0) << ": " << all_finite(out).message();
      }
    }
    inst->stop_alloc_check();
    inst->stop_processing();
    inst->deactivate();
    inst->pump_main_thread();
  }
}

TEST_P(ModuleLifecycle, ProcessBeforeActivateTouchesNothing) {
  Host host;
  auto inst = open(host, GetParam());
  ASSERT_NE(inst, nullptr);
  std::vector<Channels> in = make_ports(port_shape(*inst, true), 256, 0.25f);
  std::vector<Channels> out = make_ports(port_shape(*inst, false), 256);
  EXPECT_EQ(inst->process_block(256, in, out), CLAP_PROCESS_CONTINUE);
  EXPECT_TRUE(all_equal(out, kUntouched));

  // Nor after the plug-in was deactivated again.
  ASSERT_TRUE(inst->activate(48000, 1, 256));
  inst->deactivate();
  EXPECT_EQ(inst->process_block(256, in, out), CLAP_PROCESS_CONTINUE);
  EXPECT_TRUE(all_equal(out, kUntouched));
}

// What a block with no event answers: the synthesizer, silent with no note,
// asks to sleep; the others keep processing.
clap_process_status idle_block_status(std::string_view key) {
  return key == "synth" ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE;
}

TEST_P(ModuleLifecycle, CopesWithBrokenOutputAndInputBuffers) {
  const PluginRow& row = this->row();
  Host host;
  auto inst = open(host, row.key);
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->activate(48000, 1, 128));
  ASSERT_TRUE(inst->start_processing());
  std::mt19937 rng(7);
  const std::vector<uint32_t> in_shape = port_shape(*inst, true);
  std::vector<uint32_t> out_shape = port_shape(*inst, false);
  ASSERT_FALSE(out_shape.empty());

  {
    SCOPED_TRACE("output port 0 with two channels, the first NULL");
    std::vector<uint32_t> shape = out_shape;
    shape[0] = std::max(shape[0], 2u);
    std::vector<Channels> in = make_ports(in_shape, 128);
    std::vector<Channels> out = make_ports(shape, 128);
    fill_random(in, rng);
    BlockOptions options;
    options.faults.push_back({false, 0, BufferFault::null_first_channel});
    EXPECT_EQ(inst->process_block(128, in, out, nullptr, nullptr, options), CLAP_PROCESS_CONTINUE);
    // The body did not run: the second channel and every other port keep
    // what the host left there.
    out[0].erase(out[0].begin());
    EXPECT_TRUE(all_equal(out, kUntouched));
  }
  {
    SCOPED_TRACE("a port with no channels and NULL data");
    std::vector<Channels> in = make_ports(in_shape, 128);
    std::vector<Channels> out = make_ports(out_shape, 128);
    fill_random(in, rng);
    BlockOptions options;
    const bool has_input = !in_shape.empty();
    options.faults.push_back({has_input, 0, BufferFault::zero_channels_null_data});
    EXPECT_EQ(inst->process_block(128, in, out, nullptr, nullptr, options), idle_block_status(row.key));
    // The block ran as usual; input port 0 simply carried no channels.
    if (has_input && runs_placeholder_engine(row.key)) {
      in[0].clear();
      EXPECT_TRUE(passed_through(in, out, 128));
    }
  }
  {
    SCOPED_TRACE("a good block afterwards");
    std::vector<Channels> in = make_ports(in_shape, 128);
    std::vector<Channels> out = make_ports(out_shape, 128);
    fill_random(in, rng);
    EXPECT_NE(inst->process_block(128, in, out), CLAP_PROCESS_ERROR);
    if (runs_placeholder_engine(row.key)) {
      EXPECT_TRUE(passed_through(in, out, 128));
    }
  }
}

TEST_P(ModuleLifecycle, ProcessGivesTheHostItsFloatingPointStateBack) {
  Host host;
  auto inst = open(host, GetParam());
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->activate(48000, 1, 64));
  ASSERT_TRUE(inst->start_processing());
  std::vector<Channels> in = make_ports(port_shape(*inst, true), 64, 0.0f);
  std::vector<Channels> out = make_ports(port_shape(*inst, false), 64);
  // The host's own choices: denormals kept, or flushed with rounding toward
  // zero; exception flags and masks as they are.
  constexpr uint32_t kFtzDaz = 0x8040;
  constexpr uint32_t kRoundTowardZero = 0x6000;
  const uint32_t initial = host.run_on_audio_thread([] { return _mm_getcsr(); });
  for (const uint32_t caller : {initial & ~kFtzDaz, initial | kFtzDaz | kRoundTowardZero}) {
    host.run_on_audio_thread([&] { _mm_setcsr(caller); });
    inst->process_block(64, in, out);
    const uint32_t csr = host.run_on_audio_thread([] { return _mm_getcsr(); });
    // Sticky exception flags (the six low bits) may be raised by the block.
    EXPECT_EQ(csr & ~0x3Fu, caller & ~0x3Fu) << std::hex << "MXCSR 0x" << csr << ", caller 0x" << caller;
  }
  host.run_on_audio_thread([&] { _mm_setcsr(initial); });
}

TEST_P(ModuleLifecycle, SurvivesUnusualActivationOrders) {
  const PluginRow& row = this->row();
  auto one_block = [&row](Instance& inst, uint32_t frames) {
    std::vector<Channels> in = make_ports(port_shape(inst, true), frames, 0.5f);
    std::vector<Channels> out = make_ports(port_shape(inst, false), frames);
    EXPECT_NE(inst.process_block(frames, in, out), CLAP_PROCESS_ERROR);
    if (runs_placeholder_engine(row.key)) {
      EXPECT_TRUE(passed_through(in, out, frames));
    }
  };
  {
    SCOPED_TRACE("activate twice, process, destroy while active");
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->activate(44100, 1, 512));
    ASSERT_TRUE(inst->activate(96000, 1, 1024));
    one_block(*inst, 1024);
    inst->destroy();
    EXPECT_TRUE(host.no_calls_after_destroy());
  }
  {
    SCOPED_TRACE("activate, deactivate, activate, deactivate, destroy");
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->activate(48000, 1, 256));
    inst->deactivate();
    ASSERT_TRUE(inst->activate(48000, 1, 256));
    one_block(*inst, 256);
    inst->deactivate();
    inst->destroy();
    EXPECT_TRUE(host.no_calls_after_destroy());
  }
  {
    SCOPED_TRACE("reset while inactive");
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    host.clear_calls();
    inst->reset();  // never activated
    ASSERT_TRUE(inst->activate(48000, 1, 256));
    inst->deactivate();
    inst->reset();  // deactivated
    EXPECT_TRUE(host.calls().empty());
    // And it still works afterwards.
    ASSERT_TRUE(inst->activate(48000, 1, 256));
    ASSERT_TRUE(inst->start_processing());
    inst->reset();
    one_block(*inst, 256);
  }
}

TEST_P(ModuleLifecycle, TwoHundredActivationCyclesDoNotAccumulate) {
  Host host;
  auto inst = open(host, GetParam());
  ASSERT_NE(inst, nullptr);
  std::vector<Channels> in = make_ports(port_shape(*inst, true), 512, 0.1f);
  std::vector<Channels> out = make_ports(port_shape(*inst, false), 512);
  auto cycle = [&] {
    ASSERT_TRUE(inst->activate(48000, 1, 512));
    ASSERT_TRUE(inst->start_processing());
    inst->process_block(512, in, out);
    inst->stop_processing();
    inst->deactivate();
  };
  for (int i = 0; i < 10; ++i) cycle();
#if defined(__SANITIZE_ADDRESS__)
  const size_t before = __sanitizer_get_current_allocated_bytes();
#endif
  for (int i = 0; i < 200; ++i) cycle();
#if defined(__SANITIZE_ADDRESS__)
  // What deactivate leaves behind is freed at the next activate; a plug-in
  // that keeps every old engine until destroy grows here.
  const size_t after = __sanitizer_get_current_allocated_bytes();
  EXPECT_LT(after, before + 1024) << "grew by " << (after - before) << " bytes over 200 cycles";
#endif
}

TEST_P(ModuleLifecycle, CallsTheHostOnlyOnItsMainThread) {
  const PluginRow& row = this->row();
  Host host;
  auto inst = open(host, row.key);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_t* p = inst->plugin();

  // A session: audio with automation and notes, state saved and restored,
  // the main thread served in between (editor_test.cpp adds the editor).

  ASSERT_TRUE(inst->activate(48000, 1, 256));
  ASSERT_TRUE(inst->start_processing());
  std::vector<Channels> in = make_ports(port_shape(*inst, true), 256, 0.1f);
  std::vector<Channels> out = make_ports(port_shape(*inst, false), 256);
  for (int block = 0; block < 8; ++block) {
    InputQueue events;
    events.push(param_value_event(0, 1.0, 10));
    if (answers(row, kExtNotePorts)) events.push(note_on_event(static_cast<int16_t>(48 + block), 1.0, 5));
    inst->process_block(256, in, out, &events);
    if (block % 2 == 1) inst->pump_main_thread();
  }
  if (const clap_plugin_state_t* state = inst->state()) {
    OutStream saved;
    ASSERT_TRUE(state->save(p, saved.clap()));
    InStream back(saved.bytes());
    EXPECT_TRUE(state->load(p, back.clap()));
  }
  inst->pump_main_thread();
  inst->stop_processing();
  inst->deactivate();
  inst->pump_main_thread();
  EXPECT_FALSE(host.callback_requested()) << "a callback request left unserved";

  EXPECT_TRUE(host.all_on_main_thread({HostCallKind::params_rescan, HostCallKind::params_clear,
                                       HostCallKind::state_mark_dirty, HostCallKind::audio_ports_rescan,
                                       HostCallKind::note_ports_rescan, HostCallKind::note_name_changed,
                                       HostCallKind::latency_changed, HostCallKind::gui_closed}));
  inst->destroy();
  EXPECT_TRUE(host.no_calls_after_destroy());
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, ModuleLifecycle, ::testing::ValuesIn(all_keys()), param_name);

// ---- reset slot -------------------------------------------------------------------------------

// Hosts call reset without checking the slot, so every plug-in offers one, also
// those whose reset has nothing to clear.
TEST_F(ModuleTest, EveryPluginHasAResetSlot) {
  const clap_plugin_factory_t* f = module_->factory();
  ASSERT_NE(f, nullptr);
  for_each_row(plugin_rows(), [&](const PluginRow& row) {
    Host host;
    const std::string id = id_of(row.key);
    const clap_plugin_t* p = f->create_plugin(f, host.clap(), id.c_str());
    ASSERT_NE(p, nullptr) << id;
    EXPECT_NE(p->reset, nullptr) << row.key;
    p->destroy(p);
  });
}

}  // namespace
}  // namespace orvane::testhost
