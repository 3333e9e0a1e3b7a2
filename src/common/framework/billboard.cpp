#include "common/framework/billboard.h"

namespace orvane {

// No board is attached yet, so no instance ever holds a slot.
void billboard_release(const BillboardEntry&, uint64_t) {}

}  // namespace orvane
