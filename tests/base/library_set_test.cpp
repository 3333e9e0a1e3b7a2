// Optional libraries opened on demand: a set opens whole or not at all, says
// which library failed and why, and either remembers the failure or tries
// again.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/base/library_set.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// zlib: on every system, and mapped by nothing else in this program, so
// whether the set left it open shows.
constexpr const char* kZlib = "libz.so.1";

bool mapped(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(LibrarySet, OpensOnceForConcurrentCallersAndClosesAgain) {
  ASSERT_FALSE(mapped(kZlib));
  std::atomic<int> set_up{0};
  LibrarySet set({kZlib}, {{0, "zlibVersion"}, {0, "crc32"}}, LibrarySet::AfterFailure::remember,
                 [&](std::span<void* const> symbols) {
                   EXPECT_EQ(symbols.size(), 2u);
                   ++set_up;
                   return Result<void>{};
                 });
  EXPECT_FALSE(set.is_open());
  EXPECT_FALSE(mapped(kZlib)) << "made before its first use";
  std::vector<std::thread> threads;
  std::vector<void*> seen(8);
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] {
      auto opened = set.open();
      seen[t] = opened ? (*opened)[0] : nullptr;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(set_up.load(), 1);
  ASSERT_TRUE(set.is_open());
  void* handle = dlopen(kZlib, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  for (void* address : seen) EXPECT_EQ(address, dlsym(handle, "zlibVersion"));
  dlclose(handle);

  set.close();
  EXPECT_FALSE(set.is_open());
  EXPECT_FALSE(mapped(kZlib));
  ASSERT_TRUE(set.open());
  EXPECT_EQ(set_up.load(), 2);
  set.close();
}

TEST(LibrarySet, AFailureClosesWhatWasOpenedAndSaysWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> libraries;
    std::vector<LibrarySymbol> symbols;
    bool refuse_set_up;
    std::string failure;  // the start of the failure text
  };
  const Case cases[] = {
      {"missing library",
       {kZlib, "libnot-installed.so.3"},
       {{0, "zlibVersion"}},
       false,
       "cannot open libnot-installed.so.3: libnot-installed.so.3: cannot open shared object file"},
      {"missing function",
       {kZlib},
       {{0, "zlibVersion"}, {0, "no_such_function"}},
       false,
       "libz.so.1 has no no_such_function"},
      {"refused set-up", {kZlib}, {{0, "zlibVersion"}}, true, "not today"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int set_up = 0;
    LibrarySet set(c.libraries, c.symbols, LibrarySet::AfterFailure::try_again,
                   [&](std::span<void* const>) -> Result<void> {
                     ++set_up;
                     if (c.refuse_set_up) return make_error("not today");
                     return {};
                   });
    auto opened = set.open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().substr(0, c.failure.size()), c.failure) << opened.error();
    EXPECT_FALSE(set.is_open());
    EXPECT_FALSE(mapped(kZlib));
    EXPECT_EQ(set_up, c.refuse_set_up ? 1 : 0);
  }
}

// A library that appears after a failure (a package installed while the
// host runs) is found by a set that tries again, not by one that remembers.
TEST(LibrarySet, RemembersAFailureOrTriesAgainAsAsked) {
  std::string pattern = (fs::temp_directory_path() / "orvane-libset-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const std::string late = (dir / "liblate.so.1").string();
  LibrarySet remembering({late}, {{0, "zlibVersion"}}, LibrarySet::AfterFailure::remember);
  LibrarySet retrying({late}, {{0, "zlibVersion"}}, LibrarySet::AfterFailure::try_again);
  auto first = remembering.open();
  ASSERT_FALSE(first);
  ASSERT_FALSE(retrying.open());

  Dl_info info{};
  void* zlib = dlopen(kZlib, RTLD_NOW);
  ASSERT_NE(zlib, nullptr);
  ASSERT_NE(dladdr(dlsym(zlib, "zlibVersion"), &info), 0);
  fs::create_symlink(fs::canonical(info.dli_fname), late);

  auto again = remembering.open();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), first.error());
  EXPECT_TRUE(retrying.open());
  remembering.close();  // forgets the failure
  EXPECT_TRUE(remembering.open());
  remembering.close();
  retrying.close();
  dlclose(zlib);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvane
