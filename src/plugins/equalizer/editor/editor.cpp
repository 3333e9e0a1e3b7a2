#include "plugins/equalizer/editor/editor.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <span>
#include <type_traits>

#include "common/framework/value_text.h"
#include "editor/watch_timer.h"
#include "plugins/equalizer/presets.h"
#include "editor/effect_skeleton.h"
#include "ui/overloaded.h"
#include "ui/pick_list.h"
#include "widgets/meters.h"
#include "widgets/selector.h"

namespace orvane::equalizer {

namespace {

using M = EqMessage;

constexpr auto kTickInterval = std::chrono::milliseconds(33);

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

PresetOps preset_ops(const std::shared_ptr<EqShared>& shared) {
  return editor::preset_ops_for<&eq_preset_save, &eq_preset_load>(shared);
}

// What the display's refresh timer watches: what a tick copies (spectra,
// meters, dynamic gains, the billboard's generation), and of the other
// instances' slots only what a tick reads: the spectra of the instrument
// slots that publish one (band conflicts) and the curve of the peer shown.
// While the host is not processing nothing of it moves, and the open window
// stays still instead of being rebuilt thirty times a second; a slot that
// publishes something else (a compressor's band values) never wakes it.
uint64_t eq_display_digest(const EqShared& shared, const Billboard* board, std::span<const uint32_t> spectrum_slots,
                           uint32_t shown_peer) {
  editor::Digest d;
  d.mix_all(shared.post_curves.left);
  d.mix_all(shared.post_curves.right);
  d.mix_all(shared.pre_curves.left);
  d.mix_all(shared.pre_curves.right);
  d.mix_all(shared.band_dyn_gains);
  d.mix_all(shared.display_band_gains);
  d.mix_all(shared.level_meters);
  d.mix(billboard_generation(board));
  for (uint32_t slot : spectrum_slots) {
    // A section being written reads as none: it moved.
    const auto s = billboard_read_spectrum(board, slot);
    d.mix(s ? s->count : ~uint64_t{0});
    if (s)
      for (uint64_t i = 0; i < s->count; ++i) d.mix(s->values[i]);
  }
  if (shown_peer != kNoBillboardSlot) {
    const auto c = billboard_read_curve(board, shown_peer);
    d.mix(c ? c->count : ~uint64_t{0});
    if (c) {
      for (uint64_t i = 0; i < c->count; ++i) {
        const CurveBand& b = c->bands[i];
        d.mix(b.freq);
        d.mix(b.gain);
        d.mix(b.q);
        d.mix(static_cast<uint64_t>(b.enabled) | static_cast<uint64_t>(b.type) << 8 |
              static_cast<uint64_t>(b.slope) << 16);
      }
    }
  }
  return d.value();
}

}  // namespace

float processing_mode_value(std::string_view text) {
  if (text == "Natural Phase") return 1.0f;
  if (text == "Linear Phase") return 2.0f;
  return 0.0f;
}

float freq_knob_position(double freq) {
  const double f = std::clamp(std::isfinite(freq) ? freq : 1000.0, 20.0, 20000.0);
  const double x =
      f <= 1000.0 ? 0.5 * std::log(f / 20.0) / std::log(50.0) : 0.5 + 0.5 * std::log(f / 1000.0) / std::log(20.0);
  return clampf(static_cast<float>(x), 0.0f, 1.0f);
}

float freq_of_knob_position(float position) {
  const double x = std::clamp(static_cast<double>(position), 0.0, 1.0);
  if (x <= 0.5) return static_cast<float>(20.0 * std::pow(50.0, 2.0 * x));
  return static_cast<float>(1000.0 * std::pow(20.0, 2.0 * x - 1.0));
}

EqEditor::EqEditor(std::shared_ptr<EqShared> shared, const Billboard* board)
    : presets(editor::make_preset_panel(std::string(kEqPresetKey))), shared_(std::move(shared)), board_(board) {
  // Equalizers publish their spectra only while some editor asks for them.
  billboard_set_request_flags(board_, kRequestSpectrum);
  pre_spectrum.left.fill(kSilenceDb);
  pre_spectrum.right.fill(kSilenceDb);
  post_spectrum = pre_spectrum;
  for (uint32_t m = 0; m < 4; ++m) levels[m] = shared_->level_meters[m].load(std::memory_order_relaxed);
}

ui::Task<EqMessage> EqEditor::tick_task() { return ui::Task<M>::after(kTickInterval, M{editor::Tick{}}); }

std::vector<uint32_t> EqEditor::spectrum_slots() const {
  std::vector<uint32_t> slots;
  for (const BillboardEntry& e : instrument_slots)
    if ((e.content_flags & kContentSpectrum) != 0) slots.push_back(e.slot_index);
  return slots;
}

uint64_t EqEditor::display_digest() const {
  return eq_display_digest(*shared_, board_, spectrum_slots(), watched_peer_->load(std::memory_order_relaxed));
}

void EqEditor::show_peer(std::optional<uint32_t> slot) {
  shown_peer = slot;
  if (!slot) peer_curve.clear();
  watched_peer_->store(slot.value_or(kNoBillboardSlot), std::memory_order_relaxed);
  // The chosen curve shows now, not at the next tick something else brings.
  refresh_instances();
  refresh_peer_curve();
}

ui::Task<EqMessage> EqEditor::refresh_task(bool watch_stall) const {
  editor::WatchPace pace;
  pace.interval = kTickInterval;
  // The peer shown is read through the shared cell: a choice made between
  // ticks is watched by the timer already running.
  auto digest = editor::digest_with_stall(
      [shared = shared_, board = board_, slots = spectrum_slots(), peer = watched_peer_] {
        return eq_display_digest(*shared, board, slots, peer->load(std::memory_order_relaxed));
      },
      [shared = shared_] { return shared->blocks.count(); }, watch_stall);
  return editor::watch_timer<M>(std::move(digest), seen_digest_, M{editor::Tick{}}, pace);
}

// ---- parameter writes ----------------------------------------------------------------------

bool EqEditor::band_on(uint32_t b) const { return param_flag(value(pid::of(pid::kOn, b))); }
bool EqEditor::is_bell(uint32_t b) const {
  const uint8_t t = param_index_byte(value(pid::of(pid::kType, b)));
  return t == kTypeBell || t >= 8;
}
bool EqEditor::is_dynamic_bell(uint32_t b) const { return is_bell(b) && param_flag(value(pid::of(pid::kDyn, b))); }

std::optional<uint32_t> EqEditor::first_free_band() const {
  for (uint32_t b = 0; b < kEqBandCount; ++b)
    if (!band_on(b)) return b;
  return std::nullopt;
}

void EqEditor::write(uint16_t id, double v) { eq_edit_param(*shared_, id, v); }

void EqEditor::hold(uint16_t id) {
  if (open_gestures.insert(id)) eq_gesture_begin(*shared_, id);
}

void EqEditor::release(uint16_t id) {
  if (open_gestures.erase(id)) eq_gesture_end(*shared_, id);
}

void EqEditor::one_shot(uint16_t id, double v) { eq_whole_gesture(*shared_, id, v); }

void EqEditor::end_gestures() {
  for (uint16_t id = 0; id < kEqParamCount; ++id) release(id);
}

// ---- update --------------------------------------------------------------------------------

ui::Task<EqMessage> EqEditor::update(Message m) {
  bool next_tick = false;
  std::visit(ui::overloaded{
                 [&](editor::Preset& x) { handle_preset_action(presets, x.message, preset_ops(shared_)); },
                 [&](editor::ParamChanged& x) {
                   hold(x.id);
                   write(x.id, x.value);
                   if (x.id >= 4 && x.id <= 99 && (x.id - 4) % 3 == 0) {
                     const uint32_t b = (x.id - 4) / 3;
                     if (is_dynamic_bell(b)) {
                       const uint16_t range_id = pid::of(pid::kDynRange, b);
                       hold(range_id);
                       write(range_id, -clampf(x.value, -24.0f, 24.0f));
                     }
                   }
                 },
                 [&](msg::ChoiceSelected& x) { one_shot(x.id, x.value); },
                 [&](msg::BandMoved& x) { band_moved(x); },
                 [&](msg::BandDynamicsDragged& x) {
                   if (x.band >= kEqBandCount || !is_bell(x.band)) return;
                   // A band that turns dynamic here starts with its threshold at its
                   // gain; one that is dynamic already keeps its threshold.
                   if (!param_flag(value(pid::of(pid::kDyn, x.band)))) {
                     one_shot(pid::of(pid::kDyn, x.band), 1.0);
                     one_shot(pid::of(pid::kDynThreshold, x.band), clampf(x.threshold, -24.0f, 24.0f));
                   }
                   dynamic_gain_dragged(x.band, x.gain);
                 },
                 [&](msg::BandDynamicGainDragged& x) { dynamic_gain_dragged(x.band, x.gain); },
                 [&](msg::BandReleased& x) {
                   if (x.band >= kEqBandCount) return;
                   if (selected_bands.test(x.band)) {
                     for (uint32_t b = 0; b < kEqBandCount; ++b)
                       if (selected_bands.test(b)) eq_release_band_params(open_gestures, *shared_, b);
                   } else {
                     eq_release_band_params(open_gestures, *shared_, x.band);
                   }
                 },
                 [&](editor::ToggleChanged& x) {
                   one_shot(x.id, x.on ? 1.0 : 0.0);
                   if (x.id >= pid::kDyn && x.id < pid::kDyn + kEqBandCount) {
                     const uint32_t b = x.id - pid::kDyn;
                     if (!is_bell(b)) return;
                     if (x.on) {
                       one_shot(pid::of(pid::kDynRange, b),
                                -clampf(static_cast<float>(value(pid::gain(b))), -24.0f, 24.0f));
                     } else {
                       one_shot(pid::gain(b),
                                clampf(static_cast<float>(value(pid::of(pid::kDynThreshold, b))), -24.0f, 24.0f));
                     }
                   }
                 },
                 [&](editor::ParamReleased& x) {
                   release(x.id);
                   if (x.id >= 4 && x.id <= 99 && (x.id - 4) % 3 == 0) release(pid::of(pid::kDynRange, (x.id - 4) / 3));
                 },
                 [&](msg::AddBand& x) {
                   const auto b = first_free_band();
                   if (!b) return;
                   const float g = clampf(x.gain, -24.0f, 24.0f);
                   write(pid::of(pid::kOn, *b), 1.0);
                   write(pid::freq(*b), x.freq);
                   write(pid::gain(*b), x.gain);
                   write(pid::q(*b), 1.0f + std::fabs(g) / 24.0f * (g >= 0.0f ? 2.0f : 9.0f));
                   write(pid::of(pid::kType, *b), kTypeBell);
                   write(pid::of(pid::kDyn, *b), 0.0);
                   focused_band = *b;
                   selected_bands.reset();
                   selected_bands.set(*b);
                   seen_generation = 0;
                 },
                 [&](msg::SelectBand& x) {
                   if (x.band >= kEqBandCount) return;
                   focused_band = x.band;
                   selected_bands.reset();
                   selected_bands.set(x.band);
                 },
                 [&](msg::ToggleBandSelection& x) {
                   if (x.band >= kEqBandCount) return;
                   if (selected_bands.test(x.band)) {
                     selected_bands.reset(x.band);
                     if (focused_band == x.band) {
                       focused_band.reset();
                       for (uint32_t b = 0; b < kEqBandCount; ++b) {
                         if (selected_bands.test(b)) {
                           focused_band = b;
                           break;
                         }
                       }
                     }
                   } else {
                     selected_bands.set(x.band);
                     focused_band = x.band;
                   }
                 },
                 [&](msg::CycleBandType& x) {
                   if (x.band >= kEqBandCount) return;
                   const uint8_t t = param_index_byte(value(pid::of(pid::kType, x.band)));
                   uint8_t next = kTypeLowShelf;  // a Bell, also 8 and above
                   for (size_t i = 0; i < kBandTypeOrder.size(); ++i)
                     if (kBandTypeOrder[i] == t) next = kBandTypeOrder[(i + 1) % kBandTypeOrder.size()];
                   one_shot(pid::of(pid::kType, x.band), next);
                 },
                 [&](msg::ListenToggled& x) {
                   const uint32_t current = shared_->solo_band.load(std::memory_order_relaxed);
                   shared_->solo_band.store(current == x.band ? kNoBand : x.band, std::memory_order_relaxed);
                 },
                 [&](const msg::ClearSelection&) {
                   focused_band.reset();
                   selected_bands.reset();
                 },
                 [&](const msg::DeleteSelectedBands&) {
                   if (selected_bands.any()) {
                     for (uint32_t b = 0; b < kEqBandCount; ++b)
                       if (selected_bands.test(b)) write(pid::of(pid::kOn, b), 0.0);
                   } else if (focused_band) {
                     write(pid::of(pid::kOn, *focused_band), 0.0);
                   }
                   focused_band.reset();
                   selected_bands.reset();
                   seen_generation = 0;
                 },
                 [&](editor::ChannelModeToggled& x) {
                   // The port layout follows the value; the host hears of a real change
                   // through the notifier (a restart while active).
                   write(pid::kChannels, x.stereo ? 2.0 : 1.0);
                 },
                 [&](const msg::TogglePre&) { show_pre = !show_pre; },
                 [&](const msg::TogglePost&) { show_post = !show_post; },
                 [&](const msg::ToggleFreeze&) { freeze = !freeze; },
                 [&](msg::RangeChanged& x) { range = x.range; },
                 [&](msg::TiltChanged& x) { tilt = x.tilt; },
                 [&](const msg::ToggleSketch&) { sketch_mode = !sketch_mode; },
                 [&](const msg::ClearSketch&) { sketch_stroke.clear(); },
                 [&](msg::SketchFinished& x) { sketch_finished(std::move(x.points)); },
                 [&](const msg::CopyBands&) { copy_bands(); },
                 [&](const msg::PasteBands&) { paste_bands(); },
                 [&](msg::MatchTargetSelected& x) { match_target = x.slot; },
                 [&](const msg::ApplyMatch&) { apply_match(); },
                 [&](const msg::ToggleInstances&) {
                   show_instances = !show_instances;
                   if (!show_instances) show_peer(std::nullopt);
                 },
                 [&](msg::InstanceSelected& x) {
                   show_peer(shown_peer == x.slot ? std::nullopt : std::optional<uint32_t>(x.slot));
                 },
                 [&](const msg::Noop&) {},
                 [&](const editor::Tick&) {
                   // The slots listed again first, so the digest is the one the next
                   // timer takes; taken before the copy: what moves during it ticks
                   // again.
                   refresh_instances();
                   seen_digest_ = display_digest();
                   tick();
                   next_tick = true;
                   // Falling readings tick until they rest.
                   if (rest_.stale() && !readings_at_rest()) seen_digest_.reset();
                 },
             },
             m);
  // The band whose spectral gains the engine measures follows the focus at
  // once (ticks pause while nothing moves).
  shared_->display_band.store(focused_band.value_or(kNoBand), std::memory_order_relaxed);
  return next_tick ? refresh_task(!readings_at_rest()) : ui::Task<M>::none();
}

void EqEditor::band_moved(const msg::BandMoved& m) {
  const uint32_t b = m.band;
  if (b >= kEqBandCount) return;
  const float f = clampf(m.freq, 20.0f, 20000.0f);
  const float g = clampf(m.gain, -24.0f, 24.0f);
  const bool dynamic = is_dynamic_bell(b);
  if (selected_bands.count() >= 2 && selected_bands.test(b)) {
    const float ratio = f / clampf(static_cast<float>(value(pid::freq(b))), 20.0f, 20000.0f);
    const float delta = dynamic ? 0.0f : g - static_cast<float>(value(pid::gain(b)));
    for (uint32_t o = 0; o < kEqBandCount; ++o) {
      if (o == b || !selected_bands.test(o)) continue;
      hold(pid::freq(o));
      write(pid::freq(o), clampf(static_cast<float>(value(pid::freq(o))) * ratio, 20.0f, 20000.0f));
      if (!dynamic) {
        hold(pid::gain(o));
        write(pid::gain(o), clampf(static_cast<float>(value(pid::gain(o))) + delta, -24.0f, 24.0f));
      }
    }
  }
  hold(pid::freq(b));
  write(pid::freq(b), f);
  const uint16_t level_id = dynamic ? pid::of(pid::kDynThreshold, b) : pid::gain(b);
  hold(level_id);
  write(level_id, g);
}

void EqEditor::dynamic_gain_dragged(uint32_t b, float g) {
  if (b >= kEqBandCount || !is_bell(b)) return;
  if (!param_flag(value(pid::of(pid::kDyn, b)))) one_shot(pid::of(pid::kDyn, b), 1.0);
  const float clamped = clampf(g, -24.0f, 24.0f);
  hold(pid::gain(b));
  hold(pid::of(pid::kDynRange, b));
  write(pid::gain(b), clamped);
  write(pid::of(pid::kDynRange, b), -clamped);
}

// ---- band sharing and fitting ------------------------------------------------------------------

void EqEditor::apply_fitted_bands(const std::vector<FittedBand>& bands) {
  for (const FittedBand& band : bands) {
    const auto b = first_free_band();
    if (!b) break;
    write(pid::of(pid::kOn, *b), 1.0);
    write(pid::freq(*b), band.freq);
    write(pid::gain(*b), band.gain);
    write(pid::q(*b), band.q);
    write(pid::of(pid::kType, *b), band.type);
    write(pid::of(pid::kSlope, *b), band.slope);
    focused_band = *b;
    selected_bands.reset();
    selected_bands.set(*b);
  }
  // Once, also for nothing written: the host learns the edit happened.
  shared_->params.notifier.post(HostNotifier::kMarkDirty);
  seen_generation = 0;
}

void EqEditor::sketch_finished(std::vector<std::pair<float, float>> points) {
  sketch_mode = false;
  std::vector<FittedBand> bands;
  if (points.size() >= 4) {
    const float rate = static_cast<float>(shared_->params.sample_rate.load(std::memory_order_relaxed));
    bands = fit_bands_to_curve(sketch_target(points), false, rate);
  }
  sketch_stroke = std::move(points);
  apply_fitted_bands(bands);
}

void EqEditor::copy_bands() {
  std::vector<CopiedBand> list;
  for (uint32_t b = 0; b < kEqBandCount; ++b) {
    if (!band_on(b)) continue;
    auto f = [&](uint16_t run) { return static_cast<float>(value(pid::of(run, b))); };
    CopiedBand c;
    c.freq = static_cast<float>(value(pid::freq(b)));
    c.gain = static_cast<float>(value(pid::gain(b)));
    c.q = static_cast<float>(value(pid::q(b)));
    c.dyn_threshold = f(pid::kDynThreshold);
    c.dyn_ratio = f(pid::kDynRatio);
    c.dyn_knee = f(pid::kDynKnee);
    c.dyn_range = f(pid::kDynRange);
    c.dyn_attack = f(pid::kDynAttack);
    c.dyn_release = f(pid::kDynRelease);
    c.dyn_source = f(pid::kDynSource);
    c.dyn_mode = f(pid::kDynMode);
    c.type = param_index_byte(value(pid::of(pid::kType, b)));
    c.slope = param_index_byte(value(pid::of(pid::kSlope, b)));
    c.placement = param_index_byte(value(pid::of(pid::kPlacement, b)));
    c.dyn_on = param_flag(value(pid::of(pid::kDyn, b))) ? 1 : 0;
    list.push_back(c);
  }
  band_clipboard_store(std::move(list));
}

void EqEditor::paste_bands() {
  for (const CopiedBand& c : band_clipboard_load()) {
    const auto b = first_free_band();
    if (!b) break;
    write(pid::of(pid::kOn, *b), 1.0);
    write(pid::freq(*b), c.freq);
    write(pid::gain(*b), c.gain);
    write(pid::q(*b), c.q);
    write(pid::of(pid::kType, *b), c.type);
    write(pid::of(pid::kSlope, *b), c.slope);
    write(pid::of(pid::kPlacement, *b), c.placement);
    write(pid::of(pid::kDyn, *b), c.dyn_on != 0 ? 1.0 : 0.0);
    write(pid::of(pid::kDynThreshold, *b), c.dyn_threshold);
    write(pid::of(pid::kDynRatio, *b), c.dyn_ratio);
    write(pid::of(pid::kDynKnee, *b), c.dyn_knee);
    write(pid::of(pid::kDynRange, *b), c.dyn_range);
    write(pid::of(pid::kDynAttack, *b), c.dyn_attack);
    write(pid::of(pid::kDynRelease, *b), c.dyn_release);
    write(pid::of(pid::kDynSource, *b), c.dyn_source);
    write(pid::of(pid::kDynMode, *b), c.dyn_mode);
  }
  shared_->params.notifier.post(HostNotifier::kMarkDirty);
  seen_generation = 0;
}

void EqEditor::apply_match() {
  if (!match_target || board_ == nullptr) return;
  const auto entry = std::find_if(peer_slots.begin(), peer_slots.end(),
                                  [&](const BillboardEntry& e) { return e.slot_index == *match_target; });
  if (entry == peer_slots.end() || (entry->content_flags & kContentSpectrum) == 0) return;
  const auto spectrum = billboard_read_spectrum(board_, *match_target);
  if (!spectrum || spectrum->count == 0) return;
  std::array<float, kDisplayPoints> diff{};
  for (uint32_t j = 0; j < kDisplayPoints; ++j) {
    const float ref = j < spectrum->count ? spectrum->values[j] : -90.0f;
    const float l = pre_spectrum.left[j], r = pre_spectrum.right[j];
    const float own = std::isnan(r) ? l : std::max(l, r);
    diff[j] = (ref > -70.0f && own > -70.0f) ? clampf(ref - own, -30.0f, 30.0f) : 0.0f;
  }
  const float rate = static_cast<float>(shared_->params.sample_rate.load(std::memory_order_relaxed));
  apply_fitted_bands(fit_match_bands(diff, rate));
}

// ---- tick ----------------------------------------------------------------------------------------

void EqEditor::tick() {
  const double stale = rest_.observe(shared_->blocks.count(), widgets::ReadingsRest::Clock::now());
  if (!freeze) {
    pre_spectrum = copy_spectrum_snapshot(shared_->pre_curves);
    post_spectrum = copy_spectrum_snapshot(shared_->post_curves);
    for (SpectrumCurves* c : {&pre_spectrum, &post_spectrum})
      for (auto* side : {&c->left, &c->right})
        for (float& v : *side) v = widgets::rested_spectrum_db(v, stale);
  }
  for (uint32_t b = 0; b < kEqBandCount; ++b)
    band_dynamic_gain[b] = widgets::rested_gain_db(shared_->band_dyn_gains[b].load(std::memory_order_relaxed), stale);
  for (uint32_t m = 0; m < 4; ++m)
    levels[m] = widgets::rested_peak_db(shared_->level_meters[m].load(std::memory_order_relaxed), stale);
  shared_->display_band.store(focused_band.value_or(kNoBand), std::memory_order_relaxed);
  refresh_instances();
  refresh_peer_curve();
  refresh_band_conflict();
}

bool EqEditor::readings_at_rest() const {
  auto rests = [](const auto& values) { return std::all_of(values.begin(), values.end(), widgets::at_floor); };
  // A frozen picture stays as it is.
  const bool spectra = freeze || (rests(pre_spectrum.left) && rests(pre_spectrum.right) && rests(post_spectrum.left) &&
                                  rests(post_spectrum.right));
  return spectra && rests(levels) && std::all_of(band_dynamic_gain.begin(), band_dynamic_gain.end(), [](float g) {
           return !(std::abs(g) >= 0.01f);
         });
}

void EqEditor::refresh_instances() {
  const uint64_t g = billboard_generation(board_);
  if (g == seen_generation) return;
  instrument_slots = billboard_list_slots(board_).value_or(std::vector<BillboardEntry>{});
  peer_slots = billboard_list_peer_slots(board_, shared_->billboard_slot.load(std::memory_order_relaxed))
                   .value_or(std::vector<BillboardEntry>{});
  peer_summaries = billboard_peer_curve_counts(board_, peer_slots);
  seen_generation = g;
}

void EqEditor::refresh_peer_curve() {
  if (!shown_peer) return;
  const auto entry = std::find_if(peer_slots.begin(), peer_slots.end(),
                                  [&](const BillboardEntry& e) { return e.slot_index == *shown_peer; });
  if (entry == peer_slots.end()) {
    shown_peer.reset();
    peer_curve.clear();
    watched_peer_->store(kNoBillboardSlot, std::memory_order_relaxed);
    return;
  }
  if ((entry->content_flags & kContentCurve) == 0 || board_ == nullptr) return;
  // A slot being written keeps the curve read before.
  const auto curve = billboard_read_curve(board_, *shown_peer);
  if (!curve) return;
  const size_t n = std::min<uint64_t>(curve->count, kCurveCapacity);
  peer_curve.assign(curve->bands.begin(), curve->bands.begin() + static_cast<std::ptrdiff_t>(n));
}

void EqEditor::refresh_band_conflict() {
  band_conflict.fill(0.0f);
  const float rate = static_cast<float>(shared_->params.sample_rate.load(std::memory_order_relaxed));
  for (const BillboardEntry& e : instrument_slots) {
    if ((e.content_flags & kContentSpectrum) == 0) continue;
    const auto s = billboard_read_spectrum(board_, e.slot_index);
    if (!s || s->count == 0) continue;
    const uint64_t n = std::min<uint64_t>(s->count, kSpectrumCapacity);
    for (uint32_t b = 0; b < kEqBandCount; ++b) {
      if (!band_on(b) || !(value(pid::gain(b)) > -0.1)) continue;
      const double pos = static_cast<double>(n) * value(pid::freq(b)) / (rate / 2.0);
      const double idx = std::floor(std::clamp(pos, 0.0, static_cast<double>(n - 1)));
      const float level = s->values[static_cast<size_t>(idx)];
      if (level > -60.0f) band_conflict[b] = std::max(band_conflict[b], clampf((level + 60.0f) / 60.0f, 0.0f, 1.0f));
    }
  }
}

ui::Subscription<EqMessage> EqEditor::subscription() const { return ui::Subscription<M>::none(); }

ui::AnyMessage erase_eq_message(EqMessage m) { return ui::AnyMessage::of<EqMessage>(std::move(m)); }

void install_eq_editor() { editor::install_editor<EqEditor, EqShared>(kPluginKey); }

}  // namespace orvane::equalizer
