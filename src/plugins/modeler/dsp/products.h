// Small matrix products over a whole pass of frames, the arithmetic of the
// WaveNet layers: y (rows x frames) += the sum of W_t X_t over a list of
// terms, where each W_t is a small row-major weight matrix (rows x inner) and
// X_t holds `inner` rows of frames. A dilated convolution is one term per
// tap, each reading the layer history at its own delay; the condition mix-in
// is one more term of inner size 1.
//
// Frames are the vector lanes: every output element is summed in one fixed
// order (its starting value, then term by term, input row by input row),
// each product rounded before it is added, so every processor level gives
// the same bits as the scalar loop, whatever the frame count or alignment.
//
// Threads: pure functions on caller memory; nothing allocates or locks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane::modeler {

struct ProductTerm {
  const float* weights = nullptr;  // rows x inner, row-major
  const float* x = nullptr;        // inner rows of frames
  std::size_t inner = 0;
  std::size_t x_stride = 0;  // floats between two rows of x
};

using AccumulateProductsFn = void (*)(float* y, std::size_t y_stride, std::size_t rows, std::size_t frames,
                                      const ProductTerm* terms, std::size_t count) noexcept;

// The set of the process's processor level (dsp::simd_level()).
void accumulate_products(float* y, std::size_t y_stride, std::size_t rows, std::size_t frames, const ProductTerm* terms,
                         std::size_t count) noexcept;

// One element at a time: the yardstick every level is tested against.
void accumulate_products_scalar(float* y, std::size_t y_stride, std::size_t rows, std::size_t frames,
                                const ProductTerm* terms, std::size_t count) noexcept;

// The set of a processor level (dsp::kSimd*; anything else gives the
// baseline). Running a level the processor lacks is undefined.
AccumulateProductsFn products_for_level(std::uint8_t level) noexcept;

}  // namespace orvane::modeler
