#include "plugins/deesser/editor/editor.h"

namespace orvane::deesser {

void install_deesser_editor() { editor::install_compact_editor<DeesserEditorMember>(); }

}  // namespace orvane::deesser
