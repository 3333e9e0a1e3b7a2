// Fuzzes what the login reads from local connections: the request line of a
// connection to its loopback listener and the query of a callback. Any bytes
// give a target (possibly empty) and a query that decodes or fails; decoded
// keys and values are UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/base/utf8.h"
#include "plugins/modeler/tone3000/callback.h"
#include "plugins/modeler/tone3000/loopback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::modeler::tone3000;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string target = request_target(input);
  for (std::string_view query : {std::string_view(target), input}) {
    const std::size_t question = query.find('?');
    if (question != std::string_view::npos) query.remove_prefix(question + 1);
    auto pairs = parse_query_pairs(query);
    if (!pairs) continue;
    for (const auto& [key, value] : *pairs) {
      if (!orvane::is_valid_utf8(key) || !orvane::is_valid_utf8(value)) {
        std::fprintf(stderr, "decoded pair is not UTF-8\n");
        std::abort();
      }
    }
    (void)callback_error_text(*pairs, "http://localhost:8765/");
  }
  return 0;
}
