// The one exported symbol of orvane.clap.
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "common/base/jobs.h"
#include "common/base/utf8.h"
#include "common/formats/audio_file.h"
#include "common/framework/billboard.h"
#include "common/framework/guarded.h"
#include "common/framework/window_shell.h"
#include "module/lazy_gui.h"
#include "module/plugin_table.h"
#include "ui/text.h"
#include "window/runtime/shell.h"

namespace {

// A host may call init several times and must call deinit as often: only
// the first init sets the module up and only the last deinit takes it down.
std::mutex g_entry_lock;
unsigned g_init_count = 0;

// Attaches the process to the shared-memory billboard named by
// ORVANE_BILLBOARD_NAME. Without the variable, or when attaching fails, the
// plug-ins simply run without a board, so init succeeds either way.
bool entry_init(const char*) {
  std::lock_guard lock(g_entry_lock);
  if (g_init_count++ > 0) return true;
  const char* name = std::getenv("ORVANE_BILLBOARD_NAME");
  if (name != nullptr && orvane::is_valid_utf8(name)) (void)orvane::billboard_init(name);
  // The drawing and X11 libraries open with the first editor; where they
  // cannot, editors are refused and everything else works.
  orvane::set_editor_library_check(orvane::module::open_editor_libraries);
  orvane::window::install_x11_window_shell();
  return true;
}

// Every editor window still open closes and its thread is joined, and the
// threads the plug-ins keep for the whole process end: none may run the
// library's code once the host unloads it. The editors' font files are
// closed.
void entry_deinit() {
  std::lock_guard lock(g_entry_lock);
  if (g_init_count == 0) return;  // a deinit without its init
  if (--g_init_count > 0) return;
  orvane::window::shutdown_x11_window_shell();
  orvane::join_all_job_pools();
  orvane::ui::release_ui_fonts();
  // Last: no thread that could be decoding is left.
  orvane::dsp::release_audio_decoders();
}

const void* entry_get_factory(const char* factory_id) {
  if (factory_id == nullptr) return nullptr;
  if (std::string_view(factory_id) != CLAP_PLUGIN_FACTORY_ID) return nullptr;
  return &orvane::plugin_factory;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION,
    orvane::guarded<entry_init>,
    orvane::guarded<entry_deinit>,
    orvane::guarded<entry_get_factory>,
};
