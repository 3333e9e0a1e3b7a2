// The handle through which a window's render back end asks the editor
// runtime, from any thread and at any time, to draw the window again or to
// lay its widget tree out again. Both requests go into the window's action
// channel and take effect at the window's next frame, before its update
// cycle; several posted between two frames lead to one redraw.
//
// One proxy per window, shared by counted reference; it holds one sending
// end of the action channel, released with its last reference. A post never
// blocks and never fails in a way the caller sees: once the window has
// closed (the channel's receiving end is gone) the request is dropped.
#pragma once

#include <memory>
#include <utility>

#include "window/runtime/shell_handler.h"

namespace orvane::window {

class MessageProxy {
 public:
  explicit MessageProxy(Sender<RuntimeAction> actions) : actions_(std::move(actions)) {}

  void post_redraw_all() const { post(window_action::RedrawAll{}); }
  void post_relayout_all() const { post(window_action::RelayoutAll{}); }

 private:
  void post(WindowAction action) const {
    // False once the window has closed: nothing to tell anyone.
    (void)actions_.send(RuntimeAction{nullptr, std::move(action)});
  }

  Sender<RuntimeAction> actions_;
};

using SharedMessageProxy = std::shared_ptr<const MessageProxy>;

}  // namespace orvane::window
