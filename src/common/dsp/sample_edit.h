// One non-destructive edit of a sample: the record the sample player plays
// through (its zones keep a list of them) and the sample editor makes and
// applies to its clip. Frames are counted in the sample's playable part.
#pragma once

#include <cstdint>

namespace orvane::dsp {

enum class EditKind : uint8_t { FadeIn = 0, FadeOut = 1, GainDb = 2, Reverse = 3, Delete = 4, ReplaceWithSilence = 5 };

struct AudioEditAction {
  EditKind kind = EditKind::Reverse;
  uint64_t start_sample = 0;
  uint64_t length_samples = 0;
  float delta_db = 0.0f;  // GainDb only
  bool operator==(const AudioEditAction&) const = default;
};

}  // namespace orvane::dsp
