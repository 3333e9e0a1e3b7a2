// The de-esser's editor refresh flag. Its editor shows parameters only: no
// block raises it, audio or silence or none (a host processing silence
// while stopped costs the open window nothing), while a host value that
// changes a parameter does, through the store's own slot.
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
using testhost::InputQueue;
using testhost::Module;
using testhost::param_value_event;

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

TEST(DeesserRedraw, BlocksRaiseNothingAHostValueChangeRaisesTheOpenEditorsFlag) {
  auto m = Module::from_entry(&kEntry);
  ASSERT_TRUE(m) << m.error();
  Host host;
  std::unique_ptr<Instance> inst = Instance::create(**m, host, "com.orvane.deesser");
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->init());
  ASSERT_TRUE(inst->activate(48000.0, 1, 256));
  ASSERT_TRUE(inst->start_processing());
  DeesserShared& shared = deesser_shared_of(inst->plugin());

  std::vector<Channels> loud(2, Channels(1, std::vector<float>(256, 0.1f)));
  std::vector<Channels> silent(2, Channels(1, std::vector<float>(256, 0.0f)));
  std::vector<Channels> out(2, Channels(1, std::vector<float>(256)));
  std::vector<Channels> none;
  EXPECT_FALSE(shared.redraw_flag.raise()) << "no window, no flag";
  inst->process_block(256, loud, out);

  // A window installs its flag in both slots, as the editor extension does.
  const RedrawSlot::Flag flag = shared.redraw_flag.install_fresh();
  shared.params.editor_redraw.install(flag);
  struct Case {
    const char* name;
    std::vector<Channels>* in;
    std::vector<Channels>* out;
  };
  for (const Case& c : {Case{"audio", &loud, &out}, Case{"silence", &silent, &out}, Case{"no ports", &none, &none}}) {
    SCOPED_TRACE(c.name);
    flag->store(false);
    for (int block = 0; block < 200; ++block) inst->process_block(256, *c.in, *c.out);
    EXPECT_FALSE(flag->load()) << "nothing the editor shows changed";
  }
  // A host value the editor shows.
  flag->store(false);
  InputQueue q;
  q.push(param_value_event(
      0, shared.params.get(0) == shared.params.find(0)->min ? shared.params.find(0)->max : shared.params.find(0)->min));
  inst->process_block(256, silent, out, &q);
  EXPECT_TRUE(flag->load());
  inst.reset();
}

}  // namespace
}  // namespace orvane::deesser
