// The sample player's window in a real window of the real orvane.clap, driven
// through the X server (XTEST) while it processes: its knobs and cells reach
// the host as whole gestures (a drag cut short by another client's grab ends
// its gesture too), the Bend knob moves one semitone in 10 px, a strip key
// sounds until its release, a zone's edge dragged over the key map changes
// what a key plays and the note names the host reads, a zone row dragged onto
// another group moves it until Ctrl+Z brings it back, and a sample dropped
// from the browser onto the key map becomes a zone that plays it.
//
// The instrument comes as a host gives it: a saved state naming an SFZ file
// the test writes. Zones are never part of the state, so the instance has
// them only once its load worker has installed that file; the window opens
// after that, and the gestures start once it reads back as the same editor
// drawn headless over the same load.
//
// The zone and group pages, opened by double clicks on the zone list, are
// heard at once: Tune at +1200 plays an octave up, Velocity 64..127 silences
// velocity 40, a loop selected over the waveform is the loop a held note
// repeats, the group's LP 24 filter darkens noise, typed opcodes read back as
// the pairs kept, an exported instrument restored keeps the zone's tune
// and velocity range, and a Velocity to Tune route added below the fold
// bends velocity 127 higher than 40 however its depth moves. Each page reads
// back as its headless render.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/dsp/filters/filter_types.h"
#include "host/editor_window_support.h"
#include "plugins/sampler/editor/choices.h"
#include "plugins/sampler/editor/editor.h"
#include "plugins/sampler/editor/key_map.h"
#include "plugins/sampler/editor/view.h"
#include "plugins/sampler/formats/fixtures.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/params.h"
#include "plugins/sampler/shared_state.h"
#include "plugins/sampler/state.h"
#include "support/working_directory.h"
#include "ui/executor.h"

namespace orvane::testhost::editor_windows {
namespace {

namespace fs = std::filesystem;
namespace fx = orvane::sampler::fixtures;
namespace se = orvane::sampler::editor;
namespace sp = orvane::sampler::param;

constexpr ui::Size kSize{1100, 790};
constexpr uint32_t kFrames = 256;
constexpr double kRate = 48000.0;
constexpr const char* kLowZone = "a.wav";  // its name, and the note name of its keys
constexpr const char* kLowRange = "40-50 | Vel 0-127";

clap_window_t x11_window(uint32_t id) { return clap_window_t{CLAP_WINDOW_API_X11, {.x11 = id}}; }

// Two zones of two-second tones, a.wav (220 Hz) on keys 40..50 and b.wav
// (330 Hz) on 70..72, and c.wav (440 Hz) beside them for the browser; the
// state a host would restore the instrument from.
std::string write_instrument(const fs::path& dir) {
  fx::write_file(dir / "a.wav", fx::sine_wav(220.0, 96000, 48000));
  fx::write_file(dir / "b.wav", fx::sine_wav(330.0, 96000, 48000));
  fx::write_file(dir / "c.wav", fx::sine_wav(440.0, 96000, 48000));
  fx::write_file(dir / "keys.sfz",
                 "<group>\n<region> sample=a.wav lokey=40 hikey=50\n"
                 "<group>\n<region> sample=b.wav lokey=70 hikey=72\n");
  return "{\"version\":1,\"params\":[],\"sampler_instrument_path\":" + json_text((dir / "keys.sfz").string()) + "}";
}

// ---- the same window drawn headless, to find where things are ----------------------------------

using Probe = Headless<se::SamplerEditor>;
using SM = se::Message;

// A task run to its end on a private executor, as the window's runtime runs
// it; the messages it brings back.
std::vector<SM> run_task(ui::Task<SM> task) {
  std::vector<SM> out;
  auto stream = std::move(task).into_stream();
  if (!stream) return out;
  ui::Executor executor(2);
  ui::Executor::Enter enter(executor);
  for (;;) {
    ui::Poll<ui::Action<SM>> p = ui::block_on_next(*stream);
    if (!p.is_item()) break;
    if (auto* o = std::get_if<ui::OutputAction<SM>>(&*p.item)) out.push_back(std::move(o->message));
  }
  return out;
}

// The same state restored into a shared record of this process (its load
// run to the end), and the window's editor over it, booted (the browser
// lists the working directory) as the window boots it.
class ProbeWindow {
 public:
  ProbeWindow(const std::string& state, std::size_t zones)
      : shared_(std::make_shared<sampler::SamplerSharedState>()), zones_(zones) {
    shared_->params.sample_rate.store(kRate);
    const auto* bytes = reinterpret_cast<const uint8_t*>(state.data());
    restored_ = sampler::sampler_state_load(*shared_, std::span<const uint8_t>(bytes, state.size()));
    sampler::join_worker(*shared_);
  }
  ~ProbeWindow() { sampler::stop_worker(*shared_); }
  bool loaded() const { return restored_ && shared_->zone_list()->size() == zones_; }
  std::unique_ptr<Probe> make() const {
    auto h = std::make_unique<Probe>(se::SamplerEditor(shared_), kSize);
    for (SM& m : run_task(h->editor().boot_task())) (void)h->editor().update(std::move(m));
    h->rebuild();
    return h;
  }

 private:
  std::shared_ptr<sampler::SamplerSharedState> shared_;
  std::size_t zones_;
  bool restored_ = false;
};

template <typename T>
const T* find_message(const std::vector<SM>& seen) {
  for (const SM& m : seen)
    if (const auto* t = std::get_if<T>(&m)) return t;
  return nullptr;
}

bool hovers(Probe& h, float x, float y) {
  return find_message<se::msg::CanvasHovered>(h.send(ui::input::CursorMoved{x, y}, x, y, false)) != nullptr;
}

// The key map's bounds: where the pointer's moves become hovers.
std::optional<ui::Rectangle> canvas_bounds(Probe& h) {
  std::optional<ui::Point> inside;
  for (float y = 100; y < kSize.height && !inside; y += 10)
    for (float x = 300; x < 900 && !inside; x += 10)
      if (hovers(h, x, y)) inside = ui::Point{x, y};
  if (!inside) return std::nullopt;
  float left = inside->x, right = inside->x, top = inside->y, bottom = inside->y;
  while (left > 0 && hovers(h, left - 1, inside->y)) --left;
  while (right < kSize.width && hovers(h, right + 1, inside->y)) ++right;
  while (top > 0 && hovers(h, inside->x, top - 1)) --top;
  while (bottom < kSize.height && hovers(h, inside->x, bottom + 1)) ++bottom;
  return ui::Rectangle{left, top, right - left + 1, bottom - top + 1};
}

// A point of the key map: `key` keys and `velocity` velocity steps from its
// bottom-left corner (51 is the right side of key 50, 60.5 the middle of 60).
ui::Point key_map_point(const ui::Rectangle& canvas, float key, float velocity) {
  const se::KeyMapGeometry g = se::keymap_geometry(canvas.width, canvas.height);
  return ui::Point{canvas.x + key * g.kw, canvas.y + g.area - velocity * g.vh};
}

// The strip key `key`'s point low on the strip (white keys are pressed there).
std::optional<ui::Point> strip_key(Probe& h, const ui::Rectangle& canvas, uint8_t key) {
  const se::KeyMapGeometry g = se::keymap_geometry(canvas.width, canvas.height);
  const float y = canvas.y + g.area + se::kStripHeight - 6;
  for (float x = canvas.x + key * g.kw - 2 * g.kw; x < canvas.x + (key + 3) * g.kw; x += 1) {
    const auto seen = h.send(ui::input::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, x, y, false);
    (void)h.send(ui::input::ButtonReleased{{ui::Button::Kind::Left, 0}}, x, y, false);
    if (const auto* on = find_message<se::msg::PreviewNoteOn>(seen); on && on->note == key) return ui::Point{x, y};
  }
  return std::nullopt;
}

// The filter-type cell that chooses the second type, found by clicking
// around the selected type's label (`label`) on the probe.
std::optional<ui::Point> cell_of(Probe& h, const std::string& label, clap_id id) {
  const auto shown = h.find_text(label);
  if (!shown) return std::nullopt;
  for (float y = shown->y; y < shown->y + 60; y += 2)
    for (float x = shown->x - 120; x < shown->x + 120; x += 2) {
      std::vector<SM> seen = h.send(ui::input::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, x, y, false);
      for (SM& m : h.send(ui::input::ButtonReleased{{ui::Button::Kind::Left, 0}}, x, y, false))
        seen.push_back(std::move(m));
      const auto* chosen = find_message<se::msg::ParamChosen>(seen);
      if (chosen != nullptr && chosen->id == id && chosen->value == static_cast<float>(se::kFilterCellTypes[1]))
        return ui::Point{x, y};
    }
  return std::nullopt;
}

// Cycles per second of a tone, from its zero crossings.
double tone_hz(const std::vector<float>& x) {
  size_t crossings = 0;
  for (size_t i = 1; i < x.size(); ++i)
    if ((x[i - 1] < 0.0f) != (x[i] < 0.0f)) ++crossings;
  return static_cast<double>(crossings) / 2.0 * kRate / static_cast<double>(x.size());
}

// ---- the window ---------------------------------------------------------------------------------

// The sample player restored from the state, active and processing, its
// window embedded at scale 1 (window pixels are logical pixels), opened once
// the instrument is installed and shown once it reads back as the probe.
class SamplerWindow : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    if (HasFatalFailure()) return;
    // The browser opens on the working directory: the instrument's.
    ASSERT_TRUE(cwd_.enter(dir_.path));
    state_ = instrument();
    probe_ = std::make_unique<ProbeWindow>(state_, zone_count());
    ASSERT_TRUE(probe_->loaded()) << "the probe's load failed";
    pointer_away();
    inst_ = editor_instance(host_, "sampler", false);
    ASSERT_NE(inst_, nullptr);
    ASSERT_TRUE(inst_->activate(kRate, 1, kFrames));
    ASSERT_TRUE(inst_->start_processing());
    out_ = port_buffers(*inst_, false, kFrames);
    InStream in{std::string_view(state_)};
    ASSERT_TRUE(inst_->state()->load(inst_->plugin(), in.clap()));
    // The load runs on the instance's worker; its zones are there once the
    // host hears the note names changed and reads them.
    ASSERT_TRUE(blocks_until([&] { return note_name(45) == kLowZone; }, 30000ms)) << "the instrument never loaded";
    const uint32_t parent = x_->new_parent(static_cast<uint16_t>(kSize.width), static_cast<uint16_t>(kSize.height));
    const clap_window_t w = x11_window(parent);
    ASSERT_TRUE(inst_->gui()->set_parent(inst_->plugin(), &w));
    const auto win = editor_window(parent);
    ASSERT_TRUE(win.has_value());
    win_ = *win;
    ASSERT_TRUE(shows(probe_->make()->render(1.0f))) << "the window never showed the instrument's zones";
    inst_->expect_no_alloc_after_warmup(4);
    traces_.clear();
    host_.clear_calls();
  }
  void TearDown() override {
    if (inst_ != nullptr) {
      inst_->gui()->destroy(inst_->plugin());
      inst_->stop_processing();
      inst_->deactivate();
      inst_.reset();
    }
    probe_.reset();
    cwd_.leave();
    EditorWindowTest::TearDown();
  }

  // The instrument the state names, written into the test's directory, and
  // how many zones it has.
  virtual std::string instrument() { return write_instrument(dir_.path); }
  virtual std::size_t zone_count() const { return 2; }

  // The window reads back as `want` (the blocks go on meanwhile).
  bool shows(const Pixels& want, std::chrono::milliseconds limit = 20000ms) {
    return blocks_until(
        [&] {
          const std::optional<Pixels> now = read_back(x_->conn(), win_);
          return now && looks_like(*now, want);
        },
        limit);
  }

  // One block with `notes`; its trace is kept when it sent anything; the
  // main output's first channel is appended to `heard` when given; the
  // loudest sample of the main output is returned.
  float block(const InputQueue* notes = nullptr, std::vector<float>* heard = nullptr) {
    OutputQueue out;
    std::vector<Channels> in;
    inst_->process_block(kFrames, in, out_, notes, &out);
    inst_->pump_main_thread();
    if (std::string t = trace_of(out); !t.empty()) traces_.push_back(t);
    if (heard != nullptr) heard->insert(heard->end(), out_.at(0).at(0).begin(), out_.at(0).at(0).end());
    float peak = 0.0f;
    for (const std::vector<float>& ch : out_.at(0))
      for (float v : ch) peak = std::max(peak, std::fabs(v));
    return peak;
  }
  bool blocks_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10000ms) {
    return testsupport::eventually(
        [&] {
          block();
          return done();
        },
        limit);
  }
  void settle(std::chrono::milliseconds span = 150ms) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      block();
      std::this_thread::sleep_for(5ms);
    }
  }
  // The loudest sample over `count` blocks, about one every 5 ms.
  float loudest(uint32_t count) {
    float peak = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
      peak = std::max(peak, block());
      std::this_thread::sleep_for(5ms);
    }
    return peak;
  }
  // `key` played by the host at `velocity` for 24 blocks and let go: what
  // the main output's first channel held from the second block on.
  std::vector<float> play(uint8_t key, double velocity = 0.9) {
    InputQueue on;
    on.push(note_on_event(key, velocity));
    block(&on);
    std::vector<float> heard;
    for (int i = 0; i < 24; ++i) block(nullptr, &heard);
    InputQueue off;
    off.push(note_off_event(key));
    block(&off);
    (void)blocks_until([&] { return block() == 0.0f; }, 5000ms);
    return heard;
  }
  bool key_sounds(uint8_t key, double velocity = 0.9) {
    const std::vector<float> heard = play(key, velocity);
    return std::any_of(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.01f; });
  }

  double value(clap_id id) {
    double v = 0;
    EXPECT_TRUE(inst_->params()->get_value(inst_->plugin(), id, &v));
    return v;
  }
  // The note name the host reads for `key` ("" for none).
  std::string note_name(int16_t key) {
    const clap_plugin_note_name_t* names = inst_->note_name();
    if (names == nullptr) return {};
    for (uint32_t i = 0, n = names->count(inst_->plugin()); i < n; ++i) {
      clap_note_name_t entry{};
      if (names->get(inst_->plugin(), i, &entry) && entry.key == key) return entry.name;
    }
    return {};
  }
  std::string heard() {
    std::string all;
    for (const std::string& t : traces_) all += (all.empty() ? "" : " ") + t;
    return all;
  }
  size_t occurrences(const std::string& item) {
    const std::string s = " " + heard() + " ";
    size_t n = 0;
    for (size_t p = s.find(" " + item + " "); p != std::string::npos; p = s.find(" " + item + " ", p + 1)) ++n;
    return n;
  }
  bool traced(const std::string& item) { return occurrences(item) > 0; }
  // The begins, values and ends of parameter `id` the host heard, in order.
  std::vector<std::string> items_of(clap_id id) {
    std::vector<std::string> out;
    const std::string all = heard() + " ";
    const std::string want = std::to_string(id);
    for (size_t from = 0, to; (to = all.find(' ', from)) != std::string::npos; from = to + 1) {
      const std::string item = all.substr(from, to - from);
      if (item.size() < 2) continue;
      const std::string rest = item.substr(1);
      if (rest.substr(0, rest.find('=')) == want) out.push_back(item);
    }
    return out;
  }

  void move(ui::Point p) { x_->fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)); }
  void press() { x_->fake(XCB_BUTTON_PRESS, 1); }
  void release() { x_->fake(XCB_BUTTON_RELEASE, 1); }
  void click(ui::Point p) {
    move(p);
    settle();
    press();
    release();
    settle();
  }
  // The pointer moved in `steps` even steps from `from` to `to`, each once
  // the window has taken the one before (`taken`).
  ::testing::AssertionResult drag_through(ui::Point from, ui::Point to, int steps, const std::function<bool()>& taken) {
    for (int i = 1; i <= steps; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(steps);
      move({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
      if (!blocks_until(taken)) return ::testing::AssertionFailure() << "step " << i << " of " << steps << " not taken";
    }
    return ::testing::AssertionSuccess();
  }

  Host host_;
  fx::TempDir dir_;
  testsupport::WorkingDirectory cwd_;
  std::string state_;
  std::unique_ptr<ProbeWindow> probe_;
  uint32_t win_ = 0;
  std::unique_ptr<Instance> inst_;
  std::vector<Channels> out_;
  std::vector<std::string> traces_;
};

// ---- host gestures ------------------------------------------------------------------------------

TEST_F(SamplerWindow, KnobsCellsAndBendReachTheHostAsWholeGestures) {
  enum class Act { Drag, Click, DragCutShort };
  struct Case {
    const char* name;
    std::string label;  // the text the control is found by
    bool knob;          // the knob under the label, else the label itself
    clap_id id;
    Act act;
    float dy;  // the whole drag, in 10 px steps
  };
  // The cells draw their labels themselves; the selected one's is shown
  // above them.
  const std::string cell(dsp::filter_type_label(static_cast<dsp::FilterTypeCode>(se::kFilterCellTypes[0])));
  const Case cases[] = {
      {"Cutoff knob dragged down 40 px", "Cut", true, sp::kFilter1Cutoff, Act::Drag, 40},
      {"a filter-type cell clicked", cell, false, sp::kFilter1, Act::Click, 0},
      {"a Cutoff drag cut short by another client's grab", "Cut", true, sp::kFilter1Cutoff, Act::DragCutShort, 20},
      {"Bend moved up 10 px", "Bend", true, sp::kBendUp, Act::Drag, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = probe_->make();
    const auto at = c.knob ? h->knob_under(c.label) : cell_of(*h, c.label, c.id);
    ASSERT_TRUE(at.has_value()) << "no " << c.label;
    traces_.clear();
    const double before = value(c.id);
    const std::string id = std::to_string(c.id);
    move(*at);
    settle();
    press();
    settle();
    if (c.act == Act::Click) {
      release();
    } else {
      const int steps = static_cast<int>(std::lround(std::fabs(c.dy) / 10.0f));
      double was = before;
      ASSERT_TRUE(drag_through(*at, {at->x, at->y + c.dy}, steps, [&] {
        const double v = value(c.id);
        const bool moved = v != was;
        if (moved) was = v;
        return moved;
      }));
      if (c.act == Act::DragCutShort) {
        // Another client takes the keyboard while the button is down (the
        // pointer is the window's own until the release): the window loses
        // its focus to that grab, and the gesture ends there.
        xcb_grab_keyboard_reply_t* g = xcb_grab_keyboard_reply(
            x_->conn(),
            xcb_grab_keyboard(x_->conn(), 0, x_->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->status, XCB_GRAB_STATUS_SUCCESS);
        free(g);
        const bool ended = blocks_until([&] { return traced("e" + id); });
        release();
        xcb_ungrab_keyboard(x_->conn(), XCB_CURRENT_TIME);
        x_->sync();
        ASSERT_TRUE(ended) << "the gesture stayed open while the button was held: " << heard();
      } else {
        release();
      }
    }
    ASSERT_TRUE(blocks_until([&] { return traced("e" + id); })) << "the gesture never ended: " << heard();
    settle();
    // What the host heard of this parameter: one begin, values, one end.
    const std::string all = heard();
    const std::vector<std::string> items = items_of(c.id);
    ASSERT_GE(items.size(), 3u) << all;
    EXPECT_EQ(items.front(), "b" + id) << all;
    EXPECT_EQ(items[1].rfind("v" + id + "=", 0), 0u) << all;
    EXPECT_EQ(items.back(), "e" + id) << all;
    EXPECT_EQ(occurrences("b" + id), 1u) << all;
    EXPECT_EQ(occurrences("e" + id), 1u) << all;
    EXPECT_NE(value(c.id), before);
    if (c.id == sp::kBendUp) {
      EXPECT_EQ(value(c.id), before + 1.0) << "one semitone for 10 px";
    }
    if (c.act == Act::Click) {
      EXPECT_EQ(value(c.id), static_cast<double>(se::kFilterCellTypes[1]));
    }
    EXPECT_EQ(inst_->last_allocations(), 0u);
    pointer_away();
    settle();
  }
}

// ---- the key map and the zone list ----------------------------------------------------------------

TEST_F(SamplerWindow, AStripKeySoundsUntilItsRelease) {
  auto h = probe_->make();
  const auto canvas = canvas_bounds(*h);
  ASSERT_TRUE(canvas.has_value());
  const auto at = strip_key(*h, *canvas, 45);
  ASSERT_TRUE(at.has_value());
  ASSERT_EQ(loudest(4), 0.0f);
  move(*at);
  settle();
  press();
  ASSERT_TRUE(blocks_until([&] { return block() > 0.01f; })) << "the pressed key never sounded";
  // Held for about a second of a two-second sample: it sounds throughout.
  for (int i = 0; i < 8; ++i) EXPECT_GT(loudest(12), 0.01f) << "the held key went quiet before its release";
  release();
  EXPECT_TRUE(blocks_until([&] { return block() == 0.0f; })) << "the key sounds on after its release";
  EXPECT_EQ(inst_->last_allocations(), 0u);
}

TEST_F(SamplerWindow, AZonesRightEdgeDraggedToKey60MakesKey58Sound) {
  auto h = probe_->make();
  const auto canvas = canvas_bounds(*h);
  ASSERT_TRUE(canvas.has_value());
  ASSERT_FALSE(key_sounds(58));
  ASSERT_EQ(note_name(58), "");
  // The zone's right edge is the right side of key 50, velocities 0..127.
  const ui::Point edge = key_map_point(*canvas, 51.0f, 64.0f);
  const auto pressed = h->press(edge.x, edge.y);
  ASSERT_NE(find_message<se::msg::ZoneEdgePressed>(pressed), nullptr) << "the probe missed the edge";
  move(edge);
  settle();
  press();
  settle();
  ASSERT_TRUE(drag_through(edge, key_map_point(*canvas, 60.5f, 64.0f), 3, [&] {
    const size_t n = host_.count(HostCallKind::note_name_changed);
    host_.clear_calls();
    return n > 0;
  }));
  release();
  ASSERT_TRUE(blocks_until([&] { return note_name(60) == kLowZone; })) << "the zone does not reach key 60";
  EXPECT_EQ(note_name(61), "");
  EXPECT_EQ(note_name(58), kLowZone);
  for (const HostCall& call : host_.calls())
    if (call.kind == HostCallKind::note_name_changed) {
      EXPECT_TRUE(call.on_main_thread);
    }
  // The engine takes the rebuilt instrument a little after the names.
  EXPECT_TRUE(blocks_until([&] { return key_sounds(58); })) << "key 58 stays silent";
  EXPECT_FALSE(key_sounds(61));
}

TEST_F(SamplerWindow, AZoneRowDraggedOntoAnotherGroupMovesItAndCtrlZBringsItBack) {
  const auto ctrl = keycode_of(x_->conn(), 0xffe3);  // Control_L
  const auto z = keycode_of(x_->conn(), 'z');
  ASSERT_TRUE(ctrl && z);
  // The file's zones share one group without a name; "+ Group" adds one.
  auto h = probe_->make();
  const auto add = h->find_text("+ Group");
  ASSERT_TRUE(add.has_value());
  ASSERT_NE(find_message<se::msg::AddPressed>(h->click(add->x, add->y)), nullptr);
  const auto row = h->find_text(kLowRange);
  const auto target = h->find_text("New Group");
  ASSERT_TRUE(row && target) << "the probe shows no new group";
  click(*add);
  pointer_away();
  ASSERT_TRUE(shows(h->render(1.0f))) << "the window never showed the new group";
  move(*row);
  settle();
  press();
  settle();
  ASSERT_TRUE(drag_through(*row, *target, 4, [] { return true; }));
  settle();
  release();
  ASSERT_TRUE(blocks_until([&] { return note_name(45) == "New Group"; })) << "the zone stayed in its group";
  EXPECT_EQ(note_name(71), "b.wav") << "the other zone moved too";
  EXPECT_TRUE(key_sounds(45)) << "the moved zone went quiet";
  x_->fake(XCB_KEY_PRESS, *ctrl);
  x_->fake(XCB_KEY_PRESS, *z);
  x_->fake(XCB_KEY_RELEASE, *z);
  x_->fake(XCB_KEY_RELEASE, *ctrl);
  EXPECT_TRUE(blocks_until([&] { return note_name(45) == kLowZone; })) << "Ctrl+Z left the zone where it was dropped";
  EXPECT_TRUE(key_sounds(45));
}

TEST_F(SamplerWindow, AWavPressedInTheBrowserAndReleasedOverKey64MakesAZoneThatPlaysIt) {
  auto h = probe_->make();
  const auto canvas = canvas_bounds(*h);
  const auto file = h->find_text("c.wav");
  ASSERT_TRUE(canvas && file) << "the probe shows no key map or no c.wav";
  // High on the key map, over key 64 at velocity 100.
  const ui::Point drop = key_map_point(*canvas, 64.5f, 100.5f);
  const uint32_t width = se::drop_zone_width(drop.y);
  ASSERT_GT(width, 1u);
  ASSERT_FALSE(key_sounds(64, 100.0 / 127.0));
  move(*file);
  settle();
  press();
  settle();
  ASSERT_TRUE(drag_through(*file, drop, 6, [] { return true; }));
  settle();
  release();
  ASSERT_TRUE(blocks_until([&] { return !note_name(64).empty(); })) << "no zone on key 64";
  // Wide by the height it was dropped at, centred on key 64, at the one
  // velocity the zones it overlaps leave: its root is its middle key.
  const uint32_t low = 64 - width / 2, high = low + width - 1;
  const uint32_t root = low / 2 + high / 2 + (low % 2 + high % 2) / 2;
  EXPECT_FALSE(note_name(static_cast<int16_t>(low)).empty());
  EXPECT_FALSE(note_name(static_cast<int16_t>(high)).empty());
  std::vector<float> heard;
  ASSERT_TRUE(blocks_until(
      [&] {
        heard = play(64, 100.0 / 127.0);
        return std::any_of(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.01f; });
      },
      10000ms))
      << "key 64 stays silent";
  const double want = 440.0 * std::pow(2.0, (64.0 - root) / 12.0);
  EXPECT_NEAR(tone_hz(heard), want, want * 0.03) << "key 64 does not play c.wav";
}

// ---- the zone and group pages ------------------------------------------------------------------

constexpr const char* kHalvesRange = "70-72 | Vel 0-127";
constexpr uint32_t kHalf = 24000;  // frames of each half of h.wav

// Deterministic noise of amplitude `amp`.
std::vector<int16_t> noise(uint32_t frames, uint32_t seed, double amp) {
  std::vector<int16_t> out(frames);
  uint32_t x = seed;
  for (int16_t& v : out) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<int16_t>(std::lround(amp * 32767.0 * (static_cast<double>(x >> 8) / 8388608.0 - 1.0)));
  }
  return out;
}

// The samples of h.wav: half a second of a 250 Hz sine, then half a second
// of noise, so a loop inside the second half repeats content found nowhere
// in the first.
std::vector<int16_t> halves() {
  std::vector<int16_t> out = noise(2 * kHalf, 7, 0.5);
  for (uint32_t i = 0; i < kHalf; ++i)
    out[i] = static_cast<int16_t>(std::lround(16383.0 * std::sin(2.0 * std::numbers::pi * 250.0 * i / kRate)));
  return out;
}

// The pages' instrument, each zone at its root key plays its file as is:
// a.wav (220 Hz) on 40..50 rooted at 45, noise on 60..64 rooted at 62, and
// h.wav on 70..72 rooted at 71.
std::string write_page_instrument(const fs::path& dir) {
  fx::write_file(dir / "a.wav", fx::sine_wav(220.0, 96000, 48000));
  fx::write_file(dir / "n.wav", fx::wav16(noise(96000, 1, 0.5), 1, 48000));
  fx::write_file(dir / "h.wav", fx::wav16(halves(), 1, 48000));
  fx::write_file(dir / "pages.sfz",
                 "<group>\n<region> sample=a.wav lokey=40 hikey=50 pitch_keycenter=45\n"
                 "<region> sample=n.wav lokey=60 hikey=64 pitch_keycenter=62\n"
                 "<region> sample=h.wav lokey=70 hikey=72 pitch_keycenter=71\n");
  return "{\"version\":1,\"params\":[],\"sampler_instrument_path\":" + json_text((dir / "pages.sfz").string()) + "}";
}

// A message applied to the probe as the window's runtime applies it: the
// messages its task brings back too, then a rebuild.
void apply(Probe& h, SM m) {
  for (SM& more : run_task(h.editor().update(std::move(m)))) apply(h, std::move(more));
  h.rebuild();
}

// Every text of the frame reading `s`, each by its centre, top to bottom as drawn.
std::vector<ui::Point> all_texts(Probe& h, const std::string& s) {
  std::vector<ui::Point> out;
  for (const auto& t : h.texts())
    if (t.text == s) out.push_back({t.bounds.x + t.bounds.width / 2, t.bounds.y + t.bounds.height / 2});
  return out;
}

// What a press and release at (x, y) would send, the probe left as it was.
std::vector<SM> click_messages(Probe& h, float x, float y) {
  std::vector<SM> seen = h.send(ui::input::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, x, y, false);
  for (SM& m : h.send(ui::input::ButtonReleased{{ui::Button::Kind::Left, 0}}, x, y, false))
    seen.push_back(std::move(m));
  return seen;
}

// The sample editor's own message inside `m`, if it is one of type T.
template <typename T>
const T* inner_message(const SM& m) {
  const auto* wrapped = std::get_if<se::msg::SampleEditor>(&m);
  return wrapped != nullptr && wrapped->message ? std::get_if<T>(wrapped->message.get()) : nullptr;
}

// Where on the waveform a click sent by it landed, as a fraction of its width.
std::optional<float> waveform_fraction(const SM& m) {
  if (const auto* c = inner_message<sample_editor::msg::WaveformClicked>(m)) return c->x;
  if (const auto* c = inner_message<sample_editor::msg::WaveformDoubleClicked>(m)) return c->x;
  return std::nullopt;
}

// Level in dB of full scale (RMS; -200 for silence).
double level_db(std::span<const float> x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  if (x.empty() || sum == 0.0) return -200.0;
  return 10.0 * std::log10(sum / static_cast<double>(x.size()));
}

// The level in dB of what `x` holds above `hz` (a Hann-windowed DFT of its
// first 4096 samples).
double band_above_db(const std::vector<float>& x, double hz) {
  constexpr size_t n = 4096;
  if (x.size() < n) return -200.0;
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
  double energy = 0.0;
  for (size_t k = static_cast<size_t>(std::ceil(hz * n / kRate)); k < n / 2; ++k) {
    double re = 0.0, im = 0.0;
    const double step = 2.0 * std::numbers::pi * static_cast<double>(k) / n;
    for (size_t i = 0; i < n; ++i) {
      re += w[i] * std::cos(step * i);
      im -= w[i] * std::sin(step * i);
    }
    energy += re * re + im * im;
  }
  return energy > 0.0 ? 10.0 * std::log10(energy) : -200.0;
}

// Normalised correlation of `a` and `b` over their common length.
double correlation(std::span<const float> a, std::span<const float> b) {
  const size_t n = std::min(a.size(), b.size());
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (size_t i = 0; i < n; ++i) {
    ab += static_cast<double>(a[i]) * b[i];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i]) * b[i];
  }
  return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The sample player with the pages' instrument; a stand-in for the desktop's
// file dialog answers each question with the path written in `answer`.
class SamplerPages : public SamplerWindow {
 protected:
  void SetUp() override {
    const fs::path bin = dir_.path / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "zenity") << "#!/bin/sh\ncat " << (dir_.path / "answer").string() << "\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
    SamplerWindow::SetUp();
  }
  void TearDown() override {
    SamplerWindow::TearDown();
    ::setenv("PATH", saved_path_.c_str(), 1);
  }
  std::string instrument() override { return write_page_instrument(dir_.path); }
  std::size_t zone_count() const override { return 3; }

  // A double click at `p` as a user makes it.
  void double_click(ui::Point p) {
    move(p);
    settle();
    press();
    release();
    press();
    release();
    settle();
  }
  // A double click that opens a page, given again (three times at most)
  // while the window does not show `want`: a machine busy enough can stall
  // the X server between the two presses, and presses stamped that far apart
  // are two clicks, for a user as well.
  bool double_click_shows(ui::Point p, const Pixels& want) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      double_click(p);
      pointer_away();
      if (shows(want, attempt < 2 ? 8000ms : 20000ms)) return true;
    }
    return false;
  }

  // The page of the zone whose row reads `range` (zone `index`), opened by
  // a double click on its row, in the window and in a probe; the window
  // shows what the probe does.
  std::unique_ptr<Probe> open_zone_page(const char* range, std::size_t index) {
    auto h = probe_->make();
    const auto row = h->find_text(range);
    EXPECT_TRUE(row.has_value()) << "no row " << range;
    if (!row) return nullptr;
    apply(*h, se::msg::ZoneSelected{index});
    if (!double_click_shows(*row, h->render(1.0f))) {
      ADD_FAILURE() << "the window never showed the zone's page";
      return nullptr;
    }
    return h;
  }

  // The pointer taken from `from` by `dy` px up or down in 10 px steps,
  // the button held (Shift too when `shift`); the probe gets the same.
  void knob_drag(Probe& h, ui::Point from, float dy, bool shift = false) {
    const auto shift_key = keycode_of(x_->conn(), 0xffe1);  // Shift_L
    ASSERT_TRUE(shift_key.has_value());
    if (shift) {
      x_->fake(XCB_KEY_PRESS, *shift_key);
      (void)h.send(ui::input::ModifiersChanged{ui::mods::kShift}, from.x, from.y);
    }
    (void)h.move(from.x, from.y);
    (void)h.press(from.x, from.y);
    move(from);
    settle();
    press();
    settle();
    const int steps = std::max(1, static_cast<int>(std::lround(std::fabs(dy) / 10.0f)));
    for (int i = 1; i <= steps; ++i) {
      const ui::Point p{from.x, from.y + dy * static_cast<float>(i) / static_cast<float>(steps)};
      (void)h.move(p.x, p.y);
      move(p);
      settle(30ms);
    }
    (void)h.release(from.x, from.y + dy);
    release();
    if (shift) {
      x_->fake(XCB_KEY_RELEASE, *shift_key);
      (void)h.send(ui::input::ModifiersChanged{0}, from.x, from.y + dy);
    }
    settle();
  }
  // The zone page's panels scrolled to their end by the wheel, in the
  // window and the probe, over the panels' left margin (no control there).
  void scroll_panels_down(Probe& h) {
    const ui::Point at{262, 300};
    move(at);
    settle();
    for (int i = 0; i < 12; ++i) {
      const std::vector<SM> seen = h.send(ui::input::WheelScrolled{0.0f, -1.0f}, at.x, at.y);
      EXPECT_TRUE(seen.empty()) << "the wheel moved a control";
      x_->fake(XCB_BUTTON_PRESS, 5);
      x_->fake(XCB_BUTTON_RELEASE, 5);
      settle(30ms);
    }
    settle();
  }
  // A click at `p` in the window and the probe.
  void click_both(Probe& h, ui::Point p) {
    (void)h.click(p.x, p.y);
    click(p);
  }

  // `key` held for `blocks` blocks at `velocity`: the first channel from the
  // second block on.
  std::vector<float> hold(uint8_t key, double velocity, int blocks) {
    InputQueue on;
    on.push(note_on_event(key, velocity));
    block(&on);
    std::vector<float> heard;
    for (int i = 0; i < blocks; ++i) block(nullptr, &heard);
    InputQueue off;
    off.push(note_off_event(key));
    block(&off);
    (void)blocks_until([&] { return block() == 0.0f; }, 5000ms);
    return heard;
  }

  std::string saved_path_;
};

// Each case opens a zone's page, moves one of its controls as a user does
// and plays the zone through the host: before the gesture the notes sound
// as the file says, after it as the control says.
TEST_F(SamplerPages, ZonePageControlsAreHeardAtOnce) {
  struct Heard {
    double velocity;
    bool pitch;  // the measure: cycles per second, else level in dB
    double before_low, before_high;
    double after_low, after_high;
  };
  struct Case {
    const char* name;
    const char* label;  // the control, by the label over it
    bool shift;         // Shift held: a range knob's low end
    float dy;
    std::vector<Heard> heard;
  };
  const Case cases[] = {
      // 12 cents a pixel: 110 px up passes +1200, where the knob stops.
      {"Tune at +1200 plays an octave up", "Tune", false, -110, {{0.9, true, 213, 227, 427, 453}}},
      // 127 velocities over 200 px: 101 px up takes the low end to 64.
      {"Velocity 64..127 silences velocity 40",
       "Velocity",
       true,
       -101,
       // Velocity 40 plays about 20 dB under velocity 127 (the squared curve).
       {{40.0 / 127.0, false, -45, 0, -300, -100}, {100.0 / 127.0, false, -30, 0, -30, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto measure = [&](const Heard& m) {
      const std::vector<float> x = play(45, m.velocity);
      return m.pitch ? tone_hz(x) : level_db(x);
    };
    for (const Heard& m : c.heard) {
      const double v = measure(m);
      EXPECT_TRUE(v >= m.before_low && v <= m.before_high) << "before, at velocity " << m.velocity * 127 << ": " << v;
    }
    auto h = open_zone_page(kLowRange, 0);
    ASSERT_NE(h, nullptr);
    const auto knob = h->knob_under(c.label);
    ASSERT_TRUE(knob.has_value()) << "no " << c.label << " on the page";
    knob_drag(*h, *knob, c.dy, c.shift);
    pointer_away();
    EXPECT_TRUE(shows(h->render(1.0f))) << "the window and the probe took the drag differently";
    for (const Heard& m : c.heard) {
      double v = 0.0;
      EXPECT_TRUE(blocks_until([&] {
        v = measure(m);
        return v >= m.after_low && v <= m.after_high;
      })) << "after, at velocity "
          << m.velocity * 127 << ": " << v;
    }
    EXPECT_EQ(inst_->last_allocations(), 0u);
    // The next case starts from the file again.
    InStream in{std::string_view(state_)};
    ASSERT_TRUE(inst_->state()->load(inst_->plugin(), in.clap()));
    host_.clear_calls();
    ASSERT_TRUE(blocks_until([&] { return host_.count(HostCallKind::note_name_changed) > 0; }, 30000ms));
    settle(500ms);
    probe_ = std::make_unique<ProbeWindow>(state_, zone_count());
  }
}

TEST_F(SamplerPages, AZonePageReadsBackAsItsHeadlessRender) {
  const Pixels instrument_page = probe_->make()->render(1.0f);
  auto h = open_zone_page(kHalvesRange, 2);
  ASSERT_NE(h, nullptr);
  const Pixels page = h->render(1.0f);
  // The page is not the instrument page it replaced: the comparison sees it.
  EXPECT_FALSE(looks_like(page, instrument_page));
  const std::optional<Pixels> seen = settled_read_back(win_, page);
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(looks_like(*seen, page));
}

// The loop toggle on, a selection dragged over the second half of h.wav's
// waveform: a held note, once past it, repeats exactly the selected frames.
TEST_F(SamplerPages, ALoopSelectedOverTheWaveformIsTheLoopThatSounds) {
  constexpr int kBlocks = 375;  // two seconds
  const size_t tail_from = static_cast<size_t>(1.2 * kRate);
  // Without a loop the note ends with its one-second sample.
  {
    const std::vector<float> heard = hold(71, 0.9, kBlocks);
    ASSERT_EQ(heard.size(), static_cast<size_t>(kBlocks) * kFrames);
    ASSERT_LT(level_db(std::span<const float>(heard).subspan(tail_from)), -100.0);
  }
  auto h = open_zone_page(kHalvesRange, 2);
  ASSERT_NE(h, nullptr);
  const auto toggle = h->find_text("\uE146");  // the toolbar's loop icon (toolbar_icons::kLoop)
  ASSERT_TRUE(toggle.has_value()) << "no loop toggle";
  click_both(*h, *toggle);
  // The waveform: where a press starts a selection, and at which fraction.
  std::optional<std::pair<ui::Point, float>> a, b;
  for (float y = kSize.height - 20; y > kSize.height / 2 && !b; y -= 10) {
    a.reset();
    for (float x = 250; x < kSize.width - 150; x += 10)
      for (const SM& m : click_messages(*h, x, y))
        if (const std::optional<float> f = waveform_fraction(m)) {
          (a ? b : a) = std::pair{ui::Point{x, y}, *f};
          if (b && b->second == a->second) b.reset();
        }
  }
  ASSERT_TRUE(a && b) << "no waveform on the page";
  // The probe's waveform forgets those clicks before the drag (it would
  // take the drag's press for a double click).
  settle(1000ms);
  // Fractions 0.6 and 0.9 of the file: inside its noise half.
  const auto at = [&](float f) {
    const float x = a->first.x + (f - a->second) * (b->first.x - a->first.x) / (b->second - a->second);
    return ui::Point{std::round(x), a->first.y};
  };
  const ui::Point from = at(0.6f), to = at(0.9f);
  (void)h->move(from.x, from.y);
  (void)h->press(from.x, from.y);
  move(from);
  settle();
  press();
  settle();
  // The selection starts where the pointer is once it has moved 3 px.
  (void)h->move(from.x + 3, from.y);
  move({from.x + 3, from.y});
  settle(30ms);
  for (int i = 1; i <= 6; ++i) {
    const ui::Point p{from.x + (to.x - from.x) * static_cast<float>(i) / 6.0f, from.y};
    (void)h->move(p.x, p.y);
    move(p);
    settle(30ms);
  }
  (void)h->release(to.x, to.y);
  release();
  settle();
  pointer_away();
  ASSERT_TRUE(shows(h->render(1.0f))) << "the window and the probe took the selection differently";
  // The loop the same gestures make on the probe.
  const sampler::SamplerZone z = (*h->editor().state().shared->zone_list())[2];
  ASSERT_NE(z.loop_mode, sampler::kNoLoop);
  const auto ls = static_cast<double>(z.loop_start), le = static_cast<double>(z.loop_end);
  ASSERT_NEAR(ls, 0.6 * 2 * kHalf, 0.01 * 2 * kHalf);
  ASSERT_NEAR(le, 0.9 * 2 * kHalf, 0.01 * 2 * kHalf);

  std::vector<float> tail;
  ASSERT_TRUE(blocks_until([&] {
    const std::vector<float> heard = hold(71, 0.9, kBlocks);
    tail.assign(heard.begin() + static_cast<std::ptrdiff_t>(tail_from), heard.end());
    return level_db(tail) > -30.0;
  })) << "the note still ends with its sample";
  // It repeats with the selection's length...
  const double length = le - ls;
  double best = 0.0;
  size_t best_lag = 0;
  for (size_t lag = static_cast<size_t>(length) - 200; lag <= static_cast<size_t>(length) + 200; ++lag) {
    const double c =
        correlation(std::span<const float>(tail).first(tail.size() - lag), std::span<const float>(tail).subspan(lag));
    if (c > best) best = c, best_lag = lag;
  }
  EXPECT_GT(best, 0.95);
  EXPECT_NEAR(static_cast<double>(best_lag), length, 2.0);
  // ...and what it repeats is the selected part of the file.
  const std::vector<int16_t> file = halves();
  std::vector<float> sample(file.size());
  for (size_t i = 0; i < file.size(); ++i) sample[i] = static_cast<float>(file[i]) / 32768.0f;
  const std::span<const float> piece = std::span<const float>(tail).first(2048);
  best = 0.0;
  size_t best_at = 0;
  for (size_t i = 0; i + piece.size() <= sample.size(); ++i) {
    const double c = correlation(piece, std::span<const float>(sample).subspan(i, piece.size()));
    if (c > best) best = c, best_at = i;
  }
  EXPECT_GT(best, 0.95);
  EXPECT_GE(static_cast<double>(best_at), ls - 2.0);
  EXPECT_LE(static_cast<double>(best_at), le + 2.0);
  EXPECT_EQ(inst_->last_allocations(), 0u);
}

// A route added on the Mod Matrix below the fold, Velocity picked from its
// source list and Tune from its target cells (the selector names only the
// chosen cell, so the Tune cell is found by what a click on it sends), then
// its depth moved twice: after each move the route still reads Velocity and
// a note at velocity 127 plays higher than one at 40, each bent in proportion
// to the depth and to its velocity's share of 127.
TEST_F(SamplerPages, AVelocityToTuneRoutePlaysHigherAtVelocity127AndKeepsVelocityAfterItsDepthMoves) {
  auto h = open_zone_page(kLowRange, 0);
  ASSERT_NE(h, nullptr);
  scroll_panels_down(*h);
  const std::vector<ui::Point> adds = all_texts(*h, "Add");  // CC Conditions, then Mod Matrix
  ASSERT_EQ(adds.size(), 2u);
  click_both(*h, adds[1]);
  scroll_panels_down(*h);
  // The new route's source list reads "CC", left of its CC knob's label.
  const std::vector<ui::Point> ccs = all_texts(*h, "CC");
  ASSERT_EQ(ccs.size(), 2u) << "no route card";
  const ui::Point pick = *std::min_element(ccs.begin(), ccs.end(), [](ui::Point p, ui::Point q) { return p.x < q.x; });
  click_both(*h, pick);
  // The list opens below its box.
  std::optional<ui::Point> velocity;
  for (const ui::Point& t : all_texts(*h, "Velocity"))
    if (t.y > pick.y && std::fabs(t.x - pick.x) < 60) velocity = t;
  ASSERT_TRUE(velocity.has_value()) << "the source list did not open";
  click_both(*h, *velocity);
  const auto target = h->find_text("Target");
  ASSERT_TRUE(target.has_value());
  std::optional<ui::Point> tune;
  for (float y = target->y; y < target->y + 32 && !tune; y += 2)
    for (float x = target->x - 50; x <= target->x + 50 && !tune; x += 2)
      for (const SM& m : click_messages(*h, x, y))
        if (const auto* t = std::get_if<se::msg::ModRouteTargetSelected>(&m);
            t && se::kRouteTargets[t->index].code == 2)
          tune = ui::Point{x, y};
  ASSERT_TRUE(tune.has_value()) << "no Tune cell under Target";
  click_both(*h, *tune);
  ASSERT_TRUE(h->find_text("Tune").has_value()) << "Tune not chosen";

  struct Move {
    float dy;      // px, 12 cents each, up raises
    double cents;  // the depth the knob then shows
  };
  const Move moves[] = {{-50, 600}, {25, 300}};
  for (const Move& mv : moves) {
    SCOPED_TRACE(testing::Message() << "depth " << mv.cents << " cents");
    const auto depth = h->knob_under("Depth");
    ASSERT_TRUE(depth.has_value());
    knob_drag(*h, *depth, mv.dy);
    pointer_away();
    // The probe took the same gestures; the window shows what it shows.
    ASSERT_TRUE(shows(h->render(1.0f))) << "the window and the probe built different routes";
    const sampler::SamplerZone z = (*h->editor().state().shared->zone_list())[0];
    const auto route = std::find_if(z.mod_routes.begin(), z.mod_routes.end(), [](const auto& r) { return r.active; });
    ASSERT_NE(route, z.mod_routes.end());
    EXPECT_EQ(route->source, 1) << "the route lost Velocity";
    EXPECT_EQ(route->target, 2);
    EXPECT_TRUE(h->find_text(std::to_string(static_cast<int>(mv.cents)) + " c").has_value());
    // The voice bends by the knob's cents at the linear curve's top, and in
    // proportion to velocity below it.
    const auto want = [&](double v) { return 220.0 * std::pow(2.0, mv.cents * v / 127.0 / 1200.0); };
    double loud = 0.0, soft = 0.0;
    EXPECT_TRUE(blocks_until([&] {
      loud = tone_hz(play(45, 1.0));
      soft = tone_hz(play(45, 40.0 / 127.0));
      return std::fabs(loud - want(127)) < 0.02 * want(127) && std::fabs(soft - want(40)) < 0.02 * want(40);
    })) << "velocity 127: "
        << loud << " Hz, want " << want(127) << "; 40: " << soft << " Hz, want " << want(40);
  }
  EXPECT_EQ(inst_->last_allocations(), 0u);
}

// The group's page, opened from its frame in the zone list: LP 24 chosen
// from the type list and Cut dragged down to about 200 Hz (whole pixels of
// 100 Hz reach 220): the noise zone's band above 2 kHz falls by 20 dB.
TEST_F(SamplerPages, TheGroupFilterAtLp24NearTwoHundredHertzTakesTheNoiseAbove2kHzDown20dB) {
  const double before = band_above_db(play(62), 2000.0);
  auto h = probe_->make();
  // The file's zones share one group without a name: its frame holds the rows.
  const auto row = h->find_text(kLowRange);
  ASSERT_TRUE(row.has_value());
  std::optional<ui::Point> frame;
  for (float y = row->y - 10; y > row->y - 80 && !frame; y -= 2) {
    std::vector<SM> seen = click_messages(*h, row->x, y);
    for (SM& m : click_messages(*h, row->x, y)) seen.push_back(std::move(m));
    if (find_message<se::msg::GroupOpened>(seen) != nullptr) frame = ui::Point{row->x, y};
  }
  ASSERT_TRUE(frame.has_value()) << "no group frame above the first row";
  apply(*h, se::msg::GroupOpened{""});
  ASSERT_TRUE(double_click_shows(*frame, h->render(1.0f))) << "the window never showed the group's page";
  const std::string lp24 = se::filter_type_text(1);
  const std::vector<ui::Point> shown = all_texts(*h, lp24);
  ASSERT_EQ(shown.size(), 1u);
  click_both(*h, shown[0]);
  const std::vector<ui::Point> listed = all_texts(*h, lp24);
  ASSERT_EQ(listed.size(), 2u) << "the type list did not open";
  click_both(*h, listed[1]);
  const auto cut = h->knob_under("Cut");
  ASSERT_TRUE(cut.has_value());
  // 19980 Hz over 200 px.
  knob_drag(*h, *cut, 198);
  pointer_away();
  ASSERT_TRUE(shows(h->render(1.0f))) << "the window and the probe took the filter differently";
  const auto& groups = *h->editor().state().shared->group_list();
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_TRUE(groups[0].filter_params.has_value());
  EXPECT_TRUE(groups[0].filter_params->enabled);
  EXPECT_EQ(groups[0].filter_params->filter_type, 1);
  EXPECT_NEAR(groups[0].filter_params->cutoff, 220.0f, 1.0f);
  double after = 0.0;
  EXPECT_TRUE(blocks_until([&] {
    after = band_above_db(play(62), 2000.0);
    return before - after >= 20.0;
  })) << "above 2 kHz: "
      << before << " dB before, " << after << " dB after";
  EXPECT_EQ(inst_->last_allocations(), 0u);
}

// Opcodes typed on a zone's page: the page shows them as typed; opened
// again, it shows the pairs the zone kept (names lower-cased, a pair without
// a name and one the instrument drops left out).
TEST_F(SamplerPages, OpcodesTypedOnAZonePageReadBackAsThePairsKept) {
  const std::string typed = "Cutoff=800 foo=1 =2 sw_label=Bass";
  auto h = open_zone_page(kLowRange, 0);
  ASSERT_NE(h, nullptr);
  scroll_panels_down(*h);
  const auto field = h->find_text("opcode=value ...");
  ASSERT_TRUE(field.has_value()) << "no opcode field";
  click_both(*h, *field);
  const auto shift = keycode_of(x_->conn(), 0xffe1);
  ASSERT_TRUE(shift.has_value());
  for (char ch : typed) {
    const bool upper = ch >= 'A' && ch <= 'Z';
    const auto code = keycode_of(x_->conn(), static_cast<uint32_t>(upper ? ch - 'A' + 'a' : ch));
    ASSERT_TRUE(code.has_value()) << "no key for " << ch;
    const bool shifted = upper || ch == '_';
    if (shifted) x_->fake(XCB_KEY_PRESS, *shift);
    x_->fake(XCB_KEY_PRESS, *code);
    x_->fake(XCB_KEY_RELEASE, *code);
    if (shifted) x_->fake(XCB_KEY_RELEASE, *shift);
    block();
  }
  for (size_t i = 1; i <= typed.size(); ++i) apply(*h, se::msg::ZoneOpcodesChanged{typed.substr(0, i)});
  pointer_away();
  ASSERT_TRUE(shows(h->render(1.0f))) << "the field does not show what was typed";
  // Back to the instrument page, and the zone's page opened again.
  const auto back = h->find_text("\u2190 Back");
  ASSERT_TRUE(back.has_value());
  click(*back);
  apply(*h, se::msg::ZoneClosed{});
  const auto row = h->find_text(kLowRange);
  ASSERT_TRUE(row.has_value());
  double_click(*row);
  apply(*h, se::msg::ZoneSelected{0});
  scroll_panels_down(*h);
  EXPECT_TRUE(h->find_text("cutoff=800 foo=1").has_value());
  pointer_away();
  EXPECT_TRUE(shows(h->render(1.0f))) << "the reopened page does not show the pairs the zone kept";
}

// Tune and Velocity changed on a zone's page, the instrument exported
// (the dialog answering a path) and then restored as a host restores it:
// the zone plays an octave up and stays silent at velocity 40.
TEST_F(SamplerPages, AnExportedAndReloadedInstrumentKeepsTheZonesTuneAndVelocityRange) {
  auto h = open_zone_page(kLowRange, 0);
  ASSERT_NE(h, nullptr);
  const auto tune = h->knob_under("Tune");
  ASSERT_TRUE(tune.has_value());
  knob_drag(*h, *tune, -110);
  const auto velocity = h->knob_under("Velocity");
  ASSERT_TRUE(velocity.has_value());
  knob_drag(*h, *velocity, -101, true);
  ASSERT_TRUE(blocks_until([&] { return std::fabs(tone_hz(play(45)) - 440.0) < 13.0; })) << "Tune never changed";
  const fs::path exported = dir_.path / "exported.sfz";
  std::ofstream(dir_.path / "answer") << exported.string() << "\n";
  // Back to the instrument page, where the file buttons are.
  const auto back = h->find_text("\u2190 Back");
  ASSERT_TRUE(back.has_value());
  click(*back);
  apply(*h, se::msg::ZoneClosed{});
  const auto button = h->find_text("Export");
  ASSERT_TRUE(button.has_value());
  click(*button);
  ASSERT_TRUE(blocks_until([&] { return fs::exists(exported) && fs::file_size(exported) > 0; }, 20000ms))
      << "nothing exported";
  settle(300ms);
  // The file first, then the export, each restored from a state naming it.
  const auto restore = [&](const fs::path& file) {
    const std::string state =
        "{\"version\":1,\"params\":[],\"sampler_instrument_path\":" + json_text(file.string()) + "}";
    InStream in{std::string_view(state)};
    host_.clear_calls();
    EXPECT_TRUE(inst_->state()->load(inst_->plugin(), in.clap()));
    EXPECT_TRUE(blocks_until([&] { return host_.count(HostCallKind::note_name_changed) > 0; }, 30000ms));
    settle(500ms);
  };
  restore(dir_.path / "pages.sfz");
  EXPECT_TRUE(blocks_until([&] { return std::fabs(tone_hz(play(45)) - 220.0) < 7.0; })) << "the file did not load";
  restore(exported);
  double hz = 0.0, soft = 0.0;
  EXPECT_TRUE(blocks_until([&] {
    hz = tone_hz(play(45, 100.0 / 127.0));
    soft = level_db(play(45, 40.0 / 127.0));
    return std::fabs(hz - 440.0) < 13.0 && soft < -100.0;
  })) << "reloaded: "
      << hz << " Hz at velocity 100, " << soft << " dB at 40";
}

}  // namespace
}  // namespace orvane::testhost::editor_windows
