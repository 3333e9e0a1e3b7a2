// The delay's editor: its time knob's texts and the arms of its update as the
// host hears them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/framework/params_ext.h"
#include "common/framework/value_text.h"
#include "host/event_queues.h"
#include "param_flush.h"
#include "plugins/delay/editor/editor.h"
#include "plugins/delay/params.h"

namespace orvane::delay {
namespace {

namespace fs = std::filesystem;

TEST(DelayEditor, TimeTextsFollowTheTimeMode) {
  struct Case {
    bool note;
    double v;
    const char* text;
  };
  const std::vector<Case> cases = {
      {true, 0.75, "1/64"}, {true, 0.0, "1/1"},     {true, 1.0, "1/8d"},      {true, 2.0, "1/8d"},
      {true, -1.0, "1/1"},  {false, 375, "375 ms"}, {false, 1000, "1000 ms"},
  };
  for (const Case& c : cases) EXPECT_EQ(delay_time_text(c.note, c.v), c.text) << c.note << " " << c.v;
}

// What a parameter flush would send now.
using testsupport::drain;

TEST(DelayEditor, ArmsReachTheHostAsWholeGesturesOrDrags) {
  const fs::path root = fs::path(::testing::TempDir()) / ("delay_editor_presets_" + std::to_string(::getpid()));
  ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  auto shared = std::make_shared<DelayShared>();
  DelayEditor editor(shared);
  ParamStore& store = shared->params;
  struct Step {
    DelayEditor::Message message;
    const char* heard;
  };
  shared->layout.channel_count.store(1);
  store.store_raw(kChannels, 1.0);
  const std::vector<Step> steps = {
      {editor::ToggleChanged{kTimeMode, true}, "b0 v0=1.00 e0"},
      {editor::ParamChanged{kFeedback, 0.5f}, "b3 v3=0.50"},
      {editor::ParamChanged{kFeedback, 0.75f}, "v3=0.75"},
      {editor::ParamReleased{kFeedback}, "e3"},
      {editor::ParamReleased{kFeedback}, ""},
      {editor::ChannelModeToggled{true}, "v5=2.00"},
      {editor::ChannelModeToggled{true}, "v5=2.00"},
  };
  for (const Step& s : steps) {
    editor.update(s.message);
    EXPECT_EQ(drain(store), s.heard);
  }
  EXPECT_EQ(shared->layout.channel_count.load(), 2u);
  EXPECT_EQ(shared->layout.change_counter.load(), 0u) << "the delay's arms move no change counter";
  ::unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(root);
}

}  // namespace
}  // namespace orvane::delay
