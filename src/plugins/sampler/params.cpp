#include "plugins/sampler/params.h"

#include <algorithm>
#include <cmath>

#include "common/dsp/filters/filter_types.h"

namespace orvane::sampler {

namespace {

constexpr uint32_t kCont = CLAP_PARAM_IS_AUTOMATABLE;
constexpr uint32_t kStep = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;

constexpr std::string_view kEgModules[] = {"EG2", "EG3", "EG4", "EG5"};
constexpr std::string_view kLfoModules[] = {"LFO1", "LFO2", "LFO3", "LFO4", "LFO5", "LFO6"};
constexpr std::string_view kModModules[] = {"Mod 1", "Mod 2", "Mod 3", "Mod 4", "Mod 5", "Mod 6"};

struct TableBuilder {
  std::array<ParamSpec, kSamplerParamCount> rows{};
  uint16_t next = 0;
  void add(std::string_view module, std::string_view name, double min, double max, double def, double step,
           uint32_t flags) {
    rows[next] = ParamSpec{name, module, min, max, def, step, flags, next};
    ++next;
  }
  void adsr(std::string_view module, double sustain) {
    add(module, "Attack", 0.0, 10.0, 0.01, 0.01, kCont);
    add(module, "Decay", 0.0, 10.0, 0.2, 0.01, kCont);
    add(module, "Sustain", 0.0, 1.0, sustain, 0.01, kCont);
    add(module, "Release", 0.0, 10.0, 0.3, 0.01, kCont);
  }
  void filter(std::string_view module) {
    add(module, "Type", 0.0, 48.0, 1.0, 1.0, kStep);
    add(module, "Subtype", 0.0, 21.0, 0.0, 1.0, kStep);
    // Step 1 Hz, yet continuous for the host.
    add(module, "Cutoff", 20.0, 20000.0, 20000.0, 1.0, kCont);
    add(module, "Resonance", 0.01, 10.0, 0.7, 0.01, kCont);
    add(module, "EG Amount", -1.0, 1.0, 0.0, 0.01, kCont);
    add(module, "Key Track", 0.0, 1.0, 0.0, 0.01, kCont);
    add(module, "Drive", 0.0, 1.0, 0.0, 0.01, kCont);
    add(module, "Enabled", 0.0, 1.0, 0.0, 1.0, kStep);
  }
};

std::array<ParamSpec, kSamplerParamCount> build_table() {
  TableBuilder b;
  b.add("Master", "Gain", 0.0, 2.0, 1.0, 0.01, kCont);
  b.add("Master", "Pan", -1.0, 1.0, 0.0, 0.01, kCont);
  b.adsr("Amp EG", 1.0);
  b.add("Pitch", "Bend Up", 0.0, 24.0, 2.0, 1.0, kStep);
  b.add("Pitch", "Bend Down", 0.0, 24.0, 2.0, 1.0, kStep);
  b.filter("Filter");
  b.adsr("Filter EG", 0.0);
  for (std::string_view m : kEgModules) b.adsr(m, 1.0);
  for (std::string_view m : kLfoModules) {
    b.add(m, "Rate", 0.01, 20.0, 1.0, 0.01, kCont);
    b.add(m, "Amount", 0.0, 1.0, 0.0, 0.01, kCont);
    b.add(m, "Shape", 0.0, 9.0, 0.0, 1.0, kStep);
    b.add(m, "Enabled", 0.0, 1.0, 1.0, 1.0, kStep);
    b.add(m, "Deform", -1.0, 1.0, 0.0, 0.01, kCont);
    b.add(m, "Phase", 0.0, 1.0, 0.0, 0.01, kCont);
    b.add(m, "Trigger", 0.0, 2.0, 1.0, 1.0, kStep);
    b.add(m, "Unipolar", 0.0, 1.0, 0.0, 1.0, kStep);
    b.add(m, "Sync Mode", 0.0, 1.0, 1.0, 1.0, kStep);
  }
  b.filter("Filter 2");
  for (std::string_view m : kModModules) {
    b.add(m, "Source", 0.0, 24.0, 0.0, 1.0, kStep);
    b.add(m, "Target", 0.0, 6.0, 0.0, 1.0, kStep);
    b.add(m, "Depth", -1.0, 1.0, 0.0, 0.01, kCont);
  }
  return b.rows;
}

// A stored value as a byte: clamped to [0, 255] and truncated (NaN gives 0).
uint8_t byte_of(double v) {
  if (!(v > 0.0)) return 0;
  return static_cast<uint8_t>(std::min(v, 255.0));
}

}  // namespace

ParamTable sampler_param_table() {
  static const std::array<ParamSpec, kSamplerParamCount> table = build_table();
  return table;
}

FilterParams read_filter_params(std::span<const double> values, uint16_t first) {
  FilterParams f;
  f.filter_type = static_cast<uint8_t>(dsp::filter_type_from_u8(byte_of(values[first])));
  f.subtype = std::min<uint8_t>(byte_of(values[first + 1]), 6);
  f.cutoff = static_cast<float>(values[first + 2]);
  f.resonance = static_cast<float>(values[first + 3]);
  f.eg_amount = static_cast<float>(values[first + 4]);
  f.key_tracking = static_cast<float>(values[first + 5]);
  f.vel_tracking = 0.0f;
  f.drive = static_cast<float>(values[first + 6]);
  f.enabled = values[first + 7] >= 0.5;
  return f;
}

LfoParams read_lfo_params(std::span<const double> values, std::size_t k) {
  const std::size_t base = param::kLfo1Rate + param::kLfoStride * std::min<std::size_t>(k, 5);
  LfoParams l;
  l.rate = static_cast<float>(values[base]);
  l.amount = static_cast<float>(values[base + 1]);
  l.shape = std::min<uint8_t>(byte_of(values[base + 2]), 9);
  l.enabled = values[base + 3] >= 0.5;
  l.deform = static_cast<float>(values[base + 4]);
  l.phase = static_cast<float>(values[base + 5]);
  l.trigger = std::min<uint8_t>(byte_of(values[base + 6]), 2);
  l.unipolar = values[base + 7] >= 0.5;
  l.sync_mode = byte_of(values[base + 8]) != 0 ? 1 : 0;
  l.delay = 0.0f;
  l.fade = 0.0f;
  return l;
}

AdsrParams read_adsr_params(std::span<const double> values, uint16_t first) {
  AdsrParams a;
  a.attack = static_cast<float>(values[first]);
  a.decay = static_cast<float>(values[first + 1]);
  a.sustain = static_cast<float>(values[first + 2]);
  a.release = static_cast<float>(values[first + 3]);
  return a;
}

ModRouteTable read_mod_route_params(std::span<const double> values) {
  ModRouteTable table = new_mod_route_table();
  for (std::size_t s = 0; s < 6; ++s) {
    const std::size_t id = param::kMod1Source + 3 * s;
    uint8_t src = byte_of(values[id]);
    uint8_t tgt = byte_of(values[id + 1]);
    if (src < 1 || src > 31) src = 0;
    if (tgt < 1 || tgt > 8) tgt = 0;
    ModRoute& r = table[s];
    const double depth = values[id + 2];
    r.depth = std::isfinite(depth) ? static_cast<float>(std::clamp(depth, -1.0, 1.0)) : 0.0f;
    r.cc = 0;
    r.source = src;
    r.target = tgt;
    r.active = src != 0 && tgt != 0;
  }
  return table;
}

}  // namespace orvane::sampler
