#include "plugins/sampler/formats/sfz_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include "common/base/text.h"

namespace orvane::sampler::formats {

namespace {

std::optional<int32_t> parse_i32(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view digits = s;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  }
  if (digits.front() == '-' && digits.size() == 1) return std::nullopt;
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// Float notation: optional sign, digits with an optional point, optional
// exponent. Words (inf, nan) and hexadecimal forms are refused.
std::optional<float> parse_finite_float(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  for (char c : body) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+')) return std::nullopt;
  }
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int32_t> parse_note_name(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int semitone = 0;
  switch (s.front()) {
    case 'c':
    case 'C': semitone = 0; break;
    case 'd':
    case 'D': semitone = 2; break;
    case 'e':
    case 'E': semitone = 4; break;
    case 'f':
    case 'F': semitone = 5; break;
    case 'g':
    case 'G': semitone = 7; break;
    case 'a':
    case 'A': semitone = 9; break;
    case 'b':
    case 'B': semitone = 11; break;
    default: return std::nullopt;
  }
  std::string_view rest = s.substr(1);
  int accidental = 0;
  if (rest.size() >= 2) {
    if (rest.front() == '#' || rest.front() == 's')
      accidental = 1;
    else if (rest.front() == 'b' || rest.front() == 'f')
      accidental = -1;
    if (accidental != 0) rest.remove_prefix(1);
  }
  const std::optional<int32_t> octave = parse_i32(rest);
  if (!octave) return std::nullopt;
  const int64_t note = 12 + 12 * static_cast<int64_t>(*octave) + semitone + accidental;
  if (note < 0 || note > 127) return std::nullopt;
  return static_cast<int32_t>(note);
}

int32_t round_saturate(float f) {
  if (std::isnan(f)) return 0;
  const double r = std::round(static_cast<double>(f));  // halves away from zero
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// The length of the well-formed UTF-8 sequence at `i` (shortest form, no
// surrogates, at most U+10FFFF), 0 when there is none.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF)
    len = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
  }
  return len;
}

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Windows-1252 at 0x80..0x9F; its five unassigned bytes keep their C1 code
// points, as browsers read them. From 0xA0 on it is Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string sfz_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = utf8_sequence(bytes, i);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
      continue;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    append_code_point(out, b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char32_t>(b));
    ++i;
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const std::string* find_opcode(const OpcodeMap& map, std::string_view name) {
  const auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

std::optional<std::string> opcode_value(const OpcodeMap& map, std::string_view name) {
  const std::string* value = find_opcode(map, name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::optional<std::string> remove_opcode(OpcodeMap& map, std::string_view name) {
  const auto it = map.find(name);
  if (it == map.end()) return std::nullopt;
  std::string value = std::move(it->second);
  map.erase(it);
  return value;
}

void merge_opcodes(OpcodeMap& target, const OpcodeMap& source) {
  for (const auto& [name, value] : source) target[name] = value;
}

SfzValue parse_sfz_value(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  if (trimmed.empty()) return SfzText{};
  // Flags are at most five letters: only a text that short is lower-cased.
  if (trimmed.size() <= 5) {
    char buffer[5];
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
      const char c = trimmed[i];
      buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view lower(buffer, trimmed.size());
    if (lower == "on" || lower == "yes" || lower == "true") return true;
    if (lower == "no" || lower == "off" || lower == "false") return false;
  }
  if (const auto note = parse_note_name(trimmed)) return *note;
  if (const auto i = parse_i32(trimmed)) return *i;
  if (const auto f = parse_finite_float(trimmed)) return *f;
  return SfzText{std::string(trimmed)};
}

std::optional<float> parse_raw_float(std::string_view text) { return parse_finite_float(text); }

std::optional<int32_t> sfz_int(std::string_view text) {
  const SfzValue v = parse_sfz_value(text);
  if (const auto* i = std::get_if<int32_t>(&v)) return *i;
  if (const auto* f = std::get_if<float>(&v)) return round_saturate(*f);
  return std::nullopt;
}

std::optional<float> sfz_float(std::string_view text) {
  const SfzValue v = parse_sfz_value(text);
  if (const auto* i = std::get_if<int32_t>(&v)) return static_cast<float>(*i);
  if (const auto* f = std::get_if<float>(&v)) return *f;
  return std::nullopt;
}

std::optional<int32_t> opcode_int(const OpcodeMap& map, std::string_view name) {
  const std::string* text = find_opcode(map, name);
  if (text == nullptr) return std::nullopt;
  return sfz_int(*text);
}

std::optional<uint8_t> opcode_note(const OpcodeMap& map, std::string_view name) {
  const auto i = opcode_int(map, name);
  if (!i) return std::nullopt;
  return static_cast<uint8_t>(std::clamp<int32_t>(*i, 0, 127));
}

std::optional<float> opcode_float(const OpcodeMap& map, std::string_view name) {
  const std::string* text = find_opcode(map, name);
  if (text == nullptr) return std::nullopt;
  return sfz_float(*text);
}

uint8_t parse_filter_type(std::string_view text) {
  const std::string t = ascii_lower(text);
  static const std::pair<std::string_view, uint8_t> kTypes[] = {
      {"lpf", kFilterLowpass},      {"lpf_1p", kFilterLowpass},   {"lpf_2p", kFilterLowpass},
      {"lpf_4p", kFilterLowpass},   {"lpf_6p", kFilterLowpass},   {"bpf", kFilterBandpass},
      {"bpf_2p", kFilterBandpass},  {"bpf_4p", kFilterBandpass},  {"hpf", kFilterHighpass},
      {"hpf_1p", kFilterHighpass},  {"hpf_2p", kFilterHighpass},  {"hpf_4p", kFilterHighpass},
      {"hpf_6p", kFilterHighpass},  {"brf", kFilterNotch},        {"brf_2p", kFilterNotch},
      {"pkf_2p", kFilterPeak},      {"apf_1p", kFilterAllpass},   {"lsh", kFilterLowShelf},
      {"lsh_1p", kFilterLowShelf},  {"lsh_2p", kFilterLowShelf},  {"hsh", kFilterHighShelf},
      {"hsh_1p", kFilterHighShelf}, {"hsh_2p", kFilterHighShelf}, {"bpk_2p", kFilterBell},
  };
  for (const auto& [name, code] : kTypes) {
    if (t == name) return code;
  }
  return kFilterLowpass;
}

uint8_t parse_filter_subtype(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return 0;
  }
  return static_cast<uint8_t>(std::min(value, 6u));
}

bool cc_opcode_suffix(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() <= prefix.size()) return false;
  std::string_view suffix = name.substr(prefix.size());
  if (suffix == "+" || suffix == "-") return false;
  if (suffix.front() == '+') suffix.remove_prefix(1);
  if (suffix.empty()) return false;
  unsigned value = 0;
  for (char c : suffix) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return false;
  }
  return suffix.size() <= 2 || value < 128;
}

bool is_known_sfz_opcode(std::string_view name) {
  static constexpr std::string_view kDropped[] = {"script",           "include",         "hint",
                                                  "global_label",     "master_label",    "group_label",
                                                  "region_label",     "polyphony_group", "polyphony_stealing",
                                                  "off_curve",        "off_shape",       "off_time",
                                                  "sostenuto_cc",     "sostenuto_lo",    "sustain_cc",
                                                  "sustain_lo",       "sw_label",        "sw_note_offset",
                                                  "sw_octave_offset", "loop_end_offset", "loopcount",
                                                  "loopend",          "loopstart",       "looptune",
                                                  "looptype",         "offby",           "offset_mode"};
  static constexpr std::string_view kDroppedPrefixes[] = {
      "hint_",           "label_cc",      "label_key",           "label_output",
      "set_hdcc",        "set_realcc",    "sample_dyn_param",    "lohdcc",
      "hihdcc",          "delay_curvecc", "delay_beats_curvecc", "delay_beats_random",
      "delay_beats_oncc"};
  // Names the readers pass are lower case already: only others are copied.
  const bool upper = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  const std::string lowered = upper ? ascii_lower(name) : std::string();
  const std::string_view lower = upper ? std::string_view(lowered) : name;
  for (std::string_view d : kDropped) {
    if (lower == d) return false;
  }
  for (std::string_view p : kDroppedPrefixes) {
    if (lower.starts_with(p)) return false;
  }
  return true;
}

namespace {

template <typename LeftOut>
std::vector<ExtraOpcode> kept_opcodes(const OpcodeMap& map, const LeftOut& left_out) {
  std::vector<ExtraOpcode> out;
  for (const auto& [name, value] : map) {
    if (left_out(std::string_view(name))) continue;
    bool family = false;
    for (std::string_view prefix : kCcFamilies) family = family || cc_opcode_suffix(name, prefix);
    if (family || !is_known_sfz_opcode(name)) continue;
    out.push_back(ExtraOpcode{name, value});
  }
  return out;
}

std::vector<ExtraOpcode> sorted_by_name(std::vector<ExtraOpcode> out) {
  std::sort(out.begin(), out.end(), [](const ExtraOpcode& a, const ExtraOpcode& b) { return a.name < b.name; });
  return out;
}

}  // namespace

std::vector<ExtraOpcode> collect_cc_opcodes(const OpcodeMap& map, std::span<const std::string_view> leave_out) {
  return kept_opcodes(map, [&](std::string_view name) {
    return std::find(leave_out.begin(), leave_out.end(), name) != leave_out.end();
  });
}

std::vector<ExtraOpcode> collect_extra_opcodes(const OpcodeMap& map, std::span<const std::string_view> leave_out) {
  return sorted_by_name(collect_cc_opcodes(map, leave_out));
}

std::vector<ExtraOpcode> collect_extra_opcodes(const OpcodeMap& map, const OpcodeNameSet& leave_out) {
  return sorted_by_name(kept_opcodes(map, [&](std::string_view name) { return leave_out.contains(name); }));
}

InstrumentKind instrument_kind(std::string_view path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  if (ext == ".sfz" || ext == ".SFZ") return InstrumentKind::Sfz;
  if (ext == ".sf2" || ext == ".SF2") return InstrumentKind::Sf2;
  if (ext == ".ariax" || ext == ".ARIAX") return InstrumentKind::Container;
  return InstrumentKind::Unrecognised;
}

}  // namespace orvane::sampler::formats
