#include "plugins/sampler/editor/pages.h"

#include "ui/layout_widgets.h"

namespace orvane::sampler::editor {

// Until the page bodies are built, each page shows its header only.
Element zone_editor_page(const State&, const SamplerZone&, uint64_t) {
  return ui::element(ui::Column<Message>(std::vector<Element>{}));
}

Element group_editor_view(const State&, const SamplerGroup&) {
  return ui::element(ui::Column<Message>(std::vector<Element>{}));
}

}  // namespace orvane::sampler::editor
