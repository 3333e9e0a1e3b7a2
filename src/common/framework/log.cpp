#include "common/framework/log.h"

#include <algorithm>
#include <atomic>

#include "common/framework/host_notifier.h"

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

void emit_log(std::string_view target, LogLevel level, std::string_view message, std::span<const LogField> fields) {
  emit_log(nullptr, target, level, message, fields);
}

void emit_log(HostNotifier* host, std::string_view target, LogLevel level, std::string_view message,
              std::span<const LogField> fields) {
  const LogRecord record{target, level, message, fields, host};
  if (const LogSubscriber subscriber = g_subscriber.load(); subscriber != nullptr) subscriber(record);
  if (host == nullptr || (level != LogLevel::Error && level != LogLevel::Warn)) return;
  if (HostNotifier::on_audio_thread()) return;
  host->log(level == LogLevel::Error ? CLAP_LOG_ERROR : CLAP_LOG_WARNING, host_log_line(record).c_str());
}

std::string host_log_line(const LogRecord& record) {
  std::string line(record.message);
  for (const LogField& f : record.fields) {
    if (f.value.empty()) continue;
    line += ": ";
    line += f.value;
  }
  // One line: a reason carrying its own line breaks would split it.
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

void LoadFailures::begin() {
  const std::lock_guard lock(mutex_);
  reported_.clear();
}

bool LoadFailures::first(std::string_view file) {
  const std::lock_guard lock(mutex_);
  if (std::find(reported_.begin(), reported_.end(), file) != reported_.end()) return false;
  reported_.emplace_back(file);
  return true;
}

void report_file_failure(HostNotifier* host, LoadFailures* seen, std::string_view target, LogLevel level,
                         std::string_view message, std::string_view file, std::string_view reason) {
  const bool forward = seen == nullptr || seen->first(file);
  emit_log(forward ? host : nullptr, target, level, message, {{"file", file}, {"reason", reason}});
}

}  // namespace orvane
