// The generic CLAP plug-in wrapper, instantiated once per plug-in type.
//
// A plug-in is described by a traits class T:
//
//   static constexpr std::string_view key;            // "chorus"
//   static const clap_plugin_descriptor_t* descriptor();
//   using Shared;     // shared state; has a member `ParamStore params`
//   using Processor;  // the audio object, built at activate
//   static std::shared_ptr<Shared> new_shared_state();
//   static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs&);
//                                                     // null: the engine cannot run so; activate fails
//   static void process_block(Processor&, Shared&, const clap::Process&);
//                                                     // or returning clap_process_status: the
//                                                     // status the host gets (e.g. sleep when
//                                                     // silent and idle); void answers continue
//   static ParamTable params();
//   static constexpr Extensions extensions;
//   static constexpr PortLayout ports;               // for the shared audio-port callbacks
//   static constexpr GuiInfo gui;
//   static std::string format_value(uint32_t id, double v);
//   static std::optional<double> parse_text(uint32_t id, std::string_view text);
//   static constexpr PluginHooks<Shared, Processor> hooks{...};
//
// The hooks hold everything optional, set by designated initialisers (so a
// misspelt name does not compile; the wrapper refuses traits that declare one
// of these names as a member of their own, which it would never read):
//     the calls added to the wrapper's own work (reset, host values, main
//     thread, editor and destroy calls), the state (version, own save and
//     load), the billboard claim, the window variants, own extension tables,
//     and, for a plug-in whose Shared keeps its parameters elsewhere than in a
//     ParamStore, where the notifier and the sample rate live and an answer
//     to every extension itself.
//
// The wrapper owns the lifecycle: activate builds a processor on the main
// thread and publishes it with one atomic swap; an outgoing processor is parked
// on a retired list (a process call racing a deactivate still holds a valid one)
// and freed on the main thread at the next activate or at destroy, when no
// process call can be running. Every callback the host makes is guarded: an
// exception never reaches the host (see guarded.h).
#pragma once

#include <xmmintrin.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "clap/clap.h"
#include "clap/process.h"
#include "clap/stream.h"
#include "common/framework/billboard.h"
#include "common/framework/block_splitter.h"
#include "common/framework/guarded.h"
#include "common/framework/gui_ext.h"
#include "common/framework/json_state.h"
#include "common/framework/log.h"
#include "common/framework/param_store.h"
#include "common/framework/params_ext.h"
#include "common/framework/ports_ext.h"
#include "common/framework/thread_roles.h"

namespace orvane {

struct Extensions {
  bool params = true;
  bool state = true;
  bool note_ports = false;
  bool note_name = false;
  bool latency = false;
  bool tail = true;
  bool resource_directory = false;
};

struct PortLayout {
  AudioPortSet inputs;
  AudioPortSet outputs;
};

// One main port each way, both of channel_count channels.
constexpr PortLayout main_ports(uint32_t channel_count) {
  return PortLayout{.inputs = main_input(channel_count), .outputs = main_output(channel_count)};
}

struct ActivateArgs {
  double sample_rate;
  uint32_t max_frames;
  std::optional<BillboardEntry> billboard;  // copy of the instance's entry
};

// A call the hooks may hold, absent unless set. Whether it is set is known at
// compile time, which a function pointer's comparison with null is not under
// the sanitizers.
template <typename F>
using OptionalCall = std::optional<F*>;

// What a plug-in adds to or changes in the wrapper's own work. Traits set
// the members by designated initialiser, so a misspelt name does not compile;
// an absent one keeps the wrapper's default.
template <typename Shared, typename Processor>
struct PluginHooks {
  // ---- calls added to the wrapper's work ----
  // reset on the audio thread (absent: reset does nothing).
  void (*reset)(Processor&) = nullptr;
  // After each host value the store took (changed: the kept value moved).
  void (*after_host_value)(Shared&, uint32_t id, bool changed) = nullptr;
  // Own rules for host events in flush and process, in place of the store's.
  void (*apply_host_events)(Shared&, const clap::InputEvents&) = nullptr;
  // Main-thread work after the host's on_main_thread call.
  void (*on_main_thread)(Shared&) = nullptr;
  // An editor window opened; raising the flag asks it for a refresh.
  void (*on_editor_opened)(Shared&, const SharedFlag& refresh_flag) = nullptr;
  // The host hid the editor.
  void (*on_editor_hidden)(Shared&) = nullptr;
  // The editor is gone (its window closed, before its open gestures end).
  void (*on_editor_destroyed)(Shared&) = nullptr;
  // The host destroys the instance: main thread, after its editors closed and
  // its processors went, before its members go; stops and awaits the
  // plug-in's own background work.
  void (*on_destroy)(Shared&) = nullptr;

  // ---- state ----
  // The version the default JSON parameter state carries.
  std::string_view state_version = "0.1.0";
  // Own state bytes in place of the JSON parameter state (both or neither).
  OptionalCall<std::string(Shared&)> save_state{};
  OptionalCall<bool(Shared&, std::span<const uint8_t>)> load_state{};

  // ---- instance and editor ----
  // Takes an instance id and a billboard slot at create.
  std::optional<BillboardClaim> billboard{};
  // The slot taken, for a plug-in that keeps its index (to leave itself out
  // of what it lists).
  OptionalCall<void(Shared&, const BillboardEntry&)> billboard_claimed{};
  // False: no value texts (value_to_text and text_to_value answer false).
  bool value_text = true;
  // Window variants (gui_ext.h).
  GuiBehaviour gui_behaviour{};
  // False while the editor must not be offered (asked at each lookup).
  OptionalCall<bool()> gui_available{};

  // ---- own extension tables, each in place of the wrapper's default ----
  OptionalCall<const clap_plugin_audio_ports_t*()> audio_ports_ext{};
  OptionalCall<const clap_plugin_note_ports_t*()> note_ports_ext{};
  OptionalCall<const clap_plugin_tail_t*()> tail_ext{};
  OptionalCall<const clap_plugin_latency_t*()> latency_ext{};
  OptionalCall<const clap_plugin_note_name_t*()> note_name_ext{};
  OptionalCall<const clap_plugin_resource_directory_t*()> resource_directory_ext{};

  // ---- a Shared without a ParamStore ----
  // Default: shared.params.notifier and shared.params.sample_rate.
  OptionalCall<HostNotifier&(Shared&)> notifier{};
  OptionalCall<void(Shared&, double)> store_sample_rate{};
  // Answers every extension itself, in place of the wrapper's table.
  OptionalCall<const void*(const clap_plugin_t*, const char* id)> get_extension{};
};

// Traits that declare one of the hooks' names as a member of their own,
// which the wrapper would never read.
template <typename T>
concept DeclaresLooseHook = requires {
  &T::reset;
}
|| requires { &T::after_host_value; }
|| requires { &T::apply_host_events; }
|| requires { &T::on_main_thread; }
|| requires { &T::on_editor_opened; }
|| requires { &T::on_editor_hidden; }
|| requires { &T::on_editor_destroyed; }
|| requires { &T::on_destroy; }
|| requires { &T::state_version; }
|| requires { &T::save_state; }
|| requires { &T::load_state; }
|| requires { &T::billboard; }
|| requires { &T::billboard_claimed; }
|| requires { &T::value_text; }
|| requires { &T::gui_behaviour; }
|| requires { &T::gui_available; }
|| requires { &T::audio_ports_ext; }
|| requires { &T::note_ports_ext; }
|| requires { &T::tail_ext; }
|| requires { &T::latency_ext; }
|| requires { &T::note_name_ext; }
|| requires { &T::resource_directory_ext; }
|| requires { &T::notifier; }
|| requires { &T::store_sample_rate; }
|| requires { &T::get_extension; }
|| requires { &T::param_rule; };

// The process-wide instance ids, starting at 1.
uint64_t next_instance_id();

// Exact extension-id match: same length, same bytes.
inline bool extension_id_is(const char* id, std::string_view want) { return std::string_view(id) == want; }

template <typename T>
struct PluginInstance {
  using Shared = typename T::Shared;
  using Processor = typename T::Processor;

  // What a process call reads comes first, beside the table the host calls
  // through: after a host's system call the TLB may be empty, and every page
  // a call touches then costs a walk (the billboard entry alone is some
  // kilobytes).
  clap_plugin_t plugin{};
  std::shared_ptr<Shared> shared;
  std::atomic<Processor*> processor{nullptr};
  // The longest block the active processor takes; a longer host block is
  // cut into pieces of at most this length by the splitter.
  std::atomic<uint32_t> max_frames{0};
  std::atomic<double> sample_rate{0.0};
  std::unique_ptr<BlockSplitter> splitter;
  // Checks each entry point's thread in builds with thread checks on.
  ThreadRoles threads;
  std::optional<uint64_t> instance_id;
  std::optional<BillboardEntry> billboard_entry;
  AudioPortSet input_ports;
  AudioPortSet output_ports;
  std::mutex retired_lock;
  std::vector<std::unique_ptr<Processor>> retired;
  GuiFields<Shared> gui;
};

template <typename T>
class PluginWrapper {
 public:
  using Instance = PluginInstance<T>;
  using Shared = typename T::Shared;
  using Processor = typename T::Processor;
  using Hooks = PluginHooks<Shared, Processor>;

  static_assert(!DeclaresLooseHook<T>, "optional hooks belong in the traits' `hooks` member");

  // Every traits names its hooks, none at all included: a misspelt `hooks`
  // does not compile either.
  static constexpr Hooks hooks() { return T::hooks; }

  static Instance* instance_of(const clap_plugin_t* plugin) { return static_cast<Instance*>(plugin->plugin_data); }
  static HostNotifier& notifier_of(Shared& shared) {
    if constexpr (hooks().notifier.has_value()) {
      return (*hooks().notifier)(shared);
    } else {
      return shared.params.notifier;
    }
  }
  static void store_sample_rate(Shared& shared, double sample_rate) {
    if constexpr (hooks().store_sample_rate.has_value()) {
      (*hooks().store_sample_rate)(shared, sample_rate);
    } else {
      shared.params.sample_rate.store(sample_rate, std::memory_order_relaxed);
    }
  }
  static ParamStore& store_of(const clap_plugin_t* plugin) { return instance_of(plugin)->shared->params; }
  // The thread checks of an instance, for the extensions' entry points.
  static ThreadRoles& threads_of(const clap_plugin_t* plugin) { return instance_of(plugin)->threads; }
  static const AudioPortSet& ports_of(const clap_plugin_t* plugin, bool is_input) {
    Instance* self = instance_of(plugin);
    return is_input ? self->input_ports : self->output_ports;
  }
  static ParamTable params() { return T::params(); }
  static std::string format_value(uint32_t id, double v) { return T::format_value(id, v); }
  static std::optional<double> parse_text(uint32_t id, std::string_view text) { return T::parse_text(id, text); }
  // False when the plug-in leaves value texts to the host (value_to_text and
  // text_to_value then answer false).
  static constexpr bool value_text() { return hooks().value_text; }

  // Applies host parameter events with the plug-in's follow-up.
  static void apply_host_events(const clap_plugin_t* plugin, const clap::InputEvents& in) {
    apply_host_events(*instance_of(plugin)->shared, in);
  }
  static void apply_host_events(Shared& shared, const clap::InputEvents& in) {
    if (hooks().apply_host_events != nullptr) {
      hooks().apply_host_events(shared, in);
    } else if (hooks().after_host_value != nullptr) {
      apply_param_events(shared.params, in,
                         [&](uint32_t id, bool changed) { hooks().after_host_value(shared, id, changed); });
    } else {
      apply_param_events(shared.params, in);
    }
  }

  // The plug-in's create function: checks its arguments again, builds the
  // shared state with defaults and an inactive instance.
  static const clap_plugin_t* create(const clap_host_t* host, const char* plugin_id) {
    const clap_plugin_descriptor_t* desc = T::descriptor();
    if (host == nullptr || plugin_id == nullptr || desc == nullptr || desc->id == nullptr) return nullptr;
    if (std::string_view(plugin_id) != std::string_view(desc->id)) return nullptr;

    auto* self = new Instance();
    self->shared = T::new_shared_state();
    notifier_of(*self->shared).attach(host);
    if constexpr (hooks().billboard.has_value()) {
      constexpr BillboardClaim claim = *hooks().billboard;
      self->instance_id = next_instance_id();
      std::optional<CurveSection> initial_curve;
      if (claim.with_initial_curve) initial_curve.emplace();  // count 0, neutral bands
      self->billboard_entry = billboard_claim_slot(billboard_attached(), *self->instance_id, claim.kind,
                                                   claim.content_flags, initial_curve);
      // A plug-in that keeps its own slot index (to leave itself out of what it lists).
      if constexpr (hooks().billboard_claimed.has_value()) {
        if (self->billboard_entry) (*hooks().billboard_claimed)(*self->shared, *self->billboard_entry);
      }
    }
    self->input_ports = T::ports.inputs;
    self->output_ports = T::ports.outputs;

    clap_plugin_t& p = self->plugin;
    p.desc = desc;
    p.plugin_data = self;
    p.init = guarded<init>;
    p.destroy = guarded<destroy>;
    p.activate = guarded<activate>;
    p.deactivate = guarded<deactivate>;
    p.start_processing = guarded<start_processing>;
    p.stop_processing = guarded<stop_processing>;
    // Hosts call reset without checking the slot, so every plug-in has one.
    p.reset = guarded<reset>;
    p.process = guarded<process>;
    p.get_extension = guarded<get_extension>;
    p.on_main_thread = guarded<on_main_thread>;
    return &self->plugin;
  }

 private:
  // Sets flush-to-zero and denormals-are-zero for the length of a process
  // call and gives the host its own floating-point state back afterwards.
  // Writing the control register costs more than reading it, and most hosts
  // run their audio threads with both modes on already: it is written only
  // when a bit is missing, and restored only when its modes (rounding,
  // masks, the two flush modes) differ from the caller's. The sticky
  // exception flags the block raises stay raised, as the host's own
  // arithmetic leaves them.
  class DenormalGuard {
   public:
    DenormalGuard() : saved_(_mm_getcsr()) {
      if ((saved_ & kFtzDaz) != kFtzDaz) _mm_setcsr(saved_ | kFtzDaz);
    }
    ~DenormalGuard() {
      if (((_mm_getcsr() ^ saved_) & ~kExceptionFlags) != 0) _mm_setcsr(saved_);
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

   private:
    static constexpr uint32_t kFtzDaz = 0x8040;
    static constexpr uint32_t kExceptionFlags = 0x3F;
    uint32_t saved_;
  };

  static bool init(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return false;
    Instance* self = instance_of(plugin);
    // init names the main thread (the instance may have been made on any).
    self->threads.init(notifier_of(*self->shared).host());
    self->threads.expect_main("clap_plugin.init");
    return true;
  }

  static void destroy(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return;
    Instance* self = instance_of(plugin);
    self->threads.expect_main("clap_plugin.destroy");
    // Nothing of ours may call the host once the instance is gone.
    notifier_of(*self->shared).detach();
    if (self->instance_id && self->billboard_entry) {
      billboard_release_slot(billboard_attached(), *self->billboard_entry, *self->instance_id);
    }
    delete self->processor.exchange(nullptr, std::memory_order_acq_rel);
    std::vector<std::unique_ptr<Processor>> retired;
    {
      std::lock_guard lock(self->retired_lock);
      retired.swap(self->retired);
    }
    retired.clear();
    // Closes every editor window of the instance, floating ones included, and
    // joins their threads: none may run the library's code after the instance
    // (or the library) is gone.
    self->gui.close_all();
    if (hooks().on_destroy != nullptr) hooks().on_destroy(*self->shared);
    delete self;
  }

  static bool activate(const clap_plugin_t* plugin, double sample_rate, uint32_t, uint32_t max_frames) {
    if (plugin == nullptr) return false;
    Instance* self = instance_of(plugin);
    self->threads.expect_main("clap_plugin.activate");
    // Every engine sizes its buffers and coefficients from these two.
    if (!std::isfinite(sample_rate) || !(sample_rate > 0.0) || max_frames == 0) return false;
    // No process call runs during activate, so what earlier deactivates parked
    // can be freed now instead of growing with every reactivation.
    free_retired(*self);
    store_sample_rate(*self->shared, sample_rate);
    std::unique_ptr<Processor> fresh =
        T::new_processor(*self->shared, ActivateArgs{sample_rate, max_frames, self->billboard_entry});
    if (fresh == nullptr) return false;
    prepare_splitter(plugin, *self);
    self->max_frames.store(max_frames, std::memory_order_relaxed);
    self->sample_rate.store(sample_rate, std::memory_order_relaxed);
    Processor* previous = self->processor.exchange(fresh.release(), std::memory_order_acq_rel);
    park(*self, previous);
    notifier_of(*self->shared).set_active(true);
    self->threads.activated();
    return true;
  }

  static void deactivate(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return;
    Instance* self = instance_of(plugin);
    self->threads.expect_main("clap_plugin.deactivate");
    park(*self, self->processor.exchange(nullptr, std::memory_order_acq_rel));
    notifier_of(*self->shared).set_active(false);
    self->threads.deactivated();
  }

  static bool start_processing(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return true;
    const auto call = instance_of(plugin)->threads.audio_call("clap_plugin.start_processing");
    return true;
  }
  static void stop_processing(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return;
    const auto call = instance_of(plugin)->threads.audio_call("clap_plugin.stop_processing");
  }

  static void reset(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return;
    const auto call = instance_of(plugin)->threads.audio_call("clap_plugin.reset");
    if (hooks().reset != nullptr) {
      Processor* proc = instance_of(plugin)->processor.load(std::memory_order_acquire);
      if (proc != nullptr) hooks().reset(*proc);
    }
  }

  // Every channel of every port with channels has its samples: process bodies
  // read and write them without looking again.
  static bool buffers_usable(const clap_audio_buffer_t* buffers, uint32_t count) {
    if (count == 0) return true;
    if (buffers == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const clap_audio_buffer_t& b = buffers[i];
      if (b.channel_count == 0) continue;
      if (b.data32 == nullptr) return false;
      for (uint32_t c = 0; c < b.channel_count; ++c)
        if (b.data32[c] == nullptr) return false;
    }
    return true;
  }

  // Makes room in the splitter for every port and channel the plug-in
  // reports now; the layout cannot change while it is active.
  static void prepare_splitter(const clap_plugin_t* plugin, Instance& self) {
    if (self.splitter == nullptr) self.splitter = std::make_unique<BlockSplitter>();
    const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    uint32_t counts[2] = {0, 0};
    uint32_t channels[2] = {0, 0};
    if (ports != nullptr && ports->count != nullptr && ports->get != nullptr) {
      for (int dir = 0; dir < 2; ++dir) {
        const bool is_input = dir == 0;
        counts[dir] = ports->count(plugin, is_input);
        for (uint32_t i = 0; i < counts[dir]; ++i) {
          clap_audio_port_info_t info{};
          if (ports->get(plugin, i, is_input, &info)) channels[dir] += info.channel_count;
        }
      }
    }
    // Room for a host that passes a port or a stereo pair more than declared,
    // which short blocks take as well.
    self.splitter->size_ports(counts[0] + 2, channels[0] + 2 * counts[0] + 4, counts[1] + 2,
                              channels[1] + 2 * counts[1] + 4);
  }

  static clap_process_status process_piece(Processor& proc, Shared& shared, const clap_process_t* process) {
    if constexpr (std::is_same_v<decltype(T::process_block(proc, shared, clap::Process(process))),
                                 clap_process_status>) {
      return T::process_block(proc, shared, clap::Process(process));
    } else {
      T::process_block(proc, shared, clap::Process(process));
      return CLAP_PROCESS_CONTINUE;
    }
  }

  static clap_process_status process(const clap_plugin_t* plugin, const clap_process_t* process) {
    if (plugin == nullptr || process == nullptr) return CLAP_PROCESS_CONTINUE;
    const DenormalGuard denormals;
    Instance* self = instance_of(plugin);
    const auto call = self->threads.audio_call("clap_plugin.process");
    Processor* proc = self->processor.load(std::memory_order_acquire);
    if (proc == nullptr) return CLAP_PROCESS_CONTINUE;
    if (!buffers_usable(process->audio_inputs, process->audio_inputs_count)) return CLAP_PROCESS_CONTINUE;
    if (!buffers_usable(process->audio_outputs, process->audio_outputs_count)) return CLAP_PROCESS_CONTINUE;
    HostNotifier::AudioThreadScope audio_thread;
    // Engines size their buffers for the activated maximum and never grow on
    // this thread: a longer block runs as several pieces.
    const uint32_t limit = self->max_frames.load(std::memory_order_relaxed);
    if (process->frames_count > limit && self->splitter != nullptr) {
      struct Target {
        Processor* proc;
        Shared* shared;
      } target{proc, self->shared.get()};
      return self->splitter->run(*process, limit, self->sample_rate.load(std::memory_order_relaxed), &target,
                                 [](void* ctx, const clap_process_t& part) {
                                   auto* t = static_cast<Target*>(ctx);
                                   return process_piece(*t->proc, *t->shared, &part);
                                 });
    }
    return process_piece(*proc, *self->shared, process);
  }

  static void on_main_thread(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return;
    instance_of(plugin)->threads.expect_main("clap_plugin.on_main_thread");
    Shared& shared = *instance_of(plugin)->shared;
    notifier_of(shared).on_main_thread();
    if (hooks().on_main_thread != nullptr) hooks().on_main_thread(shared);
  }

  static void park(Instance& self, Processor* previous) {
    if (previous == nullptr) return;
    std::lock_guard lock(self.retired_lock);
    self.retired.emplace_back(previous);
  }

  static void free_retired(Instance& self) {
    std::vector<std::unique_ptr<Processor>> retired;
    {
      std::lock_guard lock(self.retired_lock);
      retired.swap(self.retired);
    }
  }

  // ---- state ----

  static bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    if (plugin == nullptr || stream == nullptr) return false;
    instance_of(plugin)->threads.expect_main("clap_plugin_state.save");
    Shared& shared = *instance_of(plugin)->shared;
    std::string bytes;
    if constexpr (hooks().save_state.has_value()) {
      bytes = (*hooks().save_state)(shared);
    } else {
      bytes = save_state_json(T::key, state_version(), shared.params);
    }
    return clap::OStream(stream).write_all(bytes.data(), bytes.size()).ok();
  }

  static bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    if (plugin == nullptr || stream == nullptr) return false;
    instance_of(plugin)->threads.expect_main("clap_plugin_state.load");
    Shared& shared = *instance_of(plugin)->shared;
    Result<std::vector<uint8_t>> bytes = clap::IStream(stream).read_all(kMaxStateBytes);
    if (!bytes) {
      // A refused size is worth telling the user (the project will not
      // restore); a host's read error is the host's to report.
      if (bytes.error() != "read error") {
        emit_log(&notifier_of(shared), "orvane_framework::state", LogLevel::Warn, "State not loaded",
                 {{"reason", bytes.error()}});
      }
      return false;
    }
    bool loaded = false;
    if constexpr (hooks().load_state.has_value()) {
      loaded = (*hooks().load_state)(shared, *bytes);
    } else {
      loaded = load_state_json(T::key, shared.params, *bytes);
    }
    // An open editor shows the loaded values by its next frame.
    if (loaded) shared.params.editor_redraw.raise();
    return loaded;
  }

  static constexpr std::string_view state_version() { return hooks().state_version; }

  static constexpr clap_plugin_state_t kState = {guarded<state_save>, guarded<state_load>};

  // ---- params: the store's table, each call checked for its thread ----

  // Main-thread calls: the count, a row's description, a value and the two
  // texts.
  template <auto F, typename... Args>
  static auto on_main(const char* function, const clap_plugin_t* plugin, Args... args) {
    if (plugin != nullptr) instance_of(plugin)->threads.expect_main(function);
    return F(plugin, args...);
  }
  static uint32_t params_count(const clap_plugin_t* plugin) {
    return on_main<ParamsExtension<PluginWrapper>::count>("clap_plugin_params.count", plugin);
  }
  static bool params_get_info(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
    return on_main<ParamsExtension<PluginWrapper>::get_info>("clap_plugin_params.get_info", plugin, index, info);
  }
  static bool params_get_value(const clap_plugin_t* plugin, clap_id id, double* value) {
    return on_main<ParamsExtension<PluginWrapper>::get_value>("clap_plugin_params.get_value", plugin, id, value);
  }
  static bool params_value_to_text(const clap_plugin_t* plugin, clap_id id, double value, char* buffer,
                                   uint32_t capacity) {
    return on_main<ParamsExtension<PluginWrapper>::value_to_text>("clap_plugin_params.value_to_text", plugin, id, value,
                                                                  buffer, capacity);
  }
  static bool params_text_to_value(const clap_plugin_t* plugin, clap_id id, const char* text, double* value) {
    return on_main<ParamsExtension<PluginWrapper>::text_to_value>("clap_plugin_params.text_to_value", plugin, id, text,
                                                                  value);
  }
  static void params_flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                           const clap_output_events_t* out) {
    if (plugin == nullptr) return;
    const auto call = instance_of(plugin)->threads.flush_call("clap_plugin_params.flush");
    ParamsExtension<PluginWrapper>::flush(plugin, in, out);
  }

  static constexpr clap_plugin_params_t kParams = {guarded<params_count>,         guarded<params_get_info>,
                                                   guarded<params_get_value>,     guarded<params_value_to_text>,
                                                   guarded<params_text_to_value>, guarded<params_flush>};

  // ---- audio and note ports: the plug-in's tables, each call checked for
  // the main thread ----

  static const clap_plugin_audio_ports_t* audio_ports_table() {
    if constexpr (hooks().audio_ports_ext.has_value()) {
      return (*hooks().audio_ports_ext)();
    } else {
      return &AudioPortsExtension<PluginWrapper>::table;
    }
  }
  static uint32_t audio_ports_count(const clap_plugin_t* plugin, bool is_input) {
    if (plugin != nullptr) instance_of(plugin)->threads.expect_main("clap_plugin_audio_ports.count");
    const clap_plugin_audio_ports_t* table = audio_ports_table();
    return table != nullptr && table->count != nullptr ? table->count(plugin, is_input) : 0;
  }
  static bool audio_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                              clap_audio_port_info_t* info) {
    if (plugin != nullptr) instance_of(plugin)->threads.expect_main("clap_plugin_audio_ports.get");
    const clap_plugin_audio_ports_t* table = audio_ports_table();
    return table != nullptr && table->get != nullptr && table->get(plugin, index, is_input, info);
  }
  static constexpr clap_plugin_audio_ports_t kAudioPorts = {guarded<audio_ports_count>, guarded<audio_ports_get>};

  static const clap_plugin_note_ports_t* note_ports_table() {
    if constexpr (hooks().note_ports_ext.has_value()) {
      return (*hooks().note_ports_ext)();
    } else {
      return &NotePortsExtension::table;
    }
  }
  static uint32_t note_ports_count(const clap_plugin_t* plugin, bool is_input) {
    if (plugin != nullptr) instance_of(plugin)->threads.expect_main("clap_plugin_note_ports.count");
    const clap_plugin_note_ports_t* table = note_ports_table();
    return table != nullptr && table->count != nullptr ? table->count(plugin, is_input) : 0;
  }
  static bool note_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info) {
    if (plugin != nullptr) instance_of(plugin)->threads.expect_main("clap_plugin_note_ports.get");
    const clap_plugin_note_ports_t* table = note_ports_table();
    return table != nullptr && table->get != nullptr && table->get(plugin, index, is_input, info);
  }
  static constexpr clap_plugin_note_ports_t kNotePorts = {guarded<note_ports_count>, guarded<note_ports_get>};

  // ---- extensions ----

  static const void* get_extension(const clap_plugin_t* plugin, const char* id) {
    if constexpr (hooks().get_extension.has_value()) {
      return (*hooks().get_extension)(plugin, id);
    } else {
      return default_extension(plugin, id);
    }
  }

  static const void* default_extension(const clap_plugin_t* plugin, const char* id) {
    if (plugin == nullptr || id == nullptr) return nullptr;
    constexpr Extensions ext = T::extensions;
    if (ext.params && extension_id_is(id, CLAP_EXT_PARAMS)) return &kParams;
    if (ext.state && extension_id_is(id, CLAP_EXT_STATE)) return &kState;
    if (extension_id_is(id, CLAP_EXT_AUDIO_PORTS)) return audio_ports_table() != nullptr ? &kAudioPorts : nullptr;
    if (ext.note_ports && extension_id_is(id, CLAP_EXT_NOTE_PORTS))
      return note_ports_table() != nullptr ? &kNotePorts : nullptr;
    if (ext.tail && extension_id_is(id, CLAP_EXT_TAIL)) {
      if constexpr (hooks().tail_ext.has_value()) {
        return (*hooks().tail_ext)();
      } else {
        return &FixedTailExtension<0>::table;
      }
    }
    if constexpr (hooks().latency_ext.has_value()) {
      if (ext.latency && extension_id_is(id, CLAP_EXT_LATENCY)) return (*hooks().latency_ext)();
    }
    if constexpr (hooks().note_name_ext.has_value()) {
      if (ext.note_name && extension_id_is(id, CLAP_EXT_NOTE_NAME)) return (*hooks().note_name_ext)();
    }
    if constexpr (hooks().resource_directory_ext.has_value()) {
      if (ext.resource_directory && extension_id_is(id, CLAP_EXT_RESOURCE_DIRECTORY))
        return (*hooks().resource_directory_ext)();
    }
    if (extension_id_is(id, CLAP_EXT_GUI)) {
      // Offered only while an editor can really open: a host that sees the
      // extension shows an editor button and waits for a window.
      if (!GuiExtension<PluginWrapper>::editor_can_open()) return nullptr;
      if constexpr (hooks().gui_available.has_value()) {
        if (!(*hooks().gui_available)()) return nullptr;
      }
      return &GuiExtension<PluginWrapper>::table;
    }
    return nullptr;
  }

  template <typename>
  friend struct GuiExtension;

 public:
  static constexpr const GuiInfo& gui_info() { return T::gui; }
  static constexpr GuiBehaviour gui_behaviour() { return hooks().gui_behaviour; }
  // A window opened: a plug-in that keeps its editor's refresh flag takes it.
  static void editor_opened(Shared& shared, const SharedFlag& refresh_flag) {
    // Values the host changes reach the newest window's next frame (a plug-in
    // without parameters has none to show).
    if constexpr (requires { shared.params.editor_redraw; }) shared.params.editor_redraw.install(refresh_flag);
    if (hooks().on_editor_opened != nullptr) hooks().on_editor_opened(shared, refresh_flag);
  }
  static void editor_hidden(Shared& shared) {
    if (hooks().on_editor_hidden != nullptr) hooks().on_editor_hidden(shared);
  }
  static void editor_destroyed(Shared& shared) {
    if (hooks().on_editor_destroyed != nullptr) hooks().on_editor_destroyed(shared);
  }
  static constexpr std::string_view key() { return T::key; }
};

}  // namespace orvane
