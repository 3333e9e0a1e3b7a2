#include "plugins/drums/gui.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/base/utf8.h"
#include "common/framework/resource_dir.h"
#include "common/framework/value_text.h"

namespace orvane::drums {

namespace fs = std::filesystem;

namespace {

// The name of the folder holding the file, when there is one in UTF-8.
std::optional<std::string> folder_name(std::string_view path) {
  const fs::path p{std::string(path)};
  if (!p.has_parent_path()) return std::nullopt;
  const std::string name = p.parent_path().filename().string();
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::string> kit_label_from_path(std::string_view path) {
  const std::optional<std::string> folder = folder_name(path);
  if (!folder) return std::nullopt;
  for (const CatalogueKit& k : kit_catalogue())
    if (ascii_lower(*folder) == ascii_lower(k.folder)) return std::string(k.label);
  return std::nullopt;
}

std::optional<std::string> variation_from_kit_path(std::string_view path) {
  const std::optional<std::string> folder = folder_name(path);
  if (!folder) return std::nullopt;
  const std::string stem = fs::path{std::string(path)}.stem().string();
  if (!is_valid_utf8(stem)) return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"radozudkit", "RadozudKit_"}, {"brennhollow2", "brennhollow-"}, {"vuvkit", "VUVKit_"}};
  for (const auto& [kit_folder, prefix] : kPrefixes)
    if (ascii_lower(*folder) == kit_folder && stem.rfind(prefix, 0) == 0) return stem.substr(prefix.size());
  return std::nullopt;
}

std::pair<DrumsEditorState, std::optional<EditorTask>> drums_gui_new(std::shared_ptr<DrumsShared> shared,
                                                                     std::shared_ptr<DrumEngine> engine) {
  DrumsEditorState e;
  const std::string kit_path = shared->kit_path.get();
  if (kit_path.empty()) {
    e.kit_label = "Radozud";
  } else if (kit_path.find('/') == std::string::npos) {
    e.kit_label = kit_path;
  } else {
    e.kit_label = kit_label_from_path(kit_path);
    if (!e.kit_label) {
      const std::string lowered = ascii_lower(kit_path);
      for (const CatalogueKit& k : kit_catalogue())
        if (lowered.find(ascii_lower(k.label)) != std::string::npos) {
          e.kit_label = std::string(k.label);
          break;
        }
    }
  }
  const std::string stored = shared->variation.get();
  const std::vector<std::string> offered = kit_variations(e.kit_label.value_or(""));
  std::string variation = stored;
  if (stored.empty() || std::find(offered.begin(), offered.end(), stored) == offered.end())
    variation = offered.empty() ? std::string() : offered.front();
  if (!variation.empty()) e.variation = variation;

  const uint8_t shown = shared->shown_load_progress.load(std::memory_order_relaxed);
  const bool loading = shown < 100 && shared->kit_channel_count.load(std::memory_order_relaxed) == 0;
  e.busy = loading && !kit_path.empty() ? 1 : 0;
  e.load_fraction = static_cast<float>(shown) / 100.0f;
  // Without a kit text nothing was ever loaded: the default pick is no load.
  if (!loading && !kit_path.empty()) {
    e.loaded_kit_label = e.kit_label;
    e.loaded_variation = e.variation;
  }
  std::optional<EditorTask> first;
  if (e.busy != 0) first = drums_load_poll_task(shared, engine);
  e.shared = std::move(shared);
  e.engine = std::move(engine);
  return {std::move(e), std::move(first)};
}

EditorTask select_kit(DrumsEditorState& editor, const std::string& path) {
  DrumsShared& shared = *editor.shared;
  shared.kit_path.set(path);
  shared.loader_path.set(path);
  shared.status_message.set(std::nullopt);
  shared.kit_channel_count.store(0, std::memory_order_relaxed);
  shared.shown_load_progress.store(0, std::memory_order_relaxed);
  // The latency depends on the host rate alone, not on the kit: only the
  // state changed (see apply_kit_path).
  shared.params.notifier.post(HostNotifier::kMarkDirty);
  editor.engine->loader().start(path);
  if (!editor.variation || editor.variation->empty()) {
    if (std::optional<std::string> derived = variation_from_kit_path(path)) {
      editor.variation = *derived;
      shared.variation.set(*derived);
      shared.params.notifier.post(HostNotifier::kMarkDirty);
    }
  }
  if (const std::optional<std::string> label = kit_label_from_path(path)) {
    if (const std::optional<fs::path> midimap = installed_midimap_path(*label, editor.variation.value_or(""))) {
      const std::string text = path_to_text(*midimap);
      KitResult<bool> loaded = editor.engine->loader().load_midimap(text);
      if (!loaded) {
        shared.status_message.set("Failed to load midimap: " + loaded.error().text());
      } else {
        shared.midimap_path.set(text);
        shared.params.notifier.post(HostNotifier::kMarkDirty);
        publish_note_names(shared);
      }
    }
  }
  return drums_load_poll_task(editor.shared, editor.engine);
}

std::optional<std::string> midimap_beside_kit(const std::string& kit_path, std::string_view variation) {
  const fs::path kit{kit_path};
  const fs::path folder = kit.parent_path();
  std::error_code ec;
  if (const std::optional<std::string> label = kit_label_from_path(kit_path)) {
    const std::optional<std::string> derived = variation_from_kit_path(kit_path);
    if (const std::optional<std::string> file = kit_midimap_file(*label, derived.value_or(std::string(variation)))) {
      if (fs::is_regular_file(folder / *file, ec)) return path_to_text(folder / *file);
    }
  }
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (ascii_lower(it->path().filename().string()) == "midimap.xml" && it->is_regular_file(ec))
      return path_to_text(it->path());
  }
  return std::nullopt;
}

std::optional<EditorTask> drums_open_kit_file(DrumsEditorState& editor, const std::string& path) {
  if (editor.busy != 0) return std::nullopt;
  DrumsShared& shared = *editor.shared;
  editor.kit_label = kit_label_from_path(path);
  if (std::optional<std::string> derived = variation_from_kit_path(path))
    editor.variation = *derived;
  else if (editor.kit_label)
    editor.variation = kit_variations(*editor.kit_label).front();
  else
    editor.variation.reset();
  shared.variation.set(editor.variation.value_or(""));
  editor.loaded_kit_label.reset();
  editor.loaded_variation.reset();
  editor.load_fraction = 0.0f;
  editor.load_wait_ticks = 0;
  editor.busy = 1;
  // The state's own path: the kit, then its MIDI map when one lies beside it.
  const std::optional<std::string> midimap = midimap_beside_kit(path, editor.variation.value_or(""));
  apply_kit_path(shared, path);
  if (midimap) apply_midimap(shared, *midimap);
  shared.params.notifier.post(HostNotifier::kMarkDirty);
  return drums_load_poll_task(editor.shared, editor.engine);
}

void drums_cancel_download(DrumsEditorState& editor) {
  if (editor.download && editor.download->cancel) editor.download->cancel->cancel();
}

std::optional<EditorTask> drums_press_load(DrumsEditorState& editor, const DownloadSettings& settings) {
  if (editor.busy != 0 || !editor.kit_label) return std::nullopt;
  const std::vector<std::string> offered = kit_variations(*editor.kit_label);
  const std::string variation = editor.variation.value_or(offered.empty() ? std::string() : offered.front());
  editor.load_fraction = 0.0f;
  editor.load_wait_ticks = 0;
  if (const std::optional<fs::path> installed = installed_kit_xml_path(*editor.kit_label, variation)) {
    editor.busy = 1;
    return select_kit(editor, path_to_text(*installed));
  }
  DrumsShared& shared = *editor.shared;
  // The finished thread asks for the main-thread callback, which joins it.
  Result<DownloadHandles> started = shared.downloads.start(*editor.kit_label, variation, settings,
                                                           [&shared] { shared.params.notifier.request_callback(); });
  if (!started) {
    shared.status_message.set(started.error());
    editor.busy = 0;
    return std::nullopt;
  }
  editor.busy = 1;
  editor.download = std::move(*started);
  return drums_tick_task(editor.download->progress);
}

std::optional<EditorTask> drums_download_finished(DrumsEditorState& editor) {
  if (!editor.download || editor.download->progress->load(std::memory_order_acquire) < 200) return std::nullopt;
  std::optional<DownloadOutcome> outcome = editor.download->slot->take();
  editor.download.reset();
  editor.load_fraction = 0.0f;
  editor.load_wait_ticks = 0;
  if (outcome && outcome->ok) return select_kit(editor, outcome->text);
  editor.shared->status_message.set(outcome ? outcome->text : std::string("Download failed: no outcome"));
  editor.busy = 0;
  return std::nullopt;
}

std::optional<EditorTask> drums_load_progress(DrumsEditorState& editor, float fraction) {
  editor.busy = 1;
  editor.load_fraction = fraction;
  if (editor.download) {
    if (editor.download->progress->load(std::memory_order_acquire) < 200)
      return drums_tick_task(editor.download->progress);
    return drums_download_finished(editor);
  }
  if (fraction < 1.0f) {
    if (editor.engine->loading.load(std::memory_order_acquire)) {
      editor.load_wait_ticks = 0;
    } else if (++editor.load_wait_ticks > kLoadTimeoutPolls) {
      editor.busy = 0;
      editor.load_wait_ticks = 0;
      editor.shared->status_message.set(std::string("Engine load timed out."));
      return std::nullopt;
    }
    return drums_load_poll_task(editor.shared, editor.engine);
  }
  editor.busy = 0;
  editor.load_wait_ticks = 0;
  if (!editor.shared->status_message.get()) {
    editor.loaded_kit_label = editor.kit_label;
    editor.loaded_variation = editor.variation;
  }
  return std::nullopt;
}

EditorTask drums_tick_task(std::shared_ptr<DownloadProgress> progress) {
  return {std::chrono::milliseconds(50), [progress = std::move(progress)]() mutable {
            const uint32_t p = progress->load(std::memory_order_acquire);
            progress.reset();
            return p >= 200 ? 1.0f : std::min(static_cast<float>(p) / 100.0f, 1.0f);
          }};
}

EditorTask drums_load_poll_task(std::shared_ptr<DrumsShared> shared, std::shared_ptr<DrumEngine> engine) {
  return {std::chrono::milliseconds(100), [shared = std::move(shared), engine = std::move(engine)]() mutable {
            const uint8_t progress = engine->load_progress.load(std::memory_order_acquire);
            shared->shown_load_progress.store(progress, std::memory_order_relaxed);
            if (!engine->loading.load(std::memory_order_acquire)) {
              if (std::optional<std::string> error = engine->take_load_error())
                shared->status_message.set(std::move(error));
              if (const std::shared_ptr<const DrumKit> kit = engine->kit())
                shared->kit_channel_count.store(static_cast<uint32_t>(std::min<std::size_t>(kit->channels.size(), 16)),
                                                std::memory_order_relaxed);
            }
            shared.reset();
            engine.reset();
            return progress >= 100 ? 1.0f : std::min(static_cast<float>(progress) / 100.0f, 0.99f);
          }};
}

}  // namespace orvane::drums
