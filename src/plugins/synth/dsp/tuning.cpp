#include "plugins/synth/dsp/tuning.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "common/base/text.h"
#include "plugins/synth/dsp/mts_esp.h"

namespace orvane::dsp {

namespace {

constexpr const char* kInvalidDigit = "invalid digit found in string";
constexpr const char* kIntegerTooLarge = "number too large to fit in target type";
constexpr const char* kEmptyInteger = "cannot parse integer from empty string";
constexpr const char* kInvalidFloat = "invalid float literal";
constexpr const char* kEmptyFloat = "cannot parse float from empty string";

// A number read from a Scala line, or the reason it could not be read.
template <typename T>
struct NumberRead {
  T value{};
  const char* error = nullptr;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An unsigned decimal with an optional "+", nothing else.
NumberRead<uint64_t> read_unsigned(std::string_view text) {
  if (text.empty()) return {0, kEmptyInteger};
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return {0, kInvalidDigit};
  }
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (const char c : text) {
    if (!is_digit(c)) return {0, kInvalidDigit};
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return {0, kIntegerTooLarge};
    value = value * 10 + digit;
  }
  return {value, nullptr};
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// A decimal float in single precision, without surrounding blanks:
//   [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits]
// or [sign] inf, infinity, nan in any case. Values beyond the float range
// become ±infinity, values below it ±0.
NumberRead<float> read_float(std::string_view text) {
  if (text.empty()) return {0.0f, kEmptyFloat};
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return {0.0f, kInvalidFloat};
  const float sign = negative ? -1.0f : 1.0f;
  if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity")) {
    return {sign * std::numeric_limits<float>::infinity(), nullptr};
  }
  if (equals_ignoring_ascii_case(text, "nan")) return {std::numeric_limits<float>::quiet_NaN(), nullptr};

  // Check the grammar here: the library reader would also take what follows
  // a valid prefix, hexadecimal digits or "nan(...)".
  size_t p = 0;
  size_t int_digits = 0;
  size_t frac_digits = 0;
  while (p < text.size() && is_digit(text[p])) ++p, ++int_digits;
  if (p < text.size() && text[p] == '.') {
    ++p;
    while (p < text.size() && is_digit(text[p])) ++p, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return {0.0f, kInvalidFloat};
  int64_t exponent = 0;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    bool exponent_negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) exponent_negative = text[p++] == '-';
    size_t exponent_digits = 0;
    while (p < text.size() && is_digit(text[p])) {
      exponent = std::min<int64_t>(exponent * 10 + (text[p] - '0'), int64_t{1} << 40);
      ++p, ++exponent_digits;
    }
    if (exponent_digits == 0) return {0.0f, kInvalidFloat};
    if (exponent_negative) exponent = -exponent;
  }
  if (p != text.size()) return {0.0f, kInvalidFloat};

  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the float range either way: find the decimal magnitude of the
    // first significant digit to tell an overflow from an underflow.
    int64_t magnitude = 0;
    bool found = false;
    for (size_t i = 0; i < int_digits && !found; ++i) {
      if (text[i] != '0') magnitude = static_cast<int64_t>(int_digits - i), found = true;
    }
    for (size_t i = 0; i < frac_digits && !found; ++i) {
      if (text[int_digits + 1 + i] != '0') magnitude = -static_cast<int64_t>(i), found = true;
    }
    value = found && magnitude + exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return {0.0f, kInvalidFloat};
  }
  return {sign * value, nullptr};
}

// The cents of one degree line (trimmed, not a comment), or the error text.
Result<float> read_degree(std::string_view line) {
  const auto failure = [](const char* prefix, std::string_view detail) {
    std::string message(prefix);
    message += detail;
    return make_error(std::move(message));
  };
  if (const size_t slash = line.find('/'); slash != std::string_view::npos) {
    if (line.find('/', slash + 1) != std::string_view::npos) return failure("bad ratio: ", line);
    const NumberRead<float> num = read_float(line.substr(0, slash));
    if (num.error != nullptr) return failure("bad ratio num: ", num.error);
    const NumberRead<float> den = read_float(line.substr(slash + 1));
    if (den.error != nullptr) return failure("bad ratio den: ", den.error);
    // A ratio of zero, below zero, infinite or undefined has no pitch.
    const float ratio = num.value / den.value;
    if (!(ratio > 0.0f) || !std::isfinite(ratio)) return failure("bad ratio: ", line);
    return 1200.0f * std::log2(ratio);
  }
  const NumberRead<float> number = read_float(line);
  if (number.error != nullptr) return failure("bad cents: ", number.error);
  if (line.find('.') != std::string_view::npos) {
    if (!std::isfinite(number.value)) return failure("bad cents: ", line);
    return number.value;
  }
  // A whole number n is the ratio n/1.
  if (!(number.value > 0.0f) || !std::isfinite(number.value)) return failure("bad cents: ", line);
  return 1200.0f * std::log2(number.value);
}

}  // namespace

float note_to_frequency(const TuningScale& tuning, uint8_t note) {
  return note_to_frequency(tuning, tuning.root_note, note);
}

float note_to_frequency(const TuningScale& tuning, int32_t root_note, uint8_t note) {
  const auto& cents = tuning.cents;
  if (cents.size() < 2) return std::exp2(static_cast<float>(int{note} - 69) / 12.0f) * 440.0f;

  // A root outside the MIDI range (only a damaged state holds one) is taken
  // as the nearest MIDI note, so the reference pitch stays finite and
  // non-zero and no product of the two factors can be 0 × ∞.
  const auto n = static_cast<int64_t>(cents.size() - 1);
  const int root = std::clamp(root_note, 0, 127);
  const float reference = std::exp2(static_cast<float>(root - 69) / 12.0f) * 440.0f;
  const int64_t d = int64_t{note} - root;
  int64_t octave = d / n;
  if (octave * n > d) --octave;  // toward minus infinity
  const int64_t degree = d - octave * n;
  const float c = static_cast<float>(octave) * cents[static_cast<size_t>(n)] + cents[static_cast<size_t>(degree)];
  return reference * std::exp2(c / 1200.0f);
}

float tuned_note_frequency(const MtsEspClient* client, const TuningScale& tuning, uint8_t note) {
  return tuned_note_frequency(client, tuning, tuning.root_note, note);
}

float tuned_note_frequency(const MtsEspClient* client, const TuningScale& tuning, int32_t root_note, uint8_t note) {
  if (client != nullptr) {
    if (const auto hz = client->tuned_frequency(note, 0)) return *hz;
  }
  return note_to_frequency(tuning, root_note, note);
}

TuningScale equal_temperament_scale(uint32_t divisions) {
  TuningScale scale;
  scale.name = std::to_string(divisions) + "-TET";
  scale.cents.reserve(divisions);
  for (uint32_t k = 0; k < divisions; ++k) {
    scale.cents.push_back(static_cast<float>(k) * 1200.0f / static_cast<float>(divisions));
  }
  scale.root_note = 60;
  return scale;
}

TuningScale builtin_scale(uint8_t index) {
  switch (index) {
    case 1: return equal_temperament_scale(19);
    case 2: return equal_temperament_scale(22);
    case 3: return equal_temperament_scale(24);
    case 4: return equal_temperament_scale(31);
    case 5: return equal_temperament_scale(53);
    case 6: return {"5-Limit JI", {0.0f, 203.91f, 386.31f, 498.04f, 701.96f, 884.36f, 1017.6f, 1200.0f}, 60};
    case 7: return {"7-Limit JI", {0.0f, 231.17f, 386.31f, 498.04f, 702.63f, 884.36f, 1017.6f, 1200.0f}, 60};
    case 8:
      return {"Bohlen-Pierce",
              {0.0f, 146.304f, 292.608f, 438.913f, 585.217f, 731.521f, 877.825f, 1024.129f, 1170.434f, 1316.738f,
               1463.042f, 1609.346f, 1901.955f},
              60};
    case 9:
      return {"Pythagorean",
              {0.0f, 90.22f, 203.91f, 294.13f, 407.82f, 498.04f, 588.27f, 701.96f, 792.18f, 905.87f, 996.09f, 1109.78f,
               1200.0f},
              60};
    case 10:
      return {"Quarter-Comma Meantone",
              {0.0f, 76.05f, 193.16f, 310.26f, 386.31f, 503.42f, 579.47f, 696.58f, 772.63f, 889.74f, 1006.84f, 1082.89f,
               1200.0f},
              60};
    default: return equal_temperament_scale(12);
  }
}

namespace {

constexpr uint8_t kBuiltinScaleCount = 11;

using SharedScales = std::array<std::shared_ptr<const TuningScale>, kBuiltinScaleCount>;

const SharedScales& shared_scales() {
  static const SharedScales scales = [] {
    SharedScales s;
    for (uint8_t i = 0; i < kBuiltinScaleCount; ++i) s[i] = std::make_shared<const TuningScale>(builtin_scale(i));
    return s;
  }();
  return scales;
}

// Built while the library loads (on the loading thread), so the first use on
// an audio thread finds the scales ready.
[[maybe_unused]] const bool kSharedScalesBuilt = (shared_scales(), true);

}  // namespace

const std::shared_ptr<const TuningScale>& shared_builtin_scale(uint8_t index) {
  return shared_scales()[index < kBuiltinScaleCount ? index : 0];
}

Result<TuningScale> parse_scala_scale(std::string_view text) {
  TuningScale scale;
  scale.root_note = 60;
  bool have_name = false;
  bool have_count = false;
  uint64_t count = 0;
  while (!text.empty()) {
    // A final line feed ends the text rather than starting an empty line.
    const size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_white_space(line);
    if (line.empty() || line.front() == '!') continue;

    if (!have_name) {
      scale.name = std::string(line);
      have_name = true;
    } else if (!have_count) {
      const NumberRead<uint64_t> read = read_unsigned(line);
      if (read.error != nullptr) return make_error(std::string("bad degree count: ") + read.error);
      count = read.value;
      have_count = true;
      scale.cents.push_back(0.0f);
    } else {
      Result<float> cents = read_degree(line);
      if (!cents.ok()) return make_error(cents.error());
      scale.cents.push_back(*cents);
    }
    // A count of 0 ends the reading at once: such a scale has no degrees.
    if (have_count && scale.cents.size() - 1 >= count) break;
  }
  if (scale.cents.size() < 2) return make_error("not enough degrees");
  return scale;
}

}  // namespace orvane::dsp
