#include "plugins/vocoder/editor/editor.h"

namespace orvane::vocoder {

PresetOps VocoderEditorMember::preset_ops(const std::shared_ptr<Shared>& shared) {
  PresetOps ops;
  ops.save = [shared](const std::filesystem::path& path) { return save_preset(*shared, path); };
  ops.load = [shared](const std::filesystem::path& path) { return load_preset(*shared, path); };
  return ops;
}

void install_vocoder_editor() { editor::install_compact_editor<VocoderEditorMember>(); }

}  // namespace orvane::vocoder
