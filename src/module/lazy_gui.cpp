// Opens the drawing and X11 libraries the first time the module calls one of
// their functions, and points every stub (lazy_gui_symbols.txt, written out
// as assembly by lazy_gui.cmake) at its function. A host that only scans or
// plays the plug-ins never maps them: they are most of what loading the
// module would otherwise bring.
//
// Threads: any thread may make the first call; the others wait for it. The
// audio thread never calls these functions.
#include <dlfcn.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "common/base/fatal.h"

extern "C" {
// Defined by the generated assembly.
extern void* orvane_lazy_gui_slots[];
extern const char* const orvane_lazy_gui_names[];
extern const char* const orvane_lazy_gui_libraries[];
extern const uint32_t orvane_lazy_gui_library_of[];
extern const uint32_t orvane_lazy_gui_count;
extern const uint32_t orvane_lazy_gui_library_count;

// Called by the stubs' common entry with the caller's arguments saved.
__attribute__((visibility("hidden"))) void orvane_lazy_gui_resolve();
}

void orvane_lazy_gui_resolve() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr uint32_t kMostLibraries = 64;
    if (orvane_lazy_gui_library_count > kMostLibraries) orvane::fatal("lazy libraries: too many libraries listed");
    void* handles[kMostLibraries] = {};
    for (uint32_t i = 0; i < orvane_lazy_gui_library_count; ++i) {
      // Never closed: the functions stay in use until the process ends.
      handles[i] = dlopen(orvane_lazy_gui_libraries[i], RTLD_NOW | RTLD_LOCAL);
      if (handles[i] == nullptr) {
        const char* why = dlerror();
        orvane::fatal(std::string("cannot open ") + orvane_lazy_gui_libraries[i] + " for the editor: " +
                      (why != nullptr ? why : "unknown error"));
      }
    }
    for (uint32_t i = 0; i < orvane_lazy_gui_count; ++i) {
      void* function = dlsym(handles[orvane_lazy_gui_library_of[i]], orvane_lazy_gui_names[i]);
      if (function == nullptr) {
        orvane::fatal(std::string("no ") + orvane_lazy_gui_names[i] + " in " +
                      orvane_lazy_gui_libraries[orvane_lazy_gui_library_of[i]]);
      }
      // A thread that reads the old slot still comes here and waits for
      // call_once, which orders these stores before its jump.
      __atomic_store_n(&orvane_lazy_gui_slots[i], function, __ATOMIC_RELEASE);
    }
  });
}
