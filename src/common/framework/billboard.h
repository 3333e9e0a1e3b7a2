// The instance's record of its own slot on the shared-memory board that some
// plug-ins publish spectra and curves on for other processes.
#pragma once

#include <cstdint>

namespace orvane {

struct BillboardEntry {
  uint32_t slot_index = 0;
  uint32_t reserved = 0;
  uint32_t content_flags = 0;
  uint8_t kind = 0;
};

// Frees the slot when it still holds this instance's id.
void billboard_release(const BillboardEntry& entry, uint64_t instance_id);

}  // namespace orvane
