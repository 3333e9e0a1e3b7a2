#include "support/test_plugin.h"

#include <array>
#include <new>
#include <stdexcept>
#include <string_view>

#include "common/framework/placeholder.h"

namespace orvane::testing {

namespace {

constexpr std::array<ParamSpec, 7> kTable = {{
    {"Dry/Wet", "Global", 0.0, 1.0, 0.5, 0.01, kParamAutomatable, 0},
    {"Mode", "Global", 0.0, 3.0, 0.0, 1.0, kParamEnum, 1},
    {"Gain", "Global", -24.0, 24.0, 0.0, 0.0, kParamAutomatable, 2},
    {"Rate", "Modulation", 0.01, 20.0, 20.0, 0.0, kParamAutomatable, 3},
    {"Wet Gain", "Global", 0.0, 1.0, 4.0, 0.01, kParamAutomatable, 4},
    {"Tiny", "Global", 0.0, 1.0, 1e-6, 0.0, kParamAutomatable, 5},
    {"Steps", "Global", 0.0, 1.0, 0.75, 1.0 / 15.0, kParamAutomatable, 6},
}};

std::atomic<uint64_t> g_host_values{0};

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.test", "Orvane Test", "Orvane", "", "", "", "0.1.0", "Framework test plug-in",
    kFeatures,
};
constexpr const char* kNames[] = {"Left", "Right"};

struct TestTraits : PlaceholderTraits<TestTraits> {
  static constexpr std::string_view key = "test";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static ParamTable params() { return kTable; }
  static constexpr Extensions extensions{.note_ports = true};
  static constexpr PortLayout ports{{"mono", kNames, 2, 1}, {"mono", kNames, 2, 1}};
  static constexpr GuiInfo gui{420, 300, "Orvane Test", false, true, true};
  static void after_host_value(Shared&, uint32_t, bool) { g_host_values.fetch_add(1); }

  static std::string format_value(uint32_t id, double v) {
    if (v == kThrowingValue) throw std::runtime_error("format failed");
    return PlaceholderTraits<TestTraits>::format_value(id, v);
  }
  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    if (args.sample_rate == kThrowingRate) throw std::bad_alloc();
    return PlaceholderTraits<TestTraits>::new_processor(shared, args);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    if (process.frames_count() == kThrowingFrames) throw std::runtime_error("process failed");
    PlaceholderTraits<TestTraits>::process_block(proc, shared, process);
  }
};

uint32_t count(const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* descriptor(const clap_plugin_factory_t*, uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  return PluginWrapper<TestTraits>::create(host, id);
}
const clap_plugin_factory_t kFactory = {count, descriptor, create};

bool entry_init(const char*) { return true; }
void entry_deinit() {}
const void* entry_factory(const char* id) {
  return id != nullptr && std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? &kFactory : nullptr;
}
const clap_plugin_entry_t kEntry = {CLAP_VERSION, entry_init, entry_deinit, entry_factory};

}  // namespace

ParamTable test_param_table() { return kTable; }
const clap_plugin_entry_t* test_plugin_entry() { return &kEntry; }
ParamStore& test_plugin_store(const clap_plugin_t* plugin) {
  return PluginWrapper<TestTraits>::store_of(plugin);
}
uint64_t test_plugin_host_values_seen() { return g_host_values.load(); }

}  // namespace orvane::testing
