// Fuzzes the model service client's readers of replies: any input either is
// not JSON or reads into records that hold what the readers promise (at most
// 20 tones with non-empty trimmed identifiers, models and taxonomy entries
// with non-empty fields). The token reply reader, the address finder of
// downloads, percent decoding and the debug log's masking take the raw bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/base/utf8.h"
#include "plugins/modeler/tone3000/downloads.h"
#include "plugins/modeler/tone3000/endpoints.h"
#include "plugins/modeler/tone3000/http.h"
#include "plugins/modeler/tone3000/replies.h"

namespace {

using namespace orvane::modeler::tone3000;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "tone3000_replies_fuzz: %s\n", what);
  std::abort();
}

void check_tones(const std::vector<ToneResult>& tones) {
  if (tones.size() > kMaxPageResults) fail("more than 20 tones");
  for (const ToneResult& t : tones) {
    if (t.id.empty() || trim_text(t.id) != t.id) fail("tone identifier empty or untrimmed");
    if (!t.models.empty()) fail("tone read with models");
    if (t.creator && t.creator->empty()) fail("empty creator");
    if (t.picture_url && t.picture_url->empty()) fail("empty picture");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_token_response(text);
  (void)mask_oauth_secrets(text);
  if (auto decoded = percent_decode(text); decoded && !orvane::is_valid_utf8(*decoded)) fail("decoded text not UTF-8");

  auto reply = orvane::json::parse(text);
  if (!reply) return 0;
  check_tones(read_tone_results(*reply));
  for (AssetKind kind : {AssetKind::Nam, AssetKind::Ir}) {
    check_tones(read_created_tone_results(*reply, kind));
    for (const ToneModel& m : read_tone_models(*reply, kind))
      if (m.name.empty() || m.url.empty()) fail("model without name or address");
    if (auto url = find_download_url(kind, *reply); url && url->empty()) fail("empty download address");
  }
  for (TaxonomyKind kind : {TaxonomyKind::Tags, TaxonomyKind::Makes, TaxonomyKind::Users})
    for (const TaxonomyEntry& e : read_taxonomy_entries(*reply, kind))
      if (e.label.empty() || e.value.empty()) fail("taxonomy entry with an empty field");
  (void)read_pagination(*reply);
  (void)is_nam_model_json(*reply);
  return 0;
}
