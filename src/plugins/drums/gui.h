// The drums editor's share of kit selection, as functions over the editor's
// state (the window draws and routes input elsewhere): building the state when
// the editor opens, the Load action with its download, selecting a kit by its
// kit XML path, and the two polling tasks that follow a download and a load.
//
// Threads: everything here runs on the editor's thread except a task's body,
// which runs wherever the editor's runtime runs tasks. Host calls go through
// the instance's HostNotifier, which makes them on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plugins/drums/download.h"
#include "plugins/drums/shared_state.h"

namespace orvane::drums {

// A task waits its interval, reads, and answers the fraction for the
// editor's progress bar (0..1).
using EditorTask = std::function<float()>;

struct DrumsEditorState {
  std::string preset_key = "drums";
  std::optional<std::string> kit_label;
  std::optional<std::string> variation;
  std::optional<std::string> loaded_kit_label;
  std::optional<std::string> loaded_variation;
  uint32_t busy = 0;
  float load_fraction = 0.0f;
  std::shared_ptr<DrumsShared> shared;
  std::shared_ptr<DrumEngine> engine;
  // The download under way, if any: its progress cell and outcome slot. Ends
  // (cancelled and joined) with the editor state.
  std::unique_ptr<KitDownload> download;
  uint32_t load_wait_ticks = 0;
};

// The catalogue label of a kit XML path's folder ("VUVKit" gives "VUV"), any
// case; none for other folders, collected copies included.
std::optional<std::string> kit_label_from_path(std::string_view path);
// The variation a catalogue kit file names ("VUVKit_no_whiskers.xml" in
// "VUVKit" gives "no_whiskers"); none for kits with one file.
std::optional<std::string> variation_from_kit_path(std::string_view path);

std::pair<DrumsEditorState, std::optional<EditorTask>> drums_gui_new(std::shared_ptr<DrumsShared> shared,
                                                                     std::shared_ptr<DrumEngine> engine);

// Makes the kit at `path` the current kit, derives the variation and the MIDI
// map from the catalogue, and returns the task that follows the load.
EditorTask select_kit(DrumsEditorState& editor, const std::string& path);

// The Load button: nothing while busy or without a label; an installed kit is
// selected at once (the load-poll task follows), a missing one is downloaded
// (the tick task follows).
std::optional<EditorTask> drums_press_load(DrumsEditorState& editor, const DownloadSettings& settings);

// After a tick showed 200: takes the download's outcome (a kit to select, or
// the status text) and returns the load-poll task. None while it runs.
std::optional<EditorTask> drums_download_finished(DrumsEditorState& editor);

EditorTask drums_tick_task(std::shared_ptr<DownloadProgress> progress);
EditorTask drums_load_poll_task(std::shared_ptr<DrumsShared> shared, std::shared_ptr<DrumEngine> engine);

}  // namespace orvane::drums
