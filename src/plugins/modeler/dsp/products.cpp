#include "plugins/modeler/dsp/products.h"

#include "common/dsp/kernels.h"

namespace orvane::modeler {

extern const AccumulateProductsFn products_sse2;
extern const AccumulateProductsFn products_avx2;
extern const AccumulateProductsFn products_avx512;

void accumulate_products_scalar(float* y, std::size_t y_stride, std::size_t rows, std::size_t frames,
                                const ProductTerm* terms, std::size_t count) noexcept {
  for (std::size_t o = 0; o < rows; ++o) {
    for (std::size_t t = 0; t < frames; ++t) {
      float s = y[o * y_stride + t];
      for (std::size_t c = 0; c < count; ++c) {
        const ProductTerm& term = terms[c];
        for (std::size_t i = 0; i < term.inner; ++i)
          s = s + term.weights[o * term.inner + i] * term.x[i * term.x_stride + t];
      }
      y[o * y_stride + t] = s;
    }
  }
}

AccumulateProductsFn products_for_level(std::uint8_t level) noexcept {
  switch (level) {
    case dsp::kSimdAvx512: return products_avx512;
    case dsp::kSimdAvx2: return products_avx2;
    default: return products_sse2;
  }
}

namespace {
// Chosen once when the library loads; only read afterwards.
const AccumulateProductsFn chosen_products = products_for_level(dsp::simd_level());
}  // namespace

void accumulate_products(float* y, std::size_t y_stride, std::size_t rows, std::size_t frames, const ProductTerm* terms,
                         std::size_t count) noexcept {
  chosen_products(y, y_stride, rows, frames, terms, count);
}

}  // namespace orvane::modeler
