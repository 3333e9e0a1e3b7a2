// The sample player's window drawn from what it kept of earlier frames (the
// zone list's rows and sections, the key map's layers and their pixels)
// against a window made in the changed state: whatever changed between two
// frames shows in the next one, as if nothing had been kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugins/sampler/editor/view.h"
#include "plugins/sampler/records.h"
#include "plugins/sampler/shared_state.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"

namespace orvane::sampler::editor {
namespace {

constexpr ui::Size kWindow{1100, 790};

void publish(SamplerSharedState& shared, ZoneList zones, GroupList groups) {
  shared.lists.publish(std::make_shared<const ZoneList>(std::move(zones)),
                       std::make_shared<const GroupList>(std::move(groups)));
}

// The published lists with `change` made to a copy of the zones.
void change_zones(SamplerSharedState& shared, const std::function<void(ZoneList&)>& change) {
  ZoneList zones = *shared.zone_list();
  change(zones);
  publish(shared, std::move(zones), *shared.group_list());
}

// One tree kept from frame to frame, as the window keeps it, with a
// compositor of its own.
struct Pictures {
  std::optional<ui::UiTree<Message>> tree;
  ui::CpuCompositor compositor;
};

struct Window {
  std::shared_ptr<SamplerSharedState> shared = std::make_shared<SamplerSharedState>();
  SamplerEditor editor{shared, StateOptions{std::filesystem::path("/nonexistent-sampler-kept-test"), std::nullopt}};
  ui::Renderer renderer;
  float scale;
  Pictures kept;

  explicit Window(float s) : scale(s) {
    renderer.set_default_text_size(16);
    SamplerGroup drums, keys;
    drums.name = "Drums";
    keys.name = "Keys";
    ZoneList zones;
    zones.push_back(new_zone("Kick", {"/s/kick.wav"}, 36, 36, 0, 127, "Drums"));
    zones.push_back(new_zone("Snare", {"/s/snare.wav"}, 38, 40, 0, 100, "Drums"));
    zones.push_back(new_zone("Pad Low", {}, 48, 59, 0, 127, "Keys"));
    zones.push_back(new_zone("Pad Soft", {}, 50, 62, 0, 60, "Keys"));  // over Pad Low
    zones.push_back(new_zone("Bell", {"/s/a.wav", "/s/b.wav"}, 72, 84, 64, 127, "Keys"));
    publish(*shared, std::move(zones), {drums, keys});
  }

  // The window's pixels, built with what `p` kept of its last frame (none
  // for a first frame).
  std::vector<uint32_t> frame(Pictures& p) {
    ui::UiCache cache = p.tree ? std::move(*p.tree).into_cache() : ui::UiCache{};
    p.tree.emplace(ui::UiTree<Message>::build(editor.view(), kWindow, std::move(cache), renderer));
    const ui::Theme theme = ui::Theme::editor();
    p.tree->draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    ui::CpuSurface surface;
    const ui::Viewport viewport{static_cast<uint32_t>(kWindow.width * scale),
                                static_cast<uint32_t>(kWindow.height * scale), scale};
    EXPECT_EQ(surface.configure(viewport.physical_width, viewport.physical_height), ui::PresentOutcome::Presented);
    EXPECT_EQ(p.compositor.present(renderer, surface, viewport, theme.palette.background),
              ui::PresentOutcome::Presented);
    const auto* px = surface.pixels();
    return std::vector<uint32_t>(px, px + static_cast<std::size_t>(surface.width()) * surface.height());
  }
  std::vector<uint32_t> kept_frame() { return frame(kept); }
  State& state() { return editor.state(); }
};

// The largest difference of one colour channel between two pictures.
int largest_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      most =
          std::max(most, std::abs(static_cast<int>((a[i] >> shift) & 0xff) - static_cast<int>((b[i] >> shift) & 0xff)));
  return most;
}

// How many pixels of `a` differ from `b` by more than 2 in some channel where
// `excused` does not differ from `b` that much too.
std::size_t pixels_apart(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                         const std::vector<uint32_t>& excused) {
  if (a.size() != b.size() || excused.size() != b.size()) return a.size() + b.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (largest_difference({a[i]}, {b[i]}) > 2 && largest_difference({excused[i]}, {b[i]}) <= 2) ++n;
  return n;
}

TEST(SamplerKeptParts, AChangeBetweenFramesShowsInTheNextFrame) {
  struct Case {
    const char* name;
    std::function<void(Window&)> change;
  };
  const std::vector<Case> cases = {
      {"a zone renamed through its row",
       [](Window& w) {
         (void)w.editor.update(msg::ZoneRenameStarted{1});
         (void)w.editor.update(msg::ZoneRenameInput{"Rim"});
         (void)w.editor.update(msg::ZoneRenameCommitted{});
       }},
      {"a rename started (the row shows its input)",
       [](Window& w) { (void)w.editor.update(msg::ZoneRenameStarted{0}); }},
      {"a zone moved to other keys",
       [](Window& w) {
         change_zones(*w.shared, [](ZoneList& z) {
           z[3].start_note = 90;
           z[3].end_note = 100;
         });
       }},
      {"a zone's velocities changed under another zone",
       [](Window& w) { change_zones(*w.shared, [](ZoneList& z) { z[3].vel_high = 120; }); }},
      {"a zone moved to the other group",
       [](Window& w) { change_zones(*w.shared, [](ZoneList& z) { z[0].group = "Keys"; }); }},
      {"the first zone deleted (the rows after it move up)",
       [](Window& w) { change_zones(*w.shared, [](ZoneList& z) { z.erase(z.begin()); }); }},
      {"a zone's right edge dragged",
       [](Window& w) {
         (void)w.editor.update(msg::ZoneEdgePressed{2, 1});
         (void)w.editor.update(msg::CanvasHovered{66, 30, 300.0f});
       }},
      {"a zone marked by a press on the key map", [](Window& w) { (void)w.editor.update(msg::PageOpened{ZoneAt{4}}); }},
      {"a strip key held", [](Window& w) { w.state().preview_held = 61; }},
  };
  for (const float scale : {1.0f, 2.0f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
      // `w` keeps its parts through the change; `ref` is made in the changed
      // state and drawn until every part is kept pixels, as `w`'s are two
      // frames after the change. A kept picture's outer pixel rows blend
      // slightly differently from a direct drawing at a fractional position,
      // so kept frames are compared with kept frames.
      Window w(scale), ref(scale);
      std::vector<uint32_t> before;
      for (int i = 0; i < 3; ++i) before = w.kept_frame();
      c.change(w);
      c.change(ref);
      const std::vector<uint32_t> direct = ref.kept_frame();
      std::vector<uint32_t> steady;
      for (int i = 0; i < 2; ++i) steady = ref.kept_frame();
      ASSERT_GT(largest_difference(before, steady), 32) << "the change does not show at all";
      for (int i = 0; i < 3; ++i) {
        const std::vector<uint32_t> next = w.kept_frame();
        // The first frame draws what changed directly: it may differ from
        // the kept pixels only where `ref`'s direct first frame does.
        if (i == 0) {
          EXPECT_EQ(pixels_apart(next, steady, direct), 0u) << "frame " << i;
        } else {
          EXPECT_LE(largest_difference(next, steady), 2) << "frame " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvane::sampler::editor
