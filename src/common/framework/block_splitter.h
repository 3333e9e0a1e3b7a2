// Cuts a host block longer than the activated maximum frame count into pieces
// of at most that length, so that no engine ever sees more frames than it
// sized its buffers for at activate.
//
// Each piece gets its own process record: the audio pointers advanced to the
// piece's first frame, the steady time advanced with it, the host's input
// events whose time falls in the piece (copied, their time made relative to
// the piece), and an output list that shifts the times of what the engine
// pushes back onto the host's block before handing it on. A playing host
// transport has its song position (seconds, and beats at its tempo) moved to
// each piece's first frame; the rest of it is passed as the host gave it.
//
// Input events are copied into storage sized once at construction. A piece
// whose events do not fit ends before the frame of the first event that did
// not fit, which then opens the next piece on time. Only where more events
// share one frame than the storage holds do the rest arrive in the frames
// that follow; they are lost only when no frame follows (the block's last
// frame, or times past the block's end).
//
// Construct and size on the main thread (both allocate); run() never
// allocates, and is called from one audio thread at a time. Ports and
// channels past what size_ports() made room for are left out of the pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/clap.h"

namespace orvane {

class BlockSplitter {
 public:
  // Events and bytes of copied input events one piece can carry.
  static constexpr uint32_t kEventCapacity = 1024;
  static constexpr size_t kEventBytes = 64 * 1024;
  // The largest output event the shifted list passes on.
  static constexpr size_t kMaxOutputEventBytes = 1024;

  BlockSplitter();
  BlockSplitter(const BlockSplitter&) = delete;
  BlockSplitter& operator=(const BlockSplitter&) = delete;

  // Makes room for the ports and channels (all ports together) a host passes
  // in each direction. Only grows; not while run() may be running.
  void size_ports(uint32_t inputs, uint32_t input_channels, uint32_t outputs, uint32_t output_channels);

  // Calls `piece(ctx, const clap_process_t&)` once per piece of `whole`, in
  // order, each at most `max_frames` long, and returns the last piece's
  // status (an error ends the block at once).
  clap_process_status run(const clap_process_t& whole, uint32_t max_frames, double sample_rate, void* ctx,
                          clap_process_status (*piece)(void* ctx, const clap_process_t& part));

 private:
  struct PieceEvents {
    uint32_t frames;      // the piece's length
    uint32_t next_event;  // host index of the first event left for later pieces
  };

  // The host's transport as it stands `start` frames into the block.
  const clap_event_transport_t* moved_transport(const clap_event_transport_t* host, uint32_t start, double sample_rate);

  // Gathers the events of the piece that starts at `start` (host indexes from
  // `first`), at most `frames` long, and shortens it where the storage fills.
  PieceEvents gather(const clap_input_events_t* in, uint32_t count, uint32_t first, uint32_t start, uint32_t frames,
                     bool last);

  static uint32_t in_size(const clap_input_events_t* list);
  static const clap_event_header_t* in_get(const clap_input_events_t* list, uint32_t index);
  static bool out_try_push(const clap_output_events_t* list, const clap_event_header_t* event);

  clap_event_transport_t transport_{};

  // Copied events of the current piece.
  std::unique_ptr<std::max_align_t[]> arena_;
  std::unique_ptr<const clap_event_header_t*[]> events_;
  uint32_t event_count_ = 0;
  clap_input_events_t in_list_{};

  // The host's output list and the piece's offset in the block.
  const clap_output_events_t* host_out_ = nullptr;
  uint32_t out_offset_ = 0;
  clap_output_events_t out_list_{};
  alignas(std::max_align_t) unsigned char out_copy_[kMaxOutputEventBytes];

  // Per-port copies of the host's buffers and their channel pointers.
  struct Direction {
    std::vector<clap_audio_buffer_t> ports;
    std::vector<float*> channels;
  };
  // Copies `count` host buffers advanced by `start` frames; returns how many
  // ports the piece carries.
  static uint32_t offset_ports(Direction& d, const clap_audio_buffer_t* host, uint32_t count, uint32_t start);
  Direction inputs_;
  Direction outputs_;
};

}  // namespace orvane
