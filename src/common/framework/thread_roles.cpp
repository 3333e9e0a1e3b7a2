#include "common/framework/thread_roles.h"

#include <cstdio>
#include <string>

#include "common/framework/host_notifier.h"

namespace orvane {

void ThreadRoles::init(const clap_host_t* host) {
  if (!checks_) return;
  host_ = host;
  main_.store(std::this_thread::get_id(), std::memory_order_release);
  if (const auto* log = host_extension<clap_host_log_t>(host, CLAP_EXT_LOG); log != nullptr && log->log != nullptr)
    host_log_ = log;
  const auto* check = host_extension<clap_host_thread_check_t>(host, CLAP_EXT_THREAD_CHECK);
  if (check == nullptr || check->is_main_thread == nullptr || check->is_audio_thread == nullptr) return;
  host_check_ = check;
}

void ThreadRoles::activated() { active_.store(true, std::memory_order_release); }

void ThreadRoles::deactivated() { active_.store(false, std::memory_order_release); }

bool ThreadRoles::is_main() const {
  if (host_check_ != nullptr) return host_check_->is_main_thread(host_);
  // Before init nothing is known of the main thread.
  const std::thread::id main = main_.load(std::memory_order_acquire);
  return main == std::thread::id{} || main == std::this_thread::get_id();
}

void ThreadRoles::check_main(const char* function) const {
  if (!is_main()) report(function, "the main thread");
}

bool ThreadRoles::enter_audio(const char* function) {
  if (host_check_ != nullptr) {
    if (!host_check_->is_audio_thread(host_)) report(function, "the audio thread");
    return false;
  }
  // Any one thread of the host's pool at a time.
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id none{};
  if (in_audio_.compare_exchange_strong(none, self, std::memory_order_acq_rel)) return true;
  if (none != self)
    report(function, "the audio thread, one thread at a time (another thread is inside an audio-thread call)");
  return false;
}

void ThreadRoles::leave_audio() { in_audio_.store(std::thread::id{}, std::memory_order_release); }

ThreadRoles::AudioCall ThreadRoles::flush_call(const char* function) {
  if (!checks_) return AudioCall();
  if (!active_.load(std::memory_order_acquire)) {
    if (!is_main()) report(function, "the main thread (the plug-in is inactive)");
    return AudioCall();
  }
  if (is_main()) return AudioCall();
  if (host_check_ != nullptr) {
    if (!host_check_->is_audio_thread(host_)) report(function, "the audio thread or the main thread");
    return AudioCall();
  }
  return AudioCall(enter_audio(function) ? this : nullptr);
}

void ThreadRoles::report(const char* function, const char* expected) const {
  const int n = reports_.fetch_add(1, std::memory_order_relaxed);
  if (n >= kMaxReports) return;
  std::string line = thread_check::wrong_thread_message(function, expected);
  if (n + 1 == kMaxReports) line += " (further reports of this instance are left out)";
  if (host_log_ != nullptr) {
    host_log_->log(host_, CLAP_LOG_HOST_MISBEHAVING, line.c_str());
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
}

}  // namespace orvane
