// The kick's 1,984 parameters: one block of 124 rows per instrument, all
// from one template, and how their values are written into a KickBank.
//
// Parameter id = instrument × 124 + row. The host sees "Inst <k> <row name>";
// the saved state names instrument 0's parameters by the bare row name and
// the others "Inst <k> <row name>".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"
#include "common/framework/param_store.h"
#include "plugins/kick/dsp/engine.h"

namespace orvane::kick {

inline constexpr uint32_t kRowsPerInstrument = 124;
inline constexpr uint32_t kKickParamCount = kRowsPerInstrument * kMaxInstruments;  // 1,984

// Row numbers the engine and the kit state refer to.
enum KickRow : uint32_t {
  kRowHumanizerVelocity = 0,
  kRowHumanizerTiming = 1,
  kRowActiveInstrument = 2,
  kRowLength = 3,
  kRowKeyMin = 8,
  kRowKeyMax = 9,
  kRowMidiChannel = 10,
  kRowSoloed = 12,
  kRowLimiterRelease = 21,
  kRowLayer0Enabled = 22,
  kRowFirstLayered = 60,  // rows from here on belong to layers 1 and 2
};

// The 124 template rows (id 0 in every row).
std::span<const ParamSpec> kick_param_template();
// The host's table: 1,984 rows, names "Inst <k> <row name>".
ParamTable kick_param_table();

// The name of parameter id in saved states; the id of a saved name.
std::string kick_param_state_name(uint32_t id);
std::optional<uint32_t> kick_param_id_of_state_name(std::string_view name);

// Rows of one layer (0..2): enabled, amp, the six layer rows (filter type,
// cutoff, Q, dist type, dist drive, FM route), oscillator 0's ten, oscillator
// 1's ten, the six noise rows.
struct LayerRows {
  uint32_t enabled, amp, layer, osc0, osc1, noise;
};
LayerRows kick_layer_rows(uint32_t layer);

// Writes every parameter value into the bank's instruments (audio thread, no
// allocation). Only what parameters own changes: curves, sample frames, names
// and an oscillator whose waveform is unchanged stay as they are.
void apply_kick_params(KickBank& bank, const ParamStore& params);

// Row r (0..9) of one oscillator block, or (0..5) of one noise block, set on
// that record as a full application sets it (a frequency change rescales no
// curve). For copies rendered away from the kit, such as the editor's preview.
void apply_kick_oscillator_row(KickOsc& osc, uint32_t r, double value);
void apply_kick_noise_row(KickNoise& noise, uint32_t r, double value);

// Brings every oscillator's base frequency to its stored value the way a
// single change does: a relative frequency curve is rescaled so that it keeps
// its frequencies. For a bank that has not followed the values for a while
// (the host moved them on the audio thread, the editor's copy lags behind).
// True when any base frequency moved. No allocation.
bool follow_kick_frequencies(KickBank& bank, const ParamStore& params);

// One changed value (id, stored value) for the instrument it names: true when
// applied, false when it needs the full application (an instrument the bank
// lacks, a row of 60 or more). A change of an oscillator's frequency rescales
// its relative frequency curve so that the curve keeps its frequencies.
bool apply_kick_param_row(KickBank& bank, uint32_t id, double value);

}  // namespace orvane::kick
