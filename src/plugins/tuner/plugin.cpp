#include <bit>
#include "plugins/tuner/plugin.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include "common/framework/effect_traits.h"
#include "common/framework/param_text.h"
#include "common/framework/preset_actions.h"
#include "common/framework/value_text.h"
#include "plugins/plugin_common.h"
#include "plugins/tuner/editor/install.h"
#include "plugins/tuner/pitch_tracker.h"
#include "plugins/module_info.h"

namespace orvane::tuner {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "analyzer", "utility", "mono", nullptr};
constexpr clap_plugin_descriptor_t kDescriptor = module_descriptor({
    .id = "com.orvane.tuner",
    .name = kPluginTitle,
    .description = "Monophonic pitch tuner using YIN",
    .features = kFeatures,
});

constexpr ParamSpec kRows[] = {
    {"Reference Hz", "Global", 420.0, 460.0, 440.0, 1.0, kParamAutomatable, kReferenceHz,
     value_format::fixed(1, " Hz")},
    {"Clarity Threshold", "Global", 0.0, 1.0, 0.7, 0.01, kParamAutomatable, kClarityThreshold, value_format::fixed(2)},
};

// True when a readout differs from the one it replaced (silence repeats the
// same reading, which the editor need not draw again).
bool publish(TunerShared& shared, const PitchReading& r) {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  const double note = r.note;
  // The note and cents of a reading without a positive normal frequency are 0.
  const bool normal = std::isnormal(r.frequency_hz) && r.frequency_hz > 0.0f;
  const double midi = normal ? note : 0.0;
  const double cents = normal && std::isfinite(note) ? static_cast<double>(r.cents) : 0.0;
  const double frequency = r.frequency_hz, clarity = r.clarity;
  // Bit for bit: a NaN reading repeated is no change either.
  auto same = [](double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); };
  const bool moved = shared.pitch_found.load(kRelaxed) != r.has_pitch ||
                     !same(shared.frequency_hz.load(kRelaxed), frequency) ||
                     !same(shared.clarity.load(kRelaxed), clarity) || !same(shared.midi_note.load(kRelaxed), midi) ||
                     !same(shared.cents.load(kRelaxed), cents);
  shared.pitch_found.store(r.has_pitch, kRelaxed);
  shared.frequency_hz.store(frequency, kRelaxed);
  shared.clarity.store(clarity, kRelaxed);
  shared.midi_note.store(midi, kRelaxed);
  shared.cents.store(cents, kRelaxed);
  return moved;
}

struct TunerTraits : EffectTraits<TunerShared, TunerProcessor, format_param_value, parse_param_text> {
  static constexpr std::string_view key = kPluginKey;
  static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
  static constexpr PortLayout ports = main_ports(1);
  static constexpr GuiInfo gui{.width = 420, .height = 280, .title = kPluginTitle};

  static ParamTable params() { return tuner_param_table(); }
  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return std::make_unique<Processor>(args.max_frames, args.sample_rate);
  }
  static void process_block(Processor& proc, Shared& shared, const clap::Process& process);

  // The newest window's refresh flag: a hop's reading shows in its next frame.
  static constexpr Hooks hooks{
      .reset = [](Processor& proc) { pitch_tracker_reset(proc); },
      .on_editor_opened = install_refresh_flag<&TunerShared::redraw_flag>,
  };
};

using Wrapper = PluginWrapper<TunerTraits>;

void TunerTraits::process_block(Processor& proc, Shared& shared, const clap::Process& process) {
  Wrapper::apply_host_events(shared, process.in_events());
  push_pending_param_events(shared.params, process.out_events());
  proc.reference_hz = std::max(static_cast<float>(shared.params.get(kReferenceHz)), 1.0f);
  proc.clarity_threshold = static_cast<double>(static_cast<float>(shared.params.get(kClarityThreshold)));
  const uint32_t n = process.frames_count();
  if (process.audio_outputs_count() == 0) return;
  const clap::AudioBuffer out = process.audio_output(0);
  if (out.channel_count() == 0) return;
  for (uint32_t c = 1; c < out.channel_count(); ++c) std::ranges::fill(out.channel_mut(c), 0.0f);
  float* dst = out.channel_mut(0).data();
  if (process.audio_inputs_count() == 0 || process.audio_input(0).channel_count() == 0) {
    std::fill(dst, dst + n, 0.0f);
    return;
  }
  const float* src = process.audio_input(0).channel(0).data();
  std::optional<PitchReading> last;
  // Through the scratch buffer in pieces of its size, so that the output may
  // share the input's memory and a longer block than announced needs nothing.
  const auto piece = static_cast<uint32_t>(proc.scratch.size());  // activation's frame count, at least 1
  for (uint32_t start = 0; start < n; start += piece) {
    const uint32_t m = std::min(piece, n - start);
    std::copy(src + start, src + start + m, proc.scratch.begin());
    for (uint32_t i = 0; i < m; ++i) {
      if (auto r = pitch_tracker_process(proc, proc.scratch[i])) last = r;
    }
    std::copy(proc.scratch.begin(), proc.scratch.begin() + m, dst + start);
  }
  if (last && publish(shared, *last)) shared.redraw_flag.raise();
}

}  // namespace

ParamTable tuner_param_table() { return kRows; }

TunerShared& tuner_shared_of(const clap_plugin_t* plugin) { return *Wrapper::instance_of(plugin)->shared; }

std::string format_param_value(uint32_t id, double v) { return table_value_text(kRows, id, v); }

std::optional<double> parse_param_text(uint32_t, std::string_view text) { return parse_decimal(text, true); }

Result<void> save_preset(const TunerShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, kPresetFormat, path);
}

Result<void> load_preset(TunerShared& shared, const std::filesystem::path& path) {
  return load_param_preset(shared.params, kPresetFormat, path);
}

const clap_plugin_descriptor_t* plugin_descriptor() { return &kDescriptor; }

const clap_plugin_t* create_instance(const clap_host_t* host, const char* plugin_id) {
  return create_with_editor<TunerTraits, install_tuner_editor>(host, plugin_id);
}

}  // namespace orvane::tuner
