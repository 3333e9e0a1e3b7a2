// What the plug-in needs of its editor: the one call that registers it. The
// plug-in's own file includes only this, not the editor and its toolkit.
#pragma once

namespace orvane::vumeter {

// Makes the VU meter's window open this editor.
void install_vumeter_editor();

}  // namespace orvane::vumeter
