// Downloads into the per-user cache against a fake service: following JSON
// replies to the file, the file names, the cache directory, and the editor's
// download job loading what it fetched.
#include <stdlib.h>

#include "plugins/modeler/model_writer.h"
#include "plugins/modeler/tone3000/downloads.h"
#include "plugins/modeler/tone3000_fixture.h"

namespace orvane::modeler::tone3000 {
namespace {

namespace fs = std::filesystem;

json::Value parsed(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value{};
}

TEST(DownloadUrl, FoundByKeyThenListsThenDataOrResult) {
  struct Case {
    const char* reply;
    AssetKind kind;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {R"({"data":{"items":[{"platform":"IR","url":"u1"},{"platform":"nam","url":"u2"}]}})", AssetKind::Nam, "u2"},
      {R"({"data":{"items":[{"platform":"IR","url":"u1"},{"platform":"nam","url":"u2"}]}})", AssetKind::Ir, "u1"},
      // Without a matching platform the first element with an address wins.
      {R"([{"x":1},{"platform":"other","fileUrl":"f"}])", AssetKind::Nam, "f"},
      {R"({"model_url":"","url":"u"})", AssetKind::Nam, "u"},
      {R"({"model_url":5})", AssetKind::Nam, std::nullopt},
      // A present "data" is followed even when it leads nowhere; "result" is then never read.
      {R"({"data":"text","result":{"url":"r"}})", AssetKind::Nam, std::nullopt},
      {R"({"result":{"result":{"assetUrl":"deep"}}})", AssetKind::Ir, "deep"},
      {R"({"results":[{"data":{"download_url":"in-list"}}]})", AssetKind::Ir, "in-list"},
  };
  for (const Case& c : cases) EXPECT_EQ(find_download_url(c.kind, parsed(c.reply)), c.want) << c.reply;
  EXPECT_TRUE(is_nam_model_json(parsed(R"({"version":"0.5","metadata":null})")));
  EXPECT_FALSE(is_nam_model_json(parsed(R"({"version":"0.5","metadata":"x"})")));
  EXPECT_FALSE(is_nam_model_json(parsed(R"({"metadata":{}})")));
}

TEST(CacheNames, SanitizedReferencesAndPictures) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Tone 42/A", "Tone_42_A"}, {"///", "asset"},      {"\xC3\xA9", "asset"}, {"_x_", "x"},
      {"a-b_c9", "a-b_c9"},       {"x\xC3\xA9y", "x_y"}, {"", "asset"},
  };
  for (const auto& [reference, want] : cases) EXPECT_EQ(sanitized_reference(reference), want) << reference;
  EXPECT_EQ(cache_file_name(AssetKind::Nam, "Tone 42/A", 1234), "tone3000-model-Tone_42_A-1234.nam");
  EXPECT_EQ(cache_file_name(AssetKind::Ir, "", 5), "tone3000-ir-asset-5.wav");
  EXPECT_EQ(picture_file_name("a-b_c.1"), "tone3000-picture-a_b_c_1");
  EXPECT_EQ(picture_file_name(""), "tone3000-picture");
}

using DownloadTest = FakeServiceTest;

TEST_F(DownloadTest, CacheDirectoryFollowsAnAbsoluteXdgCacheHomeElseHome) {
  Result<fs::path> xdg = download_cache_dir();
  ASSERT_TRUE(xdg) << xdg.error();
  EXPECT_EQ(*xdg, dir_ / "cache" / "orvane" / "tone3000");
  EXPECT_TRUE(fs::is_directory(*xdg));
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
  Result<fs::path> home = download_cache_dir();
  ASSERT_TRUE(home) << home.error();
  EXPECT_EQ(*home, dir_ / "home" / ".cache" / "orvane" / "tone3000");
  // A file where the directory must go.
  ::setenv("XDG_CACHE_HOME", (dir_ / "blocked").c_str(), 1);
  std::ofstream(dir_ / "blocked") << "x";
  Result<fs::path> blocked = download_cache_dir();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind(
                "Failed to create Tone3000 cache directory '" + (dir_ / "blocked").string() + "/orvane/tone3000': ", 0),
            0u)
      << blocked.error();
}

TEST_F(DownloadTest, ReplyFollowingAndWhatIsStored) {
  const std::string model = testing::ModelWriter(3).linear(4, true);
  server_->set_route("/chain1", {.body = R"({"url":")" + base() + R"(/chain2"})"});
  server_->set_route("/chain2", {.body = R"({"data":{"url":")" + base() + R"(/chain3"}})"});
  server_->set_route("/chain3", {.body = R"([{"url":")" + base() + R"(/file"}])"});
  server_->set_route("/file", {.body = "binary"});
  server_->set_route("/model-json", {.body = model});
  server_->set_route("/broken-json", {.body = "  {not json"});
  server_->set_route("/empty", {.body = ""});
  server_->set_route("/no-url", {.body = R"({"items":[]})"});
  struct Case {
    std::string path;
    AssetKind kind;
    std::optional<std::string> stored;  // none: the failure below
    std::string failure;
    int requests;
  };
  const std::vector<Case> cases = {
      {"/chain2", AssetKind::Nam, "binary", "", 3},
      {"/chain1", AssetKind::Nam, std::nullopt, "Tone3000 download redirection depth exceeded", 3},
      {"/model-json", AssetKind::Nam, model, "", 1},
      {"/model-json", AssetKind::Ir, std::nullopt, "Tone3000 returned JSON without a downloadable binary URL", 1},
      {"/broken-json", AssetKind::Ir, "  {not json", "", 1},
      {"/empty", AssetKind::Ir, "", "", 1},
      {"/no-url", AssetKind::Nam, std::nullopt, "Tone3000 returned JSON without a downloadable binary URL", 1},
      {"/missing", AssetKind::Nam, std::nullopt,
       "Tone3000 request failed for '" + base() + "/missing': status code 404", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const int before = server_->request_count();
    Result<fs::path> got = download_to_cache(c.kind, base() + c.path);
    EXPECT_EQ(server_->request_count() - before, c.requests);
    if (!c.stored) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.failure);
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    std::ifstream in(*got, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *c.stored);
    const std::string name = got->filename().string();
    const std::string prefix =
        c.kind == AssetKind::Nam ? "tone3000-model-https___localhost_" : "tone3000-ir-https___localhost_";
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
  }
  // Only finished files under their final names: no temporary is left.
  for (const fs::directory_entry& e : fs::directory_iterator(dir_ / "cache" / "orvane" / "tone3000"))
    EXPECT_EQ(e.path().filename().string().rfind("tone3000-", 0), 0u) << e.path();
}

TEST_F(DownloadTest, ServiceIdGoesThroughTheTemplateWithTheCredential) {
  ::setenv("TONE3000_ACCESS_TOKEN", "tok", 1);
  ::setenv("TONE3000_IR_DOWNLOAD_ENDPOINT_TEMPLATE", "{base}/ir?id={id}", 1);
  server_->set_route("/ir?id=HTTPS%3A%2F%2Fx", {.body = R"({"data":[{"platform":"ir","download_url":")" +
                                                        other_origin() + R"(/cdn/cab.wav"}]})"});
  server_->set_route("/cdn/cab.wav", {.body = "RIFF"});
  // Upper-case scheme: an id, not an address.
  Result<fs::path> got = download_to_cache(AssetKind::Ir, "HTTPS://x");
  ASSERT_TRUE(got) << got.error();
  const std::vector<test::TlsRequest> seen = server_->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  // The file's address came from a reply and names another origin.
  EXPECT_EQ(seen[1].header("Authorization"), std::nullopt);
  EXPECT_EQ(seen[1].header("X-API-Key"), std::nullopt);
}

TEST_F(DownloadTest, OversizedAssetFailsWithItsCap) {
  server_->set_route("/big", {.body = "x", .declared_length = (256u << 20) + 1});
  Result<fs::path> got = download_to_cache(AssetKind::Nam, base() + "/big");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "Failed to read Tone3000 response body from '" + base() + "/big': body larger than 268435456 bytes");
  EXPECT_FALSE(fs::exists(dir_ / "cache" / "orvane"));
}

TEST_F(DownloadTest, DownloadJobLoadsWithTheDirtyMarkOrReportsTheFailure) {
  const std::string model = testing::ModelWriter(3).linear(4, true);
  server_->set_route("/m.nam", {.body = model});
  std::shared_ptr<ModelerShared> shared = modeler_new_shared_state();
  download_model_job({base() + "/m.nam", std::string("Lead"), std::nullopt, std::string("On service"), shared});
  EXPECT_EQ(shared->status_text.get(), std::nullopt);
  EXPECT_TRUE(shared->model_hand_over.has_pending());
  EXPECT_EQ(shared->model_display_name.get(), "Lead");
  EXPECT_EQ(shared->model_tone3000_ref.get(), base() + "/m.nam");
  EXPECT_EQ(shared->model_tone3000_name.get(), "On service");
  EXPECT_EQ(fs::path(shared->model_path.get()).parent_path(), dir_ / "cache" / "orvane" / "tone3000");

  download_ir_job({base() + "/gone.wav", std::nullopt, std::nullopt, std::nullopt, shared});
  EXPECT_EQ(shared->status_text.get(), "Tone3000 request failed for '" + base() + "/gone.wav': status code 404");
  EXPECT_EQ(shared->ir_path.get(), "");
}

}  // namespace
}  // namespace orvane::modeler::tone3000
