#include "common/framework/block_splitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane {

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);

constexpr size_t aligned(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

}  // namespace

BlockSplitter::BlockSplitter()
    : arena_(new std::max_align_t[kEventBytes / sizeof(std::max_align_t)]),
      events_(new const clap_event_header_t*[kEventCapacity]) {
  in_list_.ctx = this;
  in_list_.size = in_size;
  in_list_.get = in_get;
  out_list_.ctx = this;
  out_list_.try_push = out_try_push;
}

void BlockSplitter::size_ports(uint32_t inputs, uint32_t input_channels, uint32_t outputs, uint32_t output_channels) {
  const auto grow = [](Direction& d, uint32_t ports, uint32_t channels) {
    if (d.ports.size() < ports) d.ports.resize(ports);
    if (d.channels.size() < channels) d.channels.resize(channels);
  };
  grow(inputs_, inputs, input_channels);
  grow(outputs_, outputs, output_channels);
}

uint32_t BlockSplitter::in_size(const clap_input_events_t* list) {
  return static_cast<const BlockSplitter*>(list->ctx)->event_count_;
}

const clap_event_header_t* BlockSplitter::in_get(const clap_input_events_t* list, uint32_t index) {
  const auto* self = static_cast<const BlockSplitter*>(list->ctx);
  return index < self->event_count_ ? self->events_[index] : nullptr;
}

bool BlockSplitter::out_try_push(const clap_output_events_t* list, const clap_event_header_t* event) {
  auto* self = static_cast<BlockSplitter*>(list->ctx);
  const clap_output_events_t* host = self->host_out_;
  if (host == nullptr || host->try_push == nullptr || event == nullptr) return false;
  if (self->out_offset_ == 0) return host->try_push(host, event);
  // The engine's event is const and only the host copies it: shift a copy.
  const size_t size = event->size;
  if (size < sizeof(clap_event_header_t) || size > kMaxOutputEventBytes) return false;
  std::memcpy(self->out_copy_, event, size);
  auto* copy = reinterpret_cast<clap_event_header_t*>(self->out_copy_);
  copy->time = event->time + self->out_offset_;
  return host->try_push(host, copy);
}

BlockSplitter::PieceEvents BlockSplitter::gather(const clap_input_events_t* in, uint32_t count, uint32_t first,
                                                 uint32_t start, uint32_t frames, bool last) {
  event_count_ = 0;
  size_t used = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(arena_.get());
  uint32_t latest = start;  // block time of the latest event taken
  uint32_t i = first;
  for (; i < count; ++i) {
    const clap_event_header_t* h = in->get != nullptr ? in->get(in, i) : nullptr;
    if (h == nullptr) continue;
    // Events at or past the piece's end wait for their piece; the last piece
    // takes everything left, as the engine would have seen it unsplit.
    if (!last && h->time >= start + frames) break;
    const size_t size = h->size;
    // Too short to be an event at all, or larger than the whole storage:
    // nothing an engine could read.
    if (size < sizeof(clap_event_header_t) || aligned(size) > kEventBytes) continue;
    if (event_count_ == kEventCapacity || used + aligned(size) > kEventBytes) {
      // Full: the piece ends before this event's frame, so the event opens
      // the next piece on time. When events already taken share that frame,
      // the piece keeps the frame and the rest of its events follow at the
      // next piece's first frame.
      const uint32_t at = std::max(h->time, start);
      const uint32_t cut = at > latest ? at : latest + 1;
      if (cut < start + frames) frames = cut - start;
      break;
    }
    unsigned char* slot = bytes + used;
    std::memcpy(slot, h, size);
    auto* copy = reinterpret_cast<clap_event_header_t*>(slot);
    copy->time = h->time >= start ? h->time - start : 0;
    events_[event_count_++] = copy;
    used += aligned(size);
    latest = std::max(latest, h->time);
  }
  return {frames, i};
}

uint32_t BlockSplitter::offset_ports(Direction& d, const clap_audio_buffer_t* host, uint32_t count, uint32_t start) {
  if (host == nullptr) return 0;
  const uint32_t ports = std::min<uint32_t>(count, static_cast<uint32_t>(d.ports.size()));
  size_t next = 0;
  for (uint32_t p = 0; p < ports; ++p) {
    clap_audio_buffer_t b = host[p];
    const uint32_t channels = std::min<uint32_t>(b.channel_count, static_cast<uint32_t>(d.channels.size() - next));
    if (b.data32 != nullptr) {
      for (uint32_t c = 0; c < channels; ++c)
        d.channels[next + c] = b.data32[c] != nullptr ? b.data32[c] + start : nullptr;
      b.data32 = d.channels.data() + next;
    }
    b.channel_count = channels;
    b.data64 = nullptr;
    next += channels;
    d.ports[p] = b;
  }
  return ports;
}

const clap_event_transport_t* BlockSplitter::moved_transport(const clap_event_transport_t* host, uint32_t start,
                                                             double sample_rate) {
  if (host == nullptr || start == 0 || !(sample_rate > 0.0) || (host->flags & CLAP_TRANSPORT_IS_PLAYING) == 0)
    return host;
  transport_ = *host;
  const double seconds = static_cast<double>(start) / sample_rate;
  // Offsets too large for the fixed-point fields leave them as they are.
  const auto shift = [](int64_t& field, double amount) {
    const double delta = std::round(amount * static_cast<double>(CLAP_BEATTIME_FACTOR));
    if (std::fabs(delta) < 4.0e18) field += static_cast<int64_t>(delta);
  };
  if ((host->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0) shift(transport_.song_pos_seconds, seconds);
  if ((host->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0 && (host->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 &&
      std::isfinite(host->tempo) && host->tempo > 0.0)
    shift(transport_.song_pos_beats, seconds * host->tempo / 60.0);
  return &transport_;
}

clap_process_status BlockSplitter::run(const clap_process_t& whole, uint32_t max_frames, double sample_rate, void* ctx,
                                       clap_process_status (*piece)(void* ctx, const clap_process_t& part)) {
  const uint32_t total = whole.frames_count;
  const clap_input_events_t* in = whole.in_events;
  const uint32_t count = in != nullptr && in->size != nullptr ? in->size(in) : 0;
  host_out_ = whole.out_events;

  clap_process_status status = CLAP_PROCESS_CONTINUE;
  uint32_t next_event = 0;
  uint32_t start = 0;
  while (start < total) {
    const uint32_t room = std::min(max_frames, total - start);
    const PieceEvents got = gather(in, count, next_event, start, room, start + room == total);
    next_event = got.next_event;

    clap_process_t part = whole;
    part.frames_count = got.frames;
    if (whole.steady_time >= 0) part.steady_time = whole.steady_time + start;
    part.transport = moved_transport(whole.transport, start, sample_rate);
    part.audio_inputs_count = offset_ports(inputs_, whole.audio_inputs, whole.audio_inputs_count, start);
    part.audio_inputs = part.audio_inputs_count > 0 ? inputs_.ports.data() : nullptr;
    part.audio_outputs_count = offset_ports(outputs_, whole.audio_outputs, whole.audio_outputs_count, start);
    part.audio_outputs = part.audio_outputs_count > 0 ? outputs_.ports.data() : nullptr;
    part.in_events = &in_list_;
    part.out_events = &out_list_;
    out_offset_ = start;

    status = piece(ctx, part);
    if (status == CLAP_PROCESS_ERROR) break;
    start += got.frames;
  }
  event_count_ = 0;
  host_out_ = nullptr;
  return status;
}

}  // namespace orvane
