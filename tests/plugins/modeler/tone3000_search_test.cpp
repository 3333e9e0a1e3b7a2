// Searches and listings against a fake service: the request addresses,
// fallback addresses and the hint, and the failure texts.
#include <stdlib.h>

#include "plugins/modeler/tone3000/search.h"
#include "plugins/modeler/tone3000_fixture.h"

namespace orvane::modeler::tone3000 {
namespace {

using SearchTest = FakeServiceTest;

std::vector<std::string> targets(const test::TlsServer& server) {
  std::vector<std::string> out;
  for (const test::TlsRequest& r : server.requests()) out.push_back(r.target);
  return out;
}

TEST_F(SearchTest, NamSearchAddressCarriesGearFormatAndFilters) {
  server_->set_handler(
      [](const test::TlsRequest&) { return test::TlsRoute{.body = R"({"items":[{"id":"t1"}],"page":2,"total":21})"}; });
  Result<ResultPage> page =
      search_tones(AssetKind::Nam, "rock amp", 2, std::string("amp_pedal"), SearchFilters{{"a", "b"}, {}, {"x", "y"}});
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->results.size(), 1u);
  EXPECT_EQ(page->results[0].id, "t1");
  EXPECT_EQ(std::tuple(page->page, page->total_pages, page->total), std::tuple(2u, 1u, 21u));
  EXPECT_EQ(targets(*server_),
            std::vector<std::string>{"/api/v1/tones/search?query=rock%20amp&page=2&page_size=20"
                                     "&gears=amp_pedal&format=nam&architecture=2&tags=a_b&creators=x%2Cy"});
}

TEST_F(SearchTest, IrSearchAddsNoNamParameters) {
  server_->set_handler([](const test::TlsRequest&) { return test::TlsRoute{.body = "[]"}; });
  Result<ResultPage> page = ir_search_job({.query = "q", .gear = std::string("amp"), .page = 1});
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->results.empty());
  EXPECT_EQ(targets(*server_), std::vector<std::string>{"/api/v1/tones/search?query=q&format=ir&page=1&page_size=20"});
}

TEST_F(SearchTest, OldNamesPathFallsBackToNamsAndHintsWhenEverythingFails) {
  ::setenv("TONE3000_NAM_SEARCH_ENDPOINT_TEMPLATE", "{base}/api/v1/names/search?query={query}&page={page}", 1);
  server_->set_route("/api/v1/nams/search?query=q&page=1&format=nam&architecture=2", {.body = R"([{"id":"ok"}])"});
  Result<ResultPage> found = search_tones(AssetKind::Nam, "q", 1, std::nullopt, {});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->results.at(0).id, "ok");
  EXPECT_EQ(server_->request_count(), 2);

  Result<ResultPage> failed = search_tones(AssetKind::Nam, "none", 1, std::nullopt, {});
  ASSERT_FALSE(failed);
  const std::string primary = base() + "/api/v1/names/search?query=none&page=1&format=nam&architecture=2";
  const std::string fallback = base() + "/api/v1/nams/search?query=none&page=1&format=nam&architecture=2";
  EXPECT_EQ(failed.error(), "Tone3000 request failed for '" + primary + "': status code 404; fallback '" + fallback +
                                "' also failed: Tone3000 request failed for '" + fallback +
                                "': status code 404. Hint: check TONE3000_NAM_SEARCH_ENDPOINT_TEMPLATE. Did you mean "
                                "'/api/v1/nams/search'?");
  // An IR search failing the same way gets no hint.
  ::setenv("TONE3000_IR_SEARCH_ENDPOINT_TEMPLATE", "{base}/api/v1/names/search?q={query}", 1);
  Result<ResultPage> ir = search_tones(AssetKind::Ir, "none", 1, std::nullopt, {});
  ASSERT_FALSE(ir);
  EXPECT_EQ(ir.error().find("Hint"), std::string::npos);
}

// The service's own hosts, reached through a proxy that refuses every
// connection: nothing leaves the machine, and the failure text lists the
// addresses tried in order.
TEST_F(SearchTest, HostSwappedFallbacksInOrderWithoutRepeats) {
  for (const char* name : {"NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy"})
    ::unsetenv(name);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("TONE3000_API_BASE_URL", "https://www.tone3000.com", 1);
  ::setenv("TONE3000_NAM_SEARCH_ENDPOINT_TEMPLATE", "{base}/api/v1/names/search?query={query}", 1);
  Result<ResultPage> failed = search_tones(AssetKind::Nam, "q", 1, std::nullopt, {});
  ASSERT_FALSE(failed);
  const std::string tail = "?query=q&format=nam&architecture=2";
  const std::vector<std::string> tried = {
      "https://www.tone3000.com/api/v1/names/search" + tail,
      "https://www.tone3000.com/api/v1/nams/search" + tail,
      "https://api.tone3000.com/api/v1/names/search" + tail,
      "https://api.tone3000.com/api/v1/nams/search" + tail,
  };
  std::size_t at = 0;
  for (const std::string& address : tried) {
    const std::size_t hit = failed.error().find("'" + address + "'", at);
    ASSERT_NE(hit, std::string::npos) << address << "\n" << failed.error();
    at = hit + 1;
  }
  EXPECT_EQ(std::count(failed.error().begin(), failed.error().end(), ';'), 3);

  // Created tones: the one host-swapped fallback; the swapped-back address
  // (the primary) is not tried again.
  ::setenv("TONE3000_ACCESS_TOKEN", "t", 1);
  Result<ResultPage> created = list_created_tones(AssetKind::Ir, "", 1);
  ASSERT_FALSE(created);
  EXPECT_EQ(std::count(created.error().begin(), created.error().end(), ';'), 1);
  EXPECT_NE(created.error().find("fallback 'https://api.tone3000.com/"), std::string::npos) << created.error();
}

TEST_F(SearchTest, RepliesThatAreNotJsonFailAtOnce) {
  server_->set_handler([](const test::TlsRequest&) { return test::TlsRoute{.body = "<html>"}; });
  ::setenv("TONE3000_ACCESS_TOKEN", "t", 1);
  struct Case {
    std::function<Result<int>()> run;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {[] {
         auto r = search_tones(AssetKind::Nam, "q", 1, std::nullopt, {});
         return r ? Result<int>(0) : Error{r.error()};
       },
       "Tone3000 search response is not valid JSON: "},
      {[] {
         auto r = list_created_tones(AssetKind::Nam, "q", 1);
         return r ? Result<int>(0) : Error{r.error()};
       },
       "Tone3000 created-tones response is not valid JSON: "},
      {[] {
         auto r = fetch_taxonomy(TaxonomyKind::Tags, 25, std::nullopt);
         return r ? Result<int>(0) : Error{r.error()};
       },
       "Tone3000 taxonomy response is not valid JSON: "},
  };
  for (const Case& c : cases) {
    const int before = server_->request_count();
    Result<int> r = c.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().substr(0, c.prefix.size()), c.prefix);
    EXPECT_EQ(server_->request_count(), before + 1);
  }
}

TEST_F(SearchTest, CreatedTonesNeedALoginAndSendNothingWithout) {
  Result<ResultPage> r = nam_search_job({.query = "q", .page = 1, .mine = true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Log in with Tone3000 OAuth to list your tones");
  EXPECT_EQ(server_->request_count(), 0);

  ::setenv("TONE3000_ACCESS_TOKEN", "t", 1);
  server_->set_handler([](const test::TlsRequest&) {
    return test::TlsRoute{.body = R"({"items":[{"id":"i","format":"ir"},{"id":"n","format":"nam"}]})"};
  });
  Result<ResultPage> mine = nam_search_job({.query = "q", .gear = std::string("g"), .page = 3, .mine = true});
  ASSERT_TRUE(mine) << mine.error();
  ASSERT_EQ(mine->results.size(), 1u);
  EXPECT_EQ(mine->results[0].id, "n");
  EXPECT_EQ(targets(*server_).back(), "/api/v1/tones/created?page=3&page_size=20&query=q&format=nam");
  EXPECT_EQ(server_->requests().back().header("Authorization"), "Bearer t");
}

TEST_F(SearchTest, ModelsTryTheArchitectureAddressThenThePlainOne) {
  server_->set_route("/api/v1/models?tone_id=a%20b&page=1&page_size=25&architecture=2", {.body = R"({"data":[]})"});
  server_->set_route("/api/v1/models?tone_id=a%20b&page=1&page_size=25",
                     {.body = R"({"data":[{"url":"https://x/m.nam"}]})"});
  const std::vector<ToneModel> models = models_job({"a b", AssetKind::Nam});
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].url, "https://x/m.nam");
  EXPECT_EQ(server_->request_count(), 2);
  EXPECT_TRUE(list_tone_models({"missing", AssetKind::Ir}).empty());
  EXPECT_EQ(server_->request_count(), 3);
}

TEST_F(SearchTest, TaxonomiesStopAtTheFirstFailureAndCreatorSearchUsesItsQuery) {
  ::setenv("TONE3000_API_BASE_URL", (base() + "//").c_str(), 1);
  server_->set_route("/api/v1/tags?sort=tones&page=1&page_size=25", {.body = R"([{"name":"t"}])"});
  server_->set_route("/api/v1/users?sort=tones&page=1&page_size=10", {.body = R"([{"username":"u"}])"});
  Result<Taxonomies> lists = filter_lists_job();
  ASSERT_FALSE(lists);
  EXPECT_NE(lists.error().find("/api/v1/makes?sort=tones&page=1&page_size=25': status code 404"), std::string::npos)
      << lists.error();
  EXPECT_EQ(server_->request_count(), 2);  // users never asked

  Result<std::vector<TaxonomyEntry>> spaces = creator_search_job("   ");
  ASSERT_TRUE(spaces) << spaces.error();
  EXPECT_EQ(spaces->at(0).value, "u");
  EXPECT_EQ(targets(*server_).back(), "/api/v1/users?sort=tones&page=1&page_size=10");

  server_->set_route("/api/v1/users?sort=tones&page=1&page_size=10&query=al%20x", {.body = R"([{"username":"al"}])"});
  Result<std::vector<TaxonomyEntry>> named = creator_search_job(" al x ");
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->at(0).value, "al");
}

TEST(AlternateHost, SwapsTheFirstOccurrenceOfEitherHost) {
  EXPECT_EQ(alternate_host_url("https://api.tone3000.com/x?u=https://www.tone3000.com/"),
            "https://www.tone3000.com/x?u=https://www.tone3000.com/");
  EXPECT_EQ(alternate_host_url("https://www.tone3000.com/x"), "https://api.tone3000.com/x");
  EXPECT_EQ(alternate_host_url("https://www.tone3000.com"), std::nullopt);
  EXPECT_EQ(alternate_host_url("https://elsewhere/x"), std::nullopt);
}

}  // namespace
}  // namespace orvane::modeler::tone3000
