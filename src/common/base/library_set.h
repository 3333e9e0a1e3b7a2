// Shared libraries the module opens when it first needs them instead of
// linking them: a host that loads the module to scan it, or plays plug-ins
// that never decode a rare file, download or open an editor, maps none of
// them. A library that is missing or broken on the system is reported as a
// failure text, never by stopping the process: only the feature that needs
// it is unavailable.
//
// A set is opened whole: every library in order (RTLD_NOW | RTLD_LOCAL, so
// their symbols stay out of the host's global scope), then every symbol is
// resolved. A library that cannot be opened or a symbol that is missing
// closes what was opened and fails the set.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/base/result.h"

namespace orvane {

struct LibrarySymbol {
  uint32_t library;  // index into the set's libraries
  std::string name;
};

class LibrarySet {
 public:
  // What a failed open leaves for the next call.
  enum class AfterFailure : uint8_t {
    try_again,  // the next open() tries again (a package installed meanwhile is found)
    remember,   // the next open() answers the same failure without trying
  };

  // Runs once the set is open, on the opening thread under the set's lock,
  // before any other thread can see it open (to set the library up or to
  // publish its functions); an error closes the set again and is the
  // outcome of open().
  using OnOpen = std::function<Result<void>(std::span<void* const> symbols)>;

  LibrarySet(std::vector<std::string> libraries, std::vector<LibrarySymbol> symbols, AfterFailure after_failure,
             OnOpen on_open = {});
  LibrarySet(const LibrarySet&) = delete;
  LibrarySet& operator=(const LibrarySet&) = delete;
  // Closes nothing: a set that is still open when it goes stays mapped.
  ~LibrarySet() = default;

  // The symbols' addresses, in the order they were given, opening the set
  // the first time (any thread; concurrent callers wait for one opening).
  // The failure names the library and the loader's reason:
  // "cannot open libfoo.so.1: libfoo.so.1: cannot open shared object file:
  // No such file or directory", or "libfoo.so.1 has no foo_bar".
  Result<std::span<void* const>> open();

  // Whether the set is open now (without opening it).
  bool is_open() const { return open_.load(std::memory_order_acquire); }

  // Closes the libraries (last opened first) so that the next open() opens
  // them again, and forgets a remembered failure. Only when no thread can
  // call into them any more.
  void close();

 private:
  void close_locked();

  std::mutex mutex_;
  const std::vector<std::string> libraries_;
  const std::vector<LibrarySymbol> symbols_;
  const AfterFailure after_failure_;
  const OnOpen on_open_;
  std::vector<void*> handles_;
  std::vector<void*> addresses_;
  std::optional<std::string> failure_;
  std::atomic<bool> open_{false};
};

}  // namespace orvane
