// The built-in wavetable bank: eleven single-cycle tables of 2048 samples,
// computed from formulas (mostly additive sine series), built once per process
// and kept until the library is unloaded.
//
// Preparation: wavetable_bank_prepare() builds the bank (about a second of
// sine evaluations and transforms, a few MB). Call it off the audio thread:
// from factory init, or from every plug-in's activate that uses the bank. It
// is idempotent and thread-safe; concurrent callers wait for one build.
//
// builtin_wavetable() never builds: before preparation it returns an empty
// handle, which an oscillator plays as silence. That keeps an unprepared first
// use on the audio thread from allocating, at the price of silence until the
// owner prepares; wavetable_bank_ready() tells the two apart.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/dsp/osc/wavetable.h"

namespace orvane::dsp {

inline constexpr size_t kBuiltinWavetableCount = 11;

// Builds the bank if it is not built yet. Allocates; not for the audio thread.
void wavetable_bank_prepare();

// True once the bank is built (acquire load; audio-thread safe).
bool wavetable_bank_ready();

// A new reference to built-in table `index` (0 to 10). Empty for an index of
// 11 or more, and for every index before wavetable_bank_prepare(). Never
// allocates; the bank keeps its own reference, so dropping the returned handle
// never frees a table.
WavetableHandle builtin_wavetable(size_t index);

// Display labels: "Triangle", "Square", ..., "Shaped Sine"; "" past the end.
std::string_view builtin_wavetable_label(size_t index);

// The frame of table `index` as the bank computes it (2048 samples), without
// touching the bank. For tests and offline tools.
void builtin_wavetable_frame(size_t index, float* out2048);

}  // namespace orvane::dsp
