// The drum-kit XML file, its instrument files and the MIDI-map file, read
// into records by the rules of xml_records.h. A parsed kit is built once and
// never changed afterwards.
//
// Paths in the files may be absolute or hold ".." (the format allows both);
// every file is still opened without blocking and only when it is a regular
// file, so a kit naming a FIFO or a device fails at once instead of hanging or
// filling memory. Any thread; no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugins/drums/xml_records.h"

namespace orvane::drums {

struct KitChannel {
  std::string name;
  uint64_t index = 0;  // position among the kit's channels
};

struct KitChannelMap {
  std::string input;
  std::string output;
  bool main = false;  // the attribute is exactly "true"
};

struct KitAudioFile {
  std::string channel;        // the instrument channel it feeds
  std::string file;           // as written
  std::string path;           // resolved against the instrument file's directory
  uint64_t file_channel = 0;  // zero-based: filechannel − 1, 0 for 0
};

struct KitSample {
  std::string name;
  std::vector<KitAudioFile> audio_files;
  float power = 0.0f;
  bool normalized = false;
};

struct KitInstrument {
  std::string name;
  std::string group;  // empty: no choke group
  std::string file;
  std::vector<KitChannelMap> channel_maps;
  std::vector<KitSample> samples;  // empty when the instrument file is missing
};

struct DrumKit {
  std::string name;
  std::string description;
  std::vector<KitChannel> channels;
  std::vector<KitInstrument> instruments;
  uint32_t sample_rate = 44100;
};

// The kit file and every instrument file it names.
KitResult<DrumKit> parse_kit(const std::string& kit_path);

// The samples of one instrument file; audio paths resolved against its
// directory (kit_dir when it has none).
KitResult<std::vector<KitSample>> read_instrument_file(const std::string& instrument_path, const std::string& kit_dir);

// The readers on a file's text (read_xml_text's result): the kit's records
// without its instrument files, an instrument file's samples, a MIDI map.
KitResult<DrumKit> read_kit_text(std::string_view text);
KitResult<std::vector<KitSample>> read_instrument_text(std::string_view text, const std::string& instrument_path,
                                                       const std::string& kit_dir);

// "{path}: {message}", the path as plain text.
std::string kit_error_message(const std::string& instrument_path, const std::string& message);

// Note number (0 to 255) to instrument name; a later entry for a note wins.
using MidiMap = std::array<std::optional<std::string>, 256>;

KitResult<MidiMap> read_midimap(const std::string& path);
KitResult<MidiMap> read_midimap_text(std::string_view text);

}  // namespace orvane::drums
