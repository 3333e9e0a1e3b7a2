// Loading sample files where FFmpeg cannot be opened. This program does not
// link FFmpeg (the other audio file tests do, to write their files), so the
// loader opens it the way it does inside a host: by its sonames, through the
// library path. The test runs with a library path whose first directory it
// fills itself, so each library in turn is found broken or of another
// version, and then found as installed again, with no restart in between.
// Its files are written beforehand by media_file_writer, FFmpeg's own
// encoders and muxers in a process of its own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/formats/audio_file.h"
#include "common/formats/ffmpeg_library.h"
#include "sample_files.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_LEAK_CHECKED 1
#endif
#if defined(ORVANE_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace orvane {
namespace {

namespace fs = std::filesystem;
using dsp::AudioLoadError;
using testformats::expect_samples;

// The FFmpeg sonames, in the loader's order.
constexpr const char* kSonames[] = {dsp::kFfmpegUtilSoname, dsp::kFfmpegCodecSoname, dsp::kFfmpegFormatSoname};

// While FFmpeg is opened: some of the libraries it brings allocate when they
// start and lose that when they are closed again (theirs, as inside a host
// that lets the module go), which the leak check would report once they are
// unmapped. What is allocated meanwhile, on this thread, is not checked.
class OpeningFfmpeg {
 public:
  OpeningFfmpeg() {
#if defined(ORVANE_LEAK_CHECKED)
    __lsan_disable();
#endif
  }
  ~OpeningFfmpeg() {
#if defined(ORVANE_LEAK_CHECKED)
    __lsan_enable();
#endif
  }
  OpeningFfmpeg(const OpeningFfmpeg&) = delete;
  OpeningFfmpeg& operator=(const OpeningFfmpeg&) = delete;
};

bool mapped(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Runs `program dir`; whether it exited with 0.
bool run(const char* program, const fs::path& dir) {
  const std::string arg = dir.string();
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(arg.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class AudioFileWithoutFfmpegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The search directory comes first on the library path, set before the
    // program started (the loader reads the path once, at its start).
    const char* path = std::getenv("LD_LIBRARY_PATH");
    ASSERT_NE(path, nullptr) << "run through ctest: LD_LIBRARY_PATH must start with " << FFMPEG_SEARCH_DIR;
    ASSERT_TRUE(std::string_view(path).starts_with(FFMPEG_SEARCH_DIR)) << path;
    search_ = FFMPEG_SEARCH_DIR;
    clear_search_dir();
    std::string pattern = ::testing::TempDir() + "orvane_no_ffmpeg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    clear_search_dir();
    fs::remove_all(dir_);
  }
  void clear_search_dir() {
    for (const char* soname : kSonames) fs::remove(search_ / soname);
  }

  fs::path search_;
  fs::path dir_;
};

// Without FFmpeg the common files still load through the built-in decoders,
// and any other file fails with a text naming the packages to install and the
// library the loader could not use; once the libraries are whole again the
// next load opens them.
TEST_F(AudioFileWithoutFfmpegTest, TheCommonFilesLoadAndTheRestNameWhatToInstall) {
  ASSERT_TRUE(run(MEDIA_FILE_WRITER, dir_)) << "writing the files";
  for (const char* soname : kSonames) ASSERT_FALSE(mapped(soname)) << soname << " is in the test from its start";

  const testformats::Channels grid = testformats::tone_grid();
  const fs::path other = dir_ / testformats::kFfmpegOnlyToneFile.name;
  enum class Kind { other_version, damaged };
  struct Case {
    const char* soname;
    Kind kind;
    const char* reason;  // the loader's, passed on
  };
  // In load order: a library before the one made wrong is opened and closed
  // again, and must be found as it is installed. A library of another version
  // is refused by the next one that needs it, or lacks the functions.
  const Case cases[] = {
      {dsp::kFfmpegUtilSoname, Kind::other_version, "version `LIBAVUTIL_57' not found"},
      {dsp::kFfmpegUtilSoname, Kind::damaged, "file too short"},
      {dsp::kFfmpegCodecSoname, Kind::other_version, "version `LIBAVCODEC_59' not found"},
      {dsp::kFfmpegCodecSoname, Kind::damaged, "file too short"},
      {dsp::kFfmpegFormatSoname, Kind::other_version, "libavformat.so.59 has no av_probe_input_buffer2"},
      {dsp::kFfmpegFormatSoname, Kind::damaged, "file too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.soname) + (c.kind == Kind::damaged ? " damaged" : " of another version"));
    dsp::release_ffmpeg();  // and FFmpeg is unmapped again
    for (const char* soname : kSonames) ASSERT_FALSE(mapped(soname)) << soname;
    const fs::path wrong = search_ / c.soname;
    fs::copy_file(NOT_FFMPEG_LIBRARY, wrong, fs::copy_options::overwrite_existing);
    if (c.kind == Kind::damaged) fs::resize_file(wrong, 40);  // cut inside its ELF header

    for (const testformats::ToneFile& f : testformats::kCommonToneFiles) {
      SCOPED_TRACE(f.name);
      auto loaded = dsp::load_audio_file(dir_ / f.name);
      ASSERT_TRUE(loaded.ok()) << loaded.error().text();
      ASSERT_EQ(loaded->channels.size(), 2u);
      EXPECT_EQ(loaded->sample_rate, static_cast<float>(testformats::kToneRate));
      if (f.exact) expect_samples(loaded->channels, grid);
    }
    auto refused = [&] {
      OpeningFfmpeg opening;
      return dsp::load_audio_file(other);
    }();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), AudioLoadError::Kind::Decode);
    const std::string text = refused.error().text();
    for (const char* needed : {"libavformat59", "libavcodec59", "libavutil57", c.soname, c.reason})
      EXPECT_NE(text.find(needed), std::string::npos) << text;
    EXPECT_FALSE(dsp::ffmpeg_loaded());

    fs::remove(wrong);
    {
      OpeningFfmpeg opening;
      ASSERT_TRUE(dsp::ffmpeg_api()) << "the libraries as installed";
    }
    auto again = dsp::load_audio_file(other);
    ASSERT_TRUE(again.ok()) << again.error().text();
    expect_samples(again->channels, grid);
    EXPECT_TRUE(dsp::ffmpeg_loaded());
  }
  dsp::release_ffmpeg();
}

}  // namespace
}  // namespace orvane
