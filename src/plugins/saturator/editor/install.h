// What the plug-in needs of its editor: the one call that registers it. The
// plug-in's own file includes only this, not the editor and its toolkit.
#pragma once

namespace orvane::saturator {

// Makes the saturator's window open this editor.
void install_saturator_editor();

}  // namespace orvane::saturator
