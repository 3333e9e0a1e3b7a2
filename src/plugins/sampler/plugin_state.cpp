#include "plugins/sampler/plugin_state.h"

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>

#include "common/base/json.h"
#include "common/base/utf8.h"

namespace orvane::sampler {

namespace {

using json::Value;
using Status = Result<void>;

// How a field is written and whether the reader requires it.
enum class Presence : uint8_t {
  Required,  // read: must be there; written always
  Always,    // read: may be left out; written always
  WhenSet,   // read: may be left out; written when present or not empty
};

// ---- enumerations saved by name ----------------------------------------------------------

struct EnumName {
  std::string_view name;
  uint8_t byte;
};

struct EnumNames {
  std::span<const EnumName> names;
};

template <typename B>
struct EnumRef {
  B& byte;
  const EnumNames& table;
};

constexpr EnumName kAdsrShapeNames[] = {{"Convex", 0}, {"Linear", 1}, {"Concave", 2}};
constexpr EnumName kAdsrCurveNames[] = {{"Linear", 0}, {"Quadratic", 1}, {"Cubic", 2}};
constexpr EnumName kFilterTypeNames[] = {
    {"Off", 0},          {"Lowpass", 1},       {"Bandpass", 2},       {"Highpass", 3},    {"Notch", 4},
    {"Peak", 5},         {"CombPos", 6},       {"CombNeg", 7},        {"Allpass", 8},     {"DiodeLadder", 12},
    {"Lowpass12dB", 15}, {"Highpass12dB", 16}, {"Bandpass12dB", 17},  {"LowShelf", 18},   {"HighShelf", 19},
    {"Bell", 20},        {"Notch12dB", 21},    {"VintageLadder", 22}, {"CytomicLp", 23},  {"CytomicHp", 24},
    {"CytomicBp", 25},   {"CytomicNotch", 26}, {"CytomicPeak", 27},   {"CytomicAp", 28},  {"CytomicBell", 29},
    {"CytomicLs", 30},   {"CytomicHs", 31},    {"TriPole", 32},       {"SampleHold", 33}, {"Notch24dB", 48},
};
constexpr EnumName kFilterSubtypeNames[] = {{"Clean", 0},    {"MildDrive", 1}, {"HeavyDrive", 2}, {"Asymmetric", 3},
                                            {"SoftClip", 4}, {"SineSat", 5},   {"Ojd", 6}};
constexpr EnumName kLfoShapeNames[] = {{"Sine", 0},    {"Triangle", 1},   {"Saw", 2},   {"Ramp", 3},
                                       {"Square", 4},  {"SampleHold", 5}, {"Noise", 6}, {"Envelope", 7},
                                       {"StepSeq", 8}, {"Mseg", 9}};
constexpr EnumName kLfoTriggerNames[] = {{"FreeRun", 0}, {"KeyTrigger", 1}, {"Random", 2}};
constexpr EnumName kLfoSyncNames[] = {{"Free", 0}, {"Tempo", 1}};

const EnumNames kAdsrShape{kAdsrShapeNames};
const EnumNames kAdsrCurve{kAdsrCurveNames};
const EnumNames kFilterType{kFilterTypeNames};
const EnumNames kFilterSubtype{kFilterSubtypeNames};
const EnumNames kLfoShape{kLfoShapeNames};
const EnumNames kLfoTrigger{kLfoTriggerNames};
const EnumNames kLfoSync{kLfoSyncNames};

constexpr std::array<std::string_view, 6> kEditKindNames = {"FadeIn",  "FadeOut", "GainDb",
                                                            "Reverse", "Delete",  "ReplaceWithSilence"};

std::string one_of(std::span<const std::string_view> names) {
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

Error unknown_variant(std::string_view text, std::span<const std::string_view> names, json::Position pos) {
  return json::error_at("unknown variant `" + std::string(text) + "`, " + one_of(names), pos);
}

// ---- the fields of each record, in saved order ----------------------------------------------

template <typename A, typename F>
requires std::is_same_v<std::remove_const_t<A>, AdsrParams>
void visit_fields(A& a, F&& f) {
  using B = std::conditional_t<std::is_const_v<A>, const uint8_t, uint8_t>;
  f("attack", a.attack, Presence::Required);
  f("decay", a.decay, Presence::Required);
  f("sustain", a.sustain, Presence::Required);
  f("release", a.release, Presence::Required);
  f("delay", a.delay, Presence::Required);
  f("hold", a.hold, Presence::Required);
  f("start", a.start, Presence::Required);
  f("end", a.end, Presence::Required);
  f("attack_shape", EnumRef<B>{a.attack_shape, kAdsrShape}, Presence::Required);
  f("decay_shape", EnumRef<B>{a.decay_shape, kAdsrCurve}, Presence::Required);
  f("release_shape", EnumRef<B>{a.release_shape, kAdsrCurve}, Presence::Required);
  static constexpr std::array<std::string_view, 8> kVel2 = {"vel2_attack", "vel2_decay", "vel2_sustain", "vel2_release",
                                                            "vel2_delay",  "vel2_hold",  "vel2_start",   "vel2_end"};
  static constexpr std::array<std::string_view, 8> kKey2 = {"key2_attack", "key2_decay", "key2_sustain", "key2_release",
                                                            "key2_delay",  "key2_hold",  "key2_start",   "key2_end"};
  for (std::size_t i = 0; i < 8; ++i) f(kVel2[i], a.vel2[i], Presence::Required);
  for (std::size_t i = 0; i < 8; ++i) f(kKey2[i], a.key2[i], Presence::Required);
}

template <typename L, typename F>
requires std::is_same_v<std::remove_const_t<L>, LfoParams>
void visit_fields(L& l, F&& f) {
  using B = std::conditional_t<std::is_const_v<L>, const uint8_t, uint8_t>;
  f("rate", l.rate, Presence::Required);
  f("amount", l.amount, Presence::Required);
  f("shape", EnumRef<B>{l.shape, kLfoShape}, Presence::Required);
  f("enabled", l.enabled, Presence::Required);
  f("deform", l.deform, Presence::Required);
  f("phase", l.phase, Presence::Required);
  f("trigger", EnumRef<B>{l.trigger, kLfoTrigger}, Presence::Required);
  f("unipolar", l.unipolar, Presence::Required);
  f("sync_mode", EnumRef<B>{l.sync_mode, kLfoSync}, Presence::Required);
  f("delay", l.delay, Presence::Required);
  f("fade", l.fade, Presence::Required);
}

template <typename R, typename F>
requires std::is_same_v<std::remove_const_t<R>, FilterParams>
void visit_fields(R& r, F&& f) {
  using B = std::conditional_t<std::is_const_v<R>, const uint8_t, uint8_t>;
  f("filter_type", EnumRef<B>{r.filter_type, kFilterType}, Presence::Required);
  f("subtype", EnumRef<B>{r.subtype, kFilterSubtype}, Presence::Required);
  f("cutoff", r.cutoff, Presence::Required);
  f("resonance", r.resonance, Presence::Required);
  f("eg_amount", r.eg_amount, Presence::Required);
  f("key_tracking", r.key_tracking, Presence::Required);
  f("vel_tracking", r.vel_tracking, Presence::Required);
  f("drive", r.drive, Presence::Required);
  f("enabled", r.enabled, Presence::Required);
}

template <typename R, typename F>
requires std::is_same_v<std::remove_const_t<R>, SamplerModRouteState>
void visit_fields(R& r, F&& f) {
  f("source", r.source, Presence::Required);
  f("source_cc", r.source_cc, Presence::Always);
  f("target", r.target, Presence::Required);
  f("depth", r.depth, Presence::Required);
  f("active", r.active, Presence::Always);
  f("source_curve", r.source_curve, Presence::WhenSet);
}

template <typename Z, typename F>
requires std::is_same_v<std::remove_const_t<Z>, SamplerZoneState>
void visit_fields(Z& z, F&& f) {
  constexpr Presence kSet = Presence::WhenSet;
  f("name", z.name, Presence::Required);
  f("files", z.files, Presence::Required);
  f("start_note", z.start_note, Presence::Required);
  f("end_note", z.end_note, Presence::Required);
  f("vel_low", z.vel_low, Presence::Required);
  f("vel_high", z.vel_high, Presence::Required);
  f("group", z.group, Presence::Always);
  f("output", z.output, kSet);
  f("root_key", z.root_key, kSet);
  f("key_fade_low", z.key_fade_low, kSet);
  f("key_fade_high", z.key_fade_high, kSet);
  f("vel_fade_low", z.vel_fade_low, kSet);
  f("vel_fade_high", z.vel_fade_high, kSet);
  f("key_fade_in", z.key_fade_in, kSet);
  f("key_fade_out", z.key_fade_out, kSet);
  f("vel_fade_in", z.vel_fade_in, kSet);
  f("vel_fade_out", z.vel_fade_out, kSet);
  f("pitch_offset", z.pitch_offset, kSet);
  f("key_tracking", z.key_tracking, kSet);
  f("velocity_curve", z.velocity_curve, kSet);
  f("key_tracking_curve", z.key_tracking_curve, kSet);
  f("gain_db", z.gain_db, kSet);
  f("pan", z.pan, kSet);
  f("width", z.width, kSet);
  f("position", z.position, kSet);
  f("amp_keytrack_db", z.amp_keytrack_db, kSet);
  f("reverse", z.reverse, kSet);
  f("play_mode", z.play_mode, kSet);
  f("loop_mode", z.loop_mode, kSet);
  f("loop_direction", z.loop_direction, kSet);
  f("loop_start", z.loop_start, kSet);
  f("loop_end", z.loop_end, kSet);
  f("loop_count", z.loop_count, kSet);
  f("loop_crossfade", z.loop_crossfade, kSet);
  f("start_offset", z.start_offset, kSet);
  f("offset_random", z.offset_random, kSet);
  f("end_offset", z.end_offset, kSet);
  f("delay", z.delay, kSet);
  f("delay_random", z.delay_random, kSet);
  f("pitch_bend_up", z.pitch_bend_up, kSet);
  f("pitch_bend_down", z.pitch_bend_down, kSet);
  f("variant_mode", z.variant_mode, kSet);
  f("channel_low", z.channel_low, kSet);
  f("channel_high", z.channel_high, kSet);
  f("pitch_bend_low", z.pitch_bend_low, kSet);
  f("pitch_bend_high", z.pitch_bend_high, kSet);
  f("cc_conditions", z.cc_conditions, kSet);
  f("random_low", z.random_low, kSet);
  f("random_high", z.random_high, kSet);
  f("seq_length", z.seq_length, kSet);
  f("seq_position", z.seq_position, kSet);
  f("off_by", z.off_by, kSet);
  f("off_mode", z.off_mode, kSet);
  f("amp_veltrack", z.amp_veltrack, kSet);
  f("count", z.count, kSet);
  f("mod_routes", z.mod_routes, kSet);
  f("extra_sfz_opcodes", z.extra_sfz_opcodes, kSet);
  f("file_zone", z.file_zone, kSet);
  f("list_position", z.list_position, kSet);
  f("layered", z.layered, kSet);
  f("exclusive_class", z.exclusive_class, kSet);
  f("silenced_by", z.silenced_by, kSet);
  f("amp_eg", z.amp_eg, kSet);
  f("filter_eg", z.filter_eg, kSet);
}

template <typename G, typename F>
requires std::is_same_v<std::remove_const_t<G>, SamplerGroupState>
void visit_fields(G& g, F&& f) {
  constexpr Presence kSet = Presence::WhenSet;
  f("name", g.name, Presence::Required);
  f("poly_limit", g.poly_limit, kSet);
  f("exclusive_group", g.exclusive_group, kSet);
  f("gain_db", g.gain_db, kSet);
  f("pan", g.pan, kSet);
  f("output", g.output, kSet);
  f("sw_last", g.sw_last, kSet);
  f("sw_down", g.sw_down, kSet);
  f("sw_up", g.sw_up, kSet);
  f("sw_previous", g.sw_previous, kSet);
  f("sw_lolast", g.sw_lolast, kSet);
  f("sw_hilast", g.sw_hilast, kSet);
  f("sw_default", g.sw_default, kSet);
  f("sw_label", g.sw_label, kSet);
  f("eg1_params", g.eg1_params, kSet);
  f("eg2_params", g.eg2_params, kSet);
  f("lfo1_params", g.lfo1_params, kSet);
  f("lfo2_params", g.lfo2_params, kSet);
  f("lfo3_params", g.lfo3_params, kSet);
  f("lfo4_params", g.lfo4_params, kSet);
  f("filter_params", g.filter_params, kSet);
  f("mod_routes", g.mod_routes, kSet);
  f("extra_sfz_opcodes", g.extra_sfz_opcodes, kSet);
}

template <typename E, typename F>
requires std::is_same_v<std::remove_const_t<E>, SamplerZoneEditState>
void visit_fields(E& e, F&& f) {
  f("zone_index", e.zone_index, Presence::Required);
  f("actions", e.actions, Presence::WhenSet);
}

template <typename S, typename F>
requires std::is_same_v<std::remove_const_t<S>, PluginState>
void visit_fields(S& s, F&& f) {
  constexpr Presence kSet = Presence::WhenSet;
  f("version", s.version, Presence::Required);
  f("params", s.params, Presence::Required);
  f("sampler_zones", s.sampler_zones, kSet);
  f("sampler_groups", s.sampler_groups, kSet);
  f("sampler_instrument_path", s.sampler_instrument_path, kSet);
  f("sampler_sf2_preset", s.sampler_sf2_preset, kSet);
  f("sampler_zone_edits", s.sampler_zone_edits, kSet);
  f("sampler_output_names", s.sampler_output_names, kSet);
  f("wavetable_paths", s.wavetable_paths, kSet);
  // Later than the fields of the array form's older documents.
  f("sampler_file_zones", s.sampler_file_zones, kSet);
  f("sampler_removed_zones", s.sampler_removed_zones, kSet);
}

// What the reader names in its messages, and how many leading fields the
// array form must hold.
struct RecordInfo {
  std::string_view expectation;
  std::size_t min_elements = 0;
  // Fields the array form holds at most (0: all): fields added later are
  // read from the object form only, so the array form stays as it was.
  std::size_t array_fields = 0;
};
template <typename R>
constexpr RecordInfo kRecord{};
template <>
constexpr RecordInfo kRecord<AdsrParams>{"struct AdsrParams", 27};
template <>
constexpr RecordInfo kRecord<LfoParams>{"struct LfoParams", 11};
template <>
constexpr RecordInfo kRecord<FilterParams>{"struct FilterParams", 9};
template <>
constexpr RecordInfo kRecord<SamplerModRouteState>{"struct SamplerModRouteState", 4};
template <>
constexpr RecordInfo kRecord<SamplerZoneState>{"struct SamplerZoneState", 6, 57};
template <>
constexpr RecordInfo kRecord<SamplerGroupState>{"struct SamplerGroupState", 1};
template <>
constexpr RecordInfo kRecord<SamplerZoneEditState>{"struct SamplerZoneEditState", 1};
template <>
constexpr RecordInfo kRecord<PluginState>{kPluginStateExpectation, 2, 9};
template <typename R>
concept SavedRecord = !kRecord<R>.expectation.empty();

template <typename R>
const std::vector<std::string_view>& field_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    R record{};
    visit_fields(record, [&](std::string_view name, auto&&, Presence) { out.push_back(name); });
    return out;
  }();
  return names;
}

// ---- reading values ------------------------------------------------------------------------

Status read_value(const Value& v, std::string& out);
Status read_value(const Value& v, bool& out);
Status read_value(const Value& v, float& out);
Status read_value(const Value& v, uint8_t& out);
Status read_value(const Value& v, uint16_t& out);
Status read_value(const Value& v, uint32_t& out);
Status read_value(const Value& v, uint64_t& out);
Status read_value(const Value& v, int16_t& out);
Status read_value(const Value& v, int32_t& out);
Status read_value(const Value& v, EnumRef<uint8_t> out);
Status read_value(const Value& v, std::pair<uint8_t, uint8_t>& out);
Status read_value(const Value& v, CcCondition& out);
Status read_value(const Value& v, ExtraOpcode& out);
Status read_value(const Value& v, AudioEditAction& out);
Status read_value(const Value& v, std::pair<uint8_t, std::string>& out);
Status read_value(const Value& v, std::optional<double>& out);
template <SavedRecord R>
Status read_value(const Value& v, R& out);
template <typename T>
Status read_value(const Value& v, std::vector<T>& out);
template <typename T>
Status read_value(const Value& v, std::optional<T>& out);

template <typename T>
Status read_unsigned(const Value& v, T& out, std::string_view expected) {
  Result<uint64_t> n = json::as_u64(v, expected);
  if (!n) return make_error(n.error());
  if (*n > std::numeric_limits<T>::max()) {
    return json::error_at("invalid value: integer `" + std::to_string(*n) + "`, expected " + std::string(expected),
                          v.pos);
  }
  out = static_cast<T>(*n);
  return {};
}

Status read_value(const Value& v, std::string& out) {
  Result<std::string> s = json::as_string(v, "a string");
  if (!s) return make_error(s.error());
  out = std::move(*s);
  return {};
}

Status read_value(const Value& v, bool& out) {
  Result<bool> b = json::as_bool(v, "a boolean");
  if (!b) return make_error(b.error());
  out = *b;
  return {};
}

// The nearest 32-bit float; a number beyond its range does not fit the field.
Status read_value(const Value& v, float& out) {
  Result<double> d = json::as_number(v, "f32");
  if (!d) return make_error(d.error());
  const float f = static_cast<float>(*d);
  if (!std::isfinite(f)) return json::error_at("invalid value: number out of range for f32", v.pos);
  out = f;
  return {};
}

Status read_value(const Value& v, uint8_t& out) { return read_unsigned(v, out, "u8"); }
Status read_value(const Value& v, uint16_t& out) { return read_unsigned(v, out, "u16"); }
Status read_value(const Value& v, uint32_t& out) { return read_unsigned(v, out, "u32"); }
Status read_value(const Value& v, uint64_t& out) { return read_unsigned(v, out, "u64"); }

Status read_value(const Value& v, int16_t& out) {
  Result<int64_t> n = json::as_i64(v, "i16");
  if (!n) return make_error(n.error());
  if (*n < std::numeric_limits<int16_t>::min() || *n > std::numeric_limits<int16_t>::max()) {
    return json::error_at("invalid value: integer `" + std::to_string(*n) + "`, expected i16", v.pos);
  }
  out = static_cast<int16_t>(*n);
  return {};
}

Status read_value(const Value& v, int32_t& out) {
  Result<int64_t> n = json::as_i64(v, "i32");
  if (!n) return make_error(n.error());
  if (*n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max()) {
    return json::error_at("invalid value: integer `" + std::to_string(*n) + "`, expected i32", v.pos);
  }
  out = static_cast<int32_t>(*n);
  return {};
}

// A variant name as a string, or an object holding only that name with null.
Status read_value(const Value& v, EnumRef<uint8_t> out) {
  std::vector<std::string_view> names;
  for (const EnumName& n : out.table.names) names.push_back(n.name);
  const auto find = [&](const std::string& text, json::Position pos) -> Status {
    for (const EnumName& n : out.table.names) {
      if (n.name == text) {
        out.byte = n.byte;
        return {};
      }
    }
    return unknown_variant(text, names, pos);
  };
  if (v.type == json::Type::String) return find(v.string, v.pos);
  if (v.type == json::Type::Object) {
    if (v.object.size() != 1) return json::error_at("invalid value: expected one variant name", v.pos);
    if (v.object[0].second.type != json::Type::Null) return json::type_error(v.object[0].second, "unit variant");
    return find(v.object[0].first, v.pos);
  }
  return json::type_error(v, "variant identifier");
}

Error invalid_length(const Value& v, std::size_t n, std::string_view expected) {
  return json::error_at("invalid length " + std::to_string(v.array.size()) + ", expected " + std::string(expected) +
                            " of size " + std::to_string(n),
                        v.pos);
}

Status read_value(const Value& v, std::pair<uint8_t, uint8_t>& out) {
  if (v.type != json::Type::Array) return json::type_error(v, "a tuple of size 2");
  if (v.array.size() != 2) return invalid_length(v, 2, "a tuple");
  if (Status s = read_value(v.array[0], out.first); !s) return s;
  return read_value(v.array[1], out.second);
}

Status read_value(const Value& v, CcCondition& out) {
  if (v.type != json::Type::Array) return json::type_error(v, "a tuple of size 3");
  if (v.array.size() != 3) return invalid_length(v, 3, "a tuple");
  if (Status s = read_value(v.array[0], out.controller); !s) return s;
  if (Status s = read_value(v.array[1], out.low); !s) return s;
  return read_value(v.array[2], out.high);
}

Status read_value(const Value& v, ExtraOpcode& out) {
  if (v.type != json::Type::Array) return json::type_error(v, "a tuple of size 2");
  if (v.array.size() != 2) return invalid_length(v, 2, "a tuple");
  if (Status s = read_value(v.array[0], out.name); !s) return s;
  return read_value(v.array[1], out.value);
}

Status read_value(const Value& v, std::pair<uint8_t, std::string>& out) {
  if (v.type != json::Type::Array) return json::type_error(v, "a tuple of size 2");
  if (v.array.size() != 2) return invalid_length(v, 2, "a tuple");
  if (Status s = read_value(v.array[0], out.first); !s) return s;
  return read_value(v.array[1], out.second);
}

// A parameter: a number, or null for a value the writer could not give.
Status read_value(const Value& v, std::optional<double>& out) {
  if (v.type == json::Type::Null) {
    out.reset();
    return {};
  }
  Result<double> d = json::as_number(v, "f64");
  if (!d) return make_error(d.error());
  out = *d;
  return {};
}

// The fields of an edit that has a range: as an object or as an array.
Status read_edit_fields(const Value& v, AudioEditAction& out) {
  const bool gain = out.kind == EditKind::GainDb;
  static constexpr std::array<std::string_view, 3> kFields = {"start_sample", "length_samples", "delta_db"};
  const std::span<const std::string_view> fields(kFields.data(), gain ? 3 : 2);
  const std::string_view expectation = kEditKindNames[static_cast<std::size_t>(out.kind)];
  const std::string expected = "struct variant AudioEditAction::" + std::string(expectation);
  Result<std::vector<bool>> seen =
      json::read_record(v, fields, fields.size(), expected, [&](std::size_t index, const Value& f) -> Result<bool> {
        Status s = index == 0   ? read_value(f, out.start_sample)
                   : index == 1 ? read_value(f, out.length_samples)
                                : read_value(f, out.delta_db);
        if (!s) return make_error(s.error());
        return true;
      });
  if (!seen) return make_error(seen.error());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!(*seen)[i]) return json::missing_field(fields[i], v.pos);
  }
  return {};
}

// "Reverse" alone, or an object with one key, the kind's name, holding its
// fields ({"Reverse":null} for the kind without any).
Status read_value(const Value& v, AudioEditAction& out) {
  const auto kind_of = [&](const std::string& text, json::Position pos) -> Result<EditKind> {
    for (std::size_t i = 0; i < kEditKindNames.size(); ++i) {
      if (kEditKindNames[i] == text) return static_cast<EditKind>(i);
    }
    return unknown_variant(text, kEditKindNames, pos);
  };
  out = AudioEditAction{};
  if (v.type == json::Type::String) {
    Result<EditKind> kind = kind_of(v.string, v.pos);
    if (!kind) return make_error(kind.error());
    if (*kind != EditKind::Reverse) return json::error_at("invalid type: unit variant, expected struct variant", v.pos);
    out.kind = EditKind::Reverse;
    return {};
  }
  if (v.type != json::Type::Object) return json::type_error(v, "enum AudioEditAction");
  if (v.object.size() != 1) return json::error_at("invalid value: expected one variant of enum AudioEditAction", v.pos);
  Result<EditKind> kind = kind_of(v.object[0].first, v.pos);
  if (!kind) return make_error(kind.error());
  out.kind = *kind;
  const Value& body = v.object[0].second;
  if (*kind == EditKind::Reverse) {
    if (body.type != json::Type::Null) return json::type_error(body, "unit variant");
    return {};
  }
  return read_edit_fields(body, out);
}

template <SavedRecord R>
Status read_value(const Value& v, R& out) {
  out = R{};
  const std::span<const std::string_view> all(field_names<R>());
  const std::size_t in_array = kRecord<R>.array_fields == 0 ? all.size() : kRecord<R>.array_fields;
  const std::span<const std::string_view> names = v.type == json::Type::Array ? all.first(in_array) : all;
  Result<std::vector<bool>> seen =
      json::read_record(v, names, kRecord<R>.min_elements, kRecord<R>.expectation,
                        [&](std::size_t index, const Value& field) -> Result<bool> {
                          Status status;
                          std::size_t k = 0;
                          visit_fields(out, [&](std::string_view, auto&& member, Presence) {
                            if (k++ == index) status = read_value(field, member);
                          });
                          if (!status) return make_error(status.error());
                          return true;
                        });
  if (!seen) return make_error(seen.error());
  Status missing;
  std::size_t k = 0;
  visit_fields(out, [&](std::string_view name, auto&&, Presence presence) {
    if (presence == Presence::Required && missing.ok() && (k >= seen->size() || !(*seen)[k]))
      missing = json::missing_field(name, v.pos);
    ++k;
  });
  return missing;
}

template <typename T>
Status read_value(const Value& v, std::vector<T>& out) {
  if (v.type != json::Type::Array) return json::type_error(v, "a sequence");
  out.clear();
  out.reserve(v.array.size());
  for (const Value& e : v.array) {
    T item{};
    if (Status s = read_value(e, item); !s) return s;
    out.push_back(std::move(item));
  }
  return {};
}

template <typename T>
Status read_value(const Value& v, std::optional<T>& out) {
  if (v.type == json::Type::Null) {
    out.reset();
    return {};
  }
  T item{};
  if (Status s = read_value(v, item); !s) return s;
  out = std::move(item);
  return {};
}

// ---- writing values ------------------------------------------------------------------------

void write_value(json::Writer& w, const std::string& s) { w.string(s); }
void write_value(json::Writer& w, bool b) { w.boolean(b); }
void write_value(json::Writer& w, float f) { w.number_f32(f); }
void write_value(json::Writer& w, uint8_t n) { w.unsigned_integer(n); }
void write_value(json::Writer& w, uint16_t n) { w.unsigned_integer(n); }
void write_value(json::Writer& w, uint32_t n) { w.unsigned_integer(n); }
void write_value(json::Writer& w, uint64_t n) { w.unsigned_integer(n); }
void write_value(json::Writer& w, int16_t n) { w.integer(n); }
void write_value(json::Writer& w, int32_t n) { w.integer(n); }

// A byte no name stands for is written as the table's last name.
void write_value(json::Writer& w, EnumRef<const uint8_t> e) {
  for (const EnumName& n : e.table.names) {
    if (n.byte == e.byte) {
      w.string(n.name);
      return;
    }
  }
  w.string(e.table.names.back().name);
}

void write_value(json::Writer& w, const std::pair<uint8_t, uint8_t>& p) {
  w.begin_array();
  w.unsigned_integer(p.first);
  w.unsigned_integer(p.second);
  w.end_array();
}

void write_value(json::Writer& w, const CcCondition& c) {
  w.begin_array();
  w.unsigned_integer(c.controller);
  w.unsigned_integer(c.low);
  w.unsigned_integer(c.high);
  w.end_array();
}

void write_value(json::Writer& w, const ExtraOpcode& o) {
  w.begin_array();
  w.string(o.name);
  w.string(o.value);
  w.end_array();
}

void write_value(json::Writer& w, const std::pair<uint8_t, std::string>& p) {
  w.begin_array();
  w.unsigned_integer(p.first);
  w.string(p.second);
  w.end_array();
}

void write_value(json::Writer& w, const std::optional<double>& p) {
  if (p) {
    w.number(*p);
  } else {
    w.null();
  }
}

void write_value(json::Writer& w, const AudioEditAction& a) {
  const std::size_t kind = static_cast<std::size_t>(a.kind);
  if (a.kind == EditKind::Reverse || kind >= kEditKindNames.size()) {
    w.string("Reverse");
    return;
  }
  w.begin_object();
  w.key(kEditKindNames[kind]);
  w.begin_object();
  w.key("start_sample");
  w.unsigned_integer(a.start_sample);
  w.key("length_samples");
  w.unsigned_integer(a.length_samples);
  if (a.kind == EditKind::GainDb) {
    w.key("delta_db");
    w.number_f32(a.delta_db);
  }
  w.end_object();
  w.end_object();
}

template <SavedRecord R>
void write_value(json::Writer& w, const R& record);

template <typename T>
void write_value(json::Writer& w, const std::vector<T>& list) {
  w.begin_array();
  for (const T& item : list) write_value(w, item);
  w.end_array();
}

template <typename T>
void write_value(json::Writer& w, const std::optional<T>& v) {
  write_value(w, *v);
}

template <typename T>
bool is_set(const T&) {
  return true;
}
template <typename T>
bool is_set(const std::optional<T>& v) {
  return v.has_value();
}
template <typename T>
bool is_set(const std::vector<T>& v) {
  return !v.empty();
}

template <SavedRecord R>
void write_value(json::Writer& w, const R& record) {
  w.begin_object();
  visit_fields(record, [&](std::string_view name, const auto& member, Presence presence) {
    if (presence == Presence::WhenSet && !is_set(member)) return;
    w.key(name);
    write_value(w, member);
  });
  w.end_object();
}

// Documents nest at most 127 levels, the outermost object or array being
// the first.
constexpr int kMaxNesting = 127;

bool nesting_within(const Value& v, int level) {
  if (v.type != json::Type::Array && v.type != json::Type::Object) return true;
  if (level > kMaxNesting) return false;
  for (const Value& e : v.array)
    if (!nesting_within(e, level + 1)) return false;
  for (const json::Member& m : v.object)
    if (!nesting_within(m.second, level + 1)) return false;
  return true;
}

}  // namespace

Result<PluginState> read_plugin_state(std::string_view text) {
  // File and folder names that are not UTF-8 come back byte for byte.
  Result<Value> doc = json::parse(text, json::ParseOptions{.byte_escapes = true});
  if (!doc) return make_error(doc.error());
  if (!nesting_within(*doc, 1)) return json::error_at("recursion limit exceeded", doc->pos);
  PluginState state;
  if (Status s = read_value(*doc, state); !s) return make_error(s.error());
  return state;
}

std::string write_plugin_state(const PluginState& state) {
  std::string out;
  out.reserve(128);
  json::Writer w(out);
  write_value(w, state);
  // A file or folder name need not be UTF-8: its other bytes are escaped,
  // so the state stays UTF-8 and reads back as the same bytes.
  if (!is_valid_utf8(out)) return json::escape_bytes(out);
  return out;
}

}  // namespace orvane::sampler
