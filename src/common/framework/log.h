#pragma once
// Structured log of the plug-ins' main and worker threads: a record carries a
// target (which component speaks), a level, a fixed message and named fields.
// Records go to the one process-wide subscriber a test installs. A record
// emitted for an instance (with its HostNotifier) at warning or error level
// also reaches that instance's host log as one line, so a user who never opens
// the editor still learns that a file was refused. Never call from the audio
// thread: the subscriber and the host may allocate, lock or write.

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class HostNotifier;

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
  // The instance the record speaks for, null for the process's own records.
  HostNotifier* host = nullptr;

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

void emit_log(std::string_view target, LogLevel level, std::string_view message, std::span<const LogField> fields);
inline void emit_log(std::string_view target, LogLevel level, std::string_view message,
                     std::initializer_list<LogField> fields = {}) {
  emit_log(target, level, message, std::span<const LogField>(fields.begin(), fields.size()));
}

// A record of one instance: also forwarded to its host's log when the level is
// Warn or Error (see host_log_line).
void emit_log(HostNotifier* host, std::string_view target, LogLevel level, std::string_view message,
              std::span<const LogField> fields);
inline void emit_log(HostNotifier* host, std::string_view target, LogLevel level, std::string_view message,
                     std::initializer_list<LogField> fields = {}) {
  emit_log(host, target, level, message, std::span<const LogField>(fields.begin(), fields.size()));
}

// The host's one line for a record: the message, then each field's value,
// joined by ": " ("Sample failed: /kits/a.wav: not an audio file").
std::string host_log_line(const LogRecord& record);

// The files already reported in one load, so each failing file reaches the
// host once per load however many zones or slots name it. Any thread.
class LoadFailures {
 public:
  // A new load begins: every file may be reported again.
  void begin();
  // True the first time `file` is named since begin().
  bool first(std::string_view file);

 private:
  std::mutex mutex_;
  std::vector<std::string> reported_;
};

// Reports one file that failed to load: a record at `level` with the fields
// "file" and "reason", forwarded to the host's log the first time the file is
// named in the current load of `seen` (every time when `seen` is null).
void report_file_failure(HostNotifier* host, LoadFailures* seen, std::string_view target, LogLevel level,
                         std::string_view message, std::string_view file, std::string_view reason);

}  // namespace orvane
