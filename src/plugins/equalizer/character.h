// The equalizer's Character stage: a soft saturation applied to each output
// channel after the output gain. 0 "Clean" leaves the samples alone, 1
// "Gentle" saturates symmetrically, 2 "Warm" asymmetrically (a bias before
// the saturation, taken out after it); higher codes leave the samples alone.
// In place, through the vectorised kernels; no allocation, no state.
#pragma once

#include <cstdint>
#include <span>

namespace orvane::equalizer {

void eq_apply_character(std::span<float> samples, uint8_t character);

// Adds value to every sample, in place.
void add_constant_buffer(std::span<float> samples, float value);

}  // namespace orvane::equalizer
