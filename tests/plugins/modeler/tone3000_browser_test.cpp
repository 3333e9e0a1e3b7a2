// The modeler editor's browser against a fake service: its tasks run on an
// executor as the window's runtime runs them, every message applied to the
// editor on the test's thread. A page of results with pictures and
// variations, a download that loads, the gear text, and a service that never
// answers: the editor keeps going, and closing and the library's teardown
// end every worker.
#include <thread>

#include "common/base/jobs.h"
#include "plugins/modeler/job_pools.h"
#include "plugins/modeler/editor/editor.h"
#include "plugins/modeler/editor_driver.h"
#include "plugins/modeler/model_writer.h"
#include "plugins/modeler/tone3000/session.h"
#include "plugins/modeler/tone3000_fixture.h"

namespace orvane::modeler::tone3000 {
namespace {

using Message = ModelerEditor::Message;
using Clock = std::chrono::steady_clock;

using Driver = testing::EditorDriver;

class BrowserTest : public FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    OAuthSession session;
    session.client_id = "pk_test";
    session.access_token = "test-token";
    ASSERT_TRUE(save_oauth_session(session));
  }
  void TearDown() override {
    editor_work_pool().join();
    FakeServiceTest::TearDown();
  }

  // A page of 20 tones, each with a picture and two variations.
  void serve_catalogue() {
    const std::string png = picture_png();
    const std::string b = base();
    server_->set_handler([b, png](const test::TlsRequest& r) -> test::TlsRoute {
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
      if (r.target.find("/models") != std::string::npos)
        return {.body = "{\"data\":[{\"name\":\"Crunch\",\"model_url\":\"" + b +
                        "/m/crunch.nam\"},"
                        "{\"name\":\"Lead\",\"model_url\":\"" +
                        b + "/m/lead.nam\"}]}"};
      if (r.target == "/m/crunch.nam") return {.body = testing::ModelWriter(3).linear(4, true)};
      return {.status = 404};
    });
  }

  static std::string picture_png() {
    // A 1x1 PNG, stored (no compression needed for one pixel).
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
        0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
        0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
  }

  std::vector<std::string> search_targets() const {
    std::vector<std::string> out;
    for (const test::TlsRequest& r : server_->requests())
      if (r.target.rfind("/api/v1/tones/search", 0) == 0) out.push_back(r.target);
    return out;
  }
};

TEST_F(BrowserTest, ASearchFillsTwentyRowsAndAVariationDownloadsAndLoads) {
  serve_catalogue();
  auto shared = modeler_new_shared_state();
  Driver d;
  {
    ModelerEditor editor(shared);
    editor.set_picture_scale(2.0f);
    d.run(editor.boot_task());
    ASSERT_TRUE(d.pump(editor, [&] { return editor.logged_in && !editor.filters_loading; }));

    editor.update(gui::GearToggled{gui::Gear::Pedal, true});
    editor.update(gui::QueryChanged{false, " plexi "});
    d.run(editor.update(gui::Search{false}));
    const auto complete = [&] {
      if (editor.nam.results.size() != 20) return false;
      for (size_t i = 0; i < 20; ++i)
        if (!editor.nam.pictures[i] || editor.nam.results[i].variations.size() != 2) return false;
      return true;
    };
    ASSERT_TRUE(d.pump(editor, complete));
    EXPECT_EQ(editor.nam.total_pages, 3u);
    EXPECT_EQ(editor.status, std::nullopt);
    // Scaled once to the 40 x 40 cell at scale 2, and cached under the tone.
    EXPECT_EQ(std::pair(editor.nam.pictures[0]->width, editor.nam.pictures[0]->height), std::pair(1u, 1u));
    ASSERT_TRUE(editor.nam.picture_paths[7]);
    EXPECT_EQ(std::filesystem::path(*editor.nam.picture_paths[7]).filename(), "tone3000-picture-t7");
    const std::vector<std::string> searches = search_targets();
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_NE(searches[0].find("query=plexi&"), std::string::npos) << searches[0];
    EXPECT_NE(searches[0].find("gears=amp_pedal"), std::string::npos) << searches[0];

    // Choosing "Crunch" of the fourth tone.
    const gui::ToneResult& r = editor.nam.results[3];
    d.run(editor.update(gui::Download{false, editor.nam.picture_paths[3],
                                      gui::tone3000_name_of(r.creator, r.title, r.variations[0].name),
                                      r.variations[0].reference, r.title}));
    EXPECT_EQ(editor.status, "Downloading NAM...");
    ASSERT_TRUE(d.pump(editor, [&] { return !editor.status; }));
    EXPECT_EQ(editor.error, std::nullopt);
    EXPECT_EQ(shared->model_display_name.get(), "Tone 3");
    EXPECT_EQ(shared->model_tone3000_name.get(), "Tone 3/Crunch");
    EXPECT_EQ(shared->model_picture_path.get(), *editor.nam.picture_paths[3]);
    EXPECT_TRUE(shared->model_hand_over.has_pending());
    EXPECT_EQ(editor.nam.download, base() + "/m/crunch.nam");
  }
}

// Every request stalls: the editor's update never waits, a new search still
// starts, closing returns at once, and the library's teardown aborts and
// joins every worker within seconds.
TEST_F(BrowserTest, AStalledServiceNeitherHoldsTheWindowNorOutlivesTheLibrary) {
  server_->set_handler([](const test::TlsRequest&) { return test::TlsRoute{.body = "{}", .stall_after = 0}; });
  auto shared = modeler_new_shared_state();
  Driver d;
  auto editor = std::make_unique<ModelerEditor>(shared);
  editor->logged_in = true;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    d.run(editor->update(gui::Search{false}));
    d.run(editor->update(gui::SearchCreators{}));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
  }
  // Each search cancels the one before it: those cancelled before their
  // request went out never reach the service, the rest stall there with the
  // last one.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (server_->request_count() < 1 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(server_->request_count(), 1);
  EXPECT_LE(server_->request_count(), 6);
  EXPECT_GE(editor->gate()->running(), 1u);
  EXPECT_LE(editor->gate()->running(), 6u);
  EXPECT_EQ(editor->status, "Searching NAM...");

  const auto closing = Clock::now();
  editor.reset();
  EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(100));
  const auto joining = Clock::now();
  editor_work_pool().join();
  EXPECT_LT(Clock::now() - joining, std::chrono::seconds(5));
  EXPECT_EQ(editor_work_pool().thread_count(), 0u);
}

}  // namespace
}  // namespace orvane::modeler::tone3000
