// Traits that name a hook wrongly, one mistake per CHECK (0 names every hook
// rightly). Compiled alone by the framework's compile checks, which expect
// each mistake to stop the compiler with its own message.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/plugin_wrapper.h"

namespace {

struct Shared {
  orvane::ParamStore params{orvane::ParamTable{}};
};
struct Processor {};

constexpr clap_plugin_descriptor_t kDescriptor{.clap_version = CLAP_VERSION, .id = "com.orvane.check"};

struct CheckTraits {
  using Shared = ::Shared;
  using Processor = ::Processor;

  static constexpr std::string_view key = "check";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const orvane::ActivateArgs&) {
    return std::make_unique<Processor>();
  }
  static void process_block(Processor&, Shared&, const orvane::clap::Process&) {}
  static orvane::ParamTable params() { return {}; }
  static constexpr orvane::Extensions extensions{};
  static constexpr orvane::PortLayout ports = orvane::main_ports(2);
  static constexpr orvane::GuiInfo gui{.width = 100, .height = 100, .title = "Check"};
  static std::string format_value(uint32_t, double) { return {}; }
  static std::optional<double> parse_text(uint32_t, std::string_view) { return std::nullopt; }

#if CHECK == 1
  // A misspelt hook.
  static constexpr orvane::PluginHooks<Shared, Processor> hooks{
      .save_sate = [](Shared&) { return std::string(); },
  };
#elif CHECK == 2
  // A hook declared as a member of the traits, which the wrapper never reads.
  static constexpr orvane::PluginHooks<Shared, Processor> hooks{};
  static const clap_plugin_tail_t* tail_ext() { return nullptr; }
#elif CHECK == 3
  // A misspelt name of the hooks themselves.
  static constexpr orvane::PluginHooks<Shared, Processor> hook{};
#elif CHECK == 4
  // A hook whose call has the wrong shape.
  static constexpr orvane::PluginHooks<Shared, Processor> hooks{
      .load_state = [](Shared&) { return true; },
  };
#else
  static constexpr orvane::PluginHooks<Shared, Processor> hooks{
      .save_state = [](Shared&) { return std::string(); },
      .load_state = [](Shared&, std::span<const uint8_t>) { return true; },
      .tail_ext = [] { return static_cast<const clap_plugin_tail_t*>(nullptr); },
  };
#endif
};

}  // namespace

const clap_plugin_t* create_check(const clap_host_t* host) {
  return orvane::PluginWrapper<CheckTraits>::create(host, "com.orvane.check");
}
