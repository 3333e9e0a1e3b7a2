#include "host/editor_window_support.h"

#include <cmath>

#include "common/framework/value_text.h"
#include "plugins/chorus/editor/editor.h"
#include "common/framework/channel_layout.h"
#include "plugins/chorus/params.h"
#include "plugins/delay/editor/editor.h"
#include "plugins/delay/params.h"
#include "plugins/drums/editor/editor.h"
#include "plugins/drums/params.h"
#include "plugins/deesser/editor/editor.h"
#include "plugins/equalizer/editor/editor.h"
#include "plugins/equalizer/params.h"
#include "plugins/flanger/editor/editor.h"
#include "plugins/kick/editor/editor.h"
#include "plugins/kick/params.h"
#include "plugins/formant/editor/editor.h"
#include "plugins/phaser/editor/editor.h"
#include "plugins/random/editor/editor.h"
#include "plugins/reverb/editor/editor.h"
#include "plugins/reverb/params.h"
#include "plugins/saturator/editor/editor.h"
#include "plugins/synth/editor/editor.h"
#include "plugins/tuner/editor/editor.h"
#include "plugins/vocoder/editor/editor.h"
#include "plugins/vumeter/editor/editor.h"
#include "plugins/wah/editor/editor.h"
#include "plugins/wah/params.h"
#include "plugins/compressor/editor/editor.h"
#include "plugins/compressor/params.h"
#include "plugins/limiter/editor/editor.h"
#include "plugins/limiter/params.h"
#include "plugins/stereo/editor/editor.h"
#include "plugins/modeler/editor/editor.h"
#include "plugins/modeler/params.h"

namespace orvane::testhost::editor_windows {

namespace {

// The editor of a fresh shared record of type S with `values` stored, drawn
// headless at `scale`.
template <typename Editor, typename S>
Pixels draw_fresh(ui::Size size, float scale, const std::vector<HostChange>& values) {
  auto shared = std::make_shared<S>();
  if constexpr (requires(S & x) { x.params.store_raw(0u, 0.0); }) {
    for (const HostChange& v : values) shared->params.store_raw(v.id, v.value);
  }
  // A host's channel count reaches the plug-in's layout as well.
  if constexpr (requires(S & x) { update_channel_count(x.params, x.layout); }) {
    update_channel_count(shared->params, shared->layout);
  }
  Headless<Editor> h(Editor(std::move(shared)), size);
  return h.render(scale);
}

}  // namespace

const std::vector<WindowRow>& window_rows() {
  static const std::vector<WindowRow> rows = {
      {"reverb", 900, 570,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<reverb::ReverbEditor, reverb::ReverbShared>({900, 570}, s, v);
       },
       HostChange{reverb::kDecay, 10.0}},
      {"delay", 540, 340,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<delay::DelayEditor, delay::DelayShared>({540, 340}, s, v);
       },
       HostChange{delay::kFeedback, 0.9}},
      {"chorus", 420, 300,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<chorus::ChorusEditor, chorus::ChorusShared>({420, 300}, s, v);
       },
       HostChange{chorus::kDryWet, 0.3}},
      {"wah", 420, 420,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<wah::WahEditor, wah::WahShared>({420, 420}, s, v);
       },
       HostChange{wah::kResonance, 9.0}},
      {"phaser", 420, 340,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<phaser::PhaserEditor, phaser::PhaserShared>({420, 340}, s, v);
       },
       std::nullopt},
      {"random", 460, 280,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<random::RandomEditor, random::RandomShared>({460, 280}, s, v);
       },
       std::nullopt},
      {"flanger", 1000, 420,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<flanger::FlangerEditor, flanger::FlangerShared>({1000, 420}, s, v);
       },
       std::nullopt},
      {"tuner", 420, 280,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<tuner::TunerEditor, tuner::TunerShared>({420, 280}, s, v);
       },
       std::nullopt},
      {"vumeter", 500, 250,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<vumeter::VuMeterEditor, vumeter::VuShared>({500, 250}, s, v);
       },
       std::nullopt},
      {"deesser", 560, 320,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<deesser::DeesserEditor, deesser::DeesserShared>({560, 320}, s, v);
       },
       std::nullopt},
      {"formant", 440, 260,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<formant::FormantEditor, formant::FormantShared>({440, 260}, s, v);
       },
       std::nullopt},
      {"vocoder", 440, 240,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<vocoder::VocoderEditor, vocoder::VocoderShared>({440, 240}, s, v);
       },
       std::nullopt},
      {"saturator", 480, 420,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<saturator::SaturatorEditor, saturator::SaturatorShared>({480, 420}, s, v);
       },
       std::nullopt},
      {"drums", 480, 760,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<drums::DrumsEditor, drums::DrumsShared>({480, 760}, s, v);
       },
       HostChange{drums::kBalanceFirst + 2, -0.5}},
      {"equalizer", 1100, 740,
       [](float s, const std::vector<HostChange>& v) {
         auto shared = std::make_shared<equalizer::EqShared>();
         for (const HostChange& c : v) shared->params.store_raw(c.id, c.value);
         Headless<equalizer::EqEditor> h(equalizer::EqEditor(std::move(shared)), {1100, 740});
         // The window's first timer tick has copied the (silent) spectra.
         (void)h.editor().update(editor::Tick{});
         h.rebuild();
         return h.render(s);
       },
       HostChange{equalizer::pid::of(equalizer::pid::kOn, 0), 1.0}},
      {"synth", 1000, 700,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<synth::SynthEditor, synth::SynthSharedState>({1000, 700}, s, v);
       },
       std::nullopt},
      {"compressor", 1024, 720,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<compressor::CompressorEditor, compressor::CompressorShared>({1024, 720}, s, v);
       },
       HostChange{compressor::kBandCountId, 3.0}},
      {"limiter", 900, 520,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<limiter::LimiterEditor, limiter::LimiterShared>({900, 520}, s, v);
       },
       HostChange{limiter::kRelease, 600.0}},
      {"stereo", 910, 760,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<stereo::StereoEditor, stereo::StereoShared>({910, 760}, s, v);
       },
       std::nullopt},
      {"kick", 1024, 760,
       [](float s, const std::vector<HostChange>& v) {
         auto shared = kick::kick_new_shared_state();
         for (const HostChange& c : v) shared->params.store_raw(c.id, c.value);
         // The window shows the preview its first task renders.
         kick::KickEditor editor(std::move(shared));
         editor.render_previews_inline();
         editor.first_task();
         Headless<kick::KickEditor> h(std::move(editor), {1024, 760});
         return h.render(s);
       },
       HostChange{kick::kRowLength, 1200.0}},
      {"modeler", 720, 600,
       [](float s, const std::vector<HostChange>& v) {
         return draw_fresh<modeler::ModelerEditor, modeler::ModelerShared>({720, 600}, s, v);
       },
       HostChange{modeler::kInput, -12.0}},
      // Cycled and measured idle; its read-back against a headless render is
      // still to come (the browser lists the working directory, the status
      // and log follow the plug-in's own record).
      {"sampler", 1100, 790, nullptr, std::nullopt},
  };
  return rows;
}

namespace {

using EqProbe = Headless<equalizer::EqEditor>;
constexpr ui::Size kEqSize{1100, 740};

std::unique_ptr<EqProbe> eq_probe() {
  return std::make_unique<EqProbe>(equalizer::EqEditor(std::make_shared<equalizer::EqShared>(), nullptr), kEqSize);
}

}  // namespace

std::optional<ui::Rectangle> eq_display() {
  auto inside = [](float x, float y) {
    for (const auto& m : eq_probe()->press(x, y))
      if (std::holds_alternative<equalizer::msg::ClearSelection>(m)) return true;
    return false;
  };
  const float mx = 550, my = 300;
  if (!inside(mx, my)) return std::nullopt;
  auto edge = [&](float out, float in, bool horizontal) {
    for (int i = 0; i < 12; ++i) {
      const float mid = (out + in) / 2;
      ((horizontal ? inside(mid, my) : inside(mx, mid)) ? in : out) = mid;
    }
    return in;
  };
  const float left = edge(0, mx, true), right = edge(kEqSize.width, mx, true);
  const float top = edge(0, my, false), bottom = edge(kEqSize.height, my, false);
  return ui::Rectangle{left, top, right - left, bottom - top};
}

ui::Point eq_at(const ui::Rectangle& r, float freq, float gain) {
  const equalizer::DisplayAxes ax(r.width, r.height, 12.0f);
  return {std::round(r.x + ax.x_of_freq(freq)), std::round(r.y + ax.y_of_gain(gain))};
}

std::vector<HostChange> eq_band(uint32_t b, double freq, double gain) {
  namespace pid = equalizer::pid;
  return {{pid::of(pid::kOn, b), 1.0},
          {pid::freq(b), freq},
          {pid::gain(b), gain},
          {pid::q(b), 1.0},
          {pid::of(pid::kType, b), static_cast<double>(equalizer::kTypeBell)}};
}

std::string trace_of(const OutputQueue& out) {
  std::string trace;
  for (size_t i = 0; i < out.size(); ++i) {
    const clap_event_header_t& h = out.header(i);
    std::string item;
    if (h.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) item = "b" + std::to_string(out.gesture(i)->param_id);
    if (h.type == CLAP_EVENT_PARAM_GESTURE_END) item = "e" + std::to_string(out.gesture(i)->param_id);
    if (h.type == CLAP_EVENT_PARAM_VALUE)
      item = "v" + std::to_string(out.param_value(i)->param_id) + "=" + format_number(out.param_value(i)->value, 2);
    if (item.empty()) continue;
    if (!trace.empty()) trace += ' ';
    trace += item;
  }
  return trace;
}

std::vector<Channels> port_buffers(Instance& inst, bool is_input, uint32_t frames) {
  std::vector<Channels> result;
  const clap_plugin_audio_ports_t* ports = inst.audio_ports();
  if (ports == nullptr) return result;
  for (uint32_t i = 0; i < ports->count(inst.plugin(), is_input); ++i) {
    clap_audio_port_info_t info{};
    const uint32_t channels = ports->get(inst.plugin(), i, is_input, &info) ? info.channel_count : 2;
    result.emplace_back(channels, std::vector<float>(frames, is_input ? 0.1f : 0.0f));
  }
  return result;
}

AudioRunner::AudioRunner(Instance& inst, std::vector<Channels> in, std::vector<Channels> out, uint32_t frames)
    : inst_(inst), in_(std::move(in)), out_(std::move(out)), frames_(frames) {
  thread_ = std::thread([this] { loop(); });
}

void AudioRunner::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> AudioRunner::traces() {
  std::lock_guard g(lock_);
  return traces_;
}

void AudioRunner::loop() {
  OutputQueue out_events;
  while (!stop_.load()) {
    out_events.clear();
    const size_t host_calls = inst_.host().call_count();
    inst_.process_block(frames_, in_, out_, nullptr, &out_events);
    // A process that blocks on a lock shows as a voluntary context switch.
    // Only blocks that called the host for nothing count (the test host's
    // own log and event queue take locks and allocate), and that took no
    // page fault (which may sleep on the memory map other threads change).
    if (out_events.size() == 0 && inst_.host().call_count() == host_calls && inst_.last_page_faults() == 0)
      waits_.fetch_add(inst_.last_voluntary_switches());
    heap_ops_.fetch_add(inst_.last_allocations());
    blocks_.fetch_add(1);
    if (std::string t = trace_of(out_events); !t.empty()) {
      std::lock_guard g(lock_);
      traces_.push_back(std::move(t));
    }
    // About a block's time at 48 kHz.
    std::this_thread::sleep_for(std::chrono::microseconds(frames_ * 1000000ull / 48000));
  }
}

}  // namespace orvane::testhost::editor_windows
