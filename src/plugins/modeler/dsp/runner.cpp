#include "plugins/modeler/dsp/runner.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "common/base/numeric.h"

namespace orvane::modeler {

SampleRing::SampleRing(std::size_t capacity_pow2)
    : buffer_(capacity_pow2), mask_(capacity_pow2 ? capacity_pow2 - 1 : 0) {}

namespace {

double sinc(double u) {
  if (std::fabs(u) < 1e-12) return 1.0;
  const double x = std::numbers::pi * u;
  return std::sin(x) / x;
}

uint32_t latency_of(const ModelRunner& r) {
  if (r.host_rate == r.model_rate) return 0;
  const double n = r.out_resampler.half_width + 1;
  const double v = std::ceil((n - 1) * r.in_resampler.step + r.in_resampler.half_width + 1);
  return v <= 0.0 ? 0 : saturating_cast<uint32_t>(v);
}

void prime(ModelRunner& r) {
  if (r.host_rate == r.model_rate) return;
  const uint32_t n = r.out_resampler.half_width + 1;
  for (uint32_t i = 0; i < r.runner_latency; ++i) r.in_resampler.push(0.0f);
  for (uint32_t taken = 0; taken < n;) {
    if (r.in_resampler.output.empty()) {
      r.in_resampler.push(0.0f);
      continue;
    }
    r.in_resampler.output.drop_front();
    ++taken;
  }
  for (uint32_t i = 0; i < n; ++i) r.out_resampler.push(0.0f);
}

void set_rates(ModelRunner& r) {
  const double host = std::max(r.host_rate, 1.0f), model = std::max(r.model_rate, 1.0f);
  r.in_resampler.set_rates(host, model);
  r.out_resampler.set_rates(model, host);
  r.in_resampler.reset();
  r.out_resampler.reset();
  r.runner_latency = latency_of(r);
  prime(r);
}

}  // namespace

StreamingResampler::StreamingResampler() : history(kHistory, 0.0f) { weights.reserve(kMaxPhases * kTaps); }

void StreamingResampler::set_rates(double input_rate, double output_rate, bool tabulate) {
  const double in = std::max(input_rate, 1.0), out = std::max(output_rate, 1.0);
  step = in / out;
  phases = 0;
  constexpr double kLargest = 4294967295.0;
  if (!tabulate || in != std::floor(in) || out != std::floor(out) || in > kLargest || out > kLargest) return;
  const auto in_whole = static_cast<uint64_t>(in), out_whole = static_cast<uint64_t>(out);
  const uint64_t common = std::gcd(in_whole, out_whole);
  const uint64_t den = out_whole / common, num = in_whole / common;
  if (den > kMaxPhases || num / den > kHistory / 4) return;
  phases = static_cast<uint32_t>(den);
  step_whole = static_cast<uint32_t>(num / den);
  step_phase = static_cast<uint32_t>(num % den);
  if (in == table_input_rate && out == table_output_rate && weights.size() == std::size_t{phases} * kTaps) return;
  // Within the capacity reserved at construction: no allocation.
  weights.resize(std::size_t{phases} * kTaps);
  const double a = half_width;
  for (uint32_t p = 0; p < phases; ++p) {
    const double frac = static_cast<double>(p) / static_cast<double>(phases);
    for (uint32_t k = 0; k < kTaps; ++k) {
      // Tap k reads input whole - 11 + k, at distance frac + 11 - k.
      const double t = frac + static_cast<double>(kHalfWidth - 1) - static_cast<double>(k);
      weights[std::size_t{p} * kTaps + k] = std::fabs(t) >= a ? 0.0 : sinc(t) * sinc(t / a);
    }
  }
  table_input_rate = in;
  table_output_rate = out;
}

void StreamingResampler::reset() {
  position = 0.0;
  whole = 0;
  phase = 0;
  base = -static_cast<int64_t>(half_width);
  history_start = 0;
  history_size = half_width;
  std::fill_n(history.begin(), half_width, 0.0f);
  output.clear();
}

void StreamingResampler::rebase() {
  if (base <= 0) return;
  position -= static_cast<double>(base);
  whole -= base;
  base = 0;
}

void StreamingResampler::push(float x) {
  if (history_size < kHistory) {
    if (history_start + history_size == kHistory) {
      std::copy_n(history.begin() + static_cast<std::ptrdiff_t>(history_start), history_size, history.begin());
      history_start = 0;
    }
    history[history_start + history_size++] = x;
  }
  const int64_t last = base + static_cast<int64_t>(history_size) - 1;
  if (phases != 0) {
    emit_tabled(last);
  } else {
    emit_direct(last);
  }
  const int64_t from = phases != 0 ? whole : saturating_cast<int64_t>(std::floor(position));
  const int64_t keep_from = from - static_cast<int64_t>(half_width) - 2;
  if (base < keep_from) {
    const auto drop = static_cast<std::size_t>(std::min<int64_t>(keep_from - base, static_cast<int64_t>(history_size)));
    history_start += drop;
    history_size -= drop;
    base += static_cast<int64_t>(drop);
  }
}

void StreamingResampler::emit_direct(int64_t last) {
  const double a = half_width;
  const int64_t length = static_cast<int64_t>(history_size);
  while (static_cast<double>(last) >= position + a) {
    const int64_t c = saturating_cast<int64_t>(std::floor(position));
    double sum = 0.0;
    for (int64_t j = c - static_cast<int64_t>(half_width) + 1; j <= c + static_cast<int64_t>(half_width); ++j) {
      const double t = position - static_cast<double>(j);
      if (std::fabs(t) >= a) continue;
      const double w = sinc(t) * sinc(t / a);
      if (w == 0.0) continue;
      if (j >= base && j < base + length) sum += w * history[history_start + static_cast<std::size_t>(j - base)];
    }
    output.push(static_cast<float>(sum));
    position += step;
  }
}

void StreamingResampler::emit_tabled(int64_t last) {
  const int64_t a = half_width;
  const int64_t length = static_cast<int64_t>(history_size);
  // The next output needs the input up to its position + a.
  while (whole + a < last || (whole + a == last && phase == 0)) {
    const double* w = weights.data() + std::size_t{phase} * kTaps;
    const int64_t first = whole - a + 1;
    double sum = 0.0;
    if (first >= base && first + kTaps <= base + length) {
      // Four partial sums side by side, so the adds do not wait on one another.
      const float* h = history.data() + history_start + static_cast<std::size_t>(first - base);
      double part[4] = {0.0, 0.0, 0.0, 0.0};
      for (uint32_t k = 0; k < kTaps; k += 4) {
        for (uint32_t l = 0; l < 4; ++l) part[l] += w[k + l] * static_cast<double>(h[k + l]);
      }
      sum = (part[0] + part[1]) + (part[2] + part[3]);
    } else {
      for (uint32_t k = 0; k < kTaps; ++k) {
        const int64_t j = first + k;
        if (j >= base && j < base + length) sum += w[k] * history[history_start + static_cast<std::size_t>(j - base)];
      }
    }
    output.push(static_cast<float>(sum));
    whole += step_whole;
    phase += step_phase;
    if (phase >= phases) {
      phase -= phases;
      ++whole;
    }
  }
}

std::unique_ptr<ModelRunner> runner_new(std::unique_ptr<NamModel> model, float host_rate) {
  auto r = std::make_unique<ModelRunner>();
  r->model_rate = model->sample_rate.value_or(48000.0f);
  r->host_rate = host_rate;
  r->model = std::move(model);
  r->mid.assign(kModelBlock, 0.0f);
  r->mid_out.assign(kModelBlock, 0.0f);
  set_rates(*r);
  return r;
}

void runner_set_host_rate(ModelRunner& runner, float host_rate) {
  if (host_rate == runner.host_rate) return;
  runner.host_rate = host_rate;
  set_rates(runner);
}

void runner_reset(ModelRunner& runner) {
  model_reset(*runner.model);
  set_rates(runner);
}

void runner_process(ModelRunner& r, std::span<const float> input, std::span<float> output) {
  if (r.host_rate == r.model_rate) {
    model_process(*r.model, input, output);
    return;
  }
  const double per_host = std::max(r.model_rate, 1.0f) / static_cast<double>(std::max(r.host_rate, 1.0f));
  // Host samples per piece such that their model-rate samples fit `mid` and
  // the host-rate samples they give back fit the output ring.
  const std::size_t piece = std::clamp<std::size_t>(
      saturating_cast<std::size_t>((static_cast<double>(r.mid.size()) - 2.0) / (per_host + 1e-9)), 1, kModelBlock);
  const std::size_t n_out = output.size();
  float last = 0.0f;
  for (std::size_t at = 0; at < std::max(input.size(), n_out);) {
    const std::size_t end = std::min(at + piece, std::max(input.size(), n_out));
    std::size_t mid_n = 0;
    for (std::size_t i = at; i < std::min(end, input.size()); ++i) {
      r.in_resampler.push(input[i]);
      while (!r.in_resampler.output.empty()) {
        const float v = r.in_resampler.output.pop();
        if (mid_n < r.mid.size()) r.mid[mid_n++] = v;
      }
    }
    if (mid_n > 0) {
      model_process(*r.model, std::span<const float>(r.mid.data(), mid_n), std::span<float>(r.mid_out.data(), mid_n));
      for (std::size_t i = 0; i < mid_n; ++i) r.out_resampler.push(r.mid_out[i]);
    }
    for (std::size_t i = at; i < std::min(end, n_out); ++i) {
      if (!r.out_resampler.output.empty()) last = r.out_resampler.output.pop();
      output[i] = last;
    }
    at = end;
  }
  // Keep the positions small however long the plug-in runs.
  r.in_resampler.rebase();
  r.out_resampler.rebase();
}

}  // namespace orvane::modeler
