// The editor's preferences file in a temporary home: what is read from it,
// what a save makes of it, and saves that fail.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support.h"

namespace orvane::sample_editor::test {
namespace {

namespace fs = std::filesystem;

struct TempHome {
  fs::path root = fs::path(::testing::TempDir()) / ("se_home_" + std::to_string(::getpid()));
  std::optional<std::string> old_home;
  TempHome() {
    if (const char* h = std::getenv("HOME")) old_home = h;
    fs::remove_all(root);
    fs::create_directories(root);
    ::setenv("HOME", root.c_str(), 1);
  }
  ~TempHome() {
    if (old_home) ::setenv("HOME", old_home->c_str(), 1);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path file() const { return root / ".config/orvane/editor/config.toml"; }
  void write(const std::string& text) const {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(SampleEditorPreferences, StoredIdsAndSaves) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    std::optional<std::string> read_output;
    EditorConfig save;
    std::string saved;  // the file after the save
  };
  const std::string out = "default_output_device_id";
  const Case cases[] = {
      {"no file",
       std::nullopt,
       std::nullopt,
       {"default", "default"},
       out + " = \"default\"\ndefault_input_device_id = \"default\"\n"},
      {"comments and other keys kept, CRLF made LF, blank lines dropped, a line of spaces kept",
       "# mine\r\n\r\nother = 1\r\n  \r\n" + out + " = \"jack\"\r\n",
       "jack",
       {"default", std::nullopt},
       "# mine\nother = 1\n  \n" + out + " = \"default\"\n"},
      {"a longer key is another key",
       out + "_old = \"x\"\n",
       std::nullopt,
       {"default", std::nullopt},
       out + "_old = \"x\"\n" + out + " = \"default\"\n"},
      {"new keys go before the first table",
       "top = 1\n[audio]\nrate = 2\n",
       std::nullopt,
       {"default", "default"},
       "top = 1\n" + out + " = \"default\"\ndefault_input_device_id = \"default\"\n[audio]\nrate = 2\n"},
      {"a key inside a table is not ours",
       "[t]\n" + out + " = \"x\"\n",
       std::nullopt,
       {"default", std::nullopt},
       out + " = \"default\"\n[t]\n" + out + " = \"x\"\n"},
      {"__auto__ is no preference; no input removes its line",
       out + " = \"__auto__\"\ndefault_input_device_id = \"default\"\n",
       std::nullopt,
       {"default", std::nullopt},
       out + " = \"default\"\n"},
      {"a number is no preference", out + " = 3\n", std::nullopt, {std::nullopt, std::nullopt}, ""},
      {"an id needing escapes",
       std::nullopt,
       std::nullopt,
       {"a\"b\\c\x01", std::nullopt},
       out + " = \"a\\\"b\\\\c\\u0001\"\n"},
      {"a syntax error reads as nothing",
       out + " = \"jack\n",
       std::nullopt,
       {"default", std::nullopt},
       out + " = \"default\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    if (c.file) home.write(*c.file);
    if (c.file) {
      EXPECT_EQ(parse_editor_config(*c.file).default_output_device_id, c.read_output);
    }
    const AudioPreferences p = load_editor_config();
    ASSERT_TRUE(p.default_output_device);
    EXPECT_EQ(p.default_output_device->id, "default");  // unknown ids choose the first device
    ASSERT_TRUE(save_editor_config(c.save));
    EXPECT_EQ(home.read(), c.saved);
    // What was saved reads back.
    const EditorConfig back = parse_editor_config(home.read());
    EXPECT_EQ(back.default_output_device_id, c.save.default_output_device_id);
    EXPECT_EQ(back.default_input_device_id, c.save.default_input_device_id);
  }
}

TEST(SampleEditorPreferences, BadFilesAndHomes) {
  {
    SCOPED_TRACE("a FIFO named config.toml neither blocks a read nor is replaced");
    TempHome home;
    fs::create_directories(home.file().parent_path());
    ASSERT_EQ(::mkfifo(home.file().c_str(), 0600), 0);
    EXPECT_EQ(load_editor_config().default_output_device->id, "default");
    EXPECT_FALSE(save_editor_config({"default", std::nullopt}));
    EXPECT_TRUE(fs::is_fifo(home.file()));
  }
  {
    SCOPED_TRACE("10 MB file: not read, and the save refuses rather than truncate it");
    TempHome home;
    home.write(std::string(10 << 20, '#'));
    EXPECT_EQ(load_editor_config().default_output_device->id, "default");
    EXPECT_FALSE(save_editor_config({"default", std::nullopt}));
    EXPECT_EQ(fs::file_size(home.file()), size_t{10 << 20});
  }
  {
    SCOPED_TRACE("an empty HOME is no home: USERPROFILE, else nothing");
    TempHome home;
    ::setenv("HOME", "", 1);
    ::unsetenv("USERPROFILE");
    EXPECT_FALSE(editor_config_path());
    const auto r = save_editor_config({"default", std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not determine config directory.");
    ::setenv("USERPROFILE", home.root.c_str(), 1);
    EXPECT_EQ(editor_config_path(), home.file());
    ::unsetenv("USERPROFILE");
  }
  {
    SCOPED_TRACE("through the dialog: saved, then the status of a failure");
    TempHome home;
    Driver d;
    d.send(msg::SavePreferences{});
    EXPECT_EQ(d.state.status, "");
    d.send(msg::OpenPreferences{});
    d.send(msg::SavePreferences{});
    EXPECT_EQ(d.state.status, "Preferences saved.");
    fs::remove(home.file());
    fs::create_directories(home.file());  // a directory where the file goes
    d.send(msg::OpenPreferences{});
    d.send(msg::SavePreferences{});
    EXPECT_EQ(d.state.status.rfind("Failed to save preferences: ", 0), 0u) << d.state.status;
  }
}

TEST(SampleEditorPreferences, AWriteCutByTheFileSizeLimitKeepsTheOldFile) {
  TempHome home;
  const std::string old = "# " + std::string(200, 'x') + "\n";
  home.write(old);
  // In a child: a limit below the new text's size makes the write fail.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {
      64, 64
    };
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const auto r = save_editor_config({"default", "default"});
    // The system's text reaches the caller.
    _exit(!r && r.error().find("File too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(home.read(), old);
}

TEST(SampleEditorPreferences, Fitting) {
  AudioPreferences p = preferences_from({});
  struct Rate {
    uint32_t in, out;
  };
  for (const Rate r : {Rate{50000, 48000}, Rate{46050, 44100}, Rate{44100, 44100}, Rate{1, 8000}}) {
    p.sample_rate = r.in;
    EXPECT_EQ(fit_sample_rate(p), r.out) << r.in;
  }
  struct Size {
    uint64_t in, out;
  };
  for (const Size s :
       {Size{0, 16}, Size{16, 16}, Size{17, 32}, Size{1000, 1024}, Size{65536, 65536}, Size{131072, 65536}}) {
    p.buffer_size = s.in;
    EXPECT_EQ(fit_buffer_size(p), s.out) << s.in;
  }
  Driver d;
  d.send(msg::UseSystemDevicesSet{false});
  EXPECT_FALSE(d.state.audio_preferences.default_input_device);
  EXPECT_EQ(d.state.audio_preferences.default_output_device->id, "jack");
  d.send(msg::CloseEditor{});
  EXPECT_EQ(d.state.audio_preferences.default_output_device->id, "jack");
  EXPECT_EQ(d.state.status, "Open an audio file to view its waveform.");
}

}  // namespace
}  // namespace orvane::sample_editor::test
