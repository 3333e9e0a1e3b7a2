// Opens the drawing and X11 libraries the first time an editor needs them,
// and points every stub (lazy_gui_symbols.txt, written out as assembly by
// lazy_gui.cmake) at its function. A host that only scans or plays the
// plug-ins never maps them: they are most of what loading the module would
// otherwise bring. A system where one of them is missing or broken keeps the
// module working without editors.
//
// Threads: any thread may open them; the others wait. The audio thread never
// calls these functions.
#include "module/lazy_gui.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/base/fatal.h"
#include "common/base/library_set.h"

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

namespace orvane::module {

namespace {

LibrarySet& editor_library_set() {
  // Never closed: the functions stay in the slots until the process ends. A
  // failure is remembered, so every editor the host asks for afterwards is
  // refused at once with the same reason.
  static LibrarySet set = [] {
    std::vector<std::string> libraries(orvane_lazy_gui_libraries,
                                       orvane_lazy_gui_libraries + orvane_lazy_gui_library_count);
    std::vector<LibrarySymbol> symbols;
    symbols.reserve(orvane_lazy_gui_count);
    for (uint32_t i = 0; i < orvane_lazy_gui_count; ++i)
      symbols.push_back({orvane_lazy_gui_library_of[i], orvane_lazy_gui_names[i]});
    return LibrarySet(std::move(libraries), std::move(symbols), LibrarySet::AfterFailure::remember,
                      [](std::span<void* const> functions) {
                        // A thread that reads an old slot still comes to the
                        // resolver and waits for the set's lock, which orders
                        // these stores before its jump.
                        for (size_t i = 0; i < functions.size(); ++i)
                          __atomic_store_n(&orvane_lazy_gui_slots[i], functions[i], __ATOMIC_RELEASE);
                        return Result<void>{};
                      });
  }();
  return set;
}

}  // namespace

Result<void> open_editor_libraries() {
  if (auto opened = editor_library_set().open(); !opened) return make_error(opened.error());
  return {};
}

}  // namespace orvane::module

void orvane_lazy_gui_resolve() {
  // Every caller asked open_editor_libraries first; reaching a stub without
  // the libraries is a fault of the module.
  if (auto opened = orvane::module::open_editor_libraries(); !opened)
    orvane::fatal("an editor function was called without its libraries: " + opened.error());
}
