#include "plugins/drums/processor.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "clap/events.h"
#include "common/dsp/kernels.h"
#include "common/framework/params_ext.h"

namespace orvane::drums {

DrumsProcessor::DrumsProcessor(DrumsShared& s, const ActivateArgs& args)
    : shared(s),
      engine(*s.engine),
      spectrum(args.billboard, args.max_frames),
      limiter(static_cast<float>(args.sample_rate), args.max_frames),
      max_frames(args.max_frames) {}

std::unique_ptr<DrumsProcessor> drums_new_processor(DrumsShared& shared, const ActivateArgs& args) {
  DrumEngine& engine = *shared.engine;
  // No block runs during activation: whatever was retired can go.
  engine.collect_retired(true);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const uint64_t ns =
      now.count() > 0 ? static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) : 0;
  engine.refresh_entropy();
  engine.request_voice_reset(ns + reinterpret_cast<uintptr_t>(&shared));
  engine.loader().resample(static_cast<float>(args.sample_rate));

  // CLAP lets the latency change only during activation; the host hears of
  // it here, directly, and only when it moved.
  const uint32_t latency = engine.latency_samples.load(std::memory_order_relaxed);
  if (shared.reported_latency != 0 && latency != shared.reported_latency) {
    const clap_host_t* host = shared.params.notifier.host();
    if (const auto* ext = host_extension<clap_host_latency_t>(host, CLAP_EXT_LATENCY); ext && ext->changed)
      ext->changed(host);
  }
  shared.reported_latency = latency;
  shared.activated.store(true, std::memory_order_release);

  auto processor = std::make_unique<DrumsProcessor>(shared, args);
  const std::string kit_path = shared.kit_path.get();
  const std::string midimap_path = shared.midimap_path.get();
  // A state restored while inactive replaces the kit the engine holds: the
  // stored path loads whenever it is not the one last handed to the loader.
  if (!kit_path.empty() && kit_path.front() == '/' && kit_path != shared.loader_path.get()) {
    apply_kit_path(shared, kit_path);
    // A map kept as saved but not found here is never opened as it stands.
    if (!midimap_path.empty() && midimap_path.front() == '/') apply_midimap(shared, midimap_path);
  }
  return processor;
}

void drums_reset(DrumsProcessor& processor) {
  processor.engine.request_voice_reset(processor.engine.random_seed.load(std::memory_order_relaxed));
  processor.limiter_reset.store(true, std::memory_order_release);
}

namespace {

// The parameter value event of a core-space event, or null.
const clap_event_param_value_t* param_value_of(const clap::EventRef& ev) {
  if (ev.header == nullptr || ev.header->space_id != CLAP_CORE_EVENT_SPACE_ID) return nullptr;
  if (ev.header->type != CLAP_EVENT_PARAM_VALUE || ev.size != sizeof(clap_event_param_value_t)) return nullptr;
  const auto* v = reinterpret_cast<const clap_event_param_value_t*>(ev.header);
  if (v->param_id >= kParamCount || !std::isfinite(v->value)) return nullptr;
  return v;
}

}  // namespace

void apply_block_param_events(DrumsShared& shared, const clap::InputEvents& in) {
  const uint32_t n = in.len();
  for (uint32_t i = 0; i < n; ++i) {
    const clap_event_param_value_t* ev = param_value_of(in.get_unchecked(i));
    if (ev == nullptr) continue;
    const uint32_t id = ev->param_id;
    const double v = clamp_drum_param(id, ev->value);
    const uint32_t bit = 1u << id;
    if ((shared.editor_held.load(std::memory_order_acquire) & bit) != 0) {
      if (std::fabs(v - shared.params.get(id)) > 1e-9) continue;
      shared.editor_held.fetch_and(~bit, std::memory_order_acq_rel);
    }
    store_param(shared, id, v);
  }
}

void apply_flush_param_events(DrumsShared& shared, const clap::InputEvents& in) {
  const uint32_t n = in.len();
  for (uint32_t i = 0; i < n; ++i)
    if (const clap_event_param_value_t* ev = param_value_of(in.get_unchecked(i)))
      store_param(shared, ev->param_id, ev->value);
}

void drums_process_block(DrumsProcessor& proc, DrumsShared& shared, const clap::Process& process) {
  DrumEngine& engine = proc.engine;
  const ParamStore& p = shared.params;
  // Read once: a kit that finishes loading during this block plays from the next.
  const bool loaded = engine.loaded.load(std::memory_order_acquire);
  engine.begin_block();
  if (engine.take_collect_request()) shared.params.notifier.request_callback();
  if (proc.limiter_reset.exchange(false, std::memory_order_acq_rel)) proc.limiter.gain = 1.0f;

  const uint32_t frames = std::min(process.frames_count(), proc.max_frames);
  const clap_process_t* raw = process.raw();
  uint32_t present = 0;
  proc.outputs.fill({});
  const uint32_t ports = std::min<uint32_t>(process.audio_outputs_count(), kOutputPairs);
  for (uint32_t port = 0; port < ports; ++port) {
    const clap_audio_buffer_t& b = raw->audio_outputs[port];
    if (b.data32 == nullptr) continue;
    for (uint32_t c = 0; c < std::min<uint32_t>(b.channel_count, 2); ++c) {
      if (b.data32[c] == nullptr) continue;
      const std::span<float> s(b.data32[c], frames);
      std::fill(s.begin(), s.end(), 0.0f);
      proc.outputs[2 * port + c] = s;
      proc.present[present++] = s;
    }
  }

  // An instrument class whose port the host did not give (a host that
  // offers the main output alone) plays on the main output, so every
  // instrument of the kit sounds; gain, balance and limiter still act on the
  // ports as given.
  proc.routes = proc.outputs;
  for (uint32_t pair = 1; pair < kOutputPairs; ++pair) {
    if (!proc.routes[2 * pair].empty() || !proc.routes[2 * pair + 1].empty()) continue;
    proc.routes[2 * pair] = proc.outputs[0];
    proc.routes[2 * pair + 1] = proc.outputs[1];
  }

  // Notes first, with the settings of the previous synchronisation.
  const clap::InputEvents in = process.in_events();
  const uint32_t count = in.len();
  const NoteTable* notes = engine.audio.notes;
  float lo = std::clamp(static_cast<float>(p.get(kMinVelocity)) / 127.0f, 0.0f, 1.0f);
  float hi = std::clamp(static_cast<float>(p.get(kMaxVelocity)) / 127.0f, 0.0f, 1.0f);
  for (uint32_t i = 0; i < count; ++i) {
    const clap::EventRef ev = in.get_unchecked(i);
    if (ev.header == nullptr || ev.header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    const uint16_t type = ev.header->type;
    if ((type != CLAP_EVENT_NOTE_ON && type != CLAP_EVENT_NOTE_CHOKE) || ev.size != sizeof(clap_event_note_t)) continue;
    const auto* note = reinterpret_cast<const clap_event_note_t*>(ev.header);
    if (notes == nullptr || note->key < 0 || note->key > 127) continue;
    const int32_t instrument = notes->instrument[static_cast<std::size_t>(note->key)];
    if (instrument < 0) continue;
    NoteCommand command;
    command.instrument = static_cast<uint64_t>(instrument);
    command.time = note->header.time;
    if (type == CLAP_EVENT_NOTE_ON) {
      const auto velocity = static_cast<float>(note->velocity);
      if (velocity == 0.0f) continue;
      const float v = std::min(hi, std::max(lo, velocity));
      if (std::isnan(v)) continue;
      // With Min Velocity above Max Velocity the range is empty; the result
      // still stays a velocity.
      command.velocity = std::clamp((v - lo) / std::max(hi - lo, 0.001f), 0.0f, 1.0f);
    } else {
      command.choke = true;
    }
    if (loaded) trigger_note(engine, command);
  }

  apply_block_param_events(shared, in);
  const bool bypass = p.get(kBypass) >= 0.5;
  const uint64_t counter = shared.change_counter.load(std::memory_order_acquire);
  if (counter != proc.seen_counter) {
    sync_engine_settings(engine, p);
    proc.seen_counter = counter;
  }

  if (loaded && !bypass) render_voices(engine, frames, proc.routes);

  const std::span<const std::span<float>> live(proc.present.data(), present);
  const float gain = std::pow(10.0f, 0.05f * static_cast<float>(p.get(kMasterGain)));
  for (const std::span<float>& s : live) dsp::scale_buffer(s, gain);
  for (uint32_t port = 0; port < kOutputPairs; ++port) {
    const auto b = static_cast<float>(p.get(kBalanceFirst + port));
    const float left = b < 0.0f ? 1.0f : 1.0f - b;
    const float right = b < 0.0f ? 1.0f + b : 1.0f;
    if (!proc.outputs[2 * port].empty()) dsp::scale_buffer(proc.outputs[2 * port], left);
    if (!proc.outputs[2 * port + 1].empty()) dsp::scale_buffer(proc.outputs[2 * port + 1], right);
  }
  const auto threshold_db = static_cast<float>(p.get(kLimiterThreshold));
  proc.limiter.enabled = threshold_db < 0.0f;
  proc.limiter.threshold = std::pow(10.0f, 0.05f * threshold_db);
  limiter_process(proc.limiter, live, frames);

  if (proc.spectrum.wanted(frames)) {
    float* mono = proc.spectrum.mono();
    std::fill_n(mono, frames, 0.0f);
    for (const std::span<float>& s : live) dsp::add_buffer(std::span<float>(mono, frames), s);
    if (present > 1) dsp::scale_buffer(std::span<float>(mono, frames), 1.0f / static_cast<float>(present));
    proc.spectrum.publish(frames);
  }
  // What the editor changed (gestures and values) reaches the host with the
  // block, as automation it can record.
  push_pending_param_events(shared.params, process.out_events());
}

}  // namespace orvane::drums
