// What the plug-in needs of its editor: the one call that registers it. The
// plug-in's own file includes only this, not the editor and its toolkit.
#pragma once

namespace orvane::limiter {

// Makes the limiter's window open this editor.
void install_limiter_editor();

}  // namespace orvane::limiter
