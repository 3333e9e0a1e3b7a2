// Writing an instrument out as one SFZ file plus a directory of 32-bit float
// stereo WAV files, one per distinct sample, readable again by the SFZ reader.
//
// Every file is written through the framework's atomic replace, so a failed
// export never leaves a truncated SFZ or WAV behind. Texts that come from
// outside (group names, stored opcode values) cannot add lines or split
// values: control characters become blanks, and blanks, "<" and "\" in
// values are escaped with "\" as the reader expects.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler::formats {

// The first line of every file the exporter writes: the SFZ reader plays
// such a file by this plug-in's own rules (see parse_sfz).
inline constexpr std::string_view kExportHeaderLine = "// Exported by Orvane Sampler\n";
// The control opcode that gives the export's format number. Version 2 writes
// the format's own loop end (the loop's last frame) and velocity curves;
// exports without it wrote the frame after the loop and meant a linear
// velocity curve where none is named. Version 3 writes bend ranges and tune
// and cutoff route depths in cents, as the format has them; earlier ones
// wrote the bend in semitones and those depths at half their cents. Version
// 4 writes bend_down with the format's sign (negative for a downward bend);
// earlier ones wrote the size of the drop.
inline constexpr std::string_view kExportVersionOpcode = "orvane_export_version";
inline constexpr int kExportVersion = 4;

// Writes `instrument` to `path` and its samples beside it. Errors: "create
// export directory: …", "create sample directory: …", "write sample {file}:
// …", "write SFZ {path}: …".
Result<void> export_sfz(const std::filesystem::path& path, const SamplerInstrument& instrument);

// The bytes of a stereo 32-bit float WAV file of the two channels (the
// shorter one bounds it). A sample whose data does not fit the format's
// 32-bit sizes fails with "sample too large for a WAV file".
Result<std::string> wav_file_bytes(std::span<const float> left, std::span<const float> right, float sample_rate);

// A real value in the short form the exporter writes: three decimals, then
// trailing zeros and a trailing point dropped ("NaN", "inf", "-inf").
std::string trimmed_number(float value);

// A stored value made safe for an opcode item (see above).
std::string escape_sfz_value(std::string_view value);

// ASCII letters, digits, "-" and "_" kept, every other run one "_", "_"
// trimmed at both ends, "sample" when nothing is left.
std::string file_safe_name(std::string_view text);

}  // namespace orvane::sampler::formats
