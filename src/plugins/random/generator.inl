// Template body of generator_process (included by generator.h).
#pragma once

#include <algorithm>
#include <cmath>

namespace orvane::random {

template <typename Emit>
void generator_process(RandomGenerator& g, const GeneratorSettings& s, const Timing& t, uint32_t n, Emit&& emit) {
  if (g.release_pending >= 0) {
    emit(NoteEvent{0, false, g.release_pending});
    g.release_pending = -1;
  }
  // At least one sample per phase, whatever the host's tempo.
  const double note = std::max(length_in_samples(s.note_length, t, g.sample_rate), 1.0);
  const double pause = std::max(length_in_samples(s.pause_length, t, g.sample_rate), 1.0);
  uint32_t at = 0;
  if (g.start_pending) {
    g.start_pending = false;
    g.sounding = key_in_range(g.rng.next_u32(), s.lowest, s.highest);
    emit(NoteEvent{0, true, g.sounding});
    g.in_note = true;
    g.elapsed = 0.0;
  }
  for (;;) {
    const double length = g.in_note ? note : pause;
    const double left = std::max(std::ceil(length - g.elapsed), 0.0);
    if (left >= static_cast<double>(n - at)) {
      g.elapsed += static_cast<double>(n - at);
      return;
    }
    const auto step = static_cast<uint32_t>(left);
    at += step;
    g.elapsed = g.elapsed + static_cast<double>(step) - length;
    if (g.in_note) {
      emit(NoteEvent{at, false, g.sounding});
      g.sounding = -1;
      g.in_note = false;
    } else {
      g.sounding = key_in_range(g.rng.next_u32(), s.lowest, s.highest);
      emit(NoteEvent{at, true, g.sounding});
      g.in_note = true;
    }
  }
}

}  // namespace orvane::random
