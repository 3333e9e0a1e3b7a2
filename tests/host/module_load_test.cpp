// What loading orvane.clap costs a host before any plug-in exists: in a
// freshly forked process, dlopen plus clap_entry init, the shared libraries
// that brings (count and names) and the resident memory it adds. Reported as
// test properties and on the output, never judged: timing depends on the
// machine. The test fails only when the module cannot be loaded or
// initialised, or when loading it opens FFmpeg, libcurl or the drawing and X11
// libraries, which are opened when first needed.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "clap/clap.h"

namespace {

std::set<std::string> mapped_libraries() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
          static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Libraries opened when first needed (FFmpeg by the first file it decodes,
// libcurl by the first download, the drawing and X11 libraries by the first
// editor or picture), never by loading the module.
bool is_on_demand_library(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  for (const char* prefix : {"libavformat.so", "libavcodec.so", "libavutil.so", "libswresample.so", "libcurl.so",
                             "libcairo.so", "libpango", "libxcb", "libX11", "libfontconfig.so", "libfreetype.so",
                             "libgobject", "libicuuc.so"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

struct LoadReport {
  int ok = 0;
  int on_demand_libraries = 0;  // brought by the load
  int libraries_before = 0, libraries_after = 0;
  long resident_added_kib = 0;
  double seconds = 0.0;
};

TEST(ModuleLoad, ReportsLibrariesMemoryAndTimeOfDlopenAndInit) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    LoadReport r;
    const std::set<std::string> before = mapped_libraries();
    const long resident_before = resident_kib();
    const auto start = std::chrono::steady_clock::now();
    void* handle = dlopen(ORVANE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    const auto* entry = handle ? static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry")) : nullptr;
    const bool initialised = entry != nullptr && entry->init(ORVANE_MODULE_PATH);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.ok = initialised ? 1 : 0;
    r.resident_added_kib = resident_kib() - resident_before;
    const std::set<std::string> after = mapped_libraries();
    r.libraries_before = static_cast<int>(before.size());
    r.libraries_after = static_cast<int>(after.size());
    for (const std::string& name : after) {
      if (before.count(name)) continue;
      std::fprintf(stderr, "  brought: %s\n", name.c_str());
      if (is_on_demand_library(name)) ++r.on_demand_libraries;
    }
    if (initialised) entry->deinit();
    (void)!write(fds[1], &r, sizeof r);
    _exit(0);
  }
  close(fds[1]);
  LoadReport r;
  const bool got = read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(got);
  ASSERT_EQ(r.ok, 1) << "orvane.clap did not load and initialise";
  EXPECT_EQ(r.on_demand_libraries, 0)
      << "loading the module opened FFmpeg, libcurl or a drawing library (see the libraries brought, above)";
  const int brought = r.libraries_after - r.libraries_before;
  std::printf("module load: %d shared libraries brought (%d mapped in all), %ld KiB resident added, %.3f s to init\n",
              brought, r.libraries_after, r.resident_added_kib, r.seconds);
  RecordProperty("libraries_brought", brought);
  RecordProperty("libraries_mapped", r.libraries_after);
  RecordProperty("resident_added_kib", static_cast<int>(r.resident_added_kib));
  RecordProperty("init_ms", static_cast<int>(r.seconds * 1000.0));
}

}  // namespace
