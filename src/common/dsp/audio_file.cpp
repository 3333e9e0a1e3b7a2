#include "common/dsp/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <mutex>
#include <new>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include "common/base/fatal.h"
#include "common/base/text.h"
#include "common/base/utf8.h"

namespace orvane::dsp {

namespace {

// The demuxers a sample file may be read with. Probing looks at every format
// FFmpeg knows; anything else it recognises (playlists, images, subtitles,
// video-only formats) is refused rather than handed to a parser no sample
// needs.
constexpr const char* kAudioContainers = "wav,w64,flac,ogg,mp3,aac,mov,matroska,aiff,caf,wv,ape,au,tta";

// Plausible upper bound of decoded samples per byte of file, used only to trust
// a declared duration enough to reserve memory for it up front.
constexpr std::int64_t kMaxSamplesPerByte = 64;

std::string av_error_text(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

void discard_log(void*, int, const char*, std::va_list) {}

// FFmpeg logs to stderr by default; a plug-in inside a host must not.
void silence_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(discard_log); });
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
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    if (io != nullptr) {
      av_freep(&io->buffer);  // FFmpeg may have replaced the buffer we gave it
      avio_context_free(&io);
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
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  switch (av_get_packed_sample_fmt(format)) {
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
  audio.rms = total == 0 ? 0.0f : std::sqrt(static_cast<float>(sum_squares / static_cast<double>(total)));
}

// One load, start to end.
class Loader {
 public:
  Loader(const std::filesystem::path& path, std::optional<std::span<const std::size_t>> selected,
         const detail::AudioLoadOptions& options)
      : path_(path), selected_(selected), options_(options) {}

  AudioLoadResult<AudioFileData> run();

 private:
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

std::optional<AudioLoadError> Loader::open() {
  s_.input.fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (s_.input.fd < 0) return AudioLoadError::decode(os_error_text(errno));
  struct stat st {};
  if (::fstat(s_.input.fd, &st) == 0 && S_ISREG(st.st_mode)) s_.input.size = st.st_size;
  s_.input.read_hook = &options_.read;

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kAudioReadBufferSize));
  if (buffer == nullptr) return out_of_memory();
  // Only a regular file can seek; FFmpeg reads anything else straight through.
  s_.io = avio_alloc_context(buffer, static_cast<int>(kAudioReadBufferSize), 0, &s_.input, read_input, nullptr,
                             s_.input.size >= 0 ? seek_input : nullptr);
  if (s_.io == nullptr) {
    av_free(buffer);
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
  int r = av_probe_input_buffer2(s_.io, &input_format, url, nullptr, 0, 0);
  if (r < 0) {
    return s_.input.error != 0 ? read_error(s_.input) : AudioLoadError::decode("probe error: " + av_error_text(r));
  }
  if (av_match_list(input_format->name, kAudioContainers, ',') <= 0) {
    return AudioLoadError::decode(std::string("probe error: unsupported format ") + input_format->name);
  }

  s_.format = avformat_alloc_context();
  if (s_.format == nullptr) return out_of_memory();
  s_.format->pb = s_.io;
  s_.format->io_open = refuse_open;
  r = avformat_open_input(&s_.format, url != nullptr ? url : "", input_format, nullptr);  // frees format on failure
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
  r = avformat_find_stream_info(s_.format, nullptr);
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

  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return AudioLoadError::decode(decoder_init_error_text(AVERROR_DECODER_NOT_FOUND));
  s_.decoder = avcodec_alloc_context3(codec);
  if (s_.decoder == nullptr) return out_of_memory();
  int r = avcodec_parameters_to_context(s_.decoder, par);
  if (r < 0) return AudioLoadError::decode(decoder_init_error_text(r));
  s_.decoder->pkt_timebase = stream->time_base;
  s_.decoder->thread_count = 1;  // this is already a loader thread
  r = avcodec_open2(s_.decoder, codec, nullptr);
  if (r < 0) return AudioLoadError::decode(decoder_init_error_text(r));

  s_.packet = av_packet_alloc();
  s_.frame = av_frame_alloc();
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
    frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
  } else if (s_.format->duration != AV_NOPTS_VALUE && s_.format->duration > 0) {
    frames = av_rescale(s_.format->duration, rate, AV_TIME_BASE);
  }
  const auto count = static_cast<std::int64_t>(channel_count_);
  const std::int64_t cap = static_cast<std::int64_t>(options_.max_samples) / count;
  const std::int64_t plausible = s_.input.size * kMaxSamplesPerByte / count;
  if (frames <= 0 || frames > cap || frames > plausible) return;
  for (auto& channel : channels_) channel.reserve(static_cast<std::size_t>(frames));
}

std::optional<AudioLoadError> Loader::receive_frames() {
  for (;;) {
    const int r = avcodec_receive_frame(s_.decoder, s_.frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return std::nullopt;
    if (r < 0) return decoder_failure(r);
    const AVFrame& frame = *s_.frame;
    // A decoder may deliver another channel count than the track declares
    // (AAC with parametric stereo); the channels would no longer line up.
    if (static_cast<std::size_t>(frame.ch_layout.nb_channels) != channel_count_) {
      const int delivered = frame.ch_layout.nb_channels;
      av_frame_unref(s_.frame);
      return AudioLoadError::decode("decode error: channel count changed from " + std::to_string(channel_count_) +
                                    " to " + std::to_string(delivered));
    }
    const auto samples = static_cast<std::size_t>(std::max(frame.nb_samples, 0)) * channel_count_;
    if (samples > options_.max_samples - gathered_) {
      av_frame_unref(s_.frame);
      return AudioLoadError::decode("file too large");
    }
    gathered_ += samples;
    const bool known = append_frame(frame, channel_count_, kept_, channels_);
    av_frame_unref(s_.frame);
    if (!known) return AudioLoadError::decode(decode_error_text(AVERROR_PATCHWELCOME));
  }
}

std::optional<AudioLoadError> Loader::decoder_failure(int error) {
  decoder_failed_ = true;
  return AudioLoadError::decode(decode_error_text(error));
}

std::optional<AudioLoadError> Loader::send(const AVPacket* packet) {
  int r = avcodec_send_packet(s_.decoder, packet);
  if (r == AVERROR(EAGAIN)) {
    // Frames still waiting: take them, then the packet fits.
    if (auto error = receive_frames()) return error;
    r = avcodec_send_packet(s_.decoder, packet);
  }
  if (r < 0 && r != AVERROR_EOF) return decoder_failure(r);
  return receive_frames();
}

std::optional<AudioLoadError> Loader::decode_all() {
  reserve_channels();
  bool cut_short = false;
  for (;;) {
    const int r = av_read_frame(s_.format, s_.packet);
    if (r < 0) {
      if (s_.input.error != 0) return read_error(s_.input);
      // The end of the file, or a file cut short: keep what was decoded.
      if (r == AVERROR_EOF || s_.input.at_end) break;
      return AudioLoadError::decode("read error: " + av_error_text(r));
    }
    if (s_.packet->stream_index != stream_index_) {
      av_packet_unref(s_.packet);
      continue;
    }
    // A packet that met the end of the file may be the cut-off end of a file
    // cut short; its failure ends the load as the end of the file would.
    const bool packet_at_end = s_.input.at_end;
    auto error = send(s_.packet);
    av_packet_unref(s_.packet);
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

AudioLoadResult<AudioFileData> Loader::run() {
  silence_ffmpeg_log();
  if (auto error = open()) return *error;
  if (auto error = probe()) return *error;
  if (auto error = open_decoder()) return *error;
  if (auto error = decode_all()) return *error;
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

std::string decoder_init_error_text(int av_error) { return "decoder init error: " + av_error_text(av_error); }

std::string decode_error_text(int av_error) { return "decode error: " + av_error_text(av_error); }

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
