// The editor side's log: events with a target, a level and a text, handed to
// an installed sink. Silent until a sink is installed (tests install one).
#pragma once

#include <functional>
#include <string_view>

namespace orvane::window {

enum class LogLevel { Error, Warn, Info, Debug };

using LogSink = std::function<void(std::string_view target, LogLevel level, std::string_view text)>;

// Installs the sink (an empty one removes it). Thread-safe.
void set_log_sink(LogSink sink);
void log_event(std::string_view target, LogLevel level, std::string_view text);

inline constexpr std::string_view kLogWindow = "orvane_window::runtime::window";
inline constexpr std::string_view kLogClipboard = "orvane_window::runtime::clipboard";
inline constexpr std::string_view kLogShell = "orvane_window::runtime::shell";

}  // namespace orvane::window
