// What loading orvane.clap costs a host before any plug-in exists: in a
// freshly forked process, dlopen plus clap_entry init, the shared libraries
// that brings (count and names) and the resident memory it adds. Reported as
// test properties and on the output, never judged: timing depends on the
// machine. The test fails only when the module cannot be loaded or
// initialised, or when loading it opens FFmpeg, libcurl or the drawing and X11
// libraries, which are opened when first needed.
//
// And what a host that never opens an editor maps (none of the drawing and X11
// libraries), and what one whose system has a broken drawing library sees (no
// editor, a line in its log, and a process that lives on). Those run in a
// child process of their own, started afresh, so that nothing this program
// mapped before counts.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clap/clap.h"
#include "host/test_host.h"
#include "support/wav_file.h"

namespace {

namespace fs = std::filesystem;
using orvane::testhost::Channels;
using orvane::testhost::Host;
using orvane::testhost::HostCallKind;
using orvane::testhost::InputQueue;
using orvane::testhost::InStream;
using orvane::testhost::Instance;
using orvane::testhost::Module;
using orvane::testhost::OutStream;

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
bool name_starts_with_any(const std::string& path, std::initializer_list<const char*> prefixes) {
  const std::string name = path.substr(path.rfind('/') + 1);
  for (const char* prefix : prefixes)
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// What an editor needs, and nothing else does: the drawing, text, X11 and
// Unicode libraries.
bool is_editor_library(const std::string& path) {
  return name_starts_with_any(path, {"libcairo.so", "libpango", "libxcb", "libX11", "libfontconfig.so",
                                     "libfreetype.so", "libharfbuzz.so", "libgobject", "libglib", "libicuuc.so"});
}

bool is_on_demand_library(const std::string& path) {
  return is_editor_library(path) || name_starts_with_any(path, {"libavformat.so", "libavcodec.so", "libavutil.so",
                                                                "libswresample.so", "libcurl.so"});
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

// ---- the editor libraries ---------------------------------------------------------------

// A directory of this test's own, removed by the test that made it. The
// children a death test starts run the test body again: they find the
// directory through the environment instead of making one.
fs::path scratch_dir(const char* variable) {
  if (const char* given = std::getenv(variable)) return given;
  std::string pattern = (fs::temp_directory_path() / "orvane-module-load-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  setenv(variable, pattern.c_str(), 1);
  return pattern;
}

// Fails the child (exit 1) with what went wrong, or passes it (exit 0).
[[noreturn]] void end_child(const std::string& failure) {
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  std::fflush(stderr);
  _exit(failure.empty() && !::testing::Test::HasFailure() ? 0 : 1);
}

std::string instrument_state(const fs::path& dir) {
  std::string sfz;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "s" + std::to_string(i) + ".wav";
    orvane::testsupport::write_sine_wav(dir / name, 48000);
    sfz += "<region> sample=" + name + " key=" + std::to_string(60 + i) + "\n";
  }
  std::ofstream(dir / "inst.sfz") << "<group> ampeg_release=0.1\n" << sfz;
  return "{\"version\":1,\"params\":[],\"sampler_instrument_path\":\"" + (dir / "inst.sfz").string() + "\"}";
}

// Buffers for every audio port the plug-in reports in one direction.
std::vector<Channels> ports_of(const Instance& inst, bool is_input, uint32_t frames) {
  std::vector<Channels> ports;
  const clap_plugin_audio_ports_t* ext = inst.audio_ports();
  for (uint32_t p = 0; ext != nullptr && p < ext->count(inst.plugin(), is_input); ++p) {
    clap_audio_port_info_t info{};
    ext->get(inst.plugin(), p, is_input, &info);
    ports.emplace_back(info.channel_count, std::vector<float>(frames, 0.25f));
  }
  return ports;
}

// A host's whole session with one plug-in, without an editor: parameter
// texts both ways (typed with blanks around them), the state saved and
// loaded back, and audio with notes. Failures are appended to `failures`.
void play_without_editor(const Module& module, const clap_plugin_descriptor_t& desc, const std::string* state,
                         std::string& failures) {
  Host host;
  std::unique_ptr<Instance> inst = Instance::create(module, host, desc.id);
  if (inst == nullptr || !inst->init()) {
    failures += std::string(desc.id) + ": not created\n";
    return;
  }
  if (const clap_plugin_params_t* params = inst->params()) {
    for (uint32_t i = 0; i < params->count(inst->plugin()); ++i) {
      clap_param_info_t info{};
      if (!params->get_info(inst->plugin(), i, &info)) continue;
      char text[256] = {};
      if (!params->value_to_text(inst->plugin(), info.id, info.default_value, text, sizeof text)) continue;
      double value = 0.0;
      for (const std::string& typed :
           {std::string(text), " \t" + std::string(text) + "\xC2\xA0", std::string("0.5 Hz")})
        (void)params->text_to_value(inst->plugin(), info.id, typed.c_str(), &value);
    }
  }
  if (const clap_plugin_state_t* st = inst->state()) {
    OutStream saved;
    if (!st->save(inst->plugin(), saved.clap())) failures += std::string(desc.id) + ": state not saved\n";
    InStream in{std::string_view(reinterpret_cast<const char*>(saved.bytes().data()), saved.bytes().size())};
    if (!st->load(inst->plugin(), in.clap())) failures += std::string(desc.id) + ": state not loaded back\n";
    if (state != nullptr) {
      InStream other{std::string_view(*state)};
      if (!st->load(inst->plugin(), other.clap())) failures += std::string(desc.id) + ": instrument not loaded\n";
    }
  }
  if (!inst->activate(48000, 1, 256) || !inst->start_processing()) {
    failures += std::string(desc.id) + ": not activated\n";
    return;
  }
  std::vector<Channels> inputs = ports_of(*inst, true, 256), outputs = ports_of(*inst, false, 256);
  // An instrument loads on a worker: the blocks run until it could have.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(state != nullptr ? 3000 : 0);
  int block = 0;
  do {
    InputQueue events;
    if (block % 8 == 0) events.push(orvane::testhost::note_on_event(60, 0.8));
    inst->process_block(256, inputs, outputs, &events);
    inst->pump_main_thread();
    ++block;
  } while (block < 16 || std::chrono::steady_clock::now() < until);
  inst->stop_processing();
  inst->deactivate();
}

// Loads the module and runs every plug-in without an editor; a child ends
// with the editor libraries it mapped.
void every_plugin_without_an_editor() {
  const fs::path dir = scratch_dir("ORVANE_MODULE_LOAD_TEST_DIR");
  const std::string state = instrument_state(dir);
  std::string failures;
  {
    auto module = Module::load(ORVANE_MODULE_PATH);
    if (!module) end_child(module.error());
    for (const clap_plugin_descriptor_t* desc : (*module)->descriptors()) {
      if (desc == nullptr) continue;
      const bool sampler = std::string_view(desc->id).ends_with(".sampler");
      play_without_editor(**module, *desc, sampler ? &state : nullptr, failures);
    }
  }
  for (const std::string& name : mapped_libraries())
    if (is_editor_library(name)) failures += "mapped without an editor: " + name + "\n";
  end_child(failures);
}

TEST(ModuleEditorLibraries, AHostThatOpensNoEditorMapsNoneOfThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path dir = scratch_dir("ORVANE_MODULE_LOAD_TEST_DIR");
  ASSERT_FALSE(dir.empty());
  EXPECT_EXIT(every_plugin_without_an_editor(), ::testing::ExitedWithCode(0), "");
  fs::remove_all(dir);
  unsetenv("ORVANE_MODULE_LOAD_TEST_DIR");
}

// With a drawing library that the loader cannot use, asked for by an editor:
// the editor is refused with the reason in the host's log, no window opens,
// and everything else goes on.
void editors_with_a_broken_drawing_library() {
  std::string failures;
  {
    auto module = Module::load(ORVANE_MODULE_PATH);
    if (!module) end_child(module.error());
    for (const char* key : {"compressor", "synth", "sampler"}) {
      Host host;
      std::unique_ptr<Instance> inst = Instance::create(**module, host, std::string("com.orvane.") + key);
      if (inst == nullptr || !inst->init()) end_child(std::string(key) + ": not created");
      const clap_plugin_gui_t* gui = inst->gui();
      if (gui == nullptr) end_child(std::string(key) + ": no editor extension");
      uint32_t width = 0, height = 0;
      // The size needs no library: it is the logical size at scale 1.
      if (!gui->get_size(inst->plugin(), &width, &height) || width == 0) failures += std::string(key) + ": no size\n";
      for (bool floating : {false, true}) {
        if (gui->create(inst->plugin(), CLAP_WINDOW_API_X11, floating))
          failures += std::string(key) + ": editor created without its libraries\n";
        if (gui->show(inst->plugin())) failures += std::string(key) + ": editor shown\n";
      }
      const auto logged = host.calls_of(HostCallKind::log);
      if (logged.size() != 2) failures += std::string(key) + ": " + std::to_string(logged.size()) + " log lines\n";
      for (const auto& line : logged) {
        if (line.flags != CLAP_LOG_ERROR || line.text.find("libpangocairo-1.0.so.0") == std::string::npos ||
            line.text.find("The editor cannot open") != 0)
          failures += std::string(key) + ": log line \"" + line.text + "\"\n";
      }
      // The plug-in itself still runs.
      if (!inst->activate(48000, 1, 128) || !inst->start_processing()) failures += std::string(key) + ": inactive\n";
      std::vector<Channels> inputs = ports_of(*inst, true, 128), outputs = ports_of(*inst, false, 128);
      InputQueue events;
      events.push(orvane::testhost::note_on_event(60, 0.8));
      for (int b = 0; b < 8; ++b) inst->process_block(128, inputs, outputs, &events);
      inst->stop_processing();
      inst->deactivate();
    }
  }
  end_child(failures);
}

TEST(ModuleEditorLibraries, ABrokenDrawingLibraryRefusesTheEditorAndTheHostLives) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path dir = scratch_dir("ORVANE_MODULE_BROKEN_LIBRARY_DIR");
  ASSERT_FALSE(dir.empty());
  // A file of the library's name that is no library, found first by the
  // loader of the child, which reads the path when it starts.
  std::ofstream(dir / "libpangocairo-1.0.so.0").put('\0');
  const char* before = std::getenv("LD_LIBRARY_PATH");
  const std::string saved = before != nullptr ? before : "";
  setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
  EXPECT_EXIT(editors_with_a_broken_drawing_library(), ::testing::ExitedWithCode(0), "");
  if (before != nullptr) {
    setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
  } else {
    unsetenv("LD_LIBRARY_PATH");
  }
  fs::remove_all(dir);
  unsetenv("ORVANE_MODULE_BROKEN_LIBRARY_DIR");
}

}  // namespace
