#include "plugins/tuner/editor/editor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "common/framework/value_text.h"
#include "widgets/fader.h"

namespace orvane::tuner {

namespace {

using Message = TunerEditor::Message;
using M = Message;

constexpr std::array<const char*, 12> kNoteNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

ui::Element<M> text(std::string content, float size) {
  return ui::element(ui::Text<M>(std::move(content)).size(size).line_height(1.3f));
}

}  // namespace

std::string midi_note_name(float note) {
  if (!std::isfinite(note) || !(note > 0.0f)) return "--";
  const float rounded = std::round(note);  // halves away from zero
  const int32_t n = rounded >= 2147483647.0f ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(rounded);
  const int32_t pitch_class = ((n % 12) + 12) % 12;
  return std::string(kNoteNames[static_cast<size_t>(pitch_class)]) + std::to_string(n / 12 - 1);
}

TunerReadouts read_tuner_readouts(const TunerShared& shared) {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  const bool found = shared.pitch_found.load(kRelaxed);
  const auto frequency = static_cast<float>(shared.frequency_hz.load(kRelaxed));
  const auto clarity = static_cast<float>(shared.clarity.load(kRelaxed));
  const auto note = static_cast<float>(shared.midi_note.load(kRelaxed));
  const auto cents = static_cast<float>(shared.cents.load(kRelaxed));

  TunerReadouts r;
  r.note = found && note > 0.0f ? midi_note_name(note) : "--";
  r.frequency = found && frequency > 0.0f && std::isfinite(frequency) ? format_fixed(frequency, 1) + " Hz" : "-- Hz";
  if (found && std::isfinite(cents)) {
    // The sign stays on an offset that rounds to zero: -0.3 reads "-0 cents".
    r.cents = (cents < 0.0f ? "-" : "+") + format_fixed(std::fabs(cents), 0) + " cents";
    r.meter = std::clamp(cents, -50.0f, 50.0f);
  } else {
    r.cents = "--";
  }
  r.clarity = "clarity: " + format_number(clarity * 100.0f, 0) + "%";
  return r;
}

ui::Element<Message> TunerEditorMember::view() const {
  const TunerReadouts r = read_tuner_readouts(*shared_);
  std::vector<ui::Element<M>> numbers;
  numbers.push_back(text(r.frequency, 13));
  numbers.push_back(text(r.cents, 13));

  std::vector<ui::Element<M>> display;
  display.push_back(text(r.note, 64));
  display.push_back(ui::element(ui::Row<M>(std::move(numbers)).spacing(16).align_items(ui::Alignment::Center)));
  display.push_back(text(r.clarity, 11));
  // The meter shows; dragging it only asks for a rebuild, which puts it back.
  display.push_back(
      ui::element(widgets::HorizontalSlider<M>(r.meter, -50.0f, 50.0f, 0.0f, [](float) { return M{editor::Tick{}}; })
                      .size(200, 16)
                      .colors(widgets::palette::accent, widgets::palette::highlight)
                      .fill_from_start(false)));

  std::vector<ui::Element<M>> col;
  // The window is 420 wide: the compact row leaves Delete room.
  col.push_back(editor::preset_row<M>(presets_, true));
  col.push_back(ui::element(ui::Column<M>(std::move(display)).spacing(8).align_items(ui::Alignment::Center)));
  return ui::element(
      ui::Container<M>(
          ui::element(
              ui::Column<M>(std::move(col)).spacing(8).width(ui::Length::fill()).align_items(ui::Alignment::Center)))
          .width(ui::Length::fill())
          .height(ui::Length::fill())
          .padding(ui::Padding::all(16))
          .center());
}

void install_tuner_editor() { editor::install_effect_editor<TunerEditorMember>(); }

}  // namespace orvane::tuner
