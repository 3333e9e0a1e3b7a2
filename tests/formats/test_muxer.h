// Writes media files with FFmpeg's encoders and muxers, for the audio file
// tests: the program that includes it links FFmpeg.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "sample_files.h"

namespace orvane::testformats {

// Writes media files with FFmpeg's encoders and muxers: audio streams encoded
// from float channels, and subtitle streams as plain text packets.
class TestMuxer {
 public:
  TestMuxer(const std::filesystem::path& path, const char* muxer) {
    EXPECT_GE(avformat_alloc_output_context2(&out_, nullptr, muxer, path.c_str()), 0) << muxer;
    EXPECT_GE(avio_open(&out_->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  }
  ~TestMuxer() {
    for (auto& s : streams_) avcodec_free_context(&s.encoder);
    if (out_ != nullptr) avio_closep(&out_->pb);
    avformat_free_context(out_);
  }

  // An audio stream whose encoder takes `channels` channels.
  int add_audio(const char* codec_name, AVSampleFormat format, int channels, int rate, int bits = 0) {
    AVStream* st = avformat_new_stream(out_, nullptr);
    Stream s{st, open_encoder(codec_name, format, channels, rate, bits), format, bits, 0};
    EXPECT_GE(avcodec_parameters_from_context(st->codecpar, s.encoder), 0);
    st->time_base = AVRational{1, rate};
    streams_.push_back(s);
    return st->index;
  }

  int add_subtitle() {
    AVStream* st = avformat_new_stream(out_, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    st->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
    st->time_base = AVRational{1, 1000};
    streams_.push_back(Stream{st, nullptr, AV_SAMPLE_FMT_NONE, 0, 0});
    return st->index;
  }

  // Encodes the channels into the stream, after what it already holds. A
  // channel count other than the stream's is encoded by an encoder of its own
  // (a stream whose channel count changes midway).
  void write_audio(int index, const Channels& channels) {
    start();
    Stream& s = streams_[static_cast<std::size_t>(index)];
    AVCodecContext* enc = s.encoder;
    AVCodecContext* own = nullptr;
    if (static_cast<std::size_t>(enc->ch_layout.nb_channels) != channels.size()) {
      own = open_encoder(avcodec_get_name(enc->codec_id), s.format, static_cast<int>(channels.size()), enc->sample_rate,
                         s.bits);
      // The stream's encoder is finished first, so packets stay in order.
      EXPECT_GE(avcodec_send_frame(enc, nullptr), 0);
      drain(enc, s.stream);
      s.flushed = true;
      enc = own;
    }
    const int frame_size = enc->frame_size > 0 ? enc->frame_size : 1024;
    const std::size_t total = channels[0].size();
    for (std::size_t start = 0; start < total; start += static_cast<std::size_t>(frame_size)) {
      const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(frame_size), total - start));
      AVFrame* frame = av_frame_alloc();
      frame->nb_samples = n;
      frame->format = s.format;
      frame->sample_rate = enc->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
      EXPECT_GE(av_frame_get_buffer(frame, 0), 0);
      fill(*frame, channels, start);
      frame->pts = s.next_pts;
      s.next_pts += n;
      EXPECT_GE(avcodec_send_frame(enc, frame), 0);
      av_frame_free(&frame);
      drain(enc, s.stream);
    }
    if (own != nullptr) {
      EXPECT_GE(avcodec_send_frame(own, nullptr), 0);
      drain(own, s.stream);
      avcodec_free_context(&own);
    }
  }

  void write_subtitle(int index, std::int64_t pts_ms, const std::string& text) {
    start();
    AVPacket* pkt = av_packet_alloc();
    EXPECT_GE(av_new_packet(pkt, static_cast<int>(text.size())), 0);
    std::memcpy(pkt->data, text.data(), text.size());
    pkt->stream_index = index;
    pkt->pts = pkt->dts = pts_ms;
    pkt->duration = 500;
    av_packet_rescale_ts(pkt, AVRational{1, 1000}, out_->streams[index]->time_base);
    EXPECT_GE(av_interleaved_write_frame(out_, pkt), 0);
    av_packet_free(&pkt);
  }

  void finish() {
    start();
    for (auto& s : streams_) {
      if (s.encoder == nullptr || s.flushed) continue;
      EXPECT_GE(avcodec_send_frame(s.encoder, nullptr), 0);
      drain(s.encoder, s.stream);
    }
    EXPECT_GE(av_write_trailer(out_), 0);
  }

 private:
  struct Stream {
    AVStream* stream;
    AVCodecContext* encoder;
    AVSampleFormat format;
    int bits;
    std::int64_t next_pts;
    bool flushed = false;
  };

  AVCodecContext* open_encoder(const char* codec_name, AVSampleFormat format, int channels, int rate, int bits) {
    const AVCodec* codec = avcodec_find_encoder_by_name(codec_name);
    EXPECT_NE(codec, nullptr) << codec_name;
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->sample_fmt = format;
    enc->sample_rate = rate;
    enc->time_base = AVRational{1, rate};
    enc->bits_per_raw_sample = bits;
    enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    av_channel_layout_default(&enc->ch_layout, channels);
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    EXPECT_GE(avcodec_open2(enc, codec, nullptr), 0) << codec_name;
    return enc;
  }

  void start() {
    if (started_) return;
    started_ = true;
    EXPECT_GE(avformat_write_header(out_, nullptr), 0);
  }

  static void fill(AVFrame& frame, const Channels& channels, std::size_t start) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const std::size_t count = channels.size();
    for (std::size_t c = 0; c < count; ++c) {
      for (int j = 0; j < frame.nb_samples; ++j) {
        const float x = channels[c][start + static_cast<std::size_t>(j)];
        const std::size_t at = planar ? static_cast<std::size_t>(j) : static_cast<std::size_t>(j) * count + c;
        std::uint8_t* base = frame.extended_data[planar ? c : 0];
        switch (av_get_packed_sample_fmt(format)) {
          case AV_SAMPLE_FMT_S16:
            reinterpret_cast<std::int16_t*>(base)[at] = static_cast<std::int16_t>(x * 32768.0f);
            break;
          case AV_SAMPLE_FMT_S32:
            reinterpret_cast<std::int32_t*>(base)[at] =
                static_cast<std::int32_t>(static_cast<double>(x) * 2147483648.0);
            break;
          case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(base)[at] = x; break;
          default: ADD_FAILURE() << "sample format of the test muxer";
        }
      }
    }
  }

  // Moves every finished packet of the encoder into the file. Side data is
  // dropped: a stream header rewritten at the end would hide what a test
  // builds on purpose.
  void drain(AVCodecContext* enc, AVStream* st) {
    AVPacket* pkt = av_packet_alloc();
    while (avcodec_receive_packet(enc, pkt) == 0) {
      av_packet_free_side_data(pkt);
      if (pkt->size == 0) {
        av_packet_unref(pkt);
        continue;
      }
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      EXPECT_GE(av_interleaved_write_frame(out_, pkt), 0);
    }
    av_packet_free(&pkt);
  }

  AVFormatContext* out_ = nullptr;
  std::vector<Stream> streams_;
  bool started_ = false;
};

}  // namespace orvane::testformats
