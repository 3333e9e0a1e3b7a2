// The SoundFont 2 reader: the RIFF framing, the sample pool (16-bit with the
// optional 24-bit extension), the preset tables, and the conversion of one
// chosen preset into the sample player's instrument.
//
// Only the chosen preset is converted and only the samples its zones use are
// read and built, each sample header's frames once (a mono sample holds one
// channel), shared by every zone that plays a part of them through its start
// and end offsets; the rest of the list carries names and numbers. Compressed
// (SF3) samples refuse the whole font. Malformed
// references (reversed or out-of-range bag, generator and modulator ranges,
// missing instruments or samples) skip their preset, zone or modulator and
// the rest loads; a sample header whose end lies before its start is silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  std::vector<Sf2PresetEntry> presets;      // every preset, in file order
  uint32_t chosen_index = 0;                // the request clamped to the last preset
  std::optional<SamplerInstrument> chosen;  // absent when there are no presets
};

// The refusal of a sound font whose samples are compressed: Ogg Vorbis data
// (the sample-type bit the format sets for it, or a version 3 file) is never
// played as if it were PCM.
inline constexpr std::string_view kCompressedSf2Error = "compressed SoundFont samples (SF3) are not supported";

// The bytes of a sound font as the reader asks for them: its size, and a
// read of out.size() bytes at `offset` (an error text when that fails).
struct Sf2Source {
  uint64_t size = 0;
  std::function<Result<void>(uint64_t offset, std::span<uint8_t> out)> read;
};

// The font read as a sound font, preset `preset_index` converted: only the
// chunk headers, the INFO and pdta lists and the pool frames the preset
// plays are read; each sample is cut once, on the pool, and shared by every
// zone that plays it or a part of it; when target_rate is above 0 the
// samples are converted to it (convert_zones: zones of one sample and one
// loop share one converted copy). A set `cancel` is looked at between
// zones, between stretches of frames and in the conversion, and ends the
// read with "load cancelled".
Result<Sf2File> parse_sf2(const Sf2Source& source, uint32_t preset_index, float target_rate = 0.0f,
                          const std::atomic<bool>* cancel = nullptr);
Result<Sf2File> parse_sf2(std::span<const uint8_t> bytes, uint32_t preset_index, float target_rate = 0.0f);
// The file, read as parse_sf2 asks: never read whole.
Result<Sf2File> load_sf2_file(const std::filesystem::path& path, uint32_t preset_index, float target_rate = 0.0f,
                              const std::atomic<bool>* cancel = nullptr);

}  // namespace orvane::sampler::formats
