#include "common/dsp/tuning.h"

#include <algorithm>
#include <cmath>

#include "common/dsp/mts_esp.h"

namespace orvane::dsp {

float note_to_frequency(const TuningScale& tuning, uint8_t note) {
  const auto& cents = tuning.cents;
  if (cents.size() < 2) return std::exp2(static_cast<float>(int{note} - 69) / 12.0f) * 440.0f;

  // A root outside the MIDI range (only a damaged state holds one) is taken
  // as the nearest MIDI note, so the reference pitch stays finite and
  // non-zero and no product of the two factors can be 0 × ∞.
  const auto n = static_cast<int64_t>(cents.size() - 1);
  const int root = std::clamp(tuning.root_note, 0, 127);
  const float reference = std::exp2(static_cast<float>(root - 69) / 12.0f) * 440.0f;
  const int64_t d = int64_t{note} - root;
  int64_t octave = d / n;
  if (octave * n > d) --octave;  // toward minus infinity
  const int64_t degree = d - octave * n;
  const float c = static_cast<float>(octave) * cents[static_cast<size_t>(n)] + cents[static_cast<size_t>(degree)];
  return reference * std::exp2(c / 1200.0f);
}

float tuned_note_frequency(const MtsEspClient* client, const TuningScale& tuning, uint8_t note) {
  if (client != nullptr) {
    if (const auto hz = client->tuned_frequency(note, 0)) return *hz;
  }
  return note_to_frequency(tuning, note);
}

}  // namespace orvane::dsp
