// Fuzzes the audio file loader through the decoders it tries first (and
// FFmpeg for what they leave, when it is installed). Any input gives a record
// or an error; a record holds at least one sample, one vector per file
// channel, all of one length, only finite samples, a positive rate, and a
// peak and level that match its samples.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/formats/audio_file.h"
#include "fuzz_scratch.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "audio_file_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& dir = orvane::fuzz::scratch_dir("orvane-audio-fuzz-", [](const std::filesystem::path&) {});
  const std::filesystem::path path = dir / "input";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  orvane::dsp::detail::AudioLoadOptions options;
  options.max_samples = std::size_t{1} << 20;  // a fuzzer's input stays small
  auto loaded = orvane::dsp::detail::load_audio_file(path, std::nullopt, options);
  if (!loaded.ok()) return 0;

  const auto& audio = *loaded;
  if (audio.channels.empty()) fail("a record without channels");
  if (audio.channel_indices.size() != audio.channels.size()) fail("channel indices differ from the vectors");
  const std::size_t frames = audio.channels[0].size();
  if (frames == 0) fail("a record without samples");
  if (frames * audio.channels.size() > options.max_samples) fail("more samples than the cap");
  if (!(audio.sample_rate > 0.0f) || !std::isfinite(audio.sample_rate)) fail("a rate that is not positive");
  float peak = 0.0f;
  for (std::size_t c = 0; c < audio.channels.size(); ++c) {
    if (audio.channel_indices[c] != c) fail("file channels out of order");
    if (audio.channels[c].size() != frames) fail("vectors of different lengths");
    for (const float x : audio.channels[c]) {
      if (!std::isfinite(x)) fail("a non-finite sample");
      peak = std::fmax(peak, std::fabs(x));
    }
  }
  if (audio.peak != peak) fail("the peak differs from the samples");
  if (!std::isfinite(audio.rms) || audio.rms < 0.0f || audio.rms > peak * 1.0001f) fail("a level beyond the peak");
  return 0;
}
