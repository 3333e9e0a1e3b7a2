// What the plug-in needs of its editor: the one call that registers it. The
// plug-in's own file includes only this, not the editor and its toolkit.
#pragma once

namespace orvane::wah {

// Makes the wah's window open this editor.
void install_wah_editor();

}  // namespace orvane::wah
