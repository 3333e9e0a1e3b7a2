// The small layout builders every panel of the sample player's editor shares:
// the framed panel, the section title, the labelled knob cell and the row of
// cells. Sizes are logical pixels.
#pragma once

#include <string>
#include <vector>

#include "plugins/sampler/editor/state.h"
#include "ui/widget.h"

namespace orvane::sampler::editor {

using Element = ui::Element<Message>;

// A container with padding 8 and the shared panel look around `content`; it
// fills its parent's width when the content does, else it shrinks to it.
Element panel_container(Element content);

// A title chip ("Zones", "Browser", "Outputs"): text 13 with padding [3, 6].
Element section_header(const std::string& title);

// A labelled cell around a ready-made knob: the label (text 11), the knob and
// the value text (text 10) in a centred column, 50 wide with padding 2.
Element knob_cell(const std::string& label, Element knob, const std::string& value_text);

// A vertically centred row of controls, spacing 6.
Element knob_row(std::vector<Element> cells);

}  // namespace orvane::sampler::editor
