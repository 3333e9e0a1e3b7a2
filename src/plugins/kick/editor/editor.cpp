#include "plugins/kick/editor/editor.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "common/base/numeric.h"
#include "editor/effect_skeleton.h"
#include "plugins/kick/params.h"
#include "plugins/kick/state.h"
#include "ui/overloaded.h"

namespace orvane::kick {

namespace {

using M = KickMessage;

constexpr uint32_t kRowActive = kRowActiveInstrument;
// The rows of the oscillators' frequencies: L1 first and second, L2, L3.
constexpr std::array<uint32_t, 6> kFreqRows{35, 45, 67, 77, 99, 109};
// Rows 0 to 2 of instrument 0's block are the kit's own (humanizer velocity
// and timing, the active instrument): moving or clearing instrument blocks
// leaves them where they are.
constexpr uint32_t kKitRows = 3;

// A preset load replaces every value: the host rereads them.
Result<void> load_preset_and_tell_host(KickSharedState& shared, const std::filesystem::path& path) {
  Result<void> r = kick_preset_load(shared, path);
  if (r) notify_values_reloaded(shared.params);
  return r;
}

}  // namespace

size_t kick_active_index(const ParamStore& params) {
  const double v = params.get(kRowActive);
  if (!(v > 0.0)) return 0;
  return static_cast<size_t>(std::min(v, 1.0e9));
}

namespace {

// The kit's changes reach the host as note names (the instrument names are
// note names) and a dirty state; both on the host's main thread.
void post_kit_changed(KickSharedState& shared) {
  shared.params.notifier.post(HostNotifier::kNoteNameChanged | HostNotifier::kMarkDirty);
}

// Values written into whole blocks: the audio thread applies every value at
// its next block, the host rereads them all.
void post_blocks_rewritten(KickSharedState& shared) {
  shared.param_generation.fetch_add(1, std::memory_order_acq_rel);
  shared.params.editor_redraw.raise();
  shared.params.notifier.post_params_rescan(CLAP_PARAM_RESCAN_VALUES);
}

void write_defaults(ParamStore& store, size_t instrument) {
  const std::span<const ParamSpec> rows = kick_param_template();
  const auto base = static_cast<uint32_t>(instrument * kRowsPerInstrument);
  for (uint32_t r = instrument == 0 ? kKitRows : 0; r < kRowsPerInstrument; ++r)
    store.store_raw(base + r, rows[r].default_value);
}

// The instrument's base frequencies set to instrument `index`'s values, its
// curves left as they are.
void take_frequencies(KickInstrument& inst, const ParamStore& store, size_t index) {
  const auto base = static_cast<uint32_t>(index * kRowsPerInstrument);
  for (uint32_t l = 0; l < 3; ++l) {
    const LayerRows rows = kick_layer_rows(l);
    inst.layers[l].osc[0].mod.base_freq_hz = std::max(static_cast<float>(store.get(base + rows.osc0 + 1)), 0.1f);
    inst.layers[l].osc[1].mod.base_freq_hz = std::max(static_cast<float>(store.get(base + rows.osc1 + 1)), 0.1f);
  }
}

void copy_block(ParamStore& store, size_t from, size_t to) {
  const auto src = static_cast<uint32_t>(from * kRowsPerInstrument);
  const auto dst = static_cast<uint32_t>(to * kRowsPerInstrument);
  for (uint32_t r = to == 0 ? kKitRows : 0; r < kRowsPerInstrument; ++r) store.store_raw(dst + r, store.get(src + r));
}

}  // namespace

KickEditor::KickEditor(std::shared_ptr<KickSharedState> s)
    : shared(std::move(s)), gesture_open(shared->params), presets(editor::make_preset_panel(std::string(kPluginKey))) {
  const size_t a = kick_active_index(shared->params);
  {
    std::lock_guard lock(shared->bank_lock);
    if (a < shared->bank.instruments.size()) instrument_name = shared->bank.instruments[a].name;
  }
  preview_sources[0][0] = true;
  for (auto& row : last_targets) row.fill(kNoTarget);
  last_targets[0][0] = 0;
}

void KickEditor::end_gestures() {
  gesture_open.end_all(shared->params);
  end_editor_gestures(shared->params);
  publish_pending();  // the window goes: the last drag step is heard
}

void KickEditor::publish_later() {
  publish_pending_ = true;
  // The frame that follows brings a Tick, which publishes.
  shared->params.editor_redraw.raise();
}

void KickEditor::publish_pending() {
  if (!publish_pending_) return;
  publish_pending_ = false;
  {
    std::lock_guard lock(shared->bank_lock);
    kick_publish_bank_locked(*shared);
  }
  post_kit_changed(*shared);
}

ui::Task<KickMessage> KickEditor::update(Message m) {
  KickSharedState& sh = *shared;
  ParamStore& store = sh.params;
  ui::Task<Message> task = ui::Task<Message>::none();

  // Drag steps (a curve point moved, an oscillator's frequency) edit the bank
  // and leave its publication to the next frame: any other message, the
  // frame's Tick among them, first sends what they left.
  const bool drag_step = [&] {
    if (const auto* e = std::get_if<msg::EnvelopeEdited>(&m)) return e->edit.kind == EnvelopeEdit::Move;
    return std::holds_alternative<editor::ParamChanged>(m);
  }();
  if (!drag_step) publish_pending();

  // One whole gesture around a value (a choice, a toggle, a button), unless
  // a drag of the same parameter holds its gesture open already.
  const auto whole_gesture = [&](uint32_t id, double value) {
    const bool held = gesture_open.is_open(id);
    if (!held) param_gesture_begin(store, id);
    kick_set_param(sh, id, true, value);
    if (!held) param_gesture_end(store, id);
  };
  const auto name_of = [&](size_t index) {
    std::lock_guard lock(sh.bank_lock);
    return index < sh.bank.instruments.size() ? sh.bank.instruments[index].name : std::string();
  };

  const size_t a = kick_active_index(store);
  std::visit(
      ui::overloaded{
        [&](editor::ParamChanged& msg) {
    const uint32_t id = msg.id;
    if (id >= kKickParamCount) return;
    gesture_open.begin(store, id);
    kick_set_param(sh, id, true, msg.value);
    const uint32_t row = id % kRowsPerInstrument;
    if (std::find(kFreqRows.begin(), kFreqRows.end(), row) != kFreqRows.end()) {
      // The frequency curve keeps its frequencies when the base moves
      // (in the mode that reads it relative to the base): the bank
      // follows the stored value, rescaling the curve from the base it
      // last followed, which also takes in any move the host made.
      // A drag step: the audio thread follows the value itself; the
      // kit copy goes out once per frame (publish_later).
      bool changed = false;
      {
        std::lock_guard lock(sh.bank_lock);
        changed = id / kRowsPerInstrument < sh.bank.instruments.size() && follow_kick_frequencies(sh.bank, store);
      }
      if (changed) publish_later();
    }
        },
        [&](msg::ParamToggled& msg) {
    if (msg.id >= kKickParamCount) return;
    whole_gesture(msg.id, msg.on ? 1.0 : 0.0);
        },
        [&](editor::ParamReleased& msg) {
    gesture_open.end(store, msg.id);
        },
        [&]<typename T>(T& msg)
            requires std::is_same_v<T, msg::FilterTypeSelected> || std::is_same_v<T, msg::WaveformSelected> ||
                     std::is_same_v<T, msg::DistortionTypeSelected>
        {
          if (msg.id >= kKickParamCount) return;
          whole_gesture(msg.id, msg.index);
}
,
    [&](msg::NoiseTypeSelected& msg) {
      if (a >= kMaxInstruments) return;
      const uint32_t row = kick_layer_rows(std::min<uint8_t>(layer_tab, 2)).noise;
      whole_gesture(static_cast<uint32_t>(a * kRowsPerInstrument + row), msg.index);
    },
    [&](msg::InstrumentSelected& msg) {
      whole_gesture(kRowActive, msg.index);
      instrument_name = name_of(msg.index);
    },
    [&](const msg::CopyInstrument&) {
      std::optional<KickInstrument> copy;
      {
        std::lock_guard lock(sh.bank_lock);
        if (a < sh.bank.instruments.size()) copy = clone_kick_instrument(sh.bank.instruments[a]);
      }
      if (!copy) return;
      std::lock_guard lock(sh.clipboard_lock);
      sh.clipboard = std::move(copy);
    },
    [&](const msg::PasteInstrument&) {
      bool pasted = false;
      {
        std::lock_guard lock(sh.bank_lock);
        std::lock_guard clip(sh.clipboard_lock);
        if (sh.clipboard && a < sh.bank.instruments.size()) {
          sh.bank.instruments[a] = clone_kick_instrument(*sh.clipboard);
          // The values stay: the pasted curves play against them as they
          // are, not rescaled from the frequencies of the copy.
          take_frequencies(sh.bank.instruments[a], store, a);
          kick_publish_bank_locked(sh);
          pasted = true;
        }
      }
      if (pasted) post_kit_changed(sh);
    },
    [&](const msg::DuplicateInstrument&) {
      size_t n = 0;
      {
        std::lock_guard lock(sh.bank_lock);
        auto& list = sh.bank.instruments;
        if (a >= list.size() || list.size() >= kMaxInstruments) return;
        n = list.size();
        list.push_back(clone_kick_instrument(list[a]));
        copy_block(store, a, n);
        kick_publish_bank_locked(sh);
      }
      post_blocks_rewritten(sh);
      whole_gesture(kRowActive, static_cast<double>(n));
      instrument_name = name_of(n);
      post_kit_changed(sh);
    },
    [&](const msg::ClearInstrument&) {
      {
        std::lock_guard lock(sh.bank_lock);
        if (a >= sh.bank.instruments.size()) return;
        const auto rate = static_cast<float>(store.sample_rate.load(std::memory_order_relaxed));
        sh.bank.instruments[a] = kick_instrument_new(rate);
        write_defaults(store, a);
        kick_publish_bank_locked(sh);
      }
      instrument_name.clear();
      post_blocks_rewritten(sh);
      post_kit_changed(sh);
    },
    [&](const msg::AddInstrument&) {
      size_t n = 0;
      {
        std::lock_guard lock(sh.bank_lock);
        auto& list = sh.bank.instruments;
        if (list.size() >= kMaxInstruments) return;
        n = list.size();
        const auto rate = static_cast<float>(store.sample_rate.load(std::memory_order_relaxed));
        list.push_back(kick_instrument_new(rate));
        write_defaults(store, n);
        kick_publish_bank_locked(sh);
      }
      post_blocks_rewritten(sh);
      whole_gesture(kRowActive, static_cast<double>(n));
      instrument_name.clear();
      post_kit_changed(sh);
    },
    [&](const msg::DeleteInstrument&) {
      size_t next = 0;
      {
        std::lock_guard lock(sh.bank_lock);
        auto& list = sh.bank.instruments;
        const size_t c = list.size();
        if (a >= c || c < 2) return;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(a));
        for (size_t i = a; i + 1 < c; ++i) copy_block(store, i + 1, i);
        write_defaults(store, c - 1);
        kick_publish_bank_locked(sh);
        next = std::min(a, c - 2);
      }
      post_blocks_rewritten(sh);
      whole_gesture(kRowActive, static_cast<double>(next));
      instrument_name = name_of(next);
      post_kit_changed(sh);
    },
    [&](msg::EnvelopeEdited& msg) {
      const bool step = msg.edit.kind == EnvelopeEdit::Move;
      {
        std::lock_guard lock(sh.bank_lock);
        if (a >= sh.bank.instruments.size()) return;
        const uint8_t target = envelope_target >= 4 ? 0 : envelope_target;
        dsp::Envelope& env = select_kick_envelope(sh.bank.instruments[a], target, edit_layer, edit_second_osc);
        apply_envelope_edit(env.points, msg.edit);
        // A drag step is published with the frame; a point added or
        // removed at once.
        if (!step) kick_publish_bank_locked(sh);
      }
      if (step) {
        publish_later();
      } else {
        post_kit_changed(sh);
      }
    },
    [&](editor::Preset& msg) {
      handle_preset_action(presets, msg.message,
                           editor::preset_ops_for<kick_preset_save, load_preset_and_tell_host>(shared));
    },
    [&](msg::EnvelopeSelected& msg) {
      const uint8_t t = msg.target >= 4 ? 0 : msg.target;
      const uint8_t layer = std::min<uint8_t>(layer_tab, 2);
      edit_layer = layer;
      edit_second_osc = t < 2 ? msg.second : false;
      envelope_target = t;
      last_targets[layer][t < 2 ? (msg.second ? 1 : 0) : 2] = t;
      envelope_selected = true;
    },
    [&](msg::PreviewSourceToggled& msg) {
      if (msg.layer < 3 && msg.source < 3) preview_sources[msg.layer][msg.source] = msg.on;
    },
    [&]<typename T>(
        T& msg) requires std::is_same_v<T, msg::LayerTabSelected> || std::is_same_v<T, msg::SourceTabSelected> {
  if constexpr (std::is_same_v<T, msg::LayerTabSelected>) {
    layer_tab = std::min<uint8_t>(msg.layer, 2);
  } else {
    source_tab = std::min<uint8_t>(msg.source, 2);
  }
  const uint8_t layer = std::min<uint8_t>(layer_tab, 2);
  const uint8_t s = std::min<uint8_t>(source_tab, 2);
  edit_layer = layer;
  edit_second_osc = s == 1;
  const uint8_t v = last_targets[layer][s];
  if (v != kNoTarget) {
    envelope_target = std::min<uint8_t>(v, 3);
    envelope_selected = true;
  }
}
,
    [&](msg::InstrumentNameChanged& msg) {
      instrument_name = msg.text;
      bool renamed = false;
      {
        std::lock_guard lock(sh.bank_lock);
        if (a < sh.bank.instruments.size()) {
          sh.bank.instruments[a].name = msg.text;
          kick_publish_bank_locked(sh);
          renamed = true;
        }
      }
      if (renamed) post_kit_changed(sh);
    },
    [&](msg::PreviewRendered& msg) {
      if (!msg.result) return;
      if (std::optional<PreviewJob> next = previews_.finished(std::move(*msg.result))) task = start(std::move(*next));
    },
    [&](const editor::Tick&) {
      // The view is rebuilt after this; the preview follows below.
    },
}  // namespace orvane::kick
,
      m);

std::vector<ui::Task<Message>> tasks;
tasks.push_back(std::move(task));
tasks.push_back(request_preview());
return ui::Task<Message>::batch(std::move(tasks));
}

ui::Task<KickMessage> KickEditor::request_preview() {
  if (!envelope_selected) return ui::Task<Message>::none();
  PreviewKey key;
  {
    std::lock_guard lock(shared->bank_lock);
    const size_t count = shared->bank.instruments.size();
    if (count == 0) return ui::Task<Message>::none();
    // Frequencies the host moved: the audio thread rescaled its curves for
    // them already; the bank follows so the canvas and the preview show what
    // plays. A new generation, not a new kit: the audio thread has it.
    if (follow_kick_frequencies(shared->bank, shared->params))
      shared->bank_generation.fetch_add(1, std::memory_order_acq_rel);
    // While a drag step waits for its frame, the preview waits with it.
    if (publish_pending_) return ui::Task<Message>::none();
    const size_t a = std::min(kick_active_index(shared->params), count - 1);
    key = kick_preview_key(shared->bank_generation.load(std::memory_order_acquire), a, shared->params, preview_sources);
    if (requested_ && *requested_ == key) return ui::Task<Message>::none();
    if (!preview_copy_ || preview_copy_generation_ != key.kit_generation || preview_copy_index_ != a) {
      preview_copy_ = std::make_shared<const KickInstrument>(clone_kick_instrument(shared->bank.instruments[a]));
      preview_copy_generation_ = key.kit_generation;
      preview_copy_index_ = a;
    }
  }
  requested_ = key;
  std::optional<PreviewJob> job = previews_.request(key, preview_copy_);
  if (!job) return ui::Task<Message>::none();
  return start(std::move(*job));
}

ui::Task<KickMessage> KickEditor::start(PreviewJob job) {
  if (inline_previews_) {
    std::optional<PreviewJob> next = std::move(job);
    while (next) next = previews_.finished((*next)());
    return ui::Task<Message>::none();
  }
  return ui::Task<Message>::perform(
      [job = std::move(job)]() -> Message { return msg::PreviewRendered{std::make_shared<PreviewResult>(job())}; });
}

ui::Subscription<KickMessage> KickEditor::subscription() const { return editor::tick_subscription<Message>(); }

ui::Task<KickMessage> KickEditor::first_task() { return request_preview(); }

ui::AnyMessage erase_kick_message(KickMessage m) { return ui::AnyMessage::of<KickMessage>(std::move(m)); }

void install_kick_editor() { editor::install_editor<KickEditor, KickSharedState>(kPluginKey); }

}  // namespace orvane::kick
