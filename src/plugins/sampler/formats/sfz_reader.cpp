#include "plugins/sampler/formats/sfz_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "common/base/text.h"
#include "plugins/sampler/formats/sfz_export.h"
#include "plugins/sampler/formats/zone_samples.h"

namespace orvane::sampler::formats {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEnvelopeSuffixes[] = {
    "attack",    "decay",      "sustain",    "release",      "delay",       "hold",         "start",
    "end",       "vel2attack", "vel2decay",  "vel2sustain",  "vel2release", "vel2delay",    "vel2hold",
    "vel2start", "vel2end",    "key2attack", "key2decay",    "key2sustain", "key2release",  "key2delay",
    "key2hold",  "key2start",  "key2end",    "attack_shape", "decay_shape", "release_shape"};
constexpr std::string_view kLfoSuffixes[] = {"freq", "depth", "delay", "fade", "wave", "phase", "trigger", "sync"};
constexpr std::string_view kEnvelopePrefixes[] = {"ampeg", "fileg"};
constexpr std::string_view kLfoPrefixes[] = {"amplfo", "fillfo", "pitchlfo", "lfo01"};

// How a file's opcodes read: files from elsewhere, and this plug-in's own
// exports from the format number that brought each rule, by the format's
// rules (an inclusive loop end and the squared velocity curve by default from
// version 2; bend ranges and tune and cutoff route depths in cents from
// version 3; bend_down signed as the format has it, negative for a bend that
// lowers the pitch, from version 4); older exports as they were written
// (loop end one past the loop, linear velocity, bend in semitones, depths in
// hundredths and twelve-hundredths, bend_down the size of the drop).
struct RegionRules {
  bool inclusive_loop_end = true;
  bool format_velocity = true;
  bool cents = true;
  bool signed_bend_down = true;
};

// Route families: opcode prefix, target code, divisor of the format's unit
// (a pitch route of depth 1 moves 200 cents, a cutoff route 2400 cents), and
// the divisor older exports wrote with.
struct RouteFamily {
  std::string_view prefix;
  uint8_t target;
  float divisor;
  float older_divisor;
};
constexpr RouteFamily kRouteFamilies[] = {{"volume_oncc", 1, 100.0f, 100.0f},    {"pan_oncc", 5, 100.0f, 100.0f},
                                          {"tune_oncc", 2, 200.0f, 100.0f},      {"cutoff_oncc", 3, 2400.0f, 1200.0f},
                                          {"resonance_oncc", 4, 100.0f, 100.0f}, {"offset_oncc", 7, 1.0f, 1.0f},
                                          {"delay_oncc", 8, 1.0f, 1.0f}};
constexpr uint8_t kSourceController = 31;

// The opcodes of a scope that a controller family names with a controller
// number 0..127 written plainly ("locc64"; "locc064" and "locc+64" are not
// read), by number, then family: what the readers take as conditions, routes
// and route curves, found in one pass over the scope rather than by looking
// up every family at every number.
enum CcFamily : uint8_t { kLoccFamily = 0, kHiccFamily = 1, kCurveccFamily = 2, kFirstRouteFamily = 3 };
struct CcOpcode {
  uint8_t cc = 0;
  uint8_t family = 0;  // CcFamily; a route family's is kFirstRouteFamily + its index
  const std::string* value = nullptr;
};
std::vector<CcOpcode> cc_opcodes_of(const OpcodeMap& m);

// A scope's controller routes (parse_cc_routes) by `rules`' units.
ModRouteTable read_cc_routes(const OpcodeMap& m, const std::vector<CcOpcode>& ccs, const CurveTable& curves,
                             const RegionRules& rules);

// "orvane_route1" .. "orvane_route16": a zone's routes from sources other
// than a controller, as this plug-in exports them ("source:target:depth").
const std::vector<std::string>& exported_route_opcodes() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (std::size_t n = 1; n <= kRouteSlots; ++n) out.push_back("orvane_route" + std::to_string(n));
    return out;
  }();
  return names;
}

std::vector<std::string_view> group_exclusion_list() {
  static const std::vector<std::string_view> names = [] {
    static std::vector<std::string> storage;
    std::vector<std::string_view> out = {"default_path", "output",    "sw_last",      "sw_down",    "sw_up",
                                         "sw_previous",  "sw_lolast", "sw_hilast",    "sw_default", "sw_label",
                                         "polyphony",    "group",     "group_volume", "group_pan"};
    for (std::string_view p : kEnvelopePrefixes)
      for (std::string_view s : kEnvelopeSuffixes) storage.push_back(std::string(p) + "_" + std::string(s));
    for (std::string_view p : kLfoPrefixes)
      for (std::string_view s : kLfoSuffixes) storage.push_back(std::string(p) + "_" + std::string(s));
    for (const std::string& s : storage) out.push_back(s);
    for (std::string_view s : {"cutoff", "resonance", "fil_type", "fil_keytrack", "fil_veltrack", "fil_subtype"})
      out.push_back(s);
    return out;
  }();
  return names;
}

// The opcodes a group reads itself rather than keeping them as extras.
const OpcodeNameSet& group_exclusions() {
  static const OpcodeNameSet names = [] {
    const std::vector<std::string_view> list = group_exclusion_list();
    return OpcodeNameSet(list.begin(), list.end());
  }();
  return names;
}

// The same for a region.
const OpcodeNameSet& region_exclusions() {
  static const OpcodeNameSet names = [] {
    std::vector<std::string_view> out = {"default_path",
                                         "output",
                                         "sample",
                                         "key",
                                         "lokey",
                                         "hikey",
                                         "pitch_keycenter",
                                         "keylabel",
                                         "lovel",
                                         "hivel",
                                         "lochan",
                                         "hichan",
                                         "lobend",
                                         "hibend",
                                         "velcurve",
                                         "xfin_lokey",
                                         "xfin_hikey",
                                         "xfout_lokey",
                                         "xfout_hikey",
                                         "xfin_lovel",
                                         "xfin_hivel",
                                         "xfout_lovel",
                                         "xfout_hivel",
                                         "tune",
                                         "transpose",
                                         "keytracking",
                                         "bend_up",
                                         "bend_down",
                                         "volume",
                                         "pan",
                                         "width",
                                         "position",
                                         "amp_keytrack",
                                         "amp_veltrack",
                                         "offset",
                                         "offset_random",
                                         "end",
                                         "delay",
                                         "delay_random",
                                         "count",
                                         "direction",
                                         "trigger",
                                         "loop_mode",
                                         "loop_start",
                                         "loop_end",
                                         "loop_crossfade",
                                         "loop_count",
                                         "loop_direction",
                                         "seq_length",
                                         "seq_position",
                                         "lorand",
                                         "hirand",
                                         "off_by",
                                         "off_mode",
                                         "orvane_layered",
                                         "orvane_choke"};
    for (const std::string& s : exported_route_opcodes()) out.push_back(s);
    const std::vector<std::string_view> g = group_exclusion_list();
    out.insert(out.end(), g.begin(), g.end());
    return OpcodeNameSet(out.begin(), out.end());
  }();
  return names;
}

CcCurve linear_curve() {
  CcCurve c{};
  for (std::size_t i = 0; i < kCurvePoints; ++i) c[i] = static_cast<float>(i) / 127.0f;
  return c;
}

// "{prefix}_{suffix}", built in place: the names looked up here are short,
// and a look-up then builds no string.
class OpcodeName {
 public:
  OpcodeName(std::string_view prefix, std::string_view suffix) {
    const std::size_t p = std::min(prefix.size(), kMax - 1);
    const std::size_t s = std::min(suffix.size(), kMax - 1 - p);
    std::copy_n(prefix.data(), p, text_.data());
    text_[p] = '_';
    std::copy_n(suffix.data(), s, text_.data() + p + 1);
    size_ = p + 1 + s;
  }
  // NOLINTNEXTLINE(google-explicit-constructor): a name where a text is wanted.
  operator std::string_view() const { return {text_.data(), size_}; }

 private:
  static constexpr std::size_t kMax = 48;
  std::array<char, kMax> text_{};
  std::size_t size_ = 0;
};

OpcodeName name_of(std::string_view prefix, std::string_view suffix) { return OpcodeName(prefix, suffix); }

float at_least_zero(std::optional<float> v, float fallback) { return v ? std::max(*v, 0.0f) : fallback; }
float fraction(std::optional<float> v, float fallback) { return v ? std::clamp(*v / 100.0f, 0.0f, 1.0f) : fallback; }

std::optional<uint64_t> non_negative(const OpcodeMap& m, std::string_view name) {
  const auto v = opcode_int(m, name);
  if (!v) return std::nullopt;
  return static_cast<uint64_t>(std::max(*v, 0));
}

bool ascii_iequals(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// ---- tokens ----

// One header's opcodes in the order written (a name given twice: the later
// value counts, as merge_opcodes takes them).
using OpcodeList = std::vector<std::pair<std::string, std::string>>;

struct Section {
  std::string header;
  OpcodeList opcodes;
};

// The opcodes as one scope's map.
OpcodeMap map_of(const OpcodeList& list) {
  OpcodeMap m;
  for (const auto& [name, value] : list) m.insert_or_assign(name, value);
  return m;
}

void merge_opcodes(OpcodeMap& target, const OpcodeList& source) {
  for (const auto& [name, value] : source) target.insert_or_assign(name, value);
}

// The code point at `i` and its byte length (an invalid byte counts as one).
std::pair<char32_t, std::size_t> code_point(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (i + len > s.size() || len == 1) return {0xFFFD, 1};
  char32_t cp = b & (0x3F >> (len - 1));
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, len};
}

bool is_space_at(std::string_view s, std::size_t i, std::size_t* len) {
  const auto [cp, n] = code_point(s, i);
  *len = n;
  if (cp == ' ' || (cp >= 9 && cp <= 13)) return true;
  return cp >= 0x80 && is_unicode_white_space(cp);
}

// sfz_text of `bytes`, which leaves ASCII as it is: most text is, and is
// then not copied.
std::string as_text(std::string bytes) {
  const bool ascii =
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::move(bytes) : sfz_text(bytes);
}

// Reads an instrument text one section at a time, so a large file is never
// held as tokens whole, and a cancel is seen while a section is read.
// Opcodes before the first header are read and dropped.
class Tokenizer {
 public:
  Tokenizer(std::string_view text, const std::atomic<bool>* cancel) : text_(text), cancel_(cancel) {}

  // The next section into `section`; false at the end of the text, or when
  // cancelled (cancelled() then says so).
  bool next(Section& section) {
    section.header.clear();
    section.opcodes.clear();
    bool have = false;
    std::string_view text = text_;
    std::size_t i = i_;
    std::size_t n = 0;
    std::size_t read = 0;
    while (i < text.size()) {
      if (is_space_at(text, i, &n)) {
        i += n;
        continue;
      }
      if (text[i] == '<') {
        if (have) break;
        const std::size_t close = text.find('>', i + 1);
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        section.header = sfz_text(ascii_lower(text.substr(i + 1, end - i - 1)));
        have = true;
        i = close == std::string_view::npos ? text.size() : close + 1;
        continue;
      }
      if (text[i] == '=') {
        // An "=" without a name is dropped with the character after it.
        i += 1;
        if (i < text.size()) i += code_point(text, i).second;
        continue;
      }
      if (++read % 4096 == 0 && load_cancelled(cancel_)) {
        cancelled_ = true;
        return false;
      }
      const std::size_t name_start = i;
      while (i < text.size() && text[i] != '=' && text[i] != '<' && !is_space_at(text, i, &n))
        i += code_point(text, i).second;
      std::string name = ascii_lower(text.substr(name_start, i - name_start));
      std::string value;
      if (i < text.size() && text[i] == '=') {
        ++i;
        while (i < text.size()) {
          if (text[i] == '<' || is_space_at(text, i, &n)) break;
          if (text[i] == '\\') {
            if (i + 1 >= text.size()) {
              ++i;
              break;
            }
            std::size_t m = 0;
            if (text[i + 1] == '<' || text[i + 1] == '\\' || is_space_at(text, i + 1, &m)) {
              const std::size_t len = text[i + 1] == '<' || text[i + 1] == '\\' ? 1 : m;
              value.append(text.substr(i + 1, len));
              i += 1 + len;
              continue;
            }
            value.push_back('\\');
            ++i;
            continue;
          }
          value.push_back(text[i]);
          ++i;
        }
      }
      // A path runs on past blanks to the line's end, the next header or the
      // next opcode, so sample names may hold spaces.
      if (name == "sample" || name == "default_path") {
        while (i < text.size() && text[i] != '\n' && text[i] != '\r' && text[i] != '<') {
          std::size_t gap = i;
          while (gap < text.size() && (text[gap] == ' ' || text[gap] == '\t')) ++gap;
          if (gap == i || gap >= text.size() || text[gap] == '\n' || text[gap] == '\r' || text[gap] == '<') break;
          std::size_t word = gap;
          while (word < text.size() && text[word] != '=' && text[word] != ' ' && text[word] != '\t' &&
                 text[word] != '\n' && text[word] != '\r' && text[word] != '<')
            ++word;
          if (word < text.size() && text[word] == '=') break;  // the next opcode
          value.append(text.substr(i, word - i));
          i = word;
        }
      }
      // Values are text (UTF-8, or CP-1252 where a byte is not UTF-8), but
      // sample paths keep their bytes: they name files as the file system does.
      if (have) {
        const bool path = name == "sample" || name == "default_path";
        section.opcodes.emplace_back(as_text(std::move(name)), path ? std::move(value) : as_text(std::move(value)));
      }
    }
    i_ = i;
    return have;
  }

  bool cancelled() const { return cancelled_; }

 private:
  std::string_view text_;
  const std::atomic<bool>* cancel_;
  std::size_t i_ = 0;
  bool cancelled_ = false;
};

// A path as SFZ files write it: "\" separates like "/".
std::string portable_path(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool has_prefixed(const OpcodeList& m, std::string_view prefix) {
  return std::any_of(m.begin(), m.end(), [&](const auto& entry) { return entry.first.starts_with(prefix); });
}

// ---- groups ----

InstrumentGroup default_group() {
  InstrumentGroup g;
  g.effect_rack = new_effect_rack(48000.0f);
  return g;
}

void read_filter(const OpcodeMap& m, InstrumentGroup& g) {
  const auto cutoff_v = opcode_float(m, "cutoff");
  const auto resonance_v = opcode_float(m, "resonance");
  const float cutoff = cutoff_v ? std::max(*cutoff_v, 0.0f) : 20000.0f;
  const float resonance = resonance_v.value_or(0.7f);
  const auto type_text = opcode_value(m, "fil_type");
  const bool has_cutoff = m.contains("cutoff");
  uint8_t type = kFilterLowpass;
  bool on = false;
  if (type_text) {
    type = parse_filter_type(*type_text);
    on = true;
  } else if (has_cutoff) {
    on = true;
  }
  g.effect_rack = new_effect_rack(48000.0f);
  if (on) {
    EffectBlock& b = g.effect_rack.slots[0];
    b.filter_type = type;
    b.values[0] = cutoff;
    b.values[1] = resonance;
    b.enabled = true;
    b.filter_enabled = true;
  }
  static constexpr std::string_view kNames[] = {"cutoff",       "resonance",    "fil_type",
                                                "fil_keytrack", "fil_veltrack", "fil_subtype"};
  if (std::none_of(std::begin(kNames), std::end(kNames), [&](std::string_view n) { return m.contains(n); })) return;
  FilterParams f;
  f.cutoff = cutoff;
  f.resonance = resonance;
  f.drive = 0.0f;
  const auto keytrack = opcode_float(m, "fil_keytrack");
  f.key_tracking = keytrack ? std::clamp(*keytrack / 100.0f, 0.0f, 1.0f) : 0.0f;
  const auto veltrack = opcode_float(m, "fil_veltrack");
  f.vel_tracking = veltrack ? std::clamp(*veltrack, -9600.0f, 9600.0f) : 0.0f;
  f.eg_amount = 0.0f;
  f.filter_type = type;
  const auto subtype = opcode_value(m, "fil_subtype");
  f.subtype = subtype ? parse_filter_subtype(*subtype) : 0;
  f.enabled = on;
  g.filter_source = f;
}

InstrumentGroup build_group(const OpcodeMap& m, const CurveTable& curves, const RegionRules& rules, float master_volume,
                            float master_pan, float master_tune) {
  InstrumentGroup g = default_group();
  g.sw_last = opcode_note(m, "sw_last");
  g.sw_down = opcode_note(m, "sw_down");
  g.sw_up = opcode_note(m, "sw_up");
  g.sw_previous = opcode_note(m, "sw_previous");
  g.sw_lolast = opcode_note(m, "sw_lolast");
  g.sw_hilast = opcode_note(m, "sw_hilast");
  g.sw_default = opcode_note(m, "sw_default");
  g.sw_label = opcode_value(m, "sw_label");
  if (const auto v = opcode_int(m, "polyphony")) g.voice_limit = static_cast<uint64_t>(std::max(*v, 0));
  if (const auto v = opcode_int(m, "group")) g.exclusive_group = static_cast<uint8_t>(std::clamp(*v, 0, 255));
  if (const auto v = opcode_float(m, "group_volume")) g.gain_db = *v;
  if (const auto v = opcode_float(m, "group_pan")) g.pan = std::clamp(*v, -100.0f, 100.0f) / 100.0f;
  if (const auto v = opcode_int(m, "output")) g.output = static_cast<uint16_t>(std::clamp(*v, 0, 1023));
  g.amp_eg_source = parse_optional_envelope(m, "ampeg");
  g.filter_eg_source = parse_optional_envelope(m, "fileg");
  for (std::size_t k = 0; k < 4; ++k) g.lfo_sources[k] = parse_optional_lfo(m, kLfoPrefixes[k]);
  read_filter(m, g);
  g.voice_overrides.amp_eg = g.amp_eg_source;
  g.voice_overrides.filter_eg = g.filter_eg_source;
  g.voice_overrides.lfo = g.lfo_sources;
  g.voice_overrides.filter = g.filter_source;
  g.master_gain_db = master_volume;
  g.master_pan = master_pan;
  g.master_tune = master_tune;
  g.mod_routes = read_cc_routes(m, cc_opcodes_of(m), curves, rules);
  g.extra_sfz_opcodes = collect_extra_opcodes(m, group_exclusions());
  return g;
}

// ---- regions ----

void read_fade(const OpcodeMap& m, std::string_view lo_name, std::string_view hi_name, uint8_t fallback,
               FadeRange& range, uint8_t& width) {
  if (!m.contains(lo_name) && !m.contains(hi_name)) return;
  auto read = [&](std::string_view n) {
    const auto v = opcode_int(m, n);
    return v ? static_cast<uint8_t>(std::clamp(*v, 0, 127)) : fallback;
  };
  uint8_t lo = read(lo_name);
  uint8_t hi = read(hi_name);
  if (lo > hi) std::swap(lo, hi);
  range = std::make_pair(lo, hi);
  width = static_cast<uint8_t>(hi - lo);
}

// The response curve nearest to an "amp_velcurve_N" curve: the given points
// (0 at velocity 0 and 1 at 127 unless given), joined by straight lines,
// compared with each of the four curves over velocities 1 to 127.
std::optional<uint8_t> velcurve_points_curve(const OpcodeMap& m) {
  std::array<std::optional<float>, 128> points{};
  bool any = false;
  for (const auto& [name, value] : m) {
    if (!name.starts_with("amp_velcurve_")) continue;
    const std::string_view number = std::string_view(name).substr(13);
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (ec != std::errc() || end != number.data() + number.size() || n > 127) continue;
    const auto v = parse_raw_float(value);
    if (!v) continue;
    points[n] = std::clamp(*v, 0.0f, 1.0f);
    any = true;
  }
  if (!any) return std::nullopt;
  if (!points[0]) points[0] = 0.0f;
  if (!points[127]) points[127] = 1.0f;
  std::array<float, 128> curve{};
  std::size_t previous = 0;
  for (std::size_t n = 1; n < 128; ++n) {
    if (!points[n]) continue;
    for (std::size_t i = previous; i <= n; ++i)
      curve[i] = *points[previous] +
                 (*points[n] - *points[previous]) * static_cast<float>(i - previous) / static_cast<float>(n - previous);
    previous = n;
  }
  uint8_t best = kCurveSquared;
  double best_error = 0.0;
  for (uint8_t c : {kCurveSquared, kCurveLinear, kCurveSquareRoot, kCurveSmoothstep}) {
    double error = 0.0;
    for (std::size_t v = 1; v < 128; ++v) {
      const double x = static_cast<double>(v) / 127.0;
      const double y = c == kCurveLinear       ? x
                       : c == kCurveSquared    ? x * x
                       : c == kCurveSquareRoot ? std::sqrt(x)
                                               : x * x * (3.0 - 2.0 * x);
      error += (curve[v] - y) * (curve[v] - y);
    }
    if (c == kCurveSquared || error < best_error) {
      best = c;
      best_error = error;
    }
  }
  return best;
}

void read_region(const OpcodeMap& m, const CurveTable& curves, const RegionRules& rules, EngineZone& z) {
  if (const auto v = opcode_note(m, "key")) z.root_key = z.start_note = z.end_note = *v;
  if (const auto v = opcode_note(m, "lokey")) z.start_note = *v;
  if (const auto v = opcode_note(m, "hikey")) z.end_note = *v;
  if (const auto v = opcode_note(m, "pitch_keycenter")) z.root_key = *v;
  if (const auto v = opcode_int(m, "output")) z.output = static_cast<uint16_t>(std::clamp(*v, 0, 1023));
  if (const auto v = opcode_int(m, "lovel")) z.vel_low = static_cast<uint8_t>(std::clamp(*v, 0, 127));
  if (const auto v = opcode_int(m, "hivel")) z.vel_high = static_cast<uint8_t>(std::clamp(*v, 0, 127));
  if (const auto v = opcode_int(m, "lochan")) z.channel_low = static_cast<uint8_t>(std::clamp(*v, 1, 16));
  if (const auto v = opcode_int(m, "hichan")) z.channel_high = static_cast<uint8_t>(std::clamp(*v, 1, 16));
  if (const auto v = opcode_int(m, "lobend")) z.pitch_bend_low = static_cast<int16_t>(std::clamp(*v, -8192, 8192));
  if (const auto v = opcode_int(m, "hibend")) z.pitch_bend_high = static_cast<int16_t>(std::clamp(*v, -8192, 8192));
  const std::vector<CcOpcode> ccs = cc_opcodes_of(m);
  for (std::size_t i = 0; i < ccs.size(); ++i) {
    if (ccs[i].family != kLoccFamily && ccs[i].family != kHiccFamily) continue;
    const uint8_t cc = ccs[i].cc;
    std::optional<int32_t> lo, hi;
    if (ccs[i].family == kLoccFamily) {
      lo = sfz_int(*ccs[i].value);
      if (i + 1 < ccs.size() && ccs[i + 1].cc == cc && ccs[i + 1].family == kHiccFamily) hi = sfz_int(*ccs[++i].value);
    } else {
      hi = sfz_int(*ccs[i].value);
    }
    const uint8_t low = lo ? static_cast<uint8_t>(std::clamp(*lo, 0, 127)) : 0;
    const uint8_t high = hi ? static_cast<uint8_t>(std::clamp(*hi, 0, 127)) : 127;
    if (low > 0 || high < 127) z.cc_conditions.push_back(CcCondition{cc, low, high});
  }
  // The plug-in's own "velcurve" names the curve; else the format's
  // "amp_velcurve_N" points choose the nearest; else the format's squared
  // curve (linear in older exports).
  if (const auto v = opcode_value(m, "velcurve")) {
    const std::string t = ascii_lower(*v);
    z.velocity_curve = t == "exponential"                   ? 1
                       : (t == "log" || t == "logarithmic") ? 2
                       : (t == "s-curve" || t == "scurve")  ? 3
                                                            : 0;
  } else if (!rules.format_velocity) {
    z.velocity_curve = kCurveLinear;
  } else if (const auto fitted = velcurve_points_curve(m)) {
    z.velocity_curve = *fitted;
  } else {
    z.velocity_curve = kCurveSquared;
  }
  read_fade(m, "xfin_lokey", "xfin_hikey", z.start_note, z.key_fade_in, z.key_fade_low);
  read_fade(m, "xfout_lokey", "xfout_hikey", z.end_note, z.key_fade_out, z.key_fade_high);
  read_fade(m, "xfin_lovel", "xfin_hivel", z.vel_low, z.vel_fade_in, z.vel_fade_low);
  read_fade(m, "xfout_lovel", "xfout_hivel", z.vel_high, z.vel_fade_out, z.vel_fade_high);
  if (const auto v = opcode_float(m, "tune")) z.pitch_offset = *v;
  if (const auto v = opcode_int(m, "transpose")) z.pitch_offset += static_cast<float>(*v) * 100.0f;
  if (const auto v = opcode_float(m, "keytracking")) z.key_tracking = std::clamp(*v / 100.0f, 0.0f, 1.0f);
  // Bend ranges are cents in the format, semitones in the zone. The
  // format's bend_down is the shift at full downward deflection (-200: two
  // semitones down); the zone's is the drop, so the sign turns.
  const float bend_unit = rules.cents ? 100.0f : 1.0f;
  if (const auto v = opcode_float(m, "bend_up")) z.pitch_bend_up = *v / bend_unit;
  if (const auto v = opcode_float(m, "bend_down"))
    z.pitch_bend_down = (rules.signed_bend_down ? 0.0f - *v : *v) / bend_unit;
  if (const auto v = opcode_float(m, "volume")) z.gain_db = *v;
  if (const auto v = opcode_float(m, "pan")) z.pan = std::clamp(*v, -100.0f, 100.0f) / 100.0f;
  if (const auto v = opcode_float(m, "width")) z.width = std::clamp(*v / 100.0f, 0.0f, 2.0f);
  if (const auto v = opcode_float(m, "position")) z.position = std::clamp(*v / 100.0f, -1.0f, 1.0f);
  if (const auto v = opcode_float(m, "amp_keytrack")) z.amp_keytrack_db = *v;
  if (const auto v = opcode_float(m, "amp_veltrack")) z.amp_veltrack = std::clamp(*v, -100.0f, 100.0f);
  if (const auto v = non_negative(m, "offset")) z.start_offset = *v;
  if (const auto v = non_negative(m, "offset_random")) z.offset_random = *v;
  if (const auto v = non_negative(m, "end")) z.end_offset = *v;
  if (const auto v = opcode_float(m, "delay")) z.delay = std::max(*v, 0.0f);
  if (const auto v = opcode_float(m, "delay_random")) z.delay_random = std::max(*v, 0.0f);
  if (const auto v = non_negative(m, "count")) z.count = static_cast<uint32_t>(*v);
  if (const auto v = opcode_value(m, "direction")) z.reverse = ascii_iequals(*v, "reverse");
  if (const auto v = opcode_value(m, "trigger")) {
    const std::string t = ascii_lower(*v);
    z.play_mode = (t == "release" || t == "release_key") ? kPlayOnRelease
                  : t == "first"                         ? kPlayFirst
                  : t == "legato"                        ? kPlayLegato
                                                         : kPlayNormal;
  }
  if (const auto v = opcode_value(m, "loop_mode")) {
    const std::string t = ascii_lower(*v);
    z.loop_mode = (t == "loop" || t == "loop_continuous") ? kLoopContinuous
                  : t == "loop_sustain"                   ? kLoopSustain
                                                          : kNoLoop;
    const SfzValue typed = parse_sfz_value(*v);
    const bool flag = std::holds_alternative<bool>(typed) && std::get<bool>(typed);
    const bool positive = std::holds_alternative<int32_t>(typed) && std::get<int32_t>(typed) > 0;
    if (flag || positive || ascii_iequals(*v, "one_shot")) z.play_mode = kPlayOneShot;
  }
  // "loopstart" and "loopend" are the format's older names. The format's
  // loop end names the loop's last frame; the zone's is one past it.
  if (const auto v = non_negative(m, "loop_start"))
    z.loop_start = *v;
  else if (const auto old = non_negative(m, "loopstart"))
    z.loop_start = *old;
  auto loop_end = non_negative(m, "loop_end");
  if (!loop_end) loop_end = non_negative(m, "loopend");
  if (loop_end) z.loop_end = rules.inclusive_loop_end ? *loop_end + 1 : *loop_end;
  if (const auto v = non_negative(m, "loop_crossfade")) z.loop_crossfade = *v;
  if (const auto v = non_negative(m, "loop_count")) z.loop_count = static_cast<uint32_t>(*v);
  if (const auto v = opcode_value(m, "loop_direction")) z.loop_direction = ascii_lower(*v) == "alternate" ? 1 : 0;
  if (const auto v = opcode_int(m, "seq_length"); v && *v >= 2) z.variant_mode = kVariantSequence;
  if (m.contains("lorand") || m.contains("hirand")) z.variant_mode = kVariantRandom;
  if (const auto v = opcode_float(m, "lorand")) z.random_low = std::clamp(*v, 0.0f, 1.0f);
  if (const auto v = opcode_float(m, "hirand")) z.random_high = std::clamp(*v, 0.0f, 1.0f);
  if (const auto v = non_negative(m, "seq_length")) z.seq_length = static_cast<uint32_t>(*v);
  if (const auto v = non_negative(m, "seq_position")) z.seq_position = static_cast<uint32_t>(*v);
  if (const auto v = opcode_int(m, "off_by")) z.off_by = static_cast<uint8_t>(std::clamp(*v, 0, 255));
  if (const auto v = opcode_value(m, "off_mode")) z.off_mode = ascii_iequals(*v, "normal") ? kOffNormal : kOffFast;
  z.mod_routes = read_cc_routes(m, ccs, curves, rules);
  z.extra_sfz_opcodes = collect_extra_opcodes(m, region_exclusions());
  // The velocity curve's points are read into the zone's curve above.
  std::erase_if(z.extra_sfz_opcodes, [](const ExtraOpcode& e) { return e.name.starts_with("amp_velcurve_"); });
}

std::optional<uint32_t> parse_param_index(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_param_value(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

AdsrParams parse_envelope(const OpcodeMap& m, std::string_view prefix) {
  auto f = [&](std::string_view suffix) { return opcode_float(m, name_of(prefix, suffix)); };
  AdsrParams p;
  p.attack = at_least_zero(f("attack"), 0.001f);
  p.decay = at_least_zero(f("decay"), 0.0f);
  p.sustain = fraction(f("sustain"), 1.0f);
  p.release = at_least_zero(f("release"), 0.05f);
  p.delay = at_least_zero(f("delay"), 0.0f);
  p.hold = at_least_zero(f("hold"), 0.0f);
  p.start = fraction(f("start"), 0.0f);
  p.end = fraction(f("end"), 0.0f);
  static constexpr std::string_view kVelNames[] = {"vel2attack", "vel2decay", "vel2sustain", "vel2release",
                                                   "vel2delay",  "vel2hold",  "vel2start",   "vel2end"};
  static constexpr std::string_view kKeyNames[] = {"key2attack", "key2decay", "key2sustain", "key2release",
                                                   "key2delay",  "key2hold",  "key2start",   "key2end"};
  for (std::size_t k = 0; k < 8; ++k) {
    const bool is_fraction = k == 2 || k == 6 || k == 7;
    const auto vel = f(kVelNames[k]);
    const auto key = f(kKeyNames[k]);
    p.vel2[k] = is_fraction ? fraction(vel, 0.0f) : at_least_zero(vel, 0.0f);
    p.key2[k] = is_fraction ? fraction(key, 0.0f) : at_least_zero(key, 0.0f);
  }
  p.attack_shape = 0;
  if (const auto text = opcode_value(m, name_of(prefix, "attack_shape"))) {
    if (const auto v = parse_raw_float(*text)) p.attack_shape = *v > 0.01f ? 0 : *v < -0.01f ? 2 : 1;
  }
  auto segment = [&](std::string_view suffix) -> uint8_t {
    const auto text = opcode_value(m, name_of(prefix, suffix));
    if (!text) return 0;
    const auto v = parse_raw_float(*text);
    if (!v) return 0;
    const float r = std::round(*v);
    return r == 1.0f ? 1 : r == 2.0f ? 2 : 0;
  };
  p.decay_shape = segment("decay_shape");
  p.release_shape = segment("release_shape");
  return p;
}

std::optional<AdsrParams> parse_optional_envelope(const OpcodeMap& m, std::string_view prefix) {
  for (std::string_view s : kEnvelopeSuffixes) {
    if (m.contains(std::string_view(name_of(prefix, s)))) return parse_envelope(m, prefix);
  }
  return std::nullopt;
}

LfoParams parse_lfo(const OpcodeMap& m, std::string_view prefix) {
  auto f = [&](std::string_view suffix) { return opcode_float(m, name_of(prefix, suffix)); };
  auto text = [&](std::string_view suffix) {
    return ascii_lower(opcode_value(m, name_of(prefix, suffix)).value_or(""));
  };
  LfoParams p;
  const auto freq = f("freq");
  const auto depth = f("depth");
  p.rate = freq.value_or(0.0f);
  p.amount = depth.value_or(0.0f);
  p.delay = at_least_zero(f("delay"), 0.0f);
  p.fade = at_least_zero(f("fade"), 0.0f);
  const std::string wave = text("wave");
  p.shape = wave == "triangle"                                                     ? 1
            : (wave == "saw" || wave == "sawtooth")                                ? 2
            : wave == "ramp"                                                       ? 3
            : wave == "square"                                                     ? 4
            : (wave == "random" || wave == "sample&hold" || wave == "sample_hold") ? 5
            : wave == "noise"                                                      ? 6
            : wave == "envelope"                                                   ? 7
                                                                                   : 0;
  p.phase = 0.0f;
  if (const auto t = opcode_value(m, name_of(prefix, "phase"))) {
    if (const auto v = parse_raw_float(*t)) p.phase = std::clamp(*v / 360.0f, 0.0f, 1.0f);
  }
  const std::string trigger = text("trigger");
  p.trigger = trigger == "free" ? 0 : trigger == "random" ? 2 : 1;
  const std::string sync = text("sync");
  p.sync_mode = (sync == "host" || sync == "tempo") ? 1 : 0;
  p.enabled = freq.has_value() || depth.has_value();
  p.deform = 0.0f;
  p.unipolar = false;
  return p;
}

std::optional<LfoParams> parse_optional_lfo(const OpcodeMap& m, std::string_view prefix) {
  for (std::string_view s : kLfoSuffixes) {
    if (m.contains(std::string_view(name_of(prefix, s)))) return parse_lfo(m, prefix);
  }
  return std::nullopt;
}

std::optional<std::pair<int32_t, CcCurve>> build_curve(const OpcodeMap& section) {
  const auto index = opcode_int(section, "curve_index");
  if (!index) return std::nullopt;
  std::array<std::optional<float>, kCurvePoints> points{};
  bool any = false;
  for (std::size_t n = 0; n < kCurvePoints; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "v%03zu", n);
    if (const auto v = opcode_float(section, name)) {
      points[n] = std::clamp(*v, 0.0f, 1.0f);
      any = true;
    }
  }
  if (!any) return std::make_pair(*index, linear_curve());
  CcCurve curve{};
  std::optional<std::size_t> previous;
  for (std::size_t n = 0; n < kCurvePoints; ++n) {
    if (!points[n]) continue;
    if (!previous) {
      for (std::size_t i = 0; i <= n; ++i) curve[i] = *points[n];
    } else {
      const std::size_t a = *previous;
      const float va = *points[a];
      const float vb = *points[n];
      for (std::size_t i = a; i <= n; ++i)
        curve[i] = va + (vb - va) * static_cast<float>(i - a) / static_cast<float>(n - a);
    }
    previous = n;
  }
  for (std::size_t i = *previous; i < kCurvePoints; ++i) curve[i] = *points[*previous];
  return std::make_pair(*index, curve);
}

namespace {

// A controller number written plainly: "0", or 1 to 3 digits without a
// leading zero, at most 127.
std::optional<uint8_t> plain_controller(std::string_view digits) {
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 127) return std::nullopt;
  return static_cast<uint8_t>(value);
}

std::vector<CcOpcode> cc_opcodes_of(const OpcodeMap& m) {
  std::vector<CcOpcode> out;
  for (const auto& entry : m) {
    const std::string_view n = entry.first;
    const std::string* value = &entry.second;
    // At most one family names an opcode: none is another's prefix.
    const auto take = [&](std::string_view prefix, std::size_t family) {
      if (!n.starts_with(prefix)) return false;
      if (const auto cc = plain_controller(n.substr(prefix.size())))
        out.push_back(CcOpcode{*cc, static_cast<uint8_t>(family), value});
      return true;
    };
    if (take("locc", kLoccFamily) || take("hicc", kHiccFamily) || take("curvecc", kCurveccFamily)) continue;
    for (std::size_t f = 0; f < std::size(kRouteFamilies); ++f)
      if (take(kRouteFamilies[f].prefix, kFirstRouteFamily + f)) break;
  }
  std::sort(out.begin(), out.end(),
            [](const CcOpcode& a, const CcOpcode& b) { return std::tie(a.cc, a.family) < std::tie(b.cc, b.family); });
  return out;
}

ModRouteTable read_cc_routes(const OpcodeMap& m, const std::vector<CcOpcode>& ccs, const CurveTable& curves,
                             const RegionRules& rules) {
  ModRouteTable table = new_mod_route_table();
  std::size_t k = 0;
  // Routes by controller number, then in the order of kRouteFamilies; each
  // takes the curve its controller's curveccN names (it sorts before them).
  const std::string* curve_index = nullptr;
  uint8_t curve_cc = 0;
  for (const CcOpcode& e : ccs) {
    if (k >= kRouteSlots) break;
    if (e.family == kCurveccFamily) {
      curve_index = e.value;
      curve_cc = e.cc;
    }
    if (e.family < kFirstRouteFamily) continue;
    const RouteFamily& family = kRouteFamilies[e.family - kFirstRouteFamily];
    const auto v = sfz_float(*e.value);
    if (!v || *v == 0.0f) continue;
    ModRoute& r = table[k++];
    r.curve = linear_curve();
    if (curve_index != nullptr && curve_cc == e.cc) {
      if (const auto index = sfz_int(*curve_index)) {
        if (const auto it = curves.find(*index); it != curves.end()) r.curve = it->second;
      }
    }
    r.depth = *v / (rules.cents ? family.divisor : family.older_divisor);
    r.cc = e.cc;
    r.source = kSourceController;
    r.target = family.target;
    r.active = true;
  }
  for (const std::string& name : exported_route_opcodes()) {
    const std::string* v = find_opcode(m, name);
    if (v == nullptr || k >= kRouteSlots) continue;
    // Read without the locale: "source:target:depth".
    const char* p = v->data();
    const char* const end = p + v->size();
    unsigned source = 0, target = 0;
    float depth = 0.0f;
    auto a = std::from_chars(p, end, source);
    if (a.ec != std::errc() || a.ptr == end || *a.ptr != ':') continue;
    auto b = std::from_chars(a.ptr + 1, end, target);
    if (b.ec != std::errc() || b.ptr == end || *b.ptr != ':') continue;
    auto c = std::from_chars(b.ptr + 1, end, depth);
    if (c.ec != std::errc() || c.ptr != end || source > 255 || target > 255 || !std::isfinite(depth)) continue;
    ModRoute& r = table[k++];
    r.source = static_cast<uint8_t>(source);
    r.target = static_cast<uint8_t>(target);
    r.depth = depth;
    r.active = true;
  }
  return table;
}

}  // namespace

ModRouteTable parse_cc_routes(const OpcodeMap& m, const CurveTable& curves) {
  return read_cc_routes(m, cc_opcodes_of(m), curves, RegionRules{});
}

Result<SamplerInstrument, SfzError> parse_sfz(std::string_view text, const fs::path& base_dir,
                                              const std::optional<fs::path>& file, float target_rate,
                                              const std::atomic<bool>* cancel) {
  SfzDefines defines;
  auto expanded = preprocess_sfz(text, base_dir, base_dir, defines, file, cancel);
  if (!expanded) return expanded.error();
  const SfzError cancelled{std::string(kLoadCancelled), 0, 0};

  // A file this plug-in exported keeps its own rules: one zone per note
  // unless a region is marked layered, exclusive groups on the group line
  // that cut themselves, and "off_by" naming the group a zone silences. Any
  // other file follows SFZ: every matching region sounds, and a region is
  // silenced when a region of its "off_by" group starts.
  const bool exported = text.starts_with(kExportHeaderLine);
  RegionRules rules;
  if (exported) rules = RegionRules{false, false, false, false};

  SamplerInstrument instrument = default_instrument();
  instrument.layers.clear();
  InstrumentLayer layer;
  layer.effect_rack = new_effect_rack(48000.0f);
  OpcodeMap control_map, global_map, master_map, group_own;
  float master_volume = 0.0f, master_pan = 0.0f, master_tune = 0.0f;
  CurveTable curves;
  std::optional<InstrumentGroup> current;
  auto finish_group = [&] {
    if (current) layer.groups.push_back(std::move(*current));
    current.reset();
  };
  // What a region inherits, in order: control, global, master, group; made
  // again only after a header changed it, not for every region.
  OpcodeMap scope_map;
  bool scope_stale = true;
  auto scope = [&]() -> const OpcodeMap& {
    if (scope_stale) {
      scope_map = control_map;
      merge_opcodes(scope_map, global_map);
      merge_opcodes(scope_map, master_map);
      merge_opcodes(scope_map, group_own);
      scope_stale = false;
    }
    return scope_map;
  };
  auto open_group = [&] {
    current = build_group(scope(), curves, rules, master_volume, master_pan, master_tune);
    if (!exported) current->exclusive_group = 0;  // each region carries its own
  };
  struct LoopGiven {
    bool points = false, mode = false;
  };
  std::vector<LoopGiven> loops_given;  // by zone, in file order

  Tokenizer tokens(*expanded, cancel);
  Section section;
  for (std::size_t read = 1; tokens.next(section); ++read) {
    if (read % 256 == 0 && load_cancelled(cancel)) return cancelled;
    // A region reads its opcodes as written; any other header changes what
    // the regions after it inherit.
    const bool region = section.header == "region";
    if (!region) scope_stale = true;
    OpcodeMap opcodes = region ? OpcodeMap{} : map_of(section.opcodes);
    if (section.header == "control") {
      // The export's format number: its loop ends and velocity curves read
      // by the format's rules from version 2 on, its bends and tune and
      // cutoff depths from version 3 on, the sign of its bend_down from
      // version 4 on.
      if (const auto version = remove_opcode(opcodes, kExportVersionOpcode); version && exported) {
        const auto number = parse_raw_float(*version);
        rules.inclusive_loop_end = number && *number >= 2.0f;
        rules.format_velocity = rules.inclusive_loop_end;
        rules.cents = number && *number >= 3.0f;
        rules.signed_bend_down = number && *number >= 4.0f;
      }
      const std::size_t first_param = instrument.param_values.size();
      for (auto it = opcodes.begin(); it != opcodes.end();) {
        if (it->first.starts_with("orvane_param_")) {
          const auto index = parse_param_index(std::string_view(it->first).substr(13));
          const auto value = parse_param_value(it->second);
          if (index && value) instrument.param_values.push_back(ParamValueEntry{*index, *value});
          it = opcodes.erase(it);
        } else {
          ++it;
        }
      }
      // One header's entries in index order (its map keeps no written order).
      std::sort(instrument.param_values.begin() + static_cast<std::ptrdiff_t>(first_param),
                instrument.param_values.end(),
                [](const ParamValueEntry& a, const ParamValueEntry& b) { return a.index < b.index; });
      merge_opcodes(control_map, opcodes);
    } else if (section.header == "global") {
      finish_group();
      if (const auto v = opcode_float(opcodes, "global_volume")) layer.gain_db = *v;
      if (const auto v = opcode_float(opcodes, "global_pan")) layer.pan = std::clamp(*v, -100.0f, 100.0f) / 100.0f;
      if (const auto v = opcode_float(opcodes, "global_tune")) layer.tune = *v;
      for (std::string_view n : {"global_volume", "global_pan", "global_tune"}) remove_opcode(opcodes, n);
      global_map = std::move(opcodes);
      master_map.clear();
      group_own.clear();
      master_volume = master_pan = master_tune = 0.0f;
    } else if (section.header == "master") {
      finish_group();
      master_volume = opcode_float(opcodes, "master_volume").value_or(0.0f);
      master_pan = std::clamp(opcode_float(opcodes, "master_pan").value_or(0.0f), -100.0f, 100.0f) / 100.0f;
      master_tune = opcode_float(opcodes, "master_tune").value_or(0.0f);
      for (std::string_view n : {"master_volume", "master_pan", "master_tune"}) remove_opcode(opcodes, n);
      master_map = std::move(opcodes);
      group_own.clear();
    } else if (section.header == "group") {
      finish_group();
      group_own = std::move(opcodes);
      open_group();
    } else if (section.header == "region") {
      OpcodeMap merged = scope();
      merge_opcodes(merged, section.opcodes);
      const auto sample = opcode_value(merged, "sample");
      if (!sample || sample->empty()) continue;
      EngineZone zone = default_engine_zone();
      zone.sample = silent_zone_sample();
      if (sample->size() == 8 && ascii_iequals(*sample, "*silence")) {
        zone.name = "*silence";
      } else {
        zone.name = sfz_text(*sample);
        const std::string folder = portable_path(opcode_value(merged, "default_path").value_or(""));
        zone.files.push_back((base_dir / folder / portable_path(*sample)).string());
      }
      read_region(merged, curves, rules, zone);
      // Envelope opcodes on the region line are the region's own.
      if (has_prefixed(section.opcodes, "ampeg_")) zone.amp_eg = parse_envelope(merged, "ampeg");
      if (has_prefixed(section.opcodes, "fileg_")) zone.filter_eg = parse_envelope(merged, "fileg");
      const bool sfz_choke = !exported || opcode_int(merged, "orvane_choke").value_or(0) != 0;
      if (sfz_choke) {
        const auto group = opcode_int(merged, "group");
        const auto off_by = opcode_int(merged, "off_by");
        zone.exclusive_class = group.value_or(0);
        zone.silenced_by = off_by.value_or(0);
        zone.off_by = 0;
      }
      zone.layered = !exported || opcode_int(merged, "orvane_layered").value_or(0) != 0;
      if (!current) open_group();
      if (!zone.files.empty())
        loops_given.push_back(LoopGiven{merged.contains("loop_start") || merged.contains("loop_end") ||
                                            merged.contains("loopstart") || merged.contains("loopend"),
                                        merged.contains("loop_mode") || merged.contains("loopmode")});
      current->zones.push_back(std::move(zone));
    } else if (section.header == "curve") {
      if (auto curve = build_curve(opcodes)) curves.insert_or_assign(curve->first, curve->second);
    }
  }
  if (tokens.cancelled()) return cancelled;
  finish_group();
  instrument.layers.push_back(std::move(layer));

  std::vector<EngineZone*> pending;
  for (InstrumentGroup& g : instrument.layers.front().groups)
    for (EngineZone& z : g.zones)
      if (!z.files.empty()) pending.push_back(&z);
  ZoneLoadHooks hooks;
  // A sample's own loop serves a region that gives none, and a region that
  // names no loop mode loops when its sample does.
  // A sample's own loop serves a region that gives none, and a region that
  // names no loop mode loops when its sample does.
  hooks.decoded = [](const std::string& path, SampleData& sample) {
    const auto loop = read_wav_loop(path);
    if (!loop || loop->second > sample.frames) return;
    sample.sample_loop_start = loop->first;
    sample.sample_loop_end = loop->second;
  };
  hooks.assigned = [&](std::size_t i, EngineZone& z) {
    const LoopGiven given = loops_given[i];
    if (!z.sample->sample_loop_start || !z.sample->sample_loop_end) return;
    if (!given.points) {
      z.loop_start = *z.sample->sample_loop_start;
      z.loop_end = *z.sample->sample_loop_end;
    }
    if (!given.mode) z.loop_mode = kLoopContinuous;
  };
  std::vector<std::pair<std::size_t, std::string>> failures;
  hooks.failed = [&](std::size_t i, const std::string& error) { failures.emplace_back(i, error); };
  if (!load_zone_samples(pending, target_rate, cancel, {}, hooks)) return cancelled;
  std::sort(failures.begin(), failures.end());
  instrument.sample_files = pending.size();
  for (const auto& [i, error] : failures)
    instrument.failed_samples.push_back(SampleFailure{pending[i]->name, pending[i]->files.front(), error});
  return instrument;
}

}  // namespace orvane::sampler::formats
