#include "plugins/delay/processor.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "common/framework/params_ext.h"

namespace orvane::delay {

namespace {

constexpr double kCrossfadeSeconds = 0.02;
constexpr double kRampSeconds = 0.01;
// What a line holds at most (+48 dBFS): with full feedback and steady input
// the line would otherwise grow without bound.
constexpr float kLineLimit = 256.0f;

double tempo_of(const clap_event_transport_t* transport) {
  if (transport == nullptr || (transport->flags & CLAP_TRANSPORT_HAS_TEMPO) == 0) return kDefaultTempo;
  const double tempo = transport->tempo;
  return std::isfinite(tempo) && tempo > 0.0 ? tempo : kDefaultTempo;
}

uint32_t samples_of(double seconds, double sample_rate) {
  return std::max<uint32_t>(saturating_round<uint32_t>(seconds * sample_rate), 1);
}

}  // namespace

DelayProcessor::DelayProcessor(const DelayShared& shared, double rate, uint32_t max_frames)
    : sample_rate(rate),
      longest(static_cast<size_t>(
          std::ceil(std::max(kLongestMs / 1000.0, kNoteDivisions[12].quarter_notes * 60.0 / kSlowestTempo) * rate))),
      fade_step(1.0f / static_cast<float>(samples_of(kCrossfadeSeconds, rate))) {
  for (dsp::DelayRing& line : lines) line.prepare(longest);
  for (std::vector<float>& v : input) v.assign(max_frames, 0.0f);
  current = next = latest = delay_time_samples(shared.params, nullptr, rate, longest);
  feedback.reset(static_cast<float>(shared.params.get(kFeedback)), samples_of(kRampSeconds, rate));
  mix.reset(static_cast<float>(shared.params.get(kDryWet)), samples_of(kRampSeconds, rate));
}

std::unique_ptr<DelayProcessor> delay_new_processor(const DelayShared& shared, double sample_rate,
                                                    uint32_t max_frames) {
  return std::make_unique<DelayProcessor>(shared, sample_rate, max_frames);
}

size_t delay_time_samples(const ParamStore& params, const clap_event_transport_t* transport, double sample_rate,
                          size_t longest) {
  double seconds;
  if (params.get(kTimeMode) >= 0.5) {
    seconds = kNoteDivisions[note_division_index(params.get(kTimeNote))].quarter_notes * 60.0 / tempo_of(transport);
  } else {
    seconds = params.get(kTimeMs) / 1000.0;
  }
  const double samples = std::round(seconds * sample_rate);
  if (!(samples >= 1.0)) return 1;
  return samples >= static_cast<double>(longest) ? longest : static_cast<size_t>(samples);
}

void delay_reset(DelayProcessor& proc) {
  for (dsp::DelayRing& line : proc.lines) line.clear();
  proc.current = proc.next = proc.latest;
  proc.fading = false;
  proc.fade = 0.0f;
}

void process_block(DelayProcessor& proc, DelayShared& shared, const clap::Process& process) {
  apply_param_events(shared.params, process.in_events(),
                     [&](uint32_t id, bool) { delay_after_host_value(shared, id); });
  push_pending_param_events(shared.params, process.out_events());

  proc.latest = delay_time_samples(shared.params, process.transport(), proc.sample_rate, proc.longest);
  if (!proc.fading && proc.latest != proc.current) {
    proc.next = proc.latest;
    proc.fading = true;
    proc.fade = 0.0f;
  }
  proc.feedback.set_target(static_cast<float>(shared.params.get(kFeedback)));
  proc.mix.set_target(static_cast<float>(shared.params.get(kDryWet)));

  const HostChannels io = host_channels(process.raw());
  const uint32_t frames = process.frames_count();
  const uint32_t channels = io.outputs;
  if (channels == 0) return;
  for (uint32_t c = 0; c < channels; ++c) {
    std::vector<float>& in = proc.input[c];
    if (io.inputs == 0) {
      std::fill_n(in.begin(), frames, 0.0f);
    } else {
      const float* src = io.in[std::min(c, io.inputs - 1)];
      for (uint32_t i = 0; i < frames; ++i) in[i] = dsp::finite_or_zero(src[i]);
    }
  }

  const float* ins[2] = {proc.input[0].data(), proc.input[1].data()};
  delay_render(proc, ins, io.out.data(), channels, frames);
}

void delay_render(DelayProcessor& proc, const float* const* in, float* const* out, uint32_t channels, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) {
    const float fb = proc.feedback.next();
    const float wet = proc.mix.next();
    for (uint32_t c = 0; c < channels; ++c) {
      dsp::DelayRing& line = proc.lines[c];
      const float x = in[c][i];
      float y = line.at(proc.current);
      if (proc.fading) y += proc.fade * (line.at(proc.next) - y);
      line.write(std::clamp(x + fb * y, -kLineLimit, kLineLimit));
      out[c][i] = x + wet * (y - x);
    }
    if (proc.fading) {
      proc.fade += proc.fade_step;
      if (proc.fade >= 1.0f) {
        proc.current = proc.next;
        proc.fade = 0.0f;
        proc.fading = proc.latest != proc.current;
        proc.next = proc.latest;
      }
    }
  }
}

}  // namespace orvane::delay
