#include "plugins/kick/shared_state.h"

namespace orvane::kick {

KickSharedState::KickSharedState() : bank(kick_bank_new(1, 48000.0f)) { apply_kick_params(bank, params); }

KickSharedState::~KickSharedState() = default;

std::shared_ptr<KickSharedState> kick_new_shared_state() { return std::make_shared<KickSharedState>(); }

void kick_set_param(KickSharedState& shared, uint32_t id, bool notify, double value) {
  if (id >= kKickParamCount) return;
  set_param(shared.params, id, value, notify);
  shared.param_generation.fetch_add(1, std::memory_order_acq_rel);
  const uint32_t row = id % kRowsPerInstrument;
  if (row == kRowKeyMin || row == kRowKeyMax || row == kRowMidiChannel)
    shared.params.notifier.post(HostNotifier::kNoteNameChanged);
}

void kick_publish_bank_locked(KickSharedState& shared) {
  // Frequencies the host moved since the bank last followed them: the audio
  // thread rescaled its own curves for them, so the copy must carry the same
  // curves or the next edit would undo the host's change.
  follow_kick_frequencies(shared.bank, shared.params);
  const uint64_t generation = shared.bank_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  const auto rate = static_cast<float>(shared.params.sample_rate.load(std::memory_order_relaxed));
  std::unique_ptr<KickKit> kit = kick_kit_new(shared.bank, rate, generation);
  shared.kits.publish(std::move(kit));
  shared.kits.collect();
}

void kick_collect_retired(KickSharedState& shared) { shared.kits.collect(); }

}  // namespace orvane::kick
