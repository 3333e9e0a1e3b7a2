#include "plugins/modeler/job_pools.h"

#include <algorithm>
#include <thread>

namespace orvane::modeler {

JobPool& model_build_pool() {
  static JobPool pool("orvane-model", std::max(1u, std::thread::hardware_concurrency()));
  return pool;
}

JobPool& redownload_pool() {
  // Transfers wait on the network, not the processor: a few at once.
  static JobPool pool("orvane-fetch", 4);
  return pool;
}

JobPool& editor_work_pool() {
  // Room for the gates of a few open windows at once.
  static JobPool pool("orvane-modeler", 24);
  return pool;
}

}  // namespace orvane::modeler
