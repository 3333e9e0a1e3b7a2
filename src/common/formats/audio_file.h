// Loading of sample files: a file on disk decoded into per-channel 32-bit
// float vectors with its sample rate, peak and RMS level, plus the conversions
// the sample players apply to a loaded record.
//
// The common files (WAV and AIFF of integer or float samples, FLAC, Ogg Vorbis
// and Opus, MP3) are decoded by libsndfile, which the module links; every
// other file (AAC, ALAC, Matroska, MP4, CAF, WavPack, compressed WAV, ...) by
// FFmpeg, opened on demand (ffmpeg_library.h): a load that needs it while it
// is not installed fails with a message naming the packages to install.
// Integer and float samples decode to the same values either way. Loading
// runs on loader threads, never on the audio thread; calls share no state and
// may run in parallel. Memory is bounded: a file of more than kMaxAudioFileSamples decoded
// samples (all channels together) fails with "file too large".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <sys/types.h>

#include "common/base/result.h"

namespace orvane::dsp {

// The most samples (frames times the file's channel count) a load decodes:
// 2^28, 1 GiB of 32-bit floats.
inline constexpr std::size_t kMaxAudioFileSamples = std::size_t{1} << 28;

// The read buffer between the file and the demuxer.
inline constexpr std::size_t kAudioReadBufferSize = 65536;

// A decoded sample file.
struct AudioFileData {
  std::string path;                          // the source path as text; invalid UTF-8 becomes U+FFFD
  std::vector<std::vector<float>> channels;  // one vector per selected channel, all of one length
  std::vector<std::size_t> channel_indices;  // the file channel each vector holds
  float sample_rate = 48000.0f;              // Hz; 48000 when the file states none
  float source_sample_rate = 48000.0f;       // Hz; equal to sample_rate when loaded
  float peak = 0.0f;                         // largest absolute sample over all vectors
  float rms = 0.0f;                          // root mean square over all samples of all vectors
};

// The sample players' name for the same record.
using LoadedAudio = AudioFileData;

// The failure of a load or of into_stereo.
class AudioLoadError {
 public:
  enum class Kind : std::uint8_t {
    Decode,         // carries a message; shown as "decode error: {message}"
    NoAudioStream,  // "no audio stream found"
    NoAudioData,    // "sample contains no audio data"
  };

  static AudioLoadError decode(std::string message) { return {Kind::Decode, std::move(message)}; }
  static AudioLoadError no_audio_stream() { return {Kind::NoAudioStream, {}}; }
  static AudioLoadError no_audio_data() { return {Kind::NoAudioData, {}}; }

  Kind kind() const { return kind_; }
  // The message of a Decode error; empty for the other kinds.
  const std::string& message() const { return message_; }
  // The text shown to the user.
  std::string text() const;

 private:
  AudioLoadError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

// A value or an AudioLoadError.
template <typename T>
using AudioLoadResult = Result<T, AudioLoadError>;

// Decodes the file at path. Without a selection every channel of the file is
// returned in file order; with one, exactly the listed file channels in list
// order (an index may repeat; an empty list gives no vectors, yet a file
// without samples still fails). The first audio track with a known codec is
// read; packets of other tracks are skipped.
//
// Failures: the operating system's text when the file cannot be opened;
// Decode with "probe error: …", "channel {i} out of range (file has {n}
// channels)", "decoder init error: …", "decode error: …", "read error: …" or
// "file too large"; NoAudioStream when there is no audio track or it declares
// no channels; NoAudioData when no sample was decoded. A file that ends early
// (truncated) loads what it holds; a failing read (EIO) is an error.
//
// Integer samples are scaled by 2^-(bits-1) (8-bit by (x - 128)/128), so every
// integer sample converts exactly; non-finite float samples become 0.
AudioLoadResult<AudioFileData> load_audio_file(
    const std::filesystem::path& path, std::optional<std::span<const std::size_t>> selected_channels = std::nullopt);

// load_audio_file with the error turned into its display text.
Result<AudioFileData> decode_sample(const std::filesystem::path& path,
                                    std::optional<std::span<const std::size_t>> selected_channels = std::nullopt);

// The record with exactly two channels: mono is doubled, stereo kept; no
// channels is NoAudioData, more than two a Decode error "into_stereo called
// with {n} channels". channel_indices become [0, 1]; peak and rms are measured
// again; path and rates stay.
AudioLoadResult<LoadedAudio> into_stereo(LoadedAudio audio);

// (left, right) of a record with exactly two channels (the result of
// into_stereo); any other count is a broken invariant and fatal.
std::pair<std::vector<float>, std::vector<float>> take_stereo_channels(LoadedAudio audio);

// Closes the decoding libraries opened on demand (FFmpeg). For the module's
// release, once no thread that may decode is left; a later load opens them
// again.
void release_audio_decoders();

// The channel count a sound file's header states, read without decoding any
// audio: the file is opened without blocking and only a regular file is read
// (a FIFO or device named like a sample gives none), probed with its extension
// as the hint, and the first audio track stating a channel count answers.
// None when the file cannot be opened or recognised or states no count. Any
// thread.
std::optional<std::uint32_t> probe_audio_channels(const std::filesystem::path& path);

// Messages for failures of FFmpeg's decoder (an AVERROR code):
// "decoder init error: {text}" when the decoder cannot be created,
// "decode error: {text}" when a packet fails to decode.
std::string decoder_init_error_text(int av_error);
std::string decode_error_text(int av_error);

namespace detail {

// What tests change about a load: a lower sample cap, and the read(2) call
// (to inject I/O errors).
struct AudioLoadOptions {
  std::size_t max_samples = kMaxAudioFileSamples;
  std::function<ssize_t(int fd, void* buffer, std::size_t size)> read;  // empty: ::read
  // Above 0: decoding stops after the packet that brings the frames decoded
  // to this many seconds of the track (impulse responses need only a head).
  double stop_after_seconds = 0.0;
  // Decode with FFmpeg even what the built-in decoders read.
  bool ffmpeg_only = false;
  // When set, looked at between packets (or chunks of frames): a set flag
  // ends the load with Decode "load cancelled".
  const std::atomic<bool>* cancel = nullptr;
};

AudioLoadResult<AudioFileData> load_audio_file(const std::filesystem::path& path,
                                               std::optional<std::span<const std::size_t>> selected_channels,
                                               const AudioLoadOptions& options);

}  // namespace detail

}  // namespace orvane::dsp
