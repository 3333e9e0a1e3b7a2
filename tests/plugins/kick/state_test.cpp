#include "plugins/kick/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "common/base/base64.h"
#include "plugins/kick/params.h"
#include "plugins/kick/shared_state.h"

namespace orvane::kick {
namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

dsp::Envelope falling() { return dsp::Envelope{{{0.0f, 1.0f, 0.33f, 0.1f}, {0.4f, 0.5f}, {1.0f, 0.0f}}}; }

// A kit whose curves are drawn and whose oscillator plays a sample: what a
// bank copy or a full parameter application must not flatten or empty.
void draw_kit(KickSharedState& shared) {
  std::lock_guard lock(shared.bank_lock);
  KickInstrument& inst = shared.bank.instruments[0];
  inst.name = "Deep";
  inst.global_amp = falling();
  inst.layers[0].noise.amp_env = falling();
  inst.layers[0].noise.density_env = dsp::Envelope{{{0.0f, 0.2f}, {1.0f, 1.0f}}};
  inst.layers[0].osc[0].mod.pitch_env = dsp::Envelope{{{0.0f, 3.0f}, {0.1f, 1.0f}}};
  set_oscillator_sample(inst.layers[1].osc[1], {0.25f, -0.5f, 1.0f}, 44100.0f);
  kick_publish_bank_locked(shared);
}

TEST(KickState, SavedKitLoadsBackByteForByte) {
  KickSharedState a;
  draw_kit(a);
  kick_set_param(a, kRowLength, false, 120.0);
  kick_set_param(a, 124 * 15 + 59, false, 0.5);  // Inst 15 Noise Filter Q
  kick_set_param(a, 15, false, 0.33);            // a continuous row off the 0.01 grid after float maths
  const std::string saved = kick_state_save(a);
  ASSERT_EQ(saved.rfind("orvane-kick-state-v0.2.0\n", 0), 0u);
  EXPECT_NE(saved.find("\"Length\":120.0"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"Inst 15 Noise Filter Q\":0.5"), std::string::npos);

  KickSharedState b;
  ASSERT_TRUE(kick_state_load(b, bytes_of(saved)));
  EXPECT_EQ(kick_state_save(b), saved);
  // The drawn curves and the sample reached the bank the audio thread gets.
  std::lock_guard lock(b.bank_lock);
  const KickInstrument& inst = b.bank.instruments[0];
  EXPECT_EQ(inst.global_amp, falling());
  EXPECT_EQ(inst.layers[0].noise.amp_env, falling());
  EXPECT_EQ(oscillator_sample(inst.layers[1].osc[1]), (std::vector<float>{0.25f, -0.5f, 1.0f}));
  EXPECT_EQ(inst.length_ms, 120.0f);
}

TEST(KickState, FailedLoadsChangeNothing) {
  KickSharedState shared;
  draw_kit(shared);
  const std::string before = kick_state_save(shared);
  const uint64_t generation = shared.bank_generation.load();
  const char* bad[] = {
      "",
      "orvane-kick-state-v0.2.0\n",
      "{\"version\":\"0.2.0\",\"kit\":{}",                              // malformed
      "{\"version\":\"0.2.0\",\"version\":\"0.2.0\"}",                  // duplicate member
      "{\"kit\":{\"instruments\":[{\"name\":\"a\",\"name\":\"b\"}]}}",  // duplicate inside
      "{\"kit\":{}} x",                                                 // trailing text
      "{\"params\":\"Length\"}",                                        // params of a wrong type
      "{\"kit\":{\"instruments\":[{\"key_min\":256}]}}",                // byte out of range
      "{\"kit\":{\"instruments\":[{\"key_min\":1.5}]}}",                // byte with a fraction
      "{\"kit\":{\"instruments\":[{\"muted\":1}]}}",                    // number for a boolean
      "orvane-synth-state-v0.1.0\n{}",                                  // another plug-in's header
      "orvane-kick-stat\n{}",                                           // too short to be a header
  };
  for (const char* text : bad) {
    EXPECT_FALSE(kick_state_load(shared, bytes_of(text))) << text;
    EXPECT_EQ(kick_state_save(shared), before) << text;
  }
  const std::string invalid_utf8 = "{\"kit\":{\"instruments\":[{\"name\":\"\xff\"}]}}";
  EXPECT_FALSE(kick_state_load(shared, bytes_of(invalid_utf8)));
  EXPECT_EQ(shared.bank_generation.load(), generation);
  // What does load: white space after the value, a header with another
  // version and a carriage return, and no header at all.
  EXPECT_TRUE(kick_state_load(shared, bytes_of("orvane-kick-state-v9.9\r\n{} \n")));
  EXPECT_TRUE(kick_state_load(shared, bytes_of("{\"params\":[300.0]}")));
}

TEST(KickState, KitApplyClampsAndMapsLikeTheParameters) {
  const float frames[] = {1.0f, -0.5f, std::nanf(""), INFINITY};
  std::vector<uint8_t> raw(sizeof frames);
  std::memcpy(raw.data(), frames, sizeof frames);
  const std::string text =
      "{\"kit\":{\"humanizer_velocity\":7.0,\"humanizer_timing_ms\":-3.0,\"instruments\":[{"
      "\"name\":\"Kick\",\"length_ms\":5000.0,\"master_filter_type\":7,\"key_min\":36,\"key_max\":36,"
      "\"layers\":[{\"fm_routing\":[],\"oscillators\":[{\"waveform\":1,\"initial_phase\":" +
      std::to_string(std::numbers::pi / 2) + ",\"base_freq_hz\":55.0,\"sample_data\":\"" + base64_encode(raw) +
      "\",\"sample_rate\":22050.0,\"amplitude\":1.0}]}]}]},\"params\":{\"Output Gain\":3.04,\"Nope\":1.0}}";
  KickSharedState shared;
  ASSERT_TRUE(kick_state_load(shared, bytes_of(text)));
  const ParamStore& p = shared.params;
  EXPECT_EQ(p.get(kRowHumanizerVelocity), 1.0);  // clamped like every row
  EXPECT_EQ(p.get(kRowHumanizerTiming), 0.0);
  EXPECT_EQ(p.get(kRowLength), 4000.0);
  EXPECT_EQ(p.get(13), 3.0);          // master filter type 7 → 3
  EXPECT_NEAR(p.get(4), 3.0, 1e-12);  // from params, snapped to 0.1
  EXPECT_EQ(p.get(37), 90.0);         // Osc 0 Phase in degrees
  EXPECT_EQ(p.get(35), 1000.0);       // Osc 0 Freq at its floor
  EXPECT_EQ(p.get(29), 0.0);          // FM route row from an empty routing
  std::lock_guard lock(shared.bank_lock);
  ASSERT_EQ(shared.bank.instruments.size(), 1u);
  const KickInstrument& inst = shared.bank.instruments[0];
  EXPECT_EQ(inst.length_ms, 4000.0f);
  EXPECT_EQ(inst.master_filter_type, 3);
  EXPECT_EQ(inst.layers[0].fm_source, (std::array<uint8_t, 2>{0, 0}));
  // The sample is kept (non-finite frames as 0) while the waveform row says square.
  EXPECT_EQ(oscillator_sample(inst.layers[0].osc[0]), (std::vector<float>{1.0f, -0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(inst.layers[0].osc[0].waveform, 1);
}

TEST(KickState, RecordsLeaveDefaultsOutAndReadThemBack) {
  KitState state;
  state.kit.instruments = default_kit_instruments();
  std::string out;
  json::Writer w(out);
  write_kit_state(w, state);
  EXPECT_EQ(out, "{\"version\":\"0.2.0\",\"kit\":{},\"params\":{}}");
  // An empty kit object reads as the one default instrument; no kit as none.
  auto back = parse_kit_state(out);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->kit.instruments, default_kit_instruments());
  auto none = parse_kit_state("{}");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->kit.instruments.empty());
  // An oscillator given as an empty array takes member defaults (type 0).
  auto arr = parse_kit_state("{\"kit\":{\"instruments\":[{\"layers\":[{\"oscillators\":[[]]}]}]}}");
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(arr->kit.instruments[0].layers[0].oscillators[0].distortion_type, 0);
  // A changed layer list is written whole, each oscillator by its differences.
  state.kit.instruments[0].layers[2].amplitude = 0.5f;
  out.clear();
  json::Writer w2(out);
  write_kit_state(w2, state);
  // Default oscillators stay out even of a layer list written in full.
  EXPECT_NE(
      out.find("\"layers\":[{\"oscillators\":[{\"amplitude\":1.0,\"distortion_type\":1},{\"distortion_type\":1}]"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"amplitude\":0.5,\"distortion_type\":1,\"fm_routing\":[0,0]}"), std::string::npos) << out;
  auto again = parse_kit_state(out);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->kit, state.kit);
}

TEST(KickPreset, SavesLoadsAndRefusesWithTheEditorsTexts) {
  const auto dir = std::filesystem::temp_directory_path() / ("kick_preset_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  KickSharedState a;
  draw_kit(a);
  const auto path = dir / "Deep.opreset";
  ASSERT_TRUE(kick_preset_save(a, path).ok());
  const std::string text = kick_preset_text(a);
  EXPECT_EQ(text.rfind("{\n  \"format\": \"orvane-kick-preset\",\n  \"version\": 1,\n  \"state\": {", 0), 0u) << text;
  EXPECT_EQ(text.back(), '}');
  KickSharedState b;
  ASSERT_TRUE(kick_preset_load(b, path).ok());
  EXPECT_EQ(kick_state_save(b), kick_state_save(a));

  const auto write = [&](const std::string& body) {
    std::ofstream(dir / "x.opreset", std::ios::binary) << body;
    return kick_preset_load(b, dir / "x.opreset");
  };
  const std::string where = (dir / "x.opreset").string();
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"{\"format\":\"orvane-kick-preset\",\"version\":2,\"state\":{}}",
       "unsupported preset version 2: current version is 1"},
      {"{\"format\":\"orvane-drums-preset\",\"version\":1,\"state\":{}}",
       "unsupported preset format 'orvane-drums-preset': expected 'orvane-kick-preset'"},
      {"{\"format\":\"orvane-kick-preset\",\"version\":1}", "failed to parse " + where + ": missing field `state`"},
      {"  ", "failed to parse " + where + ": "},
      {"{\"format\":\"orvane-kick-preset\",\"version\":-1,\"state\":{}}", "failed to parse " + where + ": "},
  };
  for (const Case& c : cases) {
    const Result<void> r = write(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
  }
  EXPECT_EQ(kick_preset_load(b, dir / "missing.opreset").error().rfind("failed to read ", 0), 0u);
  ASSERT_TRUE(write("{\"format\":\"orvane-kick-preset\",\"version\":0,\"name\":null,\"state\":{}}").ok());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::kick
