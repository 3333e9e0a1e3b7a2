// The plug-ins' editor extension, driven in-process through the real factory
// with a stand-in embedded-window opener installed. The table is what hosts see
// of each editor: size, preferred API, and whether it only floats.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/framework/window_shell.h"
#include "host/test_host.h"
#include "module/plugin_table.h"

namespace orvane::testhost {
namespace {

struct EditorRow {
  const char* key;
  uint32_t width;
  uint32_t height;
  bool offers_editor = true;  // false: the plug-in answers no gui extension
};

const std::vector<EditorRow>& editor_rows() {
  static const std::vector<EditorRow> rows = {
      {"equalizer", 1100, 740}, {"compressor", 1024, 720}, {"limiter", 900, 520}, {"saturator", 480, 420},
      {"drums", 480, 760},      {"modeler", 720, 600},     {"reverb", 900, 570},  {"delay", 540, 340},
      {"deesser", 560, 320},    {"stereo", 910, 760},      {"kick", 1024, 760},   {"vumeter", 500, 250},
      {"synth", 1000, 700},     {"tuner", 420, 280},       {"wah", 420, 420},     {"sampler", 1100, 790},
      {"chorus", 420, 300},     {"phaser", 420, 340},      {"formant", 440, 260}, {"flanger", 1000, 420},
      {"vocoder", 440, 240},    {"random", 460, 280},
  };
  return rows;
}

// ---- a stand-in window shell ----------------------------------------------------------------

struct OpenerLog {
  int opened = 0;
  int closed = 0;
  bool fail = false;
  ShellWindowSettings last_settings;
  uint32_t last_parent = 0;
  std::string last_key;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;  // set_size asked of an open window
};
OpenerLog g_log;

class FakeWindow : public EditorWindow {
 public:
  ~FakeWindow() override { ++g_log.closed; }
  void set_size(uint32_t width, uint32_t height) override { g_log.sizes.emplace_back(width, height); }
};

// The one editor the host may resize.
bool resizable(std::string_view key) { return key == "sampler"; }

Result<std::unique_ptr<EditorWindow>> fake_opener(EditorLaunch launch, uint32_t parent) {
  if (g_log.fail) return make_error("no display");
  if (launch.shared == nullptr) return make_error("no shared state");
  ++g_log.opened;
  g_log.last_settings = launch.settings;
  g_log.last_parent = parent;
  g_log.last_key = launch.plugin_key;
  return std::unique_ptr<EditorWindow>(std::make_unique<FakeWindow>());
}

const void* factory_of(const char* id) {
  return id != nullptr && std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? &plugin_factory : nullptr;
}
const clap_plugin_entry_t kEntry = {CLAP_VERSION, [](const char*) { return true; }, [] {}, factory_of};

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ORVANE_EQUALIZER_DISABLE_GUI");
    g_log = OpenerLog{};
    auto module = Module::from_entry(&kEntry);
    ASSERT_TRUE(module) << module.error();
    module_ = std::move(*module);
    set_editor_window_opener(fake_opener);
  }
  void TearDown() override {
    set_editor_window_opener(nullptr);
    module_.reset();
  }

  std::unique_ptr<Instance> open(Host& host, std::string_view key) {
    auto inst = Instance::create(*module_, host, "com.orvane." + std::string(key));
    if (inst == nullptr || !inst->init()) {
      ADD_FAILURE() << "could not create " << key;
      return nullptr;
    }
    return inst;
  }

  std::unique_ptr<Module> module_;
};

const clap_window_t kHostWindow{CLAP_WINDOW_API_X11, {0x2a00001}};

TEST_F(EditorTest, OfferedOnlyWhileAnEditorCanOpen) {
  for (const EditorRow& row : editor_rows()) {
    SCOPED_TRACE(row.key);
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    // Every editor embeds and floats: each follows the window shell's presence.
    EXPECT_EQ(inst->gui() != nullptr, row.offers_editor);
    set_editor_window_opener(nullptr);
    EXPECT_EQ(inst->gui(), nullptr);
    set_editor_window_opener(fake_opener);
  }
}

TEST_F(EditorTest, EmbeddedEditorBasics) {
  for (const EditorRow& row : editor_rows()) {
    if (!row.offers_editor) continue;
    SCOPED_TRACE(row.key);
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_gui_t* gui = inst->gui();
    ASSERT_NE(gui, nullptr);
    const clap_plugin_t* p = inst->plugin();

    for (const bool floating : {false, true}) {
      EXPECT_TRUE(gui->is_api_supported(p, "x11", floating));
      for (const char* api : {"X11", "x11 ", "", "x1", "wayland", "cocoa", "win32"})
        EXPECT_FALSE(gui->is_api_supported(p, api, floating)) << '"' << api << '"';
    }

    // Preferred api: "x11", embedded, for every editor.
    const char* api = "unchanged";
    bool is_floating = true;
    EXPECT_TRUE(gui->get_preferred_api(p, &api, &is_floating));
    ASSERT_NE(api, nullptr);
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(is_floating);
    EXPECT_FALSE(gui->get_preferred_api(p, nullptr, &is_floating));
    EXPECT_FALSE(gui->get_preferred_api(p, &api, nullptr));

    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, row.width);
    EXPECT_EQ(h, row.height);
    EXPECT_FALSE(gui->get_size(p, nullptr, &h));
    EXPECT_FALSE(gui->get_size(p, &w, nullptr));

    // Fixed-size editors: the closest usable size to any is their own, and
    // only that size is taken. The host's scale gives the physical size.
    if (!resizable(row.key)) {
      clap_gui_resize_hints_t hints{};
      uint32_t aw = 800, ah = 600;
      EXPECT_FALSE(gui->can_resize(p));
      EXPECT_FALSE(gui->get_resize_hints(p, &hints));
      EXPECT_TRUE(gui->adjust_size(p, &aw, &ah));
      EXPECT_EQ(aw, row.width);
      EXPECT_EQ(ah, row.height);
      EXPECT_TRUE(gui->set_size(p, row.width, row.height));
      EXPECT_FALSE(gui->set_size(p, row.width + 1, row.height));
    } else {
      EXPECT_TRUE(gui->can_resize(p));
    }
    ASSERT_TRUE(gui->set_scale(p, 2.0));
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 2 * row.width);
    EXPECT_EQ(h, 2 * row.height);
    EXPECT_FALSE(gui->set_scale(p, -1.0));
    ASSERT_TRUE(gui->set_scale(p, 1.0));
    EXPECT_FALSE(gui->set_transient(p, &kHostWindow)) << "before create";

    EXPECT_FALSE(gui->set_parent(p, &kHostWindow)) << "set_parent before create";
    EXPECT_FALSE(gui->create(p, "wayland", false));

    // Embedded: the window opens as a child of the host's window, with the
    // editor's size; a second set_parent replaces it.
    ASSERT_TRUE(gui->create(p, "x11", false));
    ASSERT_TRUE(gui->set_parent(p, &kHostWindow));
    EXPECT_EQ(g_log.opened, 1);
    EXPECT_EQ(g_log.last_parent, 0x2a00001u);
    EXPECT_EQ(g_log.last_key, row.key);
    EXPECT_EQ(g_log.last_settings.options.width, row.width);
    EXPECT_EQ(g_log.last_settings.options.height, row.height);
    ASSERT_TRUE(gui->set_parent(p, &kHostWindow));
    // The synthesizer and the sample player keep their open window.
    const bool keeps = row.key == std::string_view("synth") || row.key == std::string_view("sampler");
    EXPECT_EQ(g_log.opened, keeps ? 1 : 2);
    EXPECT_EQ(g_log.closed, keeps ? 0 : 1);
    gui->destroy(p);
    EXPECT_EQ(g_log.closed, g_log.opened) << "destroy closes the window";

    // A window that cannot open: set_parent answers false and keeps nothing.
    g_log.fail = true;
    ASSERT_TRUE(gui->create(p, "x11", false));
    EXPECT_FALSE(gui->set_parent(p, &kHostWindow));
    gui->destroy(p);
    g_log.fail = false;

    // An editor still open when the host destroys the instance.
    ASSERT_TRUE(gui->create(p, "x11", false));
    ASSERT_TRUE(gui->set_parent(p, &kHostWindow));
    inst->destroy();
    EXPECT_EQ(g_log.opened, g_log.closed) << "a window outlived its instance";
    EXPECT_TRUE(host.no_calls_after_destroy());
    g_log = OpenerLog{};
  }
}

// The sample player's editor takes any size from 760 x 520 logical pixels up,
// at the scale the host was told sizes in; the size it was given is what it
// reports, what its open window is asked to take, and what its next window
// opens at.
TEST_F(EditorTest, TheResizableEditorTakesSizesWithinItsLimits) {
  Host host;
  auto inst = open(host, "sampler");
  ASSERT_NE(inst, nullptr);
  const clap_plugin_gui_t* gui = inst->gui();
  ASSERT_NE(gui, nullptr);
  const clap_plugin_t* p = inst->plugin();

  clap_gui_resize_hints_t hints{};
  ASSERT_TRUE(gui->get_resize_hints(p, &hints));
  EXPECT_TRUE(hints.can_resize_horizontally);
  EXPECT_TRUE(hints.can_resize_vertically);
  EXPECT_FALSE(hints.preserve_aspect_ratio);
  EXPECT_FALSE(gui->get_resize_hints(p, nullptr));

  struct Case {
    const char* name;
    double scale;
    uint32_t w, h;            // asked
    uint32_t want_w, want_h;  // the closest usable size
  };
  const Case cases[] = {
      {"zero", 1.0, 0, 0, 760, 520},
      {"below the minimum", 1.0, 759, 100, 760, 520},
      {"inside", 1.0, 1400, 900, 1400, 900},
      {"the minimum itself", 1.0, 760, 520, 760, 520},
      {"one direction out", 1.0, 700, 900, 760, 900},
      {"huge", 1.0, UINT32_MAX, UINT32_MAX, 32767, 32767},
      {"below the minimum at scale 2", 2.0, 1400, 900, 1520, 1040},
      {"inside at scale 2", 2.0, 2800, 1800, 2800, 1800},
      {"below the minimum at scale 1.5", 1.5, 1, 1, 1140, 780},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(gui->set_scale(p, c.scale));
    uint32_t w = c.w, h = c.h;
    ASSERT_TRUE(gui->adjust_size(p, &w, &h));
    EXPECT_EQ(std::pair(w, h), std::pair(c.want_w, c.want_h));
    // Only a usable size is taken.
    EXPECT_EQ(gui->set_size(p, c.w, c.h), c.w == c.want_w && c.h == c.want_h);
    EXPECT_TRUE(gui->set_size(p, w, h));
    uint32_t gw = 0, gh = 0;
    ASSERT_TRUE(gui->get_size(p, &gw, &gh));
    EXPECT_EQ(std::pair(gw, gh), std::pair(w, h));
  }
  uint32_t w = 800;
  EXPECT_FALSE(gui->adjust_size(p, &w, nullptr));
  EXPECT_FALSE(gui->adjust_size(p, nullptr, &w));
  EXPECT_EQ(w, 800u) << "written on failure";

  // Set before the window opens: the window opens at that size (logical).
  ASSERT_TRUE(gui->set_scale(p, 2.0));
  ASSERT_TRUE(gui->set_size(p, 2800, 1800));
  ASSERT_TRUE(gui->create(p, "x11", false));
  ASSERT_TRUE(gui->set_parent(p, &kHostWindow));
  EXPECT_EQ(g_log.last_settings.options.width, 1400);
  EXPECT_EQ(g_log.last_settings.options.height, 900);
  EXPECT_EQ(g_log.last_settings.options.min_width, 760);
  EXPECT_EQ(g_log.last_settings.options.min_height, 520);
  EXPECT_TRUE(g_log.sizes.empty());

  // Set while it is open: the window is asked to take it; hidden and shown
  // again it keeps it.
  ASSERT_TRUE(gui->set_size(p, 1600, 1100));
  EXPECT_FALSE(gui->set_size(p, 1000, 1100));
  ASSERT_TRUE(gui->hide(p));
  ASSERT_TRUE(gui->show(p));
  uint32_t gw = 0, gh = 0;
  ASSERT_TRUE(gui->get_size(p, &gw, &gh));
  EXPECT_EQ(std::pair(gw, gh), std::pair(1600u, 1100u));
  EXPECT_EQ(g_log.sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{1600, 1100}}));
  gui->destroy(p);

  // The next window opens at the last size.
  ASSERT_TRUE(gui->create(p, "x11", false));
  ASSERT_TRUE(gui->set_parent(p, &kHostWindow));
  EXPECT_EQ(g_log.last_settings.options.width, 800);
  EXPECT_EQ(g_log.last_settings.options.height, 550);
  gui->destroy(p);
}

TEST_F(EditorTest, EqualizerEditorFollowsTheDisableSwitchAtEachQuery) {
  Host host;
  auto inst = open(host, "equalizer");
  ASSERT_NE(inst, nullptr);
  constexpr const char* kVar = "ORVANE_EQUALIZER_DISABLE_GUI";
  struct Case {
    const char* value;  // nullptr: unset
    bool available;
  };
  const Case cases[] = {
      {"1", false},    {nullptr, true}, {"true", false}, {"yes", true}, {"TRUE", false}, {"1 ", true},
      {"True", false}, {"", true},      {"tRUE", true},  {"0", true},   {" 1", true},
  };
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv(kVar);
    } else {
      setenv(kVar, c.value, 1);
    }
    EXPECT_EQ(inst->gui() != nullptr, c.available) << kVar << "=\"" << (c.value ? c.value : "(unset)") << '"';
  }
  unsetenv(kVar);
  EXPECT_NE(inst->gui(), nullptr);
}

TEST_F(EditorTest, ASessionWithTheEditorCallsTheHostOnlyOnItsMainThread) {
  for (const EditorRow& row : editor_rows()) {
    if (!row.offers_editor) continue;
    SCOPED_TRACE(row.key);
    Host host;
    auto inst = open(host, row.key);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_t* p = inst->plugin();
    const clap_plugin_gui_t* gui = inst->gui();
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->create(p, "x11", false));
    ASSERT_TRUE(gui->set_parent(p, &kHostWindow));
    gui->show(p);
    gui->hide(p);
    inst->pump_main_thread();

    ASSERT_TRUE(inst->activate(48000, 1, 128));
    ASSERT_TRUE(inst->start_processing());
    std::vector<Channels> in;
    std::vector<Channels> out;
    if (const clap_plugin_audio_ports_t* ports = inst->audio_ports()) {
      for (const bool is_input : {true, false}) {
        for (uint32_t i = 0; i < ports->count(p, is_input); ++i) {
          clap_audio_port_info_t info{};
          ASSERT_TRUE(ports->get(p, i, is_input, &info));
          (is_input ? in : out).emplace_back(info.channel_count, std::vector<float>(128, 0.0f));
        }
      }
    }
    for (int block = 0; block < 4; ++block) {
      inst->process_block(128, in, out);
      gui->hide(p);
      inst->pump_main_thread();
    }
    gui->destroy(p);
    inst->stop_processing();
    inst->deactivate();
    inst->pump_main_thread();
    EXPECT_FALSE(host.callback_requested()) << "a callback request left unserved";
    EXPECT_TRUE(host.all_on_main_thread({HostCallKind::params_rescan, HostCallKind::state_mark_dirty,
                                         HostCallKind::audio_ports_rescan, HostCallKind::gui_closed}));
    inst->destroy();
    EXPECT_TRUE(host.no_calls_after_destroy());
  }
}

}  // namespace
}  // namespace orvane::testhost
