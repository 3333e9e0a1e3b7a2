#include "plugins/random/editor/editor.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "ui/pick_list.h"

namespace orvane::random {

namespace {

using Message = RandomEditor::Message;
using M = Message;

constexpr uint8_t kTopNote = 127;

// A stored note value as the lists use it: held to [0, 255] and truncated.
unsigned note_byte(double v) {
  if (!(v > 0.0)) return 0;
  return static_cast<unsigned>(std::min(v, 255.0));
}

const ui::Padding kListPadding{5, 10, 5, 10};

// The label over a list, as every list of this window has it.
ui::Element<M> labelled(const char* label, ui::Element<M> list) {
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(ui::Text<M>(label)));
  col.push_back(std::move(list));
  return ui::element(ui::Column<M>(std::move(col)).spacing(8));
}

ui::Element<M> note_choices(uint16_t id, const char* label, uint8_t selected, std::vector<uint8_t> options) {
  return labelled(label, ui::element(ui::PickList<M, uint8_t>(
                                         std::move(options), selected,
                                         [id](uint8_t n) {
                                           return M{NoteSelected{id, n}};
                                         },
                                         [](const uint8_t& n) { return note_name(n); })
                                         .line_height(1.3f)
                                         .padding(kListPadding)));
}

}  // namespace

std::vector<uint8_t> note_options(unsigned first, unsigned last) {
  std::vector<uint8_t> out;
  for (unsigned n = first; n <= last && n <= kTopNote; ++n) out.push_back(static_cast<uint8_t>(n));
  return out;
}

void RandomEditorMember::on(const LengthSelected& m) {
  const auto* it = std::find(std::begin(kLengthNames), std::end(kLengthNames), m.choice);
  if (it == std::end(kLengthNames)) return;  // not one of the names: nothing to set
  editor::choice_selected(shared_->params, m.id, static_cast<double>(it - std::begin(kLengthNames)));
}

ui::Element<Message> RandomEditorMember::note_length_choices(uint16_t id, const char* label) const {
  const double v = shared_->params.get(id);
  const size_t last = std::size(kLengthNames) - 1;
  const size_t index = v > 0.0 ? std::min(static_cast<size_t>(std::min(v, static_cast<double>(last))), last) : 0;
  std::vector<std::string> names(std::begin(kLengthNames), std::end(kLengthNames));
  std::string selected(kLengthNames[index]);
  return labelled(label, ui::element(ui::PickList<M, std::string>(
                                         std::move(names), std::move(selected),
                                         [id](std::string s) {
                                           return M{LengthSelected{id, std::move(s)}};
                                         },
                                         [](const std::string& s) { return s; })
                                         .line_height(1.3f)
                                         .padding(kListPadding)));
}

ui::Element<Message> RandomEditorMember::view() const {
  const ParamStore& store = shared_->params;
  const unsigned lo = note_byte(store.get(kLowestNote));
  const unsigned hi = note_byte(store.get(kHighestNote));
  std::vector<ui::Element<M>> lengths, notes;
  lengths.push_back(note_length_choices(kNoteLength, "Note length"));
  lengths.push_back(note_length_choices(kPauseLength, "Pause length"));
  notes.push_back(note_choices(kLowestNote, "Lowest note", static_cast<uint8_t>(lo), note_options(0, hi)));
  notes.push_back(note_choices(kHighestNote, "Highest note", static_cast<uint8_t>(hi), note_options(lo, kTopNote)));
  std::vector<ui::Element<M>> pickers;
  pickers.push_back(ui::element(ui::Row<M>(std::move(lengths)).spacing(24).align_items(ui::Alignment::Center)));
  pickers.push_back(ui::element(ui::Row<M>(std::move(notes)).spacing(24).align_items(ui::Alignment::Center)));
  std::vector<ui::Element<M>> col;
  col.push_back(editor::preset_row<M>(presets_, true));
  col.push_back(ui::element(ui::Column<M>(std::move(pickers)).spacing(24)));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(16).width(ui::Length::fill())))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .padding(ui::Padding::all(24)));
}

void install_random_editor() { editor::install_effect_editor<RandomEditorMember>(); }

}  // namespace orvane::random
