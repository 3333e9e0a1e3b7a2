// One effect editor in a headless window of its size (headless_window.h),
// with its shared state and a preset home of its own, and what the next
// parameter flush would send to the host (param_flush.h).
#pragma once

#include <memory>
#include <string>

#include "headless_window.h"
#include "param_flush.h"
#include "support/preset_home.h"

namespace orvane::testsupport {

// What an effect editor is made of, ahead of the window that shows it.
template <typename Editor, typename Shared>
struct EditorParts {
  explicit EditorParts(const std::string& tag) : home(tag) {}
  PresetHome home;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  Editor editor{shared};
};

}  // namespace orvane::testsupport

namespace orvane::testeditor {

namespace fs = std::filesystem;
namespace in = ui::input;

using testsupport::drain;
using testsupport::PresetHome;
using testsupport::ShownText;

template <typename Editor, typename Shared>
struct HeadlessEditor : testsupport::EditorParts<Editor, Shared>,
                        testsupport::HeadlessWindow<typename Editor::Message> {
  using Message = typename Editor::Message;

  HeadlessEditor(const std::string& tag, ui::Size window)
      : testsupport::EditorParts<Editor, Shared>(tag), testsupport::HeadlessWindow<Message>(this->editor, window) {}

  std::string drain() { return testsupport::drain(this->shared->params); }
};

// The picture `name`_x<scale>.png against what was drawn.
inline void expect_matches_golden(cairo_surface_t* drawn, const std::string& name, int scale) {
  testsupport::expect_golden(drawn, name + "_x" + std::to_string(scale));
}

// The editor's window at scales 1 and 2 against its pictures.
template <typename Window>
void expect_window_matches_goldens(Window& w, const std::string& name) {
  testsupport::expect_goldens(w, name);
}

}  // namespace orvane::testeditor
