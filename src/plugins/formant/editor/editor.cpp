#include "plugins/formant/editor/editor.h"

namespace orvane::formant {

PresetOps FormantEditorMember::preset_ops(const std::shared_ptr<Shared>& shared) {
  PresetOps ops;
  ops.save = [shared](const std::filesystem::path& path) { return save_preset(*shared, path); };
  ops.load = [shared](const std::filesystem::path& path) { return load_preset(*shared, path); };
  return ops;
}

void install_formant_editor() { editor::install_compact_editor<FormantEditorMember>(); }

}  // namespace orvane::formant
