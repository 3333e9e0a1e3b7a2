#include "plugins/equalizer/processor.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/dsp/kernels.h"
#include "common/framework/params_ext.h"
#include "plugins/equalizer/character.h"

namespace orvane::equalizer {

namespace {

float value_of(const ParamStore& v, uint32_t id) { return static_cast<float>(v.get(id)); }

// Where one block's audio comes from and goes to. Empty inputs are silence;
// an empty sidechain is none.
struct Io {
  bool stereo = false;
  bool split = false;  // left and right in two one-channel ports
  std::span<float> out_l, out_r;
  std::span<const float> in_l, in_r;
  std::span<const float> sc_l, sc_r;
  bool sidechain = false;
};

bool port_has_channels(const clap_audio_buffer_t* ports, uint32_t count, uint32_t index) {
  return index < count && ports[index].channel_count > 0;
}

// The layout of a block from what the host hands over: stereo when the main
// output port has two channels (or, from a host that splits them, when output
// ports 0 and 1 both have one), mono with one channel, no audio without it. A
// missing input is silence; a sidechain is used only when all its channels
// are there (the port after the main input, or the ports after the split main
// inputs).
bool block_io(const EqProcessor& p, const clap::Process& process, Io& io) {
  const clap_process_t* raw = process.raw();
  const uint32_t ins = raw->audio_inputs_count, outs = raw->audio_outputs_count;
  if (!port_has_channels(raw->audio_outputs, outs, 0)) return false;
  io.split = raw->audio_outputs[0].channel_count == 1 && port_has_channels(raw->audio_outputs, outs, 1);
  io.stereo = raw->audio_outputs[0].channel_count >= 2 || io.split;
  const clap::AudioBuffer out0 = process.audio_output(0);
  io.out_l = out0.channel_mut(0);
  if (io.stereo) io.out_r = io.split ? process.audio_output(1).channel_mut(0) : out0.channel_mut(1);
  // The channel c of a signal whose first channel is at input port `first`.
  const auto input = [&](uint32_t first, uint32_t c) -> std::span<const float> {
    const uint32_t port = io.split ? first + c : first;
    const uint32_t channel = io.split ? 0 : c;
    if (port >= ins || raw->audio_inputs[port].channel_count <= channel) return {};
    return process.audio_input(port).channel(channel);
  };
  io.in_l = input(0, 0);
  if (io.stereo) io.in_r = input(0, 1);
  if (!p.sidechain_in_use) return true;
  const uint32_t sc_port = io.split ? 2 : 1;
  const std::span<const float> sc_l = input(sc_port, 0);
  const std::span<const float> sc_r = io.stereo ? input(sc_port, 1) : sc_l;
  if (sc_l.empty() || sc_r.empty()) return true;
  io.sc_l = sc_l;
  io.sc_r = sc_r;
  io.sidechain = true;
  return true;
}

// Output channels the layout does not use carry silence, not what the host
// left there.
void silence_unused_outputs(const clap::Process& process, const Io& io) {
  const clap_process_t* raw = process.raw();
  for (uint32_t port = 0; port < raw->audio_outputs_count; ++port) {
    const uint32_t channels = raw->audio_outputs[port].channel_count;
    uint32_t used = 0;
    if (port == 0) used = io.split ? 1 : (io.stereo ? 2 : 1);
    if (port == 1 && io.split) used = 1;
    for (uint32_t c = used; c < channels; ++c) {
      std::span<float> out = process.audio_output(port).channel_mut(c);
      std::fill(out.begin(), out.end(), 0.0f);
    }
  }
}

void load_input(std::span<float> dst, std::span<const float> src, size_t offset) {
  if (src.empty()) {
    std::fill(dst.begin(), dst.end(), 0.0f);
  } else {
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(offset), dst.size(), dst.begin());
  }
}

void clear_halfbands(EqProcessor& p) {
  for (auto& f : p.interpolators) f.reset();
  for (auto& f : p.decimators) f.reset();
  for (auto& f : p.sidechain_interpolators) f.reset();
}

// Band solo listening: the sidechain through the soloed band when that band
// detects on it, else what the soloed band alone adds to the signal.
bool listens_to_sidechain(const ParamStore& values, uint32_t b, const Io& io) {
  return io.sidechain && param_flag(values.get(pid::of(pid::kDyn, b))) &&
         param_flag(values.get(pid::of(pid::kDynSource, b)));
}

void solo_listen(EqProcessor& p, uint32_t b, EqProcessor::SoloUse use, std::span<float> l, std::span<float> r,
                 bool stereo, const SidechainPair& sc) {
  if (use == EqProcessor::SoloUse::Sidechain) {
    std::copy(sc.a.begin(), sc.a.begin() + static_cast<std::ptrdiff_t>(l.size()), l.begin());
    if (stereo) std::copy(sc.b.begin(), sc.b.begin() + static_cast<std::ptrdiff_t>(r.size()), r.begin());
    EqBand& band = p.solo_bank.bands[b];
    if (!band.on) return;
    const EqBandContext ctx = p.solo_bank.context();
    if (stereo) {
      eq_band_process_stereo(band, ctx, l, r, {});
    } else {
      eq_band_process_mono(band, ctx, l, {});
    }
    return;
  }
  std::span<float> dl(p.scratch[2].data(), l.size()), dr(p.scratch[3].data(), r.size());
  std::copy(l.begin(), l.end(), dl.begin());
  if (stereo) {
    std::copy(r.begin(), r.end(), dr.begin());
    eq_bands_process_stereo(p.bank, l, r, sc);
    eq_bands_process_stereo(p.solo_bank, dl, dr, sc, b);
    dsp::mix_buffer(l, dl, -1.0f);
    dsp::mix_buffer(r, dr, -1.0f);
  } else {
    eq_bands_process_mono(p.bank, l, sc.a);
    eq_bands_process_mono(p.solo_bank, dl, sc.a, b);
    dsp::mix_buffer(l, dl, -1.0f);
  }
}

void natural_phase(EqProcessor& p, std::span<float> l, std::span<float> r, bool stereo, const SidechainPair& sc) {
  const size_t n = l.size();
  auto upsample = [n](HalfbandInterpolator& f, std::span<const float> in, std::vector<float>& out) {
    f.run(in.data(), out.data(), n);
  };
  auto downsample = [n](HalfbandDecimator& f, const std::vector<float>& in, std::span<float> out) {
    f.run(in.data(), out.data(), n);
  };
  upsample(p.interpolators[0], l, p.oversampled[0]);
  if (stereo) upsample(p.interpolators[1], r, p.oversampled[1]);
  SidechainPair sc2;
  if (sc.present()) {
    upsample(p.sidechain_interpolators[0], sc.a, p.oversampled[2]);
    if (stereo) upsample(p.sidechain_interpolators[1], sc.b, p.oversampled[3]);
    const std::span<const float> a(p.oversampled[2].data(), 2 * n);
    sc2 = {a, stereo ? std::span<const float>(p.oversampled[3].data(), 2 * n) : a};
  }
  std::span<float> l2(p.oversampled[0].data(), 2 * n), r2(p.oversampled[1].data(), 2 * n);
  if (stereo) {
    eq_bands_process_stereo(p.bank_2x, l2, r2, sc2);
  } else {
    eq_bands_process_mono(p.bank_2x, l2, sc2.a);
  }
  downsample(p.decimators[0], p.oversampled[0], l);
  if (stereo) downsample(p.decimators[1], p.oversampled[1], r);
}

void linear_phase(EqProcessor& p, std::span<float> l, std::span<float> r, bool stereo, const SidechainPair& sc) {
  const bool bypass = p.bank.bypass;
  // What the engine holds follows a new input gain, and bypass (which
  // feeds it the dry input) coming and going: its input never steps.
  const float engine_gain = bypass ? 1.0f : p.bank.input_gain;
  if (engine_gain != p.linear_phase_gain) {
    p.linear_phase.scale_history(engine_gain / p.linear_phase_gain);
    p.linear_phase_gain = engine_gain;
  }
  if (!bypass) {
    if (stereo) {
      eq_bands_analyse_stereo(p.bank, l, r, sc);
    } else {
      eq_bands_analyse_mono(p.bank, l, sc.a);
    }
  }
  // After the analysis: the kernel follows the glides and the band dynamics.
  eq_sync_linear_phase(p);
  if (stereo) {
    p.linear_phase.process_stereo(l, r, bypass);
  } else {
    p.linear_phase.process_mono(l, bypass);
  }
  if (bypass) return;
  const float gain = p.bank.phase_invert ? -p.bank.output_gain : p.bank.output_gain;
  dsp::scale_buffer(l, gain);
  eq_apply_character(l, p.bank.character);
  if (stereo) {
    dsp::scale_buffer(r, gain);
    eq_apply_character(r, p.bank.character);
  }
}

void render(EqProcessor& p, const Io& io, size_t offset, size_t n, ProcessingMode mode, uint32_t solo, bool metering) {
  std::span<float> l(p.scratch[0].data(), n), r(p.scratch[1].data(), n);
  load_input(l, io.in_l, offset);
  dsp::sanitize_buffer(l);
  if (io.stereo) {
    load_input(r, io.in_r, offset);
    dsp::sanitize_buffer(r);
  }
  if (metering) eq_analyse(p.analysis, kMeterInLeft, offset, l, r, io.stereo);
  SidechainPair sc;
  if (io.sidechain) {
    std::span<float> sc_l(p.scratch[4].data(), n), sc_r(p.scratch[5].data(), n);
    load_input(sc_l, io.sc_l, offset);
    dsp::sanitize_buffer(sc_l);
    if (io.stereo) {
      load_input(sc_r, io.sc_r, offset);
      dsp::sanitize_buffer(sc_r);
    }
    sc = {sc_l, io.stereo ? std::span<const float>(sc_r) : std::span<const float>(sc_l)};
  }

  if (solo < kEqBandCount) {
    solo_listen(p, solo, p.last_stages.solo, l, r, io.stereo, sc);
  } else {
    switch (mode) {
      case ProcessingMode::ZeroLatency:
        if (io.stereo) {
          eq_bands_process_stereo(p.bank, l, r, sc);
        } else {
          eq_bands_process_mono(p.bank, l, sc.a);
        }
        break;
      case ProcessingMode::NaturalPhase: natural_phase(p, l, r, io.stereo, sc); break;
      case ProcessingMode::LinearPhase: linear_phase(p, l, r, io.stereo, sc); break;
    }
    if (p.spectral_dynamics) {
      if (io.stereo) {
        p.spectral.process_stereo(l, r, sc.a, sc.b);
      } else {
        p.spectral.process_mono(l, sc.a);
      }
    }
  }
  // A sum of squares that is not finite: some sample is not, or is absurdly large.
  const bool finite = std::isfinite(dsp::dot_product(l, l)) && (!io.stereo || std::isfinite(dsp::dot_product(r, r)));
  if (!finite) {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    eq_reset_processor(p);
  }
  if (metering) eq_analyse(p.analysis, kMeterOutLeft, offset, l, r, io.stereo);
  std::copy(l.begin(), l.end(), io.out_l.begin() + static_cast<std::ptrdiff_t>(offset));
  if (io.stereo) std::copy(r.begin(), r.end(), io.out_r.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Clears what a stage held before it runs again after a pause.
void resume_stages(EqProcessor& p, const EqProcessor::Stages& now) {
  const EqProcessor::Stages& last = p.last_stages;
  if (p.processed_before) {
    // On live audio: the chains restart softly, fading in from the dry
    // signal (from rest at full level, every resonance rings with the step).
    if (now.bank_chains && !last.bank_chains) eq_bands_restart(p.bank);
    if (now.solo != EqProcessor::SoloUse::None && now.solo != last.solo) eq_bands_restart(p.solo_bank);
    if (now.natural_phase && !last.natural_phase) {
      eq_bands_restart(p.bank_2x);
      clear_halfbands(p);
    }
    if (now.linear_phase && !last.linear_phase) p.linear_phase.reset();
    if (now.spectral && !last.spectral) p.spectral.reset();
  }
  p.last_stages = now;
  p.processed_before = true;
}

}  // namespace

EqProcessor::EqProcessor(float rate, uint32_t frames, const std::optional<BillboardEntry>& billboard)
    : sample_rate(rate),
      max_frames(frames),
      bank(rate, frames),
      bank_2x(2.0f * rate, 2 * frames),
      solo_bank(rate, frames),
      oversampled{std::vector<float>(2 * size_t{frames}), std::vector<float>(2 * size_t{frames}),
                  std::vector<float>(2 * size_t{frames}), std::vector<float>(2 * size_t{frames})},
      linear_phase(rate),
      spectral(rate),
      scratch{std::vector<float>(frames), std::vector<float>(frames), std::vector<float>(frames),
              std::vector<float>(frames), std::vector<float>(frames), std::vector<float>(frames)},
      analysis(rate, billboard) {}

std::unique_ptr<EqProcessor> eq_new_processor(double sample_rate, uint32_t max_frames,
                                              const std::optional<BillboardEntry>& billboard) {
  if (!std::isfinite(sample_rate) || sample_rate < kMinSampleRate || sample_rate > 1e7 || max_frames == 0) {
    return nullptr;
  }
  return std::make_unique<EqProcessor>(static_cast<float>(sample_rate), max_frames, billboard);
}

void eq_reset_processor(EqProcessor& p) {
  eq_bands_reset(p.bank);
  eq_bands_reset(p.bank_2x);
  eq_bands_reset(p.solo_bank);
  clear_halfbands(p);
  p.linear_phase.reset();
  p.spectral.reset();
  for (auto& analyzer : p.analysis.analyzers) analyzer.reset();
  p.analysis.samples_since_publish = 0;
}

EqBandParams eq_band_params(const ParamStore& v, uint32_t b) {
  EqBandParams p;
  p.freq = value_of(v, pid::freq(b));
  p.gain = value_of(v, pid::gain(b));
  p.q = value_of(v, pid::q(b));
  p.threshold = value_of(v, pid::of(pid::kDynThreshold, b));
  p.ratio = value_of(v, pid::of(pid::kDynRatio, b));
  p.knee = value_of(v, pid::of(pid::kDynKnee, b));
  p.range = value_of(v, pid::of(pid::kDynRange, b));
  p.attack_ms = value_of(v, pid::of(pid::kDynAttack, b));
  p.release_ms = value_of(v, pid::of(pid::kDynRelease, b));
  p.band_type = param_index_byte(v.get(pid::of(pid::kType, b)));
  p.slope = param_index_byte(v.get(pid::of(pid::kSlope, b)));
  p.placement = param_index_byte(v.get(pid::of(pid::kPlacement, b)));
  p.on = param_flag(v.get(pid::of(pid::kOn, b)));
  p.dyn = param_flag(v.get(pid::of(pid::kDyn, b)));
  p.use_sidechain = param_flag(v.get(pid::of(pid::kDynSource, b)));
  // A bell's dynamics always run spectrally.
  p.spectral = (p.band_type == 1 && p.dyn) || param_flag(v.get(pid::of(pid::kDynMode, b)));
  return p;
}

SpectralBandSettings eq_spectral_settings(const ParamStore& v, uint32_t b) {
  const EqBandParams p = eq_band_params(v, b);
  SpectralBandSettings s;
  s.freq = p.freq;
  s.q = p.q;
  s.threshold = p.threshold;
  s.ratio = p.ratio;
  s.knee = p.knee;
  // A dynamic bell moves its own gain back towards 0 dB: its range is the
  // band gain, negated.
  s.range = p.band_type == 1 ? -p.gain : p.range;
  s.attack_ms = p.attack_ms;
  s.release_ms = p.release_ms;
  s.type = p.band_type;
  s.slope = p.slope;
  s.active = eq_band_spectral_active(v, b);
  s.use_sidechain = p.use_sidechain;
  return s;
}

void eq_sync_globals(EqProcessor& p, const ParamStore& v) {
  for (EqBandBank* bank : {&p.bank, &p.bank_2x, &p.solo_bank}) {
    eq_bands_set_input_gain(*bank, param_linear_gain(v.get(pid::kInputGain)));
    bank->output_gain = param_linear_gain(v.get(pid::kOutputGain));
    bank->bypass = param_flag(v.get(pid::kBypass));
    bank->auto_gain = param_flag(v.get(pid::kAutoGain));
    bank->gain_scale = std::min(std::max(value_of(v, pid::kGainScale), 0.0f), 2.0f);
    bank->phase_invert = param_flag(v.get(pid::kPhaseInvert));
    bank->character = param_index_byte(v.get(pid::kCharacter));
  }
}

void eq_sync_band(EqProcessor& p, const ParamStore& v, uint32_t b) {
  if (b >= kEqBandCount) return;
  const EqBandParams params = eq_band_params(v, b);
  eq_bands_set_band(p.bank, b, params);
  eq_bands_set_band(p.bank_2x, b, params);
  eq_bands_set_band(p.solo_bank, b, params);
}

void eq_sync_linear_phase(EqProcessor& p) {
  for (uint32_t b = 0; b < kEqBandCount; ++b) {
    const EqBand& band = p.bank.bands[b];
    p.shapes[b] = band.on ? EqBandShape{band.freq,      band.q,     p.bank.gain_scale * band.gain + band.dyn_gain,
                                        band.band_type, band.slope, true}
                          : EqBandShape{};
  }
  p.linear_phase.set_bands(p.shapes, p.bank.sample_rate);
}

void eq_sync_spectral_bands(EqProcessor& p, const ParamStore& v) {
  bool any = false;
  for (uint32_t b = 0; b < kEqBandCount; ++b) {
    p.spectral_bands[b] = eq_spectral_settings(v, b);
    any |= p.spectral_bands[b].active;
  }
  p.spectral_dynamics = any;
  p.spectral.configure(p.spectral_bands, p.bank.sample_rate);
}

void eq_refresh(EqProcessor& p, const EqShared& shared, const BlockChangeList& changes) {
  const uint64_t counter = shared.change_counter.load(std::memory_order_acquire);
  if (counter == p.seen_change_counter) return;
  const ParamStore& values = shared.params;
  // Incremental only when the block's own events explain every change.
  bool full = changes.used == 0 || p.seen_change_counter == 0 || changes.overflow ||
              counter - p.seen_change_counter > changes.used;
  bool globals = false, bands = false;
  if (!full) {
    for (uint32_t i = 0; i < changes.used && !full; ++i) {
      const uint16_t id = changes.ids[i];
      switch (id) {
        case pid::kInputGain:
        case pid::kOutputGain:
        case pid::kBypass:
        case pid::kAutoGain:
        case pid::kGainScale:
        case pid::kPhaseInvert:
        case pid::kCharacter:
        case pid::kProcessingMode: globals = true; break;
        default:
          if (id == pid::kChannels || (id >= pid::kSidechainEnable && id <= pid::kSidechainRelease)) break;
          if (eq_band_of_param(id)) {
            bands = true;
          } else {
            full = true;
          }
          break;
      }
    }
  }
  if (full) {
    eq_sync_globals(p, values);
    for (uint32_t b = 0; b < kEqBandCount; ++b) eq_sync_band(p, values, b);
    eq_sync_spectral_bands(p, values);
    eq_publish_curve(p.analysis, values);
  } else {
    if (globals) eq_sync_globals(p, values);
    if (bands) {
      for (uint32_t i = 0; i < changes.used; ++i) {
        if (const auto b = eq_band_of_param(changes.ids[i])) eq_sync_band(p, values, *b);
      }
      eq_sync_spectral_bands(p, values);
      eq_publish_curve(p.analysis, values);
    }
  }
  p.sidechain_in_use = eq_sidechain_in_use(values);
  p.seen_change_counter = counter;
}

void eq_process_block(EqProcessor& p, EqShared& shared, const clap::Process& process) {
  BlockChangeList changes;
  eq_apply_host_events(shared, process.in_events(), &changes);
  if (shared.change_counter.load(std::memory_order_acquire) != p.seen_change_counter) eq_announce_changes(shared);
  push_pending_param_events(shared.params, process.out_events());
  eq_refresh(p, shared, changes);

  const uint32_t frames = process.frames_count();
  if (frames == 0) return;
  eq_analysis_begin_block(p.analysis, frames);
  Io io;
  if (!block_io(p, process, io)) {
    silence_unused_outputs(process, Io{});
    return;
  }
  const ParamStore& values = shared.params;
  const ProcessingMode mode = processing_mode(values.get(pid::kProcessingMode));
  // The editor picks the band to listen to without moving the change counter.
  const uint32_t solo = shared.solo_band.load(std::memory_order_relaxed);
  p.bank.solo_active = solo < kEqBandCount;
  p.bank.solo_band = solo;

  EqProcessor::Stages now;
  if (p.bank.solo_active) {
    const bool sidechain = listens_to_sidechain(values, solo, io);
    now.solo = sidechain ? EqProcessor::SoloUse::Sidechain : EqProcessor::SoloUse::Delta;
    now.bank_chains = !sidechain;
  } else {
    now.bank_chains = mode == ProcessingMode::ZeroLatency;
    now.natural_phase = mode == ProcessingMode::NaturalPhase;
    now.linear_phase = mode == ProcessingMode::LinearPhase;
    now.spectral = p.spectral_dynamics;
  }
  resume_stages(p, now);

  const bool metering = shared.editor_open.load(std::memory_order_relaxed);
  for (uint32_t offset = 0; offset < frames; offset += p.max_frames) {
    const uint32_t n = std::min(p.max_frames, frames - offset);
    render(p, io, offset, n, mode, solo, metering);
  }
  silence_unused_outputs(process, io);
  if (!p.bank.solo_active) eq_band_gain_view(p.analysis, shared, p.spectral, p.spectral_bands);
  if (metering) {
    // The dynamic gains of the bank that ran the bands this block.
    const bool doubled = !p.bank.solo_active && mode == ProcessingMode::NaturalPhase;
    eq_publish_analysis(p.analysis, shared, doubled ? p.bank_2x : p.bank, io.stereo);
  }
}

}  // namespace orvane::equalizer
