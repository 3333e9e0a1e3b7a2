// The model service client's settings and address text operations.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "plugins/modeler/tone3000/callback.h"
#include "plugins/modeler/tone3000/endpoints.h"

namespace orvane::modeler::tone3000 {
namespace {

TEST(AddressText, FillEndpointTemplate) {
  struct Case {
    std::string templ, base, value;
    uint32_t page, page_size;
    std::string want;
  };
  const std::vector<Case> cases = {
      {std::string(kDefaultNamSearchTemplate), "https://b", "rock%20amp", 2, 20,
       "https://b/api/v1/tones/search?query=rock%20amp&page=2&page_size=20"},
      {std::string(kDefaultDownloadTemplate), "https://b", "42", 7, 9,
       "https://b/api/v1/models?tone_id=42&page=1&page_size=25"},
      // The passes run one after another: a base holding "{page}" gets the page.
      {"{base}/x", "https://b/{page}", "", 3, 1, "https://b/3/x"},
      {"{id}-{query}-{other}", "", "v", 0, 0, "v-v-{other}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fill_endpoint_template(c.templ, c.base, c.value, c.page, c.page_size), c.want) << c.templ;
}

TEST(AddressText, AppendQueryParamPicksTheSeparatorAndEncodesTheValue) {
  std::string url = "https://b/p";
  append_query_param(url, "format", "nam");
  append_query_param(url, "architecture", "2");
  append_query_param(url, "creators", "x,y z");
  EXPECT_EQ(url, "https://b/p?format=nam&architecture=2&creators=x%2Cy%20z");
}

TEST(AddressText, PercentEncodeAndDecode) {
  struct Encode {
    std::string in, want;
  };
  for (const Encode& c :
       std::vector<Encode>{{"a b/c~", "a%20b%2Fc~"}, {"\xC3\xA9", "%C3%A9"}, {"", ""}, {"x+y", "x%2By"}}) {
    std::string out = "pre:";
    EXPECT_FALSE(percent_encode(c.in, out, false)) << c.in;
    EXPECT_EQ(out, "pre:" + c.want);
    EXPECT_EQ(percent_encoded(c.in), c.want);
  }
  std::string untouched;
  EXPECT_TRUE(percent_encode("abc-1.2_x~", untouched, true));
  EXPECT_EQ(untouched, "");

  struct Decode {
    std::string in;
    std::optional<std::string> want;
  };
  const std::vector<Decode> decodes = {
      {"a%20b", "a b"},
      {"100%", "100%"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"%%41", "%A"},
      {"a+b", "a+b"},
      {"%c3%A9", "\xC3\xA9"},
      {"%FF", std::nullopt},
      // Raw bytes are checked too, with or without a "%" beside them.
      {"", ""},
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", std::nullopt},
      {"a\xC3", std::nullopt},
      {"\xED\xA0\x80", std::nullopt},
      {"\xC0\xAF", std::nullopt},
      {"\xC3%A9", "\xC3\xA9"},
      {"\xFF%20", std::nullopt},
  };
  for (const Decode& c : decodes) {
    Result<std::string> got = percent_decode(c.in);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.want) << c.in;
  }
}

// A callback query whose key or value is not UTF-8 fails, spelled raw or
// encoded.
TEST(AddressText, CallbackQueryPairsAreUtf8OrFail) {
  struct Case {
    std::string query;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"code=abc&state=x%20y", true},
      {"code=\xC3\xA9", true},
      {"code=\xFF", false},
      {"co\xFE"
       "de=1",
       false},
      {"code=%FF", false},
      {"state=\xE2\x82", false},
  };
  for (const Case& c : cases) {
    Result<QueryPairs> pairs = parse_query_pairs(c.query);
    EXPECT_EQ(pairs.ok(), c.ok) << c.query;
  }
}

TEST(AddressText, JoinUrl) {
  EXPECT_EQ(join_url(std::nullopt, " /a/b/ ", "c"), "a/b/c");
  EXPECT_EQ(join_url(std::string("https://b"), "", ""), "https://b");
  EXPECT_EQ(join_url(std::string("https://b/"), "x", ""), "https://b//x");
  EXPECT_EQ(join_url(std::nullopt, " / ", " "), std::nullopt);
}

TEST(AddressText, JsonValueText) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"42", "42"},
      {"-7", "-7"},
      {"1.5", std::nullopt},
      {"\" x1 \"", " x1 "},
      {"18446744073709551615", "18446744073709551615"},
      {"1e2", std::nullopt},
      {"-0", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[]", std::nullopt},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    Result<json::Value> v = json::parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(json_value_text(*v), want) << text;
  }
}

// No login is stored in these tests (the scratch HOME is empty).
class EndpointSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tone3000-env-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    ::setenv("HOME", home_.c_str(), 1);
    for (const char* name : {kApiBaseVariable, kOAuthBaseVariable, kAccessTokenVariable, kApiKeyVariable,
                             kNamSearchTemplateVariable, kIrSearchTemplateVariable, kNamDownloadTemplateVariable,
                             kIrDownloadTemplateVariable, kCreatedTemplateVariable})
      ::unsetenv(name);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  std::filesystem::path home_;
};

TEST_F(EndpointSettingsTest, DefaultsWithoutSettings) {
  const ServiceEndpoints e = load_service_endpoints();
  EXPECT_EQ(e.api_base, kDefaultServiceBase);
  EXPECT_EQ(e.nam_search_template, kDefaultNamSearchTemplate);
  EXPECT_EQ(e.ir_search_template, kDefaultIrSearchTemplate);
  EXPECT_EQ(e.nam_download_template, kDefaultDownloadTemplate);
  EXPECT_EQ(e.ir_download_template, kDefaultDownloadTemplate);
  EXPECT_EQ(e.created_template, kDefaultCreatedTemplate);
  EXPECT_EQ(e.access_token, std::nullopt);
  EXPECT_TRUE(kDefaultServiceBase.starts_with("https://"));
  EXPECT_EQ(kDefaultServiceBase, "https://" + std::string(kWebHost));
}

TEST_F(EndpointSettingsTest, CredentialFromTheEnvironment) {
  struct Case {
    std::optional<std::string> token, key, want;
  };
  const std::vector<Case> cases = {
      {"  tok \t", std::nullopt, "tok"},
      {std::nullopt, " key ", "key"},
      {"tok", "key", "tok"},
      // A blank token leads to the stored login, never to the key.
      {"   ", "key", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.token)
      ::setenv(kAccessTokenVariable, c.token->c_str(), 1);
    else
      ::unsetenv(kAccessTokenVariable);
    if (c.key)
      ::setenv(kApiKeyVariable, c.key->c_str(), 1);
    else
      ::unsetenv(kApiKeyVariable);
    EXPECT_EQ(load_service_endpoints().access_token, c.want) << c.token.value_or("-") << "/" << c.key.value_or("-");
  }
}

TEST_F(EndpointSettingsTest, BaseAddressesKeepOrDropTheirTrailingSlash) {
  ::setenv(kApiBaseVariable, "https://api.example/", 1);
  ::setenv(kOAuthBaseVariable, "https://auth.example///", 1);
  ::setenv(kIrSearchTemplateVariable, "", 1);
  const ServiceEndpoints e = load_service_endpoints();
  EXPECT_EQ(fill_endpoint_template(e.nam_download_template, e.api_base, "1", 1, 25),
            "https://api.example//api/v1/models?tone_id=1&page=1&page_size=25");
  EXPECT_EQ(oauth_base_url(), "https://auth.example");
  EXPECT_EQ(e.ir_search_template, "");
  // A value that is not UTF-8 counts as unset.
  ::setenv(kApiBaseVariable, "https://\xFF", 1);
  EXPECT_EQ(load_service_endpoints().api_base, kDefaultServiceBase);
}

}  // namespace
}  // namespace orvane::modeler::tone3000
