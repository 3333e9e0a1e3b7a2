#include "plugins/synth/plugin.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "clap/stream.h"
#include "common/base/utf8.h"
#include "common/framework/plugin_wrapper.h"
#include "common/framework/ports_ext.h"
#include "common/framework/value_text.h"
#include "common/framework/window_shell.h"
#include "plugins/synth/param_store.h"
#include "plugins/synth/param_table.h"
#include "plugins/synth/processor.h"
#include "plugins/synth/resource_dir.h"
#include "plugins/synth/state.h"

namespace orvane::synth {

namespace {

constexpr const char* kFeatures[] = {"instrument", "mono", "stereo", nullptr};
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "com.orvane.synth", "Orvane Synth", "Orvane", "", "", "", "0.1.0", "Polyphonic synthesizer",
    kFeatures,
};
constexpr const char* kOutputNames[] = {"Stereo Out"};

struct SynthTraits {
  using Shared = SynthSharedState;
  using Processor = SynthProcessor;

  static constexpr std::string_view key = "synth";
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr PortLayout ports{{CLAP_PORT_MONO, {}, 0, 1}, {CLAP_PORT_STEREO, kOutputNames, 1, 2}};
  static constexpr GuiInfo gui{1000, 700, "Orvane Synth", EditorMode::Embedded, false, true, true};
  static constexpr BillboardClaim billboard{11, kContentSpectrum, false};

  static std::shared_ptr<Shared> new_shared_state() { return synth_new_shared_state(); }
  static HostNotifier& notifier(Shared& shared) { return shared.notifier; }
  static void store_sample_rate(Shared& shared, double rate) {
    shared.sample_rate.store(rate, std::memory_order_relaxed);
  }
  static std::unique_ptr<Processor> new_processor(Shared& shared, const ActivateArgs& args) {
    // Main thread, the earlier processors freed: drop the tables they handed back.
    dsp::wavetable_collect(shared.wavetable_returns);
    return synth_new_processor(args.sample_rate, args.max_frames, args.billboard);
  }
  static void process_block(Processor& processor, Shared& shared, const clap::Process& process) {
    synth::process_block(processor, shared, process);
  }
  // The synthesizer keeps nothing a reset must clear; the slot still exists so
  // that a host calling it finds a function.
  static void reset(Processor&) {}
  static ParamTable params() { return synth_param_table(); }
  // The custom wavetables the audio thread replaced are freed here.
  static void on_main_thread(Shared& shared) { dsp::wavetable_collect(shared.wavetable_returns); }

  static const void* get_extension(const clap_plugin_t* plugin, const char* id);
};

// The synthesizer plays CLAP note events and reads MIDI controllers, pitch
// bend and channel pressure; it ignores MIDI note messages. Its note input
// therefore takes both dialects and prefers CLAP's: a host told "MIDI only"
// would send the notes as MIDI messages and the synthesizer would stay silent.
constexpr const clap_plugin_note_ports_t& kNotePorts =
    NoteInputExtension<CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI, CLAP_NOTE_DIALECT_CLAP>::table;

using Wrapper = PluginWrapper<SynthTraits>;
using Instance = Wrapper::Instance;

Instance* instance(const clap_plugin_t* plugin) { return Wrapper::instance_of(plugin); }
SynthSharedState& shared_of(const clap_plugin_t* plugin) { return *instance(plugin)->shared; }

// ---- params ----

uint32_t params_count(const clap_plugin_t*) { return kSynthHostParamCount; }

bool params_get_info(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
  const ParamTable table = synth_param_table();
  if (info == nullptr || index >= table.size()) return false;
  // The synthesizer's rows carry their complete flags.
  fill_param_info(table[index], table[index].flags, info);
  return true;
}

bool params_get_value(const clap_plugin_t* plugin, clap_id id, double* out) {
  if (plugin == nullptr || out == nullptr) return false;
  const uint16_t slot = synth_param_slot(id);
  if (slot == kSynthNoSlot) return false;
  *out = shared_of(plugin).values[slot].load(std::memory_order_relaxed);
  return true;
}

bool params_value_to_text(const clap_plugin_t*, clap_id, double value, char* display, uint32_t size) {
  if (display == nullptr || size == 0) return false;
  return copy_text_to_buffer(format_fixed(value, 3), display, size);
}

bool params_text_to_value(const clap_plugin_t*, clap_id, const char* display, double* out) {
  if (display == nullptr || out == nullptr) return false;
  const std::string_view text(display);
  if (!is_valid_utf8(text)) return false;
  // Whole text only; infinities and NaN are refused, they would reach the
  // host's automation as a parameter value.
  const std::optional<double> v = parse_decimal(text, false);
  if (!v) return false;
  *out = *v;
  return true;
}

void params_flush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
  if (plugin == nullptr) return;
  synth_params_flush(shared_of(plugin), in, out);
}

constexpr clap_plugin_params_t kParams = {params_count,         params_get_info,      params_get_value,
                                          params_value_to_text, params_text_to_value, params_flush};

// ---- audio ports ----

uint32_t audio_ports_count(const clap_plugin_t*, bool is_input) { return is_input ? 0 : 1; }

bool audio_ports_get(const clap_plugin_t*, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
  if (index != 0 || is_input || info == nullptr) return false;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  copy_text_to_buffer("Stereo Out", info->name, sizeof info->name);
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}

constexpr clap_plugin_audio_ports_t kAudioPorts = {audio_ports_count, audio_ports_get};

// ---- tail ----

uint32_t tail_get(const clap_plugin_t*) { return kSynthTailSamples; }
constexpr clap_plugin_tail_t kTail = {tail_get};

// ---- state ----

bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  if (plugin == nullptr || stream == nullptr) return false;
  const std::string bytes = synth_state_save(shared_of(plugin));
  return clap::OStream(stream).write_all(bytes.data(), bytes.size()).ok();
}

bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  if (plugin == nullptr || stream == nullptr) return false;
  Result<std::vector<uint8_t>> bytes = clap::IStream(stream).read_all();
  if (!bytes) return false;
  return synth_state_load(shared_of(plugin), *bytes);
}

constexpr clap_plugin_state_t kState = {state_save, state_load};

// ---- resource directory ----

void resource_set_directory(const clap_plugin_t* plugin, const char* path, bool is_shared) {
  if (plugin == nullptr) return;
  synth_set_resource_directory(shared_of(plugin), path, is_shared);
}

void resource_collect(const clap_plugin_t* plugin, bool all) {
  if (plugin == nullptr) return;
  synth_collect_resources(shared_of(plugin), all);
}

uint32_t resource_files_count(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  return static_cast<uint32_t>(resource_files(shared_of(plugin)).size());
}

int32_t resource_file_path(const clap_plugin_t* plugin, uint32_t index, char* path, uint32_t path_size) {
  if (plugin == nullptr) return -1;
  return synth_resource_file_path(shared_of(plugin), index, path, path_size);
}

constexpr clap_plugin_resource_directory_t kResourceDirectory = {resource_set_directory, resource_collect,
                                                                 resource_files_count, resource_file_path};

// ---- editor ----

// A fresh redraw flag for a newly opened editor window; the old one is
// released.
void install_redraw_flag(SynthSharedState& shared) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  std::lock_guard lock(shared.redraw_lock);
  shared.redraw_flag.swap(flag);
}

bool gui_create(const clap_plugin_t* plugin, const char* api, bool is_floating) {
  if (plugin == nullptr) return false;
  Instance* self = instance(plugin);
  std::lock_guard lock(self->gui.lock);
  if (!is_x11_api(api)) return false;
  self->gui.created = true;
  self->gui.floating = is_floating;
  self->gui.shared = self->shared;
  return true;
}

void gui_destroy(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return;
  Instance* self = instance(plugin);
  std::lock_guard lock(self->gui.lock);
  self->gui.release();  // closes the window, joining its thread
  self->gui.created = false;
  self->gui.floating = false;
}

bool gui_get_size(const clap_plugin_t*, uint32_t* width, uint32_t* height) {
  if (width == nullptr || height == nullptr) return false;
  *width = SynthTraits::gui.width;
  *height = SynthTraits::gui.height;
  return true;
}

bool gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
  if (plugin == nullptr || window == nullptr || !is_x11_api(window->api)) return false;
  Instance* self = instance(plugin);
  std::lock_guard lock(self->gui.lock);
  if (!self->gui.created) return false;
  if (self->gui.floating) {
    self->gui.shared = self->shared;
    return true;
  }
  if (self->gui.window) return true;
  ShellWindowSettings settings;
  settings.options.title = std::string(SynthTraits::gui.title);
  settings.options.width = SynthTraits::gui.width;
  settings.options.height = SynthTraits::gui.height;
  settings.options.scale = WindowScalePolicy::SystemScaleFactor;
  auto opened = open_parented_window(settings, static_cast<uint32_t>(window->x11), self->shared, SynthTraits::key);
  if (!opened) return false;
  install_redraw_flag(*self->shared);
  self->gui.window = std::move(*opened);
  return true;
}

bool gui_show(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return false;
  Instance* self = instance(plugin);
  std::lock_guard lock(self->gui.lock);
  if (!self->gui.created) return false;
  if (!self->gui.floating) return self->gui.window != nullptr;
  // A floating editor that is up already is not opened twice. Without a
  // floating window shell there is nothing to open, and saying "shown"
  // would leave the host waiting for a window that never appears.
  return self->gui.editor_visible->load();
}

bool gui_hide(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return false;
  Instance* self = instance(plugin);
  std::unique_ptr<EditorWindow> closing;
  {
    std::lock_guard lock(self->gui.lock);
    if (self->gui.floating) {
      self->gui.editor_visible->store(false);
      const clap_host_t* host = self->shared->notifier.host();
      if (const auto* host_gui = host_extension<clap_host_gui_t>(host, CLAP_EXT_GUI);
          host_gui != nullptr && host_gui->closed != nullptr) {
        host_gui->closed(host, false);
      }
      return true;
    }
    closing = std::move(self->gui.window);
    closing.reset();  // joins the window thread under the gui lock, like destroy
  }
  return true;
}

bool gui_false_scale(const clap_plugin_t*, double) { return false; }
bool gui_cannot_resize(const clap_plugin_t*) { return false; }
bool gui_no_hints(const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; }
bool gui_no_adjust(const clap_plugin_t*, uint32_t*, uint32_t*) { return false; }
bool gui_no_set_size(const clap_plugin_t*, uint32_t, uint32_t) { return false; }
bool gui_no_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
void gui_ignore_title(const clap_plugin_t*, const char*) {}

constexpr clap_plugin_gui_t kGui = {
    GuiExtension<Wrapper>::is_api_supported,
    GuiExtension<Wrapper>::get_preferred_api,
    gui_create,
    gui_destroy,
    gui_false_scale,
    gui_get_size,
    gui_cannot_resize,
    gui_no_hints,
    gui_no_adjust,
    gui_no_set_size,
    gui_set_parent,
    gui_no_transient,
    gui_ignore_title,
    gui_show,
    gui_hide,
};

const void* SynthTraits::get_extension(const clap_plugin_t* plugin, const char* id) {
  if (plugin == nullptr || id == nullptr) return nullptr;
  const std::string_view want(id);
  switch (want.size()) {
    case 8:
      return want == CLAP_EXT_GUI ? &kGui : nullptr;
    case 9:
      return want == CLAP_EXT_TAIL ? &kTail : nullptr;
    case 10:
      return want == CLAP_EXT_STATE ? &kState : nullptr;
    case 11:
      return want == CLAP_EXT_PARAMS ? &kParams : nullptr;
    case 15:
      return want == CLAP_EXT_NOTE_PORTS ? &kNotePorts : nullptr;
    case 16:
      return want == CLAP_EXT_AUDIO_PORTS ? &kAudioPorts : nullptr;
    case 25:
      return want == CLAP_EXT_RESOURCE_DIRECTORY ? &kResourceDirectory : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

std::shared_ptr<SynthSharedState> synth_new_shared_state() {
  auto shared = std::make_shared<SynthSharedState>();
  const std::array<double, kSynthParamCount> defaults = default_param_values();
  for (size_t id = 0; id < kSynthParamCount; ++id) shared->values[id].store(defaults[id], std::memory_order_relaxed);
  return shared;
}

SynthSharedState& synth_shared_of(const clap_plugin_t* plugin) { return shared_of(plugin); }

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return Wrapper::create(host, plugin_id);
}

}  // namespace orvane::synth
