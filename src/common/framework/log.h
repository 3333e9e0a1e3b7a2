#pragma once
// Structured log of the plug-ins' main and worker threads: a record carries a
// target (which component speaks), a level, a fixed message and named fields.
// Records go to the one process-wide subscriber the host application (or a
// test) installs; with none installed nothing is formatted or kept. Never call
// from the audio thread: the subscriber may allocate, lock or write.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace orvane {

enum class LogLevel : uint8_t { Error, Warn, Info, Debug, Trace };

struct LogField {
  std::string_view name;
  std::string_view value;
};

struct LogRecord {
  std::string_view target;
  LogLevel level;
  std::string_view message;
  std::span<const LogField> fields;

  // The value of the field called `name`, empty when there is none.
  std::string_view field(std::string_view name) const;
};

using LogSubscriber = void (*)(const LogRecord& record);

// Installs (or, with null, removes) the subscriber. Any thread; a record being
// delivered meanwhile may still reach the previous one.
void set_log_subscriber(LogSubscriber subscriber);

// True while a subscriber is installed: callers may skip building costly
// field texts otherwise.
bool log_enabled();

void emit_log(std::string_view target, LogLevel level, std::string_view message,
              std::span<const LogField> fields);
inline void emit_log(std::string_view target, LogLevel level, std::string_view message,
                     std::initializer_list<LogField> fields = {}) {
  emit_log(target, level, message, std::span<const LogField>(fields.begin(), fields.size()));
}

}  // namespace orvane
