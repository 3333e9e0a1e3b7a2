#include "plugins/random/plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include "common/dsp/random.h"
#include "common/framework/effect_traits.h"
#include "plugins/plugin_common.h"
#include "plugins/random/editor/install.h"
#include "plugins/random/generator.h"
#include "plugins/module_info.h"

namespace orvane::random {

namespace {

constexpr const char* kFeatures[] = {"note-effect", "utility", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.random",
    .name = kPluginTitle,
    .description = "Random pitches for singing practice",
    .features = kFeatures,
});

constexpr double kVelocity = 0.8;

struct RandomProcessor {
  explicit RandomProcessor(double sample_rate)
      : generator(sample_rate, (static_cast<uint64_t>(dsp::random_word()) << 32) | dsp::random_word()) {}
  RandomGenerator generator;
};

GeneratorSettings settings_of(const ParamStore& p) {
  auto whole = [&](uint32_t id) { return static_cast<uint32_t>(std::clamp(p.get(id), 0.0, 127.0)); };
  return {whole(kNoteLength), whole(kPauseLength), whole(kLowestNote), whole(kHighestNote)};
}

Timing timing_of(const clap_event_transport_t* t) {
  Timing timing;
  if (t == nullptr) return timing;
  if ((t->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && std::isfinite(t->tempo) && t->tempo > 0.0) timing.tempo = t->tempo;
  if ((t->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && t->tsig_num > 0 && t->tsig_denom > 0) {
    timing.tsig_num = t->tsig_num;
    timing.tsig_denom = t->tsig_denom;
  }
  return timing;
}

// One note port out, no input.
uint32_t note_ports_count(const clap_plugin_t*, bool is_input) { return is_input ? 0 : 1; }
bool note_ports_get(const clap_plugin_t*, uint32_t index, bool is_input, clap_note_port_info_t* info) {
  if (index != 0 || is_input || info == nullptr) return false;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
  info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
  copy_text_to_buffer("Notes Out", info->name, sizeof info->name);
  return true;
}
constexpr clap_plugin_note_ports_t kNotePorts = {guarded<note_ports_count>, guarded<note_ports_get>};

struct RandomTraits : EffectTraits<RandomShared, RandomProcessor, format_param_value, parse_param_text> {
  static constexpr std::string_view key = kKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr Extensions extensions{.note_ports = true};
  // A stereo input passed through unchanged to a stereo output: hosts that
  // only place plug-ins with audio still give it a track, and inserted after
  // another plug-in on an audio track it leaves that track's sound as it is.
  static constexpr PortLayout ports{.inputs = main_input(2), .outputs = main_output(2)};
  static constexpr GuiInfo gui{.width = 460, .height = 280, .title = kPluginTitle};

  static ParamTable params() { return random_param_table(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return std::make_unique<Processor>(args.sample_rate);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process);

  // The newest editor window's refresh flag, raised by the engine.
  static constexpr Hooks hooks{
      .reset = [](Processor& proc) { generator_reset(proc.generator); },
      .on_editor_opened = install_refresh_flag<&RandomShared::redraw_flag>,
      .save_state = [](Shared& shared) { return save_state(shared); },
      .load_state = [](Shared& shared, std::span<const uint8_t> bytes) { return load_state(shared, bytes); },
      .note_ports_ext = [] { return &kNotePorts; },
  };
};

using Wrapper = PluginWrapper<RandomTraits>;

// The input's audio, unchanged, on the output: a mono input on every output
// channel; no input, silence. In place when the host gives both the same
// memory.
void pass_audio_through(const clap::Process& process) {
  const bool has_input = process.audio_inputs_count() > 0 && process.audio_input(0).channel_count() > 0;
  for (uint32_t p = 0; p < process.audio_outputs_count(); ++p) {
    const clap::AudioBuffer out = process.audio_output(p);
    for (uint32_t c = 0; c < out.channel_count(); ++c) {
      const std::span<float> to = out.channel_mut(c);
      if (p != 0 || !has_input) {
        std::ranges::fill(to, 0.0f);
        continue;
      }
      const clap::AudioBuffer in = process.audio_input(0);
      const std::span<const float> from = in.channel(std::min(c, in.channel_count() - 1));
      if (from.data() != to.data()) std::ranges::copy(from, to.begin());
    }
  }
}

void RandomTraits::process_block(Processor& proc, Shared& shared, const clap::Process& process) {
  Wrapper::apply_host_events(shared, process.in_events());
  const clap::OutputEvents out_events = process.out_events();
  push_pending_param_events(shared.params, out_events);
  const uint32_t n = process.frames_count();
  generator_process(proc.generator, settings_of(shared.params), timing_of(process.transport()), n,
                    [&](const NoteEvent& e) {
                      clap_event_note_t ev{};
                      ev.header.size = sizeof ev;
                      ev.header.time = e.time;
                      ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
                      ev.header.type = e.on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
                      ev.header.flags = 0;
                      ev.note_id = -1;
                      ev.port_index = 0;
                      ev.channel = 0;
                      ev.key = e.key;
                      ev.velocity = e.on ? kVelocity : 0.0;
                      out_events.try_push(&ev.header);
                    });
  pass_audio_through(process);
}

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<RandomTraits, install_random_editor>(host, plugin_id);
}

}  // namespace orvane::random
