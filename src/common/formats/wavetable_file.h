// Custom wavetables from files: binary wavetable files ("wt", "vawt"; magic
// "vawt") and audio files cut into 2048- or 4096-sample frames.
//
// Everything here runs on a loading thread (editor, preset or state loader):
// it reads files, allocates and builds levels. The result is a complete table
// or one error, never a partial table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "common/formats/audio_file.h"
#include "common/dsp/osc/wavetable.h"

namespace orvane::dsp {

// Largest count of mixed-down samples an audio file may have: 512 frames of
// 4096 samples.
inline constexpr uint64_t kWavetableMaxAudioSamples = kWavetableMaxFrames * kWavetableMaxFrameLen;

// Largest magnitude a float sample of a wavetable file keeps; larger ones are
// clamped to it. Far beyond any real table (60 dB above full scale), and low
// enough that the band-limited levels, the interpolated reads and the
// oscillators' sums of them stay finite: a sample near the float range would
// overflow there.
inline constexpr float kWavetableFileMaxSample = 1024.0f;

// Loads `path`: "wt"/"vawt" (any case) as a wavetable file, anything else as
// audio. Errors: the OS text plus " (os error N)" when a wavetable file cannot
// be read; "invalid wavetable file <path>" when it breaks the format; the
// audio loader's error unchanged; "sample contains no audio data" for audio
// with no samples or more than kWavetableMaxAudioSamples (decoding stops as
// soon as the file is known to be too long).
AudioLoadResult<WavetableHandle> load_wavetable_file(const std::filesystem::path& path);

// The table of a binary wavetable file, or nothing when a format rule is
// broken. Non-finite samples become 0; float samples beyond
// ±kWavetableFileMaxSample are clamped to it.
std::unique_ptr<Wavetable> parse_wavetable_file(std::span<const uint8_t> bytes);

// The table of decoded audio (channels mixed down, cut into frames, peak
// normalised), or nothing when there are no samples or too many. Non-finite
// samples become 0 before normalising.
std::unique_ptr<Wavetable> wavetable_from_audio(const AudioFileData& audio);

}  // namespace orvane::dsp
