#include "ui/task.h"

#include <utility>

namespace orvane::ui {

bool is_window_action(const RuntimeRequest& request) { return std::holds_alternative<WindowAction>(request); }

void RequestAction::Delete::operator()(RuntimeRequest* request) const noexcept { delete request; }

RequestAction make_request_action(RuntimeRequest&& request) {
  return RequestAction{std::unique_ptr<RuntimeRequest, RequestAction::Delete>(new RuntimeRequest(std::move(request)))};
}

}  // namespace orvane::ui
