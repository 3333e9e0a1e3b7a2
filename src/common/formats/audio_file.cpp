#include "common/formats/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <new>
#include <stdexcept>

#include "common/base/fatal.h"
#include "common/base/text.h"
#include "common/base/utf8.h"
#include "common/formats/ffmpeg_library.h"

namespace orvane::dsp {

namespace {

bool cancelled(const detail::AudioLoadOptions& options) {
  return options.cancel != nullptr && options.cancel->load(std::memory_order_acquire);
}

// The demuxers a sample file may be read with. Probing looks at every format
// FFmpeg knows; anything else it recognises (playlists, images, subtitles,
// video-only formats) is refused rather than handed to a parser no sample
// needs.
constexpr const char* kAudioContainers = "wav,w64,flac,ogg,mp3,aac,mov,matroska,aiff,caf,wv,ape,au,tta";

// Plausible upper bound of decoded samples per byte of file, used only to trust
// a declared duration enough to reserve memory for it up front.
constexpr std::int64_t kMaxSamplesPerByte = 64;

// FFmpeg's functions; only called once a load has opened the libraries.
const FfmpegApi& av() { return *ffmpeg_api().value(); }

std::string av_error_text(int error) {
  auto api = ffmpeg_api();
  if (!api) return "error " + std::to_string(error);
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  (*api)->av_strerror(error, text, sizeof text);
  return text;
}

// The file behind the custom AVIOContext. Keeps the errno of a failed read so
// a genuine I/O error is told apart from the end of the file, which FFmpeg's
// demuxers report alike.
struct FileInput {
  int fd = -1;
  std::int64_t size = -1;  // -1: not a regular file
  const std::function<ssize_t(int, void*, std::size_t)>* read_hook = nullptr;
  int error = 0;        // errno of the first failed read; later reads fail alike
  bool at_end = false;  // the latest read found the end of the file

  FileInput() = default;
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;
  ~FileInput() {
    if (fd >= 0) ::close(fd);
  }
};

int read_input(void* opaque, std::uint8_t* buffer, int size) {
  auto& in = *static_cast<FileInput*>(opaque);
  if (in.error != 0) return AVERROR(in.error);
  for (;;) {
    const auto wanted = static_cast<std::size_t>(size);
    const ssize_t n = (in.read_hook != nullptr && *in.read_hook) ? (*in.read_hook)(in.fd, buffer, wanted)
                                                                 : ::read(in.fd, buffer, wanted);
    if (n > 0) {
      in.at_end = false;
      return static_cast<int>(n);
    }
    if (n == 0) {
      in.at_end = true;
      return AVERROR_EOF;
    }
    if (errno == EINTR) continue;
    in.error = errno != 0 ? errno : EIO;
    return AVERROR(in.error);
  }
}

std::int64_t seek_input(void* opaque, std::int64_t offset, int whence) {
  auto& in = *static_cast<FileInput*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return in.size >= 0 ? in.size : AVERROR(ENOSYS);
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
  const off_t position = ::lseek(in.fd, static_cast<off_t>(offset), whence);
  if (position < 0) return AVERROR(errno);
  in.at_end = false;
  return position;
}

// Demuxers that reference other files (playlists, external media references)
// get nothing: a sample file is read from its own bytes only.
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// Every FFmpeg object of one load, released in reverse order of creation.
struct Session {
  FileInput input;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (!ffmpeg_loaded()) return;  // nothing was made
    av().av_frame_free(&frame);
    av().av_packet_free(&packet);
    av().avcodec_free_context(&decoder);
    av().avformat_close_input(&format);
    if (io != nullptr) {
      av().av_freep(&io->buffer);  // FFmpeg may have replaced the buffer we gave it
      av().avio_context_free(&io);
    }
  }
};

AudioLoadError read_error(const FileInput& in) {
  return AudioLoadError::decode("read error: " + os_error_text(in.error));
}

AudioLoadError out_of_memory() { return AudioLoadError::decode("out of memory"); }

// Sample conversions to float. Integer formats scale by 2^-(bits-1), which is
// exact for every 8-, 16- and 24-bit sample (24-bit samples arrive in the top
// bits of 32); non-finite values never leave the loader.
inline float from_u8(std::uint8_t x) { return (static_cast<float>(x) - 128.0f) * (1.0f / 128.0f); }
inline float from_s16(std::int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); }
inline float from_s32(std::int32_t x) { return static_cast<float>(x) * 0x1p-31f; }
inline float from_s64(std::int64_t x) { return static_cast<float>(x) * 0x1p-63f; }
inline float from_flt(float x) { return std::isfinite(x) ? x : 0.0f; }
inline float from_dbl(double x) { return std::fabs(x) <= static_cast<double>(FLT_MAX) ? static_cast<float>(x) : 0.0f; }

// Appends the frame's samples of each kept channel to its vector.
template <typename Sample, float (*convert)(Sample)>
void append_channels(const AVFrame& frame, bool planar, std::size_t channel_count, std::span<const std::size_t> kept,
                     std::vector<std::vector<float>>& out) {
  const auto n = static_cast<std::size_t>(frame.nb_samples);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    auto& vec = out[k];
    const std::size_t old = vec.size();
    vec.resize(old + n);
    float* dst = vec.data() + old;
    const std::size_t c = kept[k];
    if (planar) {
      const auto* src = reinterpret_cast<const Sample*>(frame.extended_data[c]);
      for (std::size_t j = 0; j < n; ++j) dst[j] = convert(src[j]);
    } else {
      const auto* src = reinterpret_cast<const Sample*>(frame.extended_data[0]) + c;
      for (std::size_t j = 0; j < n; ++j) dst[j] = convert(src[j * channel_count]);
    }
  }
}

bool append_frame(const AVFrame& frame, std::size_t channel_count, std::span<const std::size_t> kept,
                  std::vector<std::vector<float>>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av().av_sample_fmt_is_planar(format) != 0;
  switch (av().av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: append_channels<std::uint8_t, from_u8>(frame, planar, channel_count, kept, out); break;
    case AV_SAMPLE_FMT_S16: append_channels<std::int16_t, from_s16>(frame, planar, channel_count, kept, out); break;
    case AV_SAMPLE_FMT_S32: append_channels<std::int32_t, from_s32>(frame, planar, channel_count, kept, out); break;
    case AV_SAMPLE_FMT_S64: append_channels<std::int64_t, from_s64>(frame, planar, channel_count, kept, out); break;
    case AV_SAMPLE_FMT_FLT: append_channels<float, from_flt>(frame, planar, channel_count, kept, out); break;
    case AV_SAMPLE_FMT_DBL: append_channels<double, from_dbl>(frame, planar, channel_count, kept, out); break;
    default: return false;
  }
  return true;
}

// Peak and RMS over every sample of every vector.
void measure_levels(AudioFileData& audio) {
  float peak = 0.0f;
  double sum_squares = 0.0;
  std::size_t total = 0;
  for (const auto& channel : audio.channels) {
    for (const float x : channel) {
      const float a = std::fabs(x);
      if (a > peak) peak = a;  // NaN never compares greater
      sum_squares += static_cast<double>(x) * static_cast<double>(x);
    }
    total += channel.size();
  }
  audio.peak = peak;
  // The root taken in double: a mean square of samples near the float range's
  // top overflows a float though its root does not.
  audio.rms = total == 0 ? 0.0f : static_cast<float>(std::sqrt(sum_squares / static_cast<double>(total)));
}

// One load, start to end.
class Loader {
 public:
  Loader(const std::filesystem::path& path, std::optional<std::span<const std::size_t>> selected,
         const detail::AudioLoadOptions& options)
      : path_(path), selected_(selected), options_(options) {}

  AudioLoadResult<AudioFileData> run();

 private:
  std::optional<AudioLoadError> open_file();
  std::optional<AudioLoadResult<AudioFileData>> read_with_sndfile();
  AudioLoadResult<AudioFileData> finish();
  std::optional<AudioLoadError> open();
  std::optional<AudioLoadError> probe();
  std::optional<AudioLoadError> open_decoder();
  std::optional<AudioLoadError> decode_all();
  std::optional<AudioLoadError> send(const AVPacket* packet);
  std::optional<AudioLoadError> receive_frames();
  std::optional<AudioLoadError> decoder_failure(int error);
  void reserve_channels();

  const std::filesystem::path& path_;
  std::optional<std::span<const std::size_t>> selected_;
  const detail::AudioLoadOptions& options_;
  Session s_;
  int stream_index_ = -1;
  std::size_t channel_count_ = 0;
  float sample_rate_ = 48000.0f;
  std::vector<std::size_t> kept_;
  std::vector<std::vector<float>> channels_;
  std::size_t gathered_ = 0;     // decoded samples of all file channels
  bool decoder_failed_ = false;  // the last error came from FFmpeg's decoder
};

std::optional<AudioLoadError> Loader::open_file() {
  s_.input.fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (s_.input.fd < 0) return AudioLoadError::decode(os_error_text(errno));
  struct stat st {};
  if (::fstat(s_.input.fd, &st) == 0 && S_ISREG(st.st_mode)) s_.input.size = st.st_size;
  s_.input.read_hook = &options_.read;
  return std::nullopt;
}

std::optional<AudioLoadError> Loader::open() {
  auto* buffer = static_cast<std::uint8_t*>(av().av_malloc(kAudioReadBufferSize));
  if (buffer == nullptr) return out_of_memory();
  // Only a regular file can seek; FFmpeg reads anything else straight through.
  s_.io = av().avio_alloc_context(buffer, static_cast<int>(kAudioReadBufferSize), 0, &s_.input, read_input, nullptr,
                                  s_.input.size >= 0 ? seek_input : nullptr);
  if (s_.io == nullptr) {
    av().av_free(buffer);
    return out_of_memory();
  }
  return std::nullopt;
}

std::optional<AudioLoadError> Loader::probe() {
  // The extension, when it is valid UTF-8, is FFmpeg's hint for probing.
  std::string hint;
  const std::string extension = path_.extension().native();
  if (!extension.empty() && is_valid_utf8(extension)) hint = "input" + extension;
  const char* url = hint.empty() ? nullptr : hint.c_str();

  const AVInputFormat* input_format = nullptr;
  int r = av().av_probe_input_buffer2(s_.io, &input_format, url, nullptr, 0, 0);
  if (r < 0) {
    return s_.input.error != 0 ? read_error(s_.input) : AudioLoadError::decode("probe error: " + av_error_text(r));
  }
  if (av().av_match_list(input_format->name, kAudioContainers, ',') <= 0) {
    return AudioLoadError::decode(std::string("probe error: unsupported format ") + input_format->name);
  }

  s_.format = av().avformat_alloc_context();
  if (s_.format == nullptr) return out_of_memory();
  s_.format->pb = s_.io;
  s_.format->io_open = refuse_open;
  r = av().avformat_open_input(&s_.format, url != nullptr ? url : "", input_format,
                               nullptr);  // frees format on failure
  if (r < 0) {
    return s_.input.error != 0 ? read_error(s_.input) : AudioLoadError::decode("probe error: " + av_error_text(r));
  }

  // Only audio matters; other streams are neither analysed nor demuxed.
  for (unsigned i = 0; i < s_.format->nb_streams; ++i) {
    if (s_.format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
      s_.format->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  // Fills in what the container header leaves open (channel count and rate
  // of raw MP3 and AAC streams) by reading the first packets.
  r = av().avformat_find_stream_info(s_.format, nullptr);
  if (s_.input.error != 0) return read_error(s_.input);
  if (r < 0) return AudioLoadError::decode("probe error: " + av_error_text(r));
  return std::nullopt;
}

std::optional<AudioLoadError> Loader::open_decoder() {
  // The first audio track with a codec; else the first track if it is audio.
  const auto stream_count = static_cast<int>(s_.format->nb_streams);
  for (int i = 0; i < stream_count && stream_index_ < 0; ++i) {
    const AVCodecParameters* par = s_.format->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) stream_index_ = i;
  }
  if (stream_index_ < 0 && stream_count > 0 && s_.format->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
    stream_index_ = 0;
  }
  if (stream_index_ < 0) return AudioLoadError::no_audio_stream();
  AVStream* stream = s_.format->streams[stream_index_];
  const AVCodecParameters* par = stream->codecpar;
  for (int i = 0; i < stream_count; ++i) {
    if (i != stream_index_) s_.format->streams[i]->discard = AVDISCARD_ALL;
  }

  if (par->ch_layout.nb_channels <= 0) return AudioLoadError::no_audio_stream();
  channel_count_ = static_cast<std::size_t>(par->ch_layout.nb_channels);

  if (selected_) {
    for (const std::size_t c : *selected_) {
      if (c >= channel_count_) {
        return AudioLoadError::decode("channel " + std::to_string(c) + " out of range (file has " +
                                      std::to_string(channel_count_) + " channels)");
      }
    }
    kept_.assign(selected_->begin(), selected_->end());
  } else {
    kept_.resize(channel_count_);
    for (std::size_t c = 0; c < channel_count_; ++c) kept_[c] = c;
  }

  if (par->sample_rate > 0) sample_rate_ = static_cast<float>(par->sample_rate);

  const AVCodec* codec = av().avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return AudioLoadError::decode(decoder_init_error_text(AVERROR_DECODER_NOT_FOUND));
  s_.decoder = av().avcodec_alloc_context3(codec);
  if (s_.decoder == nullptr) return out_of_memory();
  int r = av().avcodec_parameters_to_context(s_.decoder, par);
  if (r < 0) return AudioLoadError::decode(decoder_init_error_text(r));
  s_.decoder->pkt_timebase = stream->time_base;
  s_.decoder->thread_count = 1;  // this is already a loader thread
  r = av().avcodec_open2(s_.decoder, codec, nullptr);
  if (r < 0) return AudioLoadError::decode(decoder_init_error_text(r));

  s_.packet = av().av_packet_alloc();
  s_.frame = av().av_frame_alloc();
  if (s_.packet == nullptr || s_.frame == nullptr) return out_of_memory();
  return std::nullopt;
}

// Reserves the declared length when the file is large enough to hold it, so a
// header cannot make us reserve a gigabyte for a few bytes of data.
void Loader::reserve_channels() {
  channels_.resize(kept_.size());
  const AVStream* stream = s_.format->streams[stream_index_];
  const int rate = stream->codecpar->sample_rate;
  if (rate <= 0 || s_.input.size <= 0 || kept_.empty()) return;
  std::int64_t frames = 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    frames = av().av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
  } else if (s_.format->duration != AV_NOPTS_VALUE && s_.format->duration > 0) {
    frames = av().av_rescale(s_.format->duration, rate, AV_TIME_BASE);
  }
  const auto count = static_cast<std::int64_t>(channel_count_);
  const std::int64_t cap = static_cast<std::int64_t>(options_.max_samples) / count;
  const std::int64_t plausible = s_.input.size * kMaxSamplesPerByte / count;
  if (frames <= 0 || frames > cap || frames > plausible) return;
  for (auto& channel : channels_) channel.reserve(static_cast<std::size_t>(frames));
}

std::optional<AudioLoadError> Loader::receive_frames() {
  for (;;) {
    const int r = av().avcodec_receive_frame(s_.decoder, s_.frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return std::nullopt;
    if (r < 0) return decoder_failure(r);
    const AVFrame& frame = *s_.frame;
    // A decoder may deliver another channel count than the track declares
    // (AAC with parametric stereo); the channels would no longer line up.
    if (static_cast<std::size_t>(frame.ch_layout.nb_channels) != channel_count_) {
      const int delivered = frame.ch_layout.nb_channels;
      av().av_frame_unref(s_.frame);
      return AudioLoadError::decode("decode error: channel count changed from " + std::to_string(channel_count_) +
                                    " to " + std::to_string(delivered));
    }
    const auto samples = static_cast<std::size_t>(std::max(frame.nb_samples, 0)) * channel_count_;
    if (samples > options_.max_samples - gathered_) {
      av().av_frame_unref(s_.frame);
      return AudioLoadError::decode("file too large");
    }
    gathered_ += samples;
    const bool known = append_frame(frame, channel_count_, kept_, channels_);
    av().av_frame_unref(s_.frame);
    if (!known) return AudioLoadError::decode(decode_error_text(AVERROR_PATCHWELCOME));
  }
}

std::optional<AudioLoadError> Loader::decoder_failure(int error) {
  decoder_failed_ = true;
  return AudioLoadError::decode(decode_error_text(error));
}

std::optional<AudioLoadError> Loader::send(const AVPacket* packet) {
  int r = av().avcodec_send_packet(s_.decoder, packet);
  if (r == AVERROR(EAGAIN)) {
    // Frames still waiting: take them, then the packet fits.
    if (auto error = receive_frames()) return error;
    r = av().avcodec_send_packet(s_.decoder, packet);
  }
  if (r < 0 && r != AVERROR_EOF) return decoder_failure(r);
  return receive_frames();
}

std::optional<AudioLoadError> Loader::decode_all() {
  reserve_channels();
  bool cut_short = false;
  for (;;) {
    const int r = av().av_read_frame(s_.format, s_.packet);
    if (r < 0) {
      if (s_.input.error != 0) return read_error(s_.input);
      // The end of the file, or a file cut short: keep what was decoded.
      if (r == AVERROR_EOF || s_.input.at_end) break;
      return AudioLoadError::decode("read error: " + av_error_text(r));
    }
    if (s_.packet->stream_index != stream_index_) {
      av().av_packet_unref(s_.packet);
      continue;
    }
    if (cancelled(options_)) {
      av().av_packet_unref(s_.packet);
      return AudioLoadError::decode("load cancelled");
    }
    // A packet that met the end of the file may be the cut-off end of a file
    // cut short; its failure ends the load as the end of the file would.
    const bool packet_at_end = s_.input.at_end;
    auto error = send(s_.packet);
    av().av_packet_unref(s_.packet);
    if (error && !(decoder_failed_ && packet_at_end)) return error;
    if (error) {
      cut_short = true;
      break;
    }
    if (options_.stop_after_seconds > 0.0 && channel_count_ > 0 &&
        static_cast<double>(gathered_ / channel_count_) >= options_.stop_after_seconds * sample_rate_)
      break;
  }
  // Drain the frames the decoder still holds.
  decoder_failed_ = false;
  auto error = send(nullptr);
  if (error && cut_short && decoder_failed_) return std::nullopt;
  return error;
}

// ---- libsndfile ------------------------------------------------------------

sf_count_t sf_input_length(void* opaque) { return static_cast<FileInput*>(opaque)->size; }

sf_count_t sf_input_seek(sf_count_t offset, int whence, void* opaque) {
  auto& in = *static_cast<FileInput*>(opaque);
  const off_t position = ::lseek(in.fd, static_cast<off_t>(offset), whence);
  if (position < 0) return -1;
  in.at_end = false;
  return position;
}

// libsndfile asks for whole counts: short only at the end of the file or on
// an error, which is kept like FFmpeg's reads keep it.
sf_count_t sf_input_read(void* buffer, sf_count_t count, void* opaque) {
  auto& in = *static_cast<FileInput*>(opaque);
  if (in.error != 0 || count <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  sf_count_t done = 0;
  while (done < count) {
    const auto wanted = static_cast<std::size_t>(std::min<sf_count_t>(count - done, sf_count_t{1} << 30));
    const ssize_t n = (in.read_hook != nullptr && *in.read_hook) ? (*in.read_hook)(in.fd, out + done, wanted)
                                                                 : ::read(in.fd, out + done, wanted);
    if (n > 0) {
      done += n;
      in.at_end = false;
      continue;
    }
    if (n == 0) {
      in.at_end = true;
      break;
    }
    if (errno == EINTR) continue;
    in.error = errno != 0 ? errno : EIO;
    break;
  }
  return done;
}

sf_count_t sf_input_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t sf_input_tell(void* opaque) { return ::lseek(static_cast<FileInput*>(opaque)->fd, 0, SEEK_CUR); }

// How libsndfile hands over the samples of a file it reads for us.
enum class SndfileSamples : std::uint8_t { None, Int, Float, Double };

// The files libsndfile decodes here: the common containers with integer
// samples (read as 32-bit integers, left-aligned, so they convert exactly as
// FFmpeg's do), floats, and the Xiph and MPEG codecs. Anything else (ADPCM,
// A-law, other containers) goes to FFmpeg, as it always did.
SndfileSamples sndfile_samples(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG: break;
    default: return SndfileSamples::None;
  }
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: return SndfileSamples::Int;
    case SF_FORMAT_FLOAT: return SndfileSamples::Float;
    case SF_FORMAT_DOUBLE: return SndfileSamples::Double;
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return SndfileSamples::Float;
    default: return SndfileSamples::None;
  }
}

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

template <typename Sample, float (*convert)(Sample)>
void append_interleaved(const Sample* src, std::size_t frames, std::size_t channel_count,
                        std::span<const std::size_t> kept, std::vector<std::vector<float>>& out) {
  for (std::size_t k = 0; k < kept.size(); ++k) {
    auto& vec = out[k];
    const std::size_t old = vec.size();
    vec.resize(old + frames);
    float* dst = vec.data() + old;
    const std::size_t c = kept[k];
    for (std::size_t j = 0; j < frames; ++j) dst[j] = convert(src[j * channel_count + c]);
  }
}

// Decodes the file with libsndfile when it is one of the files above. No
// value: not such a file (or not a regular one); the file is rewound for
// FFmpeg.
std::optional<AudioLoadResult<AudioFileData>> Loader::read_with_sndfile() {
  if (s_.input.size < 0) return std::nullopt;  // libsndfile needs to seek
  SF_VIRTUAL_IO io{sf_input_length, sf_input_seek, sf_input_read, sf_input_write, sf_input_tell};
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &s_.input));
  if (s_.input.error != 0) return AudioLoadResult<AudioFileData>(read_error(s_.input));
  const SndfileSamples kind = file ? sndfile_samples(info.format) : SndfileSamples::None;
  if (kind == SndfileSamples::None || info.channels <= 0) {
    file.reset();
    if (::lseek(s_.input.fd, 0, SEEK_SET) != 0) {
      s_.input.error = errno != 0 ? errno : EIO;
      return AudioLoadResult<AudioFileData>(read_error(s_.input));
    }
    s_.input.at_end = false;
    return std::nullopt;
  }

  channel_count_ = static_cast<std::size_t>(info.channels);
  if (selected_) {
    for (const std::size_t c : *selected_) {
      if (c >= channel_count_) {
        return AudioLoadResult<AudioFileData>(AudioLoadError::decode("channel " + std::to_string(c) +
                                                                     " out of range (file has " +
                                                                     std::to_string(channel_count_) + " channels)"));
      }
    }
    kept_.assign(selected_->begin(), selected_->end());
  } else {
    kept_.resize(channel_count_);
    for (std::size_t c = 0; c < channel_count_; ++c) kept_[c] = c;
  }
  if (info.samplerate > 0) sample_rate_ = static_cast<float>(info.samplerate);

  channels_.resize(kept_.size());
  {
    // The declared length, trusted as for FFmpeg's files only when plausible.
    const auto count = static_cast<std::int64_t>(channel_count_);
    const std::int64_t cap = static_cast<std::int64_t>(options_.max_samples) / count;
    const std::int64_t plausible = s_.input.size * kMaxSamplesPerByte / count;
    const std::int64_t frames = info.frames;
    if (frames > 0 && frames <= cap && frames <= plausible && !kept_.empty())
      for (auto& channel : channels_) channel.reserve(static_cast<std::size_t>(frames));
  }

  constexpr std::size_t kChunkFrames = 4096;
  std::vector<int> ints;
  std::vector<float> floats;
  std::vector<double> doubles;
  switch (kind) {
    case SndfileSamples::Int: ints.resize(kChunkFrames * channel_count_); break;
    case SndfileSamples::Float: floats.resize(kChunkFrames * channel_count_); break;
    default: doubles.resize(kChunkFrames * channel_count_); break;
  }
  const auto chunk = static_cast<sf_count_t>(kChunkFrames);
  for (;;) {
    sf_count_t got = 0;
    switch (kind) {
      case SndfileSamples::Int: got = sf_readf_int(file.get(), ints.data(), chunk); break;
      case SndfileSamples::Float: got = sf_readf_float(file.get(), floats.data(), chunk); break;
      default: got = sf_readf_double(file.get(), doubles.data(), chunk); break;
    }
    if (s_.input.error != 0) return AudioLoadResult<AudioFileData>(read_error(s_.input));
    if (got <= 0) break;
    if (cancelled(options_)) return AudioLoadResult<AudioFileData>(AudioLoadError::decode("load cancelled"));
    const auto frames = static_cast<std::size_t>(got);
    const std::size_t samples = frames * channel_count_;
    if (samples > options_.max_samples - gathered_)
      return AudioLoadResult<AudioFileData>(AudioLoadError::decode("file too large"));
    gathered_ += samples;
    switch (kind) {
      case SndfileSamples::Int:
        append_interleaved<std::int32_t, from_s32>(ints.data(), frames, channel_count_, kept_, channels_);
        break;
      case SndfileSamples::Float:
        append_interleaved<float, from_flt>(floats.data(), frames, channel_count_, kept_, channels_);
        break;
      default: append_interleaved<double, from_dbl>(doubles.data(), frames, channel_count_, kept_, channels_); break;
    }
    if (options_.stop_after_seconds > 0.0 &&
        static_cast<double>(gathered_ / channel_count_) >= options_.stop_after_seconds * sample_rate_)
      break;
  }
  // A file cut short ends quietly, as its end would; data the codec cannot
  // decode is an error.
  if (sf_error(file.get()) != SF_ERR_NO_ERROR && !s_.input.at_end) {
    return AudioLoadResult<AudioFileData>(
        AudioLoadError::decode(std::string("decode error: ") + sf_strerror(file.get())));
  }
  return finish();
}

AudioLoadResult<AudioFileData> Loader::run() {
  if (auto error = open_file()) return *error;
  if (!options_.ffmpeg_only) {
    if (auto done = read_with_sndfile()) return std::move(*done);
  }
  if (auto api = ffmpeg_api(); !api) return AudioLoadError::decode(api.error());
  if (auto error = open()) return *error;
  if (auto error = probe()) return *error;
  if (auto error = open_decoder()) return *error;
  if (auto error = decode_all()) return *error;
  return finish();
}

AudioLoadResult<AudioFileData> Loader::finish() {
  if (s_.input.error != 0) return read_error(s_.input);
  if (gathered_ == 0) return AudioLoadError::no_audio_data();

  AudioFileData audio;
  audio.path = to_valid_utf8(path_.native());
  for (auto& channel : channels_) {
    // Growth may have left up to twice the length; give most of it back.
    if (channel.capacity() - channel.size() > channel.size() / 8) channel.shrink_to_fit();
  }
  audio.channels = std::move(channels_);
  audio.channel_indices = std::move(kept_);
  audio.sample_rate = sample_rate_;
  audio.source_sample_rate = sample_rate_;
  measure_levels(audio);
  return audio;
}

}  // namespace

std::string AudioLoadError::text() const {
  switch (kind_) {
    case Kind::Decode: return "decode error: " + message_;
    case Kind::NoAudioStream: return "no audio stream found";
    case Kind::NoAudioData: return "sample contains no audio data";
  }
  return {};
}

void release_audio_decoders() { release_ffmpeg(); }

std::string decoder_init_error_text(int av_error) { return "decoder init error: " + av_error_text(av_error); }

std::string decode_error_text(int av_error) { return "decode error: " + av_error_text(av_error); }

std::optional<std::uint32_t> probe_audio_channels(const std::filesystem::path& path) {
  try {
    Session s;
    // Non-blocking, so a FIFO or a device named like a sample never holds the
    // caller in open(); only a regular file is read at all.
    s.input.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (s.input.fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(s.input.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    s.input.size = st.st_size;
    if (!ffmpeg_api()) return std::nullopt;
    auto* buffer = static_cast<std::uint8_t*>(av().av_malloc(kAudioReadBufferSize));
    if (buffer == nullptr) return std::nullopt;
    s.io = av().avio_alloc_context(buffer, static_cast<int>(kAudioReadBufferSize), 0, &s.input, read_input, nullptr,
                                   seek_input);
    if (s.io == nullptr) {
      av().av_free(buffer);
      return std::nullopt;
    }
    std::string hint;
    const std::string extension = path.extension().native();
    if (!extension.empty() && is_valid_utf8(extension)) hint = "input" + extension;
    const char* url = hint.empty() ? nullptr : hint.c_str();
    const AVInputFormat* input_format = nullptr;
    if (av().av_probe_input_buffer2(s.io, &input_format, url, nullptr, 0, 0) < 0) return std::nullopt;
    if (av().av_match_list(input_format->name, kAudioContainers, ',') <= 0) return std::nullopt;
    s.format = av().avformat_alloc_context();
    if (s.format == nullptr) return std::nullopt;
    s.format->pb = s.io;
    s.format->io_open = refuse_open;
    if (av().avformat_open_input(&s.format, url != nullptr ? url : "", input_format, nullptr) < 0) return std::nullopt;
    // The header's channel count: the first audio track that states one, else
    // the first track.
    const auto states_channels = [&]() {
      for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        const AVCodecParameters* par = s.format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->ch_layout.nb_channels > 0) return true;
      }
      return false;
    };
    // Raw streams (MP3, AAC) carry the count in their frame headers: the
    // parser reads the first of them, within one buffer of the file.
    if (!states_channels()) {
      s.format->probesize = static_cast<std::int64_t>(kAudioReadBufferSize);
      s.format->max_analyze_duration = 0;
      if (av().avformat_find_stream_info(s.format, nullptr) < 0) return std::nullopt;
    }
    const AVCodecParameters* chosen = nullptr;
    for (unsigned i = 0; i < s.format->nb_streams && chosen == nullptr; ++i) {
      const AVCodecParameters* par = s.format->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->ch_layout.nb_channels > 0) chosen = par;
    }
    if (chosen == nullptr && s.format->nb_streams > 0) chosen = s.format->streams[0]->codecpar;
    if (chosen == nullptr || chosen->codec_type != AVMEDIA_TYPE_AUDIO || chosen->ch_layout.nb_channels <= 0)
      return std::nullopt;
    return static_cast<std::uint32_t>(chosen->ch_layout.nb_channels);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace detail {

AudioLoadResult<AudioFileData> load_audio_file(const std::filesystem::path& path,
                                               std::optional<std::span<const std::size_t>> selected_channels,
                                               const AudioLoadOptions& options) {
  // Allocation failure of a large sample is an error of that file, not the
  // end of the host.
  try {
    Loader loader(path, selected_channels, options);
    return loader.run();
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::length_error&) {
    return out_of_memory();
  }
}

}  // namespace detail

AudioLoadResult<AudioFileData> load_audio_file(const std::filesystem::path& path,
                                               std::optional<std::span<const std::size_t>> selected_channels) {
  static const detail::AudioLoadOptions defaults;
  return detail::load_audio_file(path, selected_channels, defaults);
}

Result<AudioFileData> decode_sample(const std::filesystem::path& path,
                                    std::optional<std::span<const std::size_t>> selected_channels) {
  auto loaded = load_audio_file(path, selected_channels);
  if (!loaded) return make_error(loaded.error().text());
  return std::move(loaded).value();
}

AudioLoadResult<LoadedAudio> into_stereo(LoadedAudio audio) {
  switch (audio.channels.size()) {
    case 0: return AudioLoadError::no_audio_data();
    case 1: {
      std::vector<float> copy = audio.channels[0];
      audio.channels.push_back(std::move(copy));
      break;
    }
    case 2: break;
    default:
      return AudioLoadError::decode("into_stereo called with " + std::to_string(audio.channels.size()) + " channels");
  }
  audio.channel_indices = {0, 1};
  measure_levels(audio);
  return audio;
}

std::pair<std::vector<float>, std::vector<float>> take_stereo_channels(LoadedAudio audio) {
  if (audio.channels.size() != 2) fatal("expected stereo file");
  return {std::move(audio.channels[0]), std::move(audio.channels[1])};
}

}  // namespace orvane::dsp
