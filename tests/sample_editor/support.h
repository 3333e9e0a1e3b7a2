// Runs the sample editor as its window would: every message through the
// update, every task's messages fed back, on a private executor.
#pragma once

#include <gtest/gtest.h>

#include <deque>

#include "sample_editor/sample_editor.h"

namespace orvane::sample_editor::test {

struct Driver {
  State state;
  bool window_closed = false;
  std::vector<std::string> focused;

  // Applies `m` and the messages its tasks deliver, in order, to the end.
  void send(Message m) {
    ui::Executor executor(2);
    ui::Executor::Enter enter(executor);
    std::deque<Message> queue{std::move(m)};
    while (!queue.empty()) {
      Task task = update(state, std::move(queue.front()));
      queue.pop_front();
      auto stream = std::move(task).into_stream();
      while (stream) {
        ui::Poll<ui::Action<Message>> p = ui::block_on_next(*stream);
        if (!p.is_item()) break;
        if (auto* o = std::get_if<ui::OutputAction<Message>>(&*p.item)) queue.push_back(std::move(o->message));
        if (std::holds_alternative<ui::CloseWindowAction>(*p.item)) window_closed = true;
        if (std::holds_alternative<ui::OperationAction>(*p.item)) focused.push_back("focus");
      }
    }
  }
  // Loads interleaved samples as the host hands them over.
  void load(std::vector<float> samples, uint64_t channels = 1, uint32_t rate = 48000, std::string title = "clip") {
    send(msg::LoadClip{EditorPayload{std::move(title), std::make_shared<const std::vector<float>>(std::move(samples)),
                                     channels, rate}});
  }
  const Document& doc() const { return *state.document; }
  std::vector<float> rendered() const { return state.document->rendered_samples(); }
};

}  // namespace orvane::sample_editor::test
