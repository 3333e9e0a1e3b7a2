// Fuzzes the reader of the stored service login (tone3000_oauth.json). Any
// text parses or fails; a session that parsed writes a text that parses back
// to the same session and writes the same bytes again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugins/modeler/tone3000/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::modeler::tone3000;
  auto session = parse_oauth_session(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!session) return 0;
  const std::string text = oauth_session_text(*session);
  auto again = parse_oauth_session(text);
  if (!again || !(*again == *session) || oauth_session_text(*again) != text) {
    std::fprintf(stderr, "session does not round-trip:\n%s\n", text.c_str());
    std::abort();
  }
  return 0;
}
