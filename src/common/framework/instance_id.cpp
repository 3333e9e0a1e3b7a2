#include <atomic>

#include "common/framework/plugin_wrapper.h"

namespace orvane {

uint64_t next_instance_id() {
  static std::atomic<uint64_t> instance_counter{1};
  return instance_counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace orvane
