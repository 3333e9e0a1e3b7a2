#include "common/formats/ffmpeg_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::dsp {

namespace {

struct Sonames {
  const char* util = kFfmpegUtilSoname;
  const char* codec = kFfmpegCodecSoname;
  const char* format = kFfmpegFormatSoname;
};

// One open set of the three libraries; guarded by `mutex`.
struct State {
  std::mutex mutex;
  Sonames sonames;
  void* util = nullptr;
  void* codec = nullptr;
  void* format = nullptr;
  FfmpegApi api;
  std::atomic<bool> ready{false};
};

State& state() {
  static State s;
  return s;
}

const char* missing_text =
    "FFmpeg is needed to decode this file: install the packages libavformat59, libavcodec59 and libavutil57 "
    "(FFmpeg 5)";

void discard_log(void*, int, const char*, std::va_list) {}

void close_all(State& s) {
  // Reverse order of opening: a library before those it depends on.
  for (void** handle : {&s.format, &s.codec, &s.util}) {
    if (*handle != nullptr) ::dlclose(*handle);
    *handle = nullptr;
  }
  s.api = FfmpegApi{};
}

void* handle_of(State& s, const char* library) {
  const std::string_view name(library);
  if (name == "avutil") return s.util;
  if (name == "avcodec") return s.codec;
  return s.format;
}

// Opens the three libraries and resolves every function; on failure closes
// what it opened and says what is missing.
Result<const FfmpegApi*> open_all(State& s) {
  // RTLD_LOCAL: FFmpeg's symbols stay out of the host's global scope, where
  // they could bind to another plug-in's copy of another version.
  for (auto [handle, soname] : {std::pair{&s.util, s.sonames.util}, std::pair{&s.codec, s.sonames.codec},
                                std::pair{&s.format, s.sonames.format}}) {
    *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (*handle == nullptr) {
      close_all(s);
      return make_error(std::string(missing_text) + "; " + soname + " could not be opened");
    }
  }
  FfmpegApi api;
  std::string absent;
#define ORVANE_FFMPEG_RESOLVE(library, name)                                                        \
  api.name = reinterpret_cast<decltype(api.name)>(::dlsym(handle_of(s, #library), #name));         \
  if (api.name == nullptr && absent.empty()) absent = #name;
  ORVANE_FFMPEG_FUNCTIONS(ORVANE_FFMPEG_RESOLVE)
#undef ORVANE_FFMPEG_RESOLVE
  if (!absent.empty()) {
    close_all(s);
    return make_error(std::string(missing_text) + "; the installed FFmpeg lacks " + absent);
  }
  // FFmpeg logs to stderr by default; a plug-in inside a host must not.
  api.av_log_set_callback(discard_log);
  s.api = api;
  return &s.api;
}

}  // namespace

Result<const FfmpegApi*> ffmpeg_api() {
  State& s = state();
  // Once open, the table never changes until release_ffmpeg, which runs only
  // when no decoding thread is left.
  if (s.ready.load(std::memory_order_acquire)) return &s.api;
  std::lock_guard lock(s.mutex);
  if (s.ready.load(std::memory_order_relaxed)) return &s.api;
  auto opened = open_all(s);
  if (opened) s.ready.store(true, std::memory_order_release);
  return opened;
}

bool ffmpeg_loaded() { return state().ready.load(std::memory_order_acquire); }

void release_ffmpeg() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.ready.load(std::memory_order_relaxed)) return;
  // Our log callback lives in this module; a copy of FFmpeg that another part
  // of the host keeps open must not call it once the module is gone.
  s.api.av_log_set_callback(s.api.av_log_default_callback);
  s.ready.store(false, std::memory_order_release);
  close_all(s);
}

namespace detail {

void set_ffmpeg_sonames_for_test(const char* util, const char* codec, const char* format) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.sonames = (util == nullptr || *util == '\0') ? Sonames{} : Sonames{util, codec, format};
}

}  // namespace detail

}  // namespace orvane::dsp
