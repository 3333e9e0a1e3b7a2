#include "common/base/threads.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

namespace orvane {

struct JoinableThread::Done {
  std::atomic<bool> finished{false};
};

namespace {

struct Start {
  std::function<void()> body;
  std::shared_ptr<JoinableThread::Done> done;
};

}  // namespace

// The system's thread creation, pthread_create's contract. Weak, so that a
// test program can link its own in its place (one that refuses starts as an
// exhausted system does); the module has only this one.
extern "C" __attribute__((weak)) int orvane_create_system_thread(pthread_t* handle, const pthread_attr_t* attr,
                                                                 void* (*main)(void*), void* arg) {
  return pthread_create(handle, attr, main, arg);
}

extern "C" void* orvane_thread_main(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  try {
    start->body();
  } catch (...) {
    // A failure inside a body ends this thread only.
  }
  start->body = nullptr;  // release what the body held before telling joiners
  start->done->finished.store(true, std::memory_order_release);
  return nullptr;
}

JoinableThread::JoinableThread(JoinableThread&& other) noexcept { *this = std::move(other); }

JoinableThread& JoinableThread::operator=(JoinableThread&& other) noexcept {
  if (this == &other) return *this;
  join();
  handle_ = std::exchange(other.handle_, 0);
  started_ = std::exchange(other.started_, false);
  done_ = std::move(other.done_);
  return *this;
}

JoinableThread::~JoinableThread() { join(); }

void JoinableThread::join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

bool JoinableThread::finished() const { return done_ == nullptr || done_->finished.load(std::memory_order_acquire); }

Result<JoinableThread> start_thread(std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return make_error("failed to spawn thread: attributes");
  pthread_attr_setstacksize(&attr, kThreadStackBytes);
  auto done = std::make_shared<JoinableThread::Done>();
  auto* start = new Start{std::move(body), done};
  pthread_t handle{};
  const int rc = orvane_create_system_thread(&handle, &attr, orvane_thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return make_error(std::string("failed to spawn thread: ") + std::strerror(rc));
  }
  JoinableThread t;
  t.handle_ = static_cast<unsigned long>(handle);
  t.started_ = true;
  t.done_ = std::move(done);
  return t;
}

}  // namespace orvane
