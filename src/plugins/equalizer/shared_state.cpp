#include "plugins/equalizer/shared_state.h"

namespace orvane::equalizer {

EqShared::EqShared() : params(eq_param_table()) { eq_note_announced(*this); }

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
