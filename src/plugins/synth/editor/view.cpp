// The synthesizer editor's view: its builders, the widgets of its own (the
// oscillator preview, the wheel-stepped selector rows) and what the view
// reads of the engine (shown_digest).
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <utility>

#include "common/dsp/filters/filter_types.h"
#include "common/framework/value_text.h"
#include "editor/tab_button.h"
#include "editor/watch_timer.h"
#include "plugins/synth/editor/editor.h"
#include "plugins/synth/editor/editor_parts.h"
#include "plugins/synth/editor/oscillator_display.h"
#include "plugins/synth/param_store.h"
#include "ui/interaction.h"
#include "ui/map.h"
#include "widgets/adsr.h"
#include "widgets/selector.h"
#include "ui/pick_list.h"
#include "widgets/fader.h"
#include "widgets/knob.h"

namespace orvane::synth {

using namespace editor_parts;

namespace {

using Message = SynthEditor::Message;
using M = Message;
using A = ui::AnyMessage;

// The editor's message holding `part`, erased, as the widgets keep it.
template <typename T>
A msg(T part) {
  return editor::message_of<M>(std::move(part));
}

constexpr std::array<std::string_view, 10> kFmModes = {"Off",       "Osc 1 → 2",  "Osc 2 → 3",  "Osc 1 → 2 → 3",
                                                       "Osc 1 → 3", "Ring 1 × 2", "Ring 2 × 3", "Osc 2 → 1",
                                                       "Osc 3 → 1", "Osc 3 → 2"};
constexpr std::array<std::string_view, 8> kRoutings = {"Series",   "Parallel", "Wide",   "Split",
                                                       "Serial 2", "Serial 3", "Dual 2", "Ring"};
constexpr std::array<std::string_view, 10> kLfoShapes = {"Sine", "Triangle", "Saw", "Ramp", "Square",
                                                         "S&H",  "Noise",    "Env", "Step", "MSEG"};
constexpr std::array<std::string_view, 7> kPriorities = {
    "Last", "High", "Low", "Always Latest", "Always Highest", "Always Lowest", "Latest / Retrigger High"};

// Shape, Rate, Amt, Deform, Phase, Trig, Uni, Sync of each LFO.
constexpr std::array<std::array<uint16_t, 8>, 6> kLfoIds = {{
    {62, 61, 63, 64, 182, 65, 188, 144},
    {67, 66, 68, 69, 183, 70, 189, 152},
    {198, 197, 199, 200, 210, 201, 211, 202},
    {213, 212, 214, 215, 225, 216, 226, 217},
    {228, 227, 229, 230, 240, 231, 241, 232},
    {243, 242, 244, 245, 255, 246, 256, 247},
}};

constexpr ui::Color kAmberArc = ui::Color::rgb8(209, 148, 20);
constexpr ui::Color kAmber = ui::Color::rgb8(255, 212, 26);
constexpr ui::Color kArmedTab = ui::Color::rgb8(184, 125, 15);
constexpr ui::Color kArmedText = ui::Color::rgb8(255, 245, 199);
constexpr ui::Color kBoxFill = ui::Color::rgb8(20, 20, 26);
constexpr ui::Color kBoxBorder = ui::Color::rgb8(51, 51, 61);
constexpr ui::Color kTitleFill = ui::Color::rgb8(38, 38, 46);
constexpr ui::Color kTitleBorder = ui::Color::rgb8(71, 71, 82);

ui::Element<M> text(std::string t, float size) {
  return ui::element(ui::Text<A>(std::move(t)).size(size).line_height(1.3f));
}

ui::Element<M> row(std::vector<ui::Element<M>> items, float spacing = 6) {
  return ui::element(ui::Row<A>(std::move(items)).spacing(spacing).align_items(ui::Alignment::Center));
}
ui::Element<M> column(std::vector<ui::Element<M>> items, float spacing = 6) {
  return ui::element(ui::Column<A>(std::move(items)).spacing(spacing));
}

ui::Element<M> section_box(std::optional<std::string> title, ui::Element<M> content) {
  ui::Element<M> inner = std::move(content);
  if (title) {
    std::vector<ui::Element<M>> col;
    col.push_back(
        ui::element(ui::Container<A>(text(*title, 13))
                        .padding(ui::Padding{3, 6, 3, 6})
                        .style(ui::ContainerStyle{kTitleFill, {kTitleBorder, 1.0f, ui::Radius::all(3)}, {}})));
    col.push_back(std::move(inner));
    inner = column(std::move(col));
  }
  return ui::element(ui::Container<A>(std::move(inner))
                         .padding(ui::Padding::all(8))
                         .style(ui::ContainerStyle{kBoxFill, {kBoxBorder, 1.0f, ui::Radius::all(4)}, {}}));
}

ui::Element<M> tab_button(const std::string& label, ui::ButtonStyleFn style, A press) {
  return ui::element(ui::ButtonWidget<A>(ui::element(ui::Container<A>(ui::element(ui::Text<A>(label)
                                                                                      .size(11)
                                                                                      .line_height(1.3f)
                                                                                      .align_x(ui::TextAlign::Center)
                                                                                      .width(ui::Length::fill())))
                                                         .width(ui::Length::fixed(40))))
                         .on_press(std::move(press))
                         .padding(ui::Padding{5, 10, 5, 10})
                         .style(std::move(style)));
}

// Publishes a step for every wheel event over its content.
class ScrollStep : public ui::detail::Wrapper {
 public:
  ScrollStep(ui::Element<M> child, std::function<SourceStep(int)> step, std::optional<A> press)
      : ui::detail::Wrapper(std::move(child)), step_(std::move(step)), press_(std::move(press)) {}
  void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor, ui::Renderer& renderer,
                ui::Clipboard& clipboard, ui::EventShell& erased, const ui::Rectangle& viewport) override {
    this->child_->on_event(tree.children[0], event, layout, cursor, renderer, clipboard, erased, viewport);
    ui::Shell<A> shell(erased);
    if (shell.is_event_captured() || !cursor.is_over(layout.bounds())) return;
    float dy = 0.0f;
    bool wheel = false;
    if (const auto* w = std::get_if<ui::input::WheelScrolled>(&event)) {
      dy = w->y;
      wheel = true;
    } else if (const auto* w = std::get_if<ui::input::WheelScrolledPixels>(&event)) {
      dy = w->y;
      wheel = true;
    }
    if (wheel) {
      // Up (positive) steps back, down forward.
      const SourceStep s = step_(dy > 0 ? -1 : dy < 0 ? 1 : 0);
      shell.publish(msg(gui::ParamStepped{s.id, s.value}));
      shell.capture_event();
      return;
    }
    const auto* p = std::get_if<ui::input::ButtonPressed>(&event);
    if (p && p->button.kind == ui::Button::Kind::Left && press_) {
      shell.publish(*press_);
      shell.capture_event();
    }
  }

 private:
  std::function<SourceStep(int)> step_;
  std::optional<A> press_;
};

// An arrow of a selector row; without a step it is drawn disabled.
ui::Element<M> arrow(const char* glyph, std::optional<SourceStep> s) {
  std::optional<A> press;
  if (s) press = msg(gui::ParamStepped{s->id, s->value});
  return ui::element(ui::ButtonWidget<A>(ui::element(ui::Text<A>(glyph).size(10).line_height(1.3f)))
                         .on_press_maybe(std::move(press))
                         .padding(ui::Padding::all(1))
                         .style([](const ui::Theme& theme, ui::ControlStatus status) {
                           ui::ButtonStyle b;
                           b.text_color = theme.palette.text;
                           if (status == ui::ControlStatus::Hovered) b.text_color.a *= 0.8f;
                           if (status == ui::ControlStatus::Disabled) b.text_color.a *= 0.5f;
                           return b;
                         }));
}

// A "‹ label ›" row; `step` gives the step of a direction (none: the row
// only shows its label).
ui::Element<M> selector_row(std::string label, std::function<SourceStep(int)> step, std::optional<A> press) {
  std::vector<ui::Element<M>> items;
  items.push_back(arrow("‹", step ? std::optional<SourceStep>(step(-1)) : std::nullopt));
  ui::Element<M> text = ui::element(ui::Text<A>(std::move(label))
                                        .size(11)
                                        .line_height(1.3f)
                                        .width(ui::Length::fill())
                                        .align_x(ui::TextAlign::Center));
  if (step) text = ui::element(ScrollStep(std::move(text), step, std::move(press)));
  items.push_back(std::move(text));
  items.push_back(arrow("›", step ? std::optional<SourceStep>(step(1)) : std::nullopt));
  return ui::element(
      ui::Row<A>(std::move(items)).spacing(2).align_items(ui::Alignment::Center).width(ui::Length::fill()));
}

// The preview: one path through the samples over a centre line.
struct PreviewProgram {
  using State = std::monostate;
  std::shared_ptr<const std::vector<float>> samples;

  std::optional<ui::CanvasAction<A>> update(State&, const ui::Event&, ui::Rectangle, ui::Cursor) const {
    return std::nullopt;
  }
  ui::MouseInteraction mouse_interaction(const State&, ui::Rectangle, ui::Cursor) const {
    return ui::MouseInteraction::None;
  }
  void draw(const State&, ui::Renderer&, const ui::Theme&, ui::Rectangle bounds, ui::Cursor,
            ui::CanvasOutput& out) const {
    const float w = bounds.width, h = bounds.height;
    if (w < 1 || h < 1) return;
    ui::Frame frame = out.frame({w, h});
    frame.fill_rectangle({0, 0}, {w, h}, ui::Color{0.075f, 0.09f, 0.115f, 1.0f});
    frame.stroke(ui::Path::line({0, h / 2}, {w, h / 2}), ui::Stroke{ui::Color{0.55f, 0.6f, 0.66f, 0.22f}, 1.0f});
    const std::vector<float>& s = *samples;
    if (!s.empty()) {
      const float n1 = static_cast<float>(std::max<size_t>(s.size() - 1, 1));
      ui::Path path = ui::Path::build([&](ui::PathBuilder& b) {
        for (size_t i = 0; i < s.size(); ++i) {
          const float v = std::isfinite(s[i]) ? std::clamp(s[i], -1.0f, 1.0f) : 0.0f;
          const ui::Point p{w * static_cast<float>(i) / n1, h / 2 - 0.9f * (h / 2) * v};
          if (i == 0) {
            b.move_to(p);
          } else {
            b.line_to(p);
          }
        }
      });
      frame.stroke(path, ui::Stroke{ui::Color{0.72f, 0.58f, 0.28f, 1.0f}, 1.6f});
    }
    out.draw(std::move(frame).into_geometry());
  }
};

}  // namespace

std::string synth_value_text(uint16_t id, float value, double step) {
  const auto byte = [&] { return slot_code(static_cast<double>(value)); };
  if (id == 1 || id == 11 || id == 21) return format_fixed(static_cast<double>(value) - 3.0, 0);
  if (id == kFilter1Type || id == kFilter2Type || id == 121)
    return std::string(dsp::filter_type_label(dsp::filter_type_from_u8(byte())));
  if (id == kPriority) return std::string(kPriorities[std::min<size_t>(byte(), 6)]);
  return format_fixed(static_cast<double>(value), step >= 1.0 ? 0 : 2);
}

// ---------------------------------------------------------------- preview cache

struct SynthEditor::PreviewCache {
  struct Entry {
    std::optional<PreviewKey> key;
    std::shared_ptr<const std::vector<float>> samples;
  };
  std::array<Entry, 3> oscillators;
};

std::shared_ptr<SynthEditor::PreviewCache> SynthEditor::make_preview_cache() {
  return std::make_shared<PreviewCache>();
}

uint64_t SynthEditor::shown_digest() const {
  editor::Digest d;
  const ParamStore& store = shared_->params;
  for (uint32_t id = 0; id < store.id_limit(); ++id) d.mix(std::bit_cast<uint64_t>(store.get(id)));
  // A ring moves by a pixel for far more than a 1/1024 step of its range.
  for (const auto& v : shared_->display_values) {
    const float x = v.load(std::memory_order_relaxed);
    d.mix(std::isfinite(x) ? static_cast<uint64_t>(std::llround(static_cast<double>(x) * 1024.0)) : ~uint64_t{0});
  }
  for (size_t slot = 0; slot < kSynthOscCount; ++slot) {
    d.mix(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(shared_->custom_wavetable(slot).get())));
    const std::optional<std::string> missing = shared_->missing_wavetable(slot);
    d.mix(missing ? static_cast<uint64_t>(std::hash<std::string>{}(*missing)) : uint64_t{0});
  }
  return d.value();
}

// ---------------------------------------------------------------- view

float SynthEditor::shown_value(uint16_t id) const {
  const float stored = static_cast<float>(shared_->params.get(id));
  const std::optional<uint8_t> t = mod_target_of(id);
  if (!t) return stored;
  // Only the twelve slots are read, not every value: this runs for every
  // modulatable control of every frame.
  std::array<double, 3 * kModSlots> slots{};
  for (size_t i = 0; i < slots.size(); ++i) slots[i] = shared_->params.get(static_cast<uint32_t>(kFirstModSource + i));
  const auto live = [&](size_t lfo) {
    return shared_->display_values[std::min<size_t>(lfo, 5) * kSynthModTargets + *t].load(std::memory_order_relaxed);
  };
  float d = 0.0f;
  if (assign_mode_) {
    if (mod_route_active(*shared_, static_cast<unsigned>(assign_source_), *t)) d = live(assign_source_);
  } else {
    for (size_t lfo = 0; lfo < 6; ++lfo) {
      const uint8_t s = static_cast<uint8_t>(5 + lfo);
      for (size_t k = 0; k < kModSlots; ++k) {
        if (slot_code(slots[3 * k]) == s && slot_code(slots[3 * k + 1]) == *t && std::fabs(slots[3 * k + 2]) > 0.001) {
          d += live(lfo);
          break;
        }
      }
    }
  }
  if (!(std::fabs(d) > 1.1920929e-7f)) return stored;
  const ParamSpec* spec = shared_->params.find(id);
  if (spec == nullptr) return stored;
  const float range = (id == 32 || id == 39 || id == 131) ? 10000.0f : static_cast<float>(spec->max - spec->min);
  return std::clamp(stored + d * range, static_cast<float>(spec->min), static_cast<float>(spec->max));
}

bool SynthEditor::highlighted(uint16_t id) const {
  const std::optional<uint8_t> t = mod_target_of(id);
  return t && assign_mode_ && mod_route_active(*shared_, static_cast<unsigned>(assign_source_), *t);
}

ui::Element<Message> SynthEditor::control(uint16_t id, const char* label, float width) const {
  const ParamSpec* spec = shared_->params.find(id);
  const float stored = static_cast<float>(shared_->params.get(id));
  if (spec != nullptr && spec->flags == kSynthParamStepped) {
    std::vector<ui::Element<M>> col;
    col.push_back(ui::element(ui::checkbox<A>(label, stored > 0.5f,
                                              [id](bool on) {
                                                return msg(editor::ToggleChanged{id, on});
                                              })
                                  .size(16)
                                  .spacing(8)
                                  .text_size(11)));
    return ui::element(
        ui::Container<A>(ui::element(ui::Column<A>(std::move(col)).spacing(2).align_items(ui::Alignment::Center))));
  }
  const float min = spec ? static_cast<float>(spec->min) : 0.0f;
  const float max = spec ? static_cast<float>(spec->max) : 1.0f;
  const float def = spec ? static_cast<float>(spec->default_value) : 0.0f;
  const double step = spec ? spec->step : 0.0;
  const bool hot = highlighted(id);
  const float shown = shown_value(id);
  widgets::KnobLook look = editor::cell_knob_look();
  if (hot) {
    look.arc_color = kAmberArc;
    look.handle_color = kAmber;
  }
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(
      ui::Text<A>(label).size(11).line_height(1.3f).width(ui::Length::fill()).align_x(ui::TextAlign::Center)));
  col.push_back(ui::element(widgets::Knob<A>(std::clamp(shown, min, max), min, max, def,
                                             [id](float v) {
                                               return msg(editor::ParamChanged{id, v});
                                             })
                                .step(step > 0 ? std::optional<float>(static_cast<float>(step)) : std::nullopt)
                                .on_release(msg(editor::ParamReleased{id}))
                                .look(look)
                                .size(41, 41)));
  col.push_back(ui::element(ui::Text<A>(synth_value_text(id, shown, step))
                                .size(10)
                                .line_height(1.3f)
                                .width(ui::Length::fill())
                                .align_x(ui::TextAlign::Center)));
  ui::Element<M> cell = ui::element(
      ui::Container<A>(ui::element(ui::Column<A>(std::move(col)).spacing(2).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(width))
          .padding(ui::Padding::all(2))
          .style(widgets::knob_frame_style(hot)));
  if (!mod_target_of(id)) return cell;
  return ui::element(ui::MouseArea<A>(std::move(cell)).on_press(msg(gui::ModTargetClicked{id})));
}

ui::Element<Message> SynthEditor::envelope(std::array<uint16_t, 4> ids) const {
  std::array<float, 4> values{}, steps{};
  std::array<std::pair<float, float>, 4> ranges{};
  std::array<bool, 4> flagged{};
  std::optional<size_t> editing;
  for (size_t i = 0; i < 4; ++i) {
    const ParamSpec* spec = shared_->params.find(ids[i]);
    values[i] = shown_value(ids[i]);
    ranges[i] = spec ? std::pair{static_cast<float>(spec->min), static_cast<float>(spec->max)} : std::pair{0.0f, 1.0f};
    steps[i] = spec ? static_cast<float>(spec->step) : 0.0f;
    flagged[i] = highlighted(ids[i]);
    if (value_edit_ && value_edit_->first == ids[i] && !editing) editing = i;
  }
  const std::string edit_text = value_edit_ ? value_edit_->second : std::string();
  ui::Element<widgets::AdsrMessage> inner =
      widgets::adsr_editor(values, ranges, steps, flagged, editing, edit_text, value_input_id_);
  ui::Element<M> mapped = ui::map<A>(std::move(inner), [ids](widgets::AdsrMessage a) -> A {
    const uint16_t id = ids[std::min<size_t>(a.stage, 3)];
    switch (a.kind) {
      case widgets::AdsrMessage::Kind::StageChanged: return msg(editor::ParamChanged{id, a.value});
      case widgets::AdsrMessage::Kind::StageReleased: return msg(editor::ParamReleased{id});
      case widgets::AdsrMessage::Kind::StageRightPressed: return msg(gui::ParamReset{id});
      case widgets::AdsrMessage::Kind::CellPressed: return msg(gui::ModTargetClicked{id});
      case widgets::AdsrMessage::Kind::CellDoubleClicked: return msg(gui::EditValue{id});
      case widgets::AdsrMessage::Kind::EditInput: return msg(gui::EditValueChanged{id, std::move(a.text)});
      case widgets::AdsrMessage::Kind::EditSubmitted: return msg(gui::CommitValue{id});
    }
    return msg(editor::Tick{});
  });
  return ui::element(ui::Container<A>(std::move(mapped)).width(ui::Length::fixed(220)));
}

ui::Element<Message> SynthEditor::source_page() const {
  const auto values_array = snapshot(*shared_);
  const std::span<const double> values(values_array);
  const size_t source = env_tab_ <= 2 ? env_tab_ : kNoiseSource;

  // The preview, cached by what it reads (the noise is new every time).
  std::shared_ptr<const std::vector<float>> samples;
  if (source < kNoiseSource) {
    const dsp::WavetableHandle custom = shared_->custom_wavetable(source);
    const PreviewKey key = preview_key(values, source, custom);
    PreviewCache::Entry& e = previews_->oscillators[source];
    if (!e.key || !(*e.key == key)) {
      e.samples = std::make_shared<const std::vector<float>>(render_oscillator_preview(values, source, custom));
      e.key = key;
    }
    samples = e.samples;
  } else {
    samples = std::make_shared<const std::vector<float>>(render_noise_preview(values));
  }
  const bool custom = custom_wavetable_chosen(values, source);
  const std::optional<A> load = custom ? std::optional<A>(msg(gui::LoadWavetable{source})) : std::nullopt;
  const auto vals = std::make_shared<std::array<double, kSynthParamCount>>(values_array);

  std::vector<ui::Element<M>> header;
  // The noise source has no kind to choose: its kind row only names it.
  std::function<SourceStep(int)> kind_steps;
  if (source < kNoiseSource) kind_steps = [vals, source](int d) { return kind_step(*vals, source, d); };
  header.push_back(selector_row(kind_label(values, source), std::move(kind_steps), std::nullopt));
  header.push_back(selector_row(
      shape_label(values, source), [vals, source](int d) { return shape_step(*vals, source, d); }, load));
  std::vector<ui::Element<M>> display;
  display.push_back(ui::element(ui::Row<A>(std::move(header)).spacing(6).width(ui::Length::fill())));
  ui::Element<M> preview =
      ui::element(ui::Canvas<A, PreviewProgram>(PreviewProgram{samples}, ui::Length::fill(), ui::Length::fill()));
  if (load) preview = ui::element(ui::MouseArea<A>(std::move(preview)).on_press(*load));
  display.push_back(std::move(preview));
  // A custom table whose file did not load plays silence; the path it names
  // is kept and said here, so the user knows what to bring back.
  if (custom) {
    if (const std::optional<std::string> missing = shared_->missing_wavetable(source)) {
      display.push_back(ui::element(ui::Text<A>(missing_wavetable_text(*missing))
                                        .size(10)
                                        .line_height(1.3f)
                                        .color(ui::editor_colors::danger)
                                        .width(ui::Length::fill())));
    }
  }
  if (source < kNoiseSource && shown_kind(values[oscillator_ids(source).type]) == dsp::OscillatorKind::Window) {
    display.push_back(selector_row(
        wavetable_label(values, source), [vals, source](int d) { return wavetable_step(*vals, source, d); }, load));
  }
  ui::Element<M> block = ui::element(
      ui::Container<A>(
          ui::element(
              ui::Column<A>(std::move(display)).spacing(4).width(ui::Length::fill()).height(ui::Length::fill())))
          .width(ui::Length::fixed(220))
          .height(ui::Length::fill())
          .padding(ui::Padding::all(6))
          .style(
              ui::ContainerStyle{ui::Color{0.075f, 0.09f, 0.115f, 1.0f}, {kBoxBorder, 1.0f, ui::Radius::all(3)}, {}}));

  // The page's knobs.
  struct Page {
    std::array<std::pair<uint16_t, const char*>, 5> first, second;
  };
  std::vector<ui::Element<M>> first, second;
  if (source < kNoiseSource) {
    static constexpr Page kPages[3] = {
        {{{{1, "Oct"}, {2, "Semi"}, {3, "Fine"}, {4, "Shape"}, {5, "Skew"}}},
         {{{8, "Unison"}, {9, "UniDet"}, {6, "Level"}, {262, "UniSpr"}, {184, "Sync"}}}},
        {{{{11, "Oct"}, {12, "Semi"}, {13, "Fine"}, {14, "Shape"}, {15, "Skew"}}},
         {{{18, "Unison"}, {19, "UniDet"}, {16, "Level"}, {263, "UniSpr"}, {185, "Sync"}}}},
        {{{{21, "Oct"}, {22, "Semi"}, {23, "Fine"}, {24, "Shape"}, {26, "Formant"}}},
         {{{29, "Unison"}, {30, "UniDet"}, {27, "Level"}, {264, "UniSpr"}, {186, "Sync"}}}},
    };
    for (const auto& [id, label] : kPages[source].first) first.push_back(control(id, label));
    for (const auto& [id, label] : kPages[source].second) second.push_back(control(id, label));
  } else {
    for (const auto& [id, label] : std::array<std::pair<uint16_t, const char*>, 5>{
             {{119, "Type"}, {120, "Level"}, {732, "Voices"}, {733, "Spread"}, {121, "FType"}}})
      first.push_back(control(id, label));
    second.push_back(control(122, "FCut"));
    second.push_back(control(123, "FRes"));
    std::vector<ui::Element<M>> checks;
    checks.push_back(control(124, "FOn"));
    checks.push_back(control(125, "On"));
    second.push_back(column(std::move(checks)));
  }
  static constexpr std::array<std::array<uint16_t, 4>, 4> kEnvelopes = {
      {{720, 721, 722, 723}, {724, 725, 726, 727}, {728, 729, 730, 731}, {46, 47, 48, 49}}};
  std::vector<ui::Element<M>> page;
  page.push_back(row(std::move(first)));
  page.push_back(row(std::move(second)));
  page.push_back(envelope(kEnvelopes[std::min<size_t>(env_tab_, 3)]));
  std::vector<ui::Element<M>> box;
  box.push_back(std::move(block));
  box.push_back(column(std::move(page)));
  std::vector<ui::Element<M>> col;
  std::vector<ui::Element<M>> tabs;
  const char* names[] = {"Osc 1", "Osc 2", "Osc 3", "Noise"};
  for (size_t k = 0; k < 4; ++k)
    tabs.push_back(tab_button(names[k], editor::tab_button_style(env_tab_ == k), msg(gui::EnvelopeTabSelected{k})));
  col.push_back(row(std::move(tabs), 4));
  col.push_back(section_box(std::nullopt, ui::element(ui::Row<A>(std::move(box)).spacing(6))));
  return column(std::move(col));
}

ui::Element<Message> SynthEditor::filters() const {
  const ParamStore& store = shared_->params;
  auto filter_pick = [&](uint16_t id) {
    std::vector<uint8_t> options(dsp::kFilterTypeCodes.size());
    for (size_t i = 0; i < options.size(); ++i) options[i] = static_cast<uint8_t>(dsp::kFilterTypeCodes[i]);
    const uint8_t shown = static_cast<uint8_t>(dsp::filter_type_from_u8(slot_code(store.get(id))));
    return ui::element(ui::Container<A>(ui::element(ui::PickList<A, uint8_t>(
                                                        options, shown,
                                                        [id](uint8_t v) {
                                                          return msg(gui::ParamStepped{id, static_cast<float>(v)});
                                                        },
                                                        [](const uint8_t& v) {
                                                          return std::string(dsp::filter_type_label(
                                                              static_cast<dsp::FilterTypeCode>(v)));
                                                        })
                                                        .placeholder("Type")
                                                        .width(ui::Length::fixed(84))
                                                        .line_height(1.3f)
                                                        .padding(ui::Padding{5, 10, 5, 10})))
                           .width(ui::Length::fixed(90)));
  };
  std::vector<ui::Element<M>> f1, f2;
  f1.push_back(filter_pick(kFilter1Type));
  for (auto [id, label] :
       std::array<std::pair<uint16_t, const char*>, 4>{{{32, "Cut"}, {33, "Res"}, {34, "EG"}, {35, "Key"}}})
    f1.push_back(control(id, label));
  f2.push_back(filter_pick(kFilter2Type));
  for (auto [id, label] :
       std::array<std::pair<uint16_t, const char*>, 4>{{{39, "Cut"}, {40, "Res"}, {41, "EG"}, {42, "Key"}}})
    f2.push_back(control(id, label));

  std::vector<uint8_t> routes(kRoutings.size());
  for (size_t i = 0; i < routes.size(); ++i) routes[i] = static_cast<uint8_t>(i);
  std::vector<ui::Element<M>> left;
  left.push_back(ui::element(
      ui::Container<A>(ui::element(ui::PickList<A, uint8_t>(
                                       routes, std::min<uint8_t>(slot_code(store.get(kRouting)), 7),
                                       [](uint8_t v) {
                                         return msg(gui::ParamStepped{kRouting, static_cast<float>(v)});
                                       },
                                       [](const uint8_t& v) { return std::string(kRoutings[std::min<size_t>(v, 7)]); })
                                       .placeholder("Route")
                                       .width(ui::Length::fixed(84))
                                       .line_height(1.3f)
                                       .padding(ui::Padding{5, 10, 5, 10})))
          .width(ui::Length::fixed(90))));
  // The balance cell: label, a centre-filling slider and the value.
  const float balance = shown_value(kBalance);
  std::vector<ui::Element<M>> bal;
  bal.push_back(text("Balance", 11));
  bal.push_back(ui::element(widgets::HorizontalSlider<A>(std::clamp(balance, -1.0f, 1.0f), -1.0f, 1.0f, 0.0f,
                                                         [](float v) {
                                                           return msg(editor::ParamChanged{kBalance, v});
                                                         })
                                .step(0.01f)
                                .on_release(msg(editor::ParamReleased{kBalance}))
                                .size(120, 16)
                                .colors(widgets::palette::accent, widgets::palette::highlight)
                                .fill_from_start(false)));
  bal.push_back(text(format_fixed(balance, 2), 10));
  left.push_back(ui::element(
      ui::MouseArea<A>(
          ui::element(
              ui::Container<A>(ui::element(ui::Column<A>(std::move(bal)).spacing(2).align_items(ui::Alignment::Center)))
                  .width(ui::Length::fixed(128))
                  .padding(ui::Padding::all(2))
                  .style(widgets::knob_frame_style(highlighted(kBalance)))))
          .on_press(msg(gui::ModTargetClicked{kBalance}))));
  std::vector<ui::Element<M>> bottom;
  bottom.push_back(column(std::move(left), 4));
  bottom.push_back(envelope({51, 52, 53, 54}));

  std::vector<ui::Element<M>> inner;
  inner.push_back(row(std::move(f1)));
  inner.push_back(row(std::move(f2)));
  inner.push_back(ui::element(ui::Row<A>(std::move(bottom)).spacing(6)));

  std::vector<ui::Element<M>> col;
  std::vector<ui::Element<M>> header;
  header.push_back(
      ui::element(ui::ButtonWidget<A>(ui::element(ui::Container<A>(ui::element(ui::Text<A>("Filters")
                                                                                   .size(11)
                                                                                   .line_height(1.3f)
                                                                                   .width(ui::Length::fill())
                                                                                   .align_x(ui::TextAlign::Center)))
                                                      .width(ui::Length::fixed(52))))
                      .padding(ui::Padding{5, 10, 5, 10})
                      .style(editor::tab_button_style(true))));
  col.push_back(row(std::move(header), 4));
  col.push_back(section_box(std::nullopt, column(std::move(inner))));
  return column(std::move(col));
}

ui::Element<Message> SynthEditor::lfo_page() const {
  const size_t k = std::min<size_t>(lfo_tab_, 5);
  const auto& ids = kLfoIds[k];
  const uint16_t shape_id = ids[0];
  std::vector<uint8_t> shapes(kLfoShapes.size());
  for (size_t i = 0; i < shapes.size(); ++i) shapes[i] = static_cast<uint8_t>(i);
  std::vector<ui::Element<M>> items;
  items.push_back(ui::element(ui::PickList<A, uint8_t>(
                                  shapes, std::min<uint8_t>(slot_code(shared_->params.get(shape_id)), 9),
                                  [shape_id](uint8_t v) {
                                    return msg(gui::ParamStepped{shape_id, static_cast<float>(v)});
                                  },
                                  [](const uint8_t& v) { return std::string(kLfoShapes[std::min<size_t>(v, 9)]); })
                                  .width(ui::Length::fixed(90))
                                  .line_height(1.3f)
                                  .padding(ui::Padding{5, 10, 5, 10})));
  const char* labels[] = {"Rate", "Amt", "Deform", "Phase", "Trig"};
  for (size_t i = 0; i < 5; ++i) items.push_back(control(ids[i + 1], labels[i]));
  std::vector<ui::Element<M>> checks;
  checks.push_back(control(ids[6], "Uni"));
  checks.push_back(control(ids[7], "Sync"));
  items.push_back(column(std::move(checks)));
  return section_box(std::nullopt, row(std::move(items)));
}

ui::Element<Message> SynthEditor::top_row() const {
  std::vector<ui::Element<M>> output;
  output.push_back(control(77, "Vol"));
  output.push_back(control(78, "Pan"));
  output.push_back(control(79, "Width"));
  std::vector<ui::Element<M>> play;
  play.push_back(control(80, "Poly"));
  play.push_back(control(142, "Mode"));
  play.push_back(control(kPriority, "Priority"));
  play.push_back(control(81, "Portamento", 72));
  play.push_back(control(82, "Bend"));
  play.push_back(
      ui::element(widgets::SegmentedSelector<A>({"Off", "2x"}, shared_->params.get(kOversampling) > 0.5 ? 1 : 0,
                                                [](size_t i) {
                                                  return msg(gui::ParamStepped{kOversampling, static_cast<float>(i)});
                                                })
                      .label_position(widgets::LabelPosition::Below)
                      .metrics(12, 16, 8, 72)));
  std::vector<ui::Element<M>> fm;
  const double mode = shared_->params.get(kFmMode);
  const size_t mode_index = mode > 0.0 ? std::min<size_t>(static_cast<size_t>(std::min(mode, 9.0)), 9) : 0;
  std::vector<std::string> modes(kFmModes.begin(), kFmModes.end());
  fm.push_back(ui::element(ui::PickList<A, std::string>(
                               modes, modes[mode_index],
                               [](std::string name) {
                                 const auto it = std::find(kFmModes.begin(), kFmModes.end(), name);
                                 const size_t i = it == kFmModes.end() ? 0 : static_cast<size_t>(it - kFmModes.begin());
                                 return msg(gui::ParamStepped{kFmMode, static_cast<float>(i)});
                               },
                               [](const std::string& s) { return s; })
                               .line_height(1.3f)
                               .padding(ui::Padding{5, 10, 5, 10})));
  fm.push_back(control(187, "Depth"));
  std::vector<ui::Element<M>> top;
  top.push_back(section_box("Output", row(std::move(output))));
  top.push_back(section_box("Play Mode", row(std::move(play))));
  top.push_back(section_box("FM Mode", row(std::move(fm))));
  return ui::element(ui::Row<A>(std::move(top)).spacing(10));
}

ui::Element<Message> SynthEditor::view() const {
  std::vector<ui::Element<M>> root;
  root.push_back(editor::preset_row<M>(presets_));
  if (dialog_.chooser_open()) {
    // The window's own file chooser stands in for the desktop's dialog.
    root.push_back(
        ui::map<A>(dialog_.chooser_view(), [](editor::FileDialogEvent e) { return msg(gui::Dialog{std::move(e)}); }));
    return ui::element(ui::Container<A>(column(std::move(root), 12))
                           .width(ui::Length::fill())
                           .height(ui::Length::fill())
                           .padding(ui::Padding::all(16)));
  }
  root.push_back(top_row());
  std::vector<ui::Element<M>> upper;
  upper.push_back(source_page());
  upper.push_back(filters());
  std::vector<ui::Element<M>> main;
  main.push_back(ui::element(ui::Row<A>(std::move(upper)).spacing(10)));
  std::vector<ui::Element<M>> lfo_tabs;
  for (size_t n = 0; n < 6; ++n) {
    const bool armed = assign_mode_ && assign_source_ == n;
    ui::ButtonStyleFn style = editor::tab_button_style(n == lfo_tab_);
    if (armed) {
      style = [](const ui::Theme& theme, ui::ControlStatus status) {
        ui::ButtonStyle s = ui::button_style::primary(theme, status);
        s.background = kArmedTab;
        s.text_color = kArmedText;
        s.border = {kAmber, 1.0f, ui::Radius::all(4)};
        return s;
      };
    }
    lfo_tabs.push_back(ui::element(
        ui::MouseArea<A>(tab_button("LFO " + std::to_string(n + 1), std::move(style), msg(gui::LfoTabSelected{n})))
            .on_right_press(msg(gui::ModSourceClicked{n}))));
  }
  main.push_back(row(std::move(lfo_tabs), 4));
  main.push_back(lfo_page());
  root.push_back(column(std::move(main), 8));
  return ui::element(ui::Container<A>(column(std::move(root), 8))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .padding(ui::Padding::all(16)));
}

}  // namespace orvane::synth
