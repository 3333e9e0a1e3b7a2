// A restored state whose model or impulse response file is missing fetches it
// again from a fake service: the notice, one re-download per asset at a
// time, loading without a dirty mark, references that are never fetched,
// failures, a refused thread, and the end of a stalled transfer at deinit.
// The last tests go through the real orvane.clap: destroy and deinit while a
// re-download runs.
#include <dirent.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/base/jobs.h"
#include "plugins/modeler/job_pools.h"
#include "common/base/threads.h"
#include "common/framework/host_notifier.h"
#include "common/framework/log.h"
#include "host/streams.h"
#include "host/test_host.h"
#include "plugins/modeler/model_writer.h"
#include "plugins/modeler/plugin.h"
#include "plugins/modeler/tone3000/redownload.h"
#include "plugins/modeler/tone3000_fixture.h"
#include "support/wait.h"
#include "support/refused_threads.h"

namespace orvane::modeler::tone3000 {
namespace {

namespace fs = std::filesystem;

struct LogLine {
  LogLevel level;
  std::string message, kind, path_str, err;
};
std::mutex g_log_lock;
std::vector<LogLine> g_log;

void capture(const LogRecord& r) {
  std::lock_guard lock(g_log_lock);
  g_log.push_back({r.level, std::string(r.message), std::string(r.field("kind")), std::string(r.field("path_str")),
                   std::string(r.field("err"))});
}

std::vector<LogLine> logged(std::string_view message) {
  std::lock_guard lock(g_log_lock);
  std::vector<LogLine> out;
  for (const LogLine& l : g_log)
    if (l.message == message) out.push_back(l);
  return out;
}

// A bound of 30 s: a guard against a hang, not a measure of speed.
bool eventually(const std::function<bool()>& done) {
  return testsupport::eventually(done, std::chrono::milliseconds(30000));
}
using testsupport::thread_count;

class RedownloadTest : public FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    {
      std::lock_guard lock(g_log_lock);
      g_log.clear();
    }
    set_log_subscriber(&capture);
    model_ = testing::ModelWriter(3).linear(4, true);
    testing::write_float_wav(dir_ / "cab.wav", {1.0f, 0.5f}, 48000);
    std::ifstream in(dir_ / "cab.wav", std::ios::binary);
    ir_ = std::string(std::istreambuf_iterator<char>(in), {});
    server_->set_route("/files/m.nam", {.body = model_});
    server_->set_route("/files/c.wav", {.body = ir_});
    // The listings wait for the gate: a test sees the re-download in flight.
    server_->set_handler([this](const test::TlsRequest& r) {
      std::unique_lock lock(gate_lock_);
      gate_cv_.wait(lock, [this] { return gate_open_; });
      if (r.target == "/api/v1/models?tone_id=m-1&page=1&page_size=25")
        return test::TlsRoute{.body = R"({"data":[{"platform":"nam","url":")" + base() + R"(/files/m.nam"}]})"};
      if (r.target == "/api/v1/models?tone_id=i-1&page=1&page_size=25")
        return test::TlsRoute{.body = R"({"data":[{"platform":"ir","url":")" + base() + R"(/files/c.wav"}]})"};
      if (r.target == "/api/v1/models?tone_id=junk&page=1&page_size=25") return test::TlsRoute{.body = "not a model"};
      return test::TlsRoute{.status = 404};
    });
    shared_ = modeler_new_shared_state();
    shared_->params.notifier.attach(host_.clap());
  }
  void TearDown() override {
    open_gate();
    join_all_job_pools();
    shared_->params.notifier.detach();
    set_log_subscriber(nullptr);
    FakeServiceTest::TearDown();
  }

  void open_gate() {
    {
      std::lock_guard lock(gate_lock_);
      gate_open_ = true;
    }
    gate_cv_.notify_all();
  }

  std::string missing(const char* name) const { return (dir_ / name).string(); }

  // Waits for the asset's worker to finish on its own, then reaps its thread
  // (joining the pools first would cancel the transfer).
  void finish(AssetKind kind, const std::string& reference) {
    EXPECT_TRUE(eventually([&] { return !redownload_in_flight(kind, reference); }));
    join_all_job_pools();
  }

  testhost::Host host_;
  std::shared_ptr<ModelerShared> shared_;
  std::string model_, ir_;
  std::mutex gate_lock_;
  std::condition_variable gate_cv_;
  bool gate_open_ = false;
};

TEST_F(RedownloadTest, MissingModelAndIrAreFetchedOnceEachAndLoadWithoutDirtyMark) {
  reload_model(*shared_, missing("gone.nam"), "Lead", std::nullopt, "m-1", "Lead on service");
  EXPECT_EQ(shared_->status_text.get(),
            "NAM model file '" + missing("gone.nam") + "' is missing; re-downloading it from Tone3000.");
  reload_ir(*shared_, missing("gone.wav"), std::nullopt, std::nullopt, "i-1", std::nullopt);
  EXPECT_EQ(shared_->status_text.get(),
            "IR file '" + missing("gone.wav") + "' is missing; re-downloading it from Tone3000.");
  ASSERT_TRUE(eventually([&] { return server_->request_count() == 2; }));
  EXPECT_TRUE(redownload_in_flight(AssetKind::Nam, "m-1"));
  EXPECT_TRUE(redownload_in_flight(AssetKind::Ir, "i-1"));

  // Another instance restoring the same assets meanwhile starts nothing.
  std::shared_ptr<ModelerShared> other = modeler_new_shared_state();
  reload_model(*other, missing("gone.nam"), std::nullopt, std::nullopt, "m-1", std::nullopt);
  reload_ir(*other, missing("gone.wav"), std::nullopt, std::nullopt, "i-1", std::nullopt);
  EXPECT_EQ(logged("Tone3000 re-download already in flight").size(), 2u);
  EXPECT_EQ(redownload_pool().thread_count(), 2u);

  open_gate();
  ASSERT_TRUE(eventually(
      [] { return !redownload_in_flight(AssetKind::Nam, "m-1") && !redownload_in_flight(AssetKind::Ir, "i-1"); }));
  join_all_job_pools();
  EXPECT_EQ(server_->request_count(), 4);  // two listings, two files
  EXPECT_EQ(shared_->status_text.get(), std::nullopt);
  EXPECT_TRUE(shared_->model_hand_over.has_pending());
  EXPECT_TRUE(shared_->ir_hand_over.has_pending());
  EXPECT_EQ(fs::path(shared_->model_path.get()).parent_path(), dir_ / "cache" / "orvane" / "tone3000");
  EXPECT_EQ(shared_->model_display_name.get(), "Lead");
  EXPECT_EQ(shared_->model_tone3000_ref.get(), "m-1");
  EXPECT_EQ(shared_->model_tone3000_name.get(), "Lead on service");
  EXPECT_EQ(shared_->ir_tone3000_ref.get(), "i-1");
  EXPECT_FALSE(other->model_hand_over.has_pending());
  const std::vector<LogLine> finished = logged("Tone3000 re-download finished, loading");
  ASSERT_EQ(finished.size(), 2u);
  for (const LogLine& l : finished)
    EXPECT_EQ(l.path_str, l.kind == "Nam" ? shared_->model_path.get() : shared_->ir_path.get());

  shared_->params.notifier.on_main_thread();
  EXPECT_EQ(host_.count(testhost::HostCallKind::state_mark_dirty), 0u);
  EXPECT_EQ(host_.count(testhost::HostCallKind::latency_changed), 1u);
}

TEST_F(RedownloadTest, ReferencesOffTheServiceAreNeverFetched) {
  open_gate();
  const std::string port = base().substr(base().rfind(':'));
  struct Case {
    std::string reference;
    bool fetched;
  };
  const std::vector<Case> cases = {
      {"https://elsewhere.invalid/m.nam", false},
      {other_origin() + "/files/m.nam", false},
      {"http://localhost" + port + "/files/m.nam", false},
      {"ftp://localhost/m.nam", true},  // not an address: an id, filled into the template
      {base() + "/files/m.nam", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const int before = server_->request_count();
    reload_model(*shared_, missing("gone.nam"), std::nullopt, std::nullopt, c.reference, std::nullopt);
    finish(AssetKind::Nam, c.reference);
    EXPECT_EQ(server_->request_count() > before, c.fetched);
    if (!c.fetched) {
      EXPECT_EQ(shared_->status_text.get()->rfind("Failed to load model '" + missing("gone.nam") + "': ", 0), 0u)
          << *shared_->status_text.get();
      EXPECT_EQ(shared_->model_tone3000_ref.get(), c.reference);
    }
  }
}

TEST_F(RedownloadTest, FailuresReachStatusTextAndFreeTheAsset) {
  open_gate();
  reload_model(*shared_, missing("gone.nam"), std::nullopt, std::nullopt, "nowhere", std::nullopt);
  finish(AssetKind::Nam, "nowhere");
  const std::string listing = base() + "/api/v1/models?tone_id=nowhere&page=1&page_size=25";
  EXPECT_EQ(shared_->status_text.get(),
            "Failed to re-download Tone3000 asset: Tone3000 request failed for '" + listing + "': status code 404");
  ASSERT_EQ(logged("Tone3000 re-download failed").size(), 1u);
  EXPECT_EQ(logged("Tone3000 re-download failed")[0].kind, "Nam");
  // The host's log: the missing file, then the failed re-download naming the
  // asset and the reason.
  const std::vector<testhost::HostCall> lines = host_.calls_of(testhost::HostCallKind::log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.rfind("Model failed: " + missing("gone.nam") + ": ", 0), 0u) << lines[0].text;
  EXPECT_EQ(lines[1].text, "Tone3000 re-download failed: Nam: nowhere: Tone3000 request failed for '" + listing +
                               "': status code 404");
  EXPECT_FALSE(redownload_in_flight(AssetKind::Nam, "nowhere"));

  // A file the loader refuses: its text, the file kept, the asset free again.
  reload_model(*shared_, missing("gone.nam"), std::nullopt, std::nullopt, "junk", std::nullopt);
  finish(AssetKind::Nam, "junk");
  ASSERT_TRUE(shared_->status_text.get());
  EXPECT_EQ(shared_->status_text.get()->rfind(
                "Failed to load model '" + (dir_ / "cache" / "orvane" / "tone3000").string(), 0),
            0u)
      << *shared_->status_text.get();
  EXPECT_EQ(logged("Tone3000 re-downloaded file failed to load").size(), 1u);
  EXPECT_FALSE(redownload_in_flight(AssetKind::Nam, "junk"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "cache" / "orvane" / "tone3000"), fs::directory_iterator()), 1);
}

TEST_F(RedownloadTest, RefusedThreadDropsTheAssetAndSaysSo) {
  {
    const test::RefusedThreadStarts refusing;
    reload_ir(*shared_, missing("gone.wav"), std::nullopt, std::nullopt, "i-1", std::nullopt);
  }
  EXPECT_FALSE(redownload_in_flight(AssetKind::Ir, "i-1"));
  ASSERT_TRUE(shared_->status_text.get());
  EXPECT_EQ(shared_->status_text.get()->rfind("Failed to re-download Tone3000 asset: failed to spawn thread", 0), 0u)
      << *shared_->status_text.get();
  EXPECT_EQ(server_->request_count(), 0);
  // The next restore tries again.
  open_gate();
  reload_ir(*shared_, missing("gone.wav"), std::nullopt, std::nullopt, "i-1", std::nullopt);
  finish(AssetKind::Ir, "i-1");
  EXPECT_TRUE(shared_->ir_hand_over.has_pending());
}

TEST_F(RedownloadTest, JoiningTheJobPoolsAbortsAStalledTransfer) {
  server_->set_route("/api/v1/models?tone_id=slow&page=1&page_size=25", {.body = "{}", .stall_after = 0});
  reload_model(*shared_, missing("gone.nam"), std::nullopt, std::nullopt, "slow", std::nullopt);
  ASSERT_TRUE(eventually([&] { return server_->request_count() == 1; }));
  join_all_job_pools();
  EXPECT_EQ(redownload_pool().thread_count(), 0u);
  EXPECT_FALSE(redownload_in_flight(AssetKind::Nam, "slow"));
  ASSERT_TRUE(shared_->status_text.get());
  EXPECT_NE(shared_->status_text.get()->find("cancelled"), std::string::npos) << *shared_->status_text.get();
}

// A worker that finishes while the instance is destroyed: the notifier's
// detach (destroy) waits for the host call the worker is making, and after
// it no call reaches the host.
std::atomic<int> g_call_stage{0};

TEST(NotifierDetach, WaitsForAHostCallInProgressAndThenReachesNoHost) {
  clap_host_t host{};
  host.clap_version = CLAP_VERSION;
  host.request_callback = [](const clap_host_t*) {
    g_call_stage.store(1);
    while (g_call_stage.load() != 2) std::this_thread::yield();
  };
  HostNotifier notifier;
  notifier.attach(&host);
  std::thread worker([&] { notifier.post(HostNotifier::kLatencyChanged); });
  while (g_call_stage.load() != 1) std::this_thread::yield();
  std::atomic<bool> detached{false};
  std::thread destroyer([&] {
    notifier.detach();
    detached.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(detached.load());  // still inside the host's call
  g_call_stage.store(2);
  worker.join();
  destroyer.join();
  g_call_stage.store(0);
  notifier.post(HostNotifier::kMarkDirty);
  EXPECT_EQ(g_call_stage.load(), 0);
}

// Through orvane.clap: the module's own job pools and the instance's notifier.
class ModuleRedownloadTest : public RedownloadTest {
 protected:
  bool restore(testhost::Instance& inst, const std::string& reference) {
    const std::string stream = "orvane-modeler-state-v0.3.0\n{\"NAMPath\":\"" + missing("gone.nam") +
                               "\",\"NAMTone3000Ref\":\"" + reference + "\"}";
    testhost::InStream in(stream);
    return inst.state()->load(inst.plugin(), in.clap());
  }
};

// Destroying the instance stops its re-download and waits for it: destroy
// returns within seconds, the worker asks nothing more of the service once
// the listing would answer, and no call reaches the host.
TEST_F(ModuleRedownloadTest, DestroyStopsTheWorkerAndNoCallReachesTheHost) {
  auto module = testhost::Module::load(ORVANE_MODULE_PATH);
  ASSERT_TRUE(module) << module.error();
  testhost::Host host;
  auto inst = testhost::Instance::create(**module, host, "com.orvane.modeler");
  ASSERT_TRUE(inst && inst->init());
  ASSERT_TRUE(restore(*inst, "m-1"));
  ASSERT_TRUE(eventually([&] { return server_->request_count() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  inst.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  open_gate();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server_->request_count(), 1);
  module->reset();
  EXPECT_TRUE(host.no_calls_after_destroy());
}

TEST_F(ModuleRedownloadTest, DestroyAndDeinitDuringAStalledDownloadLeaveNoThread) {
  server_->set_route("/api/v1/models?tone_id=slow&page=1&page_size=25", {.body = "{}", .stall_after = 0});
  auto module = testhost::Module::load(ORVANE_MODULE_PATH);
  ASSERT_TRUE(module) << module.error();
  testhost::Host host;
  auto inst = testhost::Instance::create(**module, host, "com.orvane.modeler");
  ASSERT_TRUE(inst && inst->init());
  const std::size_t before = thread_count();
  ASSERT_TRUE(restore(*inst, "slow"));
  ASSERT_TRUE(eventually([&] { return server_->request_count() == 1; }));
  EXPECT_GT(thread_count(), before);
  inst.reset();
  module->reset();
  EXPECT_TRUE(host.no_calls_after_destroy());
  // What remains is the fake service's thread for the stalled connection.
  EXPECT_EQ(thread_count(), before + 1);
  server_->stop();
  EXPECT_EQ(thread_count(), before - 1);  // its acceptor is gone too
}

}  // namespace
}  // namespace orvane::modeler::tone3000
