// The Orvane DeEsser plug-in as the host sees it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "clap/clap.h"
#include "common/base/result.h"
#include "common/framework/param_store.h"
#include "plugins/deesser/shared_state.h"

namespace orvane::deesser {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "deesser";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane DeEsser";

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);
// The shared state of an instance this library created (tests).
DeesserShared& deesser_shared_of(const clap_plugin_t* plugin);

// The text shown for a parameter value: two decimals ("0.50"), no unit.
std::string format_param_value(uint32_t id, double v);
// The value a typed text stands for: a bare decimal number, nothing around
// it; neither clamped nor snapped (that happens when the host applies it).
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

// Presets of format "orvane-deesser-preset": the five values.
Result<void> save_preset(const ParamStore& store, const std::filesystem::path& path);
Result<void> load_preset(ParamStore& store, const std::filesystem::path& path);

}  // namespace orvane::deesser
