#include "plugins/flanger/processor.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "common/base/numeric.h"
#include "common/dsp/filters/filter_drive.h"
#include "common/dsp/kernels.h"
#include "common/framework/params_ext.h"

namespace orvane::flanger {

namespace {

constexpr double kBeatsPerBar = 4.0;
constexpr uint64_t kPhaseMask = kCycle - 1;

double ms_to_samples(double ms, double sample_rate) { return ms * 0.001 * sample_rate; }

float db_to_gain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

float peak_db(std::span<const float> x) {
  const float peak = dsp::peak_abs(x);
  return peak > 0.0f ? 20.0f * std::log10(peak) : kSilenceDb;
}

uint64_t degrees_to_phase(double degrees) {
  const double turns = std::clamp(degrees, 0.0, 360.0) / 360.0;
  return static_cast<uint64_t>(turns * static_cast<double>(kCycle)) & kPhaseMask;
}

// The cycle position of a phase, in [0, 1).
float cycle_position(uint64_t phase) {
  return static_cast<float>(static_cast<double>(phase & kPhaseMask) * (1.0 / static_cast<double>(kCycle)));
}

struct Sweep {
  LfoChoice lfo;
  uint64_t offset = 0;
};

// One channel's curves for the block's n samples from `phase`: the first
// read's curve at every sample; with a crossfade window, also the second
// read's (half a cycle away) and the weights of both, the second read's
// weight 0 outside the window.
template <FlangerLfoShape S>
void fill_sweep(const Sweep& sweep, uint64_t phase, uint64_t increment, uint32_t n, float half_window, bool linear,
                FlangerProcessor::Sweeps& out) {
  const LfoPeriod period = sweep.lfo.period;
  float* curve_a = out.curve_a.data();
  for (uint32_t i = 0; i < n; ++i) {
    curve_a[i] = lfo_curve_of<S>(period_position(period, cycle_position(phase + sweep.offset)));
    phase = (phase + increment) & kPhaseMask;
  }
  if (!(half_window > 0.0f)) return;
  phase -= increment * n;
  for (uint32_t i = 0; i < n; ++i) {
    const float p = cycle_position(phase + sweep.offset);
    const float distance = std::min(p, 1.0f - p);  // to the wrap
    if (distance < half_window) {
      const float p_b = cycle_position(phase + sweep.offset + (kCycle >> 1));
      out.curve_b[i] = lfo_curve_of<S>(period_position(period, p_b));
      const float a = distance / half_window;
      out.linear_a[i] = a;
      out.linear_b[i] = 1.0f - a;
      if (linear) {
        out.weight_a[i] = a;
        out.weight_b[i] = 1.0f - a;
      } else {
        // Constant power: the squared weights sum to 1.
        out.weight_a[i] = std::sqrt(a);
        out.weight_b[i] = std::sqrt(1.0f - a);
      }
    } else {
      out.curve_b[i] = 0.0f;
      out.weight_a[i] = out.linear_a[i] = 1.0f;
      out.weight_b[i] = out.linear_b[i] = 0.0f;
    }
    phase = (phase + increment) & kPhaseMask;
  }
}

// fill_sweep for the channel's shape. Without a shape the delay rests at its
// longest: a curve of 1 and no second read.
void fill_channel_sweep(const Sweep& sweep, uint64_t phase, uint64_t increment, uint32_t n, float half_window,
                        bool linear, FlangerProcessor::Sweeps& out) {
  if (!sweep.lfo.shape) {
    std::fill_n(out.curve_a.data(), n, 1.0f);
    if (half_window > 0.0f) {
      std::fill_n(out.weight_a.data(), n, 1.0f);
      std::fill_n(out.linear_a.data(), n, 1.0f);
      std::fill_n(out.weight_b.data(), n, 0.0f);
      std::fill_n(out.linear_b.data(), n, 0.0f);
    }
    return;
  }
  const auto run = [&]<FlangerLfoShape S>() { fill_sweep<S>(sweep, phase, increment, n, half_window, linear, out); };
  using enum FlangerLfoShape;
  switch (*sweep.lfo.shape) {
    case Triangular: return run.operator()<Triangular>();
    case Sine: return run.operator()<Sine>();
    case SteppedSine: return run.operator()<SteppedSine>();
    case Cubic: return run.operator()<Cubic>();
    case SteppedCubic: return run.operator()<SteppedCubic>();
    case Parabolic: return run.operator()<Parabolic>();
    case ReverseParabolic: return run.operator()<ReverseParabolic>();
    case Logarithmic: return run.operator()<Logarithmic>();
    case ReverseLogarithmic: return run.operator()<ReverseLogarithmic>();
    case SquareRoot: return run.operator()<SquareRoot>();
    case ReverseSquareRoot: return run.operator()<ReverseSquareRoot>();
    case Circular: return run.operator()<Circular>();
    case ReverseCircular: return run.operator()<ReverseCircular>();
  }
}

float read_taps(const dsp::DelayLine& line, float a, float b, float wa, float wb, float extra) {
  float y = wa * line.read(a + extra);
  if (wb != 0.0f) y += wb * line.read(b + extra);
  return y;
}

// What every channel's pass of a block shares: the glides' starts and
// steps, and the block's mix, feedback and output settings.
struct ChannelRun {
  uint32_t n;
  float base, base_step, range, range_step, mix, mix_step, out_gain, out_step;
  float wet_sign, feedback, drive, feedback_delay;
  bool apply_output_gain;  // no decoding follows: the pass applies the output gain
};

// One channel's line over the block: x the line's input before feedback
// (gained, encoded), y the mixed output (times the output gain where
// run.apply_output_gain).
//
// Without a crossfade and with Feedback Delay 0, the feedback read (at
// delay - 1 before the write) and the wet read (at delay after it) meet the
// same four stored samples at the same fraction wherever the delay lies in
// [2, the line's longest]: the one read serves both, the same bits. Below 2
// the wet read's neighbour is the sample just written, and beyond the
// longest the two clamps differ, so those samples read twice as before.
// Flattened: the line's reads and writes are inlined into the loop (left to
// itself the compiler calls the read).
template <bool kCrossfade, bool kFeedback = true>
[[gnu::flatten]] void run_channel(const ChannelRun& run, dsp::DelayLine& line, const FlangerProcessor::Sweeps& sw,
                                  const float* x, float* y) {
  float base = run.base, range = run.range, mix = run.mix, out_gain = run.out_gain;
  const float feedback = run.feedback;
  const float drive = run.drive;
  const float extra = run.feedback_delay - 1.0f;
  const bool share = run.feedback_delay == 0.0f;
  const float longest = line.max_delay();
  for (uint32_t i = 0; i < run.n; ++i) {
    base += run.base_step;
    range += run.range_step;
    mix += run.mix_step;
    const float delay_a = base + range * sw.curve_a[i];
    float into = x[i];
    float wet = 0.0f;
    if constexpr (kCrossfade) {
      const float delay_b = sw.weight_b[i] != 0.0f || sw.linear_b[i] != 0.0f ? base + range * sw.curve_b[i] : 0.0f;
      if (feedback != 0.0f) {
        // Read before the write: one sample further back than the delay asks.
        float f = read_taps(line, delay_a, delay_b, sw.linear_a[i], sw.linear_b[i], extra);
        if (drive > 0.0f) f = dsp::filter_drive_shape(f, dsp::FilterSubtype::MildDrive, drive);
        into += feedback * f;
      }
      line.write(into);
      wet = read_taps(line, delay_a, delay_b, sw.weight_a[i], sw.weight_b[i], 0.0f);
    } else if constexpr (kFeedback) {
      const float read = line.read(delay_a + extra);
      const float f = drive > 0.0f ? dsp::filter_drive_shape(read, dsp::FilterSubtype::MildDrive, drive) : read;
      line.write(into + feedback * f);
      wet = share && delay_a >= 2.0f && delay_a <= longest ? read : line.read(delay_a + 0.0f);
    } else {
      line.write(into);
      wet = line.read(delay_a + 0.0f);
    }
    const float out = (1.0f - mix) * x[i] + mix * (run.wet_sign * wet);
    if (run.apply_output_gain) {
      out_gain += run.out_step;
      y[i] = out * out_gain;
    } else {
      y[i] = out;
    }
  }
}
}  // namespace

uint32_t channel_count_of(const ParamStore& params) { return params.get(kStereo) >= 0.5 ? 2u : 1u; }

void flanger_after_host_value(FlangerShared& shared, uint32_t id, bool) {
  if (id != kStereo) return;
  const uint32_t count = channel_count_of(shared.params);
  // Hosts resend automation values every block; only a new count is news.
  if (shared.channel_count.exchange(count, std::memory_order_relaxed) != count)
    shared.params.notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
}

void flanger_after_load(FlangerShared& shared) {
  shared.channel_count.store(channel_count_of(shared.params), std::memory_order_relaxed);
  shared.params.notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
}

uint64_t phase_increment(double rate_hz, double sample_rate) {
  if (!(sample_rate > 0.0)) return 0;
  const double steps = std::clamp(rate_hz / sample_rate, 0.0, 0.5) * static_cast<double>(kCycle);
  return saturating_round<uint64_t>(steps);
}

double lfo_rate_hz(const ParamStore& params, const double* transport_bpm) {
  if (params.get(kTimeMode) < 0.5) return std::clamp(params.get(kRate), 0.01, 20.0);
  double bpm = params.get(kTempo);
  if (params.get(kTempoSync) >= 0.5 && transport_bpm != nullptr && std::isfinite(*transport_bpm)) bpm = *transport_bpm;
  bpm = std::clamp(bpm, 1.0, 1000.0);
  const double bar_seconds = kBeatsPerBar * 60.0 / bpm;
  return 1.0 / (bar_seconds * time_fraction_bars(params.get(kTimeFraction)));
}

FlangerProcessor::FlangerProcessor(double rate, uint32_t max_frames, double initial_phase_degrees)
    : sample_rate(rate), initial_phase(degrees_to_phase(initial_phase_degrees)) {
  const double longest = ms_to_samples(kMaxMinDepthMs + kMaxDepthMs + kMaxFeedbackDelayMs, rate);
  for (dsp::DelayLine& line : lines) line.prepare(static_cast<float>(longest) + 2.0f);
  for (std::vector<float>& s : scratch) s.assign(max_frames, 0.0f);
  for (Sweeps& s : sweeps) {
    for (std::vector<float>* v : {&s.curve_a, &s.curve_b, &s.weight_a, &s.weight_b, &s.linear_a, &s.linear_b})
      v->assign(max_frames, 0.0f);
  }
  phase = initial_phase;
}

std::unique_ptr<FlangerProcessor> new_processor(double sample_rate, uint32_t max_frames, double initial_phase_degrees) {
  return std::make_unique<FlangerProcessor>(sample_rate, max_frames, initial_phase_degrees);
}

void reset_processor(FlangerProcessor& proc) {
  for (dsp::DelayLine& line : proc.lines) line.clear();
  proc.phase = proc.initial_phase;
  for (GainGlide* g : {&proc.base, &proc.range, &proc.input_gain, &proc.output_gain, &proc.mix}) *g = GainGlide{};
}

void process_block(FlangerProcessor& proc, FlangerShared& shared, const clap::Process& process) {
  ParamStore& params = shared.params;
  apply_param_events(params, process.in_events(),
                     [&](uint32_t id, bool changed) { flanger_after_host_value(shared, id, changed); });
  push_pending_param_events(params, process.out_events());

  // The momentary switch: the phase restarts and the switch springs back,
  // told to the host through the store's marks (no host call from here).
  proc.initial_phase = degrees_to_phase(params.get(kInitialPhase));
  if (params.get(kResetPhase) >= 0.5) {
    proc.phase = proc.initial_phase;
    set_param(params, kResetPhase, 0.0, true);
  }

  const clap_event_transport_t* transport = process.transport();
  const double* bpm =
      transport != nullptr && (transport->flags & CLAP_TRANSPORT_HAS_TEMPO) ? &transport->tempo : nullptr;
  const uint64_t increment = phase_increment(lfo_rate_hz(params, bpm), proc.sample_rate);

  std::array<Sweep, 2> sweeps;
  sweeps[0].lfo = first_lfo_choice(params.get(kLfoType), params.get(kLfoPeriod));
  sweeps[1].lfo = second_lfo_choice(params.get(kLfo2Type), params.get(kLfo2Period), sweeps[0].lfo);
  sweeps[1].offset = degrees_to_phase(params.get(kPhaseDiff));
  const float half_window = static_cast<float>(std::clamp(params.get(kCrossfade), 0.0, 100.0) / 200.0);
  const bool linear = choice_index(params.get(kCrossfadeType), 1) == 1;
  const bool mid_side = params.get(kMidSide) >= 0.5;
  const float wet_sign = params.get(kSignalPhase) >= 0.5 ? -1.0f : 1.0f;
  const bool feedback_on = params.get(kFeedbackOn) >= 0.5;
  const float feedback = feedback_on ? static_cast<float>(std::clamp(params.get(kFeedbackGain), 0.0, 0.95)) *
                                           (params.get(kFeedbackPhase) >= 0.5 ? -1.0f : 1.0f)
                                     : 0.0f;
  const auto drive = static_cast<float>(std::clamp(params.get(kFeedbackDrive), 0.0, 1.0));
  const auto feedback_delay = static_cast<float>(
      ms_to_samples(std::clamp(params.get(kFeedbackDelay), 0.0, kMaxFeedbackDelayMs), proc.sample_rate));

  const EffectBlock block = effect_block(process, proc.scratch);
  const uint32_t n = block.frames;
  const auto glide = [&](GainGlide& g, float target) { return g.begin(target, n); };
  float base, base_step, range, range_step, in_gain, in_step, out_gain, out_step, mix, mix_step;
  std::tie(base, base_step) = glide(
      proc.base,
      static_cast<float>(ms_to_samples(std::clamp(params.get(kMinDepth), 0.0, kMaxMinDepthMs), proc.sample_rate)));
  std::tie(range, range_step) =
      glide(proc.range,
            static_cast<float>(ms_to_samples(std::clamp(params.get(kDepth), 0.0, kMaxDepthMs), proc.sample_rate)));
  std::tie(in_gain, in_step) = glide(proc.input_gain, db_to_gain(std::clamp(params.get(kInputGain), -24.0, 24.0)));
  std::tie(out_gain, out_step) = glide(proc.output_gain, db_to_gain(std::clamp(params.get(kOutputGain), -24.0, 24.0)));
  std::tie(mix, mix_step) = glide(proc.mix, static_cast<float>(std::clamp(params.get(kDryWet), 0.0, 1.0)));

  const uint32_t channels = block.channels;
  std::array<float, 2> in_peak{kSilenceDb, kSilenceDb};
  for (uint32_t c = 0; c < channels; ++c) in_peak[c] = peak_db({block.in[c], n});
  const bool encode = mid_side && channels == 2;

  // A shapeless LFO never crossfades; for the others the window decides.
  const float window = half_window > 0.0f ? half_window : 0.0f;
  bool crossfade = false;
  for (uint32_t c = 0; c < channels; ++c) {
    fill_channel_sweep(sweeps[c], proc.phase, increment, n, window, linear, proc.sweeps[c]);
    crossfade = crossfade || (window > 0.0f && sweeps[c].lfo.shape.has_value());
  }
  proc.phase = (proc.phase + increment * n) & kPhaseMask;

  // The samples go through in three passes, each glide stepped in every pass
  // that reads it (the same sums sample by sample, so the same values): the
  // gained and encoded input into the scratch channels, then each channel's
  // line on its own (its state stays in registers), then the decoding and the
  // output gain, which a channel without decoding takes in its own pass.
  for (uint32_t i = 0; i < n; ++i) {
    in_gain += in_step;
    std::array<float, 2> x{};
    for (uint32_t c = 0; c < channels; ++c) x[c] = block.in[c][i] * in_gain;
    if (encode) x = {0.5f * (x[0] + x[1]), 0.5f * (x[0] - x[1])};
    for (uint32_t c = 0; c < channels; ++c) proc.scratch[c][i] = x[c];
  }
  const ChannelRun run{n,        base,     base_step, range, range_step,     mix,    mix_step, out_gain,
                       out_step, wet_sign, feedback,  drive, feedback_delay, !encode};
  for (uint32_t c = 0; c < channels; ++c) {
    const float* x = proc.scratch[c].data();
    float* y = block.out[c];
    if (crossfade) {
      run_channel<true>(run, proc.lines[c], proc.sweeps[c], x, y);
    } else if (feedback != 0.0f) {
      run_channel<false, true>(run, proc.lines[c], proc.sweeps[c], x, y);
    } else {
      run_channel<false, false>(run, proc.lines[c], proc.sweeps[c], x, y);
    }
  }
  if (encode) {
    for (uint32_t i = 0; i < n; ++i) {
      out_gain += out_step;
      const float y0 = block.out[0][i];
      const float y1 = block.out[1][i];
      block.out[0][i] = (y0 + y1) * out_gain;
      block.out[1][i] = (y0 - y1) * out_gain;
    }
  }

  std::array<float, 2> out_peak{kSilenceDb, kSilenceDb};
  for (uint32_t c = 0; c < channels; ++c) out_peak[c] = peak_db({block.out[c], n});
  // The editor's meter timer reads them when they moved (silence leaves
  // them be); no raise per block.
  for (uint32_t c = 0; c < 2; ++c) {
    shared.input_peak_db[c].store(in_peak[c], std::memory_order_relaxed);
    shared.output_peak_db[c].store(out_peak[c], std::memory_order_relaxed);
  }
  shared.blocks.beat();
}

}  // namespace orvane::flanger
