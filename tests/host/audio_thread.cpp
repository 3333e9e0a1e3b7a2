#include "host/audio_thread.h"

namespace orvane::testhost {

AudioThread::AudioThread() {
  std::unique_lock lock(mutex_);
  thread_ = std::thread([this] { loop(); });
  id_ = thread_.get_id();
}

AudioThread::~AudioThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void AudioThread::run_erased(void (*job)(void*), void* ctx) {
  if (is_current()) {
    job(ctx);
    return;
  }
  std::unique_lock lock(mutex_);
  // One job at a time, even when several test threads hand work over.
  done_.wait(lock, [this] { return job_ == nullptr; });
  job_ = job;
  job_ctx_ = ctx;
  job_done_ = false;
  wake_.notify_one();
  done_.wait(lock, [this] { return job_done_; });
  job_ = nullptr;
  job_done_ = false;
  std::exception_ptr error = std::exchange(error_, nullptr);
  lock.unlock();
  done_.notify_all();
  if (error) std::rethrow_exception(error);
}

void AudioThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (job_ != nullptr && !job_done_); });
    if (job_ != nullptr && !job_done_) {
      void (*job)(void*) = job_;
      void* ctx = job_ctx_;
      lock.unlock();
      std::exception_ptr error;
      try {
        job(ctx);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      error_ = error;
      job_done_ = true;
      done_.notify_all();
      continue;
    }
    if (stop_) return;
  }
}

}  // namespace orvane::testhost
