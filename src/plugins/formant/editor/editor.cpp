#include "plugins/formant/editor/editor.h"

namespace orvane::formant {

void install_formant_editor() { editor::install_compact_editor<FormantEditorMember>(); }

}  // namespace orvane::formant
