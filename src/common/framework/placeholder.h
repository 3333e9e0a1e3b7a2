// A stand-in engine for plug-ins whose engine has not been built yet: it keeps
// the plug-in loadable in any host, exchanges parameters like a real engine and
// passes its audio through unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clap/process.h"
#include "common/framework/billboard.h"
#include "common/framework/channel_layout.h"
#include "common/framework/param_store.h"
#include "common/framework/plugin_wrapper.h"
#include "common/framework/value_text.h"

namespace orvane {

// Copies input port p channel c to output port p channel c; output channels
// without a matching input are silenced.
void pass_audio_through(const clap::Process& process);

struct PlaceholderShared {
  PlaceholderShared(ParamTable table, ParamRule rule) : params(table, rule) {}
  ParamStore params;
};

struct PlaceholderProcessor {
  double sample_rate = 0.0;
  uint32_t max_frames = 0;
};

// Traits base for a plug-in running on the placeholder engine; Self supplies
// the plug-in's key, descriptor, ports, editor and extensions.
template <typename Self>
struct PlaceholderTraits {
  using Shared = PlaceholderShared;
  using Processor = PlaceholderProcessor;

  static ParamTable params() { return {}; }

  static std::shared_ptr<Shared> new_shared_state() {
    return std::make_shared<Shared>(Self::params(), param_rule_of<Self>());
  }

  static std::unique_ptr<Processor> new_processor(Shared&, const ActivateArgs& args) {
    return std::make_unique<Processor>(Processor{args.sample_rate, args.max_frames});
  }

  template <typename S>
  static void process_block(Processor&, S& shared, const clap::Process& process) {
    PluginWrapper<Self>::apply_host_events(shared, process.in_events());
    push_pending_param_events(shared.params, process.out_events());
    pass_audio_through(process);
  }

  static void reset(Processor&) {}

  static std::string format_value(uint32_t, double v) { return format_fixed(v, 2); }
  static std::optional<double> parse_text(uint32_t, std::string_view text) { return parse_decimal(text, true); }
};

}  // namespace orvane

namespace orvane {

struct SpectrumPlaceholderProcessor : PlaceholderProcessor {
  explicit SpectrumPlaceholderProcessor(const ActivateArgs& args)
      : PlaceholderProcessor{args.sample_rate, args.max_frames}, spectrum(args.billboard, args.max_frames) {}
  SpectrumPublisher spectrum;
};

// The placeholder engine of the instruments that publish their output
// spectrum on the billboard: each block's mono mix of the (silent) output goes
// to the instance's slot while an editor asks for spectra. Self supplies
// mix_to_mono(output buffer, frames, mono).
template <typename Self>
struct SpectrumPlaceholderTraits : PlaceholderTraits<Self> {
  using Processor = SpectrumPlaceholderProcessor;

  static std::unique_ptr<Processor> new_processor(PlaceholderShared&, const ActivateArgs& args) {
    return std::make_unique<Processor>(args);
  }

  template <typename S>
  static void process_block(Processor& proc, S& shared, const clap::Process& process) {
    PlaceholderTraits<Self>::process_block(proc, shared, process);
    const uint32_t frames = process.frames_count();
    if (process.audio_outputs_count() == 0 || !proc.spectrum.wanted(frames)) return;
    Self::mix_to_mono(process.raw()->audio_outputs[0], frames, proc.spectrum.mono());
    proc.spectrum.publish(frames);
  }
};

// Placeholder shared state of the plug-ins with a mono/stereo "Channels" choice.
struct PlaceholderLayoutShared : PlaceholderShared {
  using PlaceholderShared::PlaceholderShared;
  ChannelLayout layout;
};

}  // namespace orvane
