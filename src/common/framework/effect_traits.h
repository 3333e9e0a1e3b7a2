// What an effect's traits hold alike, written once: the shared state made by
// its default constructor, the default extensions, the value texts from the
// plug-in's own text functions, the refresh flag an open editor hands over,
// and a create function that installs the editor's window launcher first. An
// effect's own traits then hold its descriptor, ports, editor and the calls
// into its engine.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "clap/clap.h"
#include "clap/process.h"
#include "common/framework/plugin_wrapper.h"

namespace orvane {

template <typename SharedT, typename ProcessorT, std::string (*FormatValue)(uint32_t, double),
          std::optional<double> (*ParseText)(uint32_t, std::string_view)>
struct EffectTraits {
  using Shared = SharedT;
  using Processor = ProcessorT;
  using Hooks = PluginHooks<SharedT, ProcessorT>;

  static constexpr Extensions extensions{};
  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::string format_value(uint32_t id, double v) { return FormatValue(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return ParseText(id, text); }
};

// The calls into an engine built from the sample rate and the longest block
// alone, whose process body takes the whole shared state.
template <typename Shared, typename Processor, std::unique_ptr<Processor> (*NewProcessor)(double, uint32_t),
          void (*ProcessBlock)(Processor&, Shared&, const clap::Process&)>
struct SizedEngineCalls {
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return NewProcessor(args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    ProcessBlock(proc, shared, process);
  }
};

// An on_editor_opened hook: the newest editor window's refresh flag goes to
// the shared state's slot, which the engine raises when it has news.
template <auto Slot>
inline constexpr auto install_refresh_flag = [](auto& shared, const SharedFlag& refresh_flag) {
  (shared.*Slot).install(refresh_flag);
};

// The plug-in's create function; its editor's window launcher is installed
// once, before any window of ours opens.
template <typename Traits, void (*InstallEditor)()>
const clap_plugin_t* create_with_editor(const clap_host_t* host, const char* plugin_id) {
  static std::once_flag editor_installed;
  std::call_once(editor_installed, InstallEditor);
  return PluginWrapper<Traits>::create(host, plugin_id);
}

}  // namespace orvane
