// A library that answers to FFmpeg's names without being the FFmpeg the
// module was built for: the test without FFmpeg copies it under the sonames
// the loader opens. It carries the version nodes and version functions of
// FFmpeg 4's libraries (not_ffmpeg.map) and none of the functions the loader
// resolves, as an older FFmpeg installed under the newer names would.
#define NOT_FFMPEG_EXPORT extern "C" __attribute__((visibility("default")))

// FFmpeg 4.4's versions, as AV_VERSION_INT(major, minor, micro).
NOT_FFMPEG_EXPORT unsigned avutil_version() { return (56u << 16) | (70u << 8) | 100u; }
NOT_FFMPEG_EXPORT unsigned avcodec_version() { return (58u << 16) | (134u << 8) | 100u; }
NOT_FFMPEG_EXPORT unsigned avformat_version() { return (58u << 16) | (76u << 8) | 100u; }
