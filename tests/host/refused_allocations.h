// Allocations refused as an exhausted system refuses them (std::bad_alloc
// from operator new), for tests of what a load that runs out of memory
// leaves behind. Linking orvane_refused_allocations puts the refusing
// operator new in place of the program's own for the whole test program,
// orvane.clap loaded with dlopen included: in a GCC AddressSanitizer build
// it replaces the sanitizer's (which ends the process on a failed
// allocation instead of throwing); in a plain build the allocation watch's
// replacement asks it. Other builds (clang's sanitizers link their own
// allocation functions statically) cannot refuse: available() says so.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvane::testhost {

class RefusedAllocations {
 public:
  // While one lives, allocations of at least `min_bytes` made by threads
  // whose name begins with `thread_prefix` are counted; after the first
  // `skip` of them, the next one fails (and, unless `once`, every one after).
  RefusedAllocations(std::string_view thread_prefix, std::size_t min_bytes, std::size_t skip = 0, bool once = true);
  ~RefusedAllocations();
  RefusedAllocations(const RefusedAllocations&) = delete;
  RefusedAllocations& operator=(const RefusedAllocations&) = delete;

  // Allocations counted so far (refused or not), and those refused.
  static std::size_t counted();
  static std::size_t refused();

  // Whether this build can refuse at all.
  static bool available();
};

}  // namespace orvane::testhost
