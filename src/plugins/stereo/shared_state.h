// The stereo processor's per-instance record: the parameter store, the three
// section switches (not host parameters: the editor flips them, state and
// presets keep them) and the scope snapshot the editor draws; with the state
// and preset readers and writers over them.
//
// Threads: the switches are atomics read by the audio thread at every block.
// The scope snapshot is written by the audio thread after every block and
// read by the editor under a sequence counter: odd while a write is under
// way; every field is a relaxed atomic, so a reader that sees the same even
// count before and after its copy holds one whole snapshot.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "common/base/json.h"
#include "common/base/result.h"
#include "common/framework/param_store.h"
#include "plugins/stereo/params.h"

namespace orvane::stereo {

struct SectionSwitches {
  bool gain = true;
  bool delay = true;
  bool character = true;
};

inline constexpr uint32_t kScopePoints = 512;

struct ScopeSnapshot {
  std::atomic<uint64_t> sequence{0};
  std::atomic<uint64_t> count{0};
  std::atomic<float> peak{0.0f};
  std::array<std::atomic<float>, kScopePoints> left{};
  std::array<std::atomic<float>, kScopePoints> right{};
};

// One whole snapshot, as a reader copies it.
struct ScopeData {
  uint64_t sequence = 0;
  uint32_t count = 0;
  float peak = 0.0f;
  std::array<float, kScopePoints> left{};
  std::array<float, kScopePoints> right{};
};

struct StereoShared {
  ParamStore params{stereo_param_table()};
  std::atomic<bool> gain_on{true};
  std::atomic<bool> delay_on{true};
  std::atomic<bool> character_on{true};
  ScopeSnapshot scope;

  SectionSwitches switches() const;
  void set_switches(const SectionSwitches& s);
};

// Audio thread: the block's output (n frames) into the snapshot.
void write_scope(ScopeSnapshot& scope, const float* left, const float* right, uint32_t frames);
// Any thread: a whole snapshot; false when none could be had (a writer kept
// interrupting for `attempts` tries).
bool read_scope(const ScopeSnapshot& scope, ScopeData& out, int attempts = 64);

// The state record {version, params, sections} in either JSON form.
struct StereoPluginState {
  std::string version = "0.1.0";
  ParamMap params;
  SectionSwitches sections;
};
Result<SectionSwitches> deserialize_section_switches(const json::Value& v);
Result<StereoPluginState> deserialize_stereo_plugin_state(const json::Value& v);

std::string stereo_save_state(const StereoShared& shared);
// False, and nothing changed, for anything but a stereo state.
bool stereo_load_state(StereoShared& shared, std::span<const uint8_t> bytes);

inline constexpr std::string_view kPresetFormat = "orvane-stereo-preset";
Result<void> stereo_preset_save(const StereoShared& shared, const std::filesystem::path& path);
// Errors name the path; on any error nothing changes. X2 is raised to X1
// when a preset puts X1 above it.
Result<void> stereo_preset_load(StereoShared& shared, const std::filesystem::path& path);

}  // namespace orvane::stereo
