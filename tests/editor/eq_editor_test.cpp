// The equalizer's editor headless: pointer and key events replayed into the
// laid-out window reaching the host as its parameter flush sends them, the
// band fitting, sharing and billboard reads as one table of cases, host calls
// made only on the main thread, and the curve display's pixels at scales 1
// and 2 against reviewed pictures.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <algorithm>
#include <thread>
#include <vector>

#include "common/framework/billboard.h"
#include "common/framework/params_ext.h"
#include "common/framework/value_text.h"
#include "host/event_queues.h"
#include "host/host.h"
#include "param_flush.h"
#include "plugins/equalizer/editor/editor.h"
#include "plugins/equalizer/params.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"
#include "support/pictures.h"
#include "support/preset_home.h"

#ifndef ORVANE_GOLDEN_DIR
#error "ORVANE_GOLDEN_DIR must name the directory of the pictures"
#endif

namespace orvane::equalizer {
namespace {

namespace fs = std::filesystem;
namespace in = ui::input;
using namespace std::chrono_literals;
using Message = EqMessage;

constexpr ui::Size kWindow{1100, 740};

// The presses' clock: tests move it by hand.
ui::Instant g_now = ui::Instant{} + 1000s;
ui::Instant test_now() { return g_now; }

using testsupport::PresetHome;

void band_on(EqShared& s, uint32_t b, double freq, double gain, double q = 1.0, double type = kTypeBell) {
  s.params.store_raw(pid::of(pid::kOn, b), 1.0);
  s.params.store_raw(pid::freq(b), freq);
  s.params.store_raw(pid::gain(b), gain);
  s.params.store_raw(pid::q(b), q);
  s.params.store_raw(pid::of(pid::kType, b), type);
}

// What a parameter flush would send now, as "b12 v12=1000.00 e12".
std::string drain(EqShared& shared) { return testsupport::drain(shared.params); }

// The words of a flush, order aside.
std::multiset<std::string> words(const std::string& s) {
  std::multiset<std::string> w;
  size_t at = 0;
  while (at < s.size()) {
    const size_t end = s.find(' ', at);
    w.insert(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return w;
}

// The editor in a headless tree of the window's size; messages the view
// publishes are applied as the runtime applies them, each batch followed by a
// rebuild.
struct Window {
  PresetHome home{"eq_editor"};
  std::shared_ptr<EqShared> shared;
  EqEditor editor;
  ui::Renderer renderer;
  ui::Clipboard clipboard;
  std::optional<ui::UiTree<Message>> tree;
  ui::Point cursor{0, 0};

  // `own_clock`: the editor keeps its own clock (the presses' times) instead
  // of the test's.
  explicit Window(std::shared_ptr<EqShared> s = std::make_shared<EqShared>(), const Billboard* board = nullptr,
                  bool own_clock = false)
      : shared(std::move(s)), editor(shared, board) {
    if (!own_clock) editor.set_clock(&test_now);
    rebuild();
  }
  void rebuild() {
    ui::UiCache cache = tree ? std::move(*tree).into_cache() : ui::UiCache{};
    tree.emplace(ui::UiTree<Message>::build(editor.view(), kWindow, std::move(cache), renderer));
  }
  void apply(const Message& m) {
    editor.update(m);
    rebuild();
  }
  std::vector<Message> send(ui::Event e) {
    std::vector<Message> out;
    std::vector<ui::Status> statuses;
    tree->update(std::span<const ui::Event>(&e, 1), ui::Cursor::available(cursor), renderer, clipboard, out, statuses);
    for (const Message& m : out) editor.update(m);
    if (!out.empty()) rebuild();
    return out;
  }
  std::vector<Message> move(float x, float y) {
    cursor = {x, y};
    return send(in::CursorMoved{x, y});
  }
  std::vector<Message> press(float x, float y, ui::Button::Kind b = ui::Button::Kind::Left) {
    move(x, y);
    return send(in::ButtonPressed{{b, 0}, {}});
  }
  std::vector<Message> release(ui::Button::Kind b = ui::Button::Kind::Left) { return send(in::ButtonReleased{{b, 0}}); }
  std::vector<Message> wheel(float lines) { return send(in::WheelScrolled{0, lines}); }
  std::vector<Message> key(ui::NamedKey k) {
    in::KeyPressed e;
    e.key = k;
    e.modified_key = k;
    return send(e);
  }
  void tick() { apply(editor::Tick{}); }
  std::string flush() { return drain(*shared); }
};

template <typename T>
std::vector<T> only(const std::vector<Message>& ms) {
  std::vector<T> out;
  for (const Message& m : ms)
    if (const auto* t = std::get_if<T>(&m)) out.push_back(*t);
  return out;
}

// Where the curve display lies in the window: the edges of the area whose
// presses clear the selection, found by halving.
ui::Rectangle locate_display() {
  auto inside = [](float x, float y) {
    Window w;
    g_now += 10s;
    const bool hit = !only<msg::ClearSelection>(w.press(x, y)).empty();
    return hit;
  };
  const float mx = 550, my = 300;
  EXPECT_TRUE(inside(mx, my)) << "the display is not in the middle of the window";
  auto edge = [&](float out, float in_, bool horizontal) {
    for (int i = 0; i < 14; ++i) {
      const float mid = (out + in_) / 2;
      if (horizontal ? inside(mid, my) : inside(mx, mid)) {
        in_ = mid;
      } else {
        out = mid;
      }
    }
    return in_;
  };
  const float left = edge(0, mx, true), right = edge(kWindow.width, mx, true);
  const float top = edge(0, my, false), bottom = edge(kWindow.height, my, false);
  return {left, top, right - left, bottom - top};
}

const ui::Rectangle& display_bounds() {
  static const ui::Rectangle r = locate_display();
  return r;
}

// Window coordinates of a frequency and a gain on the display.
ui::Point at(float freq, float gain, float range = 12.0f) {
  const ui::Rectangle& r = display_bounds();
  const DisplayAxes ax(r.width, r.height, range);
  return {r.x + ax.x_of_freq(freq), r.y + ax.y_of_gain(gain)};
}

TEST(EqEditor, TheDisplayFillsTheMiddleOfTheWindow) {
  const ui::Rectangle& r = display_bounds();
  EXPECT_GT(r.width, 600);
  EXPECT_GT(r.height, 300);
}

// A double click on empty display area adds the first free band on the loudest
// output bin near the pointer, and holding the button drags it: the host
// hears the new band's values, then begin, values and end of its frequency
// and gain. A drag cut short by a lost grab ends as the release does.
struct AddCase {
  const char* name;
  float bin_level;  // dB of the loudest bin between 850 and 1180 Hz
  bool snapped;     // the band lands on that bin
  bool cut_short;   // the drag ends by focus loss instead of a release
};

// Presses pair by the times they carry, not by when the editor reads them:
// a busy window thread reads a quick double click late, or two slow clicks
// at once.
TEST(EqEditor, DoubleClicksArePairedByThePressesOwnTimes) {
  struct Case {
    const char* name;
    std::chrono::milliseconds stamped_apart, handled_apart;
    bool adds;
  };
  const Case cases[] = {
      {"quick clicks read late", 300ms, 450ms, true},
      {"slow clicks read at once", 1000ms, 0ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(std::make_shared<EqShared>(), nullptr, true);
    for (uint32_t b = 0; b < 3; ++b) band_on(*w.shared, b, 100.0 * (b + 1), 6.0);
    w.tick();
    w.flush();
    const ui::Point p = at(1000.0f, -6.0f);
    const ui::Instant t0 = ui::Clock::now();
    w.move(p.x, p.y);
    w.send(in::ButtonPressed{{ui::Button::Kind::Left, 0}, t0});
    w.release();
    std::this_thread::sleep_for(c.handled_apart);
    w.move(p.x + 5, p.y);
    const std::vector<Message> second = w.send(in::ButtonPressed{{ui::Button::Kind::Left, 0}, t0 + c.stamped_apart});
    EXPECT_EQ(only<msg::AddBand>(second).size(), c.adds ? 1u : 0u);
  }
}

TEST(EqEditor, ADoubleClickAddsBandThreeOnTheLoudestBinAndTheDragReachesTheHost) {
  const std::vector<AddCase> cases = {
      {"a loud bin takes the band", -40.0f, true, false},
      {"a quiet bin leaves it at the pointer", -55.0f, false, false},
      {"a drag cut short ends as a release", -40.0f, true, true},
  };
  // Bin 118 lies at 20 * 1000^(118 / 191) = 1425 Hz, outside; bin 103 at 826 Hz,
  // outside; bin 107 at 947 Hz, inside.
  const uint32_t bin = 107;
  const float bin_freq = 20.0f * std::pow(1000.0f, bin / 191.0f);
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    for (uint32_t b = 0; b < 3; ++b) band_on(*w.shared, b, 100.0 * (b + 1), 6.0);
    for (uint32_t i = 0; i < kDisplayPoints; ++i) {
      w.shared->post_curves.left[i] = -70.0f;
      w.shared->post_curves.right[i] = -90.0f;
    }
    w.shared->post_curves.right[bin] = c.bin_level;
    w.tick();
    w.flush();

    const ui::Point p = at(1000.0f, -6.0f);
    g_now += 10s;
    std::vector<Message> first = w.press(p.x, p.y);
    w.release();
    g_now += 300ms;
    std::vector<Message> second = w.press(p.x + 5, p.y);  // held
    EXPECT_EQ(only<msg::ClearSelection>(first).size(), 1u);
    const auto added = only<msg::AddBand>(second);
    ASSERT_EQ(added.size(), 1u);
    if (c.snapped) {
      EXPECT_NEAR(added[0].freq, bin_freq, 0.5f);
    } else {
      // The frequency under the second press.
      const ui::Rectangle& r = display_bounds();
      EXPECT_NEAR(added[0].freq, DisplayAxes(r.width, r.height, 12.0f).freq_of_x(p.x + 5 - r.x), 2.0f);
    }
    EXPECT_EQ(w.editor.focused_band, 3u);
    // The new band's values, without a gesture: On, Freq, Gain, Q, Type, Dyn.
    const std::multiset<std::string> add_flush = words(w.flush());
    for (const char* id : {"v102=", "v12=", "v13=", "v14=", "v135=", "v204="}) {
      EXPECT_EQ(
          std::count_if(add_flush.begin(), add_flush.end(), [&](const std::string& s) { return s.rfind(id, 0) == 0; }),
          1)
          << id;
    }
    EXPECT_TRUE(add_flush.count("v102=1.00"));

    const ui::Point to = at(2000.0f, 3.0f);
    const auto moved = only<msg::BandMoved>(w.move(to.x, to.y));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].band, 3u);
    EXPECT_NEAR(moved[0].freq, 2000.0f, 25.0f);
    EXPECT_NEAR(moved[0].gain, 3.0f, 0.1f);
    // The rows' steps: 1 Hz and 0.1 dB.
    const std::string f = format_number(std::round(moved[0].freq), 2);
    const std::string g = format_number(std::round(moved[0].gain * 10.0f) / 10.0f, 2);
    EXPECT_EQ(words(w.flush()), (std::multiset<std::string>{"b12", "b13", "v12=" + f, "v13=" + g}));
    if (c.cut_short) {
      w.send(ui::WindowUnfocused{});
    } else {
      w.release();
    }
    EXPECT_EQ(words(w.flush()), (std::multiset<std::string>{"e12", "e13"}));
    EXPECT_TRUE(w.editor.open_gestures.empty());
    EXPECT_EQ(w.shared->gesture_depth.load(), 0u);
  }
}

TEST(EqEditor, AWheelLineOnANodeIsOneWholeQGesture) {
  struct Case {
    float lines;
    std::string q;
  };
  for (const Case& c : std::vector<Case>{{1, "1.15"}, {10, "2.50"}, {-10, "0.10"}}) {
    SCOPED_TRACE(c.lines);
    Window w;
    band_on(*w.shared, 0, 1000.0, 0.0, 1.0);
    w.rebuild();
    const ui::Point p = at(1000.0f, 0.0f);
    w.move(p.x, p.y);
    const auto steps = only<msg::ChoiceSelected>(w.wheel(c.lines));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].id, pid::q(0));
    EXPECT_EQ(w.flush(), "b5 v5=" + c.q + " e5");
  }
}

TEST(EqEditor, DeleteSwitchesTheSelectedBandsOffAndTheHostHearsIt) {
  Window w;
  band_on(*w.shared, 0, 200.0, 0.0);
  band_on(*w.shared, 1, 5000.0, 0.0);
  w.rebuild();
  const ui::Point a = at(200.0f, 0.0f), b = at(5000.0f, 0.0f);
  w.press(a.x, a.y);
  w.release();
  w.move(b.x, b.y);
  w.send(in::ModifiersChanged{ui::mods::kShift});
  w.press(b.x, b.y);
  w.release();
  w.send(in::ModifiersChanged{0});
  EXPECT_EQ(w.editor.selected_bands.count(), 2u);
  w.flush();
  EXPECT_EQ(only<msg::DeleteSelectedBands>(w.key(ui::NamedKey::Delete)).size(), 1u);
  EXPECT_EQ(words(w.flush()), (std::multiset<std::string>{"v99=0.00", "v100=0.00"}));
  EXPECT_FALSE(w.editor.focused_band.has_value());
  EXPECT_EQ(w.editor.selected_bands.count(), 0u);
}

TEST(EqEditor, DirectWritesAreHeldToTheirRows) {
  Window w;
  band_on(*w.shared, 0, 1000.0, 0.0);
  w.apply(editor::ParamChanged{pid::gain(0), 30.0f});
  w.apply(editor::ParamReleased{pid::gain(0)});
  EXPECT_EQ(w.shared->params.get(pid::gain(0)), 24.0);
  EXPECT_EQ(w.flush(), "b4 v4=24.00 e4");
  w.apply(msg::AddBand{50000.0f, -40.0f});
  EXPECT_EQ(w.shared->params.get(pid::freq(1)), 20000.0);
  EXPECT_EQ(w.shared->params.get(pid::gain(1)), -24.0);
}

// Choices and steps are whole gestures: each marked as one (so a flush on
// the audio thread never splits it across blocks), nothing left open to hold
// off host values once the update returns (or, for a drag, once it is
// released).
TEST(EqEditor, ChoicesLeaveNoGestureOpen) {
  struct Case {
    const char* name;
    std::vector<Message> messages;
    std::string heard;            // the flush, order aside
    std::vector<uint16_t> whole;  // ids marked as whole gestures before it
  };
  const std::vector<Case> cases = {
      {"the type list", {msg::ChoiceSelected{pid::of(pid::kType, 0), 3.0f}}, "b132 v132=3.00 e132", {132}},
      {"the slope list", {msg::ChoiceSelected{pid::of(pid::kSlope, 0), 2.0f}}, "b164 v164=2.00 e164", {164}},
      {"a right click steps the type", {msg::CycleBandType{0}}, "b132 v132=3.00 e132", {132}},
      {"Dyn off puts the gain at the threshold",
       {editor::ToggleChanged{pid::of(pid::kDyn, 0), false}},
       "b201 v201=0.00 e201 b4 v4=-12.00 e4",
       {201, 4}},
      {"a middle drag on the focused bell, released",
       {msg::BandDynamicsDragged{0, 2.0f, 5.0f}, msg::BandDynamicGainDragged{0, 6.0f}, msg::BandReleased{0}},
       "b4 v4=6.00 e4 b361 v361=-6.00 e361",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    band_on(*w.shared, 0, 1000.0, 2.0);
    w.shared->params.store_raw(pid::of(pid::kDyn, 0), 1.0);
    w.shared->params.store_raw(pid::of(pid::kDynThreshold, 0), -12.0);
    for (const Message& m : c.messages) w.apply(m);
    const ParamStore& store = w.shared->params;
    for (uint16_t id : c.whole) {
      EXPECT_TRUE(store.whole_gesture().test(id)) << id;
      EXPECT_FALSE(store.gesture_begin().test(id)) << id;
      EXPECT_FALSE(store.gesture_end().test(id)) << id;
    }
    EXPECT_EQ(words(w.flush()), words(c.heard));
    EXPECT_TRUE(w.editor.open_gestures.empty());
    EXPECT_EQ(w.shared->gesture_depth.load(), 0u);
  }
}

// ---- bands as one table -------------------------------------------------------------------

std::array<float, kFitPoints> shelf_target(float freq, float gain) {
  std::array<float, kFitPoints> t{};
  for (uint32_t i = 0; i < kFitPoints; ++i)
    t[i] = band_response_db(kTypeLowShelf, 0, 48000.0f, freq, 0.707f, gain, fit_grid_frequency(i));
  return t;
}

TEST(EqBands, FittingSharingAndPeersAsOneTable) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"a flat target fits nothing but marks the state dirty once, on the main thread",
       [] {
         std::array<float, kFitPoints> flat{};
         for (uint32_t i = 0; i < kFitPoints; ++i) flat[i] = 0.3f * std::sin(static_cast<float>(i));
         EXPECT_TRUE(fit_bands_to_curve(flat, false, 48000.0f).empty());
         EXPECT_TRUE(fit_bands_to_curve(flat, true, 48000.0f).empty());
         testhost::Host host;
         Window w;
         w.shared->params.notifier.attach(host.clap());
         std::thread window_thread([&] { w.editor.apply_fitted_bands({}); });
         window_thread.join();
         EXPECT_EQ(host.count(testhost::HostCallKind::state_mark_dirty), 0u);
         w.shared->params.notifier.on_main_thread();
         EXPECT_EQ(host.count(testhost::HostCallKind::state_mark_dirty), 1u);
         EXPECT_TRUE(host.all_on_main_thread({testhost::HostCallKind::state_mark_dirty}));
         EXPECT_EQ(w.flush(), "");
         w.shared->params.notifier.detach();
       }},
      {"a target whose first five points average -6 dB: a low cut sketched, a 150 Hz -6 dB shelf matched",
       [] {
         const auto target = shelf_target(150.0f, -6.0f);
         EXPECT_NEAR((target[0] + target[1] + target[2] + target[3] + target[4]) / 5.0f, -6.0f, 0.1f);
         const auto sketched = fit_bands_to_curve(target, false, 48000.0f);
         ASSERT_FALSE(sketched.empty());
         EXPECT_EQ(sketched[0].type, kTypeLowCut);
         const auto matched = fit_bands_to_curve(target, true, 48000.0f);
         ASSERT_EQ(matched.size(), 1u);
         EXPECT_EQ(matched[0].type, kTypeLowShelf);
         EXPECT_EQ(matched[0].freq, 150.0f);
         EXPECT_NEAR(matched[0].gain, -6.0f, 0.1f);
       }},
      {"with 30 bands on, two of four fitted bands land; focus on the last",
       [] {
         Window w;
         for (uint32_t b = 0; b < 30; ++b) band_on(*w.shared, b, 100.0 + b, 0.0);
         w.flush();
         w.editor.apply_fitted_bands({{100, 3, 1, kTypeBell, 0},
                                      {200, -3, 2, kTypeBell, 0},
                                      {400, 4, 1, kTypeBell, 0},
                                      {800, 5, 1, kTypeBell, 0}});
         EXPECT_EQ(w.shared->params.get(pid::freq(30)), 100.0);
         EXPECT_EQ(w.shared->params.get(pid::freq(31)), 200.0);
         EXPECT_EQ(w.editor.focused_band, 31u);
         EXPECT_EQ(w.editor.selected_bands.count(), 1u);
         const auto heard = words(w.flush());
         EXPECT_TRUE(heard.count("v129=1.00") && heard.count("v130=1.00")) << w.flush();
         EXPECT_TRUE(heard.count("v93=100.00") && heard.count("v97=-3.00"));
       }},
      {"bands copied in one instance paste in another, which the host hears",
       [] {
         Window a, b;
         band_on(*a.shared, 4, 3000.0, -4.5, 2.0, kTypeHighShelf);
         a.shared->params.store_raw(pid::of(pid::kPlacement, 4), 3.0);
         band_on(*b.shared, 0, 50.0, 1.0);
         a.apply(msg::CopyBands{});
         b.flush();
         b.apply(msg::PasteBands{});
         EXPECT_EQ(b.shared->params.get(pid::of(pid::kOn, 1)), 1.0);
         EXPECT_EQ(b.shared->params.get(pid::freq(1)), 3000.0);
         EXPECT_EQ(b.shared->params.get(pid::gain(1)), -4.5);
         EXPECT_EQ(b.shared->params.get(pid::of(pid::kType, 1)), kTypeHighShelf);
         EXPECT_EQ(b.shared->params.get(pid::of(pid::kPlacement, 1)), 3.0);
         const auto heard = words(b.flush());
         EXPECT_TRUE(heard.count("v100=1.00") && heard.count("v6=3000.00") && heard.count("v7=-4.50"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// A board of the test's own, removed when the test ends.
struct TestBoard {
  std::string name = "/orvane-eq-editor-ui-" + std::to_string(::getpid());
  Billboard board;
  TestBoard() {
    shm_unlink(name.c_str());
    auto b = billboard_attach(name);
    EXPECT_TRUE(b.ok());
    if (b.ok()) board = *b;
  }
  ~TestBoard() { shm_unlink(name.c_str()); }
};

TEST(EqBands, APeersGhostCurveIsShownAndKeptWhileItsSlotIsMidWrite) {
  TestBoard tb;
  ASSERT_NE(tb.board.layout, nullptr);
  const auto own = billboard_claim_slot(&tb.board, 1, 0, kContentSpectrum | kContentCurve, CurveSection{});
  const auto peer = billboard_claim_slot(&tb.board, 2, 0, kContentSpectrum | kContentCurve, CurveSection{});
  ASSERT_TRUE(own && peer);
  const std::vector<CurveBand> bands{make_curve_band(200, 6, 1, kTypeBell, 0),
                                     make_curve_band(5000, -3, 2, kTypeBell, 0)};
  ASSERT_TRUE(billboard_publish_curve(&tb.board, *peer, bands));

  auto shared = std::make_shared<EqShared>();
  shared->billboard_slot = own->slot_index;
  Window w(shared, &tb.board);
  EXPECT_NE(billboard_request_flags(&tb.board) & kRequestSpectrum, 0u);
  w.tick();
  ASSERT_EQ(w.editor.peer_slots.size(), 1u);
  EXPECT_EQ(w.editor.peer_slots[0].slot_index, peer->slot_index);
  ASSERT_EQ(w.editor.peer_summaries.size(), 1u);
  EXPECT_EQ(w.editor.peer_summaries[0].second, 2u);

  w.apply(msg::ToggleInstances{});
  w.apply(msg::InstanceSelected{peer->slot_index});
  w.tick();
  ASSERT_EQ(w.editor.display().peer_curve.size(), 2u);
  EXPECT_EQ(w.editor.display().peer_curve[1].freq, 5000.0f);

  // The peer starts writing a new curve and has not finished.
  BillboardSlot& slot = tb.board.layout->slots[peer->slot_index];
  std::atomic_ref<uint64_t>(slot.curve_seq).fetch_add(1);
  slot.curve.count = 1;
  slot.curve.bands[0].freq = 9000.0f;
  w.tick();
  ASSERT_EQ(w.editor.display().peer_curve.size(), 2u);
  EXPECT_EQ(w.editor.display().peer_curve[0].freq, 200.0f);
  std::atomic_ref<uint64_t>(slot.curve_seq).fetch_add(1);
  w.tick();
  ASSERT_EQ(w.editor.display().peer_curve.size(), 1u);
  EXPECT_EQ(w.editor.display().peer_curve[0].freq, 9000.0f);

  // The peer goes: so does its curve.
  billboard_release_slot(&tb.board, *peer, 2);
  w.tick();
  EXPECT_TRUE(w.editor.display().peer_curve.empty());
  EXPECT_FALSE(w.editor.shown_peer.has_value());
  billboard_release_slot(&tb.board, *own, 1);
}

// Polls a timer task for `span`; whether it gave its item.
bool ticks_within(ui::Task<Message> task, std::chrono::milliseconds span) {
  auto stream = std::move(task).into_stream();
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    if (stream->poll(ui::Waker::noop()).is_item()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The refresh timer wakes the editor for what a tick reads of other
// instances (an instrument's spectrum, the curve of the peer shown) and for
// nothing else they publish: a compressor's band values, a spectrum of a
// peer equalizer, a curve of a peer not shown.
TEST(EqBands, TheRefreshTimerTicksOnlyForWhatATickReadsOfTheBoard) {
  TestBoard tb;
  ASSERT_NE(tb.board.layout, nullptr);
  const auto own = billboard_claim_slot(&tb.board, 1, 0, kContentSpectrum | kContentCurve, CurveSection{});
  const auto peer = billboard_claim_slot(&tb.board, 2, 0, kContentSpectrum | kContentCurve, CurveSection{});
  const auto drums = billboard_claim_slot(&tb.board, 3, 1, kContentSpectrum, std::nullopt);
  const auto compressor = billboard_claim_slot(&tb.board, 4, 2, kContentBandValues, std::nullopt);
  ASSERT_TRUE(own && peer && drums && compressor);
  billboard_set_request_flags(&tb.board, kRequestSpectrum | kRequestBandValues);
  auto shared = std::make_shared<EqShared>();
  shared->billboard_slot = own->slot_index;
  Window w(shared, &tb.board);
  (void)w.editor.update(editor::Tick{});
  ASSERT_EQ(w.editor.instrument_slots.size(), 2u) << "the drums and the compressor";

  struct Case {
    const char* what;
    bool show_peer;
    std::function<void()> publish;
    bool ticks;
  };
  const std::vector<float> loud(256, -20.0f), louder(256, -10.0f);
  const std::vector<float> reductions{-3.0f, -6.0f};
  const std::vector<CurveBand> curve{make_curve_band(300, 4, 1, kTypeBell, 0)};
  const Case cases[] = {
      {"nothing published", false, [] {}, false},
      {"the compressor's band values", false,
       [&] { ASSERT_TRUE(billboard_publish_band_values(&tb.board, *compressor, reductions)); }, false},
      {"a peer equalizer's spectrum", false, [&] { ASSERT_TRUE(billboard_publish_spectrum(&tb.board, *peer, loud)); },
       false},
      {"the curve of a peer not shown", false, [&] { ASSERT_TRUE(billboard_publish_curve(&tb.board, *peer, curve)); },
       false},
      {"the drums' spectrum", false, [&] { ASSERT_TRUE(billboard_publish_spectrum(&tb.board, *drums, louder)); }, true},
      {"the curve of the peer shown", true,
       [&] {
         const std::vector<CurveBand> moved{make_curve_band(900, -2, 1, kTypeBell, 0)};
         ASSERT_TRUE(billboard_publish_curve(&tb.board, *peer, moved));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.show_peer) (void)w.editor.update(msg::InstanceSelected{peer->slot_index});
    // The task the last tick left running.
    ui::Task<Message> task = w.editor.update(editor::Tick{});
    c.publish();
    EXPECT_EQ(ticks_within(std::move(task), c.ticks ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(200)),
              c.ticks);
  }
  billboard_release_slot(&tb.board, *compressor, 4);
  billboard_release_slot(&tb.board, *drums, 3);
  billboard_release_slot(&tb.board, *peer, 2);
  billboard_release_slot(&tb.board, *own, 1);
}

// The readings the audio thread left stand while blocks come; once the host
// stops sending them (its transport stopped and processing ended, or the
// plug-in deactivated) the running timer ticks by itself, the meters drop
// to the floor and the spectra fall at the analyser's pace, all at rest
// within two seconds of the last block; at rest the timer waits again.
TEST(EqEditor, MetersAndSpectraFallToRestWhenBlocksStop) {
  auto shared = std::make_shared<EqShared>();
  Window w(shared);
  auto leave_readings = [&] {
    for (auto& m : shared->level_meters) m.store(-5.7f);
    for (SpectrumSnapshot* s : {&shared->pre_curves, &shared->post_curves})
      for (auto* side : {&s->left, &s->right})
        for (auto& v : *side) v.store(-3.0f);
    shared->blocks.beat();
  };
  leave_readings();
  ui::Task<Message> task = w.editor.update(editor::Tick{});
  for (float l : w.editor.levels) EXPECT_EQ(l, -5.7f);
  EXPECT_EQ(w.editor.post_spectrum.left[10], -3.0f);
  // Blocks keep coming with the same readings: they stand.
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shared->blocks.beat();
    task = w.editor.update(editor::Tick{});
  }
  for (float l : w.editor.levels) EXPECT_EQ(l, -5.7f) << "blocks still come";
  // The last block.
  const auto last = std::chrono::steady_clock::now();
  EXPECT_TRUE(ticks_within(std::move(task), std::chrono::milliseconds(1000))) << "nothing noticed the stop";
  bool rested = false;
  while (!rested && std::chrono::steady_clock::now() - last < std::chrono::milliseconds(2000)) {
    task = w.editor.update(editor::Tick{});
    rested = std::all_of(w.editor.levels.begin(), w.editor.levels.end(), [](float l) { return l <= kSilenceDb; });
    for (const auto* side : {&w.editor.pre_spectrum.left, &w.editor.post_spectrum.right})
      rested = rested && std::all_of(side->begin(), side->end(), [](float v) { return v <= kSilenceDb; });
    if (!rested) {
      EXPECT_TRUE(ticks_within(std::move(task), std::chrono::milliseconds(100))) << "the fall ticks by itself";
    }
  }
  EXPECT_TRUE(rested) << "meters " << w.editor.levels[0] << " dB, spectrum " << w.editor.post_spectrum.right[10]
                      << " dB two seconds after the last block";
  w.rebuild();
  EXPECT_FALSE(ticks_within(std::move(task), std::chrono::milliseconds(300))) << "at rest, nothing ticks";
  // The audio comes back: the readings show at once.
  leave_readings();
  (void)w.editor.update(editor::Tick{});
  EXPECT_EQ(w.editor.levels[0], -5.7f);
}

// Match reads the chosen peer's published spectrum: a reference 6 dB above
// this equalizer's input gives bands, one too quiet to compare gives none.
TEST(EqBands, MatchFitsTheDifferenceToAPeersSpectrum) {
  struct Case {
    const char* name;
    float reference;  // dB, every point
    bool lands;
  };
  for (const Case& c : std::vector<Case>{{"6 dB louder", -24.0f, true}, {"too quiet to compare", -80.0f, false}}) {
    SCOPED_TRACE(c.name);
    TestBoard tb;
    ASSERT_NE(tb.board.layout, nullptr);
    const auto own = billboard_claim_slot(&tb.board, 1, 0, kContentSpectrum | kContentCurve, CurveSection{});
    const auto peer = billboard_claim_slot(&tb.board, 2, 0, kContentSpectrum | kContentCurve, CurveSection{});
    ASSERT_TRUE(own && peer);
    billboard_set_request_flags(&tb.board, kRequestSpectrum);
    const std::vector<float> reference(kDisplayPoints, c.reference);
    ASSERT_TRUE(billboard_publish_spectrum(&tb.board, *peer, reference));
    auto shared = std::make_shared<EqShared>();
    shared->billboard_slot = own->slot_index;
    for (uint32_t i = 0; i < kDisplayPoints; ++i) {
      shared->pre_curves.left[i] = -30.0f;
      shared->pre_curves.right[i] = -30.0f;
    }
    Window w(shared, &tb.board);
    w.tick();
    w.flush();
    w.apply(msg::MatchTargetSelected{peer->slot_index});
    w.apply(msg::ApplyMatch{});
    const auto heard = words(w.flush());
    EXPECT_EQ(heard.count("v99=1.00") == 1, c.lands);
    if (c.lands) {
      // Ends are shelves in a match, never cuts.
      EXPECT_EQ(w.shared->params.get(pid::of(pid::kType, 0)), kTypeLowShelf);
      EXPECT_EQ(w.shared->params.get(pid::freq(0)), 150.0);
      EXPECT_GT(w.shared->params.get(pid::gain(0)), 3.0);
    }
    billboard_release_slot(&tb.board, *peer, 2);
    billboard_release_slot(&tb.board, *own, 1);
  }
}

TEST(EqEditor, TheChannelSelectorRescansPortsOnlyOnARealChangeThroughTheNotifier) {
  testhost::Host host;
  Window w;
  w.shared->params.notifier.attach(host.clap());
  // To the other layout, twice: one change.
  const bool stereo = channel_count_from_value(w.shared->params.get(pid::kChannels)) < 2;
  std::thread window_thread([&] {
    w.editor.update(editor::ChannelModeToggled{stereo});
    w.editor.update(editor::ChannelModeToggled{stereo});
  });
  window_thread.join();
  EXPECT_EQ(host.count(testhost::HostCallKind::audio_ports_rescan), 0u);
  w.shared->params.notifier.on_main_thread();
  EXPECT_EQ(host.count(testhost::HostCallKind::audio_ports_rescan), 1u);
  w.editor.update(editor::ChannelModeToggled{stereo});
  w.shared->params.notifier.on_main_thread();
  EXPECT_EQ(host.count(testhost::HostCallKind::audio_ports_rescan), 1u);
  EXPECT_TRUE(
      host.all_on_main_thread({testhost::HostCallKind::audio_ports_rescan, testhost::HostCallKind::state_mark_dirty}));
  EXPECT_EQ(w.flush(), stereo ? "v131=2.00" : "v131=1.00");
  w.shared->params.notifier.detach();
}

TEST(EqEditor, TheListenCheckboxWritesTheListenBandItself) {
  Window w;
  band_on(*w.shared, 5, 1000.0, 0.0);
  w.shared->solo_band = 2;
  w.apply(msg::SelectBand{5});
  // The strip's Listen box: find it by its text's neighbourhood, pressing
  // along the strip's row until the listen band changes.
  bool found = false;
  for (float x = 16; x < kWindow.width && !found; x += 6) {
    for (float y = kWindow.height - 80; y < kWindow.height - 16 && !found; y += 6) {
      const auto ms = w.press(x, y);
      w.release();
      if (w.shared->solo_band.load() == 5u) {
        found = true;
        ASSERT_EQ(ms.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<msg::Noop>(ms[0]));
        w.press(x, y);
        w.release();
        EXPECT_EQ(w.shared->solo_band.load(), kNoBand);
      }
      if (!w.editor.focused_band) w.apply(msg::SelectBand{5});
    }
  }
  EXPECT_TRUE(found);
}

// ---- pictures ---------------------------------------------------------------------------------

constexpr ui::Size kDisplaySize{720, 300};

// A display with every kind of mark: spectra, bands of three placements, a
// dynamic bell with a ring, a conflict outline, a focused read-out.
EqDisplay picture_display() {
  EqDisplay d;
  for (uint32_t b = 0; b < kEqBandCount; ++b) d.nodes[b].band = b;
  auto set = [&](uint32_t b, float f, float g, float q, uint8_t type, uint8_t placement) {
    d.nodes[b] = {b, f, g, q, true, type, 0, placement};
  };
  set(0, 60.0f, 0.0f, 0.707f, kTypeLowCut, 0);
  set(1, 180.0f, 4.5f, 1.2f, kTypeBell, 0);
  set(2, 1200.0f, -6.0f, 2.0f, kTypeBell, 3);
  set(3, 3500.0f, 3.0f, 1.0f, kTypeBell, 4);
  set(4, 9000.0f, -3.0f, 0.707f, kTypeHighShelf, 1);
  d.dyn_on.set(3);
  d.dyn_threshold[3] = 8.0f;
  d.band_dynamic_gain[3] = -12.0f;
  d.band_dynamic_gain[1] = 18.0f;
  d.band_conflict[1] = 0.8f;
  d.focused_band = 2;
  d.selected_bands.set(2);
  for (uint32_t i = 0; i < kDisplayPoints; ++i) {
    const float x = static_cast<float>(i) / 191.0f;
    d.post_spectrum.left[i] = -22.0f - 30.0f * x - 6.0f * std::sin(18.0f * x);
    d.post_spectrum.right[i] = d.post_spectrum.left[i] - 3.0f;
    d.pre_spectrum.left[i] = d.post_spectrum.left[i] + 2.0f;
    d.pre_spectrum.right[i] = d.pre_spectrum.left[i];
  }
  d.show_pre = true;
  return d;
}

cairo_surface_t* render_display(float scale) {
  ui::Renderer renderer;
  auto tree = ui::UiTree<Message>::build(
      ui::element(ui::Canvas<Message, EqDisplay>(picture_display(), ui::Length::fill(), ui::Length::fill())),
      kDisplaySize, ui::UiCache{}, renderer);
  renderer.set_default_text_size(16);
  const ui::Theme theme = ui::Theme::editor();
  tree.draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
  return testsupport::present_picture(renderer, kDisplaySize, scale);
}

// The grid's labels as a musician writes them: kilohertz without trailing
// zeros, and one gain scale in the curve's dB at round steps.
TEST(EqEditor, TheGridLabelsReadInTheirShortestForm) {
  const std::vector<std::pair<float, std::string>> freqs = {{20, "20"},     {100, "100"},     {500, "500"},
                                                            {1000, "1k"},   {1500, "1.5k"},   {2000, "2k"},
                                                            {10000, "10k"}, {12500, "12.5k"}, {20000, "20k"}};
  for (const auto& f : freqs) EXPECT_EQ(grid_freq_label(f.first), f.second) << f.first;
  const std::vector<std::pair<float, std::vector<float>>> scales = {
      {12.0f, {12, 6, 0, -6, -12, -18}},
      {24.0f, {24, 12, 0, -12, -24, -36}},
      {30.0f, {30, 15, 0, -15, -30, -45}},
      {6.0f, {6, 3, 0, -3, -6, -9}},
      {1.5f, {1, 0, -1, -2}},
      {100.0f, {30, 15, 0, -15, -30, -45}},  // held to the display's largest range
  };
  for (const auto& c : scales) EXPECT_EQ(gain_grid_levels(c.first), c.second) << c.first;
}

TEST(EqEditor, TheCurveDisplayMatchesItsPictureAtScales1And2) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const fs::path path = fs::path(ORVANE_GOLDEN_DIR) / ("eq_display_x" + std::to_string(scale) + ".png");
    cairo_surface_t* drawn = render_display(static_cast<float>(scale));
    testsupport::expect_picture_matches(drawn, path);
    cairo_surface_destroy(drawn);
  }
}

// Each band's columns are computed once for its settings, rate and width: a
// drag of one band recomputes that band alone, a new width all of them.
TEST(EqEditor, TheDisplayComputesABandsColumnsOnlyWhenItsSettingsChange) {
  EqDisplay d = picture_display();
  EqDisplayState st;
  auto draw = [&](float width) {
    ui::Frame frame(ui::Size{width, 300});
    d.draw_into(st, frame);
  };
  draw(720);
  const uint64_t first = st.responses.computed();
  EXPECT_GT(first, 5u);
  draw(720);
  EXPECT_EQ(st.responses.computed(), first);
  d.nodes[2].freq = 1300.0f;
  draw(720);
  EXPECT_EQ(st.responses.computed(), first + 1);
  draw(640);
  EXPECT_EQ(st.responses.computed(), 2 * first + 1);
}

// The display keeps its grid, spectra and bands as pictures from frame to
// frame: each is drawn anew exactly when something it shows changed, so a
// kept picture never shows an old band, range or spectrum, and a frame with
// nothing new draws nothing.
TEST(EqEditor, TheDisplaysKeptPicturesAreRedrawnExactlyWhenWhatTheyShowChanges) {
  enum : unsigned { kGrid = 1, kSpectra = 2, kBands = 4 };
  struct Case {
    const char* what;
    bool dynamic_bell;  // band 4 a dynamic bell: its curve follows the spectra
    std::function<void(EqDisplay&, EqDisplayState&, ui::Rectangle&)> change;
    unsigned redrawn;
  };
  const std::vector<Case> cases = {
      {"nothing", false, [](EqDisplay&, EqDisplayState&, ui::Rectangle&) {}, 0},
      {"a band's gain", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.nodes[2].gain = -3.0f; }, kBands},
      {"a band's shape", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.nodes[1].type = kTypeHighShelf; },
       kBands},
      {"a band off", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.nodes[4].on = false; }, kBands},
      {"the selection", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.selected_bands.set(1); }, kBands},
      {"the focus", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.focused_band = 1; }, kBands},
      {"the sample rate", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.sample_rate = 96000.0f; },
       kBands},
      {"a conflict", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.band_conflict[2] = 0.5f; }, kBands},
      {"a dynamic gain", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.band_dynamic_gain[2] = 6.0f; },
       kBands},
      {"a peer's curve", false,
       [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) {
         d.peer_curve.push_back({500.0f, 4.0f, 1.0f, 1, 1, 0, 0});
       },
       kBands},
      {"a sketch", false,
       [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) {
         d.sketch_stroke = {{100.0f, 3.0f}, {1000.0f, -3.0f}};
       },
       kBands},
      {"listening", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.listen_focused = true; }, kBands},
      {"the pointer", false,
       [](EqDisplay& d, EqDisplayState& st, ui::Rectangle& b) {
         (void)d.update(st, ui::Event{in::CursorMoved{300.0f, 150.0f}}, b, ui::Cursor::available({300.0f, 150.0f}));
       },
       kBands},
      {"the range", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.range = 30.0f; }, kGrid | kBands},
      {"a spectrum", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.post_spectrum.left[40] -= 5.0f; },
       kSpectra},
      {"the tilt", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.tilt = 4.5f; }, kSpectra},
      {"stereo", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.stereo = !d.stereo; }, kSpectra},
      {"pre shown", false, [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.show_pre = !d.show_pre; }, kSpectra},
      {"a spectrum under a dynamic bell", true,
       [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.post_spectrum.left[40] -= 5.0f; }, kSpectra | kBands},
      {"a dynamic bell's threshold", true,
       [](EqDisplay& d, EqDisplayState&, ui::Rectangle&) { d.dyn_threshold[3] = 2.0f; }, kBands},
      {"the size", false, [](EqDisplay&, EqDisplayState&, ui::Rectangle& b) { b.width = 640.0f; },
       kGrid | kSpectra | kBands},
  };
  const ui::Theme theme = ui::Theme::editor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EqDisplay d = picture_display();
    if (!c.dynamic_bell) d.dyn_on.reset();
    EqDisplayState st;
    ui::Rectangle bounds{0, 0, kDisplaySize.width, kDisplaySize.height};
    ui::Renderer renderer;
    auto draw = [&] {
      renderer.start_frame(bounds);
      ui::CanvasOutput out(renderer, {bounds.x, bounds.y});
      d.draw(st, renderer, theme, bounds, ui::Cursor::unavailable(), out);
      return std::array<const void*, 3>{st.grid_layer.geometry.get(), st.spectrum_layer.geometry.get(),
                                        st.band_layer.geometry.get()};
    };
    const auto first = draw();
    ASSERT_EQ(draw(), first);  // a frame with nothing new keeps all three
    // The earlier pictures stay alive, so a new one cannot take their address.
    const auto kept = std::array{st.grid_layer.geometry, st.spectrum_layer.geometry, st.band_layer.geometry};
    c.change(d, st, bounds);
    const auto second = draw();
    EXPECT_EQ(second[0] != first[0], (c.redrawn & kGrid) != 0) << "grid";
    EXPECT_EQ(second[1] != first[1], (c.redrawn & kSpectra) != 0) << "spectra";
    EXPECT_EQ(second[2] != first[2], (c.redrawn & kBands) != 0) << "bands";
    EXPECT_EQ(draw(), second);
  }
}

}  // namespace
}  // namespace orvane::equalizer
