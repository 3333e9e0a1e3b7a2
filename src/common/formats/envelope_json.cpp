#include "common/formats/envelope_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace orvane::dsp {
namespace {

constexpr EnvPoint kDefaultPoint{};

// The writer prints the shortest text of a double, and the reader makes a
// double of the text before narrowing it to f32. So the number handed to the
// writer is the double of the shortest decimal that survives that path: the
// f32's own shortest text (0.1f is written 0.1, not 0.10000000149011612)
// unless narrowing its double rounds to a neighbour (a double that falls
// exactly halfway between two floats, as for 7.038531e-26), then the shortest
// longer one that does, and at worst the f32's exact value.
}  // namespace

double f32_text_value(float f) {
  const double exact = static_cast<double>(f);
  if (!std::isfinite(f)) return exact;  // written as null
  char buf[48];
  std::to_chars_result end = std::to_chars(buf, buf + sizeof buf, f);
  double d = exact;
  std::from_chars(buf, end.ptr, d);
  if (static_cast<float>(d) == f) return d;
  for (int precision = 1; precision <= 9; ++precision) {
    end = std::to_chars(buf, buf + sizeof buf, exact, std::chars_format::scientific, precision);
    std::from_chars(buf, end.ptr, d);
    if (static_cast<float>(d) == f) return d;
  }
  return exact;
}

namespace {

void write_field(json::Writer& w, std::string_view key, float value, float default_value) {
  // != is true for NaN (written, as null) and false for −0.0 against 0.0.
  if (value != default_value) {
    w.key(key);
    w.number(f32_text_value(value));
  }
}

// "trailing characters" at the first element past the ones a form takes.
Error trailing_element(const json::Value& extra) { return json::error_at("trailing characters", extra.pos); }

// Any JSON number, narrowed from the reader's double to the nearest f32;
// beyond the f32 range, the largest finite f32 of the sign (never infinity).
// Narrowing via the double can land one step off the f32 nearest to the text
// when the text lies within a hair of halfway between two floats; texts this
// writer makes never do.
}  // namespace

Result<float> read_f32(const json::Value& v) {
  Result<double> d = json::as_number(v, "f32");
  if (!d) return Error{d.error()};
  constexpr double kMax = std::numeric_limits<float>::max();
  if (*d > kMax) return std::numeric_limits<float>::max();
  if (*d < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(*d);
}

void write_envelope(json::Writer& w, const Envelope& env) {
  w.begin_object();
  if (!env.points.empty()) {
    w.key("points");
    w.begin_array();
    for (const EnvPoint& p : env.points) {
      w.begin_object();
      write_field(w, "t", p.t, kDefaultPoint.t);
      write_field(w, "v", p.v, kDefaultPoint.v);
      write_field(w, "cp_t", p.cp_t, kDefaultPoint.cp_t);
      write_field(w, "cp_v", p.cp_v, kDefaultPoint.cp_v);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

void write_envelope_points(json::Writer& w, std::string_view key, const Envelope& env) {
  w.key(key);
  write_envelope(w, env);
}

Result<EnvPoint> read_env_point(const json::Value& v) {
  EnvPoint p;
  float* const fields[] = {&p.t, &p.v, &p.cp_t, &p.cp_v};
  if (v.type == json::Type::Array) {
    const size_t n = v.array.size();
    for (size_t i = 0; i < n && i < 4; ++i) {
      Result<float> f = read_f32(v.array[i]);
      if (!f) return Error{f.error()};
      *fields[i] = *f;
    }
    if (n > 4) return trailing_element(v.array[4]);
    return p;
  }
  if (v.type != json::Type::Object) return json::type_error(v, "struct SerdeEnvPoint");

  static constexpr std::string_view kNames[] = {"t", "v", "cp_t", "cp_v"};
  bool seen[4] = {};
  for (const json::Member& m : v.object) {
    for (size_t i = 0; i < 4; ++i) {
      if (m.first != kNames[i]) continue;
      if (seen[i]) return json::duplicate_field(kNames[i], m.second.pos);
      Result<float> f = read_f32(m.second);
      if (!f) return Error{f.error()};
      *fields[i] = *f;
      seen[i] = true;
      break;
    }
  }
  return p;
}

Result<std::vector<EnvPoint>> read_env_point_list(const json::Value& v) {
  if (v.type != json::Type::Array) return json::type_error(v, "a sequence");
  std::vector<EnvPoint> points;
  points.reserve(v.array.size());
  for (const json::Value& e : v.array) {
    Result<EnvPoint> p = read_env_point(e);
    if (!p) return Error{p.error()};
    points.push_back(*p);
  }
  return points;
}

Result<Envelope> read_envelope(const json::Value& v) {
  Envelope env;
  if (v.type == json::Type::Array) {
    if (v.array.empty()) return env;
    Result<std::vector<EnvPoint>> points = read_env_point_list(v.array[0]);
    if (!points) return Error{points.error()};
    if (v.array.size() > 1) return trailing_element(v.array[1]);
    env.points = std::move(*points);
    return env;
  }
  if (v.type != json::Type::Object) return json::type_error(v, "struct SerdeEnvelope");

  bool have_points = false;
  for (const json::Member& m : v.object) {
    if (m.first != "points") continue;
    if (have_points) return json::duplicate_field("points", m.second.pos);
    Result<std::vector<EnvPoint>> points = read_env_point_list(m.second);
    if (!points) return Error{points.error()};
    env.points = std::move(*points);
    have_points = true;
  }
  return env;
}

Result<Envelope> parse_envelope(std::string_view text) {
  Result<json::Value> doc = json::parse(text);
  if (!doc) return Error{doc.error()};
  return read_envelope(*doc);
}

}  // namespace orvane::dsp
