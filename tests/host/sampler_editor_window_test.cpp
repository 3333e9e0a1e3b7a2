// The sample player's window in a real window of the real orvane.clap, driven
// through the X server (XTEST) while it processes: its knobs and cells reach
// the host as whole gestures (a drag whose release another client's grab
// swallows ends its gesture too), the Bend knob moves one semitone in 10 px,
// a strip key sounds until its release, a zone's edge dragged over the key
// map changes what a key plays and the note names the host reads, and a zone
// row dragged onto another group moves it until Ctrl+Z brings it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/dsp/filters/filter_types.h"
#include "host/editor_window_support.h"
#include "plugins/sampler/editor/browser.h"
#include "plugins/sampler/editor/key_map.h"
#include "plugins/sampler/editor/view.h"
#include "plugins/sampler/formats/fixtures.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/records.h"
#include "plugins/sampler/params.h"
#include "plugins/sampler/shared_state.h"

namespace orvane::testhost::editor_windows {
namespace {

namespace fs = std::filesystem;
namespace fx = orvane::sampler::fixtures;
namespace se = orvane::sampler::editor;
namespace sp = orvane::sampler::param;
using testsupport::eventually;

constexpr ui::Size kSize{1100, 790};
constexpr uint32_t kFrames = 256;
constexpr const char* kZoneRange = "40-50 | Vel 0-127";

const clap_window_t x11_window(uint32_t id) { return clap_window_t{CLAP_WINDOW_API_X11, {.x11 = id}}; }

// Two groups: "Keys" with a two-second tone on keys 40..50, "Pads" with
// another on 70..72; `more` adds a group "Long" of ten-second tones from key
// 90 up, each its own file.
struct Instrument {
  fs::path dir;
  int more = 0;
  std::string state;  // the plug-in's state holding it
};

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string zone_json(const std::string& name, const fs::path& file, int lo, int hi, const std::string& group) {
  return "{\"name\":" + json_text(name) + ",\"files\":[" + json_text(file.string()) +
         "],\"start_note\":" + std::to_string(lo) + ",\"end_note\":" + std::to_string(hi) +
         ",\"vel_low\":0,\"vel_high\":127,\"group\":" + json_text(group) + "}";
}

Instrument write_instrument(const fs::path& dir, int more = 0) {
  fx::write_file(dir / "a.wav", fx::sine_wav(220.0, 96000, 48000));
  fx::write_file(dir / "b.wav", fx::sine_wav(330.0, 96000, 48000));
  std::string zones = zone_json("Low", dir / "a.wav", 40, 50, "Keys") + "," + zone_json("High", dir / "b.wav", 70, 72, "Pads");
  std::string groups = "{\"name\":\"Keys\"},{\"name\":\"Pads\"}";
  for (int i = 0; i < more; ++i) {
    const fs::path f = dir / ("long" + std::to_string(i) + ".wav");
    fx::write_file(f, fx::sine_wav(110.0 + i, 480000, 48000));
    zones += "," + zone_json("Long " + std::to_string(i), f, 90 + i, 90 + i, "Long");
  }
  if (more > 0) groups += ",{\"name\":\"Long\"}";
  return Instrument{dir, more,
                    "{\"version\":1,\"params\":[],\"sampler_zones\":[" + zones + "],\"sampler_groups\":[" + groups +
                        "]}"};
}

// The keycode the server's keyboard map gives `keysym`.
std::optional<uint8_t> keycode_of(xcb_connection_t* c, uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const uint8_t lo = setup->min_keycode, hi = setup->max_keycode;
  xcb_get_keyboard_mapping_reply_t* r =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, lo, static_cast<uint8_t>(hi - lo + 1)), nullptr);
  if (r == nullptr) return std::nullopt;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
  const int per = r->keysyms_per_keycode;
  std::optional<uint8_t> found;
  for (int k = 0; k <= hi - lo && !found; ++k)
    for (int i = 0; i < per; ++i)
      if (syms[k * per + i] == keysym) found = static_cast<uint8_t>(lo + k);
  free(r);
  return found;
}

// ---- the same window drawn headless, to find where things are ----------------------------------

using Probe = Headless<se::SamplerEditor>;
using SM = se::Message;

// The same two groups in a shared record of this process, and the window's
// view of them.
class ProbeWindow {
 public:
  explicit ProbeWindow(const Instrument& instrument) : shared_(std::make_shared<sampler::SamplerSharedState>()) {
    sampler::ZoneList zones;
    zones.push_back(sampler::new_zone("Low", {(instrument.dir / "a.wav").string()}, 40, 50, 0, 127, "Keys"));
    zones.push_back(sampler::new_zone("High", {(instrument.dir / "b.wav").string()}, 70, 72, 0, 127, "Pads"));
    sampler::GroupList groups(2);
    groups[0].name = "Keys";
    groups[1].name = "Pads";
    sampler::sampler_install_lists(*shared_, std::move(zones), std::move(groups));
  }
  bool loaded() const { return shared_->zone_list()->size() == 2; }
  std::unique_ptr<Probe> make() const { return std::make_unique<Probe>(se::SamplerEditor(shared_), kSize); }

 private:
  std::shared_ptr<sampler::SamplerSharedState> shared_;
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
    const auto seen = h.send(ui::input::ButtonPressed{{ui::Button::Kind::Left, 0}}, x, y, false);
    (void)h.send(ui::input::ButtonReleased{{ui::Button::Kind::Left, 0}}, x, y, false);
    if (const auto* on = find_message<se::msg::PreviewNoteOn>(seen); on && on->note == key) return ui::Point{x, y};
  }
  return std::nullopt;
}

// ---- the window ---------------------------------------------------------------------------------

// The sample player with the two-group instrument, active and processing,
// its window embedded at scale 1 (window pixels are logical pixels).
class SamplerWindow : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    if (HasFatalFailure()) return;
    dir_ = fs::path(::testing::TempDir()) / ("orvane_sampler_window_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    instrument_ = write_instrument(dir_);
    pointer_away();
    inst_ = editor_instance(host_, "sampler", false);
    ASSERT_NE(inst_, nullptr);
    ASSERT_TRUE(inst_->activate(48000, 1, kFrames));
    ASSERT_TRUE(inst_->start_processing());
    out_ = port_buffers(*inst_, false, kFrames);
    InStream in{std::string_view(instrument_.state)};
    ASSERT_TRUE(inst_->state()->load(inst_->plugin(), in.clap()));
    ASSERT_TRUE(blocks_until([&] { return note_name(45) == "Keys"; }, 30000ms)) << "the instrument never loaded";
    const uint32_t parent = x_->new_parent(static_cast<uint16_t>(kSize.width), static_cast<uint16_t>(kSize.height));
    const clap_window_t w = x11_window(parent);
    ASSERT_TRUE(inst_->gui()->set_parent(inst_->plugin(), &w));
    const auto win = editor_window(parent);
    ASSERT_TRUE(win.has_value());
    win_ = *win;
    ASSERT_TRUE(drawn()) << "the window never drew its editor";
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
    std::error_code ec;
    fs::remove_all(dir_, ec);
    EditorWindowTest::TearDown();
  }

  // Once two reads a moment apart agree and show more than one colour.
  bool drawn() {
    std::optional<Pixels> last;
    return blocks_until([&] {
      std::optional<Pixels> now = read_back(x_->conn(), win_);
      if (!now) return false;
      const bool varied = std::any_of(now->rgb.begin(), now->rgb.end(), [&](uint32_t v) { return v != now->rgb[0]; });
      const bool same = last && differing_pixels(*now, *last) == 0;
      last = std::move(now);
      std::this_thread::sleep_for(100ms);
      return varied && same;
    }, 20000ms);
  }

  // One block with `notes`; its trace is kept when it sent anything; the
  // loudest sample of the main output is returned.
  float block(const InputQueue* notes = nullptr) {
    OutputQueue out;
    std::vector<Channels> in;
    inst_->process_block(kFrames, in, out_, notes, &out);
    inst_->pump_main_thread();
    if (std::string t = trace_of(out); !t.empty()) traces_.push_back(t);
    float peak = 0.0f;
    for (const std::vector<float>& ch : out_.at(0))
      for (float v : ch) peak = std::max(peak, std::fabs(v));
    return peak;
  }
  bool blocks_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      block();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < end);
    return done();
  }
  void settle() {
    const auto end = std::chrono::steady_clock::now() + 150ms;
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
  // Whether `key` sounds when the host plays it (and it is let go after).
  bool key_sounds(uint8_t key) {
    InputQueue on;
    on.push(note_on_event(key, 0.9));
    float peak = block(&on);
    peak = std::max(peak, loudest(8));
    InputQueue off;
    off.push(note_off_event(key));
    block(&off);
    (void)blocks_until([&] { return block() == 0.0f; }, 5000ms);
    return peak > 0.01f;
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

  void move(float x, float y) { x_->fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(x), static_cast<int16_t>(y)); }
  void press() { x_->fake(XCB_BUTTON_PRESS, 1); }
  void release() { x_->fake(XCB_BUTTON_RELEASE, 1); }
  // The pointer moved in `steps` even steps from `from` to `to`, each once
  // the window has taken the one before (`taken`).
  ::testing::AssertionResult drag_through(ui::Point from, ui::Point to, int steps, const std::function<bool()>& taken) {
    for (int i = 1; i <= steps; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(steps);
      move(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f);
      if (!blocks_until(taken)) return ::testing::AssertionFailure() << "step " << i << " of " << steps << " not taken";
    }
    return ::testing::AssertionSuccess();
  }

  Host host_;
  fs::path dir_;
  Instrument instrument_;
  uint32_t win_ = 0;
  std::unique_ptr<Instance> inst_;
  std::vector<Channels> out_;
  std::vector<std::string> traces_;
};

// ---- host gestures ------------------------------------------------------------------------------

TEST_F(SamplerWindow, KnobsCellsAndBendReachTheHostAsWholeGestures) {
  ProbeWindow probe(instrument_);
  ASSERT_TRUE(probe.loaded());
  enum class Act { Drag, Click, DragThenGrab };
  struct Case {
    const char* name;
    const char* label;  // the text the control is found by
    bool knob;          // the knob under the label, else the label itself
    clap_id id;
    Act act;
    float dx, dy;  // the whole drag, in 10 px steps
  };
  const std::string cell(dsp::filter_type_label(static_cast<dsp::FilterTypeCode>(se::kFilterCellTypes[1])));
  const Case cases[] = {
      {"Cutoff knob dragged down 40 px", "Cut", true, sp::kFilter1Cutoff, Act::Drag, 0, 40},
      {"a filter-type cell clicked", cell.c_str(), false, sp::kFilter1, Act::Click, 0, 0},
      {"a Cutoff drag whose release another client's grab swallows", "Cut", true, sp::kFilter1Cutoff,
       Act::DragThenGrab, 0, 20},
      {"Bend moved 10 px", "Bend", true, sp::kBendUp, Act::Drag, 0, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = probe.make();
    const auto at = c.knob ? h->knob_under(c.label) : h->find_text(c.label);
    ASSERT_TRUE(at.has_value()) << "no " << c.label;
    traces_.clear();
    const double before = value(c.id);
    const std::string id = std::to_string(c.id);
    move(at->x, at->y);
    settle();
    press();
    if (c.act == Act::Click) {
      settle();
      release();
    } else {
      settle();
      const int steps = static_cast<int>(std::lround(std::hypot(c.dx, c.dy) / 10.0f));
      double was = before;
      ASSERT_TRUE(drag_through(*at, {at->x + c.dx, at->y + c.dy}, steps, [&] {
        const double v = value(c.id);
        const bool moved = v != was;
        if (moved) was = v;
        return moved;
      }));
      if (c.act == Act::DragThenGrab) {
        xcb_grab_pointer_reply_t* g = xcb_grab_pointer_reply(
            x_->conn(),
            xcb_grab_pointer(x_->conn(), 0, x_->root(), XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->status, XCB_GRAB_STATUS_SUCCESS);
        free(g);
        release();  // the grab's: the window never sees it
        ASSERT_TRUE(blocks_until([&] { return traced("e" + id); })) << "the gesture stayed open: " << heard();
        xcb_ungrab_pointer(x_->conn(), XCB_CURRENT_TIME);
        x_->sync();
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
  ProbeWindow probe(instrument_);
  ASSERT_TRUE(probe.loaded());
  auto h = probe.make();
  const auto canvas = canvas_bounds(*h);
  ASSERT_TRUE(canvas.has_value());
  const auto at = strip_key(*h, *canvas, 45);
  ASSERT_TRUE(at.has_value());
  ASSERT_EQ(loudest(4), 0.0f);
  move(at->x, at->y);
  settle();
  press();
  ASSERT_TRUE(blocks_until([&] { return block() > 0.01f; })) << "the pressed key never sounded";
  EXPECT_GT(loudest(60), 0.01f) << "the held key went quiet before its release";
  EXPECT_GT(block(), 0.01f) << "the held key went quiet before its release";
  release();
  EXPECT_TRUE(blocks_until([&] { return block() == 0.0f; })) << "the key sounds on after its release";
  EXPECT_EQ(inst_->last_allocations(), 0u);
}

TEST_F(SamplerWindow, AZonesRightEdgeDraggedToKey60MakesKey58Sound) {
  ProbeWindow probe(instrument_);
  ASSERT_TRUE(probe.loaded());
  auto h = probe.make();
  const auto canvas = canvas_bounds(*h);
  ASSERT_TRUE(canvas.has_value());
  ASSERT_FALSE(key_sounds(58));
  ASSERT_EQ(note_name(58), "");
  // The zone's right edge is the right side of key 50, velocities 0..127.
  const ui::Point edge = key_map_point(*canvas, 51.0f, 64.0f);
  const auto pressed = h->press(edge.x, edge.y);
  ASSERT_NE(find_message<se::msg::ZoneEdgePressed>(pressed), nullptr) << "the probe missed the edge";
  move(edge.x, edge.y);
  settle();
  press();
  settle();
  ASSERT_TRUE(drag_through(edge, key_map_point(*canvas, 60.5f, 64.0f), 3, [&] {
    const size_t n = host_.count(HostCallKind::note_name_changed);
    host_.clear_calls();
    return n > 0;
  }));
  release();
  ASSERT_TRUE(blocks_until([&] { return note_name(60) == "Keys"; })) << "the zone does not reach key 60";
  EXPECT_EQ(note_name(61), "");
  EXPECT_EQ(note_name(58), "Keys");
  for (const HostCall& call : host_.calls())
    if (call.kind == HostCallKind::note_name_changed) {
      EXPECT_TRUE(call.on_main_thread);
    }
  EXPECT_TRUE(key_sounds(58));
}

TEST_F(SamplerWindow, AZoneRowDraggedOntoAnotherGroupMovesItAndCtrlZBringsItBack) {
  const auto ctrl = keycode_of(x_->conn(), 0xffe3);  // Control_L
  const auto z = keycode_of(x_->conn(), 'z');
  ASSERT_TRUE(ctrl && z);
  ProbeWindow probe(instrument_);
  ASSERT_TRUE(probe.loaded());
  auto h = probe.make();
  const auto row = h->find_text(kZoneRange);
  const auto pads = h->find_text("Pads");
  ASSERT_TRUE(row && pads);
  move(row->x, row->y);
  settle();
  press();
  settle();
  ASSERT_TRUE(drag_through(*row, *pads, 4, [] { return true; }));
  settle();
  release();
  ASSERT_TRUE(blocks_until([&] { return note_name(45) == "Pads"; })) << "the zone stayed in its group";
  EXPECT_EQ(note_name(71), "Pads");
  x_->fake(XCB_KEY_PRESS, *ctrl);
  x_->fake(XCB_KEY_PRESS, *z);
  x_->fake(XCB_KEY_RELEASE, *z);
  x_->fake(XCB_KEY_RELEASE, *ctrl);
  EXPECT_TRUE(blocks_until([&] { return note_name(45) == "Keys"; })) << "Ctrl+Z left the zone where it was dropped";
}

// ---- opened and closed while it plays -----------------------------------------------------------

// Blocks on a thread of their own with a note every few blocks; counts the
// heap operations inside process and its waits (as AudioRunner does), the
// blocks that sounded, and the gesture begins and ends the host heard.
class NotePlayer {
 public:
  NotePlayer(Instance& inst, std::vector<Channels> out) : inst_(inst), out_(std::move(out)) {
    notes_.push(note_on_event(71, 0.8, 0));
    notes_.push(note_off_event(71, 0.0, 200));
    thread_ = std::thread([this] { loop(); });
  }
  ~NotePlayer() { stop(); }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  uint64_t sounding() const { return sounding_.load(); }
  size_t heap_operations() const { return heap_.load(); }
  uint64_t waits() const { return waits_.load(); }
  uint64_t begins() const { return begins_.load(); }
  uint64_t ends() const { return ends_.load(); }

 private:
  void loop() {
    std::vector<Channels> in;
    OutputQueue events;
    for (uint64_t n = 0; !stop_.load(); ++n) {
      events.clear();
      const size_t calls = inst_.host().call_count();
      inst_.process_block(kFrames, in, out_, n % 16 == 0 ? &notes_ : nullptr, &events);
      if (events.size() == 0 && inst_.host().call_count() == calls && inst_.last_page_faults() == 0)
        waits_.fetch_add(inst_.last_voluntary_switches());
      heap_.fetch_add(inst_.last_allocations());
      const std::string t = " " + trace_of(events);
      for (size_t p = t.find(" b"); p != std::string::npos; p = t.find(" b", p + 1)) begins_.fetch_add(1);
      for (size_t p = t.find(" e"); p != std::string::npos; p = t.find(" e", p + 1)) ends_.fetch_add(1);
      float peak = 0.0f;
      for (const std::vector<float>& ch : out_.at(0))
        for (float v : ch) peak = std::max(peak, std::fabs(v));
      if (peak > 0.0f) sounding_.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(kFrames * 1000000ull / 48000));
    }
  }

  Instance& inst_;
  InputQueue notes_;
  std::vector<Channels> out_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sounding_{0}, waits_{0}, begins_{0}, ends_{0};
  std::atomic<size_t> heap_{0};
  std::thread thread_;
};

TEST_F(EditorWindowTest, TheSamplerWindowOpensAndClosesAHundredTimesWhileNotesALoadAndAPreviewRun) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("orvane_sampler_cycles_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Instrument instrument = write_instrument(dir);
  // A longer instrument, whose load is still running while windows come and go.
  const fs::path long_dir = dir / "long";
  fs::create_directories(long_dir);
  const Instrument long_instrument = write_instrument(long_dir, 12);
  ProbeWindow probe(instrument);
  ASSERT_TRUE(probe.loaded());
  std::optional<ui::Point> preview_key;
  {
    auto h = probe.make();
    const auto canvas = canvas_bounds(*h);
    ASSERT_TRUE(canvas.has_value());
    preview_key = strip_key(*h, *canvas, 45);
    ASSERT_TRUE(preview_key.has_value());
  }
  pointer_away();
  Host host;
  auto inst = Instance::create(*module_, host, "com.orvane.sampler");
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->init());
  const clap_plugin_t* p = inst->plugin();
  const clap_plugin_gui_t* gui = inst->gui();
  ASSERT_NE(gui, nullptr);
  auto load = [&](const Instrument& which) {
    InStream in{std::string_view(which.state)};
    return inst->state()->load(p, in.clap());
  };
  ASSERT_TRUE(inst->activate(48000, 1, kFrames));
  ASSERT_TRUE(inst->start_processing());
  inst->expect_no_alloc_after_warmup(16);
  NotePlayer audio(*inst, port_buffers(*inst, false, kFrames));
  ASSERT_TRUE(load(instrument));
  ASSERT_TRUE(eventually([&] {
    inst->pump_main_thread();
    return audio.sounding() > 0;
  }, 30000ms)) << "the instrument never sounded";
  const size_t heap_after_warmup = audio.heap_operations();
  const uint64_t waits_after_warmup = audio.waits();

  const uint32_t parent = x_->new_parent(static_cast<uint16_t>(kSize.width), static_cast<uint16_t>(kSize.height));
  const clap_window_t pw = x11_window(parent);
  // Every few embedded windows, a strip key is pressed and the window goes
  // while it is held.
  auto embedded_cycle = [&](bool preview) {
    ASSERT_TRUE(gui->create(p, "x11", false));
    ASSERT_TRUE(gui->set_parent(p, &pw));
    if (preview) {
      ASSERT_TRUE(eventually([&] {
        const auto kids = x_->children(parent);
        return kids.size() == 1 && x_->viewable(kids[0]);
      }));
      x_->fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(preview_key->x), static_cast<int16_t>(preview_key->y));
      x_->fake(XCB_BUTTON_PRESS, 1);
      std::this_thread::sleep_for(50ms);
    }
    gui->destroy(p);
    inst->pump_main_thread();
    if (preview) {
      x_->fake(XCB_BUTTON_RELEASE, 1);
      pointer_away();
    }
  };
  auto floating_cycle = [&] {
    ASSERT_TRUE(gui->create(p, "x11", true));
    ASSERT_TRUE(gui->show(p)) << "a floating window opens";
    ASSERT_TRUE(gui->hide(p));
    ASSERT_TRUE(gui->show(p));
    gui->destroy(p);
    inst->pump_main_thread();
  };
  // The first windows open what stays open for the process (fonts).
  embedded_cycle(false);
  floating_cycle();
  const size_t threads = thread_count();
  const size_t descriptors = descriptor_count();
  const uint64_t sounding = audio.sounding();
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    if (i % 10 == 0) {
      ASSERT_TRUE(load(i % 20 == 0 ? long_instrument : instrument));
    }
    embedded_cycle(i % 5 == 2);
    floating_cycle();
    if (HasFatalFailure()) return;
  }
  // The last load ends; what it started is over.
  ASSERT_TRUE(eventually([&] {
    inst->pump_main_thread();
    return host.count(HostCallKind::note_name_changed) > 0;
  }, 30000ms));
  EXPECT_TRUE(eventually([&] {
    inst->pump_main_thread();
    return thread_count() <= threads;
  })) << thread_count() << " threads, " << threads << " before";
  EXPECT_TRUE(eventually([&] { return descriptor_count() <= descriptors; }))
      << descriptor_count() << " descriptors, " << descriptors << " before";
  EXPECT_GT(audio.sounding(), sounding) << "the notes kept playing";
  audio.stop();
  EXPECT_EQ(audio.begins(), audio.ends()) << "a gesture was left open";
  EXPECT_EQ(audio.heap_operations(), heap_after_warmup) << "process allocated or freed";
  EXPECT_EQ(audio.waits(), waits_after_warmup) << "process waited";
  inst->stop_processing();
  inst->deactivate();
  inst.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace orvane::testhost::editor_windows
