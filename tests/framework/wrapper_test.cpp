// The generic wrapper driven through the C ABI by the test host, on the test
// plug-in (a parameter table on the placeholder engine).
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "common/framework/log.h"
#include "common/framework/param_store.h"
#include "common/framework/window_shell.h"
#include "host/test_host.h"
#include "support/test_plugin.h"

namespace orvane {
namespace {

using testhost::Channels;
using testhost::HostCallKind;
using testhost::InputQueue;
using testhost::OutputQueue;

class WrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = testhost::Module::from_entry(testing::test_plugin_entry());
    ASSERT_TRUE(m.ok()) << m.error();
    module = std::move(*m);
    inst = testhost::Instance::create(*module, host, "com.orvane.test");
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->init());
  }

  ParamStore& store() { return testing::test_plugin_store(inst->plugin()); }
  double value(clap_id id) {
    double v = -1.0;
    EXPECT_TRUE(inst->params()->get_value(inst->plugin(), id, &v));
    return v;
  }
  void activate() {
    ASSERT_TRUE(inst->activate(48000.0, 1, 256));
    ASSERT_TRUE(inst->start_processing());
  }
  void block(const InputQueue* in = nullptr, OutputQueue* out = nullptr) {
    std::vector<Channels> ins = {Channels{std::vector<float>(64, 0.5f)}, Channels{std::vector<float>(64, -0.5f)}};
    std::vector<Channels> outs = {Channels{std::vector<float>(64)}, Channels{std::vector<float>(64)}};
    EXPECT_EQ(inst->process_block(64, ins, outs, in, out), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(outs[0][0][63], 0.5f);
    EXPECT_EQ(outs[1][0][0], -0.5f);
  }
  // An editor edit made on a thread of its own, as a window thread would.
  void editor_drag(uint32_t id, std::initializer_list<double> values) {
    std::thread editor([&] {
      param_gesture_begin(store(), id);
      for (double v : values) set_param(store(), id, v, true);
      param_gesture_end(store(), id);
    });
    editor.join();
  }

  testhost::Host host;
  std::unique_ptr<testhost::Module> module;
  std::unique_ptr<testhost::Instance> inst;
};

TEST_F(WrapperTest, HostValueEventsAreNormalisedAndFilteredInBlocksAndFlushes) {
  activate();
  inst->expect_no_alloc_after_warmup(1);
  const uint64_t followups = testing::test_plugin_host_values_seen();

  InputQueue q;
  q.push(testhost::param_value_event(0, 0.123));  // applied, snapped
  auto short_value = testhost::param_value_event(1, 2.0);
  short_value.header.size = 48;  // wrong size: ignored
  q.push_bytes(&short_value, sizeof short_value, 48);
  q.push(testhost::param_value_event(7, 1.0));  // id = count: ignored
  auto foreign = testhost::param_value_event(2, 5.0);
  foreign.header.space_id = 1;  // other space: ignored
  q.push(foreign);
  q.push(testhost::param_value_event(3, std::numeric_limits<double>::quiet_NaN()));  // ignored
  q.push(testhost::param_value_event(3, std::numeric_limits<double>::infinity()));   // ignored
  q.push(testhost::gesture_begin_event(7));                                          // sets no bit
  block(&q);
  EXPECT_DOUBLE_EQ(value(0), 0.12);
  EXPECT_EQ(value(1), 0.0);
  EXPECT_EQ(value(2), 0.0);
  EXPECT_EQ(value(3), 20.0);
  EXPECT_EQ(store().gesture_active().load_word(0), 0u);
  EXPECT_EQ(testing::test_plugin_host_values_seen() - followups, 1u);

  // A host gesture holds values back until its end; the same queue's value
  // after the end applies. The same through flush.
  for (bool through_flush : {false, true}) {
    InputQueue g;
    g.push(testhost::gesture_begin_event(3));
    g.push(testhost::param_value_event(3, 1.0));
    g.push(testhost::gesture_end_event(3));
    g.push(testhost::param_value_event(3, through_flush ? 7.0 : 5.0));
    if (through_flush) {
      inst->flush(&g, nullptr);
    } else {
      block(&g);
    }
    EXPECT_EQ(value(3), through_flush ? 7.0 : 5.0);
  }
  EXPECT_EQ(host.count(HostCallKind::state_mark_dirty), 0u);  // host values mark nothing
}

TEST_F(WrapperTest, EditorDragReachesTheHostAsBeginValueEndAtTheNextFlush) {
  editor_drag(2, {1.0, 2.0, 3.5});
  editor_drag(0, {0.25});
  OutputQueue out;
  inst->flush(nullptr, &out);
  using T = std::vector<uint16_t>;
  EXPECT_EQ(out.types(), (T{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END,
                            CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END}));
  const auto values = out.param_values();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].param_id, 0u);  // ids in ascending order
  EXPECT_EQ(values[1].param_id, 2u);
  EXPECT_EQ(values[1].value, 3.5);  // one event with the latest value
  EXPECT_EQ(values[1].header.size, 56u);
  EXPECT_EQ(values[1].note_id, -1);
  EXPECT_EQ(values[1].key, -1);
  EXPECT_EQ(values[1].cookie, nullptr);
  EXPECT_EQ(out.gestures()[0].header.size, 20u);

  // Editor edits asked for flushes and marked the state dirty, on the main
  // thread only once the host serves the callback.
  EXPECT_GE(host.count(HostCallKind::params_request_flush), 1u);
  inst->pump_main_thread();
  EXPECT_GE(host.count(HostCallKind::state_mark_dirty), 1u);
  EXPECT_TRUE(host.all_on_main_thread({HostCallKind::state_mark_dirty}));

  OutputQueue again;
  inst->flush(nullptr, &again);
  EXPECT_EQ(again.size(), 0u);
}

TEST_F(WrapperTest, RefusedEventsStayPendingForTheNextPass) {
  activate();
  editor_drag(1, {2.0});
  editor_drag(4, {0.5});
  const uint64_t begin = store().gesture_begin().load_word(0), changed = store().changed().load_word(0),
                 end = store().gesture_end().load_word(0);
  OutputQueue refusing;
  refusing.refuse_all();
  block(nullptr, &refusing);
  EXPECT_EQ(store().gesture_begin().load_word(0), begin);
  EXPECT_EQ(store().changed().load_word(0), changed);
  EXPECT_EQ(store().gesture_end().load_word(0), end);

  // A queue with room for four events takes id 1's three and id 4's begin;
  // the rest goes in the next block.
  OutputQueue partial;
  partial.accept_first(4);
  block(nullptr, &partial);
  EXPECT_EQ(partial.size(), 4u);
  OutputQueue rest;
  block(nullptr, &rest);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest.param_value(0)->param_id, 4u);
  EXPECT_EQ(rest.types()[1], CLAP_EVENT_PARAM_GESTURE_END);

  // A flush without an output queue leaves pending bits alone.
  editor_drag(5, {0.5});
  host.run_on_audio_thread([&] { inst->params()->flush(inst->plugin(), nullptr, nullptr); });
  EXPECT_NE(store().changed().load_word(0), 0u);
}

TEST_F(WrapperTest, ParamInfoAndTexts) {
  const clap_plugin_params_t* params = inst->params();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->count(inst->plugin()), 7u);
  clap_param_info_t info;
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_FALSE(params->get_info(inst->plugin(), 7, &info));
  EXPECT_EQ(info.name[0], static_cast<char>(0xAB));
  ASSERT_TRUE(params->get_info(inst->plugin(), 4, &info));
  EXPECT_STREQ(info.name, "Wet Gain");
  EXPECT_EQ(info.name[255], '\0');
  EXPECT_STREQ(info.module, "Global");
  EXPECT_EQ(info.flags, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_REQUIRES_PROCESS);
  EXPECT_EQ(info.default_value, 4.0);
  EXPECT_EQ(info.cookie, nullptr);

  char text[8];
  EXPECT_TRUE(params->value_to_text(inst->plugin(), 0, 0.5, text, 4));
  EXPECT_STREQ(text, "0.5");
  EXPECT_FALSE(params->value_to_text(inst->plugin(), 7, 0.5, text, sizeof text));
  EXPECT_FALSE(params->value_to_text(inst->plugin(), 0, 0.5, nullptr, 8));
  double v = 0.0;
  EXPECT_TRUE(params->text_to_value(inst->plugin(), 0, " 0.25 ", &v));
  EXPECT_EQ(v, 0.25);
  for (const char* bad : {"nan", "inf", "-Infinity", "\xff", "x"}) {
    EXPECT_FALSE(params->text_to_value(inst->plugin(), 0, bad, &v)) << bad;
  }
  EXPECT_FALSE(params->text_to_value(inst->plugin(), 0, nullptr, &v));
  EXPECT_FALSE(params->get_value(inst->plugin(), 7, &v));
  EXPECT_FALSE(params->get_value(nullptr, 0, &v));
}

constexpr char kDefaultState[] =
    "orvane-test-state-v0.1.0\n"
    R"({"version":"0.1.0","params":{"Dry/Wet":0.5,"Gain":0.0,"Mode":0.0,"Rate":20.0,"Steps":0.75,)"
    R"("Tiny":1e-6,"Wet Gain":4.0}})";

TEST_F(WrapperTest, ActivateRefusesRatesAndBlockSizesNoEngineCanUse) {
  const struct {
    double rate;
    uint32_t max_frames;
  } refused[] = {
      {0.0, 256},
      {-48000.0, 256},
      {std::numeric_limits<double>::quiet_NaN(), 256},
      {std::numeric_limits<double>::infinity(), 256},
      {48000.0, 0},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(inst->plugin()->activate(inst->plugin(), c.rate, 1, c.max_frames)) << c.rate << " " << c.max_frames;
  }
  EXPECT_TRUE(inst->activate(44100.0, 1, 1));
}

TEST_F(WrapperTest, NoExceptionReachesTheHost) {
  const clap_plugin_t* p = inst->plugin();
  char text[32] = "unchanged";
  EXPECT_FALSE(inst->params()->value_to_text(p, 0, testing::kThrowingValue, text, sizeof text));
  EXPECT_FALSE(p->activate(p, testing::kThrowingRate, 1, 256));
  activate();
  std::vector<Channels> ins = {Channels{std::vector<float>(64)}, Channels{std::vector<float>(64)}};
  std::vector<Channels> outs = {Channels{std::vector<float>(64)}, Channels{std::vector<float>(64)}};
  EXPECT_EQ(inst->process_block(testing::kThrowingFrames, ins, outs), CLAP_PROCESS_ERROR);
  EXPECT_EQ(inst->process_block(16, ins, outs), CLAP_PROCESS_CONTINUE) << "the next block runs as usual";
}

// The body runs with flush-to-zero and denormals-are-zero whatever the
// caller had, under the caller's rounding and masks; afterwards the caller has
// its own modes back (the block may leave sticky exception flags raised).
// Callers with one flush mode of the two are the ones a guard that tests
// "either bit" instead of "both bits" gets wrong.
TEST_F(WrapperTest, ProcessBodyRunsWithBothFlushModesAndTheCallerGetsItsModesBack) {
  activate();
  constexpr uint32_t kFtz = 0x8000, kDaz = 0x0040, kRoundTowardZero = 0x6000, kFlags = 0x3F;
  const uint32_t initial = host.run_on_audio_thread([] { return _mm_getcsr(); });
  const uint32_t plain = initial & ~(kFtz | kDaz | kRoundTowardZero);
  const struct {
    const char* what;
    uint32_t caller;
  } cases[] = {
      {"neither mode", plain},
      {"flush-to-zero alone", plain | kFtz},
      {"denormals-are-zero alone", plain | kDaz},
      {"both modes", plain | kFtz | kDaz},
      {"both modes, rounding toward zero", plain | kFtz | kDaz | kRoundTowardZero},
      {"neither mode, rounding toward zero", plain | kRoundTowardZero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.run_on_audio_thread([&] { _mm_setcsr(c.caller); });
    block();
    const uint32_t after = host.run_on_audio_thread([] { return _mm_getcsr(); });
    const uint32_t body = testing::test_plugin_body_csr();
    EXPECT_EQ(body & (kFtz | kDaz), kFtz | kDaz) << std::hex << "body MXCSR 0x" << body;
    EXPECT_EQ(body & ~(kFtz | kDaz | kFlags), c.caller & ~(kFtz | kDaz | kFlags))
        << std::hex << "body MXCSR 0x" << body;
    EXPECT_EQ(after & ~kFlags, c.caller & ~kFlags) << std::hex << "MXCSR after 0x" << after;
  }
  host.run_on_audio_thread([&] { _mm_setcsr(initial); });
}

TEST_F(WrapperTest, EveryChannelPointerIsCheckedBeforeTheBlockRuns) {
  activate();
  // A second channel without samples in an otherwise good port.
  std::vector<float> left(64, 0.25f);
  std::vector<float> right(64, 0.25f);
  float* in_channels[2] = {left.data(), nullptr};
  float* out_channels[2] = {right.data(), nullptr};
  clap_audio_buffer_t in{in_channels, nullptr, 2, 0, 0};
  clap_audio_buffer_t out{out_channels, nullptr, 2, 0, 0};
  clap_process_t process{};
  process.frames_count = 64;
  process.audio_inputs = &in;
  process.audio_inputs_count = 1;
  process.audio_outputs = &out;
  process.audio_outputs_count = 1;
  InputQueue none;
  OutputQueue drop;
  process.in_events = none.clap();
  process.out_events = drop.clap();
  const clap_plugin_t* p = inst->plugin();
  EXPECT_EQ(host.run_on_audio_thread([&] { return p->process(p, &process); }), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(right[0], 0.25f) << "nothing is written to a port with a missing channel";
}

TEST_F(WrapperTest, StateSavesExactBytesInSmallWritesAndLoadsIntoAFreshInstance) {
  testhost::OutStream out;
  out.set_max_per_call(3);
  ASSERT_TRUE(inst->state()->save(inst->plugin(), out.clap()));
  EXPECT_EQ(std::string(out.bytes().begin(), out.bytes().end()), kDefaultState);
  EXPECT_EQ(out.calls(), (sizeof kDefaultState - 1 + 2) / 3);

  set_param(store(), 1, 3.0, false);
  set_param(store(), 2, -7.5, false);
  testhost::OutStream saved;
  ASSERT_TRUE(inst->state()->save(inst->plugin(), saved.clap()));

  testhost::Host other_host;
  auto other = testhost::Instance::create(*module, other_host, "com.orvane.test");
  ASSERT_NE(other, nullptr);
  testhost::InStream in(saved.bytes());
  in.set_max_per_call(5);
  ASSERT_TRUE(other->state()->load(other->plugin(), in.clap()));
  double v = 0.0;
  other->params()->get_value(other->plugin(), 2, &v);
  EXPECT_EQ(v, -7.5);
  other->params()->get_value(other->plugin(), 1, &v);
  EXPECT_EQ(v, 3.0);
  // A load tells the host nothing.
  EXPECT_EQ(other_host.count(HostCallKind::state_mark_dirty), 0u);
  EXPECT_EQ(other_host.count(HostCallKind::params_request_flush), 0u);
}

TEST_F(WrapperTest, FailedSavesAndLoadsAnswerFalseAndChangeNothing) {
  const clap_plugin_state_t* state = inst->state();
  EXPECT_FALSE(state->save(inst->plugin(), nullptr));
  EXPECT_FALSE(state->load(inst->plugin(), nullptr));
  EXPECT_FALSE(state->save(nullptr, testhost::OutStream().clap()));
  {
    testhost::OutStream failing;
    failing.fail_after(10);
    EXPECT_FALSE(state->save(inst->plugin(), failing.clap()));
    testhost::OutStream full;
    full.stop_after(10);
    EXPECT_FALSE(state->save(inst->plugin(), full.clap()));
    testhost::OutStream liar;
    liar.over_report(1);
    EXPECT_FALSE(state->save(inst->plugin(), liar.clap()));
  }

  set_param(store(), 1, 2.0, false);
  const std::string good = R"({"params":{"Mode":3}})";
  struct Case {
    const char* name;
    std::string text;
    void (*setup)(testhost::InStream&);
  };
  const Case cases[] = {
      {"read error", good, [](testhost::InStream& s) { s.fail_after(4); }},
      {"over-reporting host", good, [](testhost::InStream& s) { s.over_report(2); }},
      {"malformed json", R"({"params":{"Mode":3})", nullptr},
      {"trailing text", good + " x", nullptr},
      {"wrong header", "orvane-chorus-state-v0.1.0\n" + good, nullptr},
      {"empty stream", "", nullptr},
  };
  for (const Case& c : cases) {
    testhost::InStream in(c.text);
    if (c.setup) c.setup(in);
    EXPECT_FALSE(state->load(inst->plugin(), in.clap())) << c.name;
    EXPECT_EQ(value(1), 2.0) << c.name;
  }
  testhost::InStream with_null(R"({"params":{"Mode":null,"Gain":3}})");
  ASSERT_TRUE(state->load(inst->plugin(), with_null.clap()));
  EXPECT_EQ(value(1), 0.0);
  EXPECT_EQ(value(2), 3.0);
}

// ---- editor -------------------------------------------------------------------

struct FakeWindow : EditorWindow {
  static inline std::atomic<int> open{0};
  static inline std::atomic<int> opened{0};
  static inline std::string last_title;
  static inline uint32_t last_parent = 0;
  static inline double last_width = 0, last_height = 0;
  // Declared before the thread, which reads it from its first instant.
  std::atomic<bool> close{false};
  std::thread thread;
  explicit FakeWindow(std::shared_ptr<void> shared)
      : thread([this, shared = std::move(shared)] {
          while (!close.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }) {
    ++open;
    ++opened;
  }
  ~FakeWindow() override {
    close = true;
    thread.join();
    --open;
  }
};

Result<std::unique_ptr<EditorWindow>> fake_opener(EditorLaunch launch, uint32_t parent) {
  const ShellWindowSettings& s = launch.settings;
  FakeWindow::last_title = s.options.title;
  FakeWindow::last_parent = parent;
  FakeWindow::last_width = s.options.width;
  FakeWindow::last_height = s.options.height;
  return std::unique_ptr<EditorWindow>(std::make_unique<FakeWindow>(std::move(launch.shared)));
}

// A floating window the test closes as its user would.
struct FakeFloating : EditorWindow {
  static inline std::vector<FakeFloating*> open;
  static inline bool fail = false;
  std::function<void()> on_closed;
  bool running_ = true;
  explicit FakeFloating(std::function<void()> closed) : on_closed(std::move(closed)) { open.push_back(this); }
  // Closed by its instance: the user did not close it.
  ~FakeFloating() override { std::erase(open, this); }
  bool running() const override { return running_; }
  void set_visible(bool v) override { visible = v; }
  bool visible = true;
  void user_closes() {
    running_ = false;
    std::erase(open, this);
    if (on_closed) on_closed();
  }
};

Result<std::unique_ptr<EditorWindow>> fake_floating_opener(EditorLaunch launch, std::function<void()> on_closed) {
  if (FakeFloating::fail || launch.shared == nullptr || !launch.refresh_flag || !launch.refresh_flag->load())
    return make_error("no display");
  return std::unique_ptr<EditorWindow>(std::make_unique<FakeFloating>(std::move(on_closed)));
}

class EditorTest : public WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    set_editor_window_opener(fake_opener);
    FakeWindow::opened = 0;
    gui_table = inst->gui();
    ASSERT_NE(gui_table, nullptr);
  }
  void TearDown() override { set_editor_window_opener(nullptr); }
  // Through the table the host got while the shell was there: a host keeps
  // it even when the shell goes away.
  bool set_parent(unsigned long xid, const char* api = "x11") {
    clap_window_t w{};
    w.api = api;
    w.x11 = xid;
    return gui_table->set_parent(inst->plugin(), &w);
  }
  const clap_plugin_gui_t* gui_table = nullptr;
};

TEST_F(EditorTest, EmbeddedWindowLifecycle) {
  const clap_plugin_gui_t* gui = inst->gui();
  EXPECT_FALSE(set_parent(42));  // before create
  EXPECT_FALSE(gui->create(inst->plugin(), "X11", false));
  EXPECT_FALSE(gui->create(inst->plugin(), nullptr, false));
  ASSERT_TRUE(gui->create(inst->plugin(), "x11", false));
  EXPECT_FALSE(set_parent(42, "cocoa"));
  ASSERT_TRUE(set_parent(0x100000042ul));
  EXPECT_EQ(FakeWindow::open, 1);
  EXPECT_EQ(FakeWindow::last_parent, 0x42u);  // the low 32 bits of the window id
  EXPECT_EQ(FakeWindow::last_title, "Orvane Test");
  EXPECT_EQ(FakeWindow::last_width, 420.0);
  EXPECT_EQ(FakeWindow::last_height, 300.0);

  // A second parent opens the new window before closing the old one.
  ASSERT_TRUE(set_parent(43));
  EXPECT_EQ(FakeWindow::opened, 2);
  EXPECT_EQ(FakeWindow::open, 1);

  // hide leaves the window open and is no close: the host asked for it.
  EXPECT_TRUE(gui->hide(inst->plugin()));
  inst->pump_main_thread();
  EXPECT_EQ(host.count(HostCallKind::gui_closed), 0u);
  EXPECT_EQ(FakeWindow::open, 1);

  gui->destroy(inst->plugin());
  EXPECT_EQ(FakeWindow::open, 0);  // closed and joined before destroy returns
  EXPECT_FALSE(set_parent(44));
  gui->hide(inst->plugin());
  inst->pump_main_thread();
  EXPECT_EQ(host.count(HostCallKind::gui_closed), 0u);
}

TEST_F(EditorTest, DestroyEndsOpenEditorGesturesAndEditsStillReachTheHost) {
  const clap_plugin_gui_t* gui = inst->gui();
  ASSERT_TRUE(gui->create(inst->plugin(), "x11", false));
  param_gesture_begin(store(), 3);
  set_param(store(), 3, 2.0, true);
  gui->destroy(inst->plugin());  // the drag never ended
  OutputQueue out;
  inst->flush(nullptr, &out);
  using T = std::vector<uint16_t>;
  EXPECT_EQ(out.types(), (T{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END}));
  // Host automation of the parameter works again.
  InputQueue q;
  q.push(testhost::param_value_event(3, 4.0));
  inst->flush(&q, nullptr);
  EXPECT_EQ(value(3), 4.0);

  // A later editor's edits still ask the host for flushes.
  const size_t flushes = host.count(HostCallKind::params_request_flush);
  ASSERT_TRUE(gui->create(inst->plugin(), "x11", true));
  set_param(store(), 3, 5.0, true);
  EXPECT_GT(host.count(HostCallKind::params_request_flush), flushes);
}

TEST_F(EditorTest, AFloatingEditorIsOneWindowThatHideUnmapsAndDestroyCloses) {
  set_floating_window_opener(fake_floating_opener);
  FakeFloating::fail = false;
  const clap_plugin_gui_t* gui = gui_table;
  const clap_plugin_t* p = inst->plugin();
  EXPECT_FALSE(gui->show(p)) << "before create";
  ASSERT_TRUE(gui->create(p, "x11", true));
  ASSERT_TRUE(gui->show(p));
  EXPECT_EQ(FakeFloating::open.size(), 1u);
  EXPECT_TRUE(gui->show(p));
  EXPECT_EQ(FakeFloating::open.size(), 1u) << "one window while it is open";

  // hide unmaps it; show maps the same window again. Neither is a close.
  EXPECT_TRUE(gui->hide(p));
  ASSERT_EQ(FakeFloating::open.size(), 1u);
  EXPECT_FALSE(FakeFloating::open.back()->visible);
  ASSERT_TRUE(gui->show(p));
  ASSERT_EQ(FakeFloating::open.size(), 1u);
  EXPECT_TRUE(FakeFloating::open.back()->visible);
  inst->pump_main_thread();
  EXPECT_EQ(host.count(HostCallKind::gui_closed), 0u);

  // The user closes it: the host hears gui.closed(false) once, on its main
  // thread; show opens anew.
  while (!FakeFloating::open.empty()) FakeFloating::open.back()->user_closes();
  inst->pump_main_thread();
  ASSERT_EQ(host.count(HostCallKind::gui_closed), 1u);
  EXPECT_EQ(host.calls_of(HostCallKind::gui_closed)[0].flags, 0u);  // was_destroyed false
  EXPECT_TRUE(host.all_on_main_thread({HostCallKind::gui_closed}));
  ASSERT_TRUE(gui->show(p));
  EXPECT_EQ(FakeFloating::open.size(), 1u);
  FakeFloating::open.back()->user_closes();
  inst->pump_main_thread();
  EXPECT_EQ(host.count(HostCallKind::gui_closed), 2u);

  // A window that cannot open: show answers false and the next one tries again.
  FakeFloating::fail = true;
  EXPECT_FALSE(gui->show(p));
  FakeFloating::fail = false;
  ASSERT_TRUE(gui->show(p));
  EXPECT_EQ(FakeFloating::open.size(), 1u);

  // gui destroy closes the floating window, which the host did not need
  // to hear of.
  gui->destroy(p);
  inst->pump_main_thread();
  EXPECT_TRUE(FakeFloating::open.empty());
  EXPECT_EQ(host.count(HostCallKind::gui_closed), 2u);
  EXPECT_FALSE(gui->show(p)) << "after destroy";

  // A window still open when the instance ends closes with it.
  ASSERT_TRUE(gui->create(p, "x11", true));
  ASSERT_TRUE(gui->show(p));
  EXPECT_EQ(FakeFloating::open.size(), 1u);
  inst->destroy();
  EXPECT_TRUE(FakeFloating::open.empty());
  set_floating_window_opener(nullptr);
}

TEST_F(WrapperTest, EditorIsOfferedOnlyWithAWindowShell) {
  EXPECT_EQ(inst->gui(), nullptr);
  set_editor_window_opener(fake_opener);
  EXPECT_NE(inst->gui(), nullptr);
  set_editor_window_opener(nullptr);
  EXPECT_EQ(inst->gui(), nullptr);
}

TEST_F(EditorTest, FloatingCreateOpensNoWindowAndFailedOpenKeepsNothing) {
  const clap_plugin_gui_t* gui = gui_table;
  ASSERT_TRUE(gui->create(inst->plugin(), "x11", true));
  EXPECT_FALSE(set_parent(42)) << "a floating editor has no parent: nothing to embed, no empty frame";
  EXPECT_EQ(FakeWindow::opened, 0);

  set_editor_window_opener(nullptr);  // no window shell
  ASSERT_TRUE(gui->create(inst->plugin(), "x11", false));
  EXPECT_FALSE(set_parent(42));
  EXPECT_EQ(FakeWindow::open, 0);
  gui->destroy(inst->plugin());
}

// ---- host notifications --------------------------------------------------------

TEST_F(WrapperTest, LayoutChangesWhileActiveAskForARestartAndArriveAfterDeactivate) {
  activate();
  store().notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
  store().notifier.post(HostNotifier::kLatencyChanged);
  inst->pump_main_thread();
  EXPECT_TRUE(host.restart_requested());
  EXPECT_EQ(host.count(HostCallKind::audio_ports_rescan), 0u);
  EXPECT_EQ(host.count(HostCallKind::latency_changed), 0u);

  inst->stop_processing();
  inst->deactivate();
  inst->pump_main_thread();
  ASSERT_EQ(host.count(HostCallKind::audio_ports_rescan), 1u);
  EXPECT_EQ(host.calls_of(HostCallKind::audio_ports_rescan)[0].flags, CLAP_AUDIO_PORTS_RESCAN_LIST);
  EXPECT_EQ(host.count(HostCallKind::latency_changed), 1u);
  EXPECT_TRUE(host.all_on_main_thread({HostCallKind::audio_ports_rescan, HostCallKind::latency_changed}));
}

// Port names may change while active; a layout change beside them still
// waits for the restart.
TEST_F(WrapperTest, PortNameRescansArriveWhileActiveWithoutARestart) {
  activate();
  store().notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_NAMES);
  inst->pump_main_thread();
  EXPECT_FALSE(host.restart_requested());
  ASSERT_EQ(host.count(HostCallKind::audio_ports_rescan), 1u);
  EXPECT_EQ(host.calls_of(HostCallKind::audio_ports_rescan)[0].flags, CLAP_AUDIO_PORTS_RESCAN_NAMES);

  host.clear_calls();
  store().notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_NAMES);
  store().notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
  inst->pump_main_thread();
  EXPECT_TRUE(host.restart_requested());
  ASSERT_EQ(host.count(HostCallKind::audio_ports_rescan), 1u);
  EXPECT_EQ(host.calls_of(HostCallKind::audio_ports_rescan)[0].flags, CLAP_AUDIO_PORTS_RESCAN_NAMES);
  inst->stop_processing();
  inst->deactivate();
  inst->pump_main_thread();
  ASSERT_EQ(host.count(HostCallKind::audio_ports_rescan), 2u);
  EXPECT_EQ(host.calls_of(HostCallKind::audio_ports_rescan)[1].flags, CLAP_AUDIO_PORTS_RESCAN_LIST);
  EXPECT_TRUE(host.all_on_main_thread({HostCallKind::audio_ports_rescan}));
}

TEST_F(WrapperTest, NotificationsPostedOnTheAudioThreadReachTheHostOnTheMainThread) {
  activate();
  host.run_on_audio_thread([&] {
    store().notifier.post(HostNotifier::kMarkDirty | HostNotifier::kNoteNameChanged);
    store().notifier.post_params_rescan(CLAP_PARAM_RESCAN_VALUES);
  });
  EXPECT_TRUE(host.callback_requested());
  inst->pump_main_thread();
  EXPECT_EQ(host.count(HostCallKind::state_mark_dirty), 1u);
  EXPECT_EQ(host.count(HostCallKind::note_name_changed), 1u);
  ASSERT_EQ(host.count(HostCallKind::params_rescan), 1u);
  EXPECT_EQ(host.calls_of(HostCallKind::params_rescan)[0].flags, CLAP_PARAM_RESCAN_VALUES);
  EXPECT_TRUE(host.all_on_main_thread(
      {HostCallKind::state_mark_dirty, HostCallKind::note_name_changed, HostCallKind::params_rescan}));

  // Hosts without the extensions, or with empty tables, are skipped silently.
  for (auto mode : {testhost::ExtensionMode::absent, testhost::ExtensionMode::null_slots}) {
    host.set_extension_mode("clap.state", mode);
    host.set_extension_mode("clap.params", mode);
    set_param(store(), 0, 0.3, true);
    inst->pump_main_thread();
  }
  EXPECT_EQ(host.count(HostCallKind::state_mark_dirty), 1u);
}

// One change posted at once (a preset load) reaches the host in the order it
// happened: the layout, the latency, then the values that may depend on them,
// then the dirty mark.
TEST_F(WrapperTest, NotificationsOfOneChangeArriveLayoutFirstAndDirtyMarkLast) {
  store().notifier.post(HostNotifier::kMarkDirty);
  store().notifier.post_params_rescan(CLAP_PARAM_RESCAN_VALUES);
  store().notifier.post(HostNotifier::kLatencyChanged);
  store().notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
  inst->pump_main_thread();
  std::vector<HostCallKind> heard;
  for (const auto& call : host.calls()) {
    if (call.kind == HostCallKind::audio_ports_rescan || call.kind == HostCallKind::latency_changed ||
        call.kind == HostCallKind::params_rescan || call.kind == HostCallKind::state_mark_dirty) {
      heard.push_back(call.kind);
    }
  }
  EXPECT_EQ(heard, (std::vector<HostCallKind>{HostCallKind::audio_ports_rescan, HostCallKind::latency_changed,
                                              HostCallKind::params_rescan, HostCallKind::state_mark_dirty}));
}

// A failed file reaches the host's log as one line naming the file and the
// reason, once per load however often it is named; records below warning
// level, records of no instance and records made on the audio thread do not.
TEST_F(WrapperTest, FileFailuresReachTheHostLogOncePerLoad) {
  HostNotifier* const notifier = &store().notifier;
  LoadFailures seen;
  seen.begin();
  report_file_failure(notifier, &seen, "t", LogLevel::Warn, "Sample failed", "/k/a.wav", "RIFF size 9 exceeds\nfile");
  report_file_failure(notifier, &seen, "t", LogLevel::Warn, "Sample failed", "/k/a.wav", "again");
  report_file_failure(notifier, &seen, "t", LogLevel::Error, "Kit refused", "/k/kit.xml", "not XML");
  emit_log(notifier, "t", LogLevel::Info, "loaded", {{"file", "/k/b.wav"}});
  emit_log("t", LogLevel::Error, "no instance");
  host.run_on_audio_thread([&] {
    const HostNotifier::AudioThreadScope audio;
    report_file_failure(notifier, nullptr, "t", LogLevel::Error, "Sample failed", "/k/c.wav", "x");
  });
  seen.begin();
  report_file_failure(notifier, &seen, "t", LogLevel::Warn, "Sample failed", "/k/a.wav", "next load");

  const auto lines = host.calls_of(HostCallKind::log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Sample failed: /k/a.wav: RIFF size 9 exceeds file");
  EXPECT_EQ(lines[0].flags, static_cast<uint64_t>(CLAP_LOG_WARNING));
  EXPECT_EQ(lines[1].text, "Kit refused: /k/kit.xml: not XML");
  EXPECT_EQ(lines[1].flags, static_cast<uint64_t>(CLAP_LOG_ERROR));
  EXPECT_EQ(lines[2].text, "Sample failed: /k/a.wav: next load");

  // A host without the log extension is simply not told.
  host.set_extension_mode(CLAP_EXT_LOG, testhost::ExtensionMode::absent);
  report_file_failure(notifier, nullptr, "t", LogLevel::Error, "Sample failed", "/k/d.wav", "x");
  host.set_extension_mode(CLAP_EXT_LOG, testhost::ExtensionMode::null_slots);
  report_file_failure(notifier, nullptr, "t", LogLevel::Error, "Sample failed", "/k/d.wav", "x");
  EXPECT_EQ(host.count(HostCallKind::log), 3u);
}

TEST_F(WrapperTest, RetiredProcessorsAreFreedOnReactivation) {
  // Many activation cycles; a leak or a double free shows under ASan.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(inst->activate(44100.0 + i, 1, 128));
    if (i % 3 == 0) {
      ASSERT_TRUE(inst->activate(48000.0, 1, 128));  // twice without deactivate
    }
    inst->deactivate();
  }
  activate();
  block();
}

}  // namespace
}  // namespace orvane
