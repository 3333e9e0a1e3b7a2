// The sample editor's open clip and its non-destructive edits.
//
// A clip keeps its interleaved source samples unchanged and records edits as
// a list of AudioEditAction values applied in order to a copy of the source.
// Only Delete changes the source itself. Every applied edit is kept in an
// undo history of whole snapshots.
//
// Memory: the source buffer is shared (reference counted, never changed in
// place), so a snapshot of a clip costs its action and marker lists, not a
// copy of the samples; only Delete makes a new buffer. History entries own
// their snapshots, so what no undo or redo entry reaches is freed.
//
// The rendered clip (source with every action applied, one buffer per
// channel, with the waveform's min/max summaries) is computed when first
// asked for after a change, and from the previous rendering when the actions
// only grew: an edit costs one pass of its own action, whatever the list
// holds. Every action treats the channels of a frame alike, so applying it
// to each channel's buffer gives what applying it to the interleaved samples
// gives. A view holding a rendering keeps it alive by its own reference; the
// rendering before it is kept as a spare and its buffers reused once nobody
// holds it, so an edit does not fault in a clip's worth of fresh memory.
//
// Everything here runs on the editor's window thread, apart from the load
// task, which builds a Document of its own on the executor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/dsp/sample_edit.h"
#include "widgets/waveform.h"

namespace orvane::sample_editor {

using dsp::AudioEditAction;
using dsp::EditKind;

struct ClipRegion {
  uint64_t start_sample = 0;
  uint64_t length_samples = 0;
  bool operator==(const ClipRegion&) const = default;
};

struct Marker {
  uint64_t frame = 0;
  std::string name;
  bool operator==(const Marker&) const = default;
};

// What the action list does to the clip as a whole.
struct PreviewSummary {
  uint64_t fade_in_samples = 0;   // longest fade-in from frame 0
  uint64_t fade_out_samples = 0;  // longest fade-out reaching the end
  float gain_db = 0.0f;           // whole-clip gains summed, -48..+24
  bool reversed = false;          // an odd number of reversals
  bool operator==(const PreviewSummary&) const = default;
};

using SampleBuffer = std::shared_ptr<const std::vector<float>>;

// The source with the actions applied, as the waveform, the zero-crossing
// search, marker detection and the level meter read it.
struct RenderedClip {
  std::vector<std::vector<float>> channels;  // one list per channel, whole frames
  std::vector<widgets::WaveformSummary> summaries;
  float peak = 0.0f;  // largest |sample|, NaN skipped
  // What it was rendered from: the source buffer and the actions applied.
  std::weak_ptr<const std::vector<float>> source;
  std::vector<AudioEditAction> applied;
};

class Document {
 public:
  Document() = default;
  // A clip of these samples, no actions, no markers.
  Document(std::string name, std::vector<float> samples, uint64_t channels, uint32_t sample_rate,
           std::optional<ClipRegion> region = std::nullopt);

  std::optional<ClipRegion> region;
  std::string name;
  std::vector<AudioEditAction> actions;
  std::vector<Marker> markers;  // sorted by frame
  std::optional<std::string> path;
  PreviewSummary preview;
  uint64_t channels = 1;     // at least 1
  uint32_t sample_rate = 1;  // at least 1

  const std::vector<float>& samples() const { return *samples_; }
  const SampleBuffer& sample_buffer() const { return samples_; }
  void set_samples(SampleBuffer s) { samples_ = s ? std::move(s) : std::make_shared<const std::vector<float>>(); }
  // Frames of the source.
  uint64_t frames() const { return samples_->size() / channels; }

  // The rendered clip, brought up to date with the source and actions. The
  // pointer stays valid (and unchanged) for whoever holds it.
  const std::shared_ptr<const RenderedClip>& rendered() const;
  // The rendering interleaved again (a new list: for one-off readers).
  std::vector<float> rendered_samples() const;
  float peak() const { return rendered()->peak; }

 private:
  SampleBuffer samples_ = std::make_shared<const std::vector<float>>();
  mutable std::shared_ptr<const RenderedClip> rendered_;
  mutable std::shared_ptr<const RenderedClip> spare_;
};

// A deep copy of what an edit changes (the sample buffer shared).
struct HistorySnapshot {
  SampleBuffer samples;
  std::vector<AudioEditAction> actions;
  std::vector<Marker> markers;
  PreviewSummary preview;
};
using SnapshotRef = std::shared_ptr<const HistorySnapshot>;

struct HistoryEntry {
  SnapshotRef after;
  SnapshotRef before;
};

struct EditHistory {
  static constexpr size_t kMaxUndo = 1000;
  std::vector<HistoryEntry> undo;  // newest last
  std::vector<HistoryEntry> redo;  // newest last
  uint64_t saved_undo_len = 0;     // undo's length at the last save

  bool has_unsaved_changes() const { return undo.size() != saved_undo_len; }
};

// ---- sample arithmetic

// Applies one action to interleaved samples in place.
void apply_action_to_samples(std::vector<float>& samples, uint64_t channels, const AudioEditAction& action);
// One list per channel, each holding sample k of every whole frame.
std::vector<std::vector<float>> deinterleave_channels(std::span<const float> samples, uint64_t channels);
// The whole-clip part of `actions` on a source of `frames` frames.
PreviewSummary preview_summary(std::span<const AudioEditAction> actions, uint64_t frames);
// The largest |x| with NaN skipped, 0 for none.
float peak_of(std::span<const float> samples);

// ---- history

HistorySnapshot take_snapshot(const Document& doc);
EditHistory new_history(const HistorySnapshot& first);
std::optional<HistoryEntry> undo_step(EditHistory& history);
std::optional<HistoryEntry> redo_step(EditHistory& history);
void restore_snapshot(Document& doc, const HistorySnapshot& snapshot);
// Recomputes the preview; the rendering follows when next asked for.
void render_document(Document& doc);

// ---- markers

// Markers around the sound between silences of at least `min_len` frames
// below `threshold_db` (level: mean |x| of a frame's channels).
std::vector<Marker> detect_markers_by_silence(std::span<const float> samples, uint64_t channels, uint64_t min_len,
                                              float threshold_db);
// Appends, sorts by frame (stable) and drops exact repeats of a neighbour.
void insert_markers(Document& doc, std::vector<Marker> markers);

// The first frame after `start` where the mono signal crosses zero.
std::optional<uint64_t> find_zero_crossing(const Document& doc, uint64_t start);

}  // namespace orvane::sample_editor
