// Thread starts refused as an exhausted system refuses them, for tests of
// what a failed start leaves behind. Linking this file puts its thread
// creation in place of the system's for the whole test program.
#pragma once

namespace orvane::test {

// While one lives, every thread start of the program fails (EAGAIN).
class RefusedThreadStarts {
 public:
  RefusedThreadStarts();
  ~RefusedThreadStarts();
  RefusedThreadStarts(const RefusedThreadStarts&) = delete;
  RefusedThreadStarts& operator=(const RefusedThreadStarts&) = delete;
};

}  // namespace orvane::test
