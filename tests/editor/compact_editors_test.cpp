// The four compact editors (de-esser, formant filter, vocoder, saturator)
// headless, one table across the family: where each knob sits, drags on the
// real view as the host hears them, the value texts, the preset row through
// the shared arms, and each window's pixels at scales 1 and 2 against
// reviewed pictures.
#include <cairo.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/framework/param_text.h"
#include "common/framework/params_ext.h"
#include "common/framework/preset_actions.h"
#include "common/framework/preset_files.h"
#include "common/framework/value_text.h"
#include "headless_editor.h"
#include "host/event_queues.h"
#include "param_flush.h"
#include "plugins/deesser/editor/editor.h"
#include "plugins/formant/editor/editor.h"
#include "plugins/saturator/editor/editor.h"
#include "plugins/vocoder/editor/editor.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"
#include "support/pictures.h"
#include "support/preset_home.h"

#ifndef ORVANE_GOLDEN_DIR
#error "ORVANE_GOLDEN_DIR must name the directory of the pictures"
#endif

namespace orvane {
namespace {

namespace fs = std::filesystem;
namespace in = ui::input;

// The window sizes the plug-ins announce.
ui::Size window_size(std::string_view key) {
  if (key == "deesser") return {560, 320};
  if (key == "formant") return {440, 260};
  if (key == "vocoder") return {440, 240};
  return {480, 420};
}

// Runs f with the member of a plug-in key as a type tag.
template <typename F>
void with_member(std::string_view key, F&& f) {
  if (key == "deesser") return f(std::type_identity<deesser::DeesserEditorMember>{});
  if (key == "formant") return f(std::type_identity<formant::FormantEditorMember>{});
  if (key == "vocoder") return f(std::type_identity<vocoder::VocoderEditorMember>{});
  if (key == "saturator") return f(std::type_identity<saturator::SaturatorEditorMember>{});
  FAIL() << "no compact editor " << key;
}

constexpr const char* kMembers[] = {"deesser", "formant", "vocoder", "saturator"};

using testsupport::PresetHome;

// What a parameter flush would send now.
using testsupport::drain;

// A member's editor in a headless window of its window's size
// (headless_editor.h).
template <typename Member>
struct Window : testeditor::HeadlessEditor<editor::CompactEditor<Member>, typename Member::Shared> {
  using Editor = editor::CompactEditor<Member>;
  using Message = typename Editor::Message;

  Window() : testeditor::HeadlessEditor<Editor, typename Member::Shared>("compact_editor", window_size(Member::key)) {}
};

constexpr float kProbeStep = 8.0f;

// Where each knob of a member is: a short upward drag from every point of a
// grid below the preset row, kept where it moved a parameter. A probe that
// changed something starts the next on a fresh editor.
template <typename Member>
std::map<uint16_t, ui::Point> locate_knobs() {
  using Message = typename Window<Member>::Message;
  std::map<uint16_t, ui::Point> found;
  auto w = std::make_unique<Window<Member>>();
  for (float y = 50; y < w->size.height; y += kProbeStep) {
    for (float x = 10; x < w->size.width; x += kProbeStep) {
      std::vector<Message> seen = w->move(x, y);
      for (auto more : {w->press(x, y), w->move(x, y - 4), w->release(x, y - 4)})
        seen.insert(seen.end(), more.begin(), more.end());
      for (const Message& m : seen) {
        if (const auto* c = std::get_if<editor::ParamChanged>(&m); c && !found.count(c->id)) found[c->id] = {x, y};
      }
      if (!seen.empty()) w = std::make_unique<Window<Member>>();
    }
  }
  return found;
}

template <typename Member>
const std::map<uint16_t, ui::Point>& knobs() {
  static const std::map<uint16_t, ui::Point> k = locate_knobs<Member>();
  return k;
}

TEST(CompactEditors, EveryParameterHasOneKnobInItsRowAndPlace) {
  struct Case {
    const char* key;
    std::vector<std::vector<uint16_t>> rows;  // ids left to right, rows top to bottom
  };
  const std::vector<Case> cases = {
      {"deesser", {{0, 1, 2, 3, 4}}},
      {"formant", {{0, 1, 2}}},
      {"vocoder", {{0, 1}}},
      {"saturator", {{0, 1}, {2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    with_member(c.key, [&]<typename Member>(std::type_identity<Member>) {
      const auto& at = knobs<Member>();
      size_t count = 0;
      for (const auto& row : c.rows) count += row.size();
      ASSERT_EQ(at.size(), count);
      for (size_t r = 0; r < c.rows.size(); ++r) {
        for (size_t i = 0; i < c.rows[r].size(); ++i) {
          const uint16_t id = c.rows[r][i];
          ASSERT_TRUE(at.count(id)) << "id " << id;
          // Knobs of a row share their top probe line (within a probe step);
          // the next knob is to the right; the next row is below.
          const uint16_t first = c.rows[r][0];
          EXPECT_NEAR(at.at(id).y, at.at(first).y, kProbeStep) << "id " << id;
          if (i > 0) {
            EXPECT_GT(at.at(id).x, at.at(c.rows[r][i - 1]).x + 40) << "id " << id;
          }
          if (r > 0 && i == 0) {
            EXPECT_GT(at.at(id).y, at.at(c.rows[r - 1][0]).y + 40) << "id " << id;
          }
        }
      }
    });
  }
}

TEST(CompactEditors, KnobDragsReachTheStoreAsBeginValuesEnd) {
  struct Case {
    const char* key;
    uint16_t id;
    double start;      // stored before the drag
    float pixels;      // upward travel; 200 px cover the knob's range
    std::string last;  // the value the host hears last
  };
  const std::vector<Case> cases = {
      {"deesser", 0, 0.5, 50, "0.75"},
      // Whole steps: the first moves stay at 0, then 0.6 of the travel snaps to 1.
      {"deesser", 4, 0.0, 120, "1.00"},
      {"deesser", 3, 0.5, 300, "1.00"},  // past the end: clamped
      {"formant", 0, 0.5, 100, "2.50"},
      {"formant", 1, 2.0, 50, "11.50"},
      {"formant", 2, -60.0, 100, "-20.00"},
      {"vocoder", 0, 0.5, 100, "2.25"},
      {"vocoder", 1, 0.0, 50, "0.25"},
      {"saturator", 1, 0.0, 70, "0.35"},
      {"saturator", 3, 0.0, 200, "1.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " id " + std::to_string(c.id));
    with_member(c.key, [&]<typename Member>(std::type_identity<Member>) {
      ASSERT_TRUE(knobs<Member>().count(c.id));
      const ui::Point at = knobs<Member>().at(c.id);
      Window<Member> w;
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
      int begins = 0, ends = 0, values = 0;
      std::string last;
      for (const std::string& f : flushes) {
        for (size_t p = f.find("b" + id); p != std::string::npos; p = f.find("b" + id, p + 1)) ++begins;
        for (size_t p = f.find("e" + id); p != std::string::npos; p = f.find("e" + id, p + 1)) ++ends;
        const size_t v = f.rfind("v" + id + "=");
        if (v != std::string::npos) {
          ++values;
          last = f.substr(v + id.size() + 2, f.find(' ', v) - v - id.size() - 2);
        }
        // Only the dragged parameter is heard.
        for (size_t p = 0; p < f.size();) {
          const size_t stop = std::min(f.find(' ', p), f.size());
          const std::string token = f.substr(p, stop - p);
          EXPECT_EQ(token.substr(1, token.find('=') == std::string::npos ? std::string::npos : token.find('=') - 1), id)
              << f;
          p = stop + 1;
        }
      }
      EXPECT_EQ(begins, 1);
      EXPECT_EQ(ends, 1);
      EXPECT_EQ(values, static_cast<int>(c.pixels / 10)) << "a value for every move";
      EXPECT_EQ(flushes.back(), "e" + id);
      EXPECT_EQ(last, c.last);
      // A second release, with no drag open, sends nothing.
      w.editor.update(editor::ParamReleased{c.id});
      EXPECT_EQ(w.drain(), "");
    });
  }
}

// A cell's text is the host's, from the row's format.
TEST(CompactEditors, ValueTextsPerMember) {
  struct Case {
    const char* key;
    uint16_t id;
    double stored;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"deesser", 0, 0.5, "0.50"},
      {"deesser", 4, 1.0, "On"},
      {"deesser", 4, 0.0, "Off"},
      {"deesser", 2, 0.125, "0.12"},
      {"formant", 0, 2.5, "2.50"},
      {"formant", 1, 2.0, "2.0"},
      {"formant", 2, 0.0, "0.0 dB"},
      {"formant", 2, -60.0, "-60.0 dB"},
      {"formant", 2, 12.34, "12.3 dB"},
      {"vocoder", 0, 0.5, "0.50"},
      {"vocoder", 1, 1.0, "100%"},
      {"vocoder", 1, 0.25, "25%"},
      // Whole percentages even where the single-precision product is off the grid.
      {"vocoder", 1, 0.3, "30%"},
      {"vocoder", 1, 0.0, "0%"},
      {"saturator", 3, 1.0, "100%"},
      {"saturator", 3, 0.29, "29%"},
      {"saturator", 0, 0.0, "0.00"},
      {"saturator", 1, 0.33, "0.33"},
      {"formant", 2, -0.04, "0.0 dB"},  // no negative zero
      {"saturator", 3, 0.125, "12.5%"},
      {"vocoder", 1, 0.29, "29%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " id " + std::to_string(c.id) + " at " + std::to_string(c.stored));
    with_member(c.key, [&]<typename Member>(std::type_identity<Member>) {
      const editor::CompactKnob* cell = nullptr;
      for (const editor::CompactKnob& k : Member::knobs)
        if (k.id == c.id) cell = &k;
      ASSERT_NE(cell, nullptr);
      const auto shared = std::make_shared<typename Member::Shared>();
      const ParamSpec* spec = shared->params.find(c.id);
      ASSERT_NE(spec, nullptr);
      EXPECT_EQ(param_value_text(*spec, c.stored), c.text);
    });
  }
}

// The knob's travel per cell: the de-esser and saturator always 0..1 with the
// row's default, the formant filter and vocoder the row's range.
TEST(CompactEditors, KnobTravelPerMember) {
  struct Case {
    const char* key;
    uint16_t id;
    float min, max, default_value, step;
  };
  const std::vector<Case> cases = {
      {"deesser", 0, 0, 1, 0.5f, 0.01f}, {"deesser", 4, 0, 1, 0.0f, 1.0f},    {"formant", 0, 0, 4, 0.0f, 0.01f},
      {"formant", 1, 2, 40, 2.0f, 0.1f}, {"formant", 2, -60, 20, 0.0f, 0.1f}, {"vocoder", 0, 0.5f, 4, 0.5f, 0.01f},
      {"vocoder", 1, 0, 1, 1.0f, 0.01f}, {"saturator", 3, 0, 1, 1.0f, 0.01f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " id " + std::to_string(c.id));
    with_member(c.key, [&]<typename Member>(std::type_identity<Member>) {
      const auto shared = std::make_shared<typename Member::Shared>();
      const ParamSpec* spec = shared->params.find(c.id);
      ASSERT_NE(spec, nullptr);
      const editor::CompactKnob* cell = nullptr;
      for (const editor::CompactKnob& k : Member::knobs)
        if (k.id == c.id) cell = &k;
      ASSERT_NE(cell, nullptr);
      const editor::KnobRange r = editor::compact_knob_range(*cell, *spec);
      EXPECT_FLOAT_EQ(r.min, c.min);
      EXPECT_FLOAT_EQ(r.max, c.max);
      EXPECT_FLOAT_EQ(r.default_value, c.default_value);
      ASSERT_TRUE(r.step.has_value());
      EXPECT_FLOAT_EQ(*r.step, c.step);
    });
  }
}

TEST(CompactEditors, ThePresetRowWorksThroughTheSharedArms) {
  for (const char* key : kMembers) {
    SCOPED_TRACE(key);
    with_member(key, [&]<typename Member>(std::type_identity<Member>) {
      using Editor = editor::CompactEditor<Member>;
      using P = editor::Preset;
      namespace pm = preset_message;
      Window<Member> w;
      Editor& e = w.editor;
      ParamStore& store = w.shared->params;
      const PresetPanel& panel = e.presets();
      EXPECT_EQ(panel.key, Member::key);
      EXPECT_TRUE(panel.presets.empty());

      e.update(P{pm::NameChanged{" \t "}});
      e.update(P{pm::Save{}});
      EXPECT_EQ(panel.status, "Enter a preset name");
      EXPECT_TRUE(fs::is_empty(preset_dir(Member::key)));
      e.update(P{pm::Load{}});
      EXPECT_EQ(panel.status, "Select a preset first");
      e.update(P{pm::Delete{}});
      EXPECT_EQ(panel.status, "Select a preset first");

      // Saved with the values of the moment, under the trimmed and sanitised name.
      const uint16_t id = Member::knobs.back().id;
      const double saved = store.find(id)->max;
      store.store_raw(id, saved);
      e.update(P{pm::NameChanged{"  a/b\t"}});
      e.update(P{pm::Save{}});
      EXPECT_EQ(panel.status, "Saved 'a/b'");
      EXPECT_TRUE(fs::exists(preset_dir(Member::key) / "a_b.opreset"));
      EXPECT_EQ(panel.presets, std::vector<std::string>{"a_b"});
      EXPECT_FALSE(panel.selected.has_value());

      store.store_raw(id, store.find(id)->min);
      e.update(P{pm::Selected{"a_b"}});
      EXPECT_EQ(panel.name, "a_b");
      drain(store);
      e.update(P{pm::Load{}});
      EXPECT_EQ(panel.status, "Loaded 'a_b'");
      EXPECT_DOUBLE_EQ(store.get(id), saved);

      // A preset of another plug-in is refused and changes nothing.
      const char* other = std::string_view(Member::key) == "deesser" ? "saturator" : "deesser";
      ASSERT_TRUE(save_param_preset(store, "orvane-" + std::string(other) + "-preset",
                                    preset_dir(Member::key) / "foreign.opreset"));
      store.store_raw(id, store.find(id)->min);
      e.update(P{pm::Selected{"foreign"}});
      e.update(P{pm::Load{}});
      ASSERT_TRUE(panel.status.has_value());
      EXPECT_NE(panel.status->rfind("Loaded", 0), 0u) << *panel.status;
      EXPECT_DOUBLE_EQ(store.get(id), store.find(id)->min);

      e.update(P{pm::Selected{"a_b"}});
      e.update(P{pm::Delete{}});
      EXPECT_EQ(panel.status, "Deleted 'a_b'");
      EXPECT_FALSE(fs::exists(preset_dir(Member::key) / "a_b.opreset"));
      EXPECT_EQ(panel.presets, std::vector<std::string>{"foreign"});
      EXPECT_FALSE(panel.selected.has_value());
    });
  }
}

TEST(CompactEditorsDeathTest, AnIdPastTheTableIsABrokenInvariant) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* key : kMembers) {
    SCOPED_TRACE(key);
    with_member(key, [&]<typename Member>(std::type_identity<Member>) {
      const auto past = static_cast<uint16_t>(Member::knobs.size());
      EXPECT_DEATH(
          {
            Window<Member> w;
            w.editor.update(editor::ParamChanged{past, 0.5f});
          },
          "out of bounds");
    });
  }
}

// The window's pixels at `scale`.
template <typename Member>
cairo_surface_t* render(Window<Member>& w, float scale) {
  return w.render(scale);
}

TEST(CompactEditors, EachWindowMatchesItsPictureAtScales1And2) {
  for (const char* key : kMembers) {
    with_member(key, [&]<typename Member>(std::type_identity<Member>) {
      for (int scale : {1, 2}) {
        SCOPED_TRACE(std::string(key) + " x" + std::to_string(scale));
        Window<Member> w;
        cairo_surface_t* drawn = render(w, static_cast<float>(scale));
        testsupport::expect_picture_matches(
            drawn, fs::path(ORVANE_GOLDEN_DIR) / (std::string(key) + "_x" + std::to_string(scale) + ".png"));
        cairo_surface_destroy(drawn);
      }
    });
  }
}

}  // namespace
}  // namespace orvane
