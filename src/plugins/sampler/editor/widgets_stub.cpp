#include "plugins/sampler/editor/file_browser.h"
#include "plugins/sampler/editor/key_map.h"
#include "plugins/sampler/editor/zone_list.h"
#include "ui/layout_widgets.h"

namespace orvane::sampler::editor {

// Until the key map, zone list and browser are built they take their place
// in the layout and show nothing.
Element key_map_canvas(const State&) {
  return ui::element(ui::Container<Message>(ui::element(ui::Text<Message>("")))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill()));
}

Element zone_list_view(const State& state) {
  return ui::element(ui::Container<Message>(ui::element(ui::Text<Message>("")))
                         .width(ui::Length::fixed(state.zone_list_width))
                         .height(ui::Length::fill()));
}

Element file_browser_view(const State& state) {
  return ui::element(ui::Container<Message>(ui::element(ui::Text<Message>("")))
                         .width(ui::Length::fixed(state.browser_width))
                         .height(ui::Length::fill()));
}

}  // namespace orvane::sampler::editor
