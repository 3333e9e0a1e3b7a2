// The entry points of a simple effect (one whose traits derive from
// SimpleEffectTraits in effect_traits.h), declared once for all of them. The
// module table, the effect's editor and tests call them as
// SimpleEffect<Traits> with the effect's traits type only declared; the
// effect's plugin.cpp defines its traits and instantiates the entry points
// there (`template struct SimpleEffect<ChorusTraits>;`), so no caller sees
// the wrapper or the engine.
#pragma once

#include <filesystem>

#include "clap/clap.h"
#include "common/base/result.h"
#include "common/framework/param_store.h"

namespace orvane {

template <typename Traits>
struct SimpleEffect {
  static const clap_plugin_descriptor_t* descriptor();
  static const clap_plugin_t* create(const clap_host_t* host, const char* plugin_id);
  // The effect's presets: its parameter values, in a format of its own.
  static Result<void> save_preset(const ParamStore& store, const std::filesystem::path& path);
  static Result<void> load_preset(ParamStore& store, const std::filesystem::path& path);
};

}  // namespace orvane
