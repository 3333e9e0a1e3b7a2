#include "plugins/saturator/editor/editor.h"

namespace orvane::saturator {

void install_saturator_editor() { editor::install_compact_editor<SaturatorEditorMember>(); }

}  // namespace orvane::saturator
