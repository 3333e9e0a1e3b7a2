#include "plugins/random/plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include "common/base/json.h"
#include "common/dsp/random.h"
#include "common/framework/json_state.h"
#include "common/framework/effect_traits.h"
#include "common/framework/preset_actions.h"
#include "common/framework/param_text.h"
#include "common/framework/unit_text.h"
#include "common/framework/value_text.h"
#include "plugins/plugin_common.h"
#include "plugins/random/editor/editor.h"
#include "plugins/random/generator.h"
#include "plugins/module_info.h"

namespace orvane::random {

namespace {

constexpr const char* kFeatures[] = {"note-effect", "utility", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.random",
    .name = "Orvane Random",
    .description = "Random pitches for singing practice",
    .features = kFeatures,
});
constexpr std::string_view kKey = "random";

// Enumerations for the host, so stepped; the store keeps whole numbers. The
// lengths are named options; the notes' names are written and read in code
// (format_param_value, parse_param_text).
constexpr ParamSpec kRows[] = {
    {"Note length", "Random", 0.0, 7.0, 5.0, 0.0, kParamEnum, kNoteLength, value_format::choices(kLengthNames)},
    {"Pause length", "Random", 0.0, 7.0, 5.0, 0.0, kParamEnum, kPauseLength, value_format::choices(kLengthNames)},
    {"Lowest note", "Random", 0.0, 127.0, 48.0, 0.0, kParamEnum, kLowestNote},
    {"Highest note", "Random", 0.0, 127.0, 72.0, 0.0, kParamEnum, kHighestNote},
};

constexpr const char* kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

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
  static constexpr GuiInfo gui{.width = 460, .height = 280, .title = "Orvane Random"};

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
  shared.redraw_flag.raise();
}

}  // namespace

ParamTable random_param_table() { return kRows; }

std::string note_name(double value) {
  const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 255.0);
  const auto n = static_cast<int>(clamped);
  return std::string(kNoteNames[n % 12]) + std::to_string(n / 12 - 1);
}

std::string format_param_value(uint32_t id, double v) {
  if (id == kNoteLength || id == kPauseLength) return table_value_text(kRows, id, v);
  return note_name(v);
}

namespace {

// "C#4", "c4", "Db3", "C-1": a letter, an optional sharp or flat, a signed
// octave; none when outside 0..127.
std::optional<double> parse_note_name(std::string_view s) {
  if (s.empty()) return std::nullopt;
  static constexpr int kLetter[] = {9, 11, 0, 2, 4, 5, 7};  // a..g
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  if (c < 'a' || c > 'g') return std::nullopt;
  int pitch = kLetter[c - 'a'];
  s.remove_prefix(1);
  if (!s.empty() && s[0] == '#') {
    ++pitch;
    s.remove_prefix(1);
  } else if (!s.empty() && (s[0] == 'b' || s[0] == 'B') && s.size() > 1) {
    --pitch;
    s.remove_prefix(1);
  }
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 2) return std::nullopt;
  int octave = 0;
  for (char d : s) {
    if (d < '0' || d > '9') return std::nullopt;
    octave = octave * 10 + (d - '0');
  }
  if (negative) octave = -octave;
  const int note = (octave + 1) * 12 + pitch;
  if (note < 0 || note > 127) return std::nullopt;
  return static_cast<double>(note);
}

}  // namespace

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  if (id == kNoteLength || id == kPauseLength) return table_text_value(kRows, id, text);
  const std::string_view t = trim_text(text);
  if (auto note = parse_note_name(t)) return note;
  return parse_number_with_unit(t);
}

std::string save_state(const RandomShared& shared) { return save_state_json(kKey, "0.1.0", shared.params); }

bool load_state(RandomShared& shared, std::span<const uint8_t> bytes) {
  Result<json::Value> doc = parse_state_document(kKey, bytes);
  if (!doc || doc->type != json::Type::Object) return false;
  // Its own form only: "params" is an object of names, never the array of
  // values by row that older plug-ins wrote.
  for (const json::Member& m : doc->object)
    if (m.first == "params" && m.second.type != json::Type::Object) return false;
  Result<JsonParamState> state = read_json_param_state(*doc, shared.params.table());
  if (!state) return false;
  apply_param_name_map(state->params, shared.params);
  return true;
}

Result<void> save_preset(const RandomShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, kPresetFormat, path);
}

Result<void> load_preset(RandomShared& shared, const std::filesystem::path& path) {
  return load_param_preset(shared.params, kPresetFormat, path);
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<RandomTraits, install_random_editor>(host, plugin_id);
}

}  // namespace orvane::random
