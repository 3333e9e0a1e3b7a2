#include "plugins/modeler/dsp/ir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "common/base/text.h"
#include "common/formats/audio_file.h"
#include "common/dsp/kernels.h"

namespace orvane::modeler {

namespace {

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// The decoder's failure in the texts of the impulse-response loader.
std::string ir_error_text(const dsp::AudioLoadError& e) {
  using Kind = dsp::AudioLoadError::Kind;
  if (e.kind() == Kind::NoAudioStream) return "no audio stream in IR file";
  if (e.kind() == Kind::NoAudioData) return "IR file contains no samples";
  const std::string& m = e.message();
  static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"probe error: ", "failed to probe IR file: "},
      {"decoder init error: ", "failed to create IR decoder: "},
      {"decode error: ", "failed decoding IR packet: "},
      {"read error: ", "failed reading IR packets: "},
  };
  for (const auto& [from, to] : kPrefixes)
    if (starts_with(m, from)) return std::string(to) + m.substr(from.size());
  if (m == "file too large") return "failed reading IR packets: file too large";
  return "failed to open IR file: " + m;
}

// Regular files only, looked at without opening them for reading in a way
// that could block (a FIFO), and no larger than the cap.
Result<void> check_ir_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return make_error("failed to open IR file: " + os_error_text(errno));
  struct stat st {};
  const int r = ::fstat(fd, &st);
  const int error = errno;
  ::close(fd);
  if (r != 0) return make_error("failed to open IR file: " + os_error_text(error));
  if (!S_ISREG(st.st_mode)) return make_error("failed to open IR file: not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kMaxIrFileBytes)
    return make_error("failed to open IR file: larger than " + std::to_string(kMaxIrFileBytes >> 20) + " MiB");
  return {};
}

}  // namespace

std::unique_ptr<ImpulseResponse> make_impulse_response(std::vector<float> samples, float source_rate, float host_rate,
                                                       std::size_t max_block) {
  auto ir = std::make_unique<ImpulseResponse>();
  ir->samples = std::move(samples);
  ir->source_rate = source_rate;
  ir->host_rate = host_rate;
  ir->taps.reserve(kMaxIrTaps);
  ir->history.init(kMaxIrTaps, max_block);
  ir_prepare(*ir);
  ir_reset_state(*ir);
  return ir;
}

Result<std::unique_ptr<ImpulseResponse>> load_ir_file(const std::filesystem::path& path, float host_rate,
                                                      std::size_t max_block) {
  if (auto ok = check_ir_file(path); !ok) return make_error(ok.error());
  // Enough of the file for 8192 taps at any host rate from 8 kHz.
  dsp::detail::AudioLoadOptions options;
  options.stop_after_seconds = (static_cast<double>(kMaxIrTaps) + 16.0) / 8000.0;
  auto audio = dsp::detail::load_audio_file(path, std::nullopt, options);
  if (!audio) return make_error(ir_error_text(audio.error()));
  const std::size_t channels = audio->channels.size();
  if (channels == 0) return make_error("no audio stream in IR file");
  const std::size_t frames = audio->channels[0].size();
  std::vector<float> mono(frames, 0.0f);
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) sum += audio->channels[c][i];
    mono[i] = sum / static_cast<float>(channels);
  }
  if (mono.empty()) return make_error("IR file contains no samples");
  return make_impulse_response(std::move(mono), audio->sample_rate, host_rate, max_block);
}

void ir_prepare(ImpulseResponse& ir) {
  const std::vector<float>& s = ir.samples;
  const std::size_t n = s.size();
  ir.taps.clear();  // capacity kMaxIrTaps stays
  if (std::fabs(ir.source_rate - ir.host_rate) < std::numeric_limits<float>::epsilon()) {
    ir.taps.assign(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(n, kMaxIrTaps)));
  } else {
    const auto padded = [&](std::size_t i) { return i == 0 || i > n ? 0.0f : s[i - 1]; };
    const float ts = 1.0f / ir.source_rate, dt = 1.0f / ir.host_rate;
    const float end = static_cast<float>(n + 1) * ts;
    for (float t = ts; t < end && ir.taps.size() < kMaxIrTaps; t += dt) {
      const float q = std::floor(t / ts);
      const std::size_t i = q > 0.0f ? static_cast<std::size_t>(q) : 0;
      const float frac = (t - static_cast<float>(i) * ts) / ts;
      const float p0 = padded(i == 0 ? 0 : i - 1), p1 = padded(i), p2 = padded(std::min(i + 1, n + 1)),
                  p3 = padded(std::min(i + 2, n + 1));
      ir.taps.push_back(p1 + 0.5f * frac *
                                 ((p2 - p0) + frac * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) +
                                                      frac * (3.0f * (p1 - p2) + p3 - p0))));
    }
  }
  // -18 dB at 48 kHz, and the resampling's own gain: interpolation keeps the
  // sample values, but a response stored at a higher rate spreads the same
  // filter over more, proportionally smaller samples. Scaling by the ratio of
  // the rates keeps its level whatever rate the file was stored at (a file at
  // 48 kHz keeps the gain it always had).
  const float stored_rate_ratio = std::max(ir.source_rate, 1.0f) / 48000.0f;
  dsp::scale_buffer(ir.taps, 6042.842f * stored_rate_ratio / std::max(ir.host_rate, 1.0f));
  std::reverse(ir.taps.begin(), ir.taps.end());
}

void ir_reset_state(ImpulseResponse& ir) {
  ir.history.lookback = ir.taps.size();
  ir.history.clear();
}

void ir_convolve(ImpulseResponse& ir, std::span<float> block) {
  if (ir.taps.empty()) return;
  history_convolve(ir.history, ir.taps, block, block, 0.0f);
}

}  // namespace orvane::modeler
