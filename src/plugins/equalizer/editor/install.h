// What the plug-in needs of its editor: the one call that registers it. The
// plug-in's own file includes only this, not the editor and its toolkit.
#pragma once

namespace orvane::equalizer {

// Makes the equalizer's windows, embedded and floating, open this editor.
void install_eq_editor();

}  // namespace orvane::equalizer
