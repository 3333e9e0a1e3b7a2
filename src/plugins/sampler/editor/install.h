// What the plug-in needs of its editor: the one call that registers it. The
// plug-in's own file includes only this, not the editor and its toolkit.
#pragma once

namespace orvane::sampler::editor {

// Registers the window launcher of the "sampler" key (once, before a window opens).
void install_sampler_editor();

}  // namespace orvane::sampler::editor
