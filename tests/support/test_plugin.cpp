#include "support/test_plugin.h"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "clap/process.h"
#include "common/framework/plugin_wrapper.h"
#include "common/framework/value_text.h"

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
std::atomic<uint32_t> body_csr{0};

constexpr const char* kFeatures[] = {"audio-effect", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.test", "Orvane Test", "Orvane", "", "", "", "0.1.0", "Framework test plug-in", kFeatures,
};
constexpr const char* kNames[] = {"Left", "Right"};

// Copies input port p channel c to output port p channel c; output channels
// without a matching input are silenced.
void pass_audio_through(const clap::Process& process) {
  const uint32_t frames = process.frames_count();
  const clap_process_t* raw = process.raw();
  for (uint32_t port = 0; port < raw->audio_outputs_count; ++port) {
    const clap_audio_buffer_t& out = raw->audio_outputs[port];
    const clap_audio_buffer_t* in = port < raw->audio_inputs_count ? &raw->audio_inputs[port] : nullptr;
    for (uint32_t ch = 0; ch < out.channel_count; ++ch) {
      float* dst = out.data32[ch];
      if (dst == nullptr) continue;
      const float* src = (in != nullptr && ch < in->channel_count) ? in->data32[ch] : nullptr;
      if (src == nullptr) {
        std::fill_n(dst, frames, 0.0f);
      } else if (src != dst) {
        std::memmove(dst, src, frames * sizeof(float));
      }
    }
  }
}

struct TestShared {
  TestShared() : params(kTable, ParamRule::Standard) {}
  ParamStore params;
};

struct TestProcessor {};

// Exchanges parameters like a real engine and passes its audio through.
struct TestTraits {
  using Shared = TestShared;
  using Processor = TestProcessor;

  static constexpr std::string_view key = "test";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static ParamTable params() { return kTable; }
  static constexpr Extensions extensions{.note_ports = true};
  static constexpr AudioPortSet kMonoPair{.port_type = "mono", .names = kNames, .count = 2, .channel_count = 1};
  static constexpr PortLayout ports{.inputs = kMonoPair, .outputs = kMonoPair};
  static constexpr GuiInfo gui{.width = 420, .height = 300, .title = "Orvane Test"};
  static constexpr PluginHooks<Shared, Processor> hooks{
      .after_host_value = [](Shared&, uint32_t, bool) { g_host_values.fetch_add(1); },
  };

  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::string format_value(uint32_t, double v) {
    if (v == kThrowingValue) throw std::runtime_error("format failed");
    return format_fixed(v, 2);
  }
  static std::optional<double> parse_text(uint32_t, std::string_view text) { return parse_decimal(text, true); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    if (args.sample_rate == kThrowingRate) throw std::bad_alloc();
    return std::make_unique<Processor>();
  }
  static void process_block(Processor&, Shared& shared, const clap::Process& process) {
    body_csr.store(_mm_getcsr(), std::memory_order_relaxed);
    if (process.frames_count() == kThrowingFrames) throw std::runtime_error("process failed");
    PluginWrapper<TestTraits>::apply_host_events(shared, process.in_events());
    push_pending_param_events(shared.params, process.out_events());
    pass_audio_through(process);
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
ParamStore& test_plugin_store(const clap_plugin_t* plugin) { return PluginWrapper<TestTraits>::store_of(plugin); }
uint64_t test_plugin_host_values_seen() { return g_host_values.load(); }

uint32_t test_plugin_body_csr() { return body_csr.load(std::memory_order_relaxed); }

}  // namespace orvane::testing
