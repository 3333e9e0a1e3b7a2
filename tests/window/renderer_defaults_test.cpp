// The launch's text size and antialiasing reach the renderer an editor draws
// with: a text that sets no size is drawn at the launch's size.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/layout_widgets.h"
#include "window/runtime/editor_runtime.h"
#include "window/x11/window_record.h"

#include "action_harness.h"

namespace orvane::window {
namespace {

using Msg = std::string;

struct Seen {
  float default_size = 0.0f;
  bool antialiasing = true;
};

// Records what the renderer holds when it draws.
class RendererProbe : public ui::Widget<Msg> {
 public:
  explicit RendererProbe(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
  ui::LengthSize size() const override { return {ui::Length::fixed(10), ui::Length::fixed(10)}; }
  ui::Node layout(ui::Tree&, ui::Renderer&, const ui::Limits&) override { return ui::Node::leaf({10, 10}); }
  void draw(const ui::Tree&, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout, ui::Cursor,
            const ui::Rectangle&) const override {
    seen_->default_size = renderer.default_text_size();
    seen_->antialiasing = renderer.antialiasing();
  }

 private:
  std::shared_ptr<Seen> seen_;
};

struct TextProgram {
  using Message = Msg;
  std::shared_ptr<Seen> seen;
  ui::Task<Msg> update(Msg) { return ui::Task<Msg>::none(); }
  ui::Element<Msg> view() const {
    std::vector<ui::Element<Msg>> items;
    items.push_back(ui::element(ui::Text<Msg>("Cutoff")));
    items.push_back(std::make_unique<RendererProbe>(seen));
    return ui::element(ui::Column<Msg>(std::move(items)));
  }
  ui::Subscription<Msg> subscription() const { return ui::Subscription<Msg>::none(); }
  std::string title() const { return "Text"; }
};

TEST(RendererDefaults, TheLaunchsTextSizeAndAntialiasingReachTheRenderer) {
  struct Case {
    const char* name;
    RendererDefaults defaults;
    float drawn_size;
  };
  const Case cases[] = {
      {"the usual defaults", {16.0f, true}, 16.0f},
      {"small text, no antialiasing", {12.0f, false}, 12.0f},
      {"an unusable size keeps the default", {-3.0f, true}, 16.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto seen = std::make_shared<Seen>();
    testing::InstanceHarness<TextProgram>::Options options;
    options.renderer_defaults = c.defaults;
    testing::InstanceHarness<TextProgram> h(TextProgram{seen}, options);
    h.tick();
    ASSERT_EQ(h.presented(), 1);
    ASSERT_EQ(h.sink->text_sizes.size(), 1u);
    EXPECT_EQ(h.sink->text_sizes[0], c.drawn_size);
    EXPECT_EQ(seen->default_size, c.drawn_size);
    EXPECT_EQ(seen->antialiasing, c.defaults.antialiasing);
  }
}

}  // namespace
}  // namespace orvane::window
