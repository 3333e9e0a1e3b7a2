#include "window/runtime/log.h"

#include <memory>
#include <mutex>

namespace orvane::window {

namespace {
std::mutex g_lock;
std::shared_ptr<LogSink> g_sink;
}  // namespace

void set_log_sink(LogSink sink) {
  std::shared_ptr<LogSink> next = sink ? std::make_shared<LogSink>(std::move(sink)) : nullptr;
  std::lock_guard g(g_lock);
  g_sink.swap(next);
}

void log_event(std::string_view target, LogLevel level, std::string_view text) {
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard g(g_lock);
    sink = g_sink;
  }
  if (sink) (*sink)(target, level, text);
}

}  // namespace orvane::window
