// The model and impulse-response slots: load, clear and restore from any
// thread but the audio thread, publish through the shared state's hand-overs,
// tell the host through the notifier.
#include <algorithm>
#include <filesystem>

#include "common/base/file_read.h"
#include "common/base/text.h"
#include "common/framework/log.h"
#include "plugins/modeler/job_pools.h"
#include "plugins/modeler/shared_state.h"
#include "plugins/modeler/tone3000/redownload.h"

namespace orvane::modeler {

namespace {

std::string trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

void log_info(std::string_view message, std::initializer_list<LogField> fields) {
  emit_log(kModelerLogTarget, LogLevel::Info, message, fields);
}

}  // namespace

ModelerShared::~ModelerShared() = default;

std::shared_ptr<ModelerShared> modeler_new_shared_state() { return std::make_shared<ModelerShared>(); }

void modeler_prepare_pending_for(ModelerShared& shared, float rate) {
  shared.model_hand_over.reprepare_pending(rate, [](ModelRunner& r, float to) {
    runner_set_host_rate(r, to);
    runner_reset(r);
  });
  shared.ir_hand_over.reprepare_pending(rate, [](ImpulseResponse& ir, float to) {
    ir.host_rate = to;
    ir_prepare(ir);
    ir_reset_state(ir);
  });
}

void modeler_collect_returns(ModelerShared& shared) {
  shared.model_hand_over.collect();
  shared.ir_hand_over.collect();
  if (shared.take_pending_needs_rate())
    modeler_prepare_pending_for(shared, static_cast<float>(shared.params.sample_rate.load()));
}

std::string display_name_for(const std::string& path, const std::optional<std::string>& display_name) {
  if (display_name) {
    std::string t = trimmed(*display_name);
    if (!t.empty()) return t;
  }
  std::filesystem::path p(path);
  if (!p.has_filename() && p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
  const std::string stem = p.stem().string();
  if (stem.empty()) return to_valid_utf8(path);
  return to_valid_utf8(stem);
}

namespace {

// A model built from its file's bytes and made ready to play: run at the host
// rate, a container's submodel chosen, its state cleared.
struct BuiltModel {
  std::unique_ptr<ModelRunner> runner;
  ModelInfo info;
};

ModelResult<BuiltModel> build_model_runner(std::string_view bytes, float host_rate) {
  ModelResult<std::unique_ptr<NamModel>> built = model_from_bytes(bytes);
  if (!built) return built.error();
  std::unique_ptr<NamModel> model = std::move(*built);
  BuiltModel out;
  out.info = ModelInfo{model->loudness, model->input_level_dbu, model->output_level_dbu, model->sample_rate};
  out.runner = runner_new(std::move(model), host_rate);
  // A container plays the first submodel whose max_value is above 1, else its last.
  if (auto* container = std::get_if<ContainerModel>(&out.runner->model->network)) {
    std::size_t active = container->submodels.size() - 1;
    for (std::size_t i = 0; i < container->submodels.size(); ++i)
      if (container->submodels[i].max_value > 1.0) {
        active = i;
        break;
      }
    container->active = active;
    model_reset(*container->submodels[active].model);
  }
  runner_reset(*out.runner);
  return out;
}

// A model or IR file that failed to load, in the host's log: one line per
// file per load (each call is one load of one file).
void report_failure(ModelerShared& shared, std::string_view message, const std::string& path,
                    const std::string& reason) {
  report_file_failure(&shared.params.notifier, nullptr, "modeler", LogLevel::Error, message, to_valid_utf8(path),
                      reason);
}

std::string model_failure_text(const std::string& path, const ModelError& error) {
  return "Failed to load model '" + to_valid_utf8(path) + "': " + error.text();
}

// Publishes a built runner as the slot's newest change.
void publish_model(ModelerShared& shared, std::unique_ptr<ModelRunner> runner) {
  shared.model_order.next([&] { shared.model_hand_over.publish(std::move(runner)); });
}

// What a restore hands its worker.
struct ModelBuildJob {
  std::shared_ptr<ModelerShared> shared;
  uint64_t generation = 0;
  std::string bytes;
  std::string path;
  std::optional<std::string> display_name, picture_path, tone3000_ref, tone3000_name;
  std::atomic<bool> stop{false};
  std::shared_ptr<InstanceJobs> instance;
  std::optional<InstanceJobs::Ticket> ticket;
};

void run_model_build(ModelBuildJob& job, ModelerShared& shared) {
  if (!job.stop.load(std::memory_order_acquire) && shared.model_order.is_latest(job.generation)) {
    ModelResult<BuiltModel> built = build_model_runner(job.bytes, static_cast<float>(shared.params.sample_rate.load()));
    bool latest = false;
    if (built) {
      latest = shared.model_order.if_latest(job.generation, [&] {
        shared.model_hand_over.publish(std::move(built->runner));
        shared.model_info.set(built->info);
      });
    } else {
      latest = shared.model_order.is_latest(job.generation);
      if (latest) {
        shared.status_text.set(model_failure_text(job.path, built.error()));
        report_failure(shared, "Model failed", job.path, built.error().text());
      }
    }
    if (latest && built) {
      log_info("OrvaneModeler load_model success", {{"path", job.path}});
      shared.params.notifier.post(HostNotifier::kLatencyChanged);
    } else if (latest) {
      tone3000::redownload_missing_asset(shared, tone3000::AssetKind::Nam, job.path, job.tone3000_ref, job.display_name,
                                         job.picture_path, job.tone3000_name);
    }
  }
  shared.model_order.end_build();
  // The thread's record outlives the body until it is joined; the modeler's
  // state must not.
  job.shared.reset();
  if (job.ticket) job.instance->leave(*job.ticket);
}

}  // namespace

bool load_model(ModelerShared& shared, const std::string& path, bool notify_dirty,
                std::optional<std::string> display_name, std::optional<std::string> picture_path,
                std::optional<std::string> tone3000_ref, std::optional<std::string> tone3000_name) {
  log_info("OrvaneModeler load_model", {{"path", path}, {"notify_dirty", notify_dirty ? "true" : "false"}});
  auto bytes = read_regular_file(path, kMaxModelFileBytes);
  ModelResult<BuiltModel> built = bytes
                                      ? build_model_runner(*bytes, static_cast<float>(shared.params.sample_rate.load()))
                                      : ModelResult<BuiltModel>(ModelError::read(bytes.error()));
  if (!built) {
    shared.status_text.set(model_failure_text(path, built.error()));
    report_failure(shared, "Model failed", path, built.error().text());
    return false;
  }
  publish_model(shared, std::move(built->runner));

  shared.model_record.update([&](SlotRecord& r) {
    r = SlotRecord{path, display_name_for(path, display_name), picture_path.value_or(""), std::move(tone3000_ref),
                   std::move(tone3000_name)};
  });
  shared.model_info.set(built->info);
  shared.status_text.set(std::nullopt);
  log_info("OrvaneModeler load_model success", {{"path", path}});
  shared.params.notifier.post((notify_dirty ? uint32_t{HostNotifier::kMarkDirty} : 0u) | HostNotifier::kLatencyChanged);
  return true;
}

bool load_ir(ModelerShared& shared, const std::string& path, bool notify_dirty, std::optional<std::string> display_name,
             std::optional<std::string> picture_path, std::optional<std::string> tone3000_ref,
             std::optional<std::string> tone3000_name) {
  log_info("OrvaneModeler load_ir", {{"path", path}, {"notify_dirty", notify_dirty ? "true" : "false"}});
  auto ir = load_ir_file(path, static_cast<float>(shared.params.sample_rate.load()), shared.max_frames());
  if (!ir) {
    shared.status_text.set("Failed to load IR '" + to_valid_utf8(path) + "': " + ir.error());
    report_failure(shared, "IR failed", path, ir.error());
    return false;
  }
  shared.ir_hand_over.publish(std::move(*ir));
  shared.ir_record.update([&](SlotRecord& r) {
    r = SlotRecord{path, display_name_for(path, display_name), picture_path.value_or(""), std::move(tone3000_ref),
                   std::move(tone3000_name)};
  });
  shared.status_text.set(std::nullopt);
  log_info("OrvaneModeler load_ir success", {{"path", path}});
  if (notify_dirty) shared.params.notifier.post(HostNotifier::kMarkDirty);
  return true;
}

void clear_model(ModelerShared& shared, bool notify_dirty) {
  shared.model_order.next([&] { shared.model_hand_over.withdraw(); });
  shared.model_record.update([](SlotRecord& r) { r = SlotRecord{}; });
  shared.model_info.set(std::nullopt);
  shared.status_text.set(std::nullopt);
  shared.params.notifier.post((notify_dirty ? uint32_t{HostNotifier::kMarkDirty} : 0u) | HostNotifier::kLatencyChanged);
}

void clear_ir(ModelerShared& shared, bool notify_dirty) {
  shared.ir_hand_over.withdraw();
  shared.ir_record.update([](SlotRecord& r) { r = SlotRecord{}; });
  shared.status_text.set(std::nullopt);
  if (notify_dirty) shared.params.notifier.post(HostNotifier::kMarkDirty);
}

void reload_model(ModelerShared& shared, const std::string& path, std::optional<std::string> display_name,
                  std::optional<std::string> picture_path, std::optional<std::string> tone3000_ref,
                  std::optional<std::string> tone3000_name) {
  shared.model_record.update([&](SlotRecord& r) {
    r.path = path;
    r.tone3000_ref = tone3000_ref;
    r.tone3000_name = tone3000_name;
  });
  log_info("OrvaneModeler load_model", {{"path", path}, {"notify_dirty", "false"}});
  // The file is read here, so a missing file fails the restore as before;
  // building and preparing the model (parsing its weights, warming it up)
  // is the slow part, done on a worker.
  auto bytes = read_regular_file(path, kMaxModelFileBytes);
  if (!bytes) {
    shared.status_text.set(model_failure_text(path, ModelError::read(bytes.error())));
    report_failure(shared, "Model failed", path, ModelError::read(bytes.error()).text());
    tone3000::redownload_missing_asset(shared, tone3000::AssetKind::Nam, path, tone3000_ref, display_name, picture_path,
                                       tone3000_name);
    return;
  }
  shared.model_record.update([&](SlotRecord& r) {
    r.display_name = display_name_for(path, display_name);
    r.picture_path = picture_path.value_or("");
  });
  shared.status_text.set(std::nullopt);

  auto job = std::make_shared<ModelBuildJob>();
  job->shared = shared.weak_from_this().lock();
  job->bytes = std::move(*bytes);
  job->path = path;
  job->display_name = std::move(display_name);
  job->picture_path = std::move(picture_path);
  job->tone3000_ref = std::move(tone3000_ref);
  job->tone3000_name = std::move(tone3000_name);
  // What plays now keeps playing until the restored model is ready.
  job->generation = shared.model_order.begin_build();
  job->instance = shared.jobs;
  if (job->shared) job->ticket = job->instance->enter([job] { job->stop.store(true, std::memory_order_release); });
  if (job->ticket) {
    Result<JobHandle> started = model_build_pool().submit(
        "orvane-model", [job](const CancelToken&) { run_model_build(*job, *job->shared); },
        [job] { job->stop.store(true, std::memory_order_release); });
    if (started) return;
    job->instance->leave(*job->ticket);
    job->ticket.reset();
  }
  // A record not held by a shared pointer, or no thread to be had: the
  // restore builds here instead.
  run_model_build(*job, shared);
}

void reload_ir(ModelerShared& shared, const std::string& path, std::optional<std::string> display_name,
               std::optional<std::string> picture_path, std::optional<std::string> tone3000_ref,
               std::optional<std::string> tone3000_name) {
  shared.ir_record.update([&](SlotRecord& r) {
    r.path = path;
    r.tone3000_ref = tone3000_ref;
    r.tone3000_name = tone3000_name;
  });
  if (!load_ir(shared, path, false, display_name, picture_path, tone3000_ref, tone3000_name))
    tone3000::redownload_missing_asset(shared, tone3000::AssetKind::Ir, path, tone3000_ref, display_name, picture_path,
                                       tone3000_name);
}

void set_model_picture_path(ModelerShared& shared, std::string path) { shared.model_picture_path.set(std::move(path)); }
void set_ir_picture_path(ModelerShared& shared, std::string path) { shared.ir_picture_path.set(std::move(path)); }

}  // namespace orvane::modeler
