// The SoundFont 2 reader: the RIFF framing, the sample pool (16-bit with the
// optional 24-bit extension), the preset tables, and the conversion of one
// chosen preset into the sample player's instrument.
//
// Only the chosen preset is converted and only the samples its zones use are
// built; the rest of the list carries names and numbers. Malformed
// references (reversed or out-of-range bag, generator and modulator ranges,
// missing instruments or samples) skip their preset, zone or modulator and
// the rest loads; a sample header whose end lies before its start is silent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/base/result.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler::formats {

struct Sf2PresetEntry {
  std::string name;
  uint16_t bank = 0;
  uint16_t preset = 0;
};

// The preset request that asks for the font's first melodic preset: bank 0
// program 0 where the font has it, else its lowest bank and program (a
// General MIDI font then opens on its piano, not on whatever comes first).
inline constexpr uint32_t kFirstMelodicPreset = UINT32_MAX;

struct Sf2File {
  std::string bank_name;
  std::vector<Sf2PresetEntry> presets;  // every preset, in file order
  uint32_t chosen_index = 0;             // the request clamped to the last preset
  std::optional<SamplerInstrument> chosen;  // absent when there are no presets
};

// The file's bytes read as a sound font, preset `preset_index` converted;
// its zones' slices are cut on the pool and, when target_rate is above 0,
// converted to it in the same task (convert_zone_sample).
Result<Sf2File> parse_sf2(std::span<const uint8_t> bytes, uint32_t preset_index, float target_rate = 0.0f);
Result<Sf2File> load_sf2_file(const std::filesystem::path& path, uint32_t preset_index, float target_rate = 0.0f);

}  // namespace orvane::sampler::formats
