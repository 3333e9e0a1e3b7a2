// The reverb's editor headless: its window's pixels at scales 1 and 2 against
// reviewed pictures, and pointer gestures on the real view reaching the host
// as the parameter flush would send them.
#include <cairo.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/framework/params_ext.h"
#include "common/framework/preset_files.h"
#include "common/framework/value_text.h"
#include "headless_editor.h"
#include "host/event_queues.h"
#include "plugins/reverb/editor/editor.h"
#include "plugins/reverb/params.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"
#include "support/pictures.h"
#include "support/preset_home.h"

#ifndef ORVANE_GOLDEN_DIR
#error "ORVANE_GOLDEN_DIR must name the directory of the pictures"
#endif

namespace orvane::reverb {
namespace {

namespace fs = std::filesystem;
namespace in = ui::input;
using Message = ReverbEditor::Message;

constexpr ui::Size kWindow{900, 570};

using testsupport::PresetHome;

// The editor in a headless window of the window's size (headless_editor.h).
struct Window : testeditor::HeadlessEditor<ReverbEditor, ReverbShared> {
  Window() : HeadlessEditor("reverb_editor", kWindow) {}
};

// Where each knob is: a short upward drag from every point of a grid over the
// panels and the header, kept where it moved a parameter. Each probe runs on
// a fresh editor so that none changes what the next one finds.
std::map<uint16_t, ui::Point> locate_knobs() {
  std::map<uint16_t, ui::Point> found;
  auto w = std::make_unique<Window>();
  for (float y = 60; y < kWindow.height; y += 8) {
    for (float x = 20; x < kWindow.width; x += 8) {
      std::vector<Message> seen = w->move(x, y);
      for (auto more : {w->press(x, y), w->move(x, y - 4), w->release(x, y - 4)})
        seen.insert(seen.end(), more.begin(), more.end());
      for (const Message& m : seen) {
        if (const auto* c = std::get_if<editor::ParamChanged>(&m); c && !found.count(c->id)) found[c->id] = {x, y};
      }
      if (!seen.empty()) w = std::make_unique<Window>();  // a probe that changed something starts over clean
    }
  }
  return found;
}

const std::map<uint16_t, ui::Point>& knobs() {
  static const std::map<uint16_t, ui::Point> k = locate_knobs();
  return k;
}

TEST(ReverbEditor, EveryVisibleParameterHasAKnobAndTheHiddenOnesNone) {
  std::vector<uint16_t> ids;
  for (const auto& [id, at] : knobs()) ids.push_back(id);
  const std::vector<uint16_t> expected{kDryWet,   kPredelay, kDecay, kSize, kAttack, kBassMult, kBassFreq, kHighShelf,
                                       kHighFreq, kEarly,    kLate,  kRate, kDepth,  kHighCut,  kLowCut};
  std::vector<uint16_t> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(ids, sorted);
  // The EQ panel shows LowCut before HighCut.
  ASSERT_TRUE(knobs().count(kLowCut) && knobs().count(kHighCut));
  EXPECT_LT(knobs().at(kLowCut).x, knobs().at(kHighCut).x);
}

struct DragCase {
  const char* name;
  uint16_t id;
  double start;      // stored before the drag
  float pixels;      // upward travel
  std::string last;  // the value the host hears last
  std::string text;  // the value text after the drag
};

TEST(ReverbEditor, KnobDragsAreOneGestureEndingAtTheMappedValue) {
  const std::vector<DragCase> cases = {
      // 100 px is half the travel: 0.2 x 350^0.5 = 3.742, on the row's step 3.74.
      {"Decay, logarithmic, to its middle", kDecay, 0.2, 100, "3.74", "3.74 s"},
      {"LowCut, linear, to its middle", kLowCut, 10, 100, "755.00", "755 Hz"},
      {"HighCut, logarithmic, to its middle", kHighCut, 100, 100, "1414.00", "1414 Hz"},
      {"Predelay, linear, whole travel", kPredelay, 0, 250, "500.00", "500.00 ms"},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(knobs().count(c.id));
    const ui::Point at = knobs().at(c.id);
    Window w;
    w.shared->params.store_raw(c.id, c.start);
    w.rebuild();
    w.drain();
    std::vector<std::string> flushes;
    w.move(at.x, at.y);
    w.press(at.x, at.y);
    for (float d = 10; d <= c.pixels; d += 10) {
      w.move(at.x, at.y - d);
      flushes.push_back(w.drain());
    }
    w.release(at.x, at.y - c.pixels);
    flushes.push_back(w.drain());
    const std::string id = std::to_string(c.id);
    EXPECT_EQ(flushes.front().rfind("b" + id + " v" + id + "=", 0), 0u) << flushes.front();
    int begins = 0, ends = 0;
    std::string last;
    for (const std::string& f : flushes) {
      for (size_t p = f.find("b" + id); p != std::string::npos; p = f.find("b" + id, p + 1)) ++begins;
      for (size_t p = f.find("e" + id); p != std::string::npos; p = f.find("e" + id, p + 1)) ++ends;
      const size_t v = f.rfind("v" + id + "=");
      if (v != std::string::npos) last = f.substr(v + id.size() + 2, f.find(' ', v) - v - id.size() - 2);
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(flushes.back(), "e" + id);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(format_param_value(c.id, static_cast<float>(w.shared->params.get(c.id))), c.text);
  }
}

TEST(ReverbEditor, TheTypeListAndTheChannelSelectorAreWholeGesturesOrNone) {
  Window w;
  const uint64_t counter = w.shared->layout.change_counter.load();
  w.editor.update(editor::ChoiceSelected{kMode, reverb_type_index("Cathedral")});
  EXPECT_EQ(w.drain(), "b20 v20=18.00 e20");
  EXPECT_EQ(w.shared->layout.change_counter.load(), counter + 1);
  w.editor.update(editor::ChoiceSelected{kMode, reverb_type_index("No such hall")});
  EXPECT_EQ(w.drain(), "b20 v20=0.00 e20");

  w.shared->layout.channel_count.store(1);
  w.editor.update(editor::ChannelModeToggled{true});
  w.editor.update(editor::ChannelModeToggled{true});
  EXPECT_EQ(w.shared->layout.channel_count.load(), 2u);
  EXPECT_EQ(w.drain(), "v5=2.00");
}

// Presets that cannot be loaded leave every parameter as it was and show the
// reader's text at once: a FIFO named like a preset must not hold the window.
TEST(ReverbEditor, ABadPresetChangesNothingAndShowsWhyWithoutWaiting) {
  Window w;
  const fs::path dir = preset_dir("reverb");
  fs::create_directories(dir);
  auto write = [&](const char* name, std::string_view text) {
    std::ofstream(dir / (std::string(name) + ".opreset"), std::ios::binary) << text;
  };
  write("malformed", "{\"format\": \"orvane-reverb-preset\", \"version\": ");
  write("foreign", "{\"format\": \"orvane-delay-preset\", \"version\": 1, \"state\": {}}");
  write("future", "{\"format\": \"orvane-reverb-preset\", \"version\": 2, \"state\": {}}");
  write("binary", std::string_view("\xff\xfe\x00\x01", 4));
  fs::create_directories(dir / "folder.opreset");
  ASSERT_EQ(::mkfifo((dir / "fifo.opreset").c_str(), 0600), 0);

  struct Case {
    const char* name;
    const char* says;  // a part of the status line
  };
  const Case cases[] = {
      {"malformed", ""},
      {"foreign", "unsupported preset format"},
      {"future", "unsupported preset version 2"},
      {"binary", "UTF-8"},
      {"folder", ""},
      {"fifo", ""},
      {"missing", ""},
  };
  ParamStore& store = w.shared->params;
  store.store_raw(7, 9.5);  // Decay away from its default
  const double decay = store.get(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.editor.update(editor::Preset{preset_message::Selected{c.name}});
    const auto start = std::chrono::steady_clock::now();
    w.editor.update(editor::Preset{preset_message::Load{}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    const auto& status = w.editor.presets().status;
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->rfind("Loaded", 0), 0u) << *status;
    EXPECT_NE(status->find(c.says), std::string::npos) << *status;
    EXPECT_EQ(store.get(7), decay);
    EXPECT_EQ(w.drain(), "");
    w.rebuild();  // the status line draws
  }

  w.editor.update(editor::Preset{preset_message::NameChanged{"   "}});
  w.editor.update(editor::Preset{preset_message::Save{}});
  EXPECT_EQ(w.editor.presets().status, "Enter a preset name");
}

// The window's pixels at `scale`.
cairo_surface_t* render(Window& w, float scale) { return w.render(scale); }

TEST(ReverbEditor, TheWindowMatchesItsPictureAtScales1And2) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Window w;
    const fs::path path = fs::path(ORVANE_GOLDEN_DIR) / ("reverb_x" + std::to_string(scale) + ".png");
    cairo_surface_t* drawn = render(w, static_cast<float>(scale));
    testsupport::expect_picture_matches(drawn, path);
    cairo_surface_destroy(drawn);
  }
}

}  // namespace
}  // namespace orvane::reverb
