#include "plugins/kick/dsp/engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/base/fatal.h"
#include "common/base/numeric.h"
#include "common/dsp/filters/filter.h"
#include "common/dsp/kernels.h"
#include "common/dsp/random.h"

namespace orvane::kick {

namespace {

using dsp::Oscillator;
using dsp::OscillatorKind;

dsp::KickDistortion default_distortion() {
  dsp::KickDistortion d;
  d.gain = dsp::kick_flat_gain_curve();
  return d;
}

dsp::SvfDriveFilter open_filter(float sample_rate, float cutoff) {
  dsp::SvfDriveFilter f = dsp::svf_drive_new(sample_rate, cutoff, dsp::FilterTypeCode::Lp24);
  f.resonance = 0.7f;
  dsp::svf_drive_reset(f);
  return f;
}

OscillatorKind kind_of_waveform(uint8_t waveform) {
  switch (waveform) {
    case 1:
    case 2:
    case 3: return OscillatorKind::Classic;
    case 4: return OscillatorKind::Sample;
    default: return OscillatorKind::Sine;
  }
}

// Square, triangle, saw in the classic oscillator's shape numbers.
uint8_t classic_shape_of_waveform(uint8_t waveform) {
  switch (waveform) {
    case 1: return static_cast<uint8_t>(dsp::ClassicShape::Square);
    case 2: return static_cast<uint8_t>(dsp::ClassicShape::Triangle);
    default: return static_cast<uint8_t>(dsp::ClassicShape::Saw);
  }
}

// A sine's phase-modulation input is scaled by mod_depth × 10; 0.1 makes it
// the plain input, as for the classic kind.
Oscillator new_kind(OscillatorKind kind, float sample_rate) {
  Oscillator o = dsp::oscillator_new(kind, sample_rate);
  if (auto* s = std::get_if<dsp::SineOscillator>(&o.state)) s->mod_depth = 0.1f;
  return o;
}

// dst and src have the same kind: copies the record's state without
// building anything (the vectors inside have room already when dst was
// cloned from the same instrument).
void copy_oscillator(Oscillator& dst, const Oscillator& src) {
  switch (src.kind) {
    case OscillatorKind::Sine:
      std::get<dsp::SineOscillator>(dst.state) = std::get<dsp::SineOscillator>(src.state);
      break;
    case OscillatorKind::Classic:
      std::get<dsp::ClassicOscillator>(dst.state) = std::get<dsp::ClassicOscillator>(src.state);
      break;
    case OscillatorKind::Sample: std::get<dsp::SampleSource>(dst.state) = std::get<dsp::SampleSource>(src.state); break;
    default: fatal("kick oscillator of an unexpected kind");
  }
}

Oscillator clone_oscillator(const Oscillator& src) {
  Oscillator o = dsp::oscillator_new(src.kind, src.sample_rate);
  copy_oscillator(o, src);
  return o;
}

// Brings the record of `kind` into the modulated oscillator (a swap, no
// allocation). Every KickOsc holds one sine, one classic and one sample record.
void bring_kind(KickOsc& osc, OscillatorKind kind) {
  if (osc.mod.oscillator.kind == kind) return;
  for (Oscillator& s : osc.spare) {
    if (s.kind == kind) {
      std::swap(osc.mod.oscillator, s);
      return;
    }
  }
  fatal("kick oscillator without a record of the kind");
}

dsp::SampleSource& sample_record(KickOsc& osc) {
  if (auto* s = std::get_if<dsp::SampleSource>(&osc.mod.oscillator.state)) return *s;
  for (Oscillator& o : osc.spare)
    if (auto* s = std::get_if<dsp::SampleSource>(&o.state)) return *s;
  fatal("kick oscillator without a sample record");
}

// The hit's copy of an oscillator, into a record cloned from the same
// instrument: no allocation.
void copy_osc_for_hit(KickOsc& dst, const KickOsc& src) {
  dsp::ModulatedOscillator& d = dst.mod;
  const dsp::ModulatedOscillator& s = src.mod;
  d.pitch_env = s.pitch_env;
  d.amp_env = s.amp_env;
  d.filter_cutoff_env = s.filter_cutoff_env;
  d.filter_q_env = s.filter_q_env;
  d.pitch_shift_env = s.pitch_shift_env;
  d.freq_env = s.freq_env;
  d.distortion = s.distortion;
  bring_kind(dst, s.oscillator.kind);
  copy_oscillator(d.oscillator, s.oscillator);
  d.filter = s.filter;
  d.base_freq_hz = s.base_freq_hz;
  d.amplitude = s.amplitude;
  d.cutoff_hz = s.cutoff_hz;
  d.resonance = s.resonance;
  d.fm_amount = s.fm_amount;
  d.freq_env_mode = s.freq_env_mode;
  d.use_note = s.use_note;
  d.note = s.note;
  dst.initial_phase = src.initial_phase;
  dst.sample_rate = src.sample_rate;
  dst.waveform = src.waveform;
  dst.filter_type = src.filter_type;
}

void copy_layer_for_hit(KickLayer& dst, const KickLayer& src) {
  dst.noise = src.noise;
  dst.distortion = src.distortion;
  for (size_t k = 0; k < 2; ++k) copy_osc_for_hit(dst.osc[k], src.osc[k]);
  dst.filter = src.filter;
  dst.amplitude = src.amplitude;
  dst.cutoff = src.cutoff;
  dst.q = src.q;
  dst.fm_source = src.fm_source;
  dst.enabled = src.enabled;
  dst.filter_type = src.filter_type;
}

// Everything a hit renders from, without the name: no allocation.
void copy_instrument_for_hit(KickInstrument& dst, const KickInstrument& src) {
  for (size_t l = 0; l < 3; ++l) copy_layer_for_hit(dst.layers[l], src.layers[l]);
  dst.master_distortion = src.master_distortion;
  dst.global_amp = src.global_amp;
  dst.master_filter = src.master_filter;
  dst.limiter_threshold_db = src.limiter_threshold_db;
  dst.limiter_release_ms = src.limiter_release_ms;
  dst.master_cutoff = src.master_cutoff;
  dst.master_q = src.master_q;
  dst.output_gain_db = src.output_gain_db;
  dst.length_ms = src.length_ms;
  dst.note_off_decay_ms = src.note_off_decay_ms;
  dst.note_off_enabled = src.note_off_enabled;
  dst.pitch_to_note = src.pitch_to_note;
  dst.muted = src.muted;
  dst.soloed = src.soloed;
  dst.master_filter_type = src.master_filter_type;
  dst.key_min = src.key_min;
  dst.key_max = src.key_max;
  dst.midi_channel = src.midi_channel;
  dst.sample_rate = src.sample_rate;
}

dsp::FilterTypeCode svf_mode(uint8_t type) { return static_cast<dsp::FilterTypeCode>(type <= 3 ? type : 1); }

void start_filter(dsp::SvfDriveFilter& f, uint8_t type, size_t total, float cutoff, float q) {
  f.filter_type = svf_mode(type);
  dsp::svf_drive_set_params(f, std::max<size_t>(total, 1), cutoff, q);
}

// The three layers of a range into s.layer. The layers are independent until
// they are summed, so each stage runs for all of them before the next, and
// the filters of a stage run side by side (svf_drive_process_group): a
// layer's samples are those it would give rendered alone.
void render_layers(std::array<KickLayer, 3>& layers, size_t first, size_t n, size_t total, uint8_t key,
                   KickScratch& s) {
  std::array<bool, 3> active{};
  for (size_t l = 0; l < 3; ++l) {
    std::fill_n(s.layer[l].data(), n, 0.0f);
    active[l] = layers[l].enabled && !(layers[l].amplitude < 1e-9f);
    if (!active[l]) continue;
    std::fill_n(s.a[l].data(), n, 0.0f);
    std::fill_n(s.b[l].data(), n, 0.0f);
    std::fill_n(s.noise[l].data(), n, 0.0f);
    for (KickOsc& o : layers[l].osc) o.mod.note = key;
  }

  // Oscillator 0 plays first, so a route from oscillator 1 into it finds
  // nothing to modulate with: only oscillator 1 takes FM (from oscillator 0).
  // A source whose level is 0 gives exact zeros for the whole hit (its level
  // cannot change within a hit, and its filter starts from rest), so it is
  // not run at all.
  for (size_t k = 0; k < 2; ++k) {
    std::array<dsp::SvfDriveFilter*, 3> filters{};
    std::array<float*, 3> x{};
    std::array<const float*, 3> cutoff{}, resonance{};
    size_t count = 0;
    for (size_t l = 0; l < 3; ++l) {
      dsp::ModulatedOscillator& m = layers[l].osc[k].mod;
      if (!active[l] || m.amplitude == 0.0f) continue;
      float* out = (k == 0 ? s.a[l] : s.b[l]).data();
      std::optional<std::span<const float>> fm;
      if (k == 1 && layers[l].fm_source[1] == 0) fm = std::span<const float>(s.a[l].data(), n);
      dsp::modulated_oscillator_source_range(m, std::span<float>(out, n), first, n, total, fm);
      if (dsp::SvfDriveFilter* svf = dsp::modulated_oscillator_svf(m)) {
        filters[count] = svf;
        x[count] = out;
        cutoff[count] = dsp::modulated_oscillator_cutoffs(m);
        resonance[count] = dsp::modulated_oscillator_resonances(m);
        ++count;
      } else {
        dsp::modulated_oscillator_filter_range(m, out, n);
      }
    }
    dsp::svf_drive_process_group_following(std::span(filters.data(), count), std::span(x.data(), count), n,
                                           std::span(cutoff.data(), count), std::span(resonance.data(), count),
                                           dsp::kModulatedFilterTangent);
    for (size_t l = 0; l < 3; ++l) {
      dsp::ModulatedOscillator& m = layers[l].osc[k].mod;
      if (active[l] && m.amplitude != 0.0f)
        dsp::modulated_oscillator_shape_range(m, (k == 0 ? s.a[l] : s.b[l]).data(), n);
    }
  }

  std::array<dsp::SvfDriveFilter*, 3> filters{};
  std::array<float*, 3> x{};
  size_t count = 0;
  for (size_t l = 0; l < 3; ++l) {
    KickNoise& noise = layers[l].noise;
    if (!active[l] || noise.amplitude == 0.0f) continue;
    kick_noise_render_source(noise, s.noise[l].data(), first, n, total, s.env1.data(), s.env2.data());
    filters[count] = &noise.filter;
    x[count++] = s.noise[l].data();
  }
  dsp::svf_drive_process_group(std::span(filters.data(), count), std::span(x.data(), count), n);

  count = 0;
  for (size_t l = 0; l < 3; ++l) {
    if (!active[l]) continue;
    float* out = s.layer[l].data();
    dsp::add_buffer(std::span<float>(out, n), std::span<const float>(s.a[l].data(), n));
    dsp::add_buffer(std::span<float>(out, n), std::span<const float>(s.b[l].data(), n));
    dsp::add_buffer(std::span<float>(out, n), std::span<const float>(s.noise[l].data(), n));
    filters[count] = &layers[l].filter;
    x[count++] = out;
  }
  dsp::svf_drive_process_group(std::span(filters.data(), count), std::span(x.data(), count), n);

  const float step = 1.0f / static_cast<float>(std::max<size_t>(total, 1));
  for (size_t l = 0; l < 3; ++l) {
    if (!active[l]) continue;
    KickLayer& layer = layers[l];
    float* out = s.layer[l].data();
    if (layer.distortion.drive >= 1e-6f) {
      float* g = s.env1.data();
      dsp::fill_from_envelope_at(layer.distortion.gain, g, first, n, step);
      dsp::kick_distortion_process_block(layer.distortion, out, n, layer.distortion.drive);
      dsp::multiply_buffers(std::span<float>(out, n), std::span<const float>(g, n));
    }
    if (std::fabs(layer.amplitude - 1.0f) > 1e-6f) dsp::scale_buffer(std::span<float>(out, n), layer.amplitude);
  }
}

}  // namespace

// ---- construction ----

KickLayer kick_layer_new(float sample_rate) {
  KickLayer l;
  l.noise = kick_noise_new(sample_rate);
  l.distortion = default_distortion();
  for (KickOsc& o : l.osc) {
    o.mod = dsp::modulated_oscillator_new(new_kind(OscillatorKind::Sine, sample_rate));
    o.spare[0] = new_kind(OscillatorKind::Classic, sample_rate);
    o.spare[1] = new_kind(OscillatorKind::Sample, sample_rate);
    o.mod.base_freq_hz = 1000.0f;
    o.mod.amplitude = 0.0f;
    o.mod.fm_amount = 0.0f;
    o.mod.cutoff_hz = 20000.0f;
    o.mod.resonance = 0.7f;
    o.mod.note = 60;
    // Drive 0 leaves the sound untouched; the record is always there so that
    // a type change needs no allocation.
    o.mod.distortion = default_distortion();
  }
  l.filter = open_filter(sample_rate, 20000.0f);
  return l;
}

KickInstrument kick_instrument_new(float sample_rate) {
  KickInstrument inst;
  for (KickLayer& l : inst.layers) l = kick_layer_new(sample_rate);
  inst.layers[0].osc[0].mod.amplitude = 1.0f;
  inst.master_distortion = default_distortion();
  inst.global_amp = dsp::kick_flat_gain_curve();
  inst.master_filter = open_filter(sample_rate, 20000.0f);
  inst.sample_rate = sample_rate;
  return inst;
}

KickBank kick_bank_new(size_t count, float sample_rate) {
  KickBank bank;
  bank.instruments.reserve(kMaxInstruments);
  for (size_t i = 0; i < std::min(count, kMaxInstruments); ++i)
    bank.instruments.push_back(kick_instrument_new(sample_rate));
  return bank;
}

KickOsc clone_modulated_oscillator(const KickOsc& src) {
  KickOsc o;
  o.mod.oscillator = clone_oscillator(src.mod.oscillator);
  for (size_t k = 0; k < 2; ++k) o.spare[k] = clone_oscillator(src.spare[k]);
  copy_osc_for_hit(o, src);
  return o;
}

KickInstrument clone_kick_instrument(const KickInstrument& src) {
  KickInstrument dst;
  // Records of every kind first; the copy for a hit then fills them in.
  for (size_t l = 0; l < 3; ++l)
    for (size_t k = 0; k < 2; ++k) dst.layers[l].osc[k] = clone_modulated_oscillator(src.layers[l].osc[k]);
  copy_instrument_for_hit(dst, src);
  dst.name = src.name;
  return dst;
}

namespace {

Oscillator rebuilt_for_rate(const Oscillator& src, float sample_rate) {
  Oscillator o = new_kind(src.kind, sample_rate);
  if (const auto* c = std::get_if<dsp::ClassicOscillator>(&src.state)) dsp::oscillator_set_waveform(o, c->shape);
  if (const auto* s = std::get_if<dsp::SampleSource>(&src.state)) {
    dsp::SampleSource& d = std::get<dsp::SampleSource>(o.state);
    d.samples = s->samples;
    d.frequency = s->frequency;
    // Source samples per output sample scale with 1/rate.
    d.sample_rate = s->sample_rate * sample_rate / src.sample_rate;
    d.step = d.frequency / d.sample_rate;
  }
  return o;
}

void svf_set_rate(dsp::SvfDriveFilter& f, float sample_rate) {
  f.sample_rate = sample_rate;
  dsp::svf_drive_reset(f);
}

}  // namespace

void kick_instrument_set_rate(KickInstrument& inst, float sample_rate) {
  if (!(sample_rate > 0.0f) || inst.sample_rate == sample_rate) return;
  for (KickLayer& l : inst.layers) {
    for (KickOsc& o : l.osc) {
      o.mod.oscillator = rebuilt_for_rate(o.mod.oscillator, sample_rate);
      for (Oscillator& spare : o.spare) spare = rebuilt_for_rate(spare, sample_rate);
      o.mod.filter.reset();
      rebuild_oscillator_filter(o);
      set_oscillator_phase(o, o.initial_phase);
    }
    svf_set_rate(l.noise.filter, sample_rate);
    svf_set_rate(l.filter, sample_rate);
  }
  svf_set_rate(inst.master_filter, sample_rate);
  inst.sample_rate = sample_rate;
}

void set_oscillator_sample(KickOsc& osc, std::vector<float> frames, float rate) {
  const float recorded = std::max(std::isfinite(rate) ? rate : 48000.0f, 1.0f);
  dsp::SampleSource& s = sample_record(osc);
  s.samples = std::move(frames);
  s.position = 0.0f;
  osc.sample_rate = recorded;
  // The record steps frequency/sample_rate source samples per output sample
  // and the kick plays its samples at their own pitch for 440 Hz.
  const float host_rate = osc.mod.oscillator.sample_rate;
  s.sample_rate = 440.0f * host_rate / recorded;
  s.step = s.frequency / s.sample_rate;
  bring_kind(osc, OscillatorKind::Sample);
  osc.waveform = 4;
}

const std::vector<float>& oscillator_sample(const KickOsc& osc) {
  return sample_record(const_cast<KickOsc&>(osc)).samples;
}

// ---- audio-thread changes ----

void set_oscillator_waveform(KickOsc& osc, uint8_t waveform) {
  if (waveform >= 5) waveform = 0;
  if (waveform == osc.waveform && osc.mod.oscillator.kind == kind_of_waveform(waveform)) return;
  bring_kind(osc, kind_of_waveform(waveform));
  if (osc.mod.oscillator.kind == OscillatorKind::Classic)
    dsp::oscillator_set_waveform(osc.mod.oscillator, classic_shape_of_waveform(waveform));
  osc.waveform = waveform;
  set_oscillator_phase(osc, osc.initial_phase);
}

void rebuild_oscillator_filter(KickOsc& osc) {
  if (osc.filter_type > 3) osc.filter_type = 1;
  if (osc.filter_type == 0) {
    osc.mod.filter.reset();
    return;
  }
  const dsp::FilterType type = svf_mode(osc.filter_type);
  if (!osc.mod.filter || dsp::filter_type(*osc.mod.filter) != type)
    osc.mod.filter = dsp::filter_new(type, osc.mod.oscillator.sample_rate);
  dsp::filter_set_cutoff(*osc.mod.filter, osc.mod.cutoff_hz);
  dsp::filter_set_resonance(*osc.mod.filter, osc.mod.resonance);
}

void set_oscillator_phase(KickOsc& osc, float radians) {
  osc.initial_phase = radians;
  const float p = radians / 6.2831855f;
  const float phase = p - std::floor(p);
  dsp::Oscillator& o = osc.mod.oscillator;
  if (auto* s = std::get_if<dsp::SineOscillator>(&o.state)) {
    for (dsp::SineVoice& v : s->voices) v.phase = phase;
  } else if (auto* c = std::get_if<dsp::ClassicOscillator>(&o.state)) {
    for (uint64_t v = 0; v < c->voice_count; ++v) c->voices[v].phase = phase;
  }
}

void kick_layer_reset(KickLayer& layer) {
  for (KickOsc& o : layer.osc) {
    dsp::oscillator_retrigger(o.mod.oscillator);
    set_oscillator_phase(o, o.initial_phase);
    if (o.mod.filter) dsp::filter_reset(*o.mod.filter);
  }
  kick_noise_reset(layer.noise);
  dsp::svf_drive_reset(layer.filter);
}

// ---- rendering ----

KickScratch::KickScratch(size_t n) : len(n), env1(n), env2(n) {
  for (size_t l = 0; l < 3; ++l) {
    a[l].resize(n);
    b[l].resize(n);
    noise[l].resize(n);
    layer[l].resize(n);
  }
}

size_t kick_hit_samples(float length_ms, float sample_rate) {
  const float samples = length_ms * 0.001f * sample_rate;
  size_t n = saturating_cast<size_t>(samples);
  n = std::min(n, kMaxHitSamples);
  return n == 0 ? 1 : n;
}

void kick_hit_start(KickInstrument& inst, size_t total) {
  for (KickLayer& l : inst.layers) {
    kick_layer_reset(l);
    kick_noise_start(l.noise, total);
    start_filter(l.filter, l.filter_type, total, l.cutoff, l.q);
    for (KickOsc& o : l.osc) dsp::modulated_oscillator_prepare(o.mod, kRenderChunk);
  }
  dsp::svf_drive_reset(inst.master_filter);
  start_filter(inst.master_filter, inst.master_filter_type, total, inst.master_cutoff, inst.master_q);
}

void kick_hit_render(KickInstrument& inst, float* out, size_t first, size_t n, size_t total, uint8_t key,
                     float& limiter, KickScratch& s) {
  if (n > s.len) fatal("index out of bounds");
  if (n == 0) return;
  std::fill_n(out, n, 0.0f);
  render_layers(inst.layers, first, n, total, key, s);
  for (const std::vector<float>& layer : s.layer)
    dsp::add_buffer(std::span<float>(out, n), std::span<const float>(layer.data(), n));
  dsp::svf_drive_process_block(inst.master_filter, out, out, n);

  const float step = 1.0f / static_cast<float>(std::max<size_t>(total, 1));
  float* curve = s.env1.data();
  const dsp::KickDistortion& d = inst.master_distortion;
  if (d.drive >= 1e-6f) {
    dsp::fill_from_envelope_at(d.gain, curve, first, n, step);
    dsp::kick_distortion_process_block(d, out, n, d.drive);
    dsp::multiply_buffers(std::span<float>(out, n), std::span<const float>(curve, n));
  }
  dsp::fill_from_envelope_at(inst.global_amp, curve, first, n, step);
  dsp::multiply_buffers(std::span<float>(out, n), std::span<const float>(curve, n));
  const float gain = std::pow(10.0f, inst.output_gain_db / 20.0f);
  if (std::fabs(gain - 1.0f) > 1e-6f) dsp::scale_buffer(std::span<float>(out, n), gain);

  if (inst.limiter_threshold_db < 6.0f) {
    const float threshold = std::pow(10.0f, inst.limiter_threshold_db / 20.0f);
    const float release =
        inst.limiter_release_ms > 0.0f ? std::exp(-1000.0f / (inst.limiter_release_ms * inst.sample_rate)) : 0.0f;
    float state = limiter;
    for (size_t i = 0; i < n; ++i) {
      const float x = out[i];
      const float mag = std::fabs(x);
      float target = 0.0f;
      if (mag > threshold) {
        const float ratio = threshold / mag;
        target = ratio <= 0.0f ? -100.0f : 20.0f * std::log10(ratio);
      }
      state = target < state ? target : release * state + (1.0f - release) * target;
      if (state != 0.0f) out[i] = x * std::pow(10.0f, state / 20.0f);
    }
    limiter = state;
  }
}

void kick_render(KickInstrument& inst, float* out, size_t out_len, size_t n, uint8_t key, float& limiter) {
  if (n > out_len) fatal("index out of bounds");
  kick_hit_start(inst, n);
  KickScratch scratch(std::max<size_t>(n, 1));
  kick_hit_render(inst, out, 0, n, n, key, limiter, scratch);
}

// ---- kits ----

std::unique_ptr<KickKit> kick_kit_new(const KickBank& bank, float sample_rate, uint64_t generation) {
  auto kit = std::make_unique<KickKit>();
  kit->bank.instruments.reserve(kMaxInstruments);
  for (const KickInstrument& inst : bank.instruments) {
    if (kit->bank.instruments.size() == kMaxInstruments) break;
    kit->bank.instruments.push_back(clone_kick_instrument(inst));
    kick_instrument_set_rate(kit->bank.instruments.back(), sample_rate);
  }
  kit->bank.humanizer_velocity = bank.humanizer_velocity;
  kit->bank.humanizer_timing_ms = bank.humanizer_timing_ms;
  kit->bank.any_soloed = bank.any_soloed;
  // A render state per instrument the kit holds: a note reaches only those,
  // so the slots past them stay empty instead of each building an instrument
  // (the kit is built again for every frame of a curve drag).
  for (size_t i = 0; i < kit->bank.instruments.size(); ++i) {
    KickInstrument& hit = kit->hits[i].inst;
    hit = clone_kick_instrument(kit->bank.instruments[i]);
    for (KickLayer& l : hit.layers)
      for (KickOsc& o : l.osc) dsp::modulated_oscillator_prepare(o.mod, kRenderChunk);
  }
  kit->generation = generation;
  return kit;
}

// ---- engine ----

KickEngine::KickEngine(std::unique_ptr<KickKit> k, float fs, KickKitHandOver* h)
    : kit(k.release()), scratch(kRenderChunk), voice_buf(kRenderChunk), sample_rate(fs), kits(h) {}

KickEngine::~KickEngine() {
  // Main thread (deactivate, destroy): nothing renders any more.
  for (KickKit*& k : draining) {
    delete k;
    k = nullptr;
  }
  delete kit;
}

namespace {

void retire_kit(KickEngine& e, KickKit* kit) {
  if (e.kits == nullptr) fatal("kick engine without a way back for its kits");
  std::unique_ptr<KickKit> back(kit);
  if (!e.kits->give_back(back)) {
    // Adoption keeps room for every kit held; this is never reached.
    back.release();
    fatal("kick engine: no room on the way back for a kit");
  }
}

size_t kits_held(const KickEngine& e) {
  size_t n = e.kit != nullptr ? 1 : 0;
  for (const KickKit* d : e.draining) n += d != nullptr ? 1 : 0;
  return n;
}

// The voice no longer needs its render state.
void drop_hit(KickEngine& e, KickVoice& v) {
  KickKit* kit = v.kit;
  v.kit = nullptr;
  if (kit == nullptr) return;
  if (kit->users > 0) --kit->users;
  if (kit->users > 0 || kit == e.kit) return;
  for (KickKit*& d : e.draining) {
    if (d == kit) {
      d = nullptr;
      retire_kit(e, kit);
      return;
    }
  }
}

void fill_voice(KickEngine& e, size_t index, float* mix, size_t n) {
  KickVoice& v = e.voices[index];
  const float decay = v.kit != nullptr ? v.kit->hits[index].inst.note_off_decay_ms : 0.0f;
  const uint64_t fade = saturating_cast<uint64_t>(decay * 0.001f * e.sample_rate);
  size_t w = 0;
  while (w < n && v.active) {
    if (v.position >= v.length || v.kit == nullptr) {
      drop_hit(e, v);
      return;  // finished: active and silent
    }
    uint64_t e_off = 0;
    size_t c = std::min<uint64_t>(n - w, v.length - v.position);
    c = std::min(c, kRenderChunk);
    if (v.releasing && fade > 0) {
      e_off = v.position > v.release_start ? v.position - v.release_start : 0;
      if (e_off >= fade) {
        v.active = false;
        drop_hit(e, v);
        return;
      }
      c = std::min<uint64_t>(c, fade - e_off);
    }
    float* buf = e.voice_buf.data();
    KickHit& hit = v.kit->hits[index];
    kick_hit_render(hit.inst, buf, v.position, c, v.length, v.key, v.limiter, e.scratch);
    if (v.velocity < 1.0f) dsp::scale_buffer(std::span<float>(buf, c), v.velocity);
    dsp::clamp_buffer(std::span<float>(buf, c), 1.0f);
    if (v.releasing && fade > 0) {
      // The fade follows the samples, not the blocks: the gain of a sample
      // depends on its distance from the note-off alone.
      const auto r = static_cast<float>(fade);
      for (size_t i = 0; i < c; ++i) buf[i] *= 1.0f - static_cast<float>(e_off + i) / r;
    }
    dsp::add_buffer(std::span<float>(mix + w, c), std::span<const float>(buf, c));
    v.position += c;
    w += c;
    if (v.releasing && fade > 0 && v.position >= v.release_start + fade) {
      v.active = false;
      drop_hit(e, v);
      return;
    }
  }
}

// Channel or key −1 (CLAP's wildcard) matches any.
bool matches(const KickInstrument& inst, int channel, int key) {
  if (inst.muted) return false;
  if (inst.midi_channel != 0 && channel >= 0 && inst.midi_channel != channel + 1) return false;
  if (key < 0) return true;
  return inst.key_min <= key && key <= inst.key_max;
}

}  // namespace

bool kick_engine_can_adopt(const KickEngine& e) { return e.kits != nullptr && e.kits->room() > kits_held(e); }

void kick_engine_adopt(KickEngine& e, KickKit* kit) {
  if (kit == nullptr) return;
  KickKit* old = e.kit;
  e.kit = kit;
  if (old == nullptr) return;
  if (old->users == 0) {
    retire_kit(e, old);
    return;
  }
  for (KickKit*& d : e.draining) {
    if (d == nullptr) {
      d = old;
      return;
    }
  }
  // Each draining kit holds at least one of the 16 voices, so a slot is free.
  fatal("kick engine: no room for a draining kit");
}

void kick_engine_note(KickEngine& e, int channel, int key, float velocity) {
  if (e.kit == nullptr) return;
  KickBank& bank = e.kit->bank;
  const size_t count = std::min(bank.instruments.size(), kMaxInstruments);
  if (velocity > 0.0f) {
    if (key < 0) return;
    for (size_t i = 0; i < count; ++i) {
      const KickInstrument& inst = bank.instruments[i];
      if (!matches(inst, channel, key)) continue;
      if (bank.any_soloed && !inst.soloed) continue;
      KickVoice& v = e.voices[i];
      drop_hit(e, v);
      v.kit = e.kit;
      ++e.kit->users;
      KickInstrument& hit = e.kit->hits[i].inst;
      copy_instrument_for_hit(hit, inst);
      const size_t total = kick_hit_samples(hit.length_ms, e.sample_rate);
      kick_hit_start(hit, total);
      float vel = velocity;
      if (bank.humanizer_velocity > 0.0f) {
        const float u = dsp::unit_from_word(dsp::random_word());
        vel = std::max(0.0f, velocity + bank.humanizer_velocity * (2.0f * u - 1.0f));
      }
      v.velocity = vel;
      v.key = static_cast<uint8_t>(key);
      v.length = total;
      v.position = 0;
      v.release_start = 0;
      v.active = true;
      v.releasing = false;
    }
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const KickInstrument& inst = bank.instruments[i];
    KickVoice& v = e.voices[i];
    if (!v.active || !matches(inst, channel, key)) continue;
    // The note-off settings are those the hit started with.
    const KickInstrument& played = v.kit != nullptr ? v.kit->hits[i].inst : inst;
    if (!played.note_off_enabled || !(played.note_off_decay_ms > 0.0f)) {
      v.active = false;
      drop_hit(e, v);
    } else if (!v.releasing) {
      v.releasing = true;
      v.release_start = v.position;
    }
  }
}

void kick_engine_render(KickEngine& e, float* mix, size_t n) {
  std::fill_n(mix, n, 0.0f);
  for (size_t i = 0; i < kMaxInstruments; ++i)
    if (e.voices[i].active) fill_voice(e, i, mix, n);
}

void kick_engine_clear(KickEngine& e) {
  for (KickVoice& v : e.voices) {
    drop_hit(e, v);
    v = KickVoice{};
  }
}

bool kick_engine_idle(const KickEngine& e) {
  for (const KickVoice& v : e.voices)
    if (v.active && v.position < v.length && v.kit != nullptr) return false;
  return true;
}

}  // namespace orvane::kick
