#include "plugins/kick/editor/preview.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "plugins/kick/dsp/osc_modulated.h"
#include "plugins/kick/dsp/noise.h"
#include "plugins/kick/params.h"

namespace orvane::kick {

namespace {

constexpr uint32_t kOscFreqRow = 1;
constexpr uint32_t kOscAmpRow = 2;
constexpr uint32_t kOscFmRow = 4;

bool any_source(const PreviewSources& sources) {
  for (const auto& layer : sources)
    for (bool on : layer)
      if (on) return true;
  return false;
}

void add_into(std::vector<float>& sum, const std::vector<float>& part, float gain) {
  for (size_t i = 0; i < sum.size(); ++i) sum[i] += part[i] * gain;
}

// The sum of n samples spread over exactly kPreviewValues values, linearly
// interpolated.
std::vector<float> resample(const std::vector<float>& sum) {
  constexpr size_t kValues = kPreviewValues;
  const size_t n = sum.size();
  std::vector<float> out(kValues);
  for (size_t j = 0; j < kValues; ++j) {
    const float x = static_cast<float>(j) * static_cast<float>(n - 1) / static_cast<float>(kValues - 1);
    const size_t k = std::min(static_cast<size_t>(std::floor(x)), n - 1);
    const float a = sum[k];
    const float b = k + 1 < n ? sum[k + 1] : a;
    out[j] = a + (x - static_cast<float>(k)) * (b - a);
  }
  return out;
}

}  // namespace

PreviewParams read_preview_params(const ParamStore& params, size_t instrument, const PreviewSources& sources) {
  const uint32_t base = static_cast<uint32_t>(std::min(instrument, kMaxInstruments - 1)) * kRowsPerInstrument;
  const auto value = [&](uint32_t row) { return static_cast<float>(params.get(base + row)); };
  PreviewParams p;
  p.length_ms = value(kRowLength);
  for (uint32_t l = 0; l < 3; ++l) {
    const LayerRows rows = kick_layer_rows(l);
    PreviewParams::Layer& layer = p.layers[l];
    layer.enabled = params.get(base + rows.enabled) > 0.5;
    if (!layer.enabled) continue;
    layer.amp = value(rows.amp);
    const uint32_t osc_rows[2] = {rows.osc0, rows.osc1};
    for (size_t k = 0; k < 2; ++k) {
      if (!sources[l][k]) continue;
      for (uint32_t r = 0; r < 10; ++r) {
        if (r == kOscFmRow) continue;
        layer.osc[k][r] = params.get(base + osc_rows[k] + r);
      }
    }
    if (sources[l][2]) {
      for (uint32_t r = 0; r < 6; ++r) layer.noise[r] = params.get(base + rows.noise + r);
    }
  }
  return p;
}

size_t kick_preview_samples(const KickInstrument& inst, const PreviewParams& params, const PreviewSources& sources) {
  if (!(params.length_ms > 0.0f) || !any_source(sources)) return 0;
  // The rate the instrument's oscillators play at (at least 1 Hz; a rate
  // that is not a number counts as 1 too rather than sizing nothing).
  double rate = inst.layers[0].osc[0].mod.oscillator.sample_rate;
  if (!(rate >= 1.0)) rate = 1.0;
  const double n = std::round(rate * static_cast<double>(params.length_ms) * 0.001);
  return static_cast<size_t>(std::clamp(n, 2.0, static_cast<double>(kPreviewMaxSamples)));
}

std::optional<std::vector<float>> kick_preview_render(const KickInstrument& inst, const PreviewParams& params,
                                                      const PreviewSources& sources) {
  const size_t n = kick_preview_samples(inst, params, sources);
  if (n == 0) return std::nullopt;
  std::vector<float> sum(n, 0.0f);
  std::vector<float> layer_sum(n);
  std::vector<float> source(n);
  for (size_t l = 0; l < 3; ++l) {
    const PreviewParams::Layer& lp = params.layers[l];
    if (!lp.enabled) continue;
    std::fill(layer_sum.begin(), layer_sum.end(), 0.0f);
    for (size_t k = 0; k < 2; ++k) {
      if (!sources[l][k]) continue;
      KickOsc osc = clone_modulated_oscillator(inst.layers[l].osc[k]);
      for (uint32_t r = 0; r < 10; ++r) {
        if (r != kOscFreqRow && r != kOscAmpRow && r != kOscFmRow) apply_kick_oscillator_row(osc, r, lp.osc[k][r]);
      }
      osc.mod.base_freq_hz = std::max(static_cast<float>(lp.osc[k][kOscFreqRow]), 0.1f);
      osc.mod.amplitude = static_cast<float>(lp.osc[k][kOscAmpRow]);
      osc.mod.note = 60;
      std::fill(source.begin(), source.end(), 0.0f);
      dsp::modulated_oscillator_process(osc.mod, std::span<float>(source), n, std::nullopt);
      add_into(layer_sum, source, 1.0f);
    }
    if (sources[l][2]) {
      // A generator of its own, from the start of a hit.
      KickNoise noise = inst.layers[l].noise;
      for (uint32_t r = 0; r < 6; ++r) apply_kick_noise_row(noise, r, lp.noise[r]);
      kick_noise_reset(noise);
      std::fill(source.begin(), source.end(), 0.0f);
      kick_noise_process(noise, source.data(), source.size(), n);
      add_into(layer_sum, source, 1.0f);
    }
    add_into(sum, layer_sum, lp.amp);
  }
  return resample(sum);
}

PreviewKey kick_preview_key(uint64_t kit_generation, size_t instrument, const ParamStore& params,
                            const PreviewSources& sources) {
  return PreviewKey{kit_generation, instrument, read_preview_params(params, instrument, sources), sources};
}

void KickPreviewCache::store(const PreviewKey& key, Preview preview) {
  key_ = key;
  preview_ = std::move(preview);
}

const KickPreviewCache::Preview& KickPreviewCache::get(const PreviewKey& key, const KickInstrument& inst) {
  if (!holds(key)) {
    ++renders_;
    store(key, kick_preview_render(inst, key.params, key.sources));
  }
  return preview_;
}

PreviewJob KickPreviewScheduler::start(const PreviewKey& key, std::shared_ptr<const KickInstrument> copy) {
  running_ = key;
  running_serial_ = ++next_serial_;
  return [serial = running_serial_, key, copy] {
    return PreviewResult{serial, key, kick_preview_render(*copy, key.params, key.sources)};
  };
}

std::optional<PreviewJob> KickPreviewScheduler::request(const PreviewKey& key, KickInstrument inst) {
  return request(key, std::make_shared<const KickInstrument>(std::move(inst)));
}

std::optional<PreviewJob> KickPreviewScheduler::request(const PreviewKey& key,
                                                        std::shared_ptr<const KickInstrument> inst) {
  if (running_) {
    if (*running_ == key) {
      // Back to what is being rendered: nothing older needs to follow it.
      waiting_key_.reset();
      waiting_inst_.reset();
    } else {
      waiting_key_ = key;
      waiting_inst_ = std::move(inst);
    }
    return std::nullopt;
  }
  if (shown_.holds(key)) return std::nullopt;
  return start(key, std::move(inst));
}

std::optional<PreviewJob> KickPreviewScheduler::finished(PreviewResult result) {
  if (!running_ || result.serial != running_serial_) return std::nullopt;
  running_.reset();
  shown_.store(result.key, std::move(result.preview));
  if (!waiting_key_) return std::nullopt;
  const PreviewKey key = *std::exchange(waiting_key_, std::nullopt);
  std::shared_ptr<const KickInstrument> inst = std::exchange(waiting_inst_, nullptr);
  if (shown_.holds(key)) return std::nullopt;
  return start(key, std::move(inst));
}

}  // namespace orvane::kick
