// What the plug-in needs of its editor: the one call that registers it. The
// plug-in's own file includes only this, not the editor and its toolkit.
#pragma once

namespace orvane::flanger {

// Makes the flanger's window open this editor.
void install_flanger_editor();

}  // namespace orvane::flanger
