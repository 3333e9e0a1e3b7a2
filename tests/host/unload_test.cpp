// Unloading the real orvane.clap after its plug-ins started background work:
// every thread the module started has ended when deinit returns, so the
// host's dlclose cannot leave a thread running code that is no longer mapped.
// One test per program run (ctest starts each in a fresh process), so the
// thread count at its start is the process's own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <dirent.h>
#include <unistd.h>

#include "host/test_host.h"
#include "support/wait.h"
#include "support/wav_file.h"
#include "support/xvfb.h"

namespace orvane::testhost {
namespace {

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::thread_count;
using testsupport::thread_ids;

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "orvane-unload-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An SFZ instrument of `regions` regions, each with a file of its own, so
// that loading it decodes files in parallel.
std::string write_instrument(const fs::path& dir, int regions) {
  std::string sfz;
  for (int i = 0; i < regions; ++i) {
    const std::string name = "s" + std::to_string(i) + ".wav";
    testsupport::write_sine_wav(dir / name, 48000);
    sfz += "<region> sample=" + name + " key=" + std::to_string(36 + i) + "\n";
  }
  const fs::path path = dir / "inst.sfz";
  std::ofstream(path) << sfz;
  return path.string();
}

// The instance's saved state naming the instrument (a fresh instance saves
// no instrument path).
std::string state_naming(Instance& inst, const std::string& instrument) {
  OutStream saved;
  EXPECT_TRUE(inst.state()->save(inst.plugin(), saved.clap()));
  std::string text(saved.bytes().begin(), saved.bytes().end());
  EXPECT_TRUE(text.ends_with("}")) << text;
  EXPECT_EQ(text.find("sampler_instrument_path"), std::string::npos) << text;
  text.insert(text.size() - 1, ",\"sampler_instrument_path\":\"" + instrument + "\"");
  return text;
}

std::string describe(const std::set<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    std::string comm;
    std::getline(std::ifstream("/proc/self/task/" + id + "/comm"), comm);
    out += id + " (" + comm + ") ";
  }
  return out;
}

TEST(ModuleUnload, NoThreadOutlivesDeinitAfterTheSamplePlayerLoadedAnSfz) {
  const std::set<std::string> before = thread_ids();
  ScratchDir dir;
  const std::string instrument = write_instrument(dir.path(), 24);
  {
    Host host;
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    std::unique_ptr<Module> module = std::move(*loaded);
    std::unique_ptr<Instance> inst = Instance::create(*module, host, "com.orvane.sampler");
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->init());
    const std::size_t idle = thread_count();
    const std::string state = state_naming(*inst, instrument);
    InStream in(state);
    ASSERT_TRUE(inst->state()->load(inst->plugin(), in.clap()));
    ASSERT_TRUE(inst->activate(44100, 1, 256));
    // The load's worker and, where the machine has more than one core,
    // decoding threads beside it.
    const std::size_t busy = idle + (std::thread::hardware_concurrency() > 1 ? 2 : 1);
    EXPECT_TRUE(eventually([&] { return thread_count() >= busy; })) << thread_count() << " threads, idle " << idle;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    inst->deactivate();
    inst.reset();
    module.reset();  // deinit, then dlclose
  }
  // A joined thread may linger in /proc for a moment after its join; one
  // that was never joined stays.
  std::set<std::string> after;
  eventually([&] { return (after = thread_ids()) == before; }, std::chrono::milliseconds(1000));
  std::set<std::string> extra;
  for (const std::string& id : after)
    if (!before.contains(id)) extra.insert(id);
  EXPECT_TRUE(extra.empty()) << "threads left after unload: " << describe(extra);
  EXPECT_EQ(after.size(), before.size());
  // Time for a stray thread to run into the unmapped code: the process lives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Every descriptor of the process and what it is open on.
std::vector<std::string> descriptors() {
  std::vector<std::string> out;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[512] = {};
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      out.push_back(std::string(e->d_name) + " -> " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?"));
    }
    closedir(d);
  }
  return out;
}

bool has_descriptor_on(std::string_view what) {
  for (const std::string& d : descriptors())
    if (d.find(what) != std::string::npos) return true;
  return false;
}

std::string listing(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "  " + l + "\n";
  return out;
}

// A host that loads the module, opens an editor, closes it and unloads the
// module again, ten times: the fonts the editors write (in-memory files) and
// their font configuration go with the last deinit, so the process ends with
// the descriptors it started with.
TEST(ModuleUnload, TenLoadEditorUnloadCyclesLeaveNoDescriptorBehind) {
  testsupport::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "no Xvfb";
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  const std::vector<std::string> before = descriptors();
  for (int cycle = 0; cycle < 10; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    Host host;
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    std::unique_ptr<Module> module = std::move(*loaded);
    std::unique_ptr<Instance> inst = Instance::create(*module, host, "com.orvane.compressor");
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->init());
    const clap_plugin_gui_t* gui = inst->gui();
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->create(inst->plugin(), CLAP_WINDOW_API_X11, true));
    ASSERT_TRUE(gui->show(inst->plugin()));
    // The editor has drawn its text once its fonts exist.
    EXPECT_TRUE(eventually([] { return has_descriptor_on("orvane-ui-font"); }, std::chrono::seconds(20)))
        << listing(descriptors());
    EXPECT_TRUE(gui->hide(inst->plugin()));
    gui->destroy(inst->plugin());
    inst.reset();
    module.reset();  // deinit, then dlclose
  }
  std::vector<std::string> after;
  eventually([&] { return (after = descriptors()).size() <= before.size(); }, std::chrono::milliseconds(2000));
  EXPECT_EQ(after.size(), before.size()) << "before:\n" << listing(before) << "after:\n" << listing(after);
  EXPECT_FALSE(has_descriptor_on("orvane-ui-font"));
}

}  // namespace
}  // namespace orvane::testhost
