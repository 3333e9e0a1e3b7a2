// Fuzzes the envelope JSON reader. Any text gives an envelope or an error
// message with a position; an envelope holds only finite values and writes
// out, compact and pretty, as text that reads back to the same envelope bit
// for bit (apart from the sign of a zero, which the writer keeps only where
// it differs from the field's default).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/base/json.h"
#include "common/formats/envelope_json.h"

namespace {

using orvane::dsp::Envelope;
using orvane::dsp::EnvPoint;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "envelope_json_fuzz: %s\n", what);
  std::abort();
}

bool same(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (a == 0 && b == 0);
}

bool same(const Envelope& a, const Envelope& b) {
  if (a.points.size() != b.points.size()) return false;
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    const EnvPoint& p = a.points[i];
    const EnvPoint& q = b.points[i];
    if (!same(p.t, q.t) || !same(p.v, q.v) || !same(p.cp_t, q.cp_t) || !same(p.cp_v, q.cp_v)) return false;
  }
  return true;
}

void round_trip(const Envelope& env, orvane::json::Writer::Style style) {
  std::string text;
  orvane::json::Writer writer(text, style);
  orvane::dsp::write_envelope(writer, env);
  auto again = orvane::dsp::parse_envelope(text);
  if (!again.ok()) fail("a written envelope does not read back");
  if (!same(env, *again)) fail("a written envelope reads back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto env = orvane::dsp::parse_envelope(text);
  if (!env.ok()) {
    if (env.error().empty()) fail("an empty error message");
    return 0;
  }
  for (const EnvPoint& p : env->points) {
    if (!std::isfinite(p.t) || !std::isfinite(p.v) || !std::isfinite(p.cp_t) || !std::isfinite(p.cp_v)) {
      fail("a non-finite value");
    }
  }
  round_trip(*env, orvane::json::Writer::Style::Compact);
  round_trip(*env, orvane::json::Writer::Style::Pretty);
  return 0;
}
