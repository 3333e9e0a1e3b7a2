// The voice's modulation matrix: twelve routes from per-note and controller
// sources to 95 target codes, evaluated every sample into one sum per target.
//
// Routes to the depth targets (71-82) are evaluated first, from the
// unmodulated depths, so a route's depth can be modulated by any route
// (itself included) without the modulation chaining further.
#include <algorithm>
#include <cmath>

#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

namespace {

// Target codes 71..82 modulate the depth of route Mod1..Mod12.
constexpr uint8_t kFirstDepthTarget = 71;
constexpr uint8_t kLastDepthTarget = 82;
// Source codes 5..10 are LFO1..LFO6.
constexpr uint8_t kFirstLfoSource = 5;
constexpr uint8_t kLastLfoSource = 10;

bool is_depth_target(uint8_t target) { return target >= kFirstDepthTarget && target <= kLastDepthTarget; }

// A route whose target is not a stored code (a route without a target keeps
// kSynthNoModTarget) has nowhere to add to.
bool has_target(const SynthModRoute& route) { return route.target < kSynthModTargets; }

// Route depth plus its offset, limited to −1..1; NaN stays NaN (and so is
// never skipped as zero).
float effective_depth(float depth, float offset) { return std::min(std::max(depth + offset, -1.0f), 1.0f); }

// The depth offsets of pass 1: what the depth-target routes add to each
// route's depth, from their own unmodulated depths.
std::array<float, kSynthModRouteCount> depth_offsets(const SynthVoice& voice) {
  std::array<float, kSynthModRouteCount> offset{};
  for (const SynthModRoute& route : voice.settings.mod_routes) {
    if (!route.active || route.depth == 0.0f || !is_depth_target(route.target)) continue;
    const float shaped = route_curve(route.curve, route.depth);
    offset[route.target - kFirstDepthTarget] += voice_mod_source(voice, route.source) * shaped;
  }
  return offset;
}

}  // namespace

float route_curve(uint8_t curve, float depth) {
  constexpr float kLn3 = 1.0986123f;
  const float magnitude = std::fabs(depth);
  // sign(d) is ±1; a NaN depth gives NaN through every shaped magnitude.
  switch (curve) {
    case 1: return std::copysign(1.0f - std::exp(-3.0f * magnitude), depth);
    case 2: return std::copysign(std::log(1.0f + 2.0f * magnitude) / kLn3, depth);
    case 3: return std::copysign(std::sqrt(magnitude), depth);
    case 4: return std::copysign(depth * depth, depth);
    default: return depth;
  }
}

float voice_mod_source(const SynthVoice& voice, uint8_t code) {
  const SynthParams& s = voice.settings;
  switch (code) {
    case 0: return voice.velocity;
    case 1: return (static_cast<float>(voice.note) - 60.0f) / 60.0f;
    case 2: return s.mod_wheel;
    case 3: return s.channel_pressure;
    case 4: return voice.bend;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: return voice.lfo_out[code - kFirstLfoSource];
    case 11: return voice.amp_env_out;
    case 12: return voice.filter_env_out;
    case 14: return voice.note_random;
    case 15: return (voice.note_random + 1.0f) * 0.5f;
    case 16: return voice.note_alternate;
    case 17: return (voice.note_alternate + 1.0f) * 0.5f;
    case 26: return s.breath;
    case 27: return s.expression;
    case 28: return s.sustain_pedal;
    case 29: return s.note_pressure;
    case 30: return voice.gate ? 1.0f : 0.0f;
    case 31: return s.note_brightness;
    case 32: return s.release_velocity;
    case 33: return 1.0f;
    case 34: return s.note_volume;
    case 35: return s.note_pan;
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41: return voice.scene_lfo_in[code - 36];
    case 42: return voice.key_low;
    case 43: return voice.key_high;
    case 44: return voice.key_last;
    default: return 0.0f;  // not a source; routes never hold one
  }
}

void voice_mod_sums(const SynthVoice& voice, std::array<float, kModSums>& sums) {
  sums.fill(0.0f);
  const std::array<float, kSynthModRouteCount> offset = depth_offsets(voice);
  for (std::size_t t = 0; t < offset.size(); ++t) sums[kFirstDepthTarget + t] = offset[t];

  const auto& routes = voice.settings.mod_routes;
  for (std::size_t r = 0; r < routes.size(); ++r) {
    const SynthModRoute& route = routes[r];
    if (!route.active || !has_target(route) || is_depth_target(route.target)) continue;
    const float depth = effective_depth(route.depth, offset[r]);
    if (depth == 0.0f) continue;
    sums[route.target] += voice_mod_source(voice, route.source) * route_curve(route.curve, depth);
  }
}

bool voice_reads_scene_lfos(const SynthParams& settings) {
  return std::any_of(settings.mod_routes.begin(), settings.mod_routes.end(),
                     [](const SynthModRoute& r) { return r.active && r.source >= 36 && r.source <= 41; });
}

bool voice_has_route(const SynthVoice& voice, uint8_t source, uint8_t target) {
  return std::any_of(voice.settings.mod_routes.begin(), voice.settings.mod_routes.end(),
                     [&](const SynthModRoute& r) { return r.active && r.source == source && r.target == target; });
}

std::size_t voice_lfo_modulation_entries(const SynthVoice& voice, LfoMatrixEntries& out) {
  const auto& routes = voice.settings.mod_routes;
  // Most patches route no LFO: nothing to shape or look up.
  const bool any = std::any_of(routes.begin(), routes.end(), [](const SynthModRoute& r) {
    return r.active && r.source >= kFirstLfoSource && r.source <= kLastLfoSource;
  });
  if (!any) return 0;
  std::size_t count = 0;
  const std::array<float, kSynthModRouteCount> offset = depth_offsets(voice);
  for (std::size_t r = 0; r < routes.size(); ++r) {
    const SynthModRoute& route = routes[r];
    const bool lfo_source = route.source >= kFirstLfoSource && route.source <= kLastLfoSource;
    if (!route.active || !lfo_source || !has_target(route)) continue;
    const float depth = effective_depth(route.depth, offset[r]);
    if (depth == 0.0f) continue;
    // Unlike the render's sums, a route to a depth target lands in its
    // column here too: the display shows what each LFO moves.
    const std::size_t row = route.source - kFirstLfoSource;
    const float shaped = route_curve(route.curve, depth);
    const auto index = static_cast<uint16_t>(row * kSynthModTargets + route.target);
    // Routes to one cell add up in route order, from 0, as in the matrix.
    std::size_t e = 0;
    while (e < count && out[e].index != index) ++e;
    if (e == count) out[count++] = {index, 0.0f};
    out[e].value += voice_mod_source(voice, route.source) * shaped;
  }
  return count;
}

void voice_lfo_modulation_matrix(const SynthVoice& voice, std::span<float, kLfoMatrixSize> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  LfoMatrixEntries entries;
  const std::size_t count = voice_lfo_modulation_entries(voice, entries);
  for (std::size_t e = 0; e < count; ++e) out[entries[e].index] = entries[e].value;
}

}  // namespace orvane::synth
