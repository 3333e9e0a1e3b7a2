// The kick editor's envelope canvas (pointer gestures becoming point edits,
// the edit rules, grid labels) and its waveform preview (render length,
// resampling, the cache that renders only when what it reads moves).
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "plugins/kick/dsp/osc_modulated.h"
#include "plugins/kick/editor/envelope_canvas.h"
#include "plugins/kick/editor/envelope_view.h"
#include "plugins/kick/editor/preview.h"
#include "plugins/kick/params.h"
#include "plugins/kick/shared_state.h"
#include "ui/compositor.h"
#include "ui/layout_widgets.h"
#include "ui/user_interface.h"
#include "widgets/common.h"
#include "support/pictures.h"

#ifndef ORVANE_GOLDEN_DIR
#error "ORVANE_GOLDEN_DIR must name the directory of the pictures"
#endif

namespace orvane::kick {
namespace {

using dsp::EnvPoint;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::vector<EnvPoint> pts(std::initializer_list<std::pair<float, float>> tv) {
  std::vector<EnvPoint> out;
  for (auto [t, v] : tv) out.push_back(EnvPoint{t, v, 0.33f, 0.0f});
  return out;
}

std::string show(const std::vector<EnvPoint>& points) {
  std::string s;
  for (const EnvPoint& p : points) s += "(" + std::to_string(p.t) + "," + std::to_string(p.v) + ")";
  return s;
}

// ---- the edit rules, as the editor applies a request to the kit ----

struct EditCase {
  const char* name;
  std::vector<EnvPoint> start;
  std::vector<EnvelopeEdit> edits;
  std::vector<EnvPoint> expected;
};

TEST(KickEnvelopeEdits, ApplyKeepsTheEnvelopeRules) {
  using E = EnvelopeEdit;
  const std::vector<EditCase> cases = {
      {"a move clamps to the unit square",
       pts({{0, 1}, {0.5f, 0.5f}, {1, 0}}),
       {E{E::Move, 1.5f, -2.0f, 1}},
       pts({{0, 1}, {1, 0}, {1, 0}})},
      {"a moved point stays out of order until the next addition",
       pts({{0, 1}, {0.25f, 0.5f}, {0.5f, 0.25f}, {1, 0}}),
       {E{E::Move, 0.75f, 0.5f, 1}},
       pts({{0, 1}, {0.75f, 0.5f}, {0.5f, 0.25f}, {1, 0}})},
      {"an addition sorts the moved point back",
       pts({{0, 1}, {0.25f, 0.5f}, {0.5f, 0.25f}, {1, 0}}),
       {E{E::Move, 0.75f, 0.5f, 1}, E{E::Add, 0.125f, 1.0f, 0}},
       pts({{0, 1}, {0.125f, 1}, {0.5f, 0.25f}, {0.75f, 0.5f}, {1, 0}})},
      {"a removal sorts the moved point back",
       pts({{0, 1}, {0.25f, 0.5f}, {0.5f, 0.25f}, {1, 0}}),
       {E{E::Move, 0.75f, 0.5f, 1}, E{E::Remove, 0, 0, 0}},
       pts({{0.5f, 0.25f}, {0.75f, 0.5f}, {1, 0}})},
      {"an added point is stored unclamped",
       pts({{0, 1}, {1, 0}}),
       {E{E::Add, 1.5f, 2.0f, 0}},
       pts({{0, 1}, {1, 0}, {1.5f, 2.0f}})},
      {"an addition at an existing time keeps the existing point",
       pts({{0, 1}, {0.5f, 0.5f}, {1, 0}}),
       {E{E::Add, 0.5f, 0.9f, 0}, E{E::Add, 0.5f + 5e-7f, 0.9f, 0}},
       pts({{0, 1}, {0.5f, 0.5f}, {1, 0}})},
      {"a removal of a middle point",
       pts({{0, 1}, {0.5f, 0.5f}, {1, 0}}),
       {E{E::Remove, 0, 0, 1}},
       pts({{0, 1}, {1, 0}})},
      {"a two-point envelope keeps both",
       pts({{0, 1}, {1, 0}}),
       {E{E::Remove, 0, 0, 0}, E{E::Remove, 0, 0, 1}},
       pts({{0, 1}, {1, 0}})},
      {"requests past the end change nothing",
       pts({{0, 1}, {0.5f, 0.5f}, {1, 0}}),
       {E{E::Move, 0.2f, 0.2f, 3}, E{E::Remove, 0, 0, 3}},
       pts({{0, 1}, {0.5f, 0.5f}, {1, 0}})},
      {"non-finite coordinates change nothing",
       pts({{0, 1}, {1, 0}}),
       {E{E::Add, NAN, 0.5f, 0}, E{E::Add, 0.5f, INFINITY, 0}, E{E::Move, NAN, 0.5f, 0}},
       pts({{0, 1}, {1, 0}})},
  };
  for (const EditCase& c : cases) {
    std::vector<EnvPoint> points = c.start;
    for (const EnvelopeEdit& e : c.edits) apply_envelope_edit(points, e);
    EXPECT_EQ(points, c.expected) << c.name << ": got " << show(points);
  }
}

TEST(KickEnvelopeEdits, AnUnsetOscillatorEnvelopeIsCreatedBeforeTheEdit) {
  KickInstrument inst = kick_instrument_new(48000.0f);
  ASSERT_FALSE(inst.layers[1].osc[1].mod.freq_env.has_value());
  std::vector<EnvPoint>& points = select_kick_envelope(inst, 1, 1, true).points;
  apply_envelope_edit(points, EnvelopeEdit{EnvelopeEdit::Add, 0.5f, 0.25f, 0});
  ASSERT_TRUE(inst.layers[1].osc[1].mod.freq_env.has_value());
  EXPECT_EQ(inst.layers[1].osc[1].mod.freq_env->points, pts({{0, 1}, {0.5f, 0.25f}, {1, 1}}));
  // Layer numbers past the last layer edit the last one; the noise curves
  // belong to the layer, whatever the oscillator flag says.
  EXPECT_EQ(&select_kick_envelope(inst, 3, 7, true), &inst.layers[2].noise.density_env);
  EXPECT_EQ(&select_kick_envelope(inst, 2, 0, true), &inst.layers[0].noise.amp_env);
  EXPECT_EQ(&select_kick_envelope(inst, 9, 0, false), &*inst.layers[0].osc[0].mod.amp_env);
}

// ---- pointer gestures on a 256 × 128 canvas, fed back as the view would ----

constexpr float kW = 256.0f;
constexpr float kH = 128.0f;

struct Step {
  CanvasInput input;
  float x, y;
  int ms;  // event time
};

struct GestureCase {
  const char* name;
  std::vector<EnvPoint> start;
  std::vector<Step> steps;
  std::vector<EnvelopeEdit> edits;  // requests the canvas emits
  std::vector<EnvPoint> expected;   // the envelope after the editor applied them
};

TEST(KickEnvelopeCanvas, GesturesBecomePointEdits) {
  using E = EnvelopeEdit;
  using I = CanvasInput;
  const auto L = I::LeftPressed, R = I::RightPressed, U = I::LeftReleased, M = I::CursorMoved;
  // Point (t, v) sits at x = 256 t, y = 128 (1 − v).
  const std::vector<GestureCase> cases = {
      {"a double click on empty canvas adds a point",
       pts({{0, 1}, {1, 0}}),
       {{L, 64, 32, 0}, {U, 64, 32, 50}, {L, 66, 34, 300}},
       {E{E::Add, 66.0f / 256, 1.0f - 34.0f / 128, 0}},
       pts({{0, 1}, {66.0f / 256, 1.0f - 34.0f / 128}, {1, 0}})},
      {"a second click too late starts a new pair",
       pts({{0, 1}, {1, 0}}),
       {{L, 64, 32, 0}, {L, 64, 32, 351}, {L, 64, 32, 600}},
       {E{E::Add, 0.25f, 0.75f, 0}},
       pts({{0, 1}, {0.25f, 0.75f}, {1, 0}})},
      {"a second click too far away adds nothing",
       pts({{0, 1}, {1, 0}}),
       {{L, 64, 32, 0}, {L, 71, 32, 100}},
       {},
       pts({{0, 1}, {1, 0}})},
      {"a third click starts a new pair",
       pts({{0, 1}, {1, 0}}),
       {{L, 64, 32, 0}, {L, 64, 32, 100}, {L, 64, 64, 200}},
       {E{E::Add, 0.25f, 0.75f, 0}},
       pts({{0, 1}, {0.25f, 0.75f}, {1, 0}})},
      // Leaving the point's circle first only clears the hover; moves follow
      // from the next event on, and stop at the release.
      {"a drag moves the point, clamped at the edge",
       pts({{0, 1}, {0.5f, 0.5f}, {1, 0}}),
       {{M, 128, 64, 0},
        {L, 128, 64, 10},
        {M, 132, 60, 20},
        {M, 300, 32, 30},
        {M, 256, 0, 40},
        {M, 256, 0, 45},
        {U, 300, 0, 50},
        {M, 160, 96, 60}},
       {E{E::Move, 132.0f / 256, 1.0f - 60.0f / 128, 1}, E{E::Move, 1.0f, 1.0f, 1}},
       pts({{0, 1}, {1, 1}, {1, 0}})},
      {"a press drags the earlier of two close points",
       pts({{0, 1}, {0.5f, 0.5f}, {0.51f, 0.5f}, {1, 0}}),
       {{L, 131, 64, 0}, {M, 64, 96, 10}},
       {E{E::Move, 0.25f, 0.25f, 1}},
       pts({{0, 1}, {0.25f, 0.25f}, {0.51f, 0.5f}, {1, 0}})},
      {"entering another point's circle only moves the hover",
       pts({{0, 1}, {0.5f, 0.5f}, {0.53f, 0.5f}, {1, 0}}),
       {{M, 128, 64, 0}, {L, 128, 64, 10}, {M, 139, 64, 20}, {M, 141, 64, 30}},
       {E{E::Move, 141.0f / 256, 0.5f, 1}},
       pts({{0, 1}, {141.0f / 256, 0.5f}, {0.53f, 0.5f}, {1, 0}})},
      {"a right press removes the point",
       pts({{0, 1}, {0.5f, 0.5f}, {1, 0}}),
       {{R, 126, 66, 0}},
       {E{E::Remove, 0, 0, 1}},
       pts({{0, 1}, {1, 0}})},
      {"a two-point envelope keeps both",
       pts({{0, 1}, {1, 0}}),
       {{R, 0, 0, 0}, {R, 250, 128, 10}},
       {E{E::Remove, 0, 0, 0}, E{E::Remove, 0, 0, 1}},
       pts({{0, 1}, {1, 0}})},
      {"a right press on empty canvas does nothing",
       pts({{0, 1}, {1, 0}}),
       {{R, 128, 64, 0}},
       {},
       pts({{0, 1}, {1, 0}})},
      {"presses outside the canvas are ignored",
       pts({{0, 1}, {1, 0}}),
       {{L, -3, 64, 0}, {L, -3, 64, 100}},
       {},
       pts({{0, 1}, {1, 0}})},
  };
  for (const GestureCase& c : cases) {
    std::vector<EnvPoint> points = c.start;
    EnvelopeCanvasState state;
    std::vector<EnvelopeEdit> edits;
    for (const Step& s : c.steps) {
      const CanvasAction a = envelope_canvas_event(points, state, CanvasEvent{s.input, s.x, s.y}, kW, kH,
                                                   Clock::time_point{} + milliseconds(s.ms));
      if (a.edit) {
        edits.push_back(*a.edit);
        apply_envelope_edit(points, *a.edit);
      }
    }
    EXPECT_EQ(edits.size(), c.edits.size()) << c.name;
    for (size_t i = 0; i < std::min(edits.size(), c.edits.size()); ++i) {
      EXPECT_EQ(edits[i].kind, c.edits[i].kind) << c.name << " #" << i;
      EXPECT_FLOAT_EQ(edits[i].t, c.edits[i].t) << c.name << " #" << i;
      EXPECT_FLOAT_EQ(edits[i].v, c.edits[i].v) << c.name << " #" << i;
      if (c.edits[i].kind != EnvelopeEdit::Add) {
        EXPECT_EQ(edits[i].index, c.edits[i].index) << c.name << " #" << i;
      }
    }
    ASSERT_EQ(points.size(), c.expected.size()) << c.name << ": got " << show(points);
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_FLOAT_EQ(points[i].t, c.expected[i].t) << c.name << " point " << i;
      EXPECT_FLOAT_EQ(points[i].v, c.expected[i].v) << c.name << " point " << i;
    }
    EXPECT_FALSE(state.drag_point && c.steps.back().input == CanvasInput::LeftReleased) << c.name;
  }
}

TEST(KickEnvelopeCanvas, PressesAndReleasesAreConsumedAsTheCanvasClaimsThem) {
  const std::vector<EnvPoint> points = pts({{0, 1}, {1, 0}});
  EnvelopeCanvasState state;
  const auto at = [&](CanvasInput in, float x, float y) {
    return envelope_canvas_event(points, state, CanvasEvent{in, x, y}, kW, kH, Clock::time_point{});
  };
  // A press is the canvas's own, on a point or not; moves and releases pass
  // on, so a knob dragged across the canvas still sees them.
  EXPECT_TRUE(at(CanvasInput::LeftPressed, 100, 60).consumed);
  const CanvasAction grab = at(CanvasInput::LeftPressed, 0, 0);
  EXPECT_TRUE(grab.consumed);
  EXPECT_TRUE(grab.redraw);
  EXPECT_EQ(state.drag_point, 0u);
  EXPECT_FALSE(at(CanvasInput::CursorMoved, 50, 50).consumed);
  const CanvasAction release = at(CanvasInput::LeftReleased, -40, -40);
  EXPECT_FALSE(release.consumed);
  EXPECT_TRUE(release.redraw);
  EXPECT_FALSE(state.drag_point);
  EXPECT_FALSE(at(CanvasInput::RightPressed, 100, 60).consumed);
  // A canvas squeezed to nothing maps every cursor to the origin, never NaN.
  const EnvPoint p = envelope_cursor_value(0, 0, 0, 0);
  EXPECT_EQ(p.t, 0.0f);
  EXPECT_EQ(p.v, 1.0f);
}

TEST(KickEnvelopeCanvas, GridAndLengthLabels) {
  const auto labels = [](uint32_t kind, float top) {
    std::vector<std::string> out;
    for (const GridLine& g : envelope_grid_lines(kind, top, 200)) out.push_back(g.label + (g.highlighted ? "*" : ""));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(labels(1, 4000), (V{"4.0 kHz", "3.0 kHz", "2.0 kHz", "1.0 kHz", "0 Hz"}));
  EXPECT_EQ(labels(1, 1200), (V{"1.2 kHz", "900 Hz", "600 Hz", "300 Hz", "0 Hz"}));
  EXPECT_EQ(labels(1, -5), (V{"0 Hz", "0 Hz", "0 Hz", "0 Hz", "0 Hz"}));
  EXPECT_EQ(labels(2, 0), (V{"+1", "+0.5", "0*", "-0.5", "-1"}));
  EXPECT_EQ(labels(7, 0), labels(2, 0));
  EXPECT_EQ(labels(0, 0), (V{"", "", "", ""}));
  const std::vector<GridLine> freq = envelope_grid_lines(1, 4000, 200);
  EXPECT_EQ(freq.front().y, 0.0f);
  EXPECT_EQ(freq.back().y, 200.0f);

  EXPECT_EQ(envelope_length_label(300), "300 ms");
  EXPECT_EQ(envelope_length_label(1500), "1.50 s");
  EXPECT_EQ(envelope_length_label(4000), "4.00 s");
  // Labels stay inside the canvas: below the top, above the bottom, and on
  // a canvas too low for the usual band still within it.
  EXPECT_EQ(envelope_label_y(0, 200), 12.0f);
  EXPECT_EQ(envelope_label_y(200, 200), 196.0f);
  for (float h : {0.0f, 3.0f, 10.0f}) {
    const float y = envelope_label_y(h, h);
    EXPECT_GE(y, 0.0f) << h;
    EXPECT_LE(y, h) << h;
  }
  EXPECT_EQ(envelope_length_label_position("300 ms", 400, 200).x, 400 - 6.5f * 6 - 8);
  EXPECT_EQ(envelope_length_label_position("300 ms", 20, 200).x, 8.0f);
}

// ---- the waveform preview ----

struct PreviewFixture {
  std::shared_ptr<KickSharedState> shared = kick_new_shared_state();
  PreviewSources sources{};

  PreviewFixture() {
    sources[0][0] = true;
    set(3, 300);    // Length, ms
    set(22, 1);     // L1 enabled
    set(23, 0.5);   // L1 amp
    set(35, 2000);  // L1 osc 1 freq
    set(36, 0.8);   // L1 osc 1 amp
  }
  void set(uint32_t id, double v) { kick_set_param(*shared, id, false, v); }
  const KickInstrument& inst() const { return shared->bank.instruments[0]; }
  PreviewKey key() const { return kick_preview_key(shared->bank_generation.load(), 0, shared->params, sources); }
};

TEST(KickPreview, A300MsInstrumentAt48kHzRenders14400SamplesPerSourceInto2048Values) {
  PreviewFixture f;
  const PreviewKey key = f.key();
  ASSERT_EQ(kick_preview_samples(f.inst(), key.params, f.sources), 14400u);

  // The oscillator on its own, 14,400 samples at the preview's settings.
  KickOsc osc = clone_modulated_oscillator(f.inst().layers[0].osc[0]);
  osc.mod.base_freq_hz = 2000.0f;
  osc.mod.amplitude = 0.8f;
  osc.mod.note = 60;
  std::vector<float> src(14400);
  dsp::modulated_oscillator_process(osc.mod, std::span<float>(src), src.size(), std::nullopt);
  ASSERT_GT(*std::max_element(src.begin(), src.end()), 0.5f);

  const std::optional<std::vector<float>> preview = kick_preview_render(f.inst(), key.params, f.sources);
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->size(), 2048u);
  // Both ends are the render's ends and every value lies between the two
  // samples it interpolates, the layer's amp of 0.5 applied
  // (the positions are computed in f32, so the last lands a hair short).
  EXPECT_FLOAT_EQ((*preview)[0], 0.5f * src[0]);
  EXPECT_NEAR((*preview)[2047], 0.5f * src[14399], 1e-3f);
  for (size_t j = 0; j < 2048; ++j) {
    const size_t k = std::min<size_t>(static_cast<size_t>(j * 14399.0 / 2047.0), 14398);
    const float lo = 0.5f * std::min(src[k], src[k + 1]) - 1e-5f;
    const float hi = 0.5f * std::max(src[k], src[k + 1]) + 1e-5f;
    ASSERT_GE((*preview)[j], lo) << j;
    ASSERT_LE((*preview)[j], hi) << j;
  }

  KickPreviewCache cache;
  EXPECT_EQ(cache.get(key, f.inst()), preview);
  EXPECT_EQ(cache.get(key, f.inst()), preview);
  EXPECT_EQ(cache.renders(), 1u);

  // All nine sources: rendering leaves the instrument as it was, so the
  // cached and the uncached render agree to the bit.
  for (uint32_t id : {30u, 32u, 31u, 33u}) f.set(id, 1);
  for (uint32_t id : {46u, 55u, 56u, 68u, 78u, 87u, 88u, 100u, 110u, 119u, 120u}) f.set(id, 0.5);
  for (auto& layer : f.sources) layer = {true, true, true};
  const PreviewKey all = f.key();
  const KickPreviewCache::Preview first = cache.get(all, f.inst());
  EXPECT_EQ(cache.renders(), 2u);
  EXPECT_EQ(first, kick_preview_render(f.inst(), all.params, f.sources));
  EXPECT_NE(first, preview);
}

TEST(KickPreview, OnlyWhatThePreviewReadsRendersAgain) {
  struct Drag {
    const char* name;
    uint32_t id;
    double value;
    bool renders;
  };
  const std::vector<Drag> drags = {
      {"L1 osc 1 FM amount (renders unmodulated)", 38, 0.5, false},
      {"L1 filter cutoff (not the preview's)", 25, 500, false},
      {"output gain", 4, -6, false},
      {"L1 osc 2 waveform (unchecked)", 44, 1, false},
      {"L1 osc 1 phase", 37, 90, true},
      {"L1 osc 1 filter cutoff", 40, 500, true},
      {"L1 osc 1 waveform", 34, 1, true},
      {"L1 osc 2 freq (unchecked)", 45, 3000, false},
      {"L1 noise amp (unchecked)", 55, 0.7, false},
      {"L2 osc 1 freq (unchecked)", 67, 3000, false},
      {"instrument 2's L1 osc 1 freq", 124 + 35, 3000, false},
      {"MIDI channel", 10, 3, false},
      {"L1 osc 1 freq", 35, 3000, true},
      {"L1 osc 1 amp", 36, 0.3, true},
      {"L1 amp", 23, 0.9, true},
      {"length", 3, 150, true},
      {"L1 enabled", 22, 0, true},
  };
  for (const Drag& d : drags) {
    PreviewFixture f;
    KickPreviewCache cache;
    cache.get(f.key(), f.inst());
    const double before = f.shared->params.get(d.id);
    f.set(d.id, d.value);
    ASSERT_NE(f.shared->params.get(d.id), before) << d.name << ": the drag must move the value";
    const PreviewKey key = f.key();
    const KickPreviewCache::Preview& after = cache.get(key, f.inst());
    EXPECT_EQ(cache.renders(), d.renders ? 2u : 1u) << d.name;
    EXPECT_EQ(after, kick_preview_render(f.inst(), key.params, f.sources)) << d.name;
  }

  // The instrument copy and the checked sources are part of the key.
  PreviewFixture f;
  KickPreviewCache cache;
  cache.get(f.key(), f.inst());
  f.sources[0][1] = true;
  cache.get(f.key(), f.inst());
  EXPECT_EQ(cache.renders(), 2u);
  {
    std::lock_guard lock(f.shared->bank_lock);
    f.shared->bank.instruments[0].layers[0].osc[0].mod.amp_env = dsp::Envelope{pts({{0, 1}, {1, 0}})};
    kick_publish_bank_locked(*f.shared);
  }
  cache.get(f.key(), f.inst());
  EXPECT_EQ(cache.renders(), 3u);
  kick_collect_retired(*f.shared);
}

// The kit's instrument keeps the fields it was built with until the kit is
// rebuilt, while the values move on: the preview draws what the values say,
// as a kit rebuilt from them would play it.
TEST(KickPreview, DrawsTheValuesNotTheFieldsTheKitWasBuiltWith) {
  struct Change {
    const char* name;
    std::vector<std::pair<uint32_t, double>> values;
    PreviewSources sources;
  };
  const PreviewSources osc1 = {{{true, false, false}, {}, {}}};
  const PreviewSources noise = {{{false, false, true}, {}, {}}};
  const std::vector<Change> changes = {
      {"square wave", {{34, 1}}, osc1},
      {"start phase", {{37, 90}}, osc1},
      {"low-pass at 300 Hz", {{39, 1}, {40, 300}, {41, 4}}, osc1},
      {"fold-back drive", {{42, 6}, {43, 0.9}}, osc1},
      {"brown noise through a high-pass", {{54, 2}, {55, 0.8}, {57, 3}, {58, 5000}}, noise},
  };
  for (const Change& c : changes) {
    PreviewFixture f;
    f.sources = c.sources;
    const auto before = kick_preview_render(f.inst(), f.key().params, f.sources);
    for (auto [id, v] : c.values) f.set(id, v);
    const PreviewKey key = f.key();
    const auto after = kick_preview_render(f.inst(), key.params, f.sources);
    KickBank rebuilt;
    rebuilt.instruments.push_back(clone_kick_instrument(f.inst()));
    apply_kick_params(rebuilt, f.shared->params);
    const auto want = kick_preview_render(rebuilt.instruments[0], key.params, f.sources);
    ASSERT_TRUE(after && want) << c.name;
    EXPECT_NE(after, before) << c.name;
    EXPECT_EQ(after, want) << c.name;
  }
}

TEST(KickPreview, LayersAndSourcesThatContribute) {
  struct Case {
    const char* name;
    bool l1_enabled;
    std::vector<std::pair<int, int>> checked;
    enum { None, Silent, Sound } expect;
  };
  const std::vector<Case> cases = {
      {"nothing checked: no preview", true, {}, Case::None},
      {"a disabled layer contributes nothing", false, {{0, 0}}, Case::Silent},
      {"a disabled layer's source and an enabled layer without one: silence", true, {{1, 0}}, Case::Silent},
      {"an enabled layer's checked oscillator sounds", true, {{0, 0}, {1, 0}}, Case::Sound},
  };
  for (const Case& c : cases) {
    PreviewFixture f;
    f.set(22, c.l1_enabled ? 1 : 0);
    f.set(30, 0);  // L2 disabled
    f.sources = {};
    for (auto [l, s] : c.checked) f.sources[l][s] = true;
    const PreviewKey key = f.key();
    const auto preview = kick_preview_render(f.inst(), key.params, f.sources);
    if (c.expect == Case::None) {
      EXPECT_FALSE(preview) << c.name;
      continue;
    }
    ASSERT_TRUE(preview) << c.name;
    ASSERT_EQ(preview->size(), 2048u) << c.name;
    const float peak = std::abs(*std::max_element(preview->begin(), preview->end(),
                                                  [](float a, float b) { return std::abs(a) < std::abs(b); }));
    if (c.expect == Case::Silent) {
      EXPECT_EQ(peak, 0.0f) << c.name;
    } else {
      EXPECT_GT(peak, 0.1f) << c.name;
    }
  }
  // A length that is not positive has no preview, however much is checked.
  PreviewFixture f;
  f.shared->params.store_raw(3, 0.0);
  EXPECT_FALSE(kick_preview_render(f.inst(), f.key().params, f.sources));
  // An instrument whose oscillators play at no usable rate still sizes a
  // render of two samples, never a count made from a NaN.
  PreviewFixture g;
  KickInstrument odd = clone_kick_instrument(g.inst());
  for (float rate : {0.0f, NAN}) {
    odd.layers[0].osc[0].mod.oscillator.sample_rate = rate;
    EXPECT_EQ(kick_preview_samples(odd, g.key().params, g.sources), 2u) << rate;
  }
}

TEST(KickPreview, RendersRunOneAtATimeOffTheWindowThreadAndTheNewestRequestWins) {
  PreviewFixture f;
  const auto key_at = [&](double hz) {
    f.set(35, hz);
    return f.key();
  };
  const PreviewKey k1 = key_at(2000), k2 = key_at(3000), k3 = key_at(4000);
  const auto copy = [&] { return clone_kick_instrument(f.inst()); };
  // A job runs on a thread of its own, as a worker would run it.
  const auto run = [](const PreviewJob& job) {
    PreviewResult r;
    std::thread worker([&] { r = job(); });
    worker.join();
    return r;
  };

  KickPreviewScheduler s;
  std::optional<PreviewJob> j1 = s.request(k1, copy());
  ASSERT_TRUE(j1);
  EXPECT_TRUE(s.rendering());
  EXPECT_FALSE(s.preview());
  // While it runs: the same key starts nothing, newer keys wait, the newest
  // in place of the older.
  EXPECT_FALSE(s.request(k1, copy()));
  EXPECT_FALSE(s.request(k2, copy()));
  EXPECT_FALSE(s.request(k3, copy()));
  const PreviewResult r1 = run(*j1);
  std::optional<PreviewJob> j3 = s.finished(r1);
  EXPECT_EQ(s.preview(), kick_preview_render(f.inst(), k1.params, k1.sources));
  ASSERT_TRUE(j3);
  const PreviewResult r3 = run(*j3);
  EXPECT_EQ(r3.key, k3);
  // A result that answers no running job changes nothing.
  EXPECT_FALSE(s.finished(r1));
  EXPECT_EQ(s.preview(), r1.preview);
  EXPECT_FALSE(s.finished(r3));
  EXPECT_FALSE(s.rendering());
  EXPECT_EQ(s.preview(), kick_preview_render(f.inst(), k3.params, k3.sources));
  EXPECT_NE(s.preview(), r1.preview);
  // The key on show renders nothing; going back to the running key drops
  // the one that waited.
  EXPECT_FALSE(s.request(k3, copy()));
  std::optional<PreviewJob> j2 = s.request(k2, copy());
  ASSERT_TRUE(j2);
  EXPECT_FALSE(s.request(k1, copy()));
  EXPECT_FALSE(s.request(k2, copy()));
  EXPECT_FALSE(s.finished(run(*j2)));
  EXPECT_FALSE(s.rendering());
}

// ---- the canvas widget ----

// A frequency envelope falling from the top over a kick's decaying, gliding
// waveform, on a frequency grid topped at 4 kHz.
KickEnvelopeCanvas sample_canvas() {
  KickEnvelopeCanvas c;
  c.curve_points = pts({{0, 1}, {0.06f, 0.62f}, {0.22f, 0.28f}, {0.55f, 0.12f}, {1, 0.08f}});
  std::vector<float> wave(kPreviewValues);
  double phase = 0.0;
  for (size_t i = 0; i < wave.size(); ++i) {
    const double t = static_cast<double>(i) / (wave.size() - 1);
    phase += 2.0 * 3.14159265358979 * (0.004 + 0.05 * std::exp(-t * 9.0));
    wave[i] = static_cast<float>(0.92 * std::exp(-t * 3.2) * std::sin(phase));
  }
  c.preview_samples = std::move(wave);
  c.axis_kind = 1;
  c.top_freq_hz = 4000.0f;
  c.instrument_length_ms = 300.0f;
  return c;
}

constexpr ui::Size kCanvas{640, 240};

struct CanvasUi {
  ui::Renderer renderer;
  ui::Clipboard clipboard;
  std::vector<EnvelopeEdit> edits;
  std::vector<ui::Status> statuses;
  ui::UiTree<EnvelopeEdit> tree;

  CanvasUi()
      : tree(ui::UiTree<EnvelopeEdit>::build(ui::element(ui::Canvas<EnvelopeEdit, KickEnvelopeCanvas>(
                                                 sample_canvas(), ui::Length::fill(), ui::Length::fill())),
                                             kCanvas, ui::UiCache{}, renderer)) {}

  bool send(ui::Event e, float x, float y) {
    tree.update(std::span<const ui::Event>(&e, 1), ui::Cursor::available({x, y}), renderer, clipboard, edits, statuses);
    return statuses[0] == ui::Status::Captured;
  }
};

ui::Event left_press() { return ui::input::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}; }

TEST(KickEnvelopeCanvas, TheWidgetPublishesRequestsAndEndsADragOnFocusLoss) {
  ui::Instant clock = ui::Instant{} + std::chrono::hours(1);
  widgets::ScopedClock scope([&] { return clock; });
  CanvasUi u;
  // Point 1 (t 0.06, v 0.62) sits at (38.4, 91.2) of the 640 × 240 canvas.
  EXPECT_FALSE(u.send(ui::input::CursorMoved{38, 91}, 38, 91));
  EXPECT_TRUE(u.send(left_press(), 38, 91));
  EXPECT_FALSE(u.send(ui::input::CursorMoved{40, 92}, 40, 92));
  ASSERT_EQ(u.edits.size(), 1u);
  EXPECT_EQ(u.edits[0].kind, EnvelopeEdit::Move);
  EXPECT_EQ(u.edits[0].index, 1u);
  // Focus lost mid-drag: later moves move nothing.
  u.send(ui::input::WindowUnfocused{}, 40, 92);
  u.send(ui::input::CursorMoved{200, 100}, 200, 100);
  u.send(ui::input::CursorMoved{202, 101}, 202, 101);
  EXPECT_EQ(u.edits.size(), 1u);
  // A double click on empty canvas, as the window's clock sees it.
  EXPECT_TRUE(u.send(left_press(), 320, 120));
  clock += std::chrono::milliseconds(200);
  EXPECT_TRUE(u.send(left_press(), 321, 121));
  ASSERT_EQ(u.edits.size(), 2u);
  EXPECT_EQ(u.edits[1].kind, EnvelopeEdit::Add);
  EXPECT_FLOAT_EQ(u.edits[1].t, 321.0f / 640.0f);
  EXPECT_FLOAT_EQ(u.edits[1].v, 1.0f - 121.0f / 240.0f);
}

namespace fs = std::filesystem;

// The canvas with point 2 under the cursor, at `scale`, as a Cairo image.
cairo_surface_t* render_canvas(float scale) {
  CanvasUi u;
  u.send(ui::input::CursorMoved{141, 173}, 141, 173);
  const ui::Theme theme = ui::Theme::editor();
  u.tree.draw(u.renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::available({141, 173}));
  return testsupport::present_picture(u.renderer, kCanvas, scale);
}

TEST(KickEnvelopeCanvas, MatchesItsPictureAtScales1And2) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const fs::path path = fs::path(ORVANE_GOLDEN_DIR) / ("kick_envelope_x" + std::to_string(scale) + ".png");
    cairo_surface_t* drawn = render_canvas(static_cast<float>(scale));
    testsupport::expect_picture_matches(drawn, path);
    cairo_surface_destroy(drawn);
  }
}

// The canvas keeps its picture while nothing it shows changed, and draws it
// anew when anything does: each field, a pointer mark or the size.
TEST(KickEnvelopeCanvas, KeepsItsPictureOnlyWhileWhatItShowsStays) {
  ui::Renderer renderer;
  const ui::Theme theme = ui::Theme::editor();
  auto picture = [&](const KickEnvelopeCanvas& c, const KickEnvelopeCanvasState& st, ui::Size size) {
    renderer.start_frame({0, 0, size.width, size.height});
    ui::CanvasOutput out(renderer, {0, 0});
    c.draw(st, renderer, theme, {0, 0, size.width, size.height}, ui::Cursor::unavailable(), out);
    return st.picture;
  };
  const KickEnvelopeCanvas base = sample_canvas();
  KickEnvelopeCanvasState st;
  const ui::Geometry first = picture(base, st, kCanvas);
  ASSERT_TRUE(first);
  EXPECT_EQ(picture(base, st, kCanvas), first);

  struct Case {
    const char* what;
    std::function<void(KickEnvelopeCanvas&, KickEnvelopeCanvasState&, ui::Size&)> change;
  };
  const std::vector<Case> cases = {
      {"a point moved", [](auto& c, auto&, auto&) { c.curve_points[1].v += 0.1f; }},
      {"a point added",
       [](auto& c, auto&, auto&) {
         c.curve_points.push_back({0.9f, 0.2f});
       }},
      {"a preview sample", [](auto& c, auto&, auto&) { (*c.preview_samples)[7] = 0.9f; }},
      {"the preview gone", [](auto& c, auto&, auto&) { c.preview_samples.reset(); }},
      {"the axis", [](auto& c, auto&, auto&) { c.axis_kind = c.axis_kind == 1 ? 2 : 1; }},
      {"the top frequency", [](auto& c, auto&, auto&) { c.top_freq_hz *= 2.0f; }},
      {"the length", [](auto& c, auto&, auto&) { c.instrument_length_ms += 50.0f; }},
      {"the hovered point", [](auto&, auto& st, auto&) { st.hover_point = 0; }},
      {"the dragged point", [](auto&, auto& st, auto&) { st.drag_point = 1; }},
      {"the size", [](auto&, auto&, auto& size) { size.width -= 10.0f; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    KickEnvelopeCanvas c = base;
    if (!c.preview_samples) c.preview_samples = std::vector<float>(64, 0.0f);
    KickEnvelopeCanvasState changed;
    ui::Size size = kCanvas;
    const ui::Geometry before = picture(c, changed, size);
    k.change(c, changed, size);
    const ui::Geometry after = picture(c, changed, size);
    EXPECT_NE(after, before);
    EXPECT_EQ(picture(c, changed, size), after);
  }
}

}  // namespace
}  // namespace orvane::kick
