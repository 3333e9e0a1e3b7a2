// The drums editor's share of kit selection, as functions over the editor's
// state (the window draws and routes input elsewhere): building the state when
// the editor opens, the Load action with its download, selecting a kit by its
// kit XML path, and the two polling tasks that follow a download and a load.
//
// Threads: everything here runs on the editor's thread except a task's body,
// which runs wherever the editor's runtime runs tasks. Host calls go through
// the instance's HostNotifier, which makes them on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "plugins/drums/download.h"
#include "plugins/drums/shared_state.h"

namespace orvane::drums {

// A task waits its interval, reads, and answers the fraction for the
// editor's progress bar (0..1). The wait is kept apart from the read so that
// a window can wait on a timer instead of a blocked thread; calling the task
// does both, blocking.
struct EditorTask {
  std::chrono::milliseconds interval{0};
  std::function<float()> read;
  float operator()() const {
    std::this_thread::sleep_for(interval);
    return read();
  }
};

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
  // The download under way, if any: its progress cell and outcome slot. The
  // thread belongs to the instance (DrumsShared::downloads), so the editor
  // can go at any time without waiting for it.
  std::optional<DownloadHandles> download;
  uint32_t load_wait_ticks = 0;
};

// Polls below 1.0 with the loader idle after which a load counts as stuck.
inline constexpr uint32_t kLoadTimeoutPolls = 600;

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

// The MIDI map beside a kit XML file on disk: the catalogue's map for the
// kit's variation when the folder is a catalogue kit's, else a file named
// "midimap.xml" (any case) in the kit's folder; none when there is no such
// file.
std::optional<std::string> midimap_beside_kit(const std::string& kit_path, std::string_view variation);

// A kit XML file the user chose on disk: loaded as a saved state's kit is
// (apply_kit_path, then apply_midimap with the map beside it), the host's
// state marked dirty; returns the task that follows the load. None while
// busy.
std::optional<EditorTask> drums_open_kit_file(DrumsEditorState& editor, const std::string& path);

// The Cancel button of a running download: the transfer or the unpacking
// stops and the download ends with "Download cancelled".
void drums_cancel_download(DrumsEditorState& editor);

// The Load button: nothing while busy or without a label; an installed kit is
// selected at once (the load-poll task follows), a missing one is downloaded
// (the tick task follows). A download that cannot be started ends the load
// at once with its failure as the status text.
std::optional<EditorTask> drums_press_load(DrumsEditorState& editor, const DownloadSettings& settings);

// After a tick showed 200: takes the download's outcome. A kit is selected
// (the load-poll task follows); a failure becomes the status text and ends
// the load at once (no task), so its text is never replaced by a time-out.
// None while the download runs.
std::optional<EditorTask> drums_download_finished(DrumsEditorState& editor);

// One task's answer: the download's ticks go on until it ends; then the
// loader is polled until it reports 100 %, or until kLoadTimeoutPolls polls
// in a row found it idle short of 100 % ("Engine load timed out."). Returns
// the next task, none when the load is over.
std::optional<EditorTask> drums_load_progress(DrumsEditorState& editor, float fraction);

EditorTask drums_tick_task(std::shared_ptr<DownloadProgress> progress);
EditorTask drums_load_poll_task(std::shared_ptr<DrumsShared> shared, std::shared_ptr<DrumEngine> engine);

}  // namespace orvane::drums
