#include "plugins/drums/shared_state.h"

#include <algorithm>

#include "common/base/numeric.h"

namespace orvane::drums {

namespace {
std::atomic<uint64_t> g_next_instance_number{0};
constexpr std::string_view kLogTarget = "drums";
}  // namespace

DrumsShared::DrumsShared()
    : instance_number(g_next_instance_number.fetch_add(1, std::memory_order_relaxed)),
      engine(std::make_shared<DrumEngine>()) {
  engine->loader().resample(48000.0f);
  // Load threads ask for the main-thread callback that collects their results.
  engine->set_notify([this] { params.notifier.request_callback(); });
  engine->set_file_failure([this](std::string_view message, const std::string& file, const std::string& reason) {
    report_file_failure(&params.notifier, &failures, kLogTarget,
                        message == "Kit failed" ? LogLevel::Error : LogLevel::Warn, message, file, reason);
  });
  // A failed download reaches the host's log once, whether or not an editor
  // is still open to show it.
  downloads.set_failure_report([this](const std::string& kit, const std::string& message) {
    emit_log(&params.notifier, kLogTarget, LogLevel::Error, "Kit download failed", {{"kit", kit}, {"reason", message}});
  });
}

void store_param(DrumsShared& shared, uint32_t id, double value) {
  if (id >= kParamCount || !std::isfinite(value)) return;
  const double before = shared.params.get(id);
  const double after = clamp_drum_param(id, value);
  shared.params.store_raw(id, after);
  shared.change_counter.fetch_add(1, std::memory_order_acq_rel);
  // An open editor shows a host's value by its next frame (a lock-free flag).
  if (after != before) shared.params.editor_redraw.raise();
}

void set_param_from_gui(DrumsShared& shared, uint32_t id, double value) {
  if (id >= kParamCount || !std::isfinite(value)) return;
  shared.editor_held.fetch_or(1u << id, std::memory_order_acq_rel);
  // The store's own rule is clamp_drum_param's; it also marks the id for the
  // host's next flush, asks for one and marks the state dirty.
  set_param(shared.params, id, value, true);
  shared.change_counter.fetch_add(1, std::memory_order_acq_rel);
}

void sync_engine_settings(DrumEngine& e, const ParamStore& p) {
  constexpr auto relaxed = std::memory_order_relaxed;
  e.humanize_amount.store(static_cast<float>(p.get(kHumanizeAmount)), relaxed);
  e.round_robin_mix.store(static_cast<float>(p.get(kRoundRobinMix)), relaxed);
  e.bleed_amount.store(std::clamp(static_cast<float>(p.get(kBleedAmount)) / 100.0f, 0.0f, 1.0f), relaxed);
  e.resample_quality.store(saturating_cast<uint32_t>(p.get(kResampleQuality)), relaxed);
  e.normalize_samples.store(p.get(kNormalizeSamples) >= 0.5, relaxed);
  e.random_seed.store(saturating_cast<uint64_t>(p.get(kRandomSeed)), relaxed);
  e.voice_limit_max.store(saturating_cast<uint64_t>(p.get(kVoiceLimitMax)), relaxed);
  e.voice_limit_rampdown.store(static_cast<float>(p.get(kVoiceLimitRampdown)), relaxed);
  for (uint32_t t = 0; t < 4; ++t) e.tom_pans[t].store(static_cast<float>(p.get(kTomPanFirst + t)), relaxed);
}

void publish_note_names(DrumsShared& shared) {
  const MidiMap map = shared.engine->loader().midimap();
  std::vector<std::pair<uint8_t, std::string>> names;
  for (std::size_t note = 0; note < map.size(); ++note)
    if (map[note]) names.emplace_back(static_cast<uint8_t>(note), *map[note]);
  {
    std::lock_guard lock(shared.note_names_lock);
    shared.note_names.swap(names);
  }
  shared.params.notifier.post(HostNotifier::kNoteNameChanged);
}

void apply_kit_path(DrumsShared& shared, const std::string& path) {
  shared.engine->loaded.store(false, std::memory_order_release);
  shared.kit_path.set(path);
  shared.loader_path.set(path);
  shared.status_message.set(std::nullopt);
  shared.kit_channel_count.store(0, std::memory_order_relaxed);
  shared.shown_load_progress.store(0, std::memory_order_relaxed);
  shared.failures.begin();
  // The latency depends on the sample rate alone, so a kit change leaves it
  // as the host knows it: no latency notification (which, while active,
  // would make the host restart the plug-in).
  shared.engine->loader().start(path);
  publish_note_names(shared);
}

void apply_midimap(DrumsShared& shared, const std::string& path) {
  KitResult<bool> loaded = shared.engine->loader().load_midimap(path);
  if (!loaded) {
    shared.status_message.set("Failed to load midimap: " + loaded.error().text());
    report_file_failure(&shared.params.notifier, &shared.failures, kLogTarget, LogLevel::Warn, "MIDI map failed", path,
                        loaded.error().text());
    return;
  }
  shared.midimap_path.set(path);
  shared.status_message.set(std::nullopt);
  publish_note_names(shared);
}

void drums_on_main_thread(DrumsShared& shared) {
  shared.downloads.reap();
  DrumEngine& e = *shared.engine;
  e.collect_retired(false);
  const bool loading = e.loading.load(std::memory_order_acquire);
  if (!loading && e.load_progress.load(std::memory_order_acquire) < 100)
    e.load_progress.store(100, std::memory_order_release);
  shared.shown_load_progress.store(e.load_progress.load(std::memory_order_acquire), std::memory_order_relaxed);
  if (loading) return;
  if (std::optional<std::string> error = e.take_load_error()) shared.status_message.set(std::move(error));
  if (const std::shared_ptr<const DrumKit> kit = e.kit())
    shared.kit_channel_count.store(static_cast<uint32_t>(std::min<std::size_t>(kit->channels.size(), 16)),
                                   std::memory_order_relaxed);
}

}  // namespace orvane::drums
