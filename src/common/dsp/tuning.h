// MIDI note numbers to frequencies: 12-tone equal temperament (A4 = note 69 =
// 440 Hz), or a loaded scale of cents degrees repeating at its period, pinned
// to the equal-tempered pitch of its root note. The synthesizer may also follow
// an MTS-ESP tuning master through tuned_note_frequency.
//
// Runs per note event (note-on, legato note changes, glide targets), never per
// sample. note_to_frequency is pure, allocates nothing and may run on any
// thread; each voice reads its own copy of the TuningScale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::dsp {

class MtsEspClient;

// A scale as the synthesizer's scale handling builds it (from a scale file or
// as an equal division of the octave).
struct TuningScale {
  // The scale's description; for an equal division "<n>-TET".
  std::string name;
  // cents[0] is the unison (0), the last entry is the period (1200 for an
  // octave) and the entries between are the degrees above the root. L entries
  // give L − 1 degrees per period. Fewer than 2 entries: no scale, the notes
  // use 12-tone equal temperament and root_note is ignored.
  std::vector<float> cents;
  // The note that sounds at its 12-tone equal-tempered pitch, MIDI 0..127;
  // a value outside counts as the nearest end of that range.
  int32_t root_note = 60;
};

// The frequency in Hz of a note (0..255), in single precision:
//   no scale:  440 · 2^((note − 69)/12)
//   scale:     ref · 2^((octave·period + cents[degree]) / 1200), where
//              ref = 440 · 2^((root_note − 69)/12), d = note − root_note,
//              octave = floor(d / n), degree = d − octave·n, n = L − 1
// so notes below the root count their degree down from the top of the period.
float note_to_frequency(const TuningScale& tuning, uint8_t note);

// The voice pitch with an optional MTS-ESP client: the master's frequency
// for the note on MIDI channel 0 when a client is given, a master is connected
// and it answers a positive finite value; note_to_frequency otherwise (no
// client, no master, an answer of 0, a negative or non-finite answer, a note
// above 127). The client's mutex is held for the master's two calls only, and
// released before the fallback is computed.
float tuned_note_frequency(const MtsEspClient* client, const TuningScale& tuning, uint8_t note);

}  // namespace orvane::dsp
