#include "plugins/vocoder/editor/editor.h"

namespace orvane::vocoder {

void install_vocoder_editor() { editor::install_compact_editor<VocoderEditorMember>(); }

}  // namespace orvane::vocoder
