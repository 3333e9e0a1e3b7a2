#include "common/base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace orvane {

void fatal(std::string_view message) {
  std::fprintf(stderr, "orvane: fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace orvane
