#include "common/framework/log.h"

#include <atomic>

namespace orvane {

namespace {
std::atomic<LogSubscriber> g_subscriber{nullptr};
}  // namespace

std::string_view LogRecord::field(std::string_view name) const {
  for (const LogField& f : fields) {
    if (f.name == name) return f.value;
  }
  return {};
}

void set_log_subscriber(LogSubscriber subscriber) { g_subscriber.store(subscriber); }

bool log_enabled() { return g_subscriber.load() != nullptr; }

void emit_log(std::string_view target, LogLevel level, std::string_view message,
              std::span<const LogField> fields) {
  const LogSubscriber subscriber = g_subscriber.load();
  if (subscriber == nullptr) return;
  subscriber(LogRecord{target, level, message, fields});
}

}  // namespace orvane
