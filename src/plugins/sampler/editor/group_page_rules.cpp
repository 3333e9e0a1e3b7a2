#include <cmath>

#include "plugins/sampler/editor/group_page.h"
#include "plugins/sampler/editor/page_values.h"
#include "plugins/sampler/editor/worker.h"
#include "plugins/sampler/editor/zone_page.h"
#include "plugins/sampler/instrument_build.h"

namespace orvane::sampler::editor {

namespace {

// The group the page shows, changed by `change` in a copy of the list,
// published and played. The page edits the group it shows, whatever the zone
// list last marked.
template <typename F>
void change_shown_group(State& s, F&& change) {
  if (!s.open_group) return;
  GroupList copy = *s.shared->group_list();
  for (SamplerGroup& g : copy) {
    if (g.name != *s.open_group) continue;
    if (!change(g)) return;
    sampler_publish_lists(*s.shared, nullptr, std::make_shared<const GroupList>(std::move(copy)), false);
    s.worker->request_build(true);
    return;
  }
}

AdsrParams new_envelope() {
  AdsrParams eg{};
  eg.attack = 0.01f;
  eg.decay = 0.2f;
  eg.sustain = 1.0f;
  eg.release = 0.3f;
  return eg;
}

LfoParams& ensure_lfo(std::optional<LfoParams>& lfo) {
  if (!lfo) {
    LfoParams l{};
    l.rate = 1.0f;
    l.amount = 0.0f;
    l.shape = 0;
    l.enabled = false;
    l.trigger = 1;
    l.sync_mode = 0;
    l.unipolar = false;
    lfo = l;
  }
  return *lfo;
}

FilterParams& ensure_filter(std::optional<FilterParams>& f) {
  if (!f) {
    FilterParams p{};
    p.cutoff = 20000.0f;
    p.resonance = 0.7f;
    p.filter_type = 1;
    p.subtype = 0;
    p.enabled = false;
    f = p;
  }
  return *f;
}

std::optional<uint8_t>& keyswitch(SamplerGroup& g, uint8_t field) {
  switch (field) {
    case kGroupSwLast: return g.sw_last;
    case kGroupSwDown: return g.sw_down;
    case kGroupSwUp: return g.sw_up;
    case kGroupSwPrevious: return g.sw_previous;
    default: return g.sw_default;
  }
}

}  // namespace

AdsrParams shown_envelope(const std::optional<AdsrParams>& eg) {
  if (eg) return *eg;
  AdsrParams shown{};
  shown.attack = 0.01f;
  shown.decay = 0.0f;
  shown.sustain = 1.0f;
  shown.release = 0.05f;
  return shown;
}

void group_page_update(State& s, const msg::GroupValueChanged& m) {
  if (!std::isfinite(m.value) || m.field > kGroupSwDefault) return;
  const double v = m.value;
  change_shown_group(s, [&](SamplerGroup& g) {
    switch (m.field) {
      case kGroupPoly: g.poly_limit = round_u64(v); break;
      case kGroupExclusive: g.exclusive_group = static_cast<uint8_t>(round_clamped(v, 0, 255)); break;
      case kGroupGain: g.gain_db = clamp_float(v, -96, 24); break;
      case kGroupPan: g.pan = clamp_float(v / 100, -1, 1); break;
      // A bus that changes the port count is rescanned by the publish itself.
      case kGroupOutput: g.output = static_cast<uint16_t>(round_clamped(v, 0, kMaxOutputBuses - 1)); break;
      default: {
        // The knob's minimum, -1, means off.
        const int64_t r = round_clamped(v, INT32_MIN, INT32_MAX);
        keyswitch(g, m.field) = r >= 0 && r <= 127 ? std::optional<uint8_t>(static_cast<uint8_t>(r)) : std::nullopt;
        break;
      }
    }
    return true;
  });
}

void group_page_update(State& s, const msg::GroupEnvChanged& m) {
  if (!std::isfinite(m.value) || m.field > kEnvVelTracking) return;
  const double v = m.value;
  change_shown_group(s, [&](SamplerGroup& g) {
    if (m.field < kEnvLfoRate) {
      std::optional<AdsrParams>& eg = m.field < kEnvFilterAttack ? g.eg1_params : g.eg2_params;
      if (!eg) eg = new_envelope();
      switch (m.field % 4) {
        case 0: eg->attack = static_cast<float>(std::max(v, 0.0)); break;
        case 1: eg->decay = static_cast<float>(std::max(v, 0.0)); break;
        case 2: eg->sustain = clamp_float(v, 0, 1); break;
        default: eg->release = static_cast<float>(std::max(v, 0.0)); break;
      }
    } else if (m.field < kEnvCutoff) {
      LfoParams& lfo = ensure_lfo(g.lfo_params[(m.field - kEnvLfoRate) / 2]);
      // The amount is stored as given: an LFO's depth has no fixed limit.
      if ((m.field - kEnvLfoRate) % 2 == 0) {
        lfo.rate = static_cast<float>(std::max(v, 0.0));
      } else {
        lfo.amount = m.value;
      }
      lfo.enabled = true;
    } else {
      // These edits do not switch the filter on.
      FilterParams& f = ensure_filter(g.filter_params);
      switch (m.field) {
        case kEnvCutoff: f.cutoff = static_cast<float>(std::max(v, 20.0)); break;
        case kEnvResonance: f.resonance = clamp_float(v, 0, 1); break;
        case kEnvKeyTracking: f.key_tracking = clamp_float(v / 100, 0, 1); break;
        default: f.vel_tracking = clamp_float(v, -9600, 9600); break;
      }
    }
    return true;
  });
}

void group_page_update(State& s, const msg::GroupKeyswitchRange& m) {
  if (!std::isfinite(m.low) || !std::isfinite(m.high)) return;
  const auto a = static_cast<uint8_t>(round_clamped(m.low, 0, 127));
  const auto b = static_cast<uint8_t>(round_clamped(m.high, 0, 127));
  change_shown_group(s, [&](SamplerGroup& g) {
    if (a == b) {
      g.sw_lolast.reset();
      g.sw_hilast.reset();
    } else {
      g.sw_lolast = std::min(a, b);
      g.sw_hilast = std::max(a, b);
    }
    return true;
  });
}

void group_page_update(State& s, const msg::GroupLfoShapeSelected& m) {
  const std::size_t n = std::clamp<std::size_t>(m.lfo, 1, 4);
  change_shown_group(s, [&](SamplerGroup& g) {
    LfoParams& lfo = ensure_lfo(g.lfo_params[n - 1]);
    lfo.shape = m.shape;
    lfo.enabled = true;
    return true;
  });
}

void group_page_update(State& s, const msg::GroupFilterTypeSelected& m) {
  change_shown_group(s, [&](SamplerGroup& g) {
    FilterParams& f = ensure_filter(g.filter_params);
    f.filter_type = m.code;
    f.enabled = true;
    return true;
  });
}

void group_page_update(State& s, const msg::GroupFilterSubtypeSelected& m) {
  change_shown_group(s, [&](SamplerGroup& g) {
    FilterParams& f = ensure_filter(g.filter_params);
    f.subtype = m.code;
    f.enabled = true;
    return true;
  });
}

void group_page_update(State& s, const msg::GroupKeyswitchLabelChanged& m) {
  change_shown_group(s, [&](SamplerGroup& g) {
    g.sw_label = m.text.empty() ? std::nullopt : std::optional<std::string>(m.text);
    return true;
  });
}

void group_page_update(State& s, const msg::GroupOpcodesChanged& m) {
  s.opcode_text = m.text;
  change_shown_group(s, [&](SamplerGroup& g) {
    g.extra_sfz_opcodes = parse_opcode_text(m.text);
    return true;
  });
}

void group_page_update(State& s, const msg::GroupEnvTabSelected& m) { s.group_env_tab = m.index; }
void group_page_update(State& s, const msg::GroupLfoTabSelected& m) { s.group_lfo_tab = m.index; }

}  // namespace orvane::sampler::editor
