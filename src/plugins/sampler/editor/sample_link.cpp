#include "plugins/sampler/editor/sample_link.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <utility>

#include "common/base/text.h"
#include "common/base/utf8.h"
#include "plugins/sampler/editor/pages.h"
#include "plugins/sampler/instrument_build.h"
#include "ui/layout_widgets.h"
#include "ui/map.h"

namespace orvane::sampler::editor {

namespace se = sample_editor;

namespace {

Message wrap(se::Message m) { return Message{msg::SampleEditor{std::make_shared<const se::Message>(std::move(m))}}; }

ui::Task<Message> wrap_task(se::Task task) { return std::move(task).map<Message>(&wrap); }

EditList zone_edit_list(State& s, uint64_t id) { return s.shared->lists.zone_edits_of(id); }

// The open zone's edit list in the sample editor's document (a new document:
// a view or task may hold the current one).
void show_zone_edits(State& s) {
  if (!s.sample_editor || !s.sample_editor->editor.document) return;
  se::State& ed = s.sample_editor->editor;
  std::vector<AudioEditAction> shown = shown_edits(zone_edit_list(s, s.sample_editor->zone_id));
  if (shown == ed.document->actions) return;
  auto doc = std::make_shared<se::Document>(*ed.document);
  doc->actions = std::move(shown);
  se::render_document(*doc);
  ed.document = std::move(doc);
}

std::string payload_title(const SamplerZone& zone, std::size_t index) {
  if (!zone.files.empty()) {
    const std::string name = std::filesystem::path(zone.files.front()).filename().string();
    if (!name.empty() && is_valid_utf8(name)) return name;
  }
  if (!zone.name.empty()) return zone.name;
  return "Zone " + std::to_string(index);
}

bool records_edit(const se::Message& m) {
  return std::holds_alternative<se::msg::FadeIn>(m) || std::holds_alternative<se::msg::FadeOut>(m) ||
         std::holds_alternative<se::msg::IncreaseVolume>(m) || std::holds_alternative<se::msg::DecreaseVolume>(m) ||
         std::holds_alternative<se::msg::ReverseClip>(m) || std::holds_alternative<se::msg::ApplyEdit>(m) ||
         std::holds_alternative<se::msg::DeleteSelection>(m);
}

bool moves_loop(const se::Message& m) {
  return std::holds_alternative<se::msg::SelectionDragEnded>(m) ||
         std::holds_alternative<se::msg::ExtendSelectionTo>(m) ||
         std::holds_alternative<se::msg::CrossfadeDragged>(m) ||
         std::holds_alternative<se::msg::WaveformDoubleClicked>(m);
}

std::string edit_status(const AudioEditAction& a) {
  switch (a.kind) {
    case EditKind::FadeIn: return "Fade in added to the zone.";
    case EditKind::FadeOut: return "Fade out added to the zone.";
    case EditKind::GainDb: return "Gain change added to the zone.";
    case EditKind::Reverse: return "Reversal added to the zone.";
    case EditKind::Delete: return "Deletion added to the zone.";
    case EditKind::ReplaceWithSilence: return "Silence added to the zone.";
  }
  return {};
}

}  // namespace

std::vector<AudioEditAction> shown_edits(const EditList& edits) {
  std::vector<AudioEditAction> out(edits.begin(), edits.end());
  for (AudioEditAction& a : out)
    if (a.kind == EditKind::Delete) a.kind = EditKind::ReplaceWithSilence;
  return out;
}

ui::Task<Message> open_sample_editor(State& s, uint64_t zone_id) {
  auto embedded = std::make_unique<State::EmbeddedSampleEditor>();
  embedded->zone_id = zone_id;
  embedded->generation = ++s.sample_editor_generation;
  se::State& ed = embedded->editor;

  const std::shared_ptr<const ZoneList> zones = s.shared->zone_list();
  const std::optional<std::size_t> index = zone_position(*zones, zone_id);
  std::string title;
  if (index) {
    const SamplerZone& z = (*zones)[*index];
    const bool looped = z.loop_mode != kNoLoop && z.loop_start < z.loop_end;
    se::editor_set_selection(ed, looped ? 1 : 0,
                             looped ? std::optional(std::pair{z.loop_start, z.loop_end}) : std::nullopt);
    ed.crossfade_samples = z.loop_crossfade;
    title = payload_title(z, *index);
  }
  const SampleRef sample = zone_sample(*s.shared, zone_id);
  embedded->sample = sample;
  const uint64_t generation = embedded->generation;
  s.sample_editor = std::move(embedded);
  // A zone without audio (one "+ Zone" just added) has no sample to show.
  // Until the worker's build of its list lands it is not in the built
  // instrument; once it lands it plays a silent frame there. Both are "no
  // sample", so the page opens the same however soon it is opened.
  if (!sample || !holds_audio(*sample)) return ui::Task<Message>::none();

  ed.loading = true;
  ed.progress = 0.0f;
  ed.status = "Opening " + title + "...";
  std::vector<AudioEditAction> shown = shown_edits(zone_edit_list(s, zone_id));
  // Interleaving and rendering a long sample is work for the executor.
  return ui::Task<Message>::perform([sample, title, generation, shown = std::move(shown)]() {
    const std::vector<float>& right = sample->right_channel();  // a mono sample's one channel
    const uint64_t n = std::min<uint64_t>({sample->frames, sample->left.size(), right.size()});
    std::vector<float> interleaved(n * 2);
    for (uint64_t i = 0; i < n; ++i) {
      interleaved[2 * i] = sample->left[i];
      interleaved[2 * i + 1] = right[i];
    }
    const float rate = std::round(std::max(sample->sample_rate, 1.0f));
    const auto rate_u32 = rate >= 4294967295.0f ? uint32_t{4294967295u} : static_cast<uint32_t>(rate);
    auto doc = std::make_shared<se::Document>(title, std::move(interleaved), 2, rate_u32);
    doc->actions = shown;
    se::render_document(*doc);
    doc->rendered();
    return Message{msg::SampleEditorLoaded{generation, std::move(doc)}};
  });
}

void close_sample_editor(State& s) { s.sample_editor.reset(); }

ui::Task<Message> refresh_sample_editor(State& s) {
  if (!s.sample_editor) return ui::Task<Message>::none();
  const SampleRef now = zone_sample(*s.shared, s.sample_editor->zone_id);
  if (now == s.sample_editor->sample) return ui::Task<Message>::none();
  return open_sample_editor(s, s.sample_editor->zone_id);
}

void sample_editor_loaded(State& s, msg::SampleEditorLoaded& loaded) {
  if (!s.sample_editor || s.sample_editor->generation != loaded.generation || !loaded.document) return;
  se::State& ed = s.sample_editor->editor;
  // The loaded document resets the selection and crossfade: the zone's loop
  // is set again over it.
  const auto selection = ed.selection;
  const uint64_t crossfade = ed.crossfade_samples;
  const bool loop = ed.loop_enabled;
  se::editor_update(ed, se::msg::DocumentLoaded{std::move(loaded.document), {}});
  ed.selection = selection;
  ed.crossfade_samples = crossfade;
  ed.loop_enabled = loop;
  show_zone_edits(s);
}

ui::Task<Message> sample_editor_message(State& s, const se::Message& m, const ApplyMessage& apply) {
  // Saving belongs to the stand-alone editor; a load only comes from the
  // zone's opening (a stray one would show another clip).
  if (std::holds_alternative<se::msg::Save>(m) || std::holds_alternative<se::msg::SaveAs>(m) ||
      std::holds_alternative<se::msg::DocumentLoaded>(m)) {
    return {};
  }
  State::EmbeddedSampleEditor* open = s.sample_editor.get();
  if (open != nullptr && records_edit(m)) {
    se::State& ed = open->editor;
    const std::optional<AudioEditAction> a = se::editor_edit_action(ed, m);
    if (!a) return {};
    const uint64_t frames = ed.document ? ed.document->frames() : 0;
    if (a->kind != EditKind::Reverse && (a->start_sample >= frames || a->length_samples == 0)) {
      ed.status = "Selection is empty.";
      return {};
    }
    apply(msg::SampleEdit{*a});
    show_zone_edits(s);
    ed.status = edit_status(*a);
    return {};
  }
  if (std::holds_alternative<se::msg::Undo>(m) || std::holds_alternative<se::msg::Redo>(m)) {
    if (open == nullptr) return {};
    const bool undo = std::holds_alternative<se::msg::Undo>(m);
    const uint64_t id = open->zone_id;
    const auto redo = s.zone_redo.find(id);
    const bool possible = undo ? !zone_edit_list(s, id).empty() : redo != s.zone_redo.end() && !redo->second.empty();
    if (possible) apply(undo ? Message{msg::SampleUndo{}} : Message{msg::SampleRedo{}});
    if (!s.sample_editor) return {};
    show_zone_edits(s);
    s.sample_editor->editor.status =
        possible ? (undo ? "Undone." : "Redone.") : (undo ? "Nothing to undo." : "Nothing to redo.");
    return {};
  }
  if (std::holds_alternative<se::msg::Play>(m)) {
    std::vector<ui::Task<Message>> tasks;
    bool loop_on = false;
    if (open != nullptr) {
      tasks.push_back(wrap_task(se::editor_update(open->editor, m)));
      loop_on = open->editor.loop_enabled;
    }
    tasks.push_back(apply(msg::SamplePlay{loop_on}));
    return ui::Task<Message>::batch(std::move(tasks));
  }
  if (std::holds_alternative<se::msg::Stop>(m)) {
    apply(msg::SampleStop{});
    if (s.sample_editor == nullptr) return {};
    return wrap_task(se::editor_update(s.sample_editor->editor, m));
  }
  if (open == nullptr) return {};

  se::State& ed = open->editor;
  const bool toggle = std::holds_alternative<se::msg::ToggleLoop>(m);
  const auto* saved = std::get_if<se::msg::SaveFinished>(&m);
  const std::optional<std::filesystem::path> saved_path = saved != nullptr ? saved->path : std::nullopt;
  ui::Task<Message> task = wrap_task(se::editor_update(ed, m));
  if (toggle) {
    apply(msg::SampleLoopToggled{ed.loop_enabled, se::editor_play_range(ed), ed.crossfade_samples});
  } else if (moves_loop(m)) {
    apply(msg::SampleLoopMoved{se::editor_play_range(ed), ed.crossfade_samples});
  } else if (saved_path) {
    apply(msg::SampleReplaced{*saved_path});
  }
  return task;
}

ui::Subscription<Message> sample_editor_subscription(const State& s) {
  if (!s.sample_editor) return ui::Subscription<Message>::none();
  return se::editor_subscription(s.sample_editor->editor).map<Message>(&wrap);
}

namespace {

std::string no_sample_text(const State& s) {
  if (!s.sample_editor || !s.sample_editor->sample || holds_audio(*s.sample_editor->sample)) return "No sample loaded";
  // The zone was built and its files gave no audio: say which file is missing.
  const std::shared_ptr<const ZoneList> zones = s.shared->zone_list();
  const std::optional<std::size_t> index = zone_position(*zones, s.sample_editor->zone_id);
  if (!index || (*zones)[*index].files.empty()) return "No sample loaded";
  return "Sample missing: " + to_valid_utf8((*zones)[*index].files.front());
}

}  // namespace

Element zone_sample_editor(const State& s) {
  if (s.sample_editor && (s.sample_editor->editor.document || s.sample_editor->editor.loading)) {
    return ui::map<Message>(se::editor_view(s.sample_editor->editor), &wrap);
  }
  return ui::element(
      ui::Container<Message>(ui::element(ui::Text<Message>(no_sample_text(s)).size(13).line_height(1.3f)))
          .width(ui::Length::fill())
          .height(ui::Length::fill())
          .center());
}

}  // namespace orvane::sampler::editor
