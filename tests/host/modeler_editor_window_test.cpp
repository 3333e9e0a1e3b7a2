// The amp modeler's window of the real orvane.clap against a fake model
// service: the user's clicks replayed through the X server (XTEST), the
// window read back against the same editor drawn headless in this process,
// which runs the same requests against the same service. A search with the
// Amp Head and Pedal gear fills its rows with pictures and variations; a
// chosen variation shows its progress line, downloads and loads, and the
// host hears of the new latency on its main thread. With every request
// stalled the window still starts a new search, closes at once, and
// destroying the instance ends every worker.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#include <dirent.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/editor_window_support.h"
#include "plugins/modeler/editor/editor.h"
#include "plugins/modeler/editor_driver.h"
#include "plugins/modeler/login_sockets.h"
#include "plugins/modeler/model_writer.h"
#include "plugins/modeler/tone3000/session.h"
#include "plugins/modeler/tone3000_fixture.h"
#include "support/tls_server.h"

namespace orvane::testhost::editor_windows {
namespace {

namespace fs = std::filesystem;
using modeler::ModelerEditor;
using Message = ModelerEditor::Message;
using Clock = std::chrono::steady_clock;
using testsupport::eventually;

const clap_window_t x11_window(uint32_t id) { return clap_window_t{CLAP_WINDOW_API_X11, {.x11 = id}}; }

// The headless editor's runtime; the twin's view is rebuilt after each
// message, as the window's runtime rebuilds it.
using Driver = modeler::testing::EditorDriver;
template <typename Pred>
bool pump(Driver& d, Headless<ModelerEditor>& h, Pred done, std::chrono::milliseconds limit = 20000ms) {
  return d.pump(h.editor(), done, limit, [&h] { h.rebuild(); });
}

// A 48 x 48 picture: a red-to-blue diagonal, so a filled cell stands out
// from a blank one.
std::string picture_png() {
  const int side = 48;
  std::vector<uint8_t> pixels(side * side * 3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t* p = &pixels[(y * side + x) * 3];
      p[0] = static_cast<uint8_t>(255 - (x + y) * 2);
      p[1] = 40;
      p[2] = static_cast<uint8_t>((x + y) * 2);
    }
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
      &out, side, side, 3, pixels.data(), side * 3);
  return out;
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Heap bytes in use in the process (the plug-in's included).
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// The process's threads of one name (their ids as in /proc/self/task).
std::vector<std::string> threads_named(const std::string& name) {
  std::vector<std::string> found;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string comm;
      std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), comm);
      if (comm == name) found.push_back(e->d_name);
    }
    closedir(d);
  }
  return found;
}
// The editor window's thread: one while a window is open, whatever threads it
// started.
std::vector<std::string> window_threads() { return threads_named("orvane-window"); }

// The window thread's wake-ups, watched from a thread of the test: the
// thread sleeps in poll between two frame ticks, so each frame shows as a
// voluntary context switch, and a thread held by anything (a lock, a read,
// slow work) shows as a time without any. What the machine's load makes of
// that time tells nothing of the window: the time the window thread spent
// ready but waiting for a core (its run-queue delay) is taken off its gap,
// and where the watcher itself was run late and the thread woke meanwhile,
// only the part of the gap known to have passed counts.
class FrameWatch {
 public:
  explicit FrameWatch(const std::string& tid)
      : status_("/proc/self/task/" + tid + "/status"), schedstat_("/proc/self/task/" + tid + "/schedstat") {
    thread_ = std::thread([this] { watch(); });
  }
  ~FrameWatch() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The longest time without a wake-up, its run-queue delay taken off; the
  // same gap as the clock saw it and the part of it the thread ran.
  Clock::duration longest_gap() const { return longest_; }
  Clock::duration longest_wall_gap() const { return longest_wall_; }
  Clock::duration longest_gap_running() const { return longest_running_; }
  // Wake-ups (voluntary switches) in all.
  uint64_t wake_ups() const { return wake_ups_; }
  // How long the watcher was run late (past 5 ms) in all.
  Clock::duration late() const { return late_; }

 private:
  struct Sample {
    Clock::time_point at;
    uint64_t switches = 0;
    Clock::duration running{}, waiting{};  // on a core, and ready without one
  };
  Sample sample() const {
    Sample s;
    {
      std::ifstream f(status_);
      std::string line;
      while (std::getline(f, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) s.switches = std::stoull(line.substr(24));
    }
    std::ifstream f(schedstat_);
    uint64_t running = 0, waiting = 0;
    f >> running >> waiting;
    s.running = std::chrono::nanoseconds(running);
    s.waiting = std::chrono::nanoseconds(waiting);
    s.at = Clock::now();
    return s;
  }
  void gap(const Sample& from, const Sample& to) {
    const Clock::duration own = (to.at - from.at) - (to.waiting - from.waiting);
    if (own <= longest_) return;
    longest_ = own;
    longest_wall_ = to.at - from.at;
    longest_running_ = to.running - from.running;
  }
  void watch() {
    Sample since = sample(), previous = since;
    while (!stop_) {
      std::this_thread::sleep_for(1ms);
      const Sample now = sample();
      if (now.switches == previous.switches) {
        gap(since, now);
      } else {
        wake_ups_ += now.switches - previous.switches;
        if (now.at - previous.at > 5ms) {
          // Woken at some time in a stretch the watcher missed: the gap
          // lasted at least to the sample before it.
          late_ += now.at - previous.at;
          gap(since, previous);
        } else {
          gap(since, now);
        }
        since = now;
      }
      previous = now;
    }
  }

  std::string status_, schedstat_;
  std::atomic<bool> stop_{false};
  Clock::duration longest_{};
  Clock::duration longest_wall_{};
  Clock::duration longest_running_{};
  Clock::duration late_{};
  uint64_t wake_ups_ = 0;
  std::thread thread_;
};

class ModelerWindowTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    char tmpl[] = "/tmp/modeler-window-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    server_ = std::make_unique<test::TlsServer>(dir_);
    modeler::tone3000::use_fake_service(*server_, dir_);
    modeler::tone3000::OAuthSession session;
    session.client_id = "pk_test";
    session.access_token = "test-token";
    ASSERT_TRUE(modeler::tone3000::save_oauth_session(session));
  }
  void TearDown() override {
    release();
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    EditorWindowTest::TearDown();
  }

  // A page of 20 tones, each with a picture and two variations; the model
  // file waits until `release`, and so do the pictures while
  // `stall_pictures_` is set. The token endpoint gives a login its tokens.
  void serve_catalogue() {
    const std::string png = picture_png();
    const std::string b = server_->base_url();
    server_->set_handler([this, b, png](const test::TlsRequest& r) -> test::TlsRoute {
      if (r.target == "/api/v1/oauth/token" && r.method == "POST")
        return {.body = R"({"access_token":"AT-new","refresh_token":"RT-new","expires_in":3600})"};
      if (r.target.rfind("/img/", 0) == 0 && stall_pictures_) {
        ++stalled_pictures_;
        std::unique_lock lock(gate_lock_);
        gate_cv_.wait(lock, [this] { return gate_open_; });
        return {.body = png};
      }
      if (r.target.rfind("/api/v1/tones/search", 0) == 0) {
        std::string items;
        for (int i = 0; i < 20; ++i) {
          if (i) items += ",";
          items += "{\"id\":\"t" + std::to_string(i) + "\",\"title\":\"Tone " + std::to_string(i) +
                   "\",\"images\":[\"" + b + "/img/" + std::to_string(i) + ".png\"]}";
        }
        return {.body = "{\"data\":[" + items + "],\"page\":1,\"total_pages\":3}"};
      }
      if (r.target.rfind("/img/", 0) == 0) return {.body = png};
      for (const char* list : {"/api/v1/tags", "/api/v1/makes", "/api/v1/users"})
        if (r.target.rfind(list, 0) == 0) return {.body = "{\"data\":[]}"};
      if (r.target.find("/models") != std::string::npos)
        return {.body = "{\"data\":[{\"name\":\"Crunch\",\"model_url\":\"" + b +
                        "/m/crunch.nam\"},"
                        "{\"name\":\"Lead\",\"model_url\":\"" +
                        b + "/m/lead.nam\"}]}"};
      if (r.target == "/m/crunch.nam") {
        std::unique_lock lock(gate_lock_);
        gate_cv_.wait(lock, [this] { return gate_open_; });
        return {.body = modeler::testing::ModelWriter(3).linear(4, true)};
      }
      return {.status = 404};
    });
  }
  void release() {
    {
      std::lock_guard lock(gate_lock_);
      gate_open_ = true;
    }
    gate_cv_.notify_all();
  }
  size_t searches_seen() const { return targets("/api/v1/tones/search").size(); }
  std::vector<std::string> targets(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const test::TlsRequest& r : server_->requests())
      if (r.target.rfind(prefix, 0) == 0) out.push_back(r.target);
    return out;
  }

  // The headless twin, logged in from the same saved session, with its boot
  // tasks (token check, filter load) done.
  std::unique_ptr<Headless<ModelerEditor>> twin(Driver& d) {
    auto h = std::make_unique<Headless<ModelerEditor>>(ModelerEditor(modeler::modeler_new_shared_state()),
                                                       ui::Size{720, 600});
    d.run(h->editor().boot_task());
    EXPECT_TRUE(pump(d, *h, [&] { return h->editor().logged_in && !h->editor().filters_loading; }));
    return h;
  }

  // The modeler made and initialised for `host`; null when either fails.
  std::unique_ptr<Instance> modeler(Host& host) {
    auto inst = Instance::create(*module_, host, "com.orvane.modeler");
    if (inst && !inst->init()) inst.reset();
    return inst;
  }
  // `inst`'s editor embedded in a new 720 x 600 parent: the editor's window.
  std::optional<uint32_t> embed(Instance& inst) {
    if (!inst.gui()->create(inst.plugin(), "x11", false)) return std::nullopt;
    const uint32_t parent = x_->new_parent(720, 600);
    const clap_window_t pw = x11_window(parent);
    if (!inst.gui()->set_parent(inst.plugin(), &pw)) return std::nullopt;
    return editor_window(parent);
  }
  // Whether the window comes to show `want` within `limit`.
  bool settles_on(uint32_t win, const Pixels& want, std::chrono::milliseconds limit = 10000ms) {
    const auto seen = settled_read_back(win, want, limit);
    return seen && looks_like(*seen, want);
  }

  // A click of the left button at a point of the window (logical = physical
  // at scale 1).
  void click(ui::Point p) {
    x_->fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
    x_->fake(XCB_BUTTON_PRESS, 1);
    x_->fake(XCB_BUTTON_RELEASE, 1);
    // Once the window has taken the click, the pointer leaves, so that no
    // hover shows in the read-back.
    std::this_thread::sleep_for(300ms);
    pointer_away();
  }

  fs::path dir_;
  std::unique_ptr<test::TlsServer> server_;
  std::mutex gate_lock_;
  std::condition_variable gate_cv_;
  bool gate_open_ = false;
  std::atomic<bool> stall_pictures_{false};
  std::atomic<int> stalled_pictures_{0};
};

TEST_F(ModelerWindowTest, ASearchFillsItsRowsAndAChosenVariationDownloadsAndLoads) {
  serve_catalogue();
  pointer_away();
  Driver d;
  auto h = twin(d);
  ASSERT_TRUE(h->editor().logged_in);

  Host host;
  auto inst = modeler(host);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_t* p = inst->plugin();
  const clap_plugin_gui_t* gui = inst->gui();
  const auto win = embed(*inst);
  ASSERT_TRUE(win.has_value());
  auto shows = [&](const char* what) {
    const Pixels want = h->render(1.0f);
    const auto seen = settled_read_back(*win, want, 10000ms);
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(looks_like(*seen, want)) << what;
  };
  shows("logged in, filters loaded");

  // Amp Head is on from the start; Pedal is clicked, then Search.
  const auto pedal = h->find_text("Pedal");
  const auto search = h->find_text("Search");
  ASSERT_TRUE(pedal && search);
  click(*pedal);
  h->click(pedal->x, pedal->y);
  h->move(-1, -1);
  ASSERT_TRUE(h->editor().gear_pedal);
  click(*search);
  d.run(h->editor().update(modeler::gui::Search{false}));
  h->rebuild();
  ASSERT_TRUE(pump(d, *h, [&] {
    const auto& t = h->editor().nam;
    if (t.results.size() != 20) return false;
    for (size_t i = 0; i < 20; ++i)
      if (!t.pictures[i] || t.results[i].variations.size() != 2) return false;
    return true;
  }));
  // The window's requests and the twin's: a search each, with the gear text,
  // then a picture and a variation list for each of the 20 rows.
  ASSERT_TRUE(eventually([&] { return targets("/img/").size() == 40; }, 20000ms)) << targets("/img/").size();
  const std::vector<std::string> searches = targets("/api/v1/tones/search");
  ASSERT_EQ(searches.size(), 2u);
  for (const std::string& s : searches) EXPECT_NE(s.find("gears=amp_pedal"), std::string::npos) << s;
  shows("twenty rows with pictures and variations");

  // The first row's variation list, then its "Crunch".
  const auto list = h->find_text("Variation");
  ASSERT_TRUE(list);
  click(*list);
  h->click(list->x, list->y);
  h->move(-1, -1);
  shows("the open list");
  const auto crunch = h->find_text("Crunch");
  ASSERT_TRUE(crunch);
  click(*crunch);
  std::vector<Message> chosen = h->move(crunch->x, crunch->y);
  for (auto more : {h->send(ui::input::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, crunch->x, crunch->y, false),
                    h->send(ui::input::ButtonReleased{{ui::Button::Kind::Left, 0}}, crunch->x, crunch->y, false)})
    chosen.insert(chosen.end(), more.begin(), more.end());
  ASSERT_EQ(chosen.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<modeler::gui::Download>(chosen[0]));
  d.run(h->editor().update(chosen[0]));
  h->rebuild();
  EXPECT_EQ(h->editor().status, "Downloading NAM...");
  ASSERT_TRUE(eventually([&] { return targets("/m/crunch.nam").size() == 2; }, 20000ms));
  shows("the progress line while the model downloads");

  release();
  // Loaded: the progress line goes and the card shows the row's picture.
  ASSERT_TRUE(pump(d, *h, [&] { return !h->editor().status && h->editor().cards[0].image; }));
  EXPECT_EQ(h->editor().error, std::nullopt);
  // The window's own load tells the host of the latency on its main thread.
  ASSERT_TRUE(eventually(
      [&] {
        inst->pump_main_thread();
        for (const HostCall& c : host.calls())
          if (c.kind == HostCallKind::latency_changed) return true;
        return false;
      },
      20000ms))
      << "the host never heard of the latency";
  EXPECT_TRUE(host.all_on_main_thread({HostCallKind::latency_changed}));
  shows("the loaded model and no error");
  OutStream saved;
  ASSERT_TRUE(inst->state()->save(p, saved.clap()));
  const std::string state(saved.bytes().begin(), saved.bytes().end());
  EXPECT_NE(state.find("\"NAMTone3000Name\":\"Tone 0/Crunch\""), std::string::npos) << state;

  // "My Tones": the gear and filter rows go, and the user's own tones are
  // asked for.
  const auto mine = h->find_text("My Tones");
  ASSERT_TRUE(mine);
  click(*mine);
  std::vector<Message> toggled = h->move(mine->x, mine->y);
  for (auto more : {h->send(ui::input::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, mine->x, mine->y, false),
                    h->send(ui::input::ButtonReleased{{ui::Button::Kind::Left, 0}}, mine->x, mine->y, false)})
    toggled.insert(toggled.end(), more.begin(), more.end());
  h->move(-1, -1);
  for (Message& m : toggled) d.run(h->editor().update(std::move(m)));
  h->rebuild();
  ASSERT_TRUE(h->editor().own_tones);
  ASSERT_TRUE(pump(d, *h, [&] { return !h->editor().status; }));
  EXPECT_FALSE(h->find_text("Pedal"));
  EXPECT_FALSE(h->find_text("All tags"));
  shows("my tones");
  gui->destroy(p);
}

// A close that waited for a stalled request would take as long as the stall
// (the rest of the test). Joining the window thread itself takes up to about
// 0.2 s under the sanitizers on a loaded machine.
constexpr auto kClosesAtOnce = 1000ms;

// The page's pictures all stall and fill every place of the window's worker
// gate: a new search still starts at once, and the window closes at once.
TEST_F(ModelerWindowTest, ANewSearchStartsWhileThePagesPicturesStall) {
  const std::string b = server_->base_url();
  server_->set_handler([b](const test::TlsRequest& r) -> test::TlsRoute {
    if (r.target.rfind("/api/v1/tones/search", 0) == 0) {
      std::string items;
      for (int i = 0; i < 20; ++i)
        items += std::string(i ? "," : "") + "{\"id\":\"t" + std::to_string(i) + "\",\"title\":\"Tone " +
                 std::to_string(i) + "\",\"images\":[\"" + b + "/img/" + std::to_string(i) + ".png\"]}";
      return {.body = "{\"data\":[" + items + "],\"page\":1,\"total_pages\":1}"};
    }
    if (r.target.rfind("/img/", 0) == 0) return {.body = std::string(64, 'x'), .stall_after = 0};
    return {.body = "{\"data\":[]}"};
  });
  pointer_away();
  Driver d;
  auto h = twin(d);
  const auto search = h->find_text("Search");
  ASSERT_TRUE(search);

  Host host;
  auto inst = modeler(host);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_t* p = inst->plugin();
  const clap_plugin_gui_t* gui = inst->gui();
  const auto win = embed(*inst);
  ASSERT_TRUE(win.has_value());
  // Ready for the user once it shows what its twin shows.
  const Pixels ready = h->render(1.0f);
  ASSERT_TRUE(settles_on(*win, ready));

  click(*search);
  // Six pictures of the page stall in the window's six places.
  ASSERT_TRUE(eventually([&] { return targets("/img/").size() == 6; }, 10000ms)) << targets("/img/").size();
  click(*search);
  EXPECT_TRUE(eventually([&] { return targets("/api/v1/tones/search").size() == 2; }, 5000ms))
      << "the second search never started";
  const auto closing = Clock::now();
  gui->destroy(p);
  EXPECT_LT(Clock::now() - closing, kClosesAtOnce);
  inst.reset();
  EXPECT_TRUE(host.no_calls_after_destroy());
}

// Two searches, the first answered only after the second: the window shows
// the second's rows, and the first's late answer changes nothing.
TEST_F(ModelerWindowTest, AnEarlierSearchAnsweredLastLeavesTheLaterSearchsRows) {
  std::atomic<int> searches{0};
  std::atomic<bool> first_answered{false};
  auto page = [](const std::string& name) {
    std::string items;
    for (int i = 0; i < 3; ++i)
      items += std::string(i ? "," : "") + "{\"id\":\"" + name + std::to_string(i) + "\",\"title\":\"" + name +
               " tone " + std::to_string(i) + "\"}";
    return "{\"data\":[" + items + "],\"page\":1,\"total_pages\":1}";
  };
  server_->set_handler([&, page](const test::TlsRequest& r) -> test::TlsRoute {
    if (r.target.rfind("/api/v1/tones/search", 0) != 0) return {.body = "{\"data\":[]}"};
    if (++searches > 1) return {.body = page("Second")};
    {
      std::unique_lock lock(gate_lock_);
      gate_cv_.wait(lock, [this] { return gate_open_; });
    }
    first_answered = true;
    return {.body = page("First")};
  });
  pointer_away();
  Driver d;
  auto h = twin(d);
  const auto search = h->find_text("Search");
  ASSERT_TRUE(search);
  // The twin as the window should end: two searches, the second's rows, none
  // with variations.
  h->editor().update(modeler::gui::Search{false});
  h->editor().update(modeler::gui::Search{false});
  std::vector<modeler::gui::ToneResult> rows;
  for (int i = 0; i < 3; ++i)
    rows.push_back({"Second" + std::to_string(i), "Second tone " + std::to_string(i), {}, {}, {}});
  h->editor().update(modeler::gui::ResultsLoaded{false, rows, 1, 1, h->editor().search_serial});
  for (size_t i = 0; i < rows.size(); ++i) h->editor().update(modeler::gui::VariationsLoaded{false, i, rows[i].id, {}});
  h->rebuild();
  ASSERT_TRUE(h->find_text("Second tone 0"));

  Host host;
  auto inst = modeler(host);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_t* p = inst->plugin();
  const clap_plugin_gui_t* gui = inst->gui();
  const auto win = embed(*inst);
  ASSERT_TRUE(win.has_value());
  const Pixels ready = twin(d)->render(1.0f);
  ASSERT_TRUE(settles_on(*win, ready));

  click(*search);
  ASSERT_TRUE(eventually([&] { return searches == 1; }, 10000ms));
  click(*search);
  ASSERT_TRUE(eventually([&] { return searches == 2; }, 10000ms));
  const Pixels second = h->render(1.0f);
  const auto shown = settled_read_back(*win, second, 10000ms);
  ASSERT_TRUE(shown.has_value());
  ASSERT_TRUE(looks_like(*shown, second)) << "the second search's rows never showed";
  // The first answer goes out; the window still shows the second's rows a
  // good many frames later.
  release();
  ASSERT_TRUE(eventually([&] { return first_answered.load(); }, 10000ms));
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(100ms);
    const auto later = read_back(x_->conn(), *win);
    ASSERT_TRUE(later.has_value());
    EXPECT_TRUE(looks_like(*later, second)) << "read " << i << " after the first answer";
  }
  gui->destroy(p);
  // The handler counts into this test's locals: no request may reach it later.
  server_->stop();
}

// Every request stalls: the window still starts a new search, closes within
// 100 ms, and destroying the instance then ends every worker within seconds.
TEST_F(ModelerWindowTest, WithEveryRequestStalledTheWindowStartsSearchesClosesAtOnceAndDestroyEndsTheWorkers) {
  server_->set_handler([](const test::TlsRequest&) { return test::TlsRoute{.body = "{}", .stall_after = 0}; });
  pointer_away();
  Driver d;
  auto h =
      std::make_unique<Headless<ModelerEditor>>(ModelerEditor(modeler::modeler_new_shared_state()), ui::Size{720, 600});
  h->editor().logged_in = true;
  h->editor().filters_loading = true;
  h->rebuild();
  const auto search = h->find_text("Search");
  ASSERT_TRUE(search);

  Host host;
  auto inst = modeler(host);
  ASSERT_NE(inst, nullptr);
  const size_t threads = thread_count();
  const clap_plugin_t* p = inst->plugin();
  const clap_plugin_gui_t* gui = inst->gui();
  const auto win = embed(*inst);
  ASSERT_TRUE(win.has_value());
  // The token check answers from the saved session; the filter load stalls.
  const Pixels loading = h->render(1.0f);
  ASSERT_TRUE(settles_on(*win, loading));
  ASSERT_TRUE(eventually([&] { return server_->request_count() >= 1; }, 10000ms));

  for (int i = 1; i <= 3; ++i) {
    click(*search);
    ASSERT_TRUE(eventually([&] { return targets("/api/v1/tones/search").size() == static_cast<size_t>(i); }, 10000ms))
        << "search " << i << " never started";
  }
  const auto closing = Clock::now();
  gui->destroy(p);
  EXPECT_LT(Clock::now() - closing, kClosesAtOnce);

  const auto destroying = Clock::now();
  inst.reset();
  EXPECT_LT(Clock::now() - destroying, 5s);
  server_->stop();
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads; }, 10000ms))
      << thread_count() << " threads, " << threads << " before";
  EXPECT_TRUE(host.no_calls_after_destroy());
}

// Every request stalls, and more searches are started than the window runs
// jobs at once: each new one replaces the stalled one before it, and
// meanwhile the frames keep coming.
TEST_F(ModelerWindowTest, WithEveryRequestStalledFramesComeOnTimeAndSearchesKeepStarting) {
  server_->set_handler([](const test::TlsRequest&) { return test::TlsRoute{.body = "{}", .stall_after = 0}; });
  pointer_away();
  auto h =
      std::make_unique<Headless<ModelerEditor>>(ModelerEditor(modeler::modeler_new_shared_state()), ui::Size{720, 600});
  h->editor().logged_in = true;
  h->editor().filters_loading = true;
  h->rebuild();
  const auto search = h->find_text("Search");
  ASSERT_TRUE(search);
  Host host;
  auto inst = modeler(host);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_t* p = inst->plugin();
  const clap_plugin_gui_t* gui = inst->gui();
  const auto win = embed(*inst);
  ASSERT_TRUE(win.has_value());
  const Pixels loading = h->render(1.0f);
  ASSERT_TRUE(settles_on(*win, loading));
  // More searches than the window runs jobs at once: each new one replaces
  // the stalled one before it. Meanwhile every frame comes on time.
  // A thread just started has its starter's name until it sets its own.
  std::vector<std::string> window;
  ASSERT_TRUE(eventually([&] { return (window = window_threads()).size() == 1; }, 2000ms))
      << window.size() << " threads go by the window thread's name";
  FrameWatch frames(window[0]);
  for (int i = 1; i <= 8; ++i) {
    click(*search);
    ASSERT_TRUE(eventually([&] { return targets("/api/v1/tones/search").size() == static_cast<size_t>(i); }, 10000ms))
        << "search " << i << " never started";
  }
  frames.stop();
  std::cout << "[ frames   ] " << frames.wake_ups() << " wake-ups, the longest gap "
            << std::chrono::duration<double, std::milli>(frames.longest_gap()).count() << " ms ("
            << std::chrono::duration<double, std::milli>(frames.longest_wall_gap()).count()
            << " ms with the run-queue delay, "
            << std::chrono::duration<double, std::milli>(frames.longest_gap_running()).count()
            << " ms of it running), the watcher late for "
            << std::chrono::duration<double, std::milli>(frames.late()).count() << " ms\n";
  // The window runs frames while the clicks and their results arrive and
  // otherwise looks in every 200 ms, so it wakes at least that often. Under
  // the sanitizers on a loaded machine the window's own share of a gap (its
  // waits on the X server and its drawing included) has reached a few hundred
  // milliseconds, so only a window held for good (by a stalled request:
  // seconds) is caught here.
  EXPECT_GE(frames.wake_ups(), 8u);
  EXPECT_LE(frames.longest_gap(), 1000ms) << "the window thread was held";
  gui->destroy(p);
}

// The window opened and closed a hundred times with audio running while a
// download, a login waiting for its browser and the pictures of several
// pages are under way: once the service and the browser answer, the
// download loads and the login ends, threads, descriptors and heap are back
// where they were, and `process` neither allocated nor waited meanwhile.
TEST_F(ModelerWindowTest, OpenedAndClosedAHundredTimesWhileADownloadALoginAndPicturesRunLeavesNothingBehind) {
  modeler::tone3000::LoginPortsLock ports;
  // A browser that writes down the address it was given and, once the test
  // says so, sends the service's callback to the login's listener.
  const fs::path bin = dir_ / "bin", out = dir_ / "browser";
  fs::create_directories(bin);
  fs::create_directories(out);
  std::ofstream(bin / "xdg-open")
      << "#!/bin/bash\n"
         "out='"
      << out.string()
      << "'\n"
         "printf '%s' \"$1\" > \"$out/url.tmp\" && /bin/mv \"$out/url.tmp\" \"$out/url\"\n"
         "state=$(printf '%s' \"$1\" | /bin/sed -n 's/.*[?&]state=\\([^&]*\\).*/\\1/p')\n"
         "port=$(printf '%s' \"$1\" | /bin/sed -n "
         "'s/.*redirect_uri=http%3A%2F%2Flocalhost%3A\\([0-9]*\\)%2F.*/\\1/p')\n"
         "[ -n \"$port\" ] || exit 0\n"
         "(\n"
         "  for i in $(/usr/bin/seq 1 3000); do [ -e \"$out/go\" ] && break; /bin/sleep 0.05; done\n"
         "  exec 3<>/dev/tcp/127.0.0.1/$port\n"
         "  printf 'GET /?code=the-code&state=%s HTTP/1.1\\r\\nHost: localhost\\r\\n\\r\\n' \"$state\" >&3\n"
         "  /bin/cat <&3 > /dev/null\n"
         "  /bin/touch \"$out/done\"\n"
         ") </dev/null >/dev/null 2>&1 &\n";
  fs::permissions(bin / "xdg-open", fs::perms(0755));
  struct PathFirst {
    std::string was;
    explicit PathFirst(const fs::path& dir) : was(std::getenv("PATH") ? std::getenv("PATH") : "") {
      ::setenv("PATH", (dir.string() + ":" + was).c_str(), 1);
    }
    ~PathFirst() { ::setenv("PATH", was.c_str(), 1); }
  } path_first(bin);
  serve_catalogue();
  pointer_away();
  auto d = std::make_unique<Driver>();
  auto h = twin(*d);
  const Pixels ready = h->render(1.0f);
  const auto search = h->find_text("Search");
  const auto gear = h->find_text("\xE2\x9A\x99");
  ASSERT_TRUE(search && gear);

  Host host;
  auto inst = modeler(host);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_t* p = inst->plugin();
  const clap_plugin_gui_t* gui = inst->gui();
  ASSERT_TRUE(inst->activate(48000, 1, 256));
  ASSERT_TRUE(inst->start_processing());
  inst->expect_no_alloc_after_warmup(16);
  AudioRunner audio(*inst, port_buffers(*inst, true, 256), port_buffers(*inst, false, 256), 256);
  ASSERT_TRUE(eventually([&] { return audio.blocks() > 16; }));
  const size_t heap_ops = audio.heap_operations();
  const uint64_t waits = audio.waits();

  const uint32_t parent = x_->new_parent(720, 600);
  const clap_window_t pw = x11_window(parent);
  // Opens the window and waits until it shows `want`.
  auto open_showing = [&](const Pixels& want) -> std::optional<uint32_t> {
    if (!gui->create(p, "x11", false) || !gui->set_parent(p, &pw)) return std::nullopt;
    const auto win = editor_window(parent);
    if (!win) return std::nullopt;
    const auto seen = settled_read_back(*win, want, 10000ms);
    if (!seen || !looks_like(*seen, want)) return std::nullopt;
    return win;
  };
  auto close = [&] {
    gui->destroy(p);
    inst->pump_main_thread();
  };
  // A first window opens what stays open for the process (fonts, the font
  // configuration); counts are taken after it.
  ASSERT_TRUE(open_showing(ready));
  close();
  const size_t threads = thread_count();
  const size_t descriptors = descriptor_count();

  // The window: the login started from its settings, a search, and the
  // first row's "Crunch" chosen, whose file the service holds back.
  auto win = open_showing(ready);
  ASSERT_TRUE(win);
  click(*gear);
  h->editor().update(modeler::gui::SettingsToggled{});
  h->rebuild();
  const Pixels settings = h->render(1.0f);
  ASSERT_TRUE(settles_on(*win, settings)) << "the settings never opened";
  const auto login = h->find_text("OAuth Login");
  ASSERT_TRUE(login);
  click(*login);
  ASSERT_TRUE(eventually([&] { return fs::exists(out / "url"); }, 20000ms)) << "the browser never started";
  h->editor().status = "OAuth Browser Login in progress...";
  const auto search_now = h->find_text("Search");
  ASSERT_TRUE(search_now);
  click(*search_now);
  d->run(h->editor().update(modeler::gui::Search{false}));
  h->rebuild();
  ASSERT_TRUE(pump(*d, *h, [&] {
    const auto& t = h->editor().nam;
    if (t.results.size() != 20) return false;
    for (size_t i = 0; i < 20; ++i)
      if (!t.pictures[i] || t.results[i].variations.size() != 2) return false;
    return true;
  }));
  const Pixels page = h->render(1.0f);
  ASSERT_TRUE(settles_on(*win, page, 20000ms)) << "the page never showed";
  const auto list = h->find_text("Variation");
  ASSERT_TRUE(list);
  click(*list);
  h->click(list->x, list->y);
  h->move(-1, -1);
  const Pixels open_list = h->render(1.0f);
  ASSERT_TRUE(settles_on(*win, open_list)) << "the variation list never opened";
  const auto crunch = h->find_text("Crunch");
  ASSERT_TRUE(crunch);
  click(*crunch);
  ASSERT_TRUE(eventually([&] { return targets("/m/crunch.nam").size() == 1; }, 20000ms)) << "no download";
  // From here every picture waits for the service: a new search's pictures
  // hold the window's free places when it closes.
  stall_pictures_ = true;
  click(*search_now);
  ASSERT_TRUE(eventually([&] { return stalled_pictures_ == 4; }, 20000ms)) << stalled_pictures_;
  close();
  // The twin is done with; its threads and pictures go.
  h.reset();
  d.reset();
  // The process keeps what the first page, list and login brought in for
  // good (some 11 MB under the sanitizers, none of it per window): the heap
  // is counted from here, with the download, the login and the stalled
  // pictures still under way.
  const size_t heap = heap_in_use();

  // A hundred cycles; in six of them a search whose six pictures stall.
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    if (i % 17 == 0) {
      const int before = stalled_pictures_;
      ASSERT_TRUE(open_showing(ready));
      click(*search);
      ASSERT_TRUE(eventually([&] { return stalled_pictures_ == before + 6; }, 20000ms))
          << stalled_pictures_ << " pictures stalled, " << before << " before; " << searches_seen() << " searches, "
          << targets("/img/").size() << " picture requests, " << threads_named("orvane-modeler").size()
          << " worker threads";
    } else {
      ASSERT_TRUE(gui->create(p, "x11", false));
      ASSERT_TRUE(gui->set_parent(p, &pw));
    }
    close();
  }
  EXPECT_GE(stalled_pictures_, 40);

  // The browser and the service answer: the login ends with its tokens, the
  // model loads, and everything started is gone.
  std::ofstream(out / "go").put('\n');
  release();
  EXPECT_TRUE(eventually([&] { return fs::exists(out / "done"); }, 20000ms)) << "the callback was never answered";
  EXPECT_TRUE(eventually([&] { return !targets("/api/v1/oauth/token").empty(); }, 20000ms)) << "no token request";
  EXPECT_TRUE(eventually(
      [&] {
        inst->pump_main_thread();
        OutStream saved;
        if (!inst->state()->save(p, saved.clap())) return false;
        const std::string state(saved.bytes().begin(), saved.bytes().end());
        return state.find("\"NAMTone3000Name\":\"Tone 0/Crunch\"") != std::string::npos;
      },
      20000ms))
      << "the model never loaded";
  EXPECT_TRUE(eventually(
      [&] {
        const Result<modeler::tone3000::OAuthSession> s = modeler::tone3000::load_oauth_session();
        return s && s->access_token == "AT-new";
      },
      20000ms))
      << "the login never stored its token";
  server_->stop();
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads; }, 20000ms))
      << thread_count() << " threads, " << threads << " before";
  EXPECT_TRUE(eventually([&] { return descriptor_count() <= descriptors; }, 20000ms))
      << descriptor_count() << " descriptors, " << descriptors << " before";
  // The loaded model and the stored login stay; nothing of the windows does.
  std::cout << "[ cycles   ] heap " << heap << " bytes before, " << heap_in_use() << " after\n";
  EXPECT_LT(heap_in_use(), heap + (size_t{2} << 20));
  const uint64_t blocks = audio.blocks();
  ASSERT_TRUE(eventually([&] { return audio.blocks() > blocks + 4; })) << "the audio stopped";
  audio.stop();
  EXPECT_EQ(audio.heap_operations(), heap_ops) << "process allocated or freed";
  EXPECT_EQ(audio.waits(), waits) << "process waited";
  inst->stop_processing();
  inst->deactivate();
}

}  // namespace
}  // namespace orvane::testhost::editor_windows
