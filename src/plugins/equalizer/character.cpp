#include "plugins/equalizer/character.h"

#include "common/dsp/kernels.h"

namespace orvane::equalizer {

void add_constant_buffer(std::span<float> samples, float value) {
  for (float& x : samples) x += value;
}

void eq_apply_character(std::span<float> samples, uint8_t character) {
  switch (character) {
    case 1:
      dsp::scale_buffer(samples, 1.5f);
      dsp::fast_tanh_buffer(samples);
      dsp::scale_buffer(samples, 1.1048503f);
      break;
    case 2:
      dsp::scale_buffer(samples, 1.8f);
      add_constant_buffer(samples, 0.15f);
      dsp::fast_tanh_buffer(samples);
      add_constant_buffer(samples, -0.1489f);
      dsp::scale_buffer(samples, 1.1764705f);
      break;
    default: break;
  }
}

}  // namespace orvane::equalizer
