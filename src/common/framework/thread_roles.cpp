#include "common/framework/thread_roles.h"

#include "common/framework/host_notifier.h"

namespace orvane {

void ThreadRoles::created() { main_ = std::this_thread::get_id(); }

void ThreadRoles::init(const clap_host_t* host) {
  if (!thread_check::enabled) return;
  const auto* check = host_extension<clap_host_thread_check_t>(host, CLAP_EXT_THREAD_CHECK);
  if (check == nullptr || check->is_main_thread == nullptr || check->is_audio_thread == nullptr) return;
  host_ = host;
  host_check_ = check;
}

void ThreadRoles::activated() { active_.store(true, std::memory_order_release); }

void ThreadRoles::deactivated() {
  active_.store(false, std::memory_order_release);
  audio_.store(std::thread::id{}, std::memory_order_release);
}

bool ThreadRoles::is_main() const {
  if (host_check_ != nullptr) return host_check_->is_main_thread(host_);
  return std::this_thread::get_id() == main_;
}

ThreadRoles::Answer ThreadRoles::is_audio(bool record) {
  if (host_check_ != nullptr) return host_check_->is_audio_thread(host_) ? Answer::yes : Answer::no;
  if (!active_.load(std::memory_order_acquire)) return Answer::unknown;
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id seen = audio_.load(std::memory_order_acquire);
  if (seen == std::thread::id{}) {
    if (!record) return Answer::unknown;
    // The first audio-thread call after activate names the audio thread.
    if (audio_.compare_exchange_strong(seen, self, std::memory_order_acq_rel)) return Answer::yes;
  }
  return seen == self ? Answer::yes : Answer::no;
}

void ThreadRoles::check_main(const char* function) const {
  if (!is_main()) thread_check::violation(function, "the main thread");
}

void ThreadRoles::check_audio(const char* function) {
  if (is_audio(true) == Answer::no) thread_check::violation(function, "the audio thread");
}

void ThreadRoles::check_flush(const char* function) {
  if (!active_.load(std::memory_order_acquire)) {
    if (!is_main()) thread_check::violation(function, "the main thread (the plug-in is inactive)");
    return;
  }
  if (is_main()) return;
  if (is_audio(false) == Answer::no) thread_check::violation(function, "the audio thread or the main thread");
}

}  // namespace orvane
