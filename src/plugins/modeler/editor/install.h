// What the plug-in needs of its editor: the one call that registers it. The
// plug-in's own file includes only this, not the editor and its toolkit.
#pragma once

namespace orvane::modeler {

// Makes the modeler's windows open this editor.
void install_modeler_editor();

}  // namespace orvane::modeler
