// The Orvane Vocoder plug-in as the host sees it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "clap/clap.h"
#include "common/base/result.h"
#include "common/framework/param_spec.h"
#include "common/framework/param_store.h"
#include "common/framework/redraw_slot.h"

namespace orvane::vocoder {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "vocoder";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Vocoder";

enum VocoderParam : uint32_t { kSpectralShift = 0, kDryWet = 1 };

ParamTable vocoder_param_table();

// What the instance, the process body and the editor share.
struct VocoderShared {
  ParamStore params{vocoder_param_table()};
  // The open editor's refresh flag. The editor shows parameters only,
  // whose changes the store announces itself: no block raises it.
  RedrawSlot redraw_flag;
};

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);

// The text shown for a parameter value: the shift with two decimals, the
// dry/wet share as a percentage ("100%", "25%").
std::string format_param_value(uint32_t id, double v);
// A number, for the shift optionally followed by "x"; a trailing "%"
// divides by 100.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

// Preset files of format "orvane-vocoder-preset".
inline constexpr std::string_view kPresetFormat = "orvane-vocoder-preset";
Result<void> save_preset(const VocoderShared& shared, const std::filesystem::path& path);
Result<void> load_preset(VocoderShared& shared, const std::filesystem::path& path);

}  // namespace orvane::vocoder
