// Breakpoint curves (Envelope: a list of EnvPoint) and their JSON form, a
// field value inside larger documents such as the kick synthesizer's state
// (compact JSON) and its presets (pretty JSON):
//
//   {"points": [{"t": 0.5, "v": 1.0}, {}]}
//
// Writing: an envelope without points is {}; otherwise "points" holds one
// object per point with "t", "v", "cp_t", "cp_v" in this order, each only when
// it differs from its default (0, 0, 0.33, 0; NaN counts as different, −0.0
// as equal to 0.0). Numbers take the shortest text that reads back as the
// same f32; NaN and the infinities are written as null.
//
// Reading accepts more than is written: an envelope is an object ("points"
// optional, other members skipped) or an array whose only element is the
// points array; a point is an object (members optional, others skipped) or
// an array of up to four numbers t, v, cp_t, cp_v. A repeated member, a null
// or other non-number field, an extra array element or a value of another
// type fails with the JSON reader's message and position; nothing partly read
// is returned. A number beyond the f32 range reads as the largest finite f32
// of its sign, so a read envelope never holds a non-finite value.
//
// Not for the audio thread: reading and writing allocate.
#pragma once

#include <string_view>
#include <vector>

#include "common/base/result.h"
#include "common/base/json.h"

namespace orvane::dsp {

struct EnvPoint {
  float t = 0.0f;      // time of the point
  float v = 0.0f;      // value at the point
  float cp_t = 0.33f;  // time coordinate of the control point shaping the segment
  float cp_v = 0.0f;   // value coordinate of that control point

  bool operator==(const EnvPoint&) const = default;
};

struct Envelope {
  std::vector<EnvPoint> points;

  bool operator==(const Envelope&) const = default;
};

// Writes the envelope value (an object) at the writer's current place.
void write_envelope(json::Writer& writer, const Envelope& env);

// Writes the member `key` holding the envelope into the writer's open object.
// The writer's style sets the white space: compact for plug-in state, pretty
// (one member per line, an empty object kept as {}) for presets.
void write_envelope_points(json::Writer& writer, std::string_view key, const Envelope& env);

// The same member, under the name the compact state writers use.
inline void serialize_envelope_points(json::Writer& writer, std::string_view key, const Envelope& env) {
  write_envelope_points(writer, key, env);
}

// Reads an envelope value (object or one-element array form).
Result<Envelope> read_envelope(const json::Value& value);
// Reads the "points" array.
Result<std::vector<EnvPoint>> read_env_point_list(const json::Value& value);
// Reads one point (object or array form).
Result<EnvPoint> read_env_point(const json::Value& value);

// The double whose shortest text reads back as f (the writers' number for
// an f32 member), and the reader of an f32 member (any JSON number; beyond
// the f32 range the largest finite f32 of its sign). Shared by the records
// that hold envelopes.
double f32_text_value(float f);
Result<float> read_f32(const json::Value& v);

// Parses a whole JSON text holding one envelope value.
Result<Envelope> parse_envelope(std::string_view text);

}  // namespace orvane::dsp
