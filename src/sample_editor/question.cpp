#include "sample_editor/question.h"

#include "editor/file_dialog.h"

namespace orvane::sample_editor {

Task close_question_task(const QuestionService& service, uint64_t window) {
  auto stream =
      editor::ask_question({"Unsaved Changes", "You have unsaved changes. Save before closing?"}, service.search_path);
  return Task::run(std::make_unique<ui::streams::Map<editor::QuestionReply, Message>>(
      std::move(stream), [window](editor::QuestionReply r) -> Message {
        switch (r) {
          case editor::QuestionReply::Yes: return msg::CloseChoice{QuestionAnswer::Yes, window};
          case editor::QuestionReply::No: return msg::CloseChoice{QuestionAnswer::No, window};
          case editor::QuestionReply::Cancel: return msg::CloseChoice{QuestionAnswer::Cancel, window};
          case editor::QuestionReply::Unavailable: break;
        }
        return msg::QuestionUnavailable{window};
      }));
}

}  // namespace orvane::sample_editor
