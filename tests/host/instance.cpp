#include "host/instance.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>

#include "host/alloc_watch.h"

namespace orvane::testhost {
namespace {

// Names the first NULL function a host must be able to call, or null when the
// record is complete. on_main_thread may be NULL: the pump then skips it.
const char* missing_function(const clap_plugin_t* p) {
  if (p->init == nullptr) return "init";
  if (p->destroy == nullptr) return "destroy";
  if (p->activate == nullptr) return "activate";
  if (p->deactivate == nullptr) return "deactivate";
  if (p->start_processing == nullptr) return "start_processing";
  if (p->stop_processing == nullptr) return "stop_processing";
  if (p->reset == nullptr) return "reset";
  if (p->process == nullptr) return "process";
  if (p->get_extension == nullptr) return "get_extension";
  return nullptr;
}

// Counts heap operations (allocations and frees) on the current thread for
// its lifetime, ending the count even when the plug-in throws.
struct HeapCounts {
  size_t allocations = 0;
  size_t frees = 0;
  size_t total() const { return allocations + frees; }
};

class CountScope {
 public:
  explicit CountScope(HeapCounts& out) : out_(out) { AllocWatch::begin_counting(); }
  ~CountScope() {
    AllocWatch::end_counting();
    out_ = HeapCounts{AllocWatch::allocations(), AllocWatch::frees()};
  }

 private:
  HeapCounts& out_;
};

// The clap_audio_buffer_t array for one direction, and the channel pointer
// arrays it points to.
struct PortBuffers {
  std::vector<std::vector<float*>> pointers;
  std::vector<clap_audio_buffer_t> buffers;

  // False (after failing the test) when a channel the plug-in may read is
  // shorter than the block.
  bool build(bool is_input, std::vector<Channels>& ports, uint32_t frames, const std::vector<PortFault>& faults) {
    pointers.resize(ports.size());
    buffers.resize(ports.size());
    const char* direction = is_input ? "input" : "output";
    for (size_t p = 0; p < ports.size(); ++p) {
      const PortFault* fault = nullptr;
      for (const PortFault& f : faults)
        if (f.is_input == is_input && f.port == p) fault = &f;

      for (auto& channel : ports[p]) pointers[p].push_back(channel.data());
      clap_audio_buffer_t& b = buffers[p];
      b = clap_audio_buffer_t{};
      b.data32 = pointers[p].data();
      b.channel_count = static_cast<uint32_t>(ports[p].size());

      size_t first_real = 0;
      if (fault != nullptr) {
        switch (fault->fault) {
          case BufferFault::null_data32: b.data32 = nullptr; continue;
          case BufferFault::zero_channels_null_data:
            b.data32 = nullptr;
            b.channel_count = 0;
            continue;
          case BufferFault::null_first_channel:
            if (pointers[p].empty()) {
              ADD_FAILURE() << direction << " port " << p << ": null_first_channel needs at least one channel";
              return false;
            }
            pointers[p][0] = nullptr;
            first_real = 1;
            break;
        }
      }
      for (size_t c = first_real; c < ports[p].size(); ++c) {
        if (ports[p][c].size() < frames) {
          ADD_FAILURE() << direction << " port " << p << " channel " << c << " holds " << ports[p][c].size()
                        << " samples, the block has " << frames;
          return false;
        }
      }
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Instance> Instance::create(const Module& module, Host& host, std::string_view plugin_id) {
  const clap_plugin_factory_t* factory = module.factory();
  if (factory == nullptr || factory->create_plugin == nullptr) return nullptr;
  // create_plugin is thread-safe: hosts make instances on worker threads too,
  // and the main-thread calls follow on the main thread.
  const std::string id(plugin_id);
  host.set_plugin_alive(true);
  const clap_plugin_t* plugin = factory->create_plugin(factory, host.clap(), id.c_str());
  if (plugin == nullptr) {
    host.set_plugin_alive(false);
    return nullptr;
  }
  if (const char* missing = missing_function(plugin)) {
    ADD_FAILURE() << "plug-in " << id << " has a NULL " << missing;
    if (plugin->destroy != nullptr) plugin->destroy(plugin);
    host.set_plugin_alive(false);
    return nullptr;
  }
  return std::unique_ptr<Instance>(new Instance(host, plugin));
}

Instance::~Instance() {
  if (plugin_ == nullptr) return;
  if (processing_) stop_processing();
  if (active_) deactivate();
  destroy();
}

#define ORVANE_REQUIRE_ALIVE(result)                        \
  do {                                                      \
    if (plugin_ == nullptr) {                               \
      ADD_FAILURE() << __func__ << " called after destroy"; \
      return result;                                        \
    }                                                       \
  } while (false)

bool Instance::init() {
  ORVANE_REQUIRE_ALIVE(false);
  return plugin_->init(plugin_);
}

const void* Instance::extension(const char* id) const {
  ORVANE_REQUIRE_ALIVE(nullptr);
  return plugin_->get_extension(plugin_, id);
}

const clap_plugin_params_t* Instance::params() const {
  return static_cast<const clap_plugin_params_t*>(extension(CLAP_EXT_PARAMS));
}
const clap_plugin_state_t* Instance::state() const {
  return static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
}
const clap_plugin_audio_ports_t* Instance::audio_ports() const {
  return static_cast<const clap_plugin_audio_ports_t*>(extension(CLAP_EXT_AUDIO_PORTS));
}
std::vector<uint32_t> Instance::port_shape(bool is_input) const {
  std::vector<uint32_t> shape;
  const clap_plugin_audio_ports_t* ports = audio_ports();
  if (ports == nullptr) return shape;
  for (uint32_t i = 0; i < ports->count(plugin(), is_input); ++i) {
    clap_audio_port_info_t info{};
    if (ports->get(plugin(), i, is_input, &info)) shape.push_back(info.channel_count);
  }
  return shape;
}
const clap_plugin_note_ports_t* Instance::note_ports() const {
  return static_cast<const clap_plugin_note_ports_t*>(extension(CLAP_EXT_NOTE_PORTS));
}
const clap_plugin_note_name_t* Instance::note_name() const {
  return static_cast<const clap_plugin_note_name_t*>(extension(CLAP_EXT_NOTE_NAME));
}
const clap_plugin_latency_t* Instance::latency() const {
  return static_cast<const clap_plugin_latency_t*>(extension(CLAP_EXT_LATENCY));
}
const clap_plugin_tail_t* Instance::tail() const {
  return static_cast<const clap_plugin_tail_t*>(extension(CLAP_EXT_TAIL));
}
const clap_plugin_gui_t* Instance::gui() const {
  return static_cast<const clap_plugin_gui_t*>(extension(CLAP_EXT_GUI));
}
const clap_plugin_resource_directory_t* Instance::resource_directory() const {
  return static_cast<const clap_plugin_resource_directory_t*>(extension(CLAP_EXT_RESOURCE_DIRECTORY));
}

bool Instance::activate(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
  ORVANE_REQUIRE_ALIVE(false);
  const bool ok = plugin_->activate(plugin_, sample_rate, min_frames, max_frames);
  active_ = active_ || ok;
  return ok;
}

void Instance::deactivate() {
  ORVANE_REQUIRE_ALIVE();
  plugin_->deactivate(plugin_);
  active_ = false;
}

bool Instance::start_processing() {
  ORVANE_REQUIRE_ALIVE(false);
  const bool ok = host_.run_on_audio_thread([this] { return plugin_->start_processing(plugin_); });
  processing_ = processing_ || ok;
  return ok;
}

void Instance::stop_processing() {
  ORVANE_REQUIRE_ALIVE();
  host_.run_on_audio_thread([this] { plugin_->stop_processing(plugin_); });
  processing_ = false;
}

void Instance::reset() {
  ORVANE_REQUIRE_ALIVE();
  host_.run_on_audio_thread([this] { plugin_->reset(plugin_); });
}

void Instance::destroy() {
  ORVANE_REQUIRE_ALIVE();
  const clap_plugin_t* plugin = plugin_;
  plugin_ = nullptr;
  active_ = false;
  processing_ = false;
  plugin->destroy(plugin);
  host_.set_plugin_alive(false);
}

clap_process_status Instance::process_block(uint32_t frames, std::vector<Channels>& inputs,
                                            std::vector<Channels>& outputs, const InputQueue* in_events,
                                            OutputQueue* out_events, const BlockOptions& options) {
  ORVANE_REQUIRE_ALIVE(CLAP_PROCESS_ERROR);
  PortBuffers in, out;
  if (!in.build(true, inputs, frames, options.faults) || !out.build(false, outputs, frames, options.faults))
    return CLAP_PROCESS_ERROR;

  if (out_events == nullptr) drop_out_.clear();
  clap_process_t process{};
  process.steady_time = options.steady_time.value_or(steady_time_);
  process.frames_count = frames;
  process.transport = options.transport;
  process.audio_inputs = in.buffers.empty() ? nullptr : in.buffers.data();
  process.audio_outputs = out.buffers.empty() ? nullptr : out.buffers.data();
  process.audio_inputs_count = static_cast<uint32_t>(in.buffers.size());
  process.audio_outputs_count = static_cast<uint32_t>(out.buffers.size());
  process.in_events = in_events != nullptr ? in_events->clap() : empty_in_.clap();
  process.out_events = out_events != nullptr ? out_events->clap() : drop_out_.clap();

  HeapCounts heap;
  rusage before{}, after{};
  const clap_process_status status = host_.run_on_audio_thread([&] {
    getrusage(RUSAGE_THREAD, &before);
    clap_process_status s;
    {
      CountScope count(heap);
      s = plugin_->process(plugin_, &process);
    }
    getrusage(RUSAGE_THREAD, &after);
    return s;
  });
  steady_time_ += frames;
  last_voluntary_switches_ = static_cast<uint64_t>(after.ru_nvcsw - before.ru_nvcsw);
  last_page_faults_ =
      static_cast<uint64_t>((after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt));

  last_allocations_ = heap.total();
  if (alloc_check_) {
    const uint64_t block = blocks_since_check_++;
    if (block >= warmup_blocks_ && heap.total() > 0)
      ADD_FAILURE() << "process allocated " << heap.allocations << " and freed " << heap.frees << " time(s) in block "
                    << block << " after " << warmup_blocks_ << " warm-up block(s)";
  }
  return status;
}

void Instance::flush(const InputQueue* in_events, OutputQueue* out_events) {
  ORVANE_REQUIRE_ALIVE();
  const clap_plugin_params_t* p = params();
  if (p == nullptr || p->flush == nullptr) {
    ADD_FAILURE() << "the plug-in has no params.flush";
    return;
  }
  if (out_events == nullptr) drop_out_.clear();
  const clap_input_events_t* in = in_events != nullptr ? in_events->clap() : empty_in_.clap();
  const clap_output_events_t* out = out_events != nullptr ? out_events->clap() : drop_out_.clap();
  if (!active_) {
    p->flush(plugin_, in, out);
    return;
  }
  HeapCounts heap;
  host_.run_on_audio_thread([&] {
    CountScope count(heap);
    p->flush(plugin_, in, out);
  });
  last_allocations_ = heap.total();
  if (alloc_check_ && blocks_since_check_ >= warmup_blocks_ && heap.total() > 0)
    ADD_FAILURE() << "flush allocated " << heap.allocations << " and freed " << heap.frees << " time(s) after block "
                  << blocks_since_check_ << " (" << warmup_blocks_ << " warm-up block(s))";
}

void Instance::expect_no_alloc_after_warmup(uint32_t warmup_blocks) {
  alloc_check_ = true;
  warmup_blocks_ = warmup_blocks;
  blocks_since_check_ = 0;
}

#undef ORVANE_REQUIRE_ALIVE

}  // namespace orvane::testhost
