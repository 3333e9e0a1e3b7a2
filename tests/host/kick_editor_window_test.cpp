// The kick's real editor window on the real orvane.clap, driven through the
// X server (XTEST) while the instance is active and processing notes: the
// frequency knob and its curve as the host hears and stores them, the
// envelope canvas, the instrument buttons, note names read back at once, and
// process neither allocating nor waiting while the editor edits the kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/base/json.h"
#include "common/formats/envelope_json.h"
#include "host/editor_window_support.h"
#include "plugins/kick/editor/editor.h"
#include "plugins/kick/params.h"
#include "plugins/kick/shared_state.h"

namespace orvane::testhost::editor_windows {
namespace {

using kick::KickEditor;
using Probe = Headless<KickEditor>;
using KM = kick::KickMessage;
constexpr ui::Size kSize{1024, 760};

const clap_window_t x11_window(uint32_t id) { return clap_window_t{CLAP_WINDOW_API_X11, {.x11 = id}}; }

std::unique_ptr<Probe> kick_probe() {
  KickEditor e(kick::kick_new_shared_state());
  e.render_previews_inline();
  e.first_task();
  return std::make_unique<Probe>(std::move(e), kSize);
}

// The first point of the region, scanned row by row, where a click on a
// fresh editor publishes a message `want` accepts.
std::optional<ui::Point> clicked(ui::Rectangle region, float step, const std::function<bool(const KM&)>& want) {
  auto h = kick_probe();
  for (float y = region.y; y < region.y + region.height; y += step) {
    for (float x = region.x; x < region.x + region.width; x += step) {
      const std::vector<KM> seen = h->click(x, y);
      for (const KM& m : seen)
        if (want(m)) return ui::Point{x, y};
      if (!seen.empty()) h = kick_probe();
    }
  }
  return std::nullopt;
}

template <typename T>
std::function<bool(const KM&)> is() {
  return [](const KM& m) { return std::holds_alternative<T>(m); };
}

// The canvas of the kick's window (see the editor's own window test): below
// the instrument row, above the length slider, left of the output strip.
constexpr ui::Rectangle kCanvas{10, 159.3f, 898, 377.7f};

ui::Point on_canvas(float t, float v) { return {kCanvas.x + t * kCanvas.width, kCanvas.y + (1 - v) * kCanvas.height}; }

class KickWindow : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    if (HasFatalFailure()) return;
    inst_ = editor_instance(host_, "kick", false);
    ASSERT_NE(inst_, nullptr);
    ASSERT_TRUE(inst_->activate(48000, 1, 256));
    ASSERT_TRUE(inst_->start_processing());
    in_ = port_buffers(*inst_, true, 256);
    out_ = port_buffers(*inst_, false, 256);
    const uint32_t parent = x_->new_parent(1024, 760);
    const clap_window_t w = x11_window(parent);
    ASSERT_TRUE(inst_->gui()->set_parent(inst_->plugin(), &w));
    const auto win = editor_window(parent);
    ASSERT_TRUE(win.has_value());
    win_ = *win;
    const Pixels drawn = kick_probe()->render(1.0f);
    const auto seen = settled_read_back(win_, drawn, 10000ms);
    ASSERT_TRUE(seen && looks_like(*seen, drawn)) << "the window never showed its editor";
    inst_->pump_main_thread();
    host_.clear_calls();
    host_.clear_requests();
    inst_->expect_no_alloc_after_warmup(kWarmup);
  }
  void TearDown() override {
    if (inst_ != nullptr) {
      inst_->gui()->destroy(inst_->plugin());
      inst_->stop_processing();
      inst_->deactivate();
      inst_.reset();
    }
    EditorWindowTest::TearDown();
  }

  // One block with a note every 32nd, served on the main thread after it.
  std::string block() {
    InputQueue q;
    if (blocks_++ % 32 == 0) q.push(note_on_event(36, 1.0));
    OutputQueue out;
    const size_t calls = host_.call_count();
    inst_->process_block(256, in_, out_, &q, &out);
    if (blocks_ > kWarmup) heap_ops_ += inst_->last_allocations();
    // A block that blocked shows as a voluntary switch; blocks that called
    // the host (whose log takes a lock) or took a page fault do not count.
    if (out.size() == 0 && host_.call_count() == calls && inst_->last_page_faults() == 0)
      waits_ += inst_->last_voluntary_switches();
    inst_->pump_main_thread();
    std::string t = trace_of(out);
    if (!t.empty()) traces_.push_back(t);
    return t;
  }
  bool blocks_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10000ms) {
    return testsupport::eventually(
        [&] {
          block();
          return done();
        },
        limit);
  }
  void settle() {
    const auto end = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < end) {
      block();
      std::this_thread::sleep_for(5ms);
    }
  }
  double value(clap_id id) {
    double v = 0;
    EXPECT_TRUE(inst_->params()->get_value(inst_->plugin(), id, &v));
    return v;
  }
  std::string all_traces() const {
    std::string s;
    for (const std::string& t : traces_) s += (s.empty() ? "" : " ") + t;
    return s;
  }
  void move(ui::Point p) { x_->fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)); }
  void click(ui::Point p, uint8_t button = 1) {
    move(p);
    settle();
    x_->fake(XCB_BUTTON_PRESS, button);
    x_->fake(XCB_BUTTON_RELEASE, button);
    settle();
  }
  // L1 osc 1's frequency curve as the instance's saved state holds it.
  std::optional<dsp::Envelope> saved_freq_curve() {
    OutStream saved;
    if (!inst_->state()->save(inst_->plugin(), saved.clap())) return std::nullopt;
    const std::vector<uint8_t>& bytes = saved.bytes();
    std::string text(bytes.begin(), bytes.end());
    text = text.substr(text.find('\n') + 1);
    Result<json::Value> root = json::parse(text);
    if (!root) return std::nullopt;
    const auto member = [](const json::Value& v, std::string_view name) -> const json::Value* {
      for (const json::Member& m : v.object)
        if (m.first == name) return &m.second;
      return nullptr;
    };
    const json::Value* v = member(*root, "kit");
    if (v != nullptr) v = member(*v, "instruments");
    for (const char* step : {"layers", "oscillators"}) {
      if (v == nullptr || v->array.empty()) return std::nullopt;
      v = member(v->array[0], step);
    }
    if (v == nullptr || v->array.empty()) return std::nullopt;
    v = member(v->array[0], "freq_env");
    if (v == nullptr) return std::nullopt;
    Result<dsp::Envelope> env = dsp::read_envelope(*v);
    return env ? std::optional<dsp::Envelope>(*env) : std::nullopt;
  }

  Host host_;
  uint32_t win_ = 0;
  std::unique_ptr<Instance> inst_;
  std::vector<Channels> in_, out_;
  std::vector<std::string> traces_;
  static constexpr uint32_t kWarmup = 8;
  uint64_t blocks_ = 0;
  size_t heap_ops_ = 0;
  uint64_t waits_ = 0;
};

TEST_F(KickWindow, TheFrequencyKnobDraggedTo2000HzHalvesItsCurveInOneGestureAndPointsComeAndGo) {
  // The curve on the canvas first: the Freq label, then a double click.
  const auto freq_label = clicked({120, 660, 200, 30}, 4, [](const KM& m) {
    const auto* e = std::get_if<kick::msg::EnvelopeSelected>(&m);
    return e != nullptr && e->target == 1;
  });
  ASSERT_TRUE(freq_label);
  click(*freq_label);
  const ui::Point spot = on_canvas(0.5f, 0.8f);
  move(spot);
  settle();
  for (int i = 0; i < 2; ++i) {
    x_->fake(XCB_BUTTON_PRESS, 1);
    x_->fake(XCB_BUTTON_RELEASE, 1);
  }
  ASSERT_TRUE(blocks_until([&] {
    const auto c = saved_freq_curve();
    return c && c->points.size() == 3;
  })) << "the double click added no point";
  const dsp::Envelope before = *saved_freq_curve();
  ASSERT_EQ(value(35), 1000.0);

  // The knob sits 35 px under its label's centre; drag upwards until the
  // host holds 2000 Hz or a little more.
  const ui::Point knob{freq_label->x, freq_label->y + 28};
  traces_.clear();
  move(knob);
  settle();
  x_->fake(XCB_BUTTON_PRESS, 1);
  float y = knob.y;
  while (value(35) < 2000.0 && y > knob.y - 200) {
    y -= 1;
    move({knob.x, y});
    const double was = value(35);
    blocks_until([&] { return value(35) != was; }, 100ms);
  }
  x_->fake(XCB_BUTTON_RELEASE, 1);
  ASSERT_TRUE(blocks_until([&] { return all_traces().find("e35") != std::string::npos; }));
  const double hz = value(35);
  ASSERT_GE(hz, 2000.0);
  ASSERT_LT(hz, 2100.0);
  const std::string heard = all_traces();
  EXPECT_EQ(heard.substr(0, 4), "b35 ") << heard;
  EXPECT_EQ(std::count(heard.begin(), heard.end(), 'b'), 1) << heard;
  EXPECT_EQ(std::count(heard.begin(), heard.end(), 'e'), 1) << heard;
  EXPECT_NE(heard.find(" v35="), std::string::npos) << heard;
  const auto after = saved_freq_curve();
  ASSERT_TRUE(after);
  ASSERT_EQ(after->points.size(), before.points.size());
  for (size_t i = 0; i < before.points.size(); ++i)
    EXPECT_NEAR(after->points[i].v, before.points[i].v * 1000.0 / hz, 1e-4) << "point " << i;

  // Right presses remove points, down to the two that always stay.
  for (int i = 0; i < 2; ++i) {
    const auto c = saved_freq_curve();
    ASSERT_TRUE(c && c->points.size() >= 2);
    const dsp::EnvPoint q = c->points[c->points.size() == 3 ? 1 : 0];
    const ui::Point at = on_canvas(q.t, q.v);
    click({std::max(at.x, kCanvas.x + 2), std::max(at.y, kCanvas.y + 2)}, 3);
  }
  ASSERT_TRUE(blocks_until([&] { return saved_freq_curve()->points.size() == 2; }, 3000ms));
  EXPECT_EQ(heap_ops_, 0u) << "process allocated or freed while the kit changed";
}

// Each instrument button: the blocks move, the host hears one value rescan on
// its main thread, no restart while active, and note names read at once
// show the edited kit.
TEST_F(KickWindow, InstrumentButtonsRescanValuesOnceAndNeverRestart) {
  const auto dup = clicked({10, 80, 240, 30}, 4, is<kick::msg::DuplicateInstrument>());
  const auto clear = clicked({10, 80, 240, 30}, 4, is<kick::msg::ClearInstrument>());
  const auto del = clicked({380, 590, 60, 30}, 3, is<kick::msg::DeleteInstrument>());
  ASSERT_TRUE(dup && clear && del);
  struct Step {
    const char* name;
    ui::Point where;
    double active;  // parameter 2 after it
  };
  const std::vector<Step> steps = {
      {"dup", *dup, 1}, {"dup again", *dup, 2}, {"clear", *clear, 2}, {"delete the last of three", *del, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    host_.clear_calls();
    host_.clear_requests();
    click(s.where);
    ASSERT_TRUE(blocks_until([&] { return host_.count(HostCallKind::params_rescan) > 0; }, 5000ms));
    settle();
    EXPECT_EQ(host_.count(HostCallKind::params_rescan), 1u);
    EXPECT_TRUE(host_.all_on_main_thread(
        {HostCallKind::params_rescan, HostCallKind::note_name_changed, HostCallKind::state_mark_dirty}));
    EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 0u);
    EXPECT_FALSE(host_.restart_requested());
    EXPECT_EQ(value(kick::kRowActiveInstrument), s.active);
  }
  EXPECT_EQ(heap_ops_, 0u) << "process allocated or freed while the kit changed";
  EXPECT_EQ(waits_, 0u) << "process waited";
}

// The host reads the note names the moment it hears they changed: a name
// typed into the window is there within a second.
TEST_F(KickWindow, ANameTypedIsReadBackAsANoteNameWithinASecond) {
  // The name field, right of the instrument list.
  click({300, 609});
  // "sub" on the server's default key map.
  for (uint8_t code : {39, 30, 56}) {
    x_->fake(XCB_KEY_PRESS, code);
    x_->fake(XCB_KEY_RELEASE, code);
    settle();
  }
  const auto read = [&] {
    const clap_plugin_note_name_t* nn = inst_->note_name();
    if (nn == nullptr) return std::string();
    clap_note_name_t n{};
    if (nn->count(inst_->plugin()) == 0 || !nn->get(inst_->plugin(), 0, &n)) return std::string();
    return std::string(n.name);
  };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(blocks_until([&] { return host_.count(HostCallKind::note_name_changed) > 0 && read() == "sub"; }, 1000ms))
      << "names read: '" << read() << "'";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::note_name_changed}));
}

}  // namespace
}  // namespace orvane::testhost::editor_windows
