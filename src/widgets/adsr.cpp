#include "widgets/adsr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "widgets/palette.h"

namespace orvane::widgets {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kLn101 = 4.6151204f;
constexpr float kBaseline = 94.0f;
constexpr float kLevelSpan = 72.0f;  // level 0 at y 94, level 1 at y 22
constexpr float kTimeSpan = 28.0f;
constexpr float kHitRadius = 9.0f;

// The logarithmic time curve: 0 → 0, 1 → 1.
float time_curve(float t) { return std::log(1.0f + 100.0f * t) / kLn101; }

float norm(const AdsrGraph& g, size_t i) {
  const auto [m, mx] = g.ranges[i];
  return clamp_value((g.values[i] - m) / std::max(mx - m, kEpsilon), 0.0f, 1.0f);
}

ui::Color with_alpha(ui::Color c, float a) { return {c.r, c.g, c.b, a}; }

const char* const kStageNames[4] = {"Attack", "Decay", "Sustain", "Release"};

}  // namespace

std::array<ui::Point, 5> adsr_points(const AdsrGraph& g) {
  const ui::Point p0{12.0f, kBaseline};
  const ui::Point p1{12.0f + kTimeSpan * time_curve(norm(g, kAttack)), 22.0f};
  const ui::Point p2{p1.x + 12.0f + kTimeSpan * time_curve(norm(g, kDecay)),
                     kBaseline - kLevelSpan * norm(g, kSustain)};
  const ui::Point p3{p2.x + 36.0f, p2.y};
  const ui::Point p4{p2.x + 48.0f + kTimeSpan * time_curve(norm(g, kRelease)), kBaseline};
  return {p0, p1, p2, p3, p4};
}

std::optional<size_t> adsr_hit_test(const AdsrGraph& g, ui::Point p) {
  const auto pts = adsr_points(g);
  for (size_t i = 0; i < 4; ++i) {
    if (std::hypot(p.x - pts[i + 1].x, p.y - pts[i + 1].y) <= kHitRadius) return i;
  }
  return std::nullopt;
}

float adsr_drag_value(const AdsrGraph& g, const AdsrDrag& d, ui::Point p) {
  const auto [m, mx] = g.ranges[d.stage];
  const float t0 = (d.value_at_press - m) / std::max(mx - m, kEpsilon);
  float t;
  if (d.stage == kSustain) {
    t = t0 - (p.y - d.press_y) / kLevelSpan;
  } else {
    const float u = std::clamp(time_curve(clamp_value(t0, 0.0f, 1.0f)) + (p.x - d.press_x) / kTimeSpan, 0.0f, 1.0f);
    t = (std::pow(101.0f, u) - 1.0f) / 100.0f;
  }
  const float raw = m + (mx - m) * t;
  const float s = std::max(g.steps[d.stage], kEpsilon);
  return clamp_value(std::round(raw / s) * s, m, mx);
}

std::optional<ui::CanvasAction<AdsrMessage>> AdsrGraph::update(State& state, const ui::Event& event,
                                                               ui::Rectangle bounds, ui::Cursor cursor) const {
  using Action = ui::CanvasAction<AdsrMessage>;
  const auto inside = cursor.position_in(bounds);
  if (const auto* p = std::get_if<ui::input::ButtonPressed>(&event)) {
    if (!inside) return std::nullopt;
    const auto stage = adsr_hit_test(*this, *inside);
    if (!stage) return std::nullopt;
    if (p->button.kind == ui::Button::Kind::Left) {
      state.drag = AdsrDrag{*stage, inside->x, inside->y, values[*stage]};
      return Action{std::nullopt, true, std::nullopt};
    }
    if (p->button.kind == ui::Button::Kind::Right) {
      return Action::publish({AdsrMessage::Kind::StageRightPressed, *stage, 0.0f, {}}).and_capture();
    }
  } else if (const auto* m = std::get_if<ui::input::CursorMoved>(&event)) {
    if (!state.drag) return std::nullopt;
    const ui::Point at{m->x - bounds.x, m->y - bounds.y};
    return Action::publish(
               {AdsrMessage::Kind::StageChanged, state.drag->stage, adsr_drag_value(*this, *state.drag, at), {}})
        .and_capture();
  } else if (const auto* r = std::get_if<ui::input::ButtonReleased>(&event);
             (r && r->button.kind == ui::Button::Kind::Left) || std::holds_alternative<ui::WindowUnfocused>(event)) {
    // A release the window never sees once it lost the focus would leave the
    // drag open: losing the focus ends it too.
    if (!state.drag) return std::nullopt;
    const size_t stage = state.drag->stage;
    state.drag.reset();
    return Action::publish({AdsrMessage::Kind::StageReleased, stage, 0.0f, {}}).and_capture();
  }
  return std::nullopt;
}

ui::MouseInteraction AdsrGraph::mouse_interaction(const State& state, ui::Rectangle bounds, ui::Cursor cursor) const {
  if (state.drag) return ui::MouseInteraction::Grabbing;
  if (const auto p = cursor.position_in(bounds); p && adsr_hit_test(*this, *p)) return ui::MouseInteraction::Grab;
  return ui::MouseInteraction::None;
}

ui::Geometry draw_adsr_graph(const AdsrGraph& g, const ui::Theme& theme, ui::Size size) {
  return draw_adsr_graph(g, theme, ui::Frame(size));
}

ui::Geometry draw_adsr_graph(const AdsrGraph& g, const ui::Theme& theme, ui::Frame f) {
  const auto pts = adsr_points(g);
  f.fill(ui::Path::build([&](ui::PathBuilder& b) {
           b.move_to(pts[0]);
           for (size_t i = 1; i < 5; ++i) b.line_to(pts[i]);
           b.close();
         }),
         with_alpha(theme.primary, 0.18f));
  f.stroke(ui::Path::build([&](ui::PathBuilder& b) {
             b.move_to(pts[0]);
             for (size_t i = 1; i < 5; ++i) b.line_to(pts[i]);
           }),
           {theme.primary, 2.0f});
  f.stroke(ui::Path::build([](ui::PathBuilder& b) {
             b.move_to({12, 16});
             b.line_to({12, kBaseline});
             b.line_to({205, kBaseline});
           }),
           {theme.text, 1.0f});
  for (size_t i = 1; i < 5; ++i) {
    const ui::Point p = pts[i];
    for (float y = p.y + 7.0f; y < 101.0f; y += 5.0f) {
      f.stroke(ui::Path::line({p.x, y}, {p.x, std::min(y + 2.0f, 101.0f)}), {with_alpha(theme.text, 0.4f), 1.0f});
    }
    f.fill(ui::Path::circle(p, 4.0f), g.highlighted[i - 1] ? palette::amber : theme.primary);
  }
  for (auto [text, at] : {std::pair{"level", ui::Point{0, 0}}, std::pair{"time", ui::Point{183, 78}}}) {
    ui::FrameText t;
    t.content = text;
    t.position = at;
    t.size = 10.0f;
    t.line_height = 1.2f;
    t.color = theme.text;
    f.fill_text(std::move(t));
  }
  return std::move(f).into_geometry();
}

void AdsrGraph::draw(const State&, ui::Renderer&, const ui::Theme& theme, ui::Rectangle bounds, ui::Cursor,
                     ui::CanvasOutput& out) const {
  out.draw(draw_adsr_graph(*this, theme, out.frame(bounds.size())));
}

std::string adsr_cell_text(size_t stage, float value) {
  char buf[64];
  if (stage != kSustain) {
    std::snprintf(buf, sizeof buf, "%.2fs", static_cast<double>(value));
    return buf;
  }
  const float percent = value * 100.0f;
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, percent, std::chars_format::fixed);
  return std::string(buf, r.ptr) + "%";
}

ui::Element<AdsrMessage> adsr_editor(const std::array<float, 4>& values,
                                     const std::array<std::pair<float, float>, 4>& ranges,
                                     const std::array<float, 4>& steps, const std::array<bool, 4>& highlighted,
                                     std::optional<size_t> editing, std::string_view edit_buffer, ui::Id input_id) {
  AdsrGraph graph{highlighted, values, ranges, steps};
  std::vector<ui::Element<AdsrMessage>> column;
  column.push_back(
      ui::element(ui::Canvas<AdsrMessage, AdsrGraph>(graph, ui::Length::fixed(210.0f), ui::Length::fixed(96.0f))));
  std::vector<ui::Element<AdsrMessage>> cells;
  for (size_t i = 0; i < 4; ++i) {
    if (editing == i) {
      // The whole width the other cells leave; no label while typing.
      cells.push_back(ui::element(ui::TextInput<AdsrMessage>("", std::string(edit_buffer))
                                      .id(input_id)
                                      .size(10.0f)
                                      .on_input([i](std::string text) {
                                        return AdsrMessage{AdsrMessage::Kind::EditInput, i, 0.0f, std::move(text)};
                                      })
                                      .on_submit({AdsrMessage::Kind::EditSubmitted, i, 0.0f, {}})));
      continue;
    }
    std::vector<ui::Element<AdsrMessage>> texts;
    texts.push_back(ui::element(ui::Text<AdsrMessage>(kStageNames[i]).size(10.0f)));
    texts.push_back(ui::element(ui::Text<AdsrMessage>(adsr_cell_text(i, values[i])).size(10.0f)));
    auto box = ui::element(ui::Container<AdsrMessage>(ui::element(ui::Column<AdsrMessage>(std::move(texts))))
                               .padding(ui::Padding::all(2.0f)));
    cells.push_back(ui::element(PressArea<AdsrMessage>(std::move(box), {AdsrMessage::Kind::CellPressed, i, 0.0f, {}},
                                                       {AdsrMessage::Kind::CellDoubleClicked, i, 0.0f, {}})));
  }
  column.push_back(ui::element(ui::Row<AdsrMessage>(std::move(cells)).width(ui::Length::fixed(210.0f))));
  return ui::element(ui::Column<AdsrMessage>(std::move(column)).spacing(3.0f));
}

ui::Element<AdsrMessage> adsr_editor_with_new_id(const std::array<float, 4>& values,
                                                 const std::array<std::pair<float, float>, 4>& ranges,
                                                 const std::array<float, 4>& steps,
                                                 const std::array<bool, 4>& highlighted) {
  return adsr_editor(values, ranges, steps, highlighted, std::nullopt, "", ui::Id::unique());
}

}  // namespace orvane::widgets
