// The lenient readers of the model service's replies.
#include <gtest/gtest.h>

#include "plugins/modeler/tone3000/replies.h"

namespace orvane::modeler::tone3000 {
namespace {

json::Value parsed(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value{};
}

std::string ids(const std::vector<ToneResult>& tones) {
  std::string out;
  for (const ToneResult& t : tones) out += t.id + "|";
  return out;
}

TEST(ToneReplies, ListIsFoundWhereverTheEndpointPutsIt) {
  struct Case {
    const char* reply;
    const char* want;
  };
  const std::vector<Case> cases = {
      {R"([{"id":"a"},{"id":"b"}])", "a|b|"},
      {R"({"data":{"items":[{"id":"d"}]}})", "d|"},
      {R"({"items":[],"results":[{"id":"r"}]})", "r|"},
      {R"({"items":[{"x":1}],"data":[{"id":"c"}]})", "c|"},
      {R"({"items":{"id":"no"}})", ""},
      {R"("text")", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(read_tone_results(parsed(c.reply))), c.want) << c.reply;
}

TEST(ToneReplies, FieldsComeFromTheFirstPresentKey) {
  struct Case {
    const char* item;
    std::optional<std::string> id, name, creator, picture;
  };
  const std::vector<Case> cases = {
      // A present but unusable id is not replaced by a later key.
      {R"({"id":null,"slug":"s"})", std::nullopt, {}, {}, {}},
      {R"({"id":1.5,"slug":"s"})", std::nullopt, {}, {}, {}},
      {R"({"id":42})", "42", "42", {}, {}},
      {R"({"id":-7,"title":" T "})", "-7", "T", {}, {}},
      // "name" is present but no text: the identifier stands in, no number is converted.
      {R"({"id":"a1","name":5,"title":"Clean"})", "a1", "a1", {}, {}},
      {R"({"id":"x","name":"   "})", "x", "", {}, {}},
      {R"({"name":"   "})", std::nullopt, {}, {}, {}},
      {R"({"name":" n "})", "n", "n", {}, {}},
      {R"({"id":"x","user":{"username":"  "},"author":" Kim "})", "x", "x", "Kim", {}},
      {R"({"id":"x","user":"bob"})", "x", "x", std::nullopt, std::nullopt},
      {R"({"id":"x","images":[],"user":{"avatar_url":"u"}})", "x", "x", {}, "u"},
      {R"({"id":"x","images":[""],"user":{"avatar_url":""},"cover":" c "})", "x", "x", {}, " c "},
      {R"({"id":"x","images":["i"],"picture":"p"})", "x", "x", {}, "i"},
      {R"({"id":"x","image_url":"last","artwork":"first"})", "x", "x", {}, "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const std::vector<ToneResult> got = read_tone_results(parsed(std::string("[") + c.item + "]"));
    if (!c.id) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, *c.id);
    EXPECT_EQ(got[0].name, *c.name);
    EXPECT_EQ(got[0].creator, c.creator);
    EXPECT_EQ(got[0].picture_url, c.picture);
    EXPECT_TRUE(got[0].models.empty());
  }
}

TEST(ToneReplies, AtMostTwentyInReplyOrder) {
  std::string reply = "[";
  for (int i = 0; i < 35; ++i) reply += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + "}";
  const std::vector<ToneResult> got = read_tone_results(parsed(reply + "]"));
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got.front().id, "0");
  EXPECT_EQ(got.back().id, "19");
}

TEST(ToneReplies, CreatedTonesKeepTheAskedFormat) {
  const json::Value irs = parsed(R"({"items":[{"id":"a","format":"ir"},{"id":"b","format":"IR"}],
                                     "data":[{"id":"c"},{"id":"d","format":"nam "}]})");
  EXPECT_EQ(ids(read_created_tone_results(irs, AssetKind::Ir)), "a|b|");
  // No NAM item under "items": the next candidate is read.
  EXPECT_EQ(ids(read_created_tone_results(irs, AssetKind::Nam)), "c|");
  EXPECT_FALSE(matches_asset_format(parsed(R"({"format":"nam "})"), AssetKind::Nam));
  EXPECT_TRUE(matches_asset_format(parsed(R"({"format":7})"), AssetKind::Ir));
}

TEST(ToneReplies, Pagination) {
  struct Case {
    const char* reply;
    uint32_t page, total_pages, total;
  };
  const std::vector<Case> cases = {
      {"{}", 1, 1, 0},
      {R"({"page":2.0,"total_pages":3,"total":-1})", 1, 3, 0},
      {R"({"page":4294967298,"total_pages":"5","total":55})", 2, 1, 55},
      {R"([{"page":9}])", 1, 1, 0},
  };
  for (const Case& c : cases) {
    const ResultPage p = read_pagination(parsed(c.reply));
    EXPECT_EQ(std::tuple(p.page, p.total_pages, p.total), std::tuple(c.page, c.total_pages, c.total)) << c.reply;
  }
}

TEST(TaxonomyReplies, EntriesOfEachKind) {
  const std::vector<TaxonomyEntry> users =
      read_taxonomy_entries(parsed(R"({"data":[{"username":" bob ","display_name":"","tones_count":3},
                         {"username":"al","display_name":" Al ","models_count":4},
                         {"username":"  "},{"name":"not a user"}]})"),
                            TaxonomyKind::Users);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(std::tuple(users[0].label, users[0].value, users[0].count), std::tuple("bob", "bob", 3u));
  EXPECT_EQ(std::tuple(users[1].label, users[1].value, users[1].count), std::tuple("Al", "al", 4u));

  const std::vector<TaxonomyEntry> tags = read_taxonomy_entries(
      parsed(R"([{"name":"t","tones_count":"x","models_count":9},{"name":"u","display_name":"U","models_count":9}])"),
      TaxonomyKind::Tags);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].count, 0u);
  EXPECT_EQ(std::tuple(tags[1].label, tags[1].count), std::tuple("u", 9u));
}

TEST(ModelReplies, AddressKindNameAndDuplicates) {
  struct Case {
    const char* item;
    AssetKind kind;
    std::optional<std::string> name, url;
  };
  const std::vector<Case> cases = {
      {R"({"platform":"IR","url":"https://x/a.nam"})", AssetKind::Ir, "Untitled", "https://x/a.nam"},
      {R"({"url":" https://x/A.WAV?sig=1 ","title":"t"})", AssetKind::Ir, "t", "https://x/A.WAV?sig=1"},
      {R"({"url":"https://x/a.wav"})", AssetKind::Nam, std::nullopt, std::nullopt},
      {R"({"platform":"nam","model_url":"","url":"https://x/a.nam"})", AssetKind::Nam, std::nullopt, std::nullopt},
      {R"({"name":["x"],"title":"t","file_url":"f.nam"})", AssetKind::Nam, "Untitled", "f.nam"},
      {R"({"id":12,"download_url":"d.nam"})", AssetKind::Nam, "12", "d.nam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const std::vector<ToneModel> got = read_tone_models(parsed(std::string("[") + c.item + "]"), c.kind);
    if (!c.url) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, *c.name);
    EXPECT_EQ(got[0].url, *c.url);
  }
  EXPECT_EQ(
      read_tone_models(parsed(R"({"data":[{"url":"a.nam","name":"1"},{"url":"a.nam","name":"2"}]})"), AssetKind::Nam)
          .size(),
      1u);
}

}  // namespace
}  // namespace orvane::modeler::tone3000
