// What the plug-in needs of its editor: the one call that registers it. The
// plug-in's own file includes only this, not the editor and its toolkit.
#pragma once

namespace orvane::formant {

// Makes the formant filter's window open this editor.
void install_formant_editor();

}  // namespace orvane::formant
