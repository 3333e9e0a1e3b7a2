#include "plugins/sampler/editor/worker.h"

#include <utility>

#include "plugins/sampler/instrument_build.h"

namespace orvane::sampler::editor {

EditorWorker::EditorWorker(std::shared_ptr<SamplerSharedState> shared) : shared_(std::move(shared)) {}

EditorWorker::~EditorWorker() {
  JobHandle job;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    job = drain_job_;
  }
  job.join();
  // What is still asked for (a drain the module's deinit dropped before it
  // ran, or no thread to run one) runs here.
  drain();
}

void EditorWorker::start_locked() {
  if (draining_) return;
  Result<JobHandle> job = pool_.submit("sampler-edit", [this](const CancelToken&) { drain(); });
  if (!job) return;  // no thread: the next request, or the destructor, runs it
  draining_ = true;
  drain_job_ = std::move(*job);
}

void EditorWorker::request_build(bool lists, std::shared_ptr<const SamplerInstrument> reuse) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    (lists ? build_lists_ : build_edits_) = true;
    if (reuse) reuse_.push_back(std::move(reuse));
    start_locked();
  }
  cv_.notify_all();
}

void EditorWorker::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    jobs_.push_back(std::move(job));
    start_locked();
  }
  cv_.notify_all();
}

void EditorWorker::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return !busy_ && jobs_.empty() && !build_lists_ && !build_edits_; });
}

void EditorWorker::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (build_lists_ || build_edits_) {
      const bool edits_only = !build_lists_;
      build_lists_ = build_edits_ = false;
      std::vector<std::shared_ptr<const SamplerInstrument>> reuse = std::move(reuse_);
      reuse_.clear();
      busy_ = true;
      lock.unlock();
      sampler_rebuild(*shared_, edits_only, reuse);
      reuse.clear();
      lock.lock();
      busy_ = false;
    } else if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      busy_ = false;
    } else {
      draining_ = false;
      cv_.notify_all();
      return;
    }
    cv_.notify_all();
  }
}

}  // namespace orvane::sampler::editor
