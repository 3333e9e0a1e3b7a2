// A sample player instance on the test host with its editor state, driven as
// the window drives it: messages into the update, their tasks run on an
// executor and the messages they bring back fed in again. Shared by the zone
// page, group page and embedded sample editor tests.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "host/alloc_watch.h"
#include "host/event_queues.h"
#include "host/test_host.h"
#include "plugins/sampler/editor/editor.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/plugin.h"
#include "plugins/sampler/shared_state.h"
#include "plugins/sampler/sampler_instance.h"
#include "ui/executor.h"

namespace orvane::sampler::editor::testing {

namespace fs = std::filesystem;

inline constexpr uint32_t kBlock = 512;
inline constexpr double kRate = 48000.0;

// A private directory, removed with everything in it.
struct TempDir : orvane::sampler::testing::ScratchDir {
  explicit TempDir(const std::string& tag) : ScratchDir("sampler_pages", tag) {}
};

// Runs a task to its end on a private executor, as the window's runtime
// would, and gives its messages.
inline std::vector<Message> run_task(ui::Task<Message> task) {
  std::vector<Message> out;
  auto stream = std::move(task).into_stream();
  if (!stream) return out;
  ui::Executor executor(2);
  ui::Executor::Enter enter(executor);
  for (;;) {
    ui::Poll<ui::Action<Message>> p = ui::block_on_next(*stream);
    if (!p.is_item()) break;
    if (auto* o = std::get_if<ui::OutputAction<Message>>(&*p.item)) out.push_back(std::move(o->message));
  }
  return out;
}

inline float rms(const std::vector<float>& x, std::size_t from = 0) {
  double sum = 0.0;
  for (std::size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return x.size() <= from ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(x.size() - from)));
}

inline std::size_t entries_in(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

// A sine at `hz`, or white noise when `hz` is 0, at half scale.
inline SampleRef test_sample(uint64_t frames, float hz = 440.0f, float rate = 48000.0f) {
  std::vector<float> l(frames);
  uint32_t seed = 12345;
  for (uint64_t i = 0; i < frames; ++i) {
    if (hz > 0.0f) {
      l[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(i) / rate);
    } else {
      seed = seed * 1664525u + 1013904223u;
      l[i] = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
  }
  std::vector<float> r = l;
  return make_sample(std::move(l), std::move(r), rate);
}

class PageFixture : public orvane::sampler::testing::SamplerInstanceTest {
 protected:
  void release_editor() override { editor_.reset(); }

  State& editor(StateOptions options = {}) {
    if (!editor_) {
      if (options.browser_dir.empty()) options.browser_dir = "/";
      editor_ = std::make_unique<State>(sampler_shared_ptr_of(plugin_), std::move(options));
    }
    return *editor_;
  }

  // One message as the window sends it, with every message its tasks bring
  // back, in order.
  void send(Message m) {
    std::vector<Message> queue;
    queue.push_back(std::move(m));
    for (std::size_t i = 0; i < queue.size() && i < 64; ++i)
      for (Message& next : run_task(sampler_update(editor(), std::move(queue[i])))) queue.push_back(std::move(next));
  }

  // The editor's worker and the instance's loader both done, and the main
  // thread's host calls made.
  void settle() {
    editor().worker->wait_idle();
    join_worker(shared());
    editor().worker->wait_idle();
    host_.pump_main_thread(plugin_);
  }

  using KeyVelocityRanges = std::vector<std::pair<std::pair<uint8_t, uint8_t>, std::pair<uint8_t, uint8_t>>>;

  // Zones as a loader hands them over, one per (keys, velocities), all on
  // `sample`, in group "g"; each zone's root is its lowest key.
  void put_zones(const KeyVelocityRanges& ranges, SampleRef sample) {
    SamplerInstrument inst = default_instrument();
    InstrumentGroup g;
    g.name = "g";
    ZoneList listed;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const auto [keys, vels] = ranges[i];
      EngineZone z = new_engine_zone("z" + std::to_string(i), sample, keys.first, keys.first, keys.second, vels.first,
                                     vels.second, {});
      SamplerZone record = new_zone("z" + std::to_string(i), {}, keys.first, keys.second, vels.first, vels.second, "g");
      record.root_key = keys.first;
      record.zone_id = z.zone_id;
      listed.push_back(record);
      g.zones.push_back(std::move(z));
    }
    inst.layers.front().groups.push_back(std::move(g));
    SamplerGroup group;
    group.name = "g";
    sampler_install_instrument(shared(), std::move(inst), listed, {group});
  }
  // The same, settled.
  void install_zones(const KeyVelocityRanges& ranges, SampleRef sample = test_sample(48000)) {
    put_zones(ranges, std::move(sample));
    settle();
  }

  std::vector<uint64_t> zone_ids() {
    std::vector<uint64_t> ids;
    for (const SamplerZone& z : *shared().zone_list()) ids.push_back(z.zone_id);
    return ids;
  }
  SamplerZone zone(std::size_t i) { return shared().zone_list()->at(i); }
  SamplerGroup group(std::size_t i) { return shared().group_list()->at(i); }
  EditList edits_of(uint64_t id) { return shared().lists.zone_edits_of(id); }

  // Lets the engine take what was built.
  void take_instrument() {
    settle();
    testhost::InputQueue none;
    process(none);
    process(none);
  }

  std::unique_ptr<State> editor_;
};

}  // namespace orvane::sampler::editor::testing
