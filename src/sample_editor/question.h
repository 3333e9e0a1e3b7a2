// The close question of the sample editor ("Unsaved Changes"), asked as a
// task through the desktop's dialog programs.
#pragma once

#include <cstdint>

#include "sample_editor/sample_editor.h"

namespace orvane::sample_editor {

// Asks whether to save before closing window `window`; delivers CloseChoice,
// or QuestionUnavailable when the window must ask with its own panel.
Task close_question_task(const QuestionService& service, uint64_t window);

}  // namespace orvane::sample_editor
