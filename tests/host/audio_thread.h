// The host's audio thread: one persistent thread that runs jobs handed to it,
// one at a time, while the caller waits.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace orvane::testhost {

class AudioThread {
 public:
  // Starts the thread; it lives until the destructor joins it.
  AudioThread();
  ~AudioThread();
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  std::thread::id id() const { return id_; }
  bool is_current() const { return std::this_thread::get_id() == id_; }

  // Runs `fn` on the audio thread and waits for it; returns its result and
  // rethrows what it throws. Called from the audio thread itself, it runs `fn`
  // in place. The hand-over does not allocate on the audio thread.
  template <typename F>
  std::invoke_result_t<F&> run(F&& fn) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      run_erased([](void* ctx) { (*static_cast<std::remove_reference_t<F>*>(ctx))(); }, &fn);
    } else {
      struct Call {
        std::remove_reference_t<F>* fn;
        std::optional<R> result;
      } call{&fn, std::nullopt};
      run_erased(
          [](void* ctx) {
            auto* c = static_cast<Call*>(ctx);
            c->result.emplace((*c->fn)());
          },
          &call);
      return std::move(*call.result);
    }
  }

 private:
  void run_erased(void (*job)(void*), void* ctx);
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  void (*job_)(void*) = nullptr;
  void* job_ctx_ = nullptr;
  bool job_done_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread::id id_;
  std::thread thread_;  // last: started once the fields above exist
};

}  // namespace orvane::testhost
