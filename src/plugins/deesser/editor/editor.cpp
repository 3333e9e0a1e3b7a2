#include "plugins/deesser/editor/editor.h"

#include "plugins/deesser/plugin.h"

namespace orvane::deesser {

PresetOps DeesserEditorMember::preset_ops(const std::shared_ptr<Shared>& shared) {
  PresetOps ops;
  ops.save = [shared](const std::filesystem::path& path) { return save_preset(shared->params, path); };
  ops.load = [shared](const std::filesystem::path& path) { return load_preset(shared->params, path); };
  return ops;
}

void install_deesser_editor() { editor::install_compact_editor<DeesserEditorMember>(); }

}  // namespace orvane::deesser
