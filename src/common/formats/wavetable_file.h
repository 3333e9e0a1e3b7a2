// Custom wavetables from files: binary wavetable files ("wt", "vawt"; magic
// "vawt") and audio files cut into frames of one cycle each.
//
// The frame length of an audio file: the one its "clm " chunk names (the
// marker wavetable libraries write into a WAV file, "<!>2048 ..."); else the
// whole file when it is one cycle of 256, 512, 1024, 2048 or 4096 samples;
// else 2048 samples for a shorter file and 4096 for a longer one.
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
// samples become 0 before normalising. `named_frame_len` is the frame length
// the file's "clm " chunk gives (see wav_clm_frame_length); with it, frames
// beyond the largest table (kWavetableMaxFrames) are left out.
std::unique_ptr<Wavetable> wavetable_from_audio(const AudioFileData& audio,
                                                std::optional<uint64_t> named_frame_len = std::nullopt);

// The frame length a "clm " chunk's data names: the decimal number after the
// leading "<!>", when it is a power of two from 2 to kWavetableMaxFrameLen.
std::optional<uint64_t> clm_frame_length(std::span<const uint8_t> chunk);

// The frame length the "clm " chunk of the RIFF WAVE file at `path` names, or
// nothing when the file is no RIFF WAVE file, holds no such chunk or names no
// usable length. Reads only the chunk headers and that chunk.
std::optional<uint64_t> wav_clm_frame_length(const std::filesystem::path& path);

}  // namespace orvane::dsp
