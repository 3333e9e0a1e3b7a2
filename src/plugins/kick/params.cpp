#include "plugins/kick/params.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/base/fatal.h"
#include "common/dsp/filters/filter.h"

namespace orvane::kick {

namespace {

constexpr uint32_t A = kParamAutomatable | CLAP_PARAM_REQUIRES_PROCESS;
constexpr uint32_t S = kParamStepped | CLAP_PARAM_REQUIRES_PROCESS;
constexpr uint32_t E = kParamEnum | CLAP_PARAM_REQUIRES_PROCESS;

struct Row {
  const char* name;
  const char* module;
  double min, max, def, step;
  uint32_t flags;
};

// What the editor shows under a row's control: a short label and the value
// with its unit (the host reads bare numbers).
struct Shown {
  uint32_t row;
  const char* label;
  ValueFormat format;
};

constexpr ValueFormat number(int decimals, std::string_view unit = {}) {
  return value_format::fixed(decimals, unit).spelling_non_finite();
}

constexpr std::string_view kOffOn[] = {"Off", "On"};
// The MIDI channel knob: 0 takes every channel.
constexpr std::string_view kChannels[] = {"Any", "1",  "2",  "3",  "4",  "5",  "6",  "7", "8",
                                          "9",   "10", "11", "12", "13", "14", "15", "16"};

// Keys as musicians name them, middle C (60) being C4.
const std::array<std::string, 128>& key_names() {
  static const std::array<std::string, 128> names = [] {
    static constexpr const char* kNotes[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    std::array<std::string, 128> n;
    for (int key = 0; key < 128; ++key) n[key] = std::string(kNotes[key % 12]) + std::to_string(key / 12 - 1);
    return n;
  }();
  return names;
}

std::span<const std::string_view> key_name_views() {
  static const std::array<std::string_view, 128> views = [] {
    std::array<std::string_view, 128> v;
    for (size_t i = 0; i < v.size(); ++i) v[i] = key_names()[i];
    return v;
  }();
  return views;
}

// Rows 0 to 59: the kit, the master section, layer 0 with its oscillators
// and noise, and the enable and level rows of layers 1 and 2.
constexpr Row kRows[60] = {
    {"Humanizer Velocity", "Kit", 0, 1, 0, 0.01, A},
    {"Humanizer Timing", "Kit", 0, 50, 0, 0.1, A},
    {"Active Instrument", "Kit", 0, 15, 0, 1, E},
    {"Length", "Master", 10, 4000, 300, 1, A},
    {"Output Gain", "Master", -24, 24, 0, 0.1, A},
    {"Note-Off Decay", "Master", 0, 500, 30, 1, A},
    {"Note-Off Enabled", "Master", 0, 1, 1, 1, S},
    {"Pitch to Note", "Master", 0, 1, 0, 1, S},
    {"Key Min", "Master", 0, 127, 0, 1, E},
    {"Key Max", "Master", 0, 127, 127, 1, E},
    {"MIDI Channel", "Master", 0, 16, 0, 1, E},
    {"Muted", "Master", 0, 1, 0, 1, S},
    {"Soloed", "Master", 0, 1, 0, 1, S},
    {"Filter Type", "Master", 0, 3, 1, 1, E},
    {"Filter Cutoff", "Master", 20, 20000, 20000, 1, A},
    {"Filter Q", "Master", 0.01, 10, 0.7, 0.01, A},
    {"Distortion Type", "Master", 0, 8, 1, 1, E},
    {"Distortion Drive", "Master", 0, 1, 0, 0.01, A},
    {"Dist Input Limit", "Master", 0.01, 10, 1, 0.01, A},
    {"Dist Output Limit", "Master", 0.01, 10, 1, 0.01, A},
    {"Limiter Threshold", "Master", -24, 6, 0, 0.1, A},
    {"Limiter Release", "Master", 1, 500, 50, 1, A},
    {"Layer 0 Enabled", "Layer0", 0, 1, 1, 1, S},
    {"Layer 0 Amp", "Layer0", 0, 1, 1, 0.01, A},
    {"Layer 0 Filter Type", "Layer0", 0, 3, 1, 1, E},
    {"Layer 0 Filter Cutoff", "Layer0", 20, 20000, 20000, 1, A},
    {"Layer 0 Filter Q", "Layer0", 0.01, 10, 0.7, 0.01, A},
    {"Layer 0 Dist Type", "Layer0", 0, 8, 1, 1, E},
    {"Layer 0 Dist Drive", "Layer0", 0, 1, 0, 0.01, A},
    {"Layer 0 FM Route 1", "Layer0", 0, 1, 0, 1, E},
    {"Layer 1 Enabled", "Layer1", 0, 1, 0, 1, S},
    {"Layer 1 Amp", "Layer1", 0, 1, 1, 0.01, A},
    {"Layer 2 Enabled", "Layer2", 0, 1, 0, 1, S},
    {"Layer 2 Amp", "Layer2", 0, 1, 1, 0.01, A},
    {"Osc 0 Waveform", "Osc0", 0, 4, 0, 1, E},
    {"Osc 0 Freq", "Osc0", 1000, 20000, 1000, 0.01, A},
    {"Osc 0 Amp", "Osc0", 0, 1, 1, 0.01, A},
    {"Osc 0 Phase", "Osc0", 0, 180, 0, 1, A},
    {"Osc 0 FM Amount", "Osc0", 0, 1, 0, 0.01, A},
    {"Osc 0 Filter Type", "Osc0", 0, 3, 1, 1, E},
    {"Osc 0 Filter Cutoff", "Osc0", 20, 20000, 20000, 1, A},
    {"Osc 0 Filter Q", "Osc0", 0.01, 10, 0.7, 0.01, A},
    {"Osc 0 Dist Type", "Osc0", 0, 8, 1, 1, E},
    {"Osc 0 Dist Drive", "Osc0", 0, 1, 0, 0.01, A},
    {"Osc 1 Waveform", "Osc1", 0, 4, 0, 1, E},
    {"Osc 1 Freq", "Osc1", 1000, 20000, 1000, 0.01, A},
    {"Osc 1 Amp", "Osc1", 0, 1, 0, 0.01, A},
    {"Osc 1 Phase", "Osc1", 0, 180, 0, 1, A},
    {"Osc 1 FM Amount", "Osc1", 0, 1, 0, 0.01, A},
    {"Osc 1 Filter Type", "Osc1", 0, 3, 1, 1, E},
    {"Osc 1 Filter Cutoff", "Osc1", 20, 20000, 20000, 1, A},
    {"Osc 1 Filter Q", "Osc1", 0.01, 10, 0.7, 0.01, A},
    {"Osc 1 Dist Type", "Osc1", 0, 8, 1, 1, E},
    {"Osc 1 Dist Drive", "Osc1", 0, 1, 0, 0.01, A},
    {"Noise Type", "Noise", 0, 2, 0, 1, E},
    {"Noise Amp", "Noise", 0, 1, 0, 0.01, A},
    {"Noise Density", "Noise", 0, 1, 0.5, 0.01, A},
    {"Noise Filter Type", "Noise", 0, 3, 1, 1, E},
    {"Noise Filter Cutoff", "Noise", 20, 20000, 8000, 1, A},
    {"Noise Filter Q", "Noise", 0.01, 10, 0.7, 0.01, A},
};

struct Tables {
  std::vector<std::string> template_names, template_modules;
  std::vector<ParamSpec> template_rows;
  std::vector<std::string> host_names;
  std::vector<ParamSpec> host_rows;
  std::unordered_map<std::string, uint32_t> id_of_state_name;
};

const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    t.template_names.reserve(kRowsPerInstrument);
    t.template_modules.reserve(kRowsPerInstrument);
    std::vector<Row> rows(kRows, kRows + 60);
    for (const Row& r : rows) {
      t.template_names.emplace_back(r.name);
      t.template_modules.emplace_back(r.module);
    }
    // Layers 1 and 2 repeat rows 24-29 and 34-59.
    for (int layer = 1; layer <= 2; ++layer) {
      const std::string tag = "Layer " + std::to_string(layer) + " ";
      const std::string module = "Layer" + std::to_string(layer);
      for (uint32_t k = 0; k < 6; ++k) {
        Row r = kRows[24 + k];
        std::string name = r.name;
        name.replace(0, 8, tag);  // "Layer 0 " → "Layer L "
        rows.push_back(r);
        t.template_names.push_back(name);
        t.template_modules.push_back(module);
      }
      for (uint32_t k = 0; k < 26; ++k) {
        Row r = kRows[34 + k];
        if (k == 2) r.def = 0.0;  // "Layer L Osc 0 Amp" starts silent
        rows.push_back(r);
        t.template_names.push_back(tag + r.name);
        t.template_modules.push_back(module + " " + r.module);
      }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      t.template_rows.push_back(
          ParamSpec{t.template_names[i], t.template_modules[i], r.min, r.max, r.def, r.step, r.flags, 0});
    }
    // The host reads "Output Gain" as a bare number; its fader shows decibels.
    t.template_rows[4].editor_format = value_format::fixed(1, " dB").spelling_non_finite();
    std::vector<Shown> shown = {
        {7, "PitchNote", value_format::choices(kOffOn)},
        {8, "KeyMin", value_format::choices(key_name_views())},
        {9, "KeyMax", value_format::choices(key_name_views())},
        {10, "MidiCh", value_format::choices(kChannels)},
    };
    for (uint32_t layer = 0; layer < 3; ++layer) {
      // Each layer's amp, then its oscillators' and noise's knobs.
      const LayerRows l = kick_layer_rows(layer);
      shown.push_back({l.amp, "Amp", number(2)});
      for (const uint32_t osc : {l.osc0, l.osc1}) {
        shown.push_back({osc + 1, "Freq", number(0, " Hz")});
        shown.push_back({osc + 2, "Amp", number(2)});
        shown.push_back({osc + 3, "Phase", number(1, " deg")});
        shown.push_back({osc + 4, "FM", number(2)});
        shown.push_back({osc + 6, "Cutoff", number(0, " Hz")});
        shown.push_back({osc + 7, "Q", number(2)});
        shown.push_back({osc + 9, "DistDrive", number(2)});
      }
      shown.push_back({l.noise + 1, "Amp", number(2)});
      shown.push_back({l.noise + 2, "Density", number(2)});
      shown.push_back({l.noise + 4, "Cutoff", number(0, " Hz")});
      shown.push_back({l.noise + 5, "Q", number(2)});
    }
    for (const Shown& s : shown) {
      t.template_rows[s.row].short_label = s.label;
      t.template_rows[s.row].editor_format = s.format;
    }
    t.host_names.reserve(kKickParamCount);
    for (uint32_t id = 0; id < kKickParamCount; ++id) {
      t.host_names.push_back("Inst " + std::to_string(id / kRowsPerInstrument) + " " +
                             t.template_names[id % kRowsPerInstrument]);
    }
    for (uint32_t id = 0; id < kKickParamCount; ++id) {
      ParamSpec s = t.template_rows[id % kRowsPerInstrument];
      s.name = t.host_names[id];
      s.id = static_cast<uint16_t>(id);
      t.host_rows.push_back(s);
      const std::string state_name = id < kRowsPerInstrument ? t.template_names[id] : t.host_names[id];
      t.id_of_state_name.emplace(state_name, id);
    }
    return t;
  }();
  return t;
}

// ---- conversions from stored values ----

bool on(double v) { return v > 0.5; }
float real(double v) { return static_cast<float>(v); }
uint8_t small(double v) {
  if (!(v > 0.0)) return 0;
  return static_cast<uint8_t>(std::min(v, 255.0));
}
uint8_t filter_type(double v) {
  const uint8_t t = small(v);
  return t <= 3 ? t : 1;
}
uint8_t dist_kind(double v) {
  const uint8_t k = small(v);
  return k >= 1 && k <= 8 ? k : 0;
}
uint8_t noise_type(double v) {
  const uint8_t t = small(v);
  return t == 1 || t == 2 ? t : 0;
}
uint8_t waveform(double v) {
  const uint8_t w = small(v);
  return w <= 4 ? w : 0;
}

void update_osc_filter(KickOsc& o) {
  if (!o.mod.filter) return;
  dsp::filter_set_cutoff(*o.mod.filter, o.mod.cutoff_hz);
  dsp::filter_set_resonance(*o.mod.filter, o.mod.resonance);
}

// Row r (0..9) of an oscillator.
void apply_oscillator_param(KickOsc& o, uint32_t r, double v, bool single) {
  switch (r) {
    case 0: set_oscillator_waveform(o, waveform(v)); break;
    case 1: {
      const float old = std::max(o.mod.base_freq_hz, 0.1f);
      const float fresh = std::max(real(v), 0.1f);
      if (single && o.mod.freq_env_mode == 0 && std::fabs(old - fresh) > 1.1920929e-7f && o.mod.freq_env &&
          !o.mod.freq_env->points.empty()) {
        const float ratio = old / fresh;
        for (dsp::EnvPoint& p : o.mod.freq_env->points) {
          p.v = std::clamp(p.v * ratio, 0.0f, 1.0f);
          p.cp_v = p.cp_v * ratio;
        }
      }
      o.mod.base_freq_hz = fresh;
      break;
    }
    case 2: o.mod.amplitude = real(v); break;
    case 3: set_oscillator_phase(o, std::clamp(real(v), 0.0f, 180.0f) * std::numbers::pi_v<float> / 180.0f); break;
    case 4: o.mod.fm_amount = real(v); break;
    case 5:
      o.filter_type = filter_type(v);
      rebuild_oscillator_filter(o);
      break;
    case 6:
      o.mod.cutoff_hz = std::max(real(v), 1.0f);
      update_osc_filter(o);
      break;
    case 7:
      o.mod.resonance = std::max(real(v), 0.01f);
      update_osc_filter(o);
      break;
    case 8:
      if (o.mod.distortion) o.mod.distortion->kind = dist_kind(v);
      break;
    case 9:
      if (o.mod.distortion) o.mod.distortion->drive = std::max(real(v), 0.0f);
      break;
    default: break;
  }
}

// Row r (0..5) of a layer's noise.
void apply_noise_param(KickNoise& n, uint32_t r, double v) {
  switch (r) {
    case 0: n.noise_type = noise_type(v); break;
    case 1: n.amplitude = real(v); break;
    case 2: n.density = real(v); break;
    case 3: n.filter_type = filter_type(v); break;
    case 4: n.cutoff = real(v); break;
    case 5: n.q = real(v); break;
    default: break;
  }
}

void recompute_solo(KickBank& bank) {
  bank.any_soloed =
      std::any_of(bank.instruments.begin(), bank.instruments.end(), [](const KickInstrument& i) { return i.soloed; });
}

// Row `row` (3..123) of one instrument.
void apply_instrument_row(KickInstrument& inst, uint32_t row, double v, bool single) {
  switch (row) {
    case 3: inst.length_ms = real(v); return;
    case 4: inst.output_gain_db = real(v); return;
    case 5: inst.note_off_decay_ms = real(v); return;
    case 6: inst.note_off_enabled = on(v); return;
    case 7: inst.pitch_to_note = on(v); return;
    case 8: inst.key_min = small(v); return;
    case 9: inst.key_max = small(v); return;
    case 10: inst.midi_channel = small(v); return;
    case 11: inst.muted = on(v); return;
    case 12: inst.soloed = on(v); return;
    case 13: inst.master_filter_type = filter_type(v); return;
    case 14: inst.master_cutoff = real(v); return;
    case 15: inst.master_q = real(v); return;
    case 16: inst.master_distortion.kind = dist_kind(v); return;
    case 17: inst.master_distortion.drive = real(v); return;
    case 18: inst.master_distortion.input_limit = real(v); return;
    case 19: inst.master_distortion.output_limit = real(v); return;
    case 20: inst.limiter_threshold_db = real(v); return;
    case 21: inst.limiter_release_ms = real(v); return;
    default: break;
  }
  for (uint32_t l = 0; l < 3; ++l) {
    const LayerRows rows = kick_layer_rows(l);
    KickLayer& layer = inst.layers[l];
    if (row == rows.enabled) {
      layer.enabled = on(v);
      return;
    }
    if (row == rows.amp) {
      layer.amplitude = real(v);
      return;
    }
    if (row >= rows.layer && row < rows.layer + 6) {
      switch (row - rows.layer) {
        case 0: layer.filter_type = filter_type(v); break;
        case 1: layer.cutoff = real(v); break;
        case 2: layer.q = real(v); break;
        case 3: layer.distortion.kind = dist_kind(v); break;
        case 4: layer.distortion.drive = real(v); break;
        case 5:
          layer.fm_source[0] = 0;
          layer.fm_source[1] = v > 0.0 ? 1 : 0;
          break;
        default: break;
      }
      return;
    }
    if (row >= rows.osc0 && row < rows.osc0 + 10) {
      apply_oscillator_param(layer.osc[0], row - rows.osc0, v, single);
      return;
    }
    if (row >= rows.osc1 && row < rows.osc1 + 10) {
      apply_oscillator_param(layer.osc[1], row - rows.osc1, v, single);
      return;
    }
    if (row >= rows.noise && row < rows.noise + 6) {
      apply_noise_param(layer.noise, row - rows.noise, v);
      return;
    }
  }
}

}  // namespace

std::span<const ParamSpec> kick_param_template() { return tables().template_rows; }
ParamTable kick_param_table() { return tables().host_rows; }

std::string kick_param_state_name(uint32_t id) {
  if (id >= kKickParamCount) fatal("index out of bounds");
  const Tables& t = tables();
  return id < kRowsPerInstrument ? t.template_names[id] : t.host_names[id];
}

std::optional<uint32_t> kick_param_id_of_state_name(std::string_view name) {
  const Tables& t = tables();
  const auto it = t.id_of_state_name.find(std::string(name));
  if (it == t.id_of_state_name.end()) return std::nullopt;
  return it->second;
}

LayerRows kick_layer_rows(uint32_t layer) {
  switch (layer) {
    case 0: return {22, 23, 24, 34, 44, 54};
    case 1: return {30, 31, 60, 66, 76, 86};
    default: return {32, 33, 92, 98, 108, 118};
  }
}

void apply_kick_params(KickBank& bank, const ParamStore& params) {
  bank.humanizer_velocity = real(params.get(kRowHumanizerVelocity));
  bank.humanizer_timing_ms = real(params.get(kRowHumanizerTiming));
  const size_t count = std::min(bank.instruments.size(), kMaxInstruments);
  for (size_t i = 0; i < count; ++i) {
    const auto base = static_cast<uint32_t>(i * kRowsPerInstrument);
    for (uint32_t row = kRowLength; row < kRowsPerInstrument; ++row)
      apply_instrument_row(bank.instruments[i], row, params.get(base + row), false);
  }
  recompute_solo(bank);
}

bool follow_kick_frequencies(KickBank& bank, const ParamStore& params) {
  bool moved = false;
  const size_t count = std::min(bank.instruments.size(), kMaxInstruments);
  for (size_t i = 0; i < count; ++i) {
    const auto base = static_cast<uint32_t>(i * kRowsPerInstrument);
    for (uint32_t l = 0; l < 3; ++l) {
      const LayerRows rows = kick_layer_rows(l);
      const uint32_t freq_rows[2] = {rows.osc0 + 1, rows.osc1 + 1};
      for (size_t k = 0; k < 2; ++k) {
        KickOsc& o = bank.instruments[i].layers[l].osc[k];
        const double v = params.get(base + freq_rows[k]);
        if (std::max(real(v), 0.1f) == o.mod.base_freq_hz) continue;
        apply_oscillator_param(o, 1, v, true);
        moved = true;
      }
    }
  }
  return moved;
}

void apply_kick_oscillator_row(KickOsc& osc, uint32_t r, double value) { apply_oscillator_param(osc, r, value, false); }

void apply_kick_noise_row(KickNoise& noise, uint32_t r, double value) { apply_noise_param(noise, r, value); }

bool apply_kick_param_row(KickBank& bank, uint32_t id, double value) {
  const uint32_t inst = id / kRowsPerInstrument;
  const uint32_t row = id % kRowsPerInstrument;
  if (inst >= bank.instruments.size() || row >= kRowFirstLayered) return false;
  if (row == kRowHumanizerVelocity) {
    bank.humanizer_velocity = real(value);
  } else if (row == kRowHumanizerTiming) {
    bank.humanizer_timing_ms = real(value);
  } else if (row >= kRowLength) {
    apply_instrument_row(bank.instruments[inst], row, value, true);
    if (row == kRowSoloed) recompute_solo(bank);
  }
  return true;
}

}  // namespace orvane::kick
