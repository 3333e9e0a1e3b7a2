// Writes the tone files of the load without FFmpeg (sample_files.h) into the
// directory named by its argument, with FFmpeg's encoders and muxers; the
// test that reads them does not link FFmpeg. Exits with 1 when a file could
// not be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "sample_files.h"
#include "test_muxer.h"

int main(int argc, char** argv) {
  using namespace orvane::testformats;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const Channels grid = tone_grid();
  auto write = [&](const ToneFile& f) {
    TestMuxer mux(dir / f.name, f.muxer);
    const int s = mux.add_audio(f.codec, av_get_sample_fmt(f.sample_format), 2, kToneRate, f.bits);
    mux.write_audio(s, grid);
    mux.finish();
  };
  for (const ToneFile& f : kCommonToneFiles) write(f);
  write(kFfmpegOnlyToneFile);
  return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 1 : 0;
}
