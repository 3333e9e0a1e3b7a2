// The de-esser's editor refresh flag: raised after every processed block,
// also a block without audio ports, and never before a window installed one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/test_host.h"
#include "plugins/deesser/plugin.h"

namespace orvane::deesser {
namespace {

using testhost::Channels;
using testhost::Host;
using testhost::Instance;
using testhost::Module;

uint32_t factory_count(const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, uint32_t i) {
  return i == 0 ? plugin_descriptor() : nullptr;
}
const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  return create_instance(host, id);
}
const clap_plugin_factory_t kFactory = {factory_count, factory_descriptor, factory_create};
bool entry_init(const char*) { return true; }
void entry_deinit() {}
const void* entry_factory(const char* id) { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; }
const clap_plugin_entry_t kEntry = {CLAP_VERSION, entry_init, entry_deinit, entry_factory};

TEST(DeesserRedraw, EveryBlockRaisesTheOpenEditorsFlag) {
  auto m = Module::from_entry(&kEntry);
  ASSERT_TRUE(m) << m.error();
  Host host;
  std::unique_ptr<Instance> inst = Instance::create(**m, host, "com.orvane.deesser");
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->init());
  ASSERT_TRUE(inst->activate(48000.0, 1, 256));
  ASSERT_TRUE(inst->start_processing());
  DeesserShared& shared = deesser_shared_of(inst->plugin());

  std::vector<Channels> in(2, Channels(1, std::vector<float>(256, 0.1f)));
  std::vector<Channels> out(2, Channels(1, std::vector<float>(256)));
  EXPECT_FALSE(shared.redraw_flag.raise()) << "no window, no flag";
  inst->process_block(256, in, out);

  const RedrawSlot::Flag flag = shared.redraw_flag.install_fresh();
  for (int block = 0; block < 3; ++block) {
    SCOPED_TRACE(block);
    flag->store(false);
    inst->process_block(256, in, out);
    EXPECT_TRUE(flag->load());
  }
  // A block without ports still tells the editor that a block went by.
  flag->store(false);
  std::vector<Channels> none;
  inst->process_block(256, none, none);
  EXPECT_TRUE(flag->load());
  inst.reset();
}

}  // namespace
}  // namespace orvane::deesser
