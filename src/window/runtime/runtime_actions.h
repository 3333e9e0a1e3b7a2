// The runtime's names for the requests an editor's task may make of it: the
// toolkit's own request types, carried out on the window thread
// (action_runner.h).
#pragma once

#include "ui/runtime_request.h"

namespace orvane::window {

namespace window_action = ui::window_action;
namespace runtime_request = ui::runtime_request;
using ui::ClipboardTarget;
using ui::is_window_action;
using ui::RuntimeRequest;
using ui::WindowAction;

}  // namespace orvane::window
