#include "plugins/stereo/processor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/base/numeric.h"
#include "common/dsp/finite.h"
#include "common/framework/params_ext.h"

namespace orvane::stereo {

namespace {

constexpr double kLongestDelayMs = 20.0;
constexpr float kRampSeconds = 0.01f;
constexpr std::array<double, kDecorrelators> kDecorrelatorMs = {1.73, 2.89, 4.31};
constexpr float kDecorrelatorG = 0.6f;
constexpr uint32_t kGainIds[kBands] = {kLowGain, kMidGain, kHighGain};
constexpr uint32_t kDelayIds[kBands] = {kLowDelay, kMidDelay, kHighDelay};
constexpr uint32_t kSoloIds[kBands] = {kSoloLow, kSoloMid, kSoloHigh};

double value(const ParamStore& params, uint32_t id) {
  const double v = params.get(id);
  const ParamSpec& spec = stereo_param_table()[id];
  return std::isfinite(v) ? std::clamp(v, spec.min, spec.max) : spec.default_value;
}

struct Settings {
  float x1, x2;
  std::array<std::array<float, 2>, kBands> delay;
  std::array<float, kBands> side_gain;
  std::array<bool, kBands> solo;
  bool any_solo;
  uint32_t monitor;
  float character;
  float focus_coeff;
  float volume;
};

Settings settings_of(const ParamStore& params, double rate) {
  Settings s{};
  const double top = 0.45 * rate;
  s.x1 = static_cast<float>(std::min(value(params, kX1), top));
  s.x2 = static_cast<float>(std::clamp(value(params, kX2), static_cast<double>(s.x1), std::max(top, 1.0 * s.x1)));
  const double strength = value(params, kStrength);
  const double boost = value(params, kBoost);
  s.any_solo = false;
  for (uint32_t b = 0; b < kBands; ++b) {
    const double ms = (value(params, kDelayIds[b]) - 50.0) / 50.0 * strength;
    const float samples = static_cast<float>(std::abs(ms) / 1000.0 * rate);
    s.delay[b][0] = ms < 0.0 ? samples : 0.0f;
    s.delay[b][1] = ms > 0.0 ? samples : 0.0f;
    s.side_gain[b] = static_cast<float>(value(params, kGainIds[b]) / 50.0 * boost);
    s.solo[b] = value(params, kSoloIds[b]) >= 0.5;
    s.any_solo = s.any_solo || s.solo[b];
  }
  const double mode = value(params, kMonitorMode);
  s.monitor = mode >= 1.5 ? 2 : mode >= 0.5 ? 1 : 0;
  s.character = static_cast<float>(value(params, kAmount) * (2.0 * value(params, kDensity) - 1.0));
  const double focus_hz = std::min(100.0 * std::exp2(7.0 * value(params, kFocus)), top);
  s.focus_coeff = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * focus_hz / rate));
  s.volume = static_cast<float>(std::pow(10.0, value(params, kVolume) / 20.0));
  return s;
}

}  // namespace

StereoProcessor::StereoProcessor(const StereoShared& shared, double rate, uint32_t) : sample_rate(rate) {
  const size_t longest = static_cast<size_t>(std::ceil(kLongestDelayMs / 1000.0 * rate)) + 4;
  for (auto& pair : band_line)
    for (dsp::DelayRing& line : pair) line.prepare(longest);
  for (uint32_t k = 0; k < kDecorrelators; ++k) {
    decorrelator_length[k] = std::max<size_t>(1, saturating_round<size_t>(kDecorrelatorMs[k] / 1000.0 * rate));
    decorrelator[k].prepare(decorrelator_length[k] + 1);
  }
  // About 20 ms of delay per second of glide: a slight bend, no click.
  delay_glide = static_cast<float>(0.02);
  const uint32_t ramp = std::max<uint32_t>(1, saturating_round<uint32_t>(kRampSeconds * rate));
  const Settings s = settings_of(shared.params, rate);
  const float splits[2] = {s.x1, s.x2};
  for (auto& sp : splitter) sp.set_splits(splits, static_cast<float>(rate));
  split_low = s.x1;
  split_high = s.x2;
  delay = delay_target = s.delay;
  for (uint32_t b = 0; b < kBands; ++b) side_gain[b].reset(s.side_gain[b], ramp);
  focus_coeff = s.focus_coeff;
  character.reset(s.character, ramp);
  volume.reset(s.volume, ramp);
}

std::unique_ptr<StereoProcessor> stereo_new_processor(const StereoShared& shared, double sample_rate,
                                                      uint32_t max_frames) {
  return std::make_unique<StereoProcessor>(shared, sample_rate, max_frames);
}

void stereo_render(StereoProcessor& p, const ParamStore& params, const SectionSwitches& on, const float* const* in,
                   float* const* out, uint32_t frames) {
  const Settings s = settings_of(params, p.sample_rate);
  if (s.x1 != p.split_low || s.x2 != p.split_high) {
    const float splits[2] = {s.x1, s.x2};
    for (auto& sp : p.splitter) sp.set_splits(splits, static_cast<float>(p.sample_rate));
    p.split_low = s.x1;
    p.split_high = s.x2;
  }
  p.delay_target = s.delay;
  if (!on.delay) p.delay = s.delay;  // a section switched back on starts where it stands
  for (uint32_t b = 0; b < kBands; ++b) p.side_gain[b].set_target(s.side_gain[b]);
  p.focus_coeff = s.focus_coeff;
  p.character.set_target(s.character);
  p.volume.set_target(s.volume);

  for (uint32_t i = 0; i < frames; ++i) {
    const float l = dsp::finite_or_zero(in[0][i]);
    const float r = dsp::finite_or_zero(in[1][i]);
    double lb[dsp::LinkwitzRileySplitter::kMaxBands];
    double rb[dsp::LinkwitzRileySplitter::kMaxBands];
    p.splitter[0].split(l, kBands, true, lb);
    p.splitter[1].split(r, kBands, true, rb);
    float mid = 0.0f, side = 0.0f;
    for (uint32_t b = 0; b < kBands; ++b) {
      float bl = static_cast<float>(lb[b]);
      float br = static_cast<float>(rb[b]);
      auto& lines = p.band_line[b];
      lines[0].write(bl);
      lines[1].write(br);
      if (on.delay) {
        for (uint32_t c = 0; c < 2; ++c)
          p.delay[b][c] = dsp::glide_toward(p.delay[b][c], p.delay_target[b][c], p.delay_glide);
        bl = lines[0].at_fractional(static_cast<double>(p.delay[b][0]) + 1.0);
        br = lines[1].at_fractional(static_cast<double>(p.delay[b][1]) + 1.0);
      }
      const float gain = p.side_gain[b].next();
      if (s.any_solo && !s.solo[b]) continue;
      const float m = 0.5f * (bl + br);
      float sd = 0.5f * (bl - br);
      if (on.gain) sd *= gain;
      mid += m;
      side += sd;
    }
    const float amount = p.character.next();
    if (on.character) {
      float d = side;
      for (uint32_t k = 0; k < kDecorrelators; ++k) {
        dsp::DelayRing& ring = p.decorrelator[k];
        const float delayed = ring.at(p.decorrelator_length[k]);
        const float w = d + kDecorrelatorG * delayed;
        ring.write(w);
        d = delayed - kDecorrelatorG * w;
      }
      p.focus_low += p.focus_coeff * (d - p.focus_low);
      side += amount * (d - p.focus_low);
    }
    float out_l, out_r;
    switch (s.monitor) {
      case 1: out_l = out_r = mid; break;
      case 2: out_l = out_r = side; break;
      default: out_l = mid + side; out_r = mid - side;
    }
    const float g = p.volume.next();
    // Right first: with one output buffer for both, the left result stays.
    out[1][i] = g * out_r;
    out[0][i] = g * out_l;
  }
}

void process_block(StereoProcessor& proc, StereoShared& shared, const clap::Process& process) {
  apply_param_events(shared.params, process.in_events(), [](uint32_t, bool) {});
  push_pending_param_events(shared.params, process.out_events());

  const HostChannels io = host_channels(process.raw());
  const uint32_t frames = process.frames_count();
  if (io.outputs == 0) return;
  const float* ins[2];
  if (io.inputs == 0) {
    for (uint32_t c = 0; c < io.outputs; ++c) std::fill_n(io.out[c], frames, 0.0f);
    ins[0] = ins[1] = io.out[0];
  } else {
    ins[0] = io.in[0];
    ins[1] = io.in[std::min<uint32_t>(1, io.inputs - 1)];
  }
  // One output channel takes the left result.
  float* outs[2] = {io.out[0], io.out[io.outputs - 1]};
  stereo_render(proc, shared.params, shared.switches(), ins, outs, frames);
  // A huge input sample overflows the band sums and the decorrelators'
  // feedback; what overflowed would stay in their memories for good.
  dsp::recover_if_not_finite({{outs[0], frames}, {outs[1], frames}}, [&] { reset_processor(proc); });

  // The editor's timer notices a snapshot that differs from the one it drew.
  write_scope(shared.scope, io.out[0], io.out[io.outputs - 1], frames);
}

void reset_processor(StereoProcessor& p) {
  for (auto& sp : p.splitter) sp.clear();
  for (auto& pair : p.band_line)
    for (dsp::DelayRing& line : pair) line.clear();
  for (dsp::DelayRing& ring : p.decorrelator) ring.clear();
  p.focus_low = 0.0f;
  p.delay = p.delay_target;
}

}  // namespace orvane::stereo
