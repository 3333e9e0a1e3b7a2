// Fuzzes the neural model file reader and builder. Any input gives a model or
// a model error with a text; a model has one input and one output channel,
// stays within the multiply-add cap, and turns a block of samples into as
// many samples without touching memory it does not own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "plugins/modeler/dsp/nam.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "modeler_model_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::modeler;
  auto model = model_from_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!model) {
    if (model.error().text().empty()) fail("an error without a text");
    return 0;
  }
  if (model_in_channels(**model) != 1 || model_out_channels(**model) != 1) fail("channels other than one");
  if (model_macs_per_sample(**model) > kMaxMacsPerSample) fail("more multiply-adds than the cap");
  std::vector<float> in(257, 0.25f), out(257, 0.0f);
  model_process(**model, in, out);
  model_reset(**model);
  model_process(**model, in, out);
  return 0;
}
