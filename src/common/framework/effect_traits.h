// What an effect's traits hold alike, written once: the shared state made by
// its default constructor, the default extensions, the value texts from the
// plug-in's own text functions, the refresh flag an open editor hands over,
// and a create function that installs the editor's window launcher first. An
// effect's own traits then hold its descriptor, ports, editor and the calls
// into its engine. A simple effect (SimpleEffectTraits) names its engine's
// calls once and its traits are its descriptor, ports and editor alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "clap/clap.h"
#include "clap/process.h"
#include "common/framework/plugin_wrapper.h"
#include "common/framework/ports_ext.h"
#include "common/framework/preset_actions.h"
#include "common/framework/simple_effect.h"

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

// An on_editor_opened hook: the newest editor window's refresh flag goes to
// the shared state's slot, which the engine raises when it has news.
template <auto Slot>
inline constexpr auto install_refresh_flag =
    [](auto& shared, const SharedFlag& refresh_flag) { (shared.*Slot).install(refresh_flag); };

// The plug-in's create function; its editor's window launcher is installed
// once, before any window of ours opens.
template <typename Traits, void (*InstallEditor)()>
const clap_plugin_t* create_with_editor(const clap_host_t* host, const char* plugin_id) {
  static std::once_flag editor_installed;
  std::call_once(editor_installed, InstallEditor);
  return PluginWrapper<Traits>::create(host, plugin_id);
}

// The calls of a simple effect's engine: built from the sample rate and the
// longest block, its parameters in the shared state's ParamStore, its
// editor's refresh flag in the shared state's `redraw` slot, its presets the
// parameter values in a format of its own.
template <typename SharedT, typename ProcessorT>
struct SimpleEngine {
  using Shared = SharedT;
  using Processor = ProcessorT;

  std::unique_ptr<ProcessorT> (*new_processor)(double sample_rate, uint32_t max_frames);
  void (*process_block)(ProcessorT&, SharedT&, const clap::Process&);
  void (*reset)(ProcessorT&);
  ParamTable (*params)();
  std::string (*format_value)(uint32_t id, double v);
  std::optional<double> (*parse_text)(uint32_t id, std::string_view text);
  void (*install_editor)();
  std::string_view preset_format;
  // The ring the effect leaves at the current settings (absent: no tail).
  OptionalCall<uint32_t(const ParamStore&, double sample_rate)> tail_samples{};
};

// Everything of a simple effect's traits but its own facts: a traits type
// derives from it with itself and its engine, and adds its key, descriptor
// (`desc`), ports and editor (`gui`). The entry points the module and the
// editor call are SimpleEffect<Traits>'s, defined below.
template <typename Traits, const auto& Engine>
struct SimpleEffectTraits {
  using Shared = typename std::remove_cvref_t<decltype(Engine)>::Shared;
  using Processor = typename std::remove_cvref_t<decltype(Engine)>::Processor;
  static constexpr const auto& engine = Engine;

  static constexpr Extensions extensions{};
  static const clap_plugin_descriptor_t* descriptor() { return &Traits::desc; }
  static std::shared_ptr<Shared> new_shared_state() { return std::make_shared<Shared>(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return Engine.new_processor(args.sample_rate, args.max_frames);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process) {
    Engine.process_block(proc, shared, process);
  }
  static ParamTable params() { return Engine.params(); }
  static std::string format_value(uint32_t id, double v) { return Engine.format_value(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return Engine.parse_text(id, text); }
  static const clap_plugin_tail_t* settings_tail() {
    return &SettingsTailExtension<PluginWrapper<Traits>, *Engine.tail_samples>::table;
  }
  static constexpr OptionalCall<const clap_plugin_tail_t*()> tail_of_engine() {
    if constexpr (Engine.tail_samples.has_value()) {
      return settings_tail;
    } else {
      return std::nullopt;
    }
  }
  // The engine raises the newest editor window's refresh flag.
  static constexpr PluginHooks<Shared, Processor> hooks{
      .reset = Engine.reset,
      .on_editor_opened = install_refresh_flag<&Shared::redraw>,
      .tail_ext = tail_of_engine(),
  };
};

template <typename Traits>
const clap_plugin_descriptor_t* SimpleEffect<Traits>::descriptor() {
  return Traits::descriptor();
}
template <typename Traits>
const clap_plugin_t* SimpleEffect<Traits>::create(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<Traits, Traits::engine.install_editor>(host, plugin_id);
}
template <typename Traits>
Result<void> SimpleEffect<Traits>::save_preset(const ParamStore& store, const std::filesystem::path& path) {
  return save_param_preset(store, Traits::engine.preset_format, path);
}
template <typename Traits>
Result<void> SimpleEffect<Traits>::load_preset(ParamStore& store, const std::filesystem::path& path) {
  return load_param_preset(store, Traits::engine.preset_format, path);
}

}  // namespace orvane
