#include "common/framework/resource_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A fresh directory under the system temp dir, removed with everything in it
// (permissions restored first, so locked directories go too).
class TempTree {
 public:
  TempTree() {
    std::string pattern = (fs::temp_directory_path() / "orvane-resource-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    make_removable(root_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path path(const std::string& relative) const { return root_ / relative; }

  fs::path file(const std::string& relative, const std::string& contents = "x") const {
    const fs::path p = path(relative);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contents;
    return p;
  }
  fs::path dir(const std::string& relative) const {
    fs::create_directories(path(relative));
    return path(relative);
  }
  // A symbolic link at relative whose target text is target (as ln -s).
  fs::path link(const std::string& relative, const std::string& target) const {
    fs::create_directories(path(relative).parent_path());
    fs::create_symlink(target, path(relative));
    return path(relative);
  }

 private:
  static void make_removable(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(p, ec))) return;
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) make_removable(it->path());
  }

  fs::path root_;
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry under root without following links, relative and sorted;
// directories end in "/".
std::vector<std::string> entries(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = e.path().lexically_relative(root).string();
    if (e.is_directory() && !e.is_symlink()) rel += '/';
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

unsigned mode_bits(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

bool running_as_root() { return ::geteuid() == 0; }

// A tree whose links exercise following: base/a/loop leads back to base (a
// cycle), base/alias is a second way into base/sub, base/ext leads to a
// directory outside base and base/file_link.wav to a file outside base.
fs::path make_linked_tree(const TempTree& t) {
  t.file("base/a/x.wav");
  t.link("base/a/loop", "..");
  t.file("base/sub/b.wav");
  t.link("base/alias", "sub");
  t.file("outside/o.wav", "o");
  t.link("base/ext", "../outside");
  t.link("base/file_link.wav", "../outside/o.wav");
  return t.path("base");
}

TEST(ResourceSanitizeFileStem, KeepsSafeAsciiAndCollapsesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"My Kit (2)", "My_Kit_2"},
      {"__a b__", "a_b"},
      {"a_ b", "a_b"},    // an unsafe run next to a copied "_" leaves nothing
      {"a __b", "a__b"},  // on either side of it
      {"a!? b", "a_b"},   // a run of unsafe characters becomes one "_"
      {"Grüße", "Gr_e"},  // non-ASCII letters are unsafe, the run becomes one "_"
      {"!!!", "sample"},
      {"", "sample"},
      {"kick-01", "kick-01"},
      {"a\xff\xfe"
       "b",
       "a_b"},         // invalid UTF-8 is handled like any unsafe text
      {"-x-", "-x-"},  // only "_" is trimmed
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(sanitize_file_stem(name), want) << name;
}

TEST(ResourceRelativePath, ComparesWholeComponents) {
  struct Case {
    const char* base;
    const char* path;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/r", "/r/kits/a.wav", "kits/a.wav"},
      {"/r", "/rx/a.wav", std::nullopt},  // a shared text prefix is not a shared component
      {"/r", "/r", ""},
      {"/r/", "/r/a.wav", "a.wav"},
      {"/r", "/r//kits/./a.wav", "kits/a.wav"},
      {"/r/kits", "/r", std::nullopt},
      {"/r", "r/a.wav", std::nullopt},  // relative and absolute never match
      {"r", "r/a.wav", "a.wav"},
      {"/r", "/r/\xff.wav", "\xEF\xBF\xBD.wav"},
  };
  for (const Case& c : cases) EXPECT_EQ(resource_relative_path(c.base, c.path), c.want) << c.base << " " << c.path;
}

TEST(ResourceChooseFreeFileName, PicksTheFirstFreeNumberedNameUnlessTheFileIsAlreadyThere) {
  TempTree t;
  const fs::path dir = t.dir("res");
  t.file("res/kick.wav");
  t.file("res/kick-1.wav");
  t.file("res/notes");
  t.file("res/a.tar.gz");
  t.link("res/dangling.wav", "nowhere.wav");
  t.link("alias", "res");
  const fs::path other = t.file("elsewhere/kick.wav");

  struct Case {
    std::string name;
    fs::path source;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"kick.wav", other, "kick-2.wav"},
      {"notes", other, "notes-1"},
      {"a.tar.gz", other, "a.tar-1.gz"},
      {"snare.wav", other, "snare.wav"},
      {"kick.wav", dir / "kick.wav", std::nullopt},
      {"kick.wav", t.path("alias/kick.wav"), std::nullopt},  // same file by another path
      {"kick.wav", t.path("missing.wav"), "kick-2.wav"},     // unresolvable source: a different file
      {"dangling.wav", other, "dangling-1.wav"},             // a dangling link still takes its name
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_free_file_name(dir, c.name, c.source), c.want) << c.name << " " << c.source;
}

TEST(ResourceListFiles, AppendsFilesRelativeToBaseButNoDirectories) {
  TempTree t;
  t.file("base/a.wav");
  t.file("base/sub/b.wav");
  t.file("base/sub/deeper/c.wav");
  t.dir("base/empty");
  const fs::path base = t.path("base");

  std::vector<std::string> out{"kept"};
  resource_list_files(base, base, out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "kept");
  EXPECT_EQ(sorted({out.begin() + 1, out.end()}), (std::vector<std::string>{"a.wav", "sub/b.wav", "sub/deeper/c.wav"}));

  // A subdirectory listed against the same base keeps the base-relative form.
  out.clear();
  resource_list_files(base, base / "sub", out);
  EXPECT_EQ(sorted(out), (std::vector<std::string>{"sub/b.wav", "sub/deeper/c.wav"}));

  out.clear();
  resource_list_files(base, t.path("missing"), out);
  EXPECT_TRUE(out.empty());
}

TEST(ResourceListFiles, FollowsLinksOnceAndEndsOnACycle) {
  TempTree t;
  const fs::path base = make_linked_tree(t);

  std::vector<std::string> out;
  resource_list_files(base, base, out);
  out = sorted(out);
  // base/sub is reachable as sub and as alias; whichever the walk meets first
  // is listed, the other is skipped.
  const bool via_alias = std::find(out.begin(), out.end(), "alias/b.wav") != out.end();
  const std::vector<std::string> want =
      sorted({"a/x.wav", "ext/o.wav", "file_link.wav", via_alias ? "alias/b.wav" : "sub/b.wav"});
  EXPECT_EQ(out, want);
}

TEST(ResourceListFiles, SkipsFilesWhosePathLiesOutsideBase) {
  TempTree t;
  const fs::path base = make_linked_tree(t);
  t.link("base_alias", "base");

  // The files are physically under base, but reached through a path that is not.
  std::vector<std::string> out;
  resource_list_files(base, t.path("base_alias"), out);
  resource_list_files(base, t.path("outside"), out);
  EXPECT_EQ(out, std::vector<std::string>{});
}

TEST(ResourceListFiles, UnreadableDirectoriesContributeNothing) {
  if (running_as_root()) GTEST_SKIP() << "root reads directories whatever their mode";
  TempTree t;
  t.file("base/a.wav");
  t.file("base/locked/c.wav");
  fs::permissions(t.path("base/locked"), fs::perms::none);
  const fs::path base = t.path("base");

  std::vector<std::string> out;
  resource_list_files(base, base, out);
  EXPECT_EQ(out, (std::vector<std::string>{"a.wav"}));

  out.clear();
  resource_list_files(base, base / "locked", out);
  EXPECT_TRUE(out.empty());
}

TEST(ResourceListFiles, InvalidUtf8InNamesBecomesReplacementCharacters) {
  TempTree t;
  t.file("base/bad\xff.wav");
  t.file("base/d\xe9j\xe0/x.wav");
  std::vector<std::string> out;
  resource_list_files(t.path("base"), t.path("base"), out);
  EXPECT_EQ(sorted(out), (std::vector<std::string>{"bad\xEF\xBF\xBD.wav", "d\xEF\xBF\xBDj\xEF\xBF\xBD/x.wav"}));
}

TEST(ResourceCopyDir, MergesIntoAnExistingDestination) {
  TempTree t;
  t.file("src/a.wav", "new");
  t.file("src/sub/b.wav", "b");
  t.dir("src/empty");
  t.file("dst/a.wav", "old and longer");
  t.file("dst/keep.txt", "keep");
  t.file("dst/sub/k.txt", "k");

  ASSERT_TRUE(resource_copy_dir(t.path("src"), t.path("dst")));
  EXPECT_EQ(entries(t.path("dst")),
            (std::vector<std::string>{"a.wav", "empty/", "keep.txt", "sub/", "sub/b.wav", "sub/k.txt"}));
  EXPECT_EQ(read_text(t.path("dst/a.wav")), "new");  // truncated, not overwritten in place
  EXPECT_EQ(read_text(t.path("dst/keep.txt")), "keep");
  EXPECT_EQ(read_text(t.path("dst/sub/b.wav")), "b");

  // A destination whose parents do not exist yet is created with them.
  ASSERT_TRUE(resource_copy_dir(t.path("src"), t.path("new/deep/dst")));
  EXPECT_EQ(entries(t.path("new/deep/dst")), entries(t.path("src")));
}

TEST(ResourceCopyDir, CopiedFilesTakeTheSourcePermissionBits) {
  TempTree t;
  const std::pair<std::string, fs::perms> files[] = {
      {"rw_r.wav", fs::perms(0640)},
      {"exec.sh", fs::perms(0755)},
      {"read_only.wav", fs::perms(0400)},
      {"open.wav", fs::perms(0666)},
  };
  for (const auto& [name, perms] : files) {
    fs::permissions(t.file("src/" + name), perms);
    // An existing target with other bits must change to the source's.
    fs::permissions(t.file("dst/" + name, "old"), fs::perms(0604));
  }
  ASSERT_TRUE(resource_copy_dir(t.path("src"), t.path("dst")));
  for (const auto& [name, perms] : files) {
    EXPECT_EQ(mode_bits(t.path("dst/" + name)), static_cast<unsigned>(perms)) << name;
    EXPECT_EQ(read_text(t.path("dst/" + name)), "x") << name;
  }
}

// resource_copy_dir on a thread of its own. A copy that opens a FIFO under src
// for reading blocks until a writer comes; rather than hang the test, such a
// copy fails it when it has not returned after a generous wait, and is then
// released by opening and closing every FIFO under src for writing.
Result<void> copy_or_fail_when_blocked(const fs::path& src, const fs::path& dst, const char* what) {
  auto copy = std::async(std::launch::async, [&] { return resource_copy_dir(src, dst); });
  if (copy.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << what << ": the copy blocked";
    while (copy.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_fifo(ec)) continue;
        const int fd = ::open(it->path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  return copy.get();
}

TEST(ResourceCopyDir, FailuresReturnTheSystemErrorText) {
  struct Case {
    const char* what;
    std::function<void(const TempTree&)> setup;
    const char* src;
    const char* dst;
    const char* want;
  };
  const Case cases[] = {
      {"missing source", [](const TempTree&) {}, "src", "dst", "No such file or directory (os error 2)"},
      {"destination is a file",
       [](const TempTree& t) {
         t.file("src/a.wav");
         t.file("dst");
       },
       "src", "dst", "File exists (os error 17)"},
      {"destination below a file",
       [](const TempTree& t) {
         t.file("src/a.wav");
         t.file("f");
       },
       "src", "f/dst", "Not a directory (os error 20)"},
      {"dangling link in source", [](const TempTree& t) { t.link("src/gone.wav", "nowhere"); }, "src", "dst",
       "No such file or directory (os error 2)"},
      // Only regular files are copied: reading a FIFO would block the caller.
      {"fifo in source",
       [](const TempTree& t) {
         t.dir("src");
         ASSERT_EQ(::mkfifo(t.path("src/pipe").c_str(), 0600), 0);
       },
       "src", "dst", "Invalid argument (os error 22)"},
  };
  for (const Case& c : cases) {
    TempTree t;
    c.setup(t);
    const Result<void> result = copy_or_fail_when_blocked(t.path(c.src), t.path(c.dst), c.what);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.want) << c.what;
  }
}

TEST(ResourceCopyDir, UnreadableSourceFileStopsTheCopyWithItsError) {
  if (running_as_root()) GTEST_SKIP() << "root reads files whatever their mode";
  TempTree t;
  fs::permissions(t.file("src/locked.wav"), fs::perms::none);
  const Result<void> result = resource_copy_dir(t.path("src"), t.path("dst"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Permission denied (os error 13)");
}

TEST(ResourceCopyDir, FollowsLinksOnceAndEndsOnACycle) {
  TempTree t;
  const fs::path base = make_linked_tree(t);
  ASSERT_TRUE(resource_copy_dir(base, t.path("dst")));

  // Links are copied as what they lead to; the cycle back to the source root is
  // cut, and base/sub is copied under whichever of its two names came first.
  const std::vector<std::string> got = entries(t.path("dst"));
  const bool via_alias = fs::exists(t.path("dst/alias"));
  const std::string shared = via_alias ? "alias" : "sub";
  const std::vector<std::string> want =
      sorted({"a/", "a/x.wav", "ext/", "ext/o.wav", "file_link.wav", shared + "/", shared + "/b.wav"});
  EXPECT_EQ(got, want);
  EXPECT_FALSE(fs::is_symlink(t.path("dst/ext")));
  EXPECT_FALSE(fs::is_symlink(t.path("dst/file_link.wav")));
  EXPECT_EQ(read_text(t.path("dst/file_link.wav")), "o");
}

TEST(ResourceCopyDir, CopyingIntoItselfEnds) {
  struct Case {
    const char* dst;
    std::vector<std::string> want;  // entries of src afterwards
  };
  const Case cases[] = {
      {"src/copy", {"a.wav", "copy/", "copy/a.wav", "copy/sub/", "copy/sub/b.wav", "sub/", "sub/b.wav"}},
      // The new parent of dst is itself in src: copied, but not into itself.
      {"src/new/inner",
       {"a.wav", "new/", "new/inner/", "new/inner/a.wav", "new/inner/new/", "new/inner/sub/", "new/inner/sub/b.wav",
        "sub/", "sub/b.wav"}},
      // Onto itself: every file is its own target and must keep its contents.
      {"src", {"a.wav", "sub/", "sub/b.wav"}},
  };
  for (const Case& c : cases) {
    TempTree t;
    t.file("src/a.wav", "A");
    t.file("src/sub/b.wav", "B");
    ASSERT_TRUE(resource_copy_dir(t.path("src"), t.path(c.dst))) << c.dst;
    EXPECT_EQ(entries(t.path("src")), c.want) << c.dst;
    EXPECT_EQ(read_text(t.path(c.dst) / "a.wav"), "A") << c.dst;
    EXPECT_EQ(read_text(t.path(c.dst) / "sub/b.wav"), "B") << c.dst;
    EXPECT_EQ(read_text(t.path("src/a.wav")), "A") << c.dst;
  }
}

}  // namespace
}  // namespace orvane
