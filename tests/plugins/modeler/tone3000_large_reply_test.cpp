// Replies far larger than any real answer, from a loopback service: a search
// or a lookup stops reading at the JSON answers' cap, and a download whose
// body looks like JSON but is too long to be an answer is never parsed: an
// object is the model file itself, anything else an error. Each costs about
// its own bytes, not the gigabytes a parsed tree of them took.
#include <stdlib.h>

#include <fstream>

#include "host/resident_memory.h"
#include "plugins/modeler/tone3000/downloads.h"
#include "plugins/modeler/tone3000/search.h"
#include "plugins/modeler/tone3000_fixture.h"

namespace orvane::modeler::tone3000 {
namespace {

namespace fs = std::filesystem;

using LargeReplyTest = FakeServiceTest;

constexpr size_t kReplyBytes = 64'000'000;

// `open`, then ",0" up to `length` bytes in all with `close`.
std::string zeros(std::string_view open, std::string_view close, size_t length) {
  std::string text(open);
  text.reserve(length);
  text += '0';
  while (text.size() + 2 + close.size() <= length) text += ",0";
  text += close;
  return text;
}

template <typename F>
uint64_t peak_of(F&& call) {
  const uint64_t before = testhost::resident_bytes();
  testhost::reset_peak();
  call();
  return testhost::peak_above(before);
}

TEST_F(LargeReplyTest, ASearchStopsReadingAtTheAnswersCap) {
  server_->set_handler(
      [body = zeros("[", "]", kReplyBytes)](const test::TlsRequest&) { return test::TlsRoute{.body = body}; });
  Result<ResultPage> page = Result<ResultPage>(Error{""});
  const uint64_t extra = peak_of([&] { page = search_tones(AssetKind::Nam, "amp", 1, std::nullopt, {}); });
  ASSERT_FALSE(page);
  EXPECT_NE(page.error().find("body larger than 4194304 bytes"), std::string::npos) << page.error();
  // The server in this process copies the body for each answer it sends (two
  // copies); the client holds at most its cap.
  EXPECT_LT(extra, 3 * kReplyBytes);
  std::printf("64 MB search reply: %.1f MB above the resident size before\n", static_cast<double>(extra) / 1e6);
}

TEST_F(LargeReplyTest, ADownloadTooLongForAnAnswerIsAFileOrAnError) {
  const std::string object = zeros(R"({"version":"0.5.4","metadata":{},"weights":[)", "]}", kReplyBytes);
  const std::string size = std::to_string(object.size());
  server_->set_route("/array", {.body = zeros("[", "]", object.size())});
  server_->set_route("/object", {.body = object});
  struct Case {
    const char* path;
    AssetKind kind;
    bool stored;
    std::string failure;
  };
  const Case cases[] = {
      {"/array", AssetKind::Nam, false,
       "Tone3000 returned a reply too large to be an answer (" + size + " bytes) and not a model"},
      {"/object", AssetKind::Ir, false,
       "Tone3000 returned a reply too large to be an answer (" + size + " bytes) and not an impulse response"},
      {"/object", AssetKind::Nam, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<fs::path> got = Result<fs::path>(Error{""});
    const uint64_t extra = peak_of([&] { got = download_to_cache(c.kind, base() + c.path); });
    if (c.stored) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(fs::file_size(*got), object.size());
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.failure);
    }
    // The server's two copies, the body and the buffers it grew through
    // (which AddressSanitizer keeps resident a while after they are freed),
    // never a tree of it: that took 4.3 GB.
    EXPECT_LT(extra, 8 * kReplyBytes);
    std::printf("64 MB download %s: %.1f MB above the resident size before\n", c.path,
                static_cast<double>(extra) / 1e6);
  }
}

}  // namespace
}  // namespace orvane::modeler::tone3000
