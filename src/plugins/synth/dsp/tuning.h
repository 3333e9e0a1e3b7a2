// MIDI note numbers to frequencies: 12-tone equal temperament (A4 = note 69 =
// 440 Hz), or a loaded scale of cents degrees repeating at its period, pinned
// to the equal-tempered pitch of its root note. The synthesizer may also follow
// an MTS-ESP tuning master through tuned_note_frequency.
//
// Runs per note event (note-on, legato note changes, glide targets), never per
// sample. note_to_frequency is pure, allocates nothing and may run on any
// thread. A scale is immutable once built: players share it (by
// std::shared_ptr) and pin it to a root note of their own, so changing scales
// on the audio thread copies nothing.
//
// The scale builders (equal divisions, the built-in list, Scala text) allocate
// the name and the cents list; call them where allocation is allowed.
// shared_builtin_scale hands out the built-in scales built when the library
// loads, and allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"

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
// The same with the scale pinned to `root_note` instead of its own root.
float note_to_frequency(const TuningScale& tuning, int32_t root_note, uint8_t note);

// The voice pitch with an optional MTS-ESP client: the master's frequency
// for the note on MIDI channel 0 when a client is given, a master is connected
// and it answers a positive finite value; note_to_frequency otherwise (no
// client, no master, an answer of 0, a negative or non-finite answer, a note
// above 127). The client's mutex is held for the master's two calls only, and
// released before the fallback is computed.
float tuned_note_frequency(const MtsEspClient* client, const TuningScale& tuning, uint8_t note);
// The same with the scale pinned to `root_note` instead of its own root.
float tuned_note_frequency(const MtsEspClient* client, const TuningScale& tuning, int32_t root_note, uint8_t note);

// N equal divisions of the octave: name "<N>-TET", N entries k·1200/N for
// k = 0..N−1 (float arithmetic), root 60. The list has no separate period
// entry: its last entry, (N−1)·1200/N, serves as the period of N−1 degrees,
// which places every note exactly 1200/N cents above its neighbour.
TuningScale equal_temperament_scale(uint32_t divisions);

// The scales of the synthesizer's Tuning Scale choice, root 60:
//   0 12-TET, 1 19-TET, 2 22-TET, 3 24-TET, 4 31-TET, 5 53-TET,
//   6 "5-Limit JI", 7 "7-Limit JI", 8 "Bohlen-Pierce" (period 1901.955),
//   9 "Pythagorean", 10 "Quarter-Comma Meantone";
// any index above 10 gives 12-TET.
TuningScale builtin_scale(uint8_t index);
// The same scales, built once when the library loads and shared read-only;
// the returned reference stays valid until the program ends. Any index above
// 10 gives 12-TET. Allocates nothing, takes no lock: fit for the audio thread.
const std::shared_ptr<const TuningScale>& shared_builtin_scale(uint8_t index);

// Reads the text of a Scala scale file (.scl). Lines split at line feeds and
// are trimmed; empty lines and lines starting with "!" are skipped. The first
// line left is the description (the name), the next the degree count (an
// unsigned decimal, "+" allowed), then one degree per line:
//   "n/d"      a ratio, 1200·log2(n/d) cents
//   "x.y"      cents (any value holding a ".")
//   "n"        a whole-number ratio n/1
// Reading stops after count degrees; fewer are accepted. Root 60, cents[0] 0.
// Errors (the texts returned):
//   "bad degree count: <reader text>"      count line not an unsigned 64-bit number
//   "bad ratio: <line>"                    not exactly one "/", or a ratio that
//                                          is not a positive finite number
//   "bad ratio num: <reader text>", "bad ratio den: <reader text>"
//   "bad cents: <reader text>"             unreadable value
//   "bad cents: <line>"                    a value that gives no finite cents
//                                          (whole number of 0 or below, inf, nan)
//   "not enough degrees"                   no degree, including a count of 0
// The reader texts are "invalid digit found in string", "number too large to
// fit in target type", "invalid float literal" and "cannot parse float from
// empty string". Every accepted cents value is finite.
Result<TuningScale> parse_scala_scale(std::string_view text);

}  // namespace orvane::dsp
