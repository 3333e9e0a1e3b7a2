// FFmpeg opened on demand. The module does not link FFmpeg: its three
// libraries (and the hundred-odd libraries they bring) are mapped with dlopen
// the first time a file is decoded, so loading the module, scanning it and
// using plug-ins that read no sample files never pays for them.
//
// Only the functions the audio file loader calls are resolved, by name, from
// the sonames of the FFmpeg major versions the headers describe; a library of
// another major version is never mixed in.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include "common/base/result.h"

namespace orvane::dsp {

// Every FFmpeg function the loader uses, as (library, function).
#define ORVANE_FFMPEG_FUNCTIONS(X)          \
  X(avutil, av_strerror)                    \
  X(avutil, av_log_set_callback)            \
  X(avutil, av_log_default_callback)        \
  X(avutil, av_malloc)                      \
  X(avutil, av_free)                        \
  X(avutil, av_freep)                       \
  X(avutil, av_match_list)                  \
  X(avutil, av_sample_fmt_is_planar)        \
  X(avutil, av_get_packed_sample_fmt)       \
  X(avutil, av_rescale)                     \
  X(avutil, av_rescale_q)                   \
  X(avutil, av_frame_alloc)                 \
  X(avutil, av_frame_free)                  \
  X(avutil, av_frame_unref)                 \
  X(avcodec, av_packet_alloc)               \
  X(avcodec, av_packet_free)                \
  X(avcodec, av_packet_unref)               \
  X(avcodec, avcodec_find_decoder)          \
  X(avcodec, avcodec_alloc_context3)        \
  X(avcodec, avcodec_free_context)          \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_open2)                 \
  X(avcodec, avcodec_send_packet)           \
  X(avcodec, avcodec_receive_frame)         \
  X(avformat, av_probe_input_buffer2)       \
  X(avformat, avformat_alloc_context)       \
  X(avformat, avformat_open_input)          \
  X(avformat, avformat_find_stream_info)    \
  X(avformat, avformat_close_input)         \
  X(avformat, av_read_frame)                \
  X(avformat, avio_alloc_context)           \
  X(avformat, avio_context_free)

// The resolved functions, each with the type its header declares.
struct FfmpegApi {
#define ORVANE_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
  ORVANE_FFMPEG_FUNCTIONS(ORVANE_FFMPEG_POINTER)
#undef ORVANE_FFMPEG_POINTER
};

// The sonames opened, in load order.
inline constexpr const char* kFfmpegUtilSoname = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
inline constexpr const char* kFfmpegCodecSoname = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
inline constexpr const char* kFfmpegFormatSoname = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

// FFmpeg's functions, opening the libraries on the first call (any thread;
// concurrent callers wait for one load). The error, when a library or a
// function is missing, names the packages to install; a failed load is tried
// again by the next call, so installing them needs no restart of the host.
Result<const FfmpegApi*> ffmpeg_api();

// Whether FFmpeg is open now (without opening it).
bool ffmpeg_loaded();

// Closes what ffmpeg_api opened, first handing FFmpeg's log back to its
// default, so nothing in a library that outlives the module calls into it.
// Called when the module is released, after every thread that may decode
// has ended; a later ffmpeg_api opens the libraries again.
void release_ffmpeg();

}  // namespace orvane::dsp
