// The zone and group pages' messages as their controls send them: what each
// stores in the open zone or the shown group, what bad values do (nothing,
// or a clamped value: never a non-finite one), and what the instance plays
// afterwards.
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <limits>

#include "page_fixture.h"
#include "plugins/sampler/editor/choices.h"
#include "plugins/sampler/editor/group_page.h"
#include "plugins/sampler/editor/zone_page.h"
#include "plugins/sampler/editor_ops.h"
#include "plugins/sampler/formats/sfz_export.h"

namespace orvane::sampler::editor::testing {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class Pages : public PageFixture {
 protected:
  // One zone over every key (root 60), open on its page.
  void open_zone_page(const std::function<void(SamplerZone&)>& setup = {}, SampleRef sample = test_sample(48000)) {
    install_zones({{{0, 127}, {0, 127}}}, sample);
    ZoneList zones = *shared().zone_list();
    zones[0].root_key = 60;
    if (setup) setup(zones[0]);
    sampler_install_lists(shared(), zones, *shared().group_list());
    send(msg::ZoneSelected{0});
  }
  uint64_t generation() { return shared().lists.layout_generation(); }
};

// Zero crossings per second of the part of `x` after `from`.
double crossings_per_second(const std::vector<float>& x, std::size_t from) {
  std::size_t n = 0;
  for (std::size_t i = from + 1; i < x.size(); ++i) n += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
  return static_cast<double>(n) * kRate / static_cast<double>(x.size() - from);
}

// Power of `x` (a 4096-frame window after `from`) in the bins above `hz`.
double power_above(const std::vector<float>& x, std::size_t from, double hz) {
  constexpr std::size_t n = 4096;
  double sum = 0.0;
  for (std::size_t k = static_cast<std::size_t>(hz * n / kRate); k < n / 2; ++k) {
    std::complex<double> acc;
    const double w = -2.0 * std::numbers::pi * static_cast<double>(k) / n;
    for (std::size_t i = 0; i < n; ++i)
      acc += static_cast<double>(x[from + i]) * std::polar(1.0, w * static_cast<double>(i));
    sum += std::norm(acc);
  }
  return sum;
}

// ---- the zone page ----------------------------------------------------------------------------

TEST_F(Pages, ZoneControlsStoreTheirValuesAsTheRulesSay) {
  struct Case {
    const char* name;
    std::function<void(SamplerZone&)> setup;
    std::vector<Message> sent;
    std::function<void(const SamplerZone&)> check;
  };
  const std::vector<Case> cases = {
      {"velocity given the wrong way round",
       {},
       {msg::ZoneRangeChanged{kRangeVelocity, 90, 40}},
       [](const SamplerZone& z) {
         EXPECT_EQ(z.vel_low, 90);
         EXPECT_EQ(z.vel_high, 90);
       }},
      {"channels past both ends",
       {},
       {msg::ZoneRangeChanged{kRangeChannel, 0, 20}},
       [](const SamplerZone& z) {
         EXPECT_EQ(z.channel_low, 1);
         EXPECT_EQ(z.channel_high, 16);
       }},
      {"percent knobs and the root",
       {},
       {msg::ZoneValueChanged{kZonePan, -100}, msg::ZoneValueChanged{kZoneKeyTracking, 150},
        msg::ZoneValueChanged{kZoneWidth, 250}, msg::ZoneValueChanged{kZoneRootKey, 200}},
       [](const SamplerZone& z) {
         EXPECT_FLOAT_EQ(z.pan, -1.0f);
         EXPECT_FLOAT_EQ(z.key_tracking, 1.5f);
         EXPECT_FLOAT_EQ(z.width, 2.0f);
         EXPECT_EQ(z.root_key, 127);
       }},
      {"a condition beside CC 0, 1 and 2",
       [](SamplerZone& z) {
         z.cc_conditions = {{0, 1, 127}, {1, 1, 127}, {2, 1, 127}};
       },
       {msg::CcConditionAdded{}},
       [](const SamplerZone& z) {
         ASSERT_EQ(z.cc_conditions.size(), 4u);
         EXPECT_EQ(z.cc_conditions[3].controller, 3);
         EXPECT_EQ(z.cc_conditions[3].low, 1);
         EXPECT_EQ(z.cc_conditions[3].high, 127);
       }},
      // The depths are in cents where the knob shows cents: a route of depth 1
      // moves the cutoff two octaves and the pitch two semitones.
      {"depth 600 on cutoff, tune and offset routes",
       {},
       {msg::ModRouteAdded{}, msg::ModRouteTargetSelected{3, 0}, msg::ModRouteDepthChanged{600, 0},
        msg::ModRouteAdded{}, msg::ModRouteTargetSelected{2, 1}, msg::ModRouteDepthChanged{600, 1},
        msg::ModRouteAdded{}, msg::ModRouteTargetSelected{5, 2}, msg::ModRouteDepthChanged{600, 2}},
       [](const SamplerZone& z) {
         EXPECT_FLOAT_EQ(z.mod_routes[0].depth, 0.25f);
         EXPECT_FLOAT_EQ(z.mod_routes[1].depth, 3.0f);
         EXPECT_FLOAT_EQ(z.mod_routes[2].depth, 600.0f);
       }},
      {"a fade whose handles cross is absent",
       [](SamplerZone& z) {
         z.key_fade_in = std::pair<uint8_t, uint8_t>{10, 20};
         z.key_fade_low = 10;
       },
       {msg::ZoneRangeChanged{kRangeKeyFadeIn, 90.4f, 80}},
       [](const SamplerZone& z) {
         EXPECT_FALSE(z.key_fade_in.has_value());
         EXPECT_EQ(z.key_fade_low, 0);
       }},
      {"a fade stores its pair and width",
       {},
       {msg::ZoneRangeChanged{kRangeVelFadeOut, 100, 120.5f}},
       [](const SamplerZone& z) {
         EXPECT_EQ(z.vel_fade_out, (std::pair<uint8_t, uint8_t>{100, 121}));
         EXPECT_EQ(z.vel_fade_high, 21);
       }},
      {"a route added beside slots 0 and 1 fills slot 2",
       [](SamplerZone& z) { z.mod_routes[0].active = z.mod_routes[1].active = true; },
       {msg::ModRouteAdded{}},
       [](const SamplerZone& z) {
         EXPECT_TRUE(z.mod_routes[2].active);
         EXPECT_EQ(z.mod_routes[2].source, kSourceCc);
         EXPECT_EQ(z.mod_routes[2].cc, 1);
         EXPECT_EQ(z.mod_routes[2].target, 1);
       }},
      {"depth, target and curve keep a velocity route's source",
       {},
       {msg::ModRouteAdded{}, msg::ModRouteSourceSelected{1, 0}, msg::ModRouteDepthChanged{50, 0},
        msg::ModRouteTargetSelected{1, 0}, msg::ModRouteCurveSelected{2, 0}},
       [](const SamplerZone& z) {
         EXPECT_EQ(z.mod_routes[0].source, 1);
         EXPECT_EQ(z.mod_routes[0].target, 5);
         EXPECT_EQ(curve_shape_of(z.mod_routes[0].curve), 2);
         EXPECT_EQ(choice_label(kCurveShapes, 2), "Log");
       }},
      {"only the CC knob makes a controller route",
       {},
       {msg::ModRouteAdded{}, msg::ModRouteSourceSelected{7, 0}, msg::ModRouteCcChanged{64.4f, 0}},
       [](const SamplerZone& z) {
         EXPECT_EQ(z.mod_routes[0].source, kSourceCc);
         EXPECT_EQ(z.mod_routes[0].cc, 64);
       }},
      {"Custom changes no curve",
       {},
       {msg::ModRouteAdded{}, msg::ModRouteCurveSelected{kCustomCurve, 0}},
       [](const SamplerZone& z) { EXPECT_EQ(curve_shape_of(z.mod_routes[0].curve), 0); }},
      {"a removed route is a blank slot",
       {},
       {msg::ModRouteAdded{}, msg::ModRouteRemoved{0}},
       [](const SamplerZone& z) {
         EXPECT_FALSE(z.mod_routes[0].active);
         EXPECT_EQ(z.mod_routes[0].target, 0);
       }},
      {"the bend's handles, in cents, store semitones",
       {},
       {msg::ZoneRangeChanged{kRangePitchBend, 300, 100}},
       [](const SamplerZone& z) {
         EXPECT_FLOAT_EQ(z.pitch_bend_down, 3);
         EXPECT_FLOAT_EQ(z.pitch_bend_up, 1);
       }},
      {"choices",
       {},
       {msg::ZoneTriggerSelected{1}, msg::ZoneDirectionSelected{true}, msg::ZoneVelocityCurveSelected{3},
        msg::ZoneOffModeSelected{1}},
       [](const SamplerZone& z) {
         EXPECT_EQ(z.play_mode, 1);
         EXPECT_TRUE(z.reverse);
         EXPECT_EQ(z.velocity_curve, 3);
         EXPECT_EQ(z.off_mode, 1);
       }},
      {"offsets and counts are whole and not below zero",
       {},
       {msg::ZoneValueChanged{kZoneStartOffset, -5}, msg::ZoneValueChanged{kZoneEndOffset, 2.5f},
        msg::ZoneValueChanged{kZoneSeqLength, 3.4f}, msg::ZoneValueChanged{kZoneOutput, 5000}},
       [](const SamplerZone& z) {
         EXPECT_EQ(z.start_offset, 0u);
         EXPECT_EQ(z.end_offset, 3u);
         EXPECT_EQ(z.seq_length, 3u);
         EXPECT_EQ(z.output, 1023);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_zone_page(c.setup);
    for (const Message& m : c.sent) send(m);
    c.check(zone(0));
  }
}

TEST_F(Pages, BadZoneInputChangesNothingOrIsClamped) {
  const std::vector<float> bad = {kNan, kInf, -kInf};
  const auto every_message = [](float v) {
    std::vector<Message> out;
    for (uint8_t f = 0; f <= kZoneCount; ++f) out.push_back(msg::ZoneValueChanged{f, v});
    for (uint8_t f = 0; f <= kRangeRandom; ++f) {
      out.push_back(msg::ZoneRangeChanged{f, v, 60});
      out.push_back(msg::ZoneRangeChanged{f, 60, v});
    }
    out.push_back(msg::ModRouteCcChanged{v, 0});
    out.push_back(msg::ModRouteDepthChanged{v, 0});
    out.push_back(msg::CcConditionCcChanged{v, 0});
    out.push_back(msg::CcConditionRangeChanged{v, 60, 0});
    out.push_back(msg::CcConditionRangeChanged{60, v, 0});
    return out;
  };
  open_zone_page([](SamplerZone& z) {
    z.cc_conditions = {{1, 1, 127}};
    z.mod_routes[0].active = true;
    z.mod_routes[0].target = 2;
    for (ModRoute& r : z.mod_routes) r.source = 1;
  });
  const SamplerZone before = zone(0);
  const uint64_t published = generation();
  for (float v : bad)
    for (const Message& m : every_message(v)) send(m);
  // Indexes past the end: slot 16, a condition past the last, a 17th route.
  for (const Message& m : std::vector<Message>{
           msg::ModRouteRemoved{16}, msg::ModRouteSourceSelected{2, 16}, msg::ModRouteCcChanged{3, 16},
           msg::ModRouteTargetSelected{1, 16}, msg::ModRouteDepthChanged{3, 16}, msg::ModRouteCurveSelected{1, 16},
           msg::CcConditionRemoved{1}, msg::CcConditionCcChanged{3, 1}, msg::CcConditionRangeChanged{1, 2, 1},
           msg::ModRouteTargetSelected{6, 0}})
    send(m);
  EXPECT_EQ(generation(), published) << "nothing was published";
  EXPECT_EQ(zone(0).pitch_offset, before.pitch_offset);
  EXPECT_EQ(zone(0).mod_routes[0].depth, before.mod_routes[0].depth);
  {
    ZoneList zones = *shared().zone_list();
    for (ModRoute& r : zones[0].mod_routes) r.active = true;
    sampler_install_lists(shared(), zones, *shared().group_list());
  }
  const uint64_t full = generation();
  send(msg::ModRouteAdded{});
  EXPECT_EQ(generation(), full) << "a 17th route is refused";

  // 1e30 is clamped into every field, and the zone still plays.
  for (const Message& m : every_message(1e30f)) send(m);
  for (const Message& m : every_message(-1e30f)) send(m);
  const SamplerZone z = zone(0);
  for (float f :
       {z.gain_db, z.pan, z.width, z.position, z.amp_keytrack_db, z.pitch_offset, z.key_tracking, z.amp_veltrack,
        z.pitch_bend_up, z.pitch_bend_down, z.random_low, z.random_high, z.mod_routes[0].depth})
    EXPECT_TRUE(std::isfinite(f));
  EXPECT_LE(std::fabs(z.pitch_offset), 1200.0f);
  take_instrument();
  play(60, 4);
  EXPECT_EQ(allocations_, 0u);
}

TEST_F(Pages, OpcodeTextIsParsedAtEveryEditAndReadBackClean) {
  open_zone_page();
  send(msg::ZoneOpcodesChanged{"Cutoff=800 foo=1 =2 sw_label=Bass"});
  EXPECT_EQ(editor().opcode_text, "Cutoff=800 foo=1 =2 sw_label=Bass") << "the text typed stays as typed";
  EXPECT_EQ(format_opcode_text(zone(0).extra_sfz_opcodes), "cutoff=800 foo=1");
  send(msg::ZoneClosed{});
  EXPECT_EQ(editor().opcode_text, "");
  send(msg::ZoneSelected{0});
  EXPECT_EQ(editor().opcode_text, "cutoff=800 foo=1");
  EXPECT_EQ(format_opcode_text(parse_opcode_text("a=1\t\tLo-Vel=3\nnoequals amp_veltrack=50 x=")),
            "a=1 lo-vel=3 amp_veltrack=50 x=");
}

TEST_F(Pages, ZoneEditsAreHeard) {
  // Tune +1200 plays an octave up.
  open_zone_page();
  take_instrument();
  const double base = crossings_per_second(play(60, 8), kBlock);
  send(msg::ZoneValueChanged{kZoneTune, 1200});
  take_instrument();
  EXPECT_NEAR(crossings_per_second(play(60, 8), kBlock) / base, 2.0, 0.05);

  // Velocity 64..127 silences a note at velocity 40.
  send(msg::ZoneRangeChanged{kRangeVelocity, 64, 127});
  take_instrument();
  EXPECT_LT(rms(play(60, 4, 40.0 / 127.0)), 1e-4f);
  EXPECT_GT(rms(play(60, 4, 100.0 / 127.0)), 0.01f);

  // A Velocity -> Tune route plays higher at 127 than at 40, and stays a
  // velocity route after its depth moves.
  open_zone_page();
  send(msg::ModRouteAdded{});
  send(msg::ModRouteSourceSelected{1, 0});
  send(msg::ModRouteTargetSelected{2, 0});
  send(msg::ModRouteDepthChanged{1200, 0});
  EXPECT_EQ(zone(0).mod_routes[0].source, 1);
  take_instrument();
  const double loud = crossings_per_second(play(60, 8, 1.0), kBlock);
  const double soft = crossings_per_second(play(60, 8, 40.0 / 127.0), kBlock);
  EXPECT_GT(loud, soft * 1.2);
  EXPECT_EQ(allocations_, 0u);
}

TEST_F(Pages, AnExportedAndReloadedInstrumentKeepsTheZonesTuneAndVelocities) {
  TempDir dir("export");
  open_zone_page();
  send(msg::ZoneValueChanged{kZoneTune, 700});
  send(msg::ZoneRangeChanged{kRangeVelocity, 20, 90});
  settle();
  const fs::path path = dir.path / "piano.sfz";
  ASSERT_TRUE(formats::export_sfz(path, instrument_for_export(shared())));
  load_instrument(shared(), path.string());
  settle();
  ASSERT_EQ(shared().zone_list()->size(), 1u);
  EXPECT_FLOAT_EQ(zone(0).pitch_offset, 700.0f);
  EXPECT_EQ(zone(0).vel_low, 20);
  EXPECT_EQ(zone(0).vel_high, 90);
}

// ---- the group page ---------------------------------------------------------------------------

TEST_F(Pages, GroupControlsStoreTheirValuesAsTheRulesSay) {
  struct Case {
    const char* name;
    std::vector<Message> sent;
    std::function<void(const SamplerGroup&)> check;
  };
  const std::vector<Case> cases = {
      {"a decay dragged without an envelope",
       {msg::GroupEnvChanged{1, 0.5f}},
       [](const SamplerGroup& g) {
         ASSERT_TRUE(g.eg1_params.has_value());
         EXPECT_FLOAT_EQ(g.eg1_params->attack, 0.01f);
         EXPECT_FLOAT_EQ(g.eg1_params->decay, 0.5f);
         EXPECT_FLOAT_EQ(g.eg1_params->sustain, 1.0f);
         EXPECT_FLOAT_EQ(g.eg1_params->release, 0.3f);
       }},
      {"Last at its minimum is off",
       {msg::GroupValueChanged{kGroupSwLast, 36}, msg::GroupValueChanged{kGroupSwLast, -1}},
       [](const SamplerGroup& g) { EXPECT_FALSE(g.sw_last.has_value()); }},
      {"Last at 36",
       {msg::GroupValueChanged{kGroupSwLast, 36}},
       [](const SamplerGroup& g) { EXPECT_EQ(g.sw_last, std::optional<uint8_t>(36)); }},
      {"a double click on Last is note 0",
       {msg::GroupValueChanged{kGroupSwLast, 0}},
       [](const SamplerGroup& g) { EXPECT_EQ(g.sw_last, std::optional<uint8_t>(0)); }},
      {"the range 24..24 is off",
       {msg::GroupKeyswitchRange{30, 40}, msg::GroupKeyswitchRange{24, 24}},
       [](const SamplerGroup& g) {
         EXPECT_FALSE(g.sw_lolast.has_value());
         EXPECT_FALSE(g.sw_hilast.has_value());
       }},
      {"the range 30..24",
       {msg::GroupKeyswitchRange{30, 24}},
       [](const SamplerGroup& g) {
         EXPECT_EQ(g.sw_lolast, std::optional<uint8_t>(24));
         EXPECT_EQ(g.sw_hilast, std::optional<uint8_t>(30));
       }},
      {"a double click on Cut makes a switched-off filter",
       {msg::GroupEnvChanged{kEnvCutoff, 0}},
       [](const SamplerGroup& g) {
         ASSERT_TRUE(g.filter_params.has_value());
         EXPECT_FLOAT_EQ(g.filter_params->cutoff, 20.0f);
         EXPECT_FALSE(g.filter_params->enabled);
         EXPECT_EQ(g.filter_params->filter_type, 1);
       }},
      {"a filter type switches it on",
       {msg::GroupEnvChanged{kEnvCutoff, 500}, msg::GroupFilterTypeSelected{3}},
       [](const SamplerGroup& g) {
         EXPECT_TRUE(g.filter_params->enabled);
         EXPECT_EQ(g.filter_params->filter_type, 3);
       }},
      {"LFO 3's shape creates it",
       {msg::GroupLfoShapeSelected{4, 3}},
       [](const SamplerGroup& g) {
         ASSERT_TRUE(g.lfo_params[2].has_value());
         EXPECT_FLOAT_EQ(g.lfo_params[2]->rate, 1.0f);
         EXPECT_TRUE(g.lfo_params[2]->enabled);
         EXPECT_EQ(g.lfo_params[2]->shape, 4);
       }},
      {"an LFO amount is not limited",
       {msg::GroupEnvChanged{15, 250}},
       [](const SamplerGroup& g) { EXPECT_FLOAT_EQ(g.lfo_params[3]->amount, 250.0f); }},
      {"pan and key tracking in percent",
       {msg::GroupValueChanged{kGroupPan, 50}, msg::GroupEnvChanged{kEnvKeyTracking, 50}},
       [](const SamplerGroup& g) {
         EXPECT_FLOAT_EQ(g.pan, 0.5f);
         EXPECT_FLOAT_EQ(g.filter_params->key_tracking, 0.5f);
       }},
      {"an empty label clears it",
       {msg::GroupKeyswitchLabelChanged{"Bass"}, msg::GroupKeyswitchLabelChanged{""}},
       [](const SamplerGroup& g) { EXPECT_FALSE(g.sw_label.has_value()); }},
      {"the page edits its group after a zone row was pressed",
       {msg::PageOpened{ZoneAt{0}}, msg::ZoneSelected{0}, msg::GroupValueChanged{kGroupGain, -6}},
       [](const SamplerGroup& g) { EXPECT_FLOAT_EQ(g.gain_db, -6.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install_zones({{{0, 127}, {0, 127}}});
    send(msg::GroupOpened{"g"});
    for (const Message& m : c.sent) send(m);
    c.check(group(0));
  }
  // The tabs outlive the page.
  send(msg::GroupEnvTabSelected{1});
  send(msg::GroupLfoTabSelected{7});
  send(msg::GroupClosed{});
  EXPECT_EQ(editor().group_env_tab, 1u);
  EXPECT_EQ(editor().group_lfo_tab, 7u);
}

TEST_F(Pages, BadGroupInputChangesNothingOrIsClamped) {
  install_zones({{{0, 127}, {0, 127}}});
  send(msg::GroupOpened{"g"});
  const uint64_t published = generation();
  for (float v : {kNan, kInf, -kInf}) {
    for (uint8_t f = 0; f <= kGroupSwDefault; ++f) send(msg::GroupValueChanged{f, v});
    for (uint8_t f = 0; f <= kEnvVelTracking; ++f) send(msg::GroupEnvChanged{f, v});
    send(msg::GroupKeyswitchRange{v, 3});
    send(msg::GroupKeyswitchRange{3, v});
  }
  EXPECT_EQ(generation(), published);
  for (float v : {1e30f, -1e30f}) {
    for (uint8_t f = 0; f <= kGroupSwDefault; ++f) send(msg::GroupValueChanged{f, v});
    for (uint8_t f = 0; f <= kEnvVelTracking; ++f)
      if (f != 9 && f != 11 && f != 13 && f != 15) send(msg::GroupEnvChanged{f, v});
  }
  const SamplerGroup g = group(0);
  EXPECT_FLOAT_EQ(g.gain_db, -96.0f);
  EXPECT_FLOAT_EQ(g.filter_params->vel_tracking, -9600.0f);
  EXPECT_TRUE(std::isfinite(g.eg1_params->attack));
  EXPECT_TRUE(std::isfinite(g.lfo_params[0]->rate));
  EXPECT_FALSE(g.sw_last.has_value());
  take_instrument();
  play(60, 4);
  EXPECT_EQ(allocations_, 0u);
}

TEST_F(Pages, TheGroupFilterTakesANoiseZonesHighBandDown) {
  install_zones({{{0, 127}, {0, 127}}}, test_sample(96000, 0.0f));
  take_instrument();
  const double open = power_above(play(60, 16), 4 * kBlock, 2000.0);
  send(msg::GroupOpened{"g"});
  send(msg::GroupFilterTypeSelected{1});
  send(msg::GroupEnvChanged{kEnvCutoff, 200});
  take_instrument();
  const double filtered = power_above(play(60, 16), 4 * kBlock, 2000.0);
  EXPECT_LT(10.0 * std::log10(filtered / open), -20.0);
}

}  // namespace
}  // namespace orvane::sampler::editor::testing
