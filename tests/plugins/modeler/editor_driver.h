// The modeler editor's runtime as its tests run it: tasks polled on two
// workers as the window's runtime polls them, their messages queued and
// applied to the editor on the test's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "plugins/modeler/editor/editor.h"
#include "ui/executor.h"

namespace orvane::modeler::testing {

struct EditorDriver {
  using Message = ModelerEditor::Message;

  std::mutex lock;
  std::condition_variable cv;
  std::deque<Message> inbox;
  // Last, so it goes first: its workers are joined before the inbox they
  // deliver into goes.
  ui::Executor executor{2};

  void run(ui::Task<Message> task) {
    ui::BoxStream<ui::Action<Message>> stream = std::move(task).into_stream();
    if (!stream) return;
    executor.spawn<ui::Action<Message>>(std::move(stream), [this](ui::Action<Message> a) {
      if (auto* o = std::get_if<ui::OutputAction<Message>>(&a)) {
        std::lock_guard guard(lock);
        inbox.push_back(std::move(o->message));
        cv.notify_all();
      }
      return true;
    });
  }

  // Applies messages as they come, running the tasks they return and then
  // `applied` (a view's rebuild), until `done` holds; false at the deadline.
  template <typename Pred>
  bool pump(ModelerEditor& editor, Pred done, std::chrono::milliseconds limit = std::chrono::seconds(20),
            const std::function<void()>& applied = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::unique_lock guard(lock);
      if (!cv.wait_until(guard, deadline, [&] { return !inbox.empty(); })) return false;
      Message m = std::move(inbox.front());
      inbox.pop_front();
      guard.unlock();
      run(editor.update(std::move(m)));
      if (applied) applied();
    }
    return true;
  }
};

}  // namespace orvane::modeler::testing
