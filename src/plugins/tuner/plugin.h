// The Orvane Tuner plug-in as the host sees it: its mono input passes through
// unchanged while the pitch tracker reads it; the readings are published for
// the editor.
#pragma once

#include <atomic>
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

namespace orvane::tuner {

// The plug-in's key (its state header, its presets' folder, its editor's
// launcher).
inline constexpr std::string_view kPluginKey = "tuner";
// The name hosts list it by and its window's title.
inline constexpr const char kPluginTitle[] = "Orvane Tuner";

enum TunerParam : uint32_t { kReferenceHz = 0, kClarityThreshold = 1 };

ParamTable tuner_param_table();

// What the instance, the process body and the editor share. The readouts are
// written by the audio thread after a block in which an analysis completed
// (the last one of the block), each with one atomic store and no lock; the
// editor reads them one by one (it may see fields of two readings side by
// side). All zero and false in a fresh instance.
struct TunerShared {
  ParamStore params{tuner_param_table()};
  std::atomic<bool> pitch_found{false};
  std::atomic<double> frequency_hz{0.0};
  std::atomic<double> clarity{0.0};
  std::atomic<double> midi_note{0.0};  // 69 + 12·log2(frequency / reference)
  std::atomic<double> cents{0.0};      // off the nearest note, −50 to +50
  RedrawSlot redraw_flag;              // raised after a readout changed
};

const clap_plugin_descriptor_t* plugin_descriptor();
const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id);
// The shared state of an instance this module created.
TunerShared& tuner_shared_of(const clap_plugin_t* plugin);

// The text shown for a parameter value.
std::string format_param_value(uint32_t id, double v);
// The value a typed text stands for, or none.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

// Preset files of format "orvane-tuner-preset".
inline constexpr std::string_view kPresetFormat = "orvane-tuner-preset";
Result<void> save_preset(const TunerShared& shared, const std::filesystem::path& path);
Result<void> load_preset(TunerShared& shared, const std::filesystem::path& path);

}  // namespace orvane::tuner
