#include "common/formats/ffmpeg_library.h"

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/library_set.h"

namespace orvane::dsp {

namespace {

const char* missing_text =
    "FFmpeg is needed to decode this file: install the packages libavformat59, libavcodec59 and libavutil57 "
    "(FFmpeg 5)";

void discard_log(void*, int, const char*, std::va_list) {}

// The libraries in load order, each function's library an index into them.
enum : uint32_t { kUtil, kCodec, kFormat };
uint32_t library_index(std::string_view library) {
  if (library == "avutil") return kUtil;
  if (library == "avcodec") return kCodec;
  return kFormat;
}

std::vector<std::string> real_sonames() { return {kFfmpegUtilSoname, kFfmpegCodecSoname, kFfmpegFormatSoname}; }

struct State {
  FfmpegApi api;
  // A failed load is tried again by the next call, so installing the
  // packages needs no restart of the host.
  LibrarySet libraries{real_sonames(),
                       {
#define ORVANE_FFMPEG_SYMBOL(library, name) {library_index(#library), #name},
                           ORVANE_FFMPEG_FUNCTIONS(ORVANE_FFMPEG_SYMBOL)
#undef ORVANE_FFMPEG_SYMBOL
                       },
                       LibrarySet::AfterFailure::try_again,
                       [this](std::span<void* const> functions) {
                         FfmpegApi opened;
                         size_t i = 0;
#define ORVANE_FFMPEG_TAKE(library, name) opened.name = reinterpret_cast<decltype(opened.name)>(functions[i++]);
                         ORVANE_FFMPEG_FUNCTIONS(ORVANE_FFMPEG_TAKE)
#undef ORVANE_FFMPEG_TAKE
                         // FFmpeg logs to stderr by default; a plug-in inside a
                         // host must not.
                         opened.av_log_set_callback(discard_log);
                         api = opened;
                         return Result<void>{};
                       }};
};

State& state() {
  static State s;
  return s;
}

}  // namespace

Result<const FfmpegApi*> ffmpeg_api() {
  State& s = state();
  // Once open, the table never changes until release_ffmpeg, which runs only
  // when no decoding thread is left.
  if (auto opened = s.libraries.open(); !opened) return make_error(std::string(missing_text) + "; " + opened.error());
  return &s.api;
}

bool ffmpeg_loaded() { return state().libraries.is_open(); }

void release_ffmpeg() {
  State& s = state();
  if (!s.libraries.is_open()) return;
  // Our log callback lives in this module; a copy of FFmpeg that another part
  // of the host keeps open must not call it once the module is gone.
  s.api.av_log_set_callback(s.api.av_log_default_callback);
  s.libraries.close();
  s.api = FfmpegApi{};
}

}  // namespace orvane::dsp
