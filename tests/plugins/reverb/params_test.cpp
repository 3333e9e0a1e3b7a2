// The reverb's value texts as hosts show them, and typed texts read back.
#include "plugins/reverb/params.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

namespace orvane::reverb {
namespace {

TEST(ReverbTexts, ShowEachKindOfValue) {
  const std::tuple<uint32_t, double, const char*> cases[] = {
      {kDryWet, 0.5, "50.0 %"},      {kChannels, 1.0, "Mono"},      {kChannels, 2.0, "Stereo"},
      {kPredelay, 12.5, "12.50 ms"}, {kDecay, 3.74, "3.74 s"},      {kSize, 100.0, "100.0 %"},
      {kBassMult, 1.5, "1.50 x"},    {kBassFreq, 700.0, "700 Hz"},  {kHighShelf, -24.0, "-24.0 dB"},
      {kRate, 2.53, "2.53 Hz"},      {kMode, 18.0, "Cathedral"},    {kMode, 21.0, "Hall1984"},
      {kMode, 40.0, "Hall1984"},     {kMode, -3.0, "Concert Hall"}, {kColor, 0.0, "NOW"},
      {kMixLock, 1.0, "Locked"},     {kReplace, 0.5, "0.50"},
  };
  for (const auto& [id, v, text] : cases) EXPECT_EQ(format_param_value(id, v), text) << id << " " << v;
}

TEST(ReverbTexts, TypedTextsReadBack) {
  const std::tuple<uint32_t, const char*, std::optional<double>> cases[] = {
      {kDryWet, "30 %", 0.3},         {kDryWet, "30", 0.3},          {kSize, "50 %", 50.0},
      {kDecay, "2.5 s", 2.5},         {kPredelay, "20ms", 20.0},     {kHighCut, "8000 Hz", 8000.0},
      {kMode, "cathedral", 18.0},     {kChannels, "Stereo", 2.0},    {kMixLock, "Locked", 1.0},
      {kDecay, "long", std::nullopt}, {kMode, "Hall", std::nullopt},
  };
  for (const auto& [id, text, want] : cases) EXPECT_EQ(parse_param_text(id, text), want) << id << " " << text;
}

}  // namespace
}  // namespace orvane::reverb
