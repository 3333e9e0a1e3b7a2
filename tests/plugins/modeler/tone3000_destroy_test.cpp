// Destroying a modeler instance stops the background jobs that hold it: a
// download stalled mid-transfer and a login waiting for its browser both end
// within a moment of destroy, which returns only after they have let go of
// the instance, and their threads are gone.
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "host/test_host.h"
#include "plugins/modeler/editor/editor.h"
#include "plugins/modeler/plugin.h"
#include "plugins/modeler/shared_state.h"
#include "plugins/modeler/tone3000_fixture.h"

namespace orvane::modeler::tone3000 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Message = ModelerEditor::Message;

size_t thread_count() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

template <typename F>
bool wait_until(F done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Polls a task's stream once, so that its job goes to the window's gate.
void start(ui::Task<Message> task, std::vector<ui::BoxStream<ui::Action<Message>>>& keep) {
  ui::BoxStream<ui::Action<Message>> stream = std::move(task).into_stream();
  if (!stream) return;  // no work
  stream->poll(ui::Waker([] {}));
  keep.push_back(std::move(stream));
}

class InstanceDestroyTest : public FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    // A browser that only notes that it was asked to open the page, so the
    // login stays waiting for its callback.
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    const fs::path browser = bin / "xdg-open";
    std::ofstream(browser) << "#!/bin/sh\necho \"$1\" > '" << (dir_ / "browser-opened").string() << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    ::setenv("PATH", bin.c_str(), 1);
  }
};

TEST_F(InstanceDestroyTest, AStalledDownloadAndAWaitingLoginEndWithTheInstance) {
  server_->set_route("/stalled.nam", test::TlsRoute{.body = std::string(4096, 'x'), .stall_after = 16});
  const size_t threads_before = thread_count();

  auto host = std::make_unique<testhost::Host>();
  const clap_plugin_t* plugin = create_instance(host->clap(), "com.orvane.modeler");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  std::shared_ptr<ModelerShared> shared = modeler_shared_of(plugin).shared_from_this();
  std::weak_ptr<ModelerShared> watch = shared;

  std::vector<ui::BoxStream<ui::Action<Message>>> streams;
  {
    ModelerEditor editor(shared);
    shared.reset();
    start(editor.update(Message{gui::Download{false, std::nullopt, std::nullopt, base() + "/stalled.nam", "Stalled"}}),
          streams);
    start(editor.update(Message{gui::ClientIdChanged{"client-1"}}), streams);
    start(editor.update(Message{gui::OAuthLogin{}}), streams);
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir_ / "browser-opened"); }, std::chrono::seconds(10)));
    ASSERT_TRUE(wait_until([&] { return server_->request_count() >= 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(modeler_shared_of(plugin).jobs->count(), 2u);
    // The window goes; both jobs run on.
  }
  streams.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(modeler_shared_of(plugin).jobs->count(), 2u);

  const auto t0 = Clock::now();
  plugin->destroy(plugin);
  const auto took = Clock::now() - t0;
  EXPECT_LT(took, std::chrono::seconds(3));
  // Nothing holds the instance's record any more.
  EXPECT_TRUE(watch.expired());
  host.reset();
  server_->stop();
  EXPECT_TRUE(wait_until([&] { return thread_count() <= threads_before; }, std::chrono::seconds(5)))
      << thread_count() << " threads, " << threads_before << " before";
}

// A job that would start after destroy began is refused, so it never holds
// the record past destroy.
TEST(InstanceJobs, StopRaisesEveryFlagWaitsForAllAndRefusesLateJobs) {
  InstanceJobs jobs;
  std::atomic<int> stopped{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::optional<InstanceJobs::Ticket> t = jobs.enter([flag, &stopped] {
      flag->store(true);
      ++stopped;
    });
    ASSERT_TRUE(t);
    workers.emplace_back([flag, t, &jobs] {
      while (!flag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // winding down
      jobs.leave(*t);
    });
  }
  EXPECT_TRUE(jobs.stop_and_wait(std::chrono::seconds(5)));
  EXPECT_EQ(stopped.load(), 3);
  EXPECT_EQ(jobs.count(), 0u);
  EXPECT_FALSE(jobs.enter([] {}));
  for (auto& w : workers) w.join();

  // A job that does not end in time: the wait gives up and says so.
  InstanceJobs stuck;
  std::optional<InstanceJobs::Ticket> t = stuck.enter(nullptr);
  ASSERT_TRUE(t);
  EXPECT_FALSE(stuck.stop_and_wait(std::chrono::milliseconds(50)));
  stuck.leave(*t);
}

}  // namespace
}  // namespace orvane::modeler::tone3000
