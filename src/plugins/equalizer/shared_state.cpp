#include "plugins/equalizer/shared_state.h"

#include <algorithm>

namespace orvane::equalizer {

SpectrumSnapshot::SpectrumSnapshot() {
  for (auto& v : left) v.store(kSilenceDb, std::memory_order_relaxed);
  for (auto& v : right) v.store(kSilenceDb, std::memory_order_relaxed);
}

SpectrumCurves copy_spectrum_snapshot(const SpectrumSnapshot& snapshot) {
  SpectrumCurves copy;
  for (uint32_t i = 0; i < kDisplayPoints; ++i) {
    copy.left[i] = snapshot.left[i].load(std::memory_order_relaxed);
    copy.right[i] = snapshot.right[i].load(std::memory_order_relaxed);
  }
  return copy;
}

EqShared::EqShared() : params(eq_param_table()) {
  for (auto& v : level_meters) v.store(kSilenceDb, std::memory_order_relaxed);
  eq_note_announced(*this);
}

void eq_lower_gesture_depth(EqShared& shared, uint32_t by) {
  uint32_t depth = shared.gesture_depth.load(std::memory_order_acquire);
  while (depth > 0 && by > 0 &&
         !shared.gesture_depth.compare_exchange_weak(depth, depth - std::min(depth, by), std::memory_order_acq_rel)) {
  }
}

void eq_note_announced(EqShared& shared) {
  const EqPortLayout layout = eq_port_layout(shared.params);
  shared.announced_latency.store(eq_latency(shared.params), std::memory_order_relaxed);
  shared.announced_channels.store(layout.channels, std::memory_order_relaxed);
  shared.announced_sidechain.store(layout.sidechain, std::memory_order_relaxed);
}

void eq_announce_changes(EqShared& shared) {
  const uint32_t latency = eq_latency(shared.params);
  const EqPortLayout layout = eq_port_layout(shared.params);
  const bool channels_moved =
      shared.announced_channels.exchange(layout.channels, std::memory_order_acq_rel) != layout.channels;
  const bool sidechain_moved =
      shared.announced_sidechain.exchange(layout.sidechain, std::memory_order_acq_rel) != layout.sidechain;
  if (channels_moved || sidechain_moved) {
    shared.params.notifier.post_audio_ports_rescan(CLAP_AUDIO_PORTS_RESCAN_LIST);
  }
  if (shared.announced_latency.exchange(latency, std::memory_order_acq_rel) != latency) {
    shared.params.notifier.post(HostNotifier::kLatencyChanged);
  }
}

}  // namespace orvane::equalizer
