// Custom wavetables: binary wavetable files and audio files cut into frames.
#include "common/formats/wavetable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace orvane::dsp {

namespace {

constexpr size_t kHeaderSize = 12;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Strict UTF-8 check (no overlongs, no surrogates, at most U+10FFFF).
bool valid_utf8(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t c = s[i];
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// Lower-cased ASCII extension of the file name, or empty when it has none.
std::string extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  if (!valid_utf8(reinterpret_cast<const uint8_t*>(ext.data()), ext.size())) return {};
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

// The largest wavetable file read: a full table of float samples with room
// to spare for a header and trailing chunks.
constexpr uint64_t kWavetableFileMaxBytes = 2 * kWavetableMaxFrames * kWavetableMaxFrameLen * 4;

// Reads the whole file; on failure the errno. Opened without blocking and
// refused unless it is a regular file (EINVAL), so a FIFO or a device under a
// wavetable's name cannot hold the loading thread; EFBIG above the cap.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    error = errno != 0 ? errno : EIO;
  } else if (!S_ISREG(st.st_mode)) {
    ok = false;
    error = EINVAL;
  } else if (static_cast<uint64_t>(st.st_size) > kWavetableFileMaxBytes) {
    ok = false;
    error = EFBIG;
  }
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        error = errno != 0 ? errno : EIO;
        break;
      }
      if (n == 0) break;  // shrank meanwhile
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  return ok;
}

// True when the path opens (without blocking) as something else than a
// regular file: a FIFO, a device, a directory. A path that does not open is
// left to the decoder, which reports it.
bool names_special_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool special = ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
  ::close(fd);
  return special;
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// A float sample of a wavetable file: finite and within the table's range.
float file_sample(float v) { return std::clamp(finite_or_zero(v), -kWavetableFileMaxSample, kWavetableFileMaxSample); }

}  // namespace

std::unique_ptr<Wavetable> parse_wavetable_file(std::span<const uint8_t> bytes) {
  const size_t len = bytes.size();
  if (len < kHeaderSize) return nullptr;
  const uint8_t* p = bytes.data();
  if (std::memcmp(p, "vawt", 4) != 0) return nullptr;
  const uint32_t frame_len = le32(p + 4);
  const uint16_t frame_count = le16(p + 8);
  const uint8_t flags = p[10];
  if (frame_len < 2 || frame_len > kWavetableMaxFrameLen || !std::has_single_bit(frame_len)) return nullptr;
  if (frame_count < 1 || frame_count > kWavetableMaxFrames) return nullptr;
  const bool int16 = (flags & 0x04) != 0;
  const size_t sample_size = int16 ? 2 : 4;
  const size_t e = static_cast<size_t>(frame_len) * frame_count;
  const size_t end = kHeaderSize + e * sample_size;
  if (len < end) return nullptr;

  auto table = std::make_unique<Wavetable>();
  const float scale = (flags & 0x08) != 0 ? 0x1p-15f : 0x1p-14f;
  table->frames.resize(frame_count);
  for (size_t f = 0; f < frame_count; ++f) {
    auto& frame = table->frames[f];
    frame.resize(frame_len);
    const uint8_t* src = p + kHeaderSize + f * frame_len * sample_size;
    for (size_t k = 0; k < frame_len; ++k) {
      if (int16) {
        frame[k] = static_cast<float>(static_cast<int16_t>(le16(src + 2 * k))) * scale;
      } else {
        // Non-finite samples would poison every level and the oscillator's
        // output, and samples near the float range would overflow there.
        frame[k] = file_sample(std::bit_cast<float>(le32(src + 4 * k)));
      }
    }
  }
  if ((flags & 0x10) != 0 && len > end) {
    const uint8_t* text = p + end;
    const size_t available = len - end;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(text, 0, available));
    const size_t n = zero != nullptr ? static_cast<size_t>(zero - text) : available;
    if (valid_utf8(text, n)) table->metadata = std::string(reinterpret_cast<const char*>(text), n);
  }
  table->set_dimensions(frame_len, frame_count);
  table->header_flags = le16(p + 10);
  table->flag_bit0 = (flags & 0x01) != 0;
  table->flag_bit1 = (flags & 0x02) != 0;
  table->int16_samples = int16;
  table->int16_full_range = (flags & 0x08) != 0;
  table->has_metadata = (flags & 0x10) != 0;
  wavetable_build_levels(*table);
  return table;
}

namespace {

// A frame length a table can have.
bool usable_frame_len(uint64_t len) { return len >= 2 && len <= kWavetableMaxFrameLen && std::has_single_bit(len); }

// The frame length of n samples of audio (see the header); `named` is 0 when
// the file names none.
uint64_t audio_frame_len(size_t n, uint64_t named) {
  if (named != 0) return named;
  // A single cycle as wavetable editors export one.
  if (n >= 256 && n <= kWavetableMaxFrameLen && std::has_single_bit(n)) return n;
  return n < 2048 ? 2048 : 4096;
}

}  // namespace

std::unique_ptr<Wavetable> wavetable_from_audio(const AudioFileData& audio, std::optional<uint64_t> named_frame_len) {
  if (audio.channels.empty() || audio.channels[0].empty()) return nullptr;
  const uint64_t named = named_frame_len.value_or(0);
  const bool is_named = usable_frame_len(named);
  size_t n = audio.channels[0].size();
  for (const auto& ch : audio.channels) {
    if (ch.size() < n) return nullptr;  // decoded audio always has equal lengths
  }
  const uint64_t frame_len = audio_frame_len(n, is_named ? named : 0);
  uint64_t frame_count = (n + frame_len - 1) / frame_len;
  if (frame_count > kWavetableMaxFrames) {
    if (!is_named) return nullptr;
    // Named frames are cycles: the first ones that fit a table play in tune.
    frame_count = kWavetableMaxFrames;
    n = static_cast<size_t>(frame_count * frame_len);
  }

  const float channel_count = static_cast<float>(audio.channels.size());
  std::vector<float> mix(n);
  for (size_t j = 0; j < n; ++j) {
    float sum = 0.0f;
    for (const auto& ch : audio.channels) sum += ch[j];
    // Non-finite samples become 0 before the peak is measured.
    mix[j] = finite_or_zero(sum / channel_count);
  }

  auto table = std::make_unique<Wavetable>();
  table->frames.resize(frame_count);
  float peak = 0.0f;
  for (uint64_t f = 0; f < frame_count; ++f) {
    const size_t s = f * frame_len;
    const size_t a = std::min<size_t>(frame_len, n - s);
    auto& frame = table->frames[f];
    frame.resize(frame_len);
    for (uint64_t k = 0; k < frame_len; ++k) {
      frame[k] = mix[s + k % a];
      peak = std::max(peak, std::fabs(frame[k]));
    }
  }
  if (peak > 1e-8f) {
    const float scale = 1.0f / peak;
    for (auto& frame : table->frames) {
      for (float& v : frame) v *= scale;
    }
  }
  table->set_dimensions(frame_len, frame_count);
  table->header_flags = 0;
  table->flag_bit1 = true;
  wavetable_build_levels(*table);
  return table;
}

std::optional<uint64_t> clm_frame_length(std::span<const uint8_t> chunk) {
  constexpr std::string_view kMarker = "<!>";
  if (chunk.size() <= kMarker.size() || std::memcmp(chunk.data(), kMarker.data(), kMarker.size()) != 0) {
    return std::nullopt;
  }
  uint64_t value = 0;
  size_t digits = 0;
  for (size_t i = kMarker.size(); i < chunk.size() && chunk[i] >= '0' && chunk[i] <= '9'; ++i) {
    if (++digits > 5) return std::nullopt;  // beyond every frame length
    value = value * 10 + (chunk[i] - '0');
  }
  if (digits == 0 || !usable_frame_len(value)) return std::nullopt;
  return value;
}

namespace {

// Reads exactly `len` bytes at `offset`; false at the end of the file or on
// an error.
bool read_at(int fd, uint64_t offset, uint8_t* out, size_t len) {
  size_t got = 0;
  while (got < len) {
    const ssize_t n = ::pread(fd, out + got, len - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<uint64_t> wav_clm_frame_length(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<uint64_t> found;
  struct stat st {};
  uint8_t head[12];
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read_at(fd, 0, head, sizeof head) &&
      std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
    const auto size = static_cast<uint64_t>(st.st_size);
    // The chunks one after the other, each padded to an even size. Writers
    // put "clm " before the samples; a walk of a few hundred chunks finds it.
    uint64_t at = sizeof head;
    for (int chunks = 0; chunks < 256 && at + 8 <= size; ++chunks) {
      uint8_t chunk[8];
      if (!read_at(fd, at, chunk, sizeof chunk)) break;
      const uint64_t len = le32(chunk + 4);
      if (std::memcmp(chunk, "clm ", 4) == 0) {
        // The frame length is the chunk's first field: a few bytes suffice.
        std::array<uint8_t, 16> text{};
        const size_t take = static_cast<size_t>(std::min<uint64_t>({len, text.size(), size - (at + 8)}));
        if (read_at(fd, at + 8, text.data(), take)) found = clm_frame_length(std::span(text.data(), take));
        break;
      }
      at += 8 + len + (len & 1);
    }
  }
  ::close(fd);
  return found;
}

namespace {

bool too_large(const AudioLoadError& e) {
  return e.kind() == AudioLoadError::Kind::Decode && e.message() == "file too large";
}

// Decodes at most what a table can use. The decoder's cap counts samples of
// all channels, and the channel count is known only while decoding, so the
// first attempt allows two channels' worth (mono and stereo, nearly every
// file) and only a file that hits that cap is tried again with room for up to
// kMaxChannels channels. A longer file stops decoding at the cap.
AudioLoadResult<AudioFileData> decode_bounded(const std::filesystem::path& path) {
  constexpr size_t kMaxChannels = 8;
  detail::AudioLoadOptions options;
  options.max_samples = kWavetableMaxAudioSamples * 2;
  auto audio = detail::load_audio_file(path, std::nullopt, options);
  if (audio.ok() || !too_large(audio.error())) return audio;
  options.max_samples = kWavetableMaxAudioSamples * kMaxChannels;
  return detail::load_audio_file(path, std::nullopt, options);
}

}  // namespace

AudioLoadResult<WavetableHandle> load_wavetable_file(const std::filesystem::path& path) {
  const std::string ext = extension_of(path);
  if (ext == "wt" || ext == "vawt") {
    std::vector<uint8_t> bytes;
    int error = 0;
    if (!read_file(path, bytes, error)) return AudioLoadError::decode(os_error_text(error));
    auto table = parse_wavetable_file(bytes);
    if (!table) return AudioLoadError::decode("invalid wavetable file " + path.string());
    return wavetable_share(std::move(table));
  }
  // The decoder opens the file itself: a FIFO or device must not reach it.
  if (names_special_file(path)) return AudioLoadError::decode(os_error_text(EINVAL));
  auto audio = decode_bounded(path);
  if (!audio.ok()) {
    // Too long for a table: the documented error, not the decoder's cap.
    if (too_large(audio.error())) return AudioLoadError::no_audio_data();
    return audio.error();
  }
  auto table = wavetable_from_audio(*audio, wav_clm_frame_length(path));
  if (!table) return AudioLoadError::no_audio_data();
  return wavetable_share(std::move(table));
}

}  // namespace orvane::dsp
