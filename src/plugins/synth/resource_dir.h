// The synthesizer's files in the host's resource directory
// ("clap.resource-directory/1"): the custom wavetable files of its three
// oscillators are copied into the directory on collect, listed relative to it,
// and relative wavetable paths in states and presets are looked up inside it.
//
// Also the one way the synthesizer opens a custom wavetable file named by a
// state, a preset or the resource directory: without blocking (a FIFO or a
// device cannot stall the caller), regular files only, bounded in size.
//
// Threads: everything here runs on the host's main thread or the editor's
// thread, never on the audio thread. The directory is read under the read
// side of `resource_directory_lock`, slot paths under their slot locks; no
// file operation runs under a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clap/clap.h"
#include "common/formats/audio_file.h"
#include "common/dsp/osc/wavetable_source.h"
#include "plugins/synth/shared_state.h"

namespace orvane::synth {

// Largest custom wavetable file the synthesizer opens: the audio loader's
// sample cap counted in 32-bit samples.
inline constexpr uint64_t kMaxCustomWavetableFileBytes = uint64_t{dsp::kMaxAudioFileSamples} * sizeof(float);

// Loads a custom wavetable: opens `path` with O_NONBLOCK, refuses anything
// but a regular file and files above kMaxCustomWavetableFileBytes, then reads
// it through that very descriptor ("wt"/"vawt" as a wavetable file, anything
// else as audio).
dsp::AudioLoadResult<dsp::WavetableHandle> load_custom_wavetable(const std::filesystem::path& path);

// The directory (none clears it): a path that is NULL, not UTF-8 or empty
// clears it. `is_shared` changes nothing.
void synth_set_resource_directory(SynthSharedState& shared, const char* path, bool is_shared);
std::optional<std::string> synth_resource_directory(SynthSharedState& shared);

// Copies each absolute slot path that lies outside the directory into it
// (under a free name) and, when the copy loads as a wavetable, points the
// slot at the copy. `all` changes nothing: files already in the directory are
// never copied again.
void synth_collect_resources(SynthSharedState& shared, bool all);

// The absolute slot paths inside the directory, in slot order.
std::vector<std::string> resource_files(SynthSharedState& shared);

// The index-th resource file relative to the directory, NUL-terminated in
// `path`; its byte count with the NUL, or -1 (bad arguments, no such file, a
// buffer too small: then the buffer is untouched).
int32_t synth_resource_file_path(SynthSharedState& shared, uint32_t index, char* path, uint32_t path_size);

// The file to open for a stored wavetable path: an absolute path as it is; a
// relative one inside the directory when that names a regular file there
// (and does not climb out of it with ".."); otherwise the path unchanged.
std::filesystem::path resolve_wavetable_path(SynthSharedState& shared, std::string_view path);

// The path to store for a slot path: relative to the directory when it lies
// inside it, so that a project moved together with its resource directory
// finds its files again; otherwise unchanged.
std::string portable_wavetable_path(SynthSharedState& shared, const std::string& path);

}  // namespace orvane::synth
