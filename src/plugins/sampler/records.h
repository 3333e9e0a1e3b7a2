// The sample player's in-memory records: the instrument tree the engine plays
// (instrument, layers, groups, zones, shared sample data), the flat zone and
// group lists the editor edits, and the small settings records both share
// (envelope, filter, LFO, modulation routes, sample edits, effect racks).
//
// Samples are shared by reference count and never change once published; the
// rest of a tree is owned by whoever holds it. An instrument the engine plays
// is built off the audio thread and handed over whole (see instrument_build.h);
// only the engine changes its playing state afterwards (round-robin counters,
// variant choice, keyswitch memory, remaining starts).
//
// Every zone record carries an identity (`zone_id`) that is never saved: the
// editor's copies keep it, and zone edits and sample reuse find their zone by
// it, so deleting or reordering zones never moves an edit to another zone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/dsp/sample_edit.h"

namespace orvane::sampler {

// ---- sample data -------------------------------------------------------------------------

struct SampleData {
  std::optional<uint64_t> sample_loop_start;
  std::optional<uint64_t> sample_loop_end;
  std::vector<float> left;
  // Empty for a mono sample: its one channel (`left`) plays on both sides,
  // so a mono file or SoundFont sample is held once, not twice.
  std::vector<float> right;
  uint64_t frames = 0;
  float sample_rate = 48000.0f;  // Hz; playback allows for a rate other than the engine's
  float peak = 0.0f;
  float rms = 0.0f;

  bool mono() const { return right.empty(); }
  // The right channel as it plays: `right`, or `left` for a mono sample.
  const std::vector<float>& right_channel() const { return right.empty() ? left : right; }
};
using SampleRef = std::shared_ptr<const SampleData>;

// One silent frame at `sample_rate`: the sample of a zone without audio.
SampleRef silent_sample(float sample_rate = 48000.0f);
// Whether `sample` holds audio: more than one frame, or one that is not
// silent (the sample of a zone without audio, above, does not).
bool holds_audio(const SampleData& sample);
// A sample of the two channels (equal lengths; the shorter one bounds it), its
// peak and RMS measured (over both channels). An empty `right` makes a mono
// sample; so does a `right` equal to `left`, which is then not kept twice.
SampleRef make_sample(std::vector<float> left, std::vector<float> right, float sample_rate);

// ---- modulation routes -----------------------------------------------------------------

inline constexpr std::size_t kRouteSlots = 16;
inline constexpr std::size_t kCurvePoints = 128;

// A route's response curve: the response for controller value i, i = 0 ..
// 127. The identity curve (point i = i / 127), which nearly every route has,
// holds no storage; any other curve is one shared immutable array. So the
// copies of a zone's 16 routes that a load keeps (the parsed instrument, the
// editor's zone list, the engine's copy) cost a pointer per route, not half
// a kilobyte, and copying a table never allocates.
class RouteCurve {
 public:
  using Points = std::array<float, kCurvePoints>;

  RouteCurve() = default;  // the identity
  // NOLINTNEXTLINE(google-explicit-constructor): stands for the array it holds.
  RouteCurve(const Points& points);
  RouteCurve(const RouteCurve& other) : points_(other.points_) {
    if (points_ != nullptr) points_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  RouteCurve(RouteCurve&& other) noexcept : points_(std::exchange(other.points_, nullptr)) {}
  RouteCurve& operator=(RouteCurve other) noexcept {
    std::swap(points_, other.points_);
    return *this;
  }
  ~RouteCurve() { release(); }

  float operator[](std::size_t i) const { return points_ ? points_->points[i] : identity_point(i); }
  static constexpr std::size_t size() { return kCurvePoints; }
  Points points() const;
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator Points() const { return points(); }
  bool is_identity() const { return points_ == nullptr; }
  static float identity_point(std::size_t i) { return static_cast<float>(i) / 127.0f; }
  // Equal points (a shared table is equal at once).
  bool operator==(const RouteCurve& other) const {
    if (points_ == other.points_) return true;
    if (points_ == nullptr || other.points_ == nullptr) return false;
    return points_->points == other.points_->points;
  }

 private:
  // Counted by hand so a route is 16 bytes: a table of 16 is 256.
  struct Shared {
    std::atomic<uint32_t> refs{1};
    Points points;
  };
  void release() {
    if (points_ != nullptr && points_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete points_;
  }
  Shared* points_ = nullptr;
};

struct ModRoute {
  RouteCurve curve;  // response for controller value i
  float depth = 0.0f;
  uint8_t cc = 0;
  uint8_t source = 0;
  uint8_t target = 0;
  bool active = false;
  bool operator==(const ModRoute&) const = default;
};
using ModRouteTable = std::array<ModRoute, kRouteSlots>;

// 16 inactive slots with the identity curve i / 127.
ModRouteTable new_mod_route_table();

// ---- envelope, filter and LFO settings -------------------------------------------------

struct AdsrParams {
  float attack = 0.01f;
  float decay = 0.2f;
  float sustain = 1.0f;
  float release = 0.3f;
  float delay = 0.0f;
  float hold = 0.0f;
  float start = 0.0f;
  float end = 0.0f;
  uint8_t attack_shape = 0;     // 0 Convex, 1 Linear, 2 Concave
  uint8_t decay_shape = 0;      // 0 Linear, 1 Quadratic, 2 Cubic
  uint8_t release_shape = 0;    // as decay_shape
  std::array<float, 8> vel2{};  // velocity amounts of attack .. end, in that order
  std::array<float, 8> key2{};  // key amounts of attack .. end
  bool operator==(const AdsrParams&) const = default;
};

struct FilterParams {
  uint8_t filter_type = 1;  // the shared filter's type index (1 = 24 dB low-pass)
  uint8_t subtype = 0;      // drive character 0..6
  float cutoff = 20000.0f;
  float resonance = 0.7f;
  float eg_amount = 0.0f;     // octaves at full filter-envelope level
  float key_tracking = 0.0f;  // 0..1
  float vel_tracking = 0.0f;  // cents
  float drive = 0.0f;
  bool enabled = false;
  bool operator==(const FilterParams&) const = default;
};

struct LfoParams {
  float rate = 1.0f;
  float amount = 0.0f;
  uint8_t shape = 0;
  bool enabled = true;
  float deform = 0.0f;
  float phase = 0.0f;
  uint8_t trigger = 1;  // 0 FreeRun, 1 KeyTrigger, 2 Random
  bool unipolar = false;
  uint8_t sync_mode = 0;  // 0 Free, 1 Tempo
  float delay = 0.0f;
  float fade = 0.0f;
  bool operator==(const LfoParams&) const = default;
};

// ---- sample edits ------------------------------------------------------------------------

// The records themselves are shared with the sample editor
// (common/dsp/sample_edit.h).
using dsp::AudioEditAction;
using dsp::EditKind;
using EditList = std::vector<AudioEditAction>;

// The gain the edit list gives frame `index` of a sample whose playable part
// is `frame_count` frames: the product of every covering edit (fades linear
// over their range, a gain change in dB, silence for a deleted or silenced
// range), 1.0 where none covers it. No allocation.
float edit_gain_at(std::span<const AudioEditAction> edits, uint64_t index, uint64_t frame_count);

// ---- effect racks ------------------------------------------------------------------------

// A rack of four settings blocks carried by groups, layers and instruments for
// the file readers and writers; playback never reads it, so it holds no
// processing state.
struct EffectBlock {
  std::array<float, 38> values{};
  uint8_t filter_type = 1;
  bool enabled = false;         // set with the filter fields by the SFZ reader
  bool filter_enabled = false;  // likewise
  float cutoff() const { return values[0]; }
  float resonance() const { return values[1]; }
};
struct EffectRack {
  std::array<EffectBlock, 4> slots{};
  float sample_rate = 48000.0f;
};
EffectRack new_effect_rack(float sample_rate);

// ---- engine records -----------------------------------------------------------------------

struct CcCondition {
  uint8_t controller = 0;
  uint8_t low = 0;
  uint8_t high = 127;
  bool operator==(const CcCondition&) const = default;
};
struct ExtraOpcode {
  std::string name;
  std::string value;
  bool operator==(const ExtraOpcode&) const = default;
};
struct ParamValueEntry {
  uint32_t index = 0;
  double value = 0.0;
};
using FadeRange = std::optional<std::pair<uint8_t, uint8_t>>;

enum VariantMode : uint8_t {
  kVariantFirst = 0,
  kVariantSequence,
  kVariantRandom,
  kVariantRandomNoRepeat,
  kVariantShuffle,
  kVariantStack
};
enum PlayMode : uint8_t { kPlayNormal = 0, kPlayOneShot, kPlayOnRelease, kPlayFirst, kPlayLegato };
enum LoopMode : uint8_t { kNoLoop = 0, kLoopContinuous, kLoopSustain, kLoopCounted };
enum LoopDirection : uint8_t { kLoopForward = 0, kLoopAlternate };
enum OffMode : uint8_t { kOffFast = 0, kOffNormal };
enum ResponseCurve : uint8_t { kCurveLinear = 0, kCurveSquared, kCurveSquareRoot, kCurveSmoothstep };

// The zone's variant choice as notes advance it; changed only by the engine
// that plays the instrument. The shuffle order is sized when the instrument is
// built, so a pick never allocates.
struct ZoneSelection {
  uint64_t sequence_position = 0;
  uint64_t last_random_pick = 0;
  std::vector<uint64_t> shuffle_order;  // empty until the first shuffle
  uint64_t shuffle_position = 0;
};

// An envelope a zone may set for itself, read as an optional AdsrParams. Few
// zones set one, and a zone's settings are copied several times per load, so
// it is held by a shared pointer, not in place.
class ZoneEnvelope {
 public:
  ZoneEnvelope() = default;
  // NOLINTNEXTLINE(google-explicit-constructor)
  ZoneEnvelope(std::nullopt_t) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  ZoneEnvelope(const AdsrParams& params) : params_(std::make_shared<const AdsrParams>(params)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  ZoneEnvelope(const std::optional<AdsrParams>& params) {
    if (params) params_ = std::make_shared<const AdsrParams>(*params);
  }
  bool has_value() const { return params_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const AdsrParams& operator*() const { return *params_; }
  const AdsrParams* operator->() const { return params_.get(); }
  std::optional<AdsrParams> optional() const { return params_ ? std::optional<AdsrParams>(*params_) : std::nullopt; }
  bool operator==(const ZoneEnvelope& other) const {
    if (params_ == other.params_) return true;
    return params_ != nullptr && other.params_ != nullptr && *params_ == *other.params_;
  }

 private:
  std::shared_ptr<const AdsrParams> params_;
};

// The fields both zone records share, with the same names and meanings.
struct ZoneSettings {
  uint64_t zone_id = 0;  // in-memory identity; never saved
  std::string name;
  std::vector<std::string> files;
  std::vector<CcCondition> cc_conditions;
  std::vector<ExtraOpcode> extra_sfz_opcodes;
  ModRouteTable mod_routes = new_mod_route_table();
  uint64_t loop_start = 0;
  uint64_t loop_end = 0;
  uint64_t loop_crossfade = 0;
  uint64_t start_offset = 0;
  uint64_t offset_random = 0;
  uint64_t end_offset = 0;
  float pitch_offset = 0.0f;
  float key_tracking = 1.0f;
  float gain_db = 0.0f;
  float pan = 0.0f;
  float width = 1.0f;
  float position = 0.0f;
  float amp_keytrack_db = 0.0f;
  uint32_t loop_count = 0;
  float delay = 0.0f;
  float delay_random = 0.0f;
  float pitch_bend_up = 2.0f;
  float pitch_bend_down = 2.0f;
  float random_low = 0.0f;
  float random_high = 1.0f;
  uint32_t seq_length = 0;
  uint32_t seq_position = 0;
  float amp_veltrack = 100.0f;
  uint32_t count = 0;
  int16_t pitch_bend_low = -8192;
  int16_t pitch_bend_high = 8192;
  uint16_t output = 0;
  FadeRange key_fade_in;
  FadeRange key_fade_out;
  FadeRange vel_fade_in;
  FadeRange vel_fade_out;
  bool reverse = false;
  uint8_t loop_direction = kLoopForward;
  uint8_t off_mode = kOffFast;
  uint8_t velocity_curve = kCurveLinear;
  uint8_t key_tracking_curve = kCurveLinear;
  uint8_t loop_mode = kNoLoop;
  uint8_t play_mode = kPlayNormal;
  uint8_t variant_mode = kVariantFirst;
  uint8_t root_key = 60;
  uint8_t key_fade_low = 0;
  uint8_t key_fade_high = 0;
  uint8_t vel_fade_low = 0;
  uint8_t vel_fade_high = 0;
  uint8_t channel_low = 1;
  uint8_t channel_high = 16;
  uint8_t off_by = 0;
  // Files whose formats sound every matching zone (SoundFont, SFZ) mark their
  // zones `layered`: such a zone plays beside the note's first zone whenever
  // it matches too. Zones of the plug-in's own instruments leave it false and
  // keep the one-zone rule.
  bool layered = false;
  // The zone's own exclusive class (a SoundFont zone's, an SFZ region's
  // "group", any 32-bit number); 0: the group's `exclusive_group`.
  int32_t exclusive_class = 0;
  // The class whose starts silence this zone's voices, SFZ's "off_by" read in
  // its own direction; absent: the zone's own class (a class cuts itself, as
  // exclusive groups do); 0: nothing silences it.
  std::optional<int32_t> silenced_by;
  // Envelopes a zone sets for itself (an SFZ region's "ampeg_" and "fileg_"
  // opcodes); absent: the group's, then the engine's.
  ZoneEnvelope amp_eg;
  ZoneEnvelope filter_eg;

  // Every setting alike, identity included (floats by value).
  bool operator==(const ZoneSettings&) const = default;
};

// One playable zone of the engine's instrument.
struct EngineZone : ZoneSettings {
  EngineZone();
  EngineZone(const EngineZone& other);  // a deep copy: samples shared, counter and selection carried
  EngineZone& operator=(const EngineZone& other);
  EngineZone(EngineZone&&) noexcept = default;
  EngineZone& operator=(EngineZone&&) noexcept = default;

  EditList edits;
  std::vector<SampleRef> variants;
  SampleRef sample;
  uint8_t start_note = 0;
  uint8_t end_note = 127;
  uint8_t vel_low = 0;
  uint8_t vel_high = 127;
  std::unique_ptr<std::atomic<uint64_t>> seq_counter;  // note-ons counted by the sequence test
  ZoneSelection selection;
  uint32_t starts_left = 0;  // of `count`, while the engine plays the instrument
};

// The zone record of the editor's flat zone list.
struct SamplerZone : ZoneSettings {
  uint64_t start_note = 0;
  uint64_t end_note = 127;
  uint8_t vel_low = 0;
  uint8_t vel_high = 127;
  std::string group;
  // In-memory identity of the group record the zone was loaded into (0:
  // none): it keeps the zone in that record among records of one name
  // while the record keeps the zone's group name. Never saved.
  uint64_t group_id = 0;
  bool operator==(const SamplerZone&) const = default;
};

// A fresh identity for a zone record (process-wide, never 0). Any thread.
uint64_t next_zone_id();

// A zone with every default: all keys, velocities, channels and bends, root
// 60, one silent frame at 48 kHz, inactive routes, a fresh identity.
EngineZone default_engine_zone();

// The editor's zone for a sample placed on the keyboard: defaults, the given
// name, files, ranges and group, root key the middle of the key range (at most
// 127), a fresh identity.
SamplerZone new_zone(std::string name, std::vector<std::string> files, uint64_t start_note, uint64_t end_note,
                     uint8_t vel_low, uint8_t vel_high, std::string group);

// default_engine_zone with the name, main sample, root key, key and velocity
// ranges and variants given, and a sequence length of 1.
EngineZone new_engine_zone(std::string name, SampleRef sample, uint8_t root_key, uint8_t lo_key, uint8_t hi_key,
                           uint8_t lo_vel, uint8_t hi_vel, std::vector<SampleRef> variants);

// ---- groups, layers, instrument ------------------------------------------------------------

// A group's controller gate: four (controller, threshold) conditions joined
// by three operators (0 and, 1 or, 2 and not, 3 or not).
struct CcGate {
  std::array<std::pair<uint8_t, uint8_t>, 4> conditions{};
  std::array<uint8_t, 3> modes{};
  bool enabled = false;
};

// What a voice of a group uses instead of the engine-wide settings.
struct VoiceOverrides {
  std::optional<AdsrParams> amp_eg;
  std::optional<AdsrParams> filter_eg;
  std::array<std::optional<LfoParams>, 4> lfo;
  std::optional<FilterParams> filter;
};

struct InstrumentGroup {
  std::string name;
  std::vector<EngineZone> zones;
  std::vector<ExtraOpcode> extra_sfz_opcodes;
  EffectRack effect_rack = new_effect_rack(48000.0f);
  std::optional<std::string> sw_label;
  std::optional<AdsrParams> amp_eg_source;
  std::optional<AdsrParams> filter_eg_source;
  std::array<std::optional<LfoParams>, 4> lfo_sources;
  std::optional<FilterParams> filter_source;
  ModRouteTable mod_routes = new_mod_route_table();
  VoiceOverrides voice_overrides;
  uint64_t voice_limit = 0;
  float gain_db = 0.0f;
  float pan = 0.0f;
  float master_gain_db = 0.0f;
  float master_pan = 0.0f;
  float master_tune = 0.0f;
  CcGate cc_gates;
  std::optional<uint8_t> sw_last, sw_down, sw_up, sw_previous, sw_lolast, sw_hilast, sw_default;
  uint16_t output = 0;
  uint8_t exclusive_group = 0;
};

struct InstrumentLayer {
  std::string name;
  std::vector<InstrumentGroup> groups;
  EffectRack effect_rack = new_effect_rack(48000.0f);
  std::array<float, 2> rack_params{};
  float tune = 0.0f;
  float gain_db = 0.0f;
  float pan = 0.0f;
  std::optional<uint8_t> last_keyswitch;
  std::optional<uint8_t> previous_note;
  uint8_t channel = 255;  // 255: every channel
};

struct AuxRack {
  EffectRack rack = new_effect_rack(48000.0f);
  std::array<float, 2> rack_params{};
};

// A zone sample a reader could not decode: the name the file gave it, the
// path tried and the error's text.
struct SampleFailure {
  std::string name;
  std::string path;
  std::string error;
};
struct SamplerInstrument {
  std::string name;
  std::vector<InstrumentLayer> layers;
  EffectRack master_rack = new_effect_rack(48000.0f);
  float gain_db = 0.0f;
  float master_spare = 0.0f;
  std::array<AuxRack, 4> aux_racks{};
  std::vector<ParamValueEntry> param_values;
  // The sample files the reader decoded for the zones, and those that failed
  // (their zones play silence).
  uint64_t sample_files = 0;
  std::vector<SampleFailure> failed_samples;
};

// "Init": one empty layer on every channel, no groups.
SamplerInstrument default_instrument();

// Deep copies; samples are shared, not copied. (The records' copy
// constructors do the same; these name the operation.)
SamplerInstrument clone_instrument(const SamplerInstrument& instrument);
InstrumentLayer clone_layer(const InstrumentLayer& layer);
EngineZone clone_engine_zone(const EngineZone& zone);

// The editor's group record: the settings a group of the instrument holds,
// under the same names.
struct SamplerGroup {
  std::string name;
  uint64_t group_id = 0;  // in-memory identity (0: none); never saved
  uint64_t poly_limit = 0;
  uint8_t exclusive_group = 0;
  float gain_db = 0.0f;
  float pan = 0.0f;
  uint16_t output = 0;
  std::optional<uint8_t> sw_last, sw_down, sw_up, sw_previous, sw_lolast, sw_hilast, sw_default;
  std::optional<std::string> sw_label;
  std::optional<AdsrParams> eg1_params;  // amplitude envelope
  std::optional<AdsrParams> eg2_params;  // filter envelope
  std::array<std::optional<LfoParams>, 4> lfo_params;
  std::optional<FilterParams> filter_params;
  ModRouteTable mod_routes = new_mod_route_table();
  std::vector<ExtraOpcode> extra_sfz_opcodes;
  // The level, pan and tune the file's headers above the group give it (an
  // SFZ file's <master> and <global> added up): the editor does not change
  // them and a state does not save them; they come with the file.
  float master_gain_db = 0.0f;
  float master_pan = 0.0f;
  float master_tune = 0.0f;
  bool operator==(const SamplerGroup&) const = default;
};

// ---- group test at note-on -----------------------------------------------------------------

// Whether a group may sound: its keyswitch conditions against the layer's
// keyswitch memory and the held keys, then its controller gate against the
// current controller values. A sw_down or sw_up key above 127 never holds
// (the group never passes).
bool zone_conditions_met(const InstrumentGroup& group, std::optional<uint8_t> last_keyswitch,
                         std::optional<uint8_t> previous_note, const std::array<uint8_t, 128>& controllers,
                         const std::array<bool, 128>& keys_down);

}  // namespace orvane::sampler
