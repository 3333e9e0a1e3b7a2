// Layout of rows, columns, containers, spaces and wrapping rows against the
// limits of a window.
#include <gtest/gtest.h>

#include <vector>

#include "ui/layout_widgets.h"
#include "ui/user_interface.h"

namespace orvane::ui {

void PrintTo(const Rectangle& r, std::ostream* os) {
  *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
void PrintTo(const Size& s, std::ostream* os) { *os << s.width << " x " << s.height; }
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

using Msg = int;
using L = Length;

Element<Msg> space(Length w, Length h) { return element(Space<Msg>(w, h)); }

std::vector<Element<Msg>> spaces(std::initializer_list<std::pair<Length, Length>> lengths) {
  std::vector<Element<Msg>> out;
  for (auto [w, h] : lengths) out.push_back(space(w, h));
  return out;
}

Node lay_out(Element<Msg> root, Size window) {
  Renderer renderer;
  auto ui = UiTree<Msg>::build(std::move(root), window, UiCache{}, renderer);
  return ui.layout();
}

std::vector<Rectangle> child_bounds(const Node& n) {
  std::vector<Rectangle> out;
  for (const Node& c : n.children) out.push_back(c.bounds);
  return out;
}

struct RowCase {
  const char* name;
  std::vector<std::pair<Length, Length>> children;
  Length row_width;
  std::vector<Rectangle> expected;  // relative to the row
  Size expected_size;
};

TEST(Layout, RowSharesTheFreeSpaceAmongFillChildren) {
  // A 400 × 100 window; the row has padding 10 and spacing 5.
  const std::vector<RowCase> cases = {
      {"fill beside fixed",
       {{L::fill(), L::fixed(20)}, {L::fixed(50), L::fixed(30)}},
       L::fill(),
       {{10, 10, 325, 20}, {340, 10, 50, 30}},
       {400, 50}},
      {"portions 1 and 3",
       {{L::fill_portion(1), L::fixed(10)}, {L::fill_portion(3), L::fixed(10)}},
       L::fill(),
       {{10, 10, 93.75f, 10}, {108.75f, 10, 281.25f, 10}},
       {400, 30}},
      {"fixed children never grow",
       {{L::fixed(30), L::fixed(10)}, {L::fixed(40), L::fixed(10)}},
       L::fill(),
       {{10, 10, 30, 10}, {45, 10, 40, 10}},
       {400, 30}},
      // A row that shrinks to its content has no space to fill: Fill acts as
      // Shrink and the Fill child takes nothing.
      {"fill in a shrinking row",
       {{L::fill(), L::fixed(10)}, {L::fixed(30), L::fixed(10)}},
       L::shrink(),
       {{10, 10, 0, 10}, {15, 10, 30, 10}},
       {55, 30}},
      {"fixed wider than the window is held to it",
       {{L::fixed(1000), L::fixed(10)}},
       L::shrink(),
       {{10, 10, 380, 10}},
       {400, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Element<Msg>> children;
    for (auto [w, h] : c.children) children.push_back(space(w, h));
    auto row = element(Row<Msg>(std::move(children)).spacing(5).padding(Padding::all(10)).width(c.row_width));
    const Node n = lay_out(std::move(row), {400, 100});
    EXPECT_EQ(n.size(), c.expected_size);
    EXPECT_EQ(child_bounds(n), c.expected);
  }
}

TEST(Layout, ColumnGivesFillChildrenTheWidestChildWhenItShrinks) {
  auto column = element(Column<Msg>(spaces({{L::fixed(80), L::fixed(10)}, {L::fill(), L::fixed(10)}})).spacing(2));
  const Node n = lay_out(std::move(column), {400, 300});
  EXPECT_EQ(n.size(), (Size{80, 22}));
  EXPECT_EQ(child_bounds(n), (std::vector<Rectangle>{{0, 0, 80, 10}, {0, 12, 80, 10}}));
}

TEST(Layout, ColumnFillsTheWindowHeightByPortions) {
  auto column = element(Column<Msg>(spaces({{L::fill(), L::fill_portion(1)}, {L::fill(), L::fill_portion(2)}}))
                            .width(L::fill())
                            .height(L::fill()));
  const Node n = lay_out(std::move(column), {90, 300});
  EXPECT_EQ(child_bounds(n), (std::vector<Rectangle>{{0, 0, 90, 100}, {0, 100, 90, 200}}));
}

TEST(Layout, ContainerPlacesItsChildInsideThePaddingAtTheAlignment) {
  struct Case {
    Alignment x, y;
    Point expected;
  };
  const Case cases[] = {
      {Alignment::Start, Alignment::Start, {5, 5}},
      {Alignment::Center, Alignment::Center, {40, 20}},
      {Alignment::End, Alignment::End, {75, 35}},
  };
  for (const auto& c : cases) {
    auto box = element(Container<Msg>(space(L::fixed(20), L::fixed(10)))
                           .width(L::fixed(100))
                           .height(L::fixed(50))
                           .padding(Padding::all(5))
                           .align_x(c.x)
                           .align_y(c.y));
    const Node n = lay_out(std::move(box), {400, 300});
    EXPECT_EQ(n.size(), (Size{100, 50}));
    EXPECT_EQ(n.children.at(0).bounds.position(), c.expected);
  }
}

TEST(Layout, ShrinkingContainerWrapsItsContentAndPadding) {
  auto box = element(Container<Msg>(space(L::fixed(20), L::fixed(10))).padding({1, 2, 3, 4}));
  const Node n = lay_out(std::move(box), {400, 300});
  EXPECT_EQ(n.size(), (Size{26, 14}));
  EXPECT_EQ(n.children.at(0).bounds, (Rectangle{4, 1, 20, 10}));
}

TEST(Layout, WrappingRowStartsANewLineForAChildThatDoesNotFit) {
  auto wrap = element(WrapRow<Msg>(spaces({{L::fixed(40), L::fixed(10)},
                                           {L::fixed(40), L::fixed(20)},
                                           {L::fixed(40), L::fixed(10)},
                                           {L::fixed(150), L::fixed(5)}}))
                          .spacing(10)
                          .line_spacing(5)
                          .width(L::fixed(100)));
  const Node n = lay_out(std::move(wrap), {400, 300});
  // Two children fit on the first line (40 + 10 + 40 = 90); the third starts
  // a line below the taller of them; a child wider than a line sits alone,
  // held to the line's width.
  EXPECT_EQ(child_bounds(n),
            (std::vector<Rectangle>{{0, 0, 40, 10}, {50, 0, 40, 20}, {0, 25, 40, 10}, {0, 40, 100, 5}}));
  EXPECT_EQ(n.size(), (Size{100, 45}));
}

TEST(Layout, RelayoutFollowsTheNewWindowSize) {
  Renderer renderer;
  auto ui = UiTree<Msg>::build(
      element(Row<Msg>(spaces({{L::fill(), L::fixed(10)}, {L::fixed(50), L::fixed(10)}})).width(L::fill())), {300, 100},
      UiCache{}, renderer);
  EXPECT_EQ(ui.layout().children.at(0).bounds.width, 250);
  ui = std::move(ui).relayout({500, 100}, renderer);
  EXPECT_EQ(ui.layout().children.at(0).bounds.width, 450);
  EXPECT_EQ(ui.layout().children.at(1).bounds.x, 450);
}

}  // namespace
}  // namespace orvane::ui
