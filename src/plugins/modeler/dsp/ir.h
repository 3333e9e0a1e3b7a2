// A cabinet impulse response: decoded from an audio file to mono, resampled
// to the host rate by Catmull-Rom interpolation, cut to 8192 taps, scaled by
// -18 dB times the ratio of the file's rate to the host rate (so the level
// does not depend on either) and applied by direct convolution.
//
// The taps and the convolution history are sized for 8192 taps when the file
// is loaded, so preparing the response again for another host rate (on the
// audio thread, when a response reaches a processor of another rate) and
// running it allocate nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/base/result.h"
#include "plugins/modeler/dsp/history.h"

namespace orvane::modeler {

inline constexpr std::size_t kMaxIrTaps = 8192;
// The largest impulse-response file read.
inline constexpr uint64_t kMaxIrFileBytes = uint64_t{256} << 20;

struct ImpulseResponse {
  std::vector<float> samples;  // decoded mono response at source_rate
  std::vector<float> taps;     // for host_rate, oldest first (the last weighs the newest sample)
  HistoryBuffer history;
  float source_rate = 48000.0f;
  float host_rate = 48000.0f;
};

// Decodes and prepares a response for `host_rate`; blocks of up to
// `max_block` samples are convolved without compacting more than once per 32.
Result<std::unique_ptr<ImpulseResponse>> load_ir_file(const std::filesystem::path& path, float host_rate,
                                                      std::size_t max_block);
// A response made from samples in memory (tests, and the loader's last step).
std::unique_ptr<ImpulseResponse> make_impulse_response(std::vector<float> samples, float source_rate, float host_rate,
                                                       std::size_t max_block);

// Taps for the current host_rate, and a silent history for them.
void ir_prepare(ImpulseResponse& ir);
void ir_reset_state(ImpulseResponse& ir);
// In place; without taps the block is left as it is.
void ir_convolve(ImpulseResponse& ir, std::span<float> block);

}  // namespace orvane::modeler
