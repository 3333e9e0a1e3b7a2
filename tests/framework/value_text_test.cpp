#include "common/framework/value_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <cstring>

#include "common/framework/param_store.h"
#include "common/framework/param_text.h"
#include "common/framework/params_ext.h"
#include "plugins/deesser/plugin.h"
#include "plugins/formant/plugin.h"
#include "plugins/saturator/plugin.h"
#include "plugins/tuner/plugin.h"
#include "plugins/vocoder/plugin.h"

namespace orvane {
namespace {

TEST(ValueText, PlugInValueTexts) {
  struct Case {
    std::string (*format)(uint32_t, double);
    uint32_t id;
    double v;
    const char* want;
  };
  const Case cases[] = {
      {deesser::format_param_value, 0, 0.5, "0.50"},
      {deesser::format_param_value, 4, 0.0, "Off"},  // Monitor is a switch
      {deesser::format_param_value, 4, 1.0, "On"},
      {saturator::format_param_value, 0, -1.005, "-1.00"},  // -1.00499999... in binary
      {saturator::format_param_value, 3, 1.0, "100%"},      // Dry/Wet
      {saturator::format_param_value, 3, 0.29, "29%"},
      {saturator::format_param_value, 0, -0.004, "0.00"},  // no negative zero
      {formant::format_param_value, 2, -0.04, "0.0 dB"},
      {tuner::format_param_value, 0, 440.0, "440.0 Hz"},
      {tuner::format_param_value, 1, 0.125, "0.12"},
      {formant::format_param_value, 0, 0.5, "0.50"},
      {formant::format_param_value, 1, 2.26, "2.3"},
      {formant::format_param_value, 2, -6.04, "-6.0 dB"},
      {vocoder::format_param_value, 0, 0.5, "0.50"},
      {vocoder::format_param_value, 1, 1.0, "100%"},
      {vocoder::format_param_value, 1, 0.5, "50%"},
      {vocoder::format_param_value, 1, 0.125, "12.5%"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.format(c.id, c.v), c.want) << c.v;

  // What the host shows, typed back, is the value again.
  struct Typed {
    std::optional<double> (*parse)(uint32_t, std::string_view);
    uint32_t id;
    const char* text;
    std::optional<double> want;
  };
  const Typed typed[] = {
      {deesser::parse_param_text, 4, "On", 1.0},      {deesser::parse_param_text, 4, " off ", 0.0},
      {deesser::parse_param_text, 4, "1", 1.0},       {deesser::parse_param_text, 0, "0.5", 0.5},
      {saturator::parse_param_text, 3, "29%", 0.29},  {saturator::parse_param_text, 3, "0.5", 0.5},
      {saturator::parse_param_text, 0, "0.25", 0.25},
  };
  for (const Typed& t : typed) EXPECT_EQ(t.parse(t.id, t.text), t.want) << t.text;
}

TEST(ValueText, DecimalParsingTrimsOnlyWhereAllowedAndRefusesNonFinite) {
  EXPECT_EQ(tuner::parse_param_text(0, "  440.0  "), 440.0);
  EXPECT_EQ(deesser::parse_param_text(0, " 440.0 "), std::nullopt);
  EXPECT_EQ(saturator::parse_param_text(0, "440.0 "), std::nullopt);
  EXPECT_EQ(tuner::parse_param_text(0, "440.0 Hz"), std::nullopt);
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"1", 1.0},
      {"-2.5", -2.5},
      {"+3", 3.0},
      {".5", 0.5},
      {"1e3", 1000.0},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"inf", std::nullopt},
      {"NaN", std::nullopt},
      {"-Infinity", std::nullopt},
      {"1e999", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
  };
  for (auto [text, want] : cases) EXPECT_EQ(parse_decimal(text, false), want) << text;
}

TEST(ValueText, PercentTextsOfAHundredthGridAreWholePercentages) {
  for (int k = 0; k <= 100; ++k) {
    const double v = 0.0 + 0.01 * k;  // a store's snapped value
    EXPECT_EQ(format_percent(v), std::to_string(k) + "%") << v;
    EXPECT_EQ(parse_percent_text(format_percent(v)), k / 100.0) << v;
  }
  EXPECT_EQ(format_percent(0.125), "12.5%");
  EXPECT_EQ(format_percent(-0.0), "0%");
}

TEST(ValueText, UnitPercentAndChoiceTextsParseAsTyped) {
  const std::pair<const char*, std::optional<double>> with_hz[] = {
      {"300 Hz", 300.0},
      {" 300hz ", 300.0},
      {"300", 300.0},
      {"-2.5HZ", -2.5},
      {"1e4 Hz", 1e4},
      {"Hz", std::nullopt},
      {"300 kHz", std::nullopt},
      {"300 Hz Hz", std::nullopt},
      {"inf Hz", std::nullopt},
  };
  for (auto [text, want] : with_hz) EXPECT_EQ(parse_number_with_unit(text, "Hz"), want) << text;
  EXPECT_EQ(parse_number_with_unit("90\xC2\xB0", "\xC2\xB0"), 90.0);

  // Not clamped: the host normalises the value it then sends.
  const std::pair<const char*, std::optional<double>> percents[] = {
      {"50%", 0.5},   {" 50 % ", 0.5},     {"0.5", 0.5},           {"250%", 2.5},
      {"-10%", -0.1}, {"%", std::nullopt}, {"50%%", std::nullopt}, {"fifty%", std::nullopt},
  };
  for (auto [text, want] : percents) EXPECT_EQ(parse_percent_text(text), want) << text;

  constexpr std::string_view names[] = {"Manual", "LFO", "Envelope"};
  const std::pair<const char*, std::optional<double>> choices[] = {
      {"Envelope", 2.0}, {" lfo ", 1.0}, {"MANUAL", 0.0}, {"1", 1.0}, {"7", 7.0}, {"Env", std::nullopt},
  };
  for (auto [text, want] : choices) EXPECT_EQ(parse_choice_text(text, names), want) << text;
}

TEST(ValueText, NumbersWithAUnitAndChoiceNames) {
  const std::tuple<const char*, const char*, std::optional<double>> numbers[] = {
      {"375 ms", "ms", 375.0},
      {" 375MS ", "ms", 375.0},
      {"375", "ms", 375.0},
      {"-6.5dB", "dB", -6.5},
      {"50 %", "%", 50.0},
      {"ms", "ms", std::nullopt},
      {"375 s", "ms", std::nullopt},
      {"3 ms ms", "ms", std::nullopt},
      {"inf ms", "ms", std::nullopt},
  };
  for (const auto& [text, unit, want] : numbers) EXPECT_EQ(parse_decimal_with_unit(text, unit), want) << text;

  EXPECT_EQ(parse_fraction_or_percent("30 %"), 0.3);
  EXPECT_EQ(parse_fraction_or_percent(" 0.25 "), 0.25);
  EXPECT_EQ(parse_fraction_or_percent("30 %%"), std::nullopt);

  constexpr std::string_view names[] = {"Mono", "Stereo", "1/4d"};
  EXPECT_EQ(parse_choice_name(" stereo ", names), 1u);
  EXPECT_EQ(parse_choice_name("1/4D", names), 2u);
  EXPECT_EQ(parse_choice_name("Ster", names), std::nullopt);
  EXPECT_EQ(parse_choice_name("", names), std::nullopt);
}

TEST(ValueText, CopyCutsAtCharacterBoundaryAndAlwaysTerminates) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  ASSERT_TRUE(copy_text_to_buffer("0.50", buf, 4));
  EXPECT_STREQ(buf, "0.5");
  EXPECT_EQ(buf[4], 'x');  // nothing past the capacity

  ASSERT_TRUE(copy_text_to_buffer("abc", buf, 1));
  EXPECT_STREQ(buf, "");

  // "a" then "é" (2 bytes): capacity 3 leaves room for two bytes, which would
  // split the "é", so only "a" is copied; capacity 4 holds both.
  ASSERT_TRUE(copy_text_to_buffer("a\xC3\xA9", buf, 3));
  EXPECT_STREQ(buf, "a");
  ASSERT_TRUE(copy_text_to_buffer("a\xC3\xA9", buf, 4));
  EXPECT_STREQ(buf, "a\xC3\xA9");
  EXPECT_FALSE(copy_text_to_buffer("a", nullptr, 4));
  EXPECT_FALSE(copy_text_to_buffer("a", buf, 0));
}

// A row's format gives both directions of its texts.
TEST(ParamText, EachFormatWritesAndReadsItsValues) {
  using namespace value_format;
  static constexpr std::string_view kNames[] = {"Off", "On", "Auto"};
  static constexpr std::string_view kFromOne[] = {"", "Mono", "Stereo"};  // value 0 has no name
  struct Case {
    ValueFormat format;
    double value;
    const char* text;
    const char* typed;
    std::optional<double> read;
  };
  const std::vector<Case> cases = {
      {fixed(1, " ms"), 5.0, "5.0 ms", " 7.5MS ", 7.5},
      {fixed(2), -0.001, "0.00", "0.25", 0.25},
      {fixed(1, " ms"), 5.0, "5.0 ms", "7.5 Hz", std::nullopt},
      {shortest(" Hz"), 700.0, "700 Hz", "700hz", 700.0},
      {shortest(), 0.125, "0.125", "8", 8.0},
      {fixed(0, "\xC2\xB0"), 180.0, "180\xC2\xB0", "90\xC2\xB0", 90.0},
      {percent(), 0.3, "30%", "30 %", 0.3},
      {percent(), 0.125, "12.5%", "0.5", 0.5},  // a bare number is the fraction
      {percent(0), 0.07, "7%", "7%", 0.07},
      {percent_typed(1, " %"), 0.5, "50.0 %", "30", 0.3},  // a bare number is a percentage
      {percent(0).in_single_precision(), 0.29, "29%", "%", std::nullopt},
      {fixed(2).in_single_precision(), 0.125, "0.12", "abc", std::nullopt},
      {choices(kNames), 1.6, "Auto", "on", 1.0},
      {choices(kNames), -3.0, "Off", "2", 2.0},
      {choices(kNames), std::numeric_limits<double>::quiet_NaN(), "Off", "Maybe", std::nullopt},
      // Values that are not numbers, spelled as hosts read them.
      {fixed(1, " dB").spelling_non_finite(), std::numeric_limits<double>::quiet_NaN(), "NaN dB", "-3 dB", -3.0},
      {fixed(1, " dB").spelling_non_finite(), -std::numeric_limits<double>::infinity(), "-inf dB", "x", std::nullopt},
      {shortest().spelling_non_finite(), std::numeric_limits<double>::infinity(), "inf", "2", 2.0},
      {fixed(2).spelling_non_finite(), 0.5, "0.50", "0.5", 0.5},
      // An index without a name shows the value itself, or the last name.
      {choices(kNames).showing_unnamed(Unnamed::AsNumber), 4.5, "4", "auto", 2.0},
      {choices(kNames).showing_unnamed(Unnamed::AsNumber), -0.6, "-1", "off", 0.0},
      {choices(kNames).showing_unnamed(Unnamed::AsNumber), 1.5, "Auto", "On", 1.0},
      {choices(kNames).showing_unnamed(Unnamed::AsNumber), std::numeric_limits<double>::quiet_NaN(), "Off", "x",
       std::nullopt},
      {choices(kFromOne).showing_unnamed(Unnamed::AsNumber), 0.0, "0", "mono", 1.0},
      {choices(kFromOne).showing_unnamed(Unnamed::AsNumber), std::numeric_limits<double>::quiet_NaN(), "NaN", "2", 2.0},
      {choices(kFromOne).showing_unnamed(Unnamed::AsNumber), 2.4, "Stereo", "stereo", 2.0},
      {choices(kNames).showing_unnamed(Unnamed::Last), 7.0, "Auto", "3", 3.0},
      {choices(kNames).showing_unnamed(Unnamed::Last), -2.0, "Auto", "OFF", 0.0},
      {choices(kNames).showing_unnamed(Unnamed::Last), 0.4, "Off", "Auto", 2.0},
      // Frequencies: whole hertz below 1 kHz, kilohertz from there, either typed.
      {hertz(2), 440.4, "440 Hz", "1.5 kHz", 1500.0},
      {hertz(2), 999.6, "1000 Hz", " 2KHZ ", 2000.0},
      {hertz(2), 1000.0, "1.00 kHz", "440hz", 440.0},
      {hertz(2).in_single_precision(), 12345.0, "12.35 kHz", "880", 880.0},
      {hertz(1), 20000.0, "20.0 kHz", "kHz", std::nullopt},
      {hertz(2), 20.0, "20 Hz", "3 kHz Hz", std::nullopt},
  };
  for (const Case& c : cases) {
    const ParamSpec spec{"Key", "Module", 0.0, 1.0, 0.0, 0.0, kParamAutomatable, 0, c.format};
    EXPECT_EQ(param_value_text(spec, c.value), c.text) << c.text;
    EXPECT_EQ(param_text_value(spec, c.typed), c.read) << c.typed;
  }
}

// A row holds the editor's texts beside the host's: a bare host number shown
// with its unit, a shorter label, shorter option names. Without them the
// editor shows what the host does.
TEST(ParamText, TheEditorsTextsStandInTheRowBesideTheHosts) {
  using namespace value_format;
  static constexpr std::string_view kHostNames[] = {"Off", "BT +3dB"};
  static constexpr std::string_view kShortNames[] = {"Off", "BT+3"};
  static constexpr ParamSpec kRows[] = {
      {"Output Gain", "Master", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 0, fixed(2), {}, {}, fixed(1, " dB")},
      {"Band 1 Threshold", "Band 1", -60.0, 0.0, -3.0, 0.1, kParamAutomatable, 1, fixed(1, " dB"), {}, "Th"},
      {"SC Boost", "Sidechain", 0.0, 1.0, 0.0, 1.0, kParamEnum, 2, choices(kHostNames), {}, {}, choices(kShortNames)},
      {"Voices", "Global", 1.0, 8.0, 8.0, 1.0, kParamStepped, 3, fixed(0), "Voice Count"},
  };
  struct Case {
    const ParamSpec& row;
    double value;
    const char* host;
    const char* editor;
    const char* label;
  };
  const Case cases[] = {
      {kRows[0], -3.0, "-3.00", "-3.0 dB", "Output Gain"},
      {kRows[0], -0.004, "0.00", "0.0 dB", "Output Gain"},
      {kRows[1], -12.25, "-12.2 dB", "-12.2 dB", "Th"},
      {kRows[2], 1.0, "BT +3dB", "BT+3", "SC Boost"},
      {kRows[3], 4.0, "4", "4", "Voice Count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(param_value_text(c.row, c.value), c.host);
    EXPECT_EQ(param_display_text(c.row, c.value), c.editor);
    EXPECT_EQ(c.row.editor_label(), c.label);
  }
  EXPECT_EQ(param_option_labels(kRows[2]), (std::vector<std::string>{"Off", "BT+3"}));
  EXPECT_TRUE(param_option_labels(kRows[0]).empty());
  // The host still sees the full name and label.
  clap_param_info_t info;
  fill_param_info(kRows[1], kRows[1].flags, &info);
  EXPECT_STREQ(info.name, "Band 1 Threshold");
}

// Typed text with the unit in the exact case it is shown in: the lower-case
// spelling comes off first, any other spelling reads nothing.
TEST(ParamText, ExactUnitsReadOnlyAsShown) {
  using namespace value_format;
  const ParamSpec db{"Gain", "", -90.0, 20.0, 0.0, 0.1, kParamAutomatable, 0, fixed(1, " dB")};
  const ParamSpec hz{"Split", "", 20.0, 500.0, 120.0, 1.0, kParamAutomatable, 1, fixed(0, " Hz")};
  const ParamSpec ratio{"Ratio", "", 1.0, 100.0, 4.0, 0.1, kParamAutomatable, 2, fixed(1, ":1")};
  const ParamSpec bare{"Mix", "", 0.0, 1.0, 1.0, 0.01, kParamAutomatable, 3, fixed(2)};
  struct Case {
    const ParamSpec& row;
    const char* typed;
    std::optional<double> read;
  };
  const Case cases[] = {
      {db, " -12 dB ", -12.0},     {db, "-12dB", -12.0},          {db, "-12 db", -12.0},  {db, "-3 dBdB", -3.0},
      {db, "-3 DB", std::nullopt}, {db, "-3 dbdB", std::nullopt}, {db, "", std::nullopt}, {hz, "120Hz", 120.0},
      {hz, "120 hz", 120.0},       {hz, "1 kHz", std::nullopt},   {ratio, "4:1", 4.0},    {ratio, "4", 4.0},
      {bare, "0.5", 0.5},          {bare, "0.5 %", std::nullopt}, {bare, "1e1", 10.0},
  };
  for (const Case& c : cases) EXPECT_EQ(param_text_value_exact(c.row, c.typed), c.read) << c.typed;
}

// The host shows a row's label; states and presets keep its key, so a new
// label leaves every stored value where it was.
TEST(ParamText, TheLabelIsShownAndTheKeyIsStored) {
  static constexpr ParamSpec kRows[] = {
      {"Mod Depth", "Chorus", 0.0, 10.0, 5.0, 0.1, kParamAutomatable, 0, value_format::fixed(1, " ms"), "Depth"},
      {"Voices", "Chorus", 2.0, 16.0, 8.0, 1.0, kParamStepped, 1},
  };
  clap_param_info_t info;
  fill_param_info(kRows[0], kRows[0].flags, &info);
  EXPECT_STREQ(info.name, "Depth");
  fill_param_info(kRows[1], kRows[1].flags, &info);
  EXPECT_STREQ(info.name, "Voices");

  ParamStore store{ParamTable(kRows)};
  store.store_raw(0, 2.5);
  const ParamMap saved = params_to_name_map(store);
  EXPECT_EQ(saved.count("Mod Depth"), 1u);
  EXPECT_EQ(saved.count("Depth"), 0u);
  ParamStore loaded{ParamTable(kRows)};
  apply_param_name_map(ParamMap{{"Mod Depth", 7.5}}, loaded);
  EXPECT_EQ(loaded.get(0), 7.5);
  EXPECT_EQ(table_value_text(kRows, 0, loaded.get(0)), "7.5 ms");
  EXPECT_EQ(table_value_text(kRows, 9, 3.0), "3") << "an id no row has";
}

}  // namespace
}  // namespace orvane
