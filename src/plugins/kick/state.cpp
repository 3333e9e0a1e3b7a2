#include "plugins/kick/state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "common/base/base64.h"
#include "common/base/file_read.h"
#include "common/base/utf8.h"
#include "common/dsp/filters/filter.h"
#include "common/framework/preset_files.h"
#include "plugins/kick/params.h"

namespace orvane::kick {

// ---- defaults ----

dsp::Envelope default_envelope() { return dsp::kick_flat_gain_curve(); }

OscillatorConfig::OscillatorConfig()
    : pitch_env(default_envelope()),
      amp_env(default_envelope()),
      filter_cutoff_env(default_envelope()),
      filter_q_env(default_envelope()),
      pitch_shift_env(default_envelope()),
      freq_env(default_envelope()) {}

NoiseConfig::NoiseConfig() : amp_env(default_envelope()), density_env(default_envelope()) {}

LayerConfig::LayerConfig() : oscillators{default_oscillator_config(), default_oscillator_config()} {
  noise = default_noise_config();
}

InstrumentConfig::InstrumentConfig() : layers(default_kit_layers()), global_amp_env(default_envelope()) {}

OscillatorConfig default_oscillator_config() {
  OscillatorConfig c;
  c.distortion_type = 1;
  return c;
}

NoiseConfig default_noise_config() {
  NoiseConfig c;
  c.filter_cutoff_hz = 8000.0f;
  return c;
}

LayerConfig default_layer_config() {
  LayerConfig c;
  c.fm_routing = {0, 0};
  c.distortion_type = 1;
  return c;
}

std::vector<LayerConfig> default_kit_layers() {
  std::vector<LayerConfig> layers(3, default_layer_config());
  layers[0].oscillators[0].amplitude = 1.0f;
  return layers;
}

std::vector<InstrumentConfig> default_kit_instruments() {
  InstrumentConfig c;
  c.master_distortion_type = 1;
  return {c};
}

namespace {

// ---- writing ----

// Members equal to their default are left out; a float that is not finite
// is left out too (it reads back as the default), so every saved kit reads.
void put_f32(json::Writer& w, std::string_view key, float v, float def) {
  if (v == def || !std::isfinite(v)) return;
  w.key(key);
  w.number(dsp::f32_text_value(v));
}
void put_u8(json::Writer& w, std::string_view key, uint8_t v, uint8_t def) {
  if (v == def) return;
  w.key(key);
  w.unsigned_integer(v);
}
void put_bool(json::Writer& w, std::string_view key, bool v, bool def) {
  if (v == def) return;
  w.key(key);
  w.boolean(v);
}
void put_env(json::Writer& w, std::string_view key, const dsp::Envelope& env) {
  if (env == default_envelope()) return;
  dsp::write_envelope_points(w, key, env);
}

void write_oscillator(json::Writer& w, const OscillatorConfig& c) {
  const OscillatorConfig d;
  w.begin_object();
  put_u8(w, "waveform", c.waveform, d.waveform);
  put_f32(w, "base_freq_hz", c.base_freq_hz, d.base_freq_hz);
  put_f32(w, "amplitude", c.amplitude, d.amplitude);
  put_f32(w, "initial_phase", c.initial_phase, d.initial_phase);
  put_f32(w, "fm_amount", c.fm_amount, d.fm_amount);
  put_bool(w, "pitch_to_note", c.pitch_to_note, d.pitch_to_note);
  put_u8(w, "filter_type", c.filter_type, d.filter_type);
  put_f32(w, "filter_cutoff_hz", c.filter_cutoff_hz, d.filter_cutoff_hz);
  put_f32(w, "filter_q", c.filter_q, d.filter_q);
  put_u8(w, "distortion_type", c.distortion_type, d.distortion_type);
  put_f32(w, "distortion_drive", c.distortion_drive, d.distortion_drive);
  if (c.sample_data) json::write_optional_string_entry(w, "sample_data", c.sample_data);
  put_f32(w, "sample_rate", c.sample_rate, d.sample_rate);
  put_env(w, "pitch_env", c.pitch_env);
  put_env(w, "amp_env", c.amp_env);
  put_env(w, "filter_cutoff_env", c.filter_cutoff_env);
  put_env(w, "filter_q_env", c.filter_q_env);
  put_env(w, "pitch_shift_env", c.pitch_shift_env);
  put_env(w, "freq_env", c.freq_env);
  put_u8(w, "freq_env_mode", c.freq_env_mode, d.freq_env_mode);
  w.end_object();
}

void write_noise(json::Writer& w, const NoiseConfig& c) {
  const NoiseConfig d;
  w.begin_object();
  put_u8(w, "noise_type", c.noise_type, d.noise_type);
  put_f32(w, "amplitude", c.amplitude, d.amplitude);
  put_f32(w, "density", c.density, d.density);
  put_u8(w, "filter_type", c.filter_type, d.filter_type);
  put_f32(w, "filter_cutoff_hz", c.filter_cutoff_hz, d.filter_cutoff_hz);
  put_f32(w, "filter_q", c.filter_q, d.filter_q);
  put_env(w, "amp_env", c.amp_env);
  put_env(w, "density_env", c.density_env);
  w.end_object();
}

void write_layer(json::Writer& w, const LayerConfig& c) {
  const LayerConfig d;
  w.begin_object();
  if (c.oscillators != d.oscillators) {
    w.key("oscillators");
    w.begin_array();
    for (const OscillatorConfig& o : c.oscillators) write_oscillator(w, o);
    w.end_array();
  }
  if (!(c.noise == default_noise_config())) {
    w.key("noise");
    write_noise(w, c.noise);
  }
  put_bool(w, "enabled", c.enabled, d.enabled);
  put_f32(w, "amplitude", c.amplitude, d.amplitude);
  put_u8(w, "filter_type", c.filter_type, d.filter_type);
  put_f32(w, "filter_cutoff_hz", c.filter_cutoff_hz, d.filter_cutoff_hz);
  put_f32(w, "filter_q", c.filter_q, d.filter_q);
  put_u8(w, "distortion_type", c.distortion_type, d.distortion_type);
  put_f32(w, "distortion_drive", c.distortion_drive, d.distortion_drive);
  if (!c.fm_routing.empty()) {
    w.key("fm_routing");
    w.begin_array();
    for (uint8_t r : c.fm_routing) w.unsigned_integer(r);
    w.end_array();
  }
  w.end_object();
}

void write_instrument(json::Writer& w, const InstrumentConfig& c) {
  const InstrumentConfig d;
  w.begin_object();
  if (!c.name.empty()) {
    w.key("name");
    w.string(c.name);
  }
  if (c.layers != default_kit_layers()) {
    w.key("layers");
    w.begin_array();
    for (const LayerConfig& l : c.layers) write_layer(w, l);
    w.end_array();
  }
  put_u8(w, "master_filter_type", c.master_filter_type, d.master_filter_type);
  put_f32(w, "master_filter_cutoff_hz", c.master_filter_cutoff_hz, d.master_filter_cutoff_hz);
  put_f32(w, "master_filter_q", c.master_filter_q, d.master_filter_q);
  put_u8(w, "master_distortion_type", c.master_distortion_type, d.master_distortion_type);
  put_f32(w, "master_distortion_drive", c.master_distortion_drive, d.master_distortion_drive);
  put_f32(w, "master_distortion_input_limit", c.master_distortion_input_limit, d.master_distortion_input_limit);
  put_f32(w, "master_distortion_output_limit", c.master_distortion_output_limit, d.master_distortion_output_limit);
  put_f32(w, "master_limiter_threshold_db", c.master_limiter_threshold_db, d.master_limiter_threshold_db);
  put_f32(w, "master_limiter_release_ms", c.master_limiter_release_ms, d.master_limiter_release_ms);
  put_f32(w, "length_ms", c.length_ms, d.length_ms);
  put_f32(w, "output_gain_db", c.output_gain_db, d.output_gain_db);
  put_f32(w, "note_off_decay_ms", c.note_off_decay_ms, d.note_off_decay_ms);
  put_bool(w, "note_off_enabled", c.note_off_enabled, d.note_off_enabled);
  put_bool(w, "pitch_to_note", c.pitch_to_note, d.pitch_to_note);
  put_u8(w, "key_min", c.key_min, d.key_min);
  put_u8(w, "key_max", c.key_max, d.key_max);
  put_u8(w, "midi_channel", c.midi_channel, d.midi_channel);
  put_bool(w, "muted", c.muted, d.muted);
  put_bool(w, "soloed", c.soloed, d.soloed);
  put_env(w, "global_amp_env", c.global_amp_env);
  w.end_object();
}

void write_kit(json::Writer& w, const KitConfig& c) {
  w.begin_object();
  put_f32(w, "humanizer_velocity", c.humanizer_velocity, 0.0f);
  put_f32(w, "humanizer_timing_ms", c.humanizer_timing_ms, 0.0f);
  if (c.instruments != default_kit_instruments()) {
    w.key("instruments");
    w.begin_array();
    for (const InstrumentConfig& i : c.instruments) write_instrument(w, i);
    w.end_array();
  }
  w.end_object();
}

// ---- reading ----

Result<bool> get_f32(const json::Value& v, float& out) {
  Result<float> f = dsp::read_f32(v);
  if (!f) return Error{f.error()};
  out = *f;
  return true;
}

Result<bool> get_u8(const json::Value& v, uint8_t& out) {
  if (v.type != json::Type::Number || !v.is_integer || v.is_negative || !v.integer_fits || v.integer_magnitude > 255) {
    if (v.type == json::Type::Number)
      return json::error_at("invalid value: " + json::describe(v) + ", expected u8", v.pos);
    return json::type_error(v, "u8");
  }
  out = static_cast<uint8_t>(v.integer_magnitude);
  return true;
}

Result<bool> get_bool(const json::Value& v, bool& out) {
  Result<bool> b = json::as_bool(v, "a boolean");
  if (!b) return Error{b.error()};
  out = *b;
  return true;
}

Result<bool> get_string(const json::Value& v, std::string& out) {
  Result<std::string> s = json::as_string(v, "a string");
  if (!s) return Error{s.error()};
  out = std::move(*s);
  return true;
}

Result<bool> get_env(const json::Value& v, dsp::Envelope& out) {
  Result<dsp::Envelope> e = dsp::read_envelope(v);
  if (!e) return Error{e.error()};
  out = std::move(*e);
  return true;
}

template <typename T, typename ReadOne>
Result<bool> get_list(const json::Value& v, std::vector<T>& out, ReadOne read_one) {
  if (v.type != json::Type::Array) return json::type_error(v, "a sequence");
  out.clear();
  for (const json::Value& e : v.array) {
    T item;
    Result<bool> r = read_one(e, item);
    if (!r) return r;
    out.push_back(std::move(item));
  }
  return true;
}

Result<bool> read_oscillator(const json::Value& v, OscillatorConfig& c) {
  static constexpr std::string_view kFields[] = {
      "waveform",          "base_freq_hz", "amplitude",        "initial_phase", "fm_amount",
      "pitch_to_note",     "filter_type",  "filter_cutoff_hz", "filter_q",      "distortion_type",
      "distortion_drive",  "sample_data",  "sample_rate",      "pitch_env",     "amp_env",
      "filter_cutoff_env", "filter_q_env", "pitch_shift_env",  "freq_env",      "freq_env_mode"};
  c = OscillatorConfig{};
  auto seen =
      json::read_record(v, kFields, 0, "struct OscillatorConfig", [&](size_t i, const json::Value& e) -> Result<bool> {
        switch (i) {
          case 0: return get_u8(e, c.waveform);
          case 1: return get_f32(e, c.base_freq_hz);
          case 2: return get_f32(e, c.amplitude);
          case 3: return get_f32(e, c.initial_phase);
          case 4: return get_f32(e, c.fm_amount);
          case 5: return get_bool(e, c.pitch_to_note);
          case 6: return get_u8(e, c.filter_type);
          case 7: return get_f32(e, c.filter_cutoff_hz);
          case 8: return get_f32(e, c.filter_q);
          case 9: return get_u8(e, c.distortion_type);
          case 10: return get_f32(e, c.distortion_drive);
          case 11:
            if (e.type == json::Type::Null) {
              c.sample_data.reset();
              return true;
            }
            c.sample_data.emplace();
            return get_string(e, *c.sample_data);
          case 12: return get_f32(e, c.sample_rate);
          case 13: return get_env(e, c.pitch_env);
          case 14: return get_env(e, c.amp_env);
          case 15: return get_env(e, c.filter_cutoff_env);
          case 16: return get_env(e, c.filter_q_env);
          case 17: return get_env(e, c.pitch_shift_env);
          case 18: return get_env(e, c.freq_env);
          default: return get_u8(e, c.freq_env_mode);
        }
      });
  if (!seen) return Error{seen.error()};
  return true;
}

Result<bool> read_noise(const json::Value& v, NoiseConfig& c) {
  static constexpr std::string_view kFields[] = {"noise_type",       "amplitude", "density", "filter_type",
                                                 "filter_cutoff_hz", "filter_q",  "amp_env", "density_env"};
  c = NoiseConfig{};
  auto seen =
      json::read_record(v, kFields, 0, "struct NoiseConfig", [&](size_t i, const json::Value& e) -> Result<bool> {
        switch (i) {
          case 0: return get_u8(e, c.noise_type);
          case 1: return get_f32(e, c.amplitude);
          case 2: return get_f32(e, c.density);
          case 3: return get_u8(e, c.filter_type);
          case 4: return get_f32(e, c.filter_cutoff_hz);
          case 5: return get_f32(e, c.filter_q);
          case 6: return get_env(e, c.amp_env);
          default: return get_env(e, c.density_env);
        }
      });
  if (!seen) return Error{seen.error()};
  return true;
}

Result<bool> read_layer(const json::Value& v, LayerConfig& c) {
  static constexpr std::string_view kFields[] = {
      "oscillators",      "noise",    "enabled",         "amplitude",        "filter_type",
      "filter_cutoff_hz", "filter_q", "distortion_type", "distortion_drive", "fm_routing"};
  c = LayerConfig{};
  auto seen =
      json::read_record(v, kFields, 0, "struct LayerConfig", [&](size_t i, const json::Value& e) -> Result<bool> {
        switch (i) {
          case 0: return get_list(e, c.oscillators, read_oscillator);
          case 1: return read_noise(e, c.noise);
          case 2: return get_bool(e, c.enabled);
          case 3: return get_f32(e, c.amplitude);
          case 4: return get_u8(e, c.filter_type);
          case 5: return get_f32(e, c.filter_cutoff_hz);
          case 6: return get_f32(e, c.filter_q);
          case 7: return get_u8(e, c.distortion_type);
          case 8: return get_f32(e, c.distortion_drive);
          default: return get_list(e, c.fm_routing, get_u8);
        }
      });
  if (!seen) return Error{seen.error()};
  return true;
}

Result<bool> read_instrument(const json::Value& v, InstrumentConfig& c) {
  static constexpr std::string_view kFields[] = {"name",
                                                 "layers",
                                                 "master_filter_type",
                                                 "master_filter_cutoff_hz",
                                                 "master_filter_q",
                                                 "master_distortion_type",
                                                 "master_distortion_drive",
                                                 "master_distortion_input_limit",
                                                 "master_distortion_output_limit",
                                                 "master_limiter_threshold_db",
                                                 "master_limiter_release_ms",
                                                 "length_ms",
                                                 "output_gain_db",
                                                 "note_off_decay_ms",
                                                 "note_off_enabled",
                                                 "pitch_to_note",
                                                 "key_min",
                                                 "key_max",
                                                 "midi_channel",
                                                 "muted",
                                                 "soloed",
                                                 "global_amp_env"};
  c = InstrumentConfig{};
  auto seen =
      json::read_record(v, kFields, 0, "struct InstrumentConfig", [&](size_t i, const json::Value& e) -> Result<bool> {
        switch (i) {
          case 0: return get_string(e, c.name);
          case 1: return get_list(e, c.layers, read_layer);
          case 2: return get_u8(e, c.master_filter_type);
          case 3: return get_f32(e, c.master_filter_cutoff_hz);
          case 4: return get_f32(e, c.master_filter_q);
          case 5: return get_u8(e, c.master_distortion_type);
          case 6: return get_f32(e, c.master_distortion_drive);
          case 7: return get_f32(e, c.master_distortion_input_limit);
          case 8: return get_f32(e, c.master_distortion_output_limit);
          case 9: return get_f32(e, c.master_limiter_threshold_db);
          case 10: return get_f32(e, c.master_limiter_release_ms);
          case 11: return get_f32(e, c.length_ms);
          case 12: return get_f32(e, c.output_gain_db);
          case 13: return get_f32(e, c.note_off_decay_ms);
          case 14: return get_bool(e, c.note_off_enabled);
          case 15: return get_bool(e, c.pitch_to_note);
          case 16: return get_u8(e, c.key_min);
          case 17: return get_u8(e, c.key_max);
          case 18: return get_u8(e, c.midi_channel);
          case 19: return get_bool(e, c.muted);
          case 20: return get_bool(e, c.soloed);
          default: return get_env(e, c.global_amp_env);
        }
      });
  if (!seen) return Error{seen.error()};
  return true;
}

Result<bool> read_kit(const json::Value& v, KitConfig& c) {
  static constexpr std::string_view kFields[] = {"humanizer_velocity", "humanizer_timing_ms", "instruments"};
  c = KitConfig{};
  c.instruments = default_kit_instruments();
  auto seen = json::read_record(v, kFields, 0, "struct KitConfig", [&](size_t i, const json::Value& e) -> Result<bool> {
    switch (i) {
      case 0: return get_f32(e, c.humanizer_velocity);
      case 1: return get_f32(e, c.humanizer_timing_ms);
      default: return get_list(e, c.instruments, read_instrument);
    }
  });
  if (!seen) return Error{seen.error()};
  return true;
}

constexpr std::string_view kParamsExpectation =
    "an array of f64 values (legacy index-based) or a map of parameter names to f64 values";

Result<bool> read_params(const json::Value& v, ParamMap& out) {
  out.clear();
  if (v.type == json::Type::Object) {
    for (const json::Member& m : v.object) {
      Result<double> d = json::as_number(m.second, "f64");
      if (!d) return Error{d.error()};
      out[m.first] = *d;  // a name given twice keeps its later value
    }
    return true;
  }
  if (v.type == json::Type::Array) {
    for (size_t i = 0; i < v.array.size(); ++i) {
      Result<double> d = json::as_number(v.array[i], "f64");
      if (!d) return Error{d.error()};
      if (i < kKickParamCount) out[kick_param_state_name(static_cast<uint32_t>(i))] = *d;
    }
    return true;
  }
  return json::type_error(v, kParamsExpectation);
}

// ---- the running kit as records ----

uint8_t waveform_of(const KickOsc& o) {
  switch (o.mod.oscillator.kind) {
    case dsp::OscillatorKind::Sine: return 0;
    case dsp::OscillatorKind::Sample: return 4;
    case dsp::OscillatorKind::Classic: {
      const auto& c = std::get<dsp::ClassicOscillator>(o.mod.oscillator.state);
      if (c.shape == static_cast<uint8_t>(dsp::ClassicShape::Square)) return 1;
      if (c.shape == static_cast<uint8_t>(dsp::ClassicShape::Triangle)) return 2;
      return 3;
    }
    default: return 0;
  }
}

dsp::Envelope env_or_default(const std::optional<dsp::Envelope>& e) { return e ? *e : default_envelope(); }

OscillatorConfig oscillator_config(const KickOsc& o) {
  OscillatorConfig c;
  const dsp::ModulatedOscillator& m = o.mod;
  c.waveform = waveform_of(o);
  c.base_freq_hz = m.base_freq_hz;
  c.amplitude = m.amplitude;
  c.initial_phase = o.initial_phase;
  c.fm_amount = m.fm_amount;
  c.pitch_to_note = m.use_note == 1;
  c.filter_type = o.filter_type;
  c.filter_cutoff_hz = m.cutoff_hz;
  c.filter_q = m.resonance;
  c.distortion_type = m.distortion ? m.distortion->kind : 1;
  c.distortion_drive = m.distortion ? m.distortion->drive : 0.0f;
  // The frames are saved whenever the oscillator holds some, so that a
  // sample survives a waveform change away and back.
  const std::vector<float>& frames = oscillator_sample(o);
  if (c.waveform == 4 || !frames.empty()) {
    std::vector<uint8_t> bytes(frames.size() * 4);
    for (size_t i = 0; i < frames.size(); ++i) {
      const auto w = std::bit_cast<uint32_t>(frames[i]);
      for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<uint8_t>(w >> (8 * k));
    }
    c.sample_data = base64_encode(bytes);
    c.sample_rate = o.sample_rate;
  }
  c.pitch_env = env_or_default(m.pitch_env);
  c.amp_env = env_or_default(m.amp_env);
  c.filter_cutoff_env = env_or_default(m.filter_cutoff_env);
  c.filter_q_env = env_or_default(m.filter_q_env);
  c.pitch_shift_env = env_or_default(m.pitch_shift_env);
  c.freq_env = env_or_default(m.freq_env);
  c.freq_env_mode = m.freq_env_mode;
  return c;
}

// ---- applying ----

const ParamSpec& row_spec(uint32_t row) { return kick_param_template()[row]; }

double clamp_round(uint32_t row, double x) {
  const ParamSpec& s = row_spec(row);
  if (!(x == x)) return s.default_value;
  const double c = std::clamp(x, s.min, s.max);
  const double q = s.min + s.step * std::round((c - s.min) / s.step);
  return std::clamp(q, s.min, s.max);
}

uint8_t filter_type_or_lp(uint8_t t) { return t >= 4 ? 1 : t; }
uint8_t dist_kind(uint8_t k) { return k >= 1 && k <= 8 ? k : 0; }

std::vector<float> decode_frames(const std::string& text) {
  Result<std::vector<uint8_t>> bytes = base64_decode(text);
  std::vector<float> frames;
  if (!bytes) return frames;
  frames.resize(bytes->size() / 4);
  for (size_t i = 0; i < frames.size(); ++i) {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= uint32_t{(*bytes)[i * 4 + k]} << (8 * k);
    const float f = std::bit_cast<float>(w);
    frames[i] = std::isfinite(f) ? f : 0.0f;  // never NaN or infinity into the engine
  }
  return frames;
}

// Kept by time, stable for equal times; a point closer than 1e-6 to the last
// one kept is dropped.
dsp::Envelope envelope_from_points(std::vector<dsp::EnvPoint> points) {
  dsp::Envelope e;
  if (points.size() < 2) {
    e.points = std::move(points);
    return e;
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const dsp::EnvPoint& a, const dsp::EnvPoint& b) { return a.t < b.t; });
  for (const dsp::EnvPoint& p : points)
    if (e.points.empty() || !(std::fabs(p.t - e.points.back().t) < 1e-6f)) e.points.push_back(p);
  return e;
}

dsp::Envelope envelope_from_config(const dsp::Envelope& config) {
  return envelope_from_points(config.points.empty() ? default_envelope().points : config.points);
}

void configure_oscillator(KickOsc& o, const OscillatorConfig& c) {
  set_oscillator_waveform(o, c.waveform >= 5 ? 0 : c.waveform);
  o.mod.base_freq_hz = std::max(c.base_freq_hz, 0.1f);
  o.mod.amplitude = c.amplitude;
  set_oscillator_phase(o, c.initial_phase);
  o.mod.fm_amount = c.fm_amount;
  o.mod.use_note = c.pitch_to_note ? 1 : 0;
  o.filter_type = filter_type_or_lp(c.filter_type);
  o.mod.cutoff_hz = std::max(c.filter_cutoff_hz, 1.0f);
  o.mod.resonance = std::max(c.filter_q, 0.01f);
  rebuild_oscillator_filter(o);
  o.mod.distortion->kind = dist_kind(c.distortion_type);
  o.mod.distortion->drive = c.distortion_drive;
  if (c.sample_data) {
    if (Result<std::vector<uint8_t>> ok = base64_decode(*c.sample_data); ok)
      set_oscillator_sample(o, decode_frames(*c.sample_data), c.sample_rate);
  }
  o.mod.pitch_env = envelope_from_config(c.pitch_env);
  o.mod.amp_env = envelope_from_config(c.amp_env);
  o.mod.filter_cutoff_env = envelope_from_config(c.filter_cutoff_env);
  o.mod.filter_q_env = envelope_from_config(c.filter_q_env);
  o.mod.pitch_shift_env = envelope_from_config(c.pitch_shift_env);
  o.mod.freq_env = envelope_from_config(c.freq_env);
  o.mod.freq_env_mode = c.freq_env_mode == 1 ? 1 : 0;
}

void configure_instrument(KickInstrument& inst, const InstrumentConfig& c) {
  inst.length_ms = c.length_ms;
  inst.output_gain_db = c.output_gain_db;
  inst.note_off_decay_ms = c.note_off_decay_ms;
  inst.pitch_to_note = c.pitch_to_note;
  inst.muted = c.muted;
  inst.soloed = c.soloed;
  inst.note_off_enabled = c.note_off_enabled;
  inst.key_min = c.key_min;
  inst.key_max = c.key_max;
  inst.midi_channel = c.midi_channel;
  inst.master_filter_type = filter_type_or_lp(c.master_filter_type);
  inst.master_cutoff = c.master_filter_cutoff_hz;
  inst.master_q = c.master_filter_q;
  inst.master_distortion.kind = dist_kind(c.master_distortion_type);
  inst.master_distortion.drive = c.master_distortion_drive;
  inst.master_distortion.input_limit = c.master_distortion_input_limit;
  inst.master_distortion.output_limit = c.master_distortion_output_limit;
  inst.limiter_threshold_db = c.master_limiter_threshold_db;
  inst.limiter_release_ms = c.master_limiter_release_ms;
  inst.global_amp = envelope_from_config(c.global_amp_env);
  inst.name = c.name;
  for (size_t h = 0; h < std::min<size_t>(3, c.layers.size()); ++h) {
    KickLayer& layer = inst.layers[h];
    const LayerConfig& lc = c.layers[h];
    layer.enabled = lc.enabled;
    layer.amplitude = lc.amplitude;
    layer.filter_type = filter_type_or_lp(lc.filter_type);
    layer.cutoff = lc.filter_cutoff_hz;
    layer.q = lc.filter_q;
    layer.distortion.kind = dist_kind(lc.distortion_type);
    layer.distortion.drive = lc.distortion_drive;
    if (lc.fm_routing.size() > 0) layer.fm_source[0] = lc.fm_routing[0];
    if (lc.fm_routing.size() > 1) layer.fm_source[1] = lc.fm_routing[1];
    for (size_t k = 0; k < std::min<size_t>(2, lc.oscillators.size()); ++k)
      configure_oscillator(layer.osc[k], lc.oscillators[k]);
    KickNoise& n = layer.noise;
    const NoiseConfig& nc = lc.noise;
    n.noise_type = nc.noise_type == 1 || nc.noise_type == 2 ? nc.noise_type : 0;
    n.amplitude = nc.amplitude;
    n.density = nc.density;
    n.filter_type = filter_type_or_lp(nc.filter_type);
    n.cutoff = nc.filter_cutoff_hz;
    n.q = nc.filter_q;
    n.amp_env = envelope_from_config(nc.amp_env);
    n.density_env = envelope_from_config(nc.density_env);
  }
}

// The value a kit field x (an f32) gives a row whose value is `current`: the
// default or the current value when x is exactly their f32 (a kit saved from
// those values), else x clamped and snapped to the row's step. So a saved
// kit loads back to the values it was saved from, to the last bit.
double kit_value(uint32_t row, double x, double current) {
  const ParamSpec& s = row_spec(row);
  const auto fx = static_cast<float>(x);
  if (static_cast<float>(s.default_value) == fx) return s.default_value;
  if (static_cast<float>(current) == fx && current == clamp_round(row, current)) return current;
  return clamp_round(row, x);
}

// Stage A: the parameter values the kit gives.
void kit_to_values(const KitConfig& kit, std::vector<double>& values) {
  values[kRowHumanizerVelocity] = kit_value(kRowHumanizerVelocity, kit.humanizer_velocity, values[0]);
  values[kRowHumanizerTiming] = kit_value(kRowHumanizerTiming, kit.humanizer_timing_ms, values[1]);
  const OscillatorConfig default_osc = default_oscillator_config();
  const LayerConfig default_layer = default_layer_config();
  for (size_t i = 0; i < std::min(kit.instruments.size(), kMaxInstruments); ++i) {
    const InstrumentConfig& c = kit.instruments[i];
    const auto base = static_cast<uint32_t>(i * kRowsPerInstrument);
    const auto set = [&](uint32_t row, double x) { values[base + row] = kit_value(row, x, values[base + row]); };
    const double master[] = {c.length_ms,
                             c.output_gain_db,
                             c.note_off_decay_ms,
                             c.note_off_enabled ? 1.0 : 0.0,
                             c.pitch_to_note ? 1.0 : 0.0,
                             static_cast<double>(c.key_min),
                             static_cast<double>(c.key_max),
                             static_cast<double>(c.midi_channel),
                             c.muted ? 1.0 : 0.0,
                             c.soloed ? 1.0 : 0.0,
                             static_cast<double>(c.master_filter_type),
                             c.master_filter_cutoff_hz,
                             c.master_filter_q,
                             static_cast<double>(c.master_distortion_type),
                             c.master_distortion_drive,
                             c.master_distortion_input_limit,
                             c.master_distortion_output_limit,
                             c.master_limiter_threshold_db,
                             c.master_limiter_release_ms};
    for (uint32_t k = 0; k < 19; ++k) set(3 + k, master[k]);
    for (uint32_t l = 0; l < 3; ++l) {
      const LayerConfig& lc = l < c.layers.size() ? c.layers[l] : default_layer;
      const LayerRows rows = kick_layer_rows(l);
      set(rows.enabled, lc.enabled ? 1.0 : 0.0);
      set(rows.amp, lc.amplitude);
      const double layer[] = {static_cast<double>(lc.filter_type),
                              lc.filter_cutoff_hz,
                              lc.filter_q,
                              static_cast<double>(lc.distortion_type),
                              lc.distortion_drive,
                              lc.fm_routing.size() > 1 ? static_cast<double>(lc.fm_routing[1]) : 0.0};
      for (uint32_t k = 0; k < 6; ++k) set(rows.layer + k, layer[k]);
      for (uint32_t o = 0; o < 2; ++o) {
        const OscillatorConfig& oc = o < lc.oscillators.size() ? lc.oscillators[o] : default_osc;
        const float degrees = oc.initial_phase * 180.0f / std::numbers::pi_v<float>;
        const double osc[] = {static_cast<double>(oc.waveform),
                              oc.base_freq_hz,
                              oc.amplitude,
                              degrees,
                              oc.fm_amount,
                              static_cast<double>(oc.filter_type),
                              oc.filter_cutoff_hz,
                              oc.filter_q,
                              static_cast<double>(oc.distortion_type),
                              oc.distortion_drive};
        const uint32_t first = o == 0 ? rows.osc0 : rows.osc1;
        for (uint32_t k = 0; k < 10; ++k) set(first + k, osc[k]);
      }
      const NoiseConfig& nc = lc.noise;
      const double noise[] = {static_cast<double>(nc.noise_type),  nc.amplitude,        nc.density,
                              static_cast<double>(nc.filter_type), nc.filter_cutoff_hz, nc.filter_q};
      for (uint32_t k = 0; k < 6; ++k) set(rows.noise + k, noise[k]);
    }
  }
}

constexpr std::string_view kStateHeader = "orvane-kick-state-v";
constexpr std::string_view kPresetFormat = "orvane-kick-preset";

std::string kit_state_text(const KitState& state, json::Writer::Style style) {
  std::string out;
  json::Writer w(out, style);
  write_kit_state(w, state);
  return out;
}

KitState snapshot(KickSharedState& shared) {
  std::lock_guard lock(shared.bank_lock);
  // The bank's parameter-owned fields follow the values first, so that the
  // kit and the params of a saved state agree; curves of a frequency the host
  // moved are rescaled as the audio thread rescaled its own.
  follow_kick_frequencies(shared.bank, shared.params);
  apply_kick_params(shared.bank, shared.params);
  return build_kit_state(shared.params, kit_config_from_bank(shared.bank));
}

}  // namespace

// ---- public ----

KitConfig kit_config_from_bank(const KickBank& bank) {
  KitConfig kit;
  kit.humanizer_velocity = bank.humanizer_velocity;
  kit.humanizer_timing_ms = bank.humanizer_timing_ms;
  for (const KickInstrument& inst : bank.instruments) {
    InstrumentConfig c;
    c.name = inst.name;
    c.master_filter_type = inst.master_filter_type;
    c.master_filter_cutoff_hz = inst.master_cutoff;
    c.master_filter_q = inst.master_q;
    c.master_distortion_type = inst.master_distortion.kind;
    c.master_distortion_drive = inst.master_distortion.drive;
    c.master_distortion_input_limit = inst.master_distortion.input_limit;
    c.master_distortion_output_limit = inst.master_distortion.output_limit;
    c.master_limiter_threshold_db = inst.limiter_threshold_db;
    c.master_limiter_release_ms = inst.limiter_release_ms;
    c.length_ms = inst.length_ms;
    c.output_gain_db = inst.output_gain_db;
    c.note_off_decay_ms = inst.note_off_decay_ms;
    c.note_off_enabled = inst.note_off_enabled;
    c.pitch_to_note = inst.pitch_to_note;
    c.key_min = inst.key_min;
    c.key_max = inst.key_max;
    c.midi_channel = inst.midi_channel;
    c.muted = inst.muted;
    c.soloed = inst.soloed;
    c.global_amp_env = inst.global_amp;
    c.layers.clear();
    for (const KickLayer& l : inst.layers) {
      LayerConfig lc;
      lc.enabled = l.enabled;
      lc.amplitude = l.amplitude;
      lc.filter_type = l.filter_type;
      lc.filter_cutoff_hz = l.cutoff;
      lc.filter_q = l.q;
      lc.distortion_type = l.distortion.kind;
      lc.distortion_drive = l.distortion.drive;
      lc.fm_routing = {l.fm_source[0], l.fm_source[1]};
      lc.noise.noise_type = l.noise.noise_type;
      lc.noise.amplitude = l.noise.amplitude;
      lc.noise.density = l.noise.density;
      lc.noise.filter_type = l.noise.filter_type;
      lc.noise.filter_cutoff_hz = l.noise.cutoff;
      lc.noise.filter_q = l.noise.q;
      lc.noise.amp_env = l.noise.amp_env;
      lc.noise.density_env = l.noise.density_env;
      lc.oscillators.clear();
      for (const KickOsc& o : l.osc) lc.oscillators.push_back(oscillator_config(o));
      c.layers.push_back(std::move(lc));
    }
    kit.instruments.push_back(std::move(c));
  }
  return kit;
}

KitState build_kit_state(const ParamStore& params, KitConfig kit) {
  KitState s;
  s.kit = std::move(kit);
  const auto rows = kick_param_template();
  for (uint32_t id = 0; id < kKickParamCount; ++id) {
    const double v = params.get(id);
    if (std::fabs(v - rows[id % kRowsPerInstrument].default_value) > 2.220446049250313e-16)
      s.params[kick_param_state_name(id)] = v;
  }
  return s;
}

void write_kit_state(json::Writer& w, const KitState& state) {
  w.begin_object();
  w.key("version");
  w.string(state.version);
  w.key("kit");
  write_kit(w, state.kit);
  w.key("params");
  w.begin_object();
  for (const auto& [name, value] : state.params) {
    w.key(name);
    w.number(value);
  }
  w.end_object();
  w.end_object();
}

Result<KitState> read_kit_state(const json::Value& v) {
  static constexpr std::string_view kFields[] = {"version", "kit", "params"};
  KitState s;
  s.kit.instruments.clear();
  auto seen = json::read_record(v, kFields, 0, "struct KitState", [&](size_t i, const json::Value& e) -> Result<bool> {
    switch (i) {
      case 0: return get_string(e, s.version);
      case 1: return read_kit(e, s.kit);
      default: return read_params(e, s.params);
    }
  });
  if (!seen) return Error{seen.error()};
  return s;
}

Result<KitState> parse_kit_state(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  if (!v) return Error{v.error()};
  return read_kit_state(*v);
}

void kick_apply_kit_state(KickSharedState& shared, const KitState& state) {
  // Stages A and B: the values, then written in one pass.
  std::vector<double> values(kKickParamCount);
  for (uint32_t id = 0; id < kKickParamCount; ++id) values[id] = shared.params.get(id);
  kit_to_values(state.kit, values);
  const ParamTable table = kick_param_table();
  for (const auto& [name, value] : state.params) {
    if (const std::optional<uint32_t> id = kick_param_id_of_state_name(name))
      values[*id] = normalize_param(table[*id], value);
  }
  for (uint32_t id = 0; id < kKickParamCount; ++id) shared.params.store_raw(id, values[id]);
  shared.param_generation.fetch_add(1, std::memory_order_acq_rel);

  // Stage C: the new bank, built and published under the bank lock.
  {
    std::lock_guard lock(shared.bank_lock);
    const auto rate = static_cast<float>(shared.params.sample_rate.load(std::memory_order_relaxed));
    const size_t count = std::clamp<size_t>(state.kit.instruments.size(), 1, kMaxInstruments);
    KickBank bank = kick_bank_new(count, rate);
    for (size_t i = 0; i < std::min(state.kit.instruments.size(), kMaxInstruments); ++i)
      configure_instrument(bank.instruments[i], state.kit.instruments[i]);
    apply_kick_params(bank, shared.params);
    shared.bank = std::move(bank);
    kick_publish_bank_locked(shared);
  }
  // The instrument names are the note names. The port layout never changes.
  shared.params.notifier.post(HostNotifier::kNoteNameChanged);
}

std::string kick_state_save(KickSharedState& shared) {
  const KitState state = snapshot(shared);
  std::string out(kStateHeader);
  out += "0.2.0\n";
  out += kit_state_text(state, json::Writer::Style::Compact);
  return out;
}

bool kick_state_load(KickSharedState& shared, std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_valid_utf8(text)) return false;
  std::string_view json_text = text;
  const size_t lf = text.find('\n');
  if (lf != std::string_view::npos && lf >= kStateHeader.size() && text.substr(0, kStateHeader.size()) == kStateHeader)
    json_text = text.substr(lf + 1);
  Result<KitState> state = parse_kit_state(json_text);
  if (!state) return false;
  kick_apply_kit_state(shared, *state);
  return true;
}

std::string kick_preset_text(KickSharedState& shared) {
  const KitState state = snapshot(shared);
  return preset_file_text_with(kPresetFormat, std::nullopt, [&](json::Writer& w) { write_kit_state(w, state); });
}

Result<KitState> kick_preset_parse(std::string_view text, std::string_view where) {
  KitState state;
  Result<PresetHeader> header =
      read_preset_text_with(text, kPresetFormat, where, [&](const json::Value& v) -> Result<void> {
        Result<KitState> s = read_kit_state(v);
        if (!s) return Error{s.error()};
        state = std::move(*s);
        return {};
      });
  if (!header) return Error{header.error()};
  return state;
}

Result<void> kick_preset_save(KickSharedState& shared, const std::filesystem::path& path) {
  const std::string text = kick_preset_text(shared);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return make_error("failed to write " + path.string() + ": cannot open the file");
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  f.close();
  if (!f) return make_error("failed to write " + path.string() + ": write error");
  return {};
}

// A preset is a JSON document of a few kilobytes; anything near this size is
// not one, and is refused before it is read.
constexpr uint64_t kMaxPresetFileBytes = uint64_t{16} << 20;

Result<void> kick_preset_load(KickSharedState& shared, const std::filesystem::path& path) {
  Result<std::string> text = read_regular_file(path, kMaxPresetFileBytes);
  if (!text) return make_error("failed to read " + path.string() + ": " + text.error());
  Result<KitState> state = kick_preset_parse(*text, path.string());
  if (!state) return Error{state.error()};
  kick_apply_kit_state(shared, *state);
  shared.params.notifier.post(HostNotifier::kMarkDirty);
  return {};
}

}  // namespace orvane::kick
