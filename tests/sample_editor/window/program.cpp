#include "sample_editor/window/program.h"

#include <cmath>
#include <map>
#include <mutex>

#include "window/runtime/launch.h"
#include "window/runtime/launcher.h"

namespace orvane::sample_editor::window_program {

std::shared_ptr<const std::vector<float>> generated_clip(double seconds) {
  static std::mutex lock;
  static std::map<uint64_t, std::weak_ptr<const std::vector<float>>> made;
  const uint64_t frames = static_cast<uint64_t>(std::max(0.0, seconds) * 48000.0);
  std::lock_guard g(lock);
  if (auto clip = made[frames].lock()) return clip;
  // A tone whose loudness swells and falls twice a second, with a short
  // silence every two seconds: enough shape to see on a waveform.
  auto v = std::make_shared<std::vector<float>>(frames * 2);
  for (uint64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    const double env = std::fmod(t, 2.0) > 1.8 ? 0.0 : 0.25 + 0.5 * std::fabs(std::sin(t * 3.14159265358979));
    const float s = static_cast<float>(env * std::sin(t * 2.0 * 3.14159265358979 * 110.0));
    (*v)[2 * i] = s;
    (*v)[2 * i + 1] = 0.8f * s;
  }
  std::shared_ptr<const std::vector<float>> clip = std::move(v);
  made[frames] = clip;
  return clip;
}

EditorPayload payload(const Options& o) { return EditorPayload{"generated clip", generated_clip(o.seconds), 2, 48000}; }

Program::Program(Options options, std::shared_ptr<Record> record)
    : options_(std::move(options)), record_(std::move(record)) {
  state_.questions.search_path = options_.dialog_path;
}

ui::Task<Message> Program::update(Message m) {
  const bool loaded = std::holds_alternative<msg::DocumentLoaded>(m);
  if (std::holds_alternative<msg::PlaybackTick>(m) && record_) record_->ticks.fetch_add(1, std::memory_order_relaxed);
  ui::Task<Message> task = editor_update(state_, std::move(m));
  if (!loaded || !state_.document) return task;
  std::vector<ui::Task<Message>> tasks;
  tasks.push_back(std::move(task));
  if (options_.edit) tasks.push_back(editor_update(state_, msg::DecreaseVolume{}));
  if (options_.play) tasks.push_back(editor_update(state_, msg::Play{}));
  if (record_) record_->loaded.store(true, std::memory_order_relaxed);
  return ui::Task<Message>::batch(std::move(tasks));
}

std::pair<Program, ui::Task<Message>> Program::make(Options options, std::shared_ptr<Record> record) {
  EditorPayload p = payload(options);
  Program program(std::move(options), std::move(record));
  ui::Task<Message> first = editor_apply_payload(program.state_, std::move(p));
  return {std::move(program), std::move(first)};
}

namespace {

// What a launch carries to the window thread.
struct Launch {
  Options options;
  std::shared_ptr<Record> record;
};

}  // namespace

void install_launcher() {
  window::set_window_launcher(kWindowKey, window::editor_launcher<Program>([](const EditorLaunch& launch) {
                                const auto* l = static_cast<const Launch*>(launch.shared.get());
                                return Program::make(l->options, l->record);
                              }));
}

Result<std::unique_ptr<EditorWindow>> open_window(Options options, std::shared_ptr<Record> record,
                                                  std::optional<uint32_t> parent, std::function<void()> on_closed) {
  EditorLaunch launch;
  launch.settings.options.title = "Orvane Sample Editor";
  launch.settings.options.width = options.width;
  launch.settings.options.height = options.height;
  if (options.scale) {
    launch.settings.options.scale = WindowScalePolicy::ScaleFactor;
    launch.settings.options.scale_factor = *options.scale;
  }
  launch.settings.editor_decides_close = true;
  launch.refresh_flag = new_open_flag();
  launch.plugin_key = kWindowKey;
  launch.shared = std::make_shared<Launch>(Launch{std::move(options), std::move(record)});
  if (parent) return open_parented_window(std::move(launch), *parent);
  return open_floating_window(
      std::move(launch), on_closed ? std::move(on_closed) : [] {});
}

}  // namespace orvane::sample_editor::window_program
