#include "common/base/library_set.h"

#include <dlfcn.h>

#include <utility>

namespace orvane {

LibrarySet::LibrarySet(std::vector<std::string> libraries, std::vector<LibrarySymbol> symbols,
                       AfterFailure after_failure, OnOpen on_open)
    : libraries_(std::move(libraries)),
      symbols_(std::move(symbols)),
      after_failure_(after_failure),
      on_open_(std::move(on_open)) {}

Result<std::span<void* const>> LibrarySet::open() {
  // Once open, the addresses never change until close(), which runs only
  // when nothing calls into the set any more.
  if (open_.load(std::memory_order_acquire)) return std::span<void* const>(addresses_);
  std::lock_guard lock(mutex_);
  if (open_.load(std::memory_order_relaxed)) return std::span<void* const>(addresses_);
  if (failure_) return make_error(*failure_);

  std::string failure;
  for (const std::string& name : libraries_) {
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      failure = "cannot open " + name + ": " + (why != nullptr ? why : "unknown error");
      break;
    }
    handles_.push_back(handle);
  }
  if (failure.empty()) {
    addresses_.assign(symbols_.size(), nullptr);
    for (size_t i = 0; i < symbols_.size(); ++i) {
      const LibrarySymbol& s = symbols_[i];
      void* address = s.library < handles_.size() ? ::dlsym(handles_[s.library], s.name.c_str()) : nullptr;
      if (address == nullptr) {
        failure =
            (s.library < libraries_.size() ? libraries_[s.library] : std::string("no library")) + " has no " + s.name;
        break;
      }
      addresses_[i] = address;
    }
  }
  if (failure.empty() && on_open_) {
    if (Result<void> set_up = on_open_(std::span<void* const>(addresses_)); !set_up) failure = set_up.error();
  }
  if (!failure.empty()) {
    close_locked();
    if (after_failure_ == AfterFailure::remember) failure_ = failure;
    return make_error(std::move(failure));
  }
  open_.store(true, std::memory_order_release);
  return std::span<void* const>(addresses_);
}

void LibrarySet::close_locked() {
  open_.store(false, std::memory_order_release);
  // Last opened first: a library goes before those it was opened after.
  for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) ::dlclose(*it);
  handles_.clear();
  addresses_.clear();
}

void LibrarySet::close() {
  std::lock_guard lock(mutex_);
  close_locked();
  failure_.reset();
}

}  // namespace orvane
