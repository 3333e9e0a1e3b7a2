// Every value has one text: for each parameter of the compressor and the
// limiter (and of the chorus, drums, amp modeler, equalizer and kick), at
// five values, the
// text the host gets from the real module's value_to_text is the row's, and
// the editor draws the row's text under that parameter's control: the
// host's own, or the editor format the row holds beside it where the host
// reads a bare number.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/framework/param_store.h"
#include "common/framework/param_text.h"
#include "headless_editor.h"
#include "host/test_host.h"
#include "plugins/chorus/editor/editor.h"
#include "plugins/chorus/params.h"
#include "plugins/compressor/editor/editor.h"
#include "plugins/compressor/params.h"
#include "plugins/limiter/editor/editor.h"
#include "plugins/drums/editor/editor.h"
#include "plugins/drums/params.h"
#include "plugins/equalizer/editor/editor.h"
#include "plugins/equalizer/params.h"
#include "plugins/kick/editor/editor.h"
#include "plugins/kick/params.h"
#include "plugins/limiter/params.h"
#include "plugins/modeler/editor/editor.h"
#include "plugins/modeler/params.h"

namespace orvane {
namespace {

using testeditor::ShownText;

// How an editor shows a parameter.
enum class Shown {
  UnderLabel,  // a knob cell: the value text under the row's editor label
  Anywhere,    // a fader or an option name: somewhere in the frame
  NotAsText,   // a marker, a tick or a band count: no text to compare
};

// The host's text of `value` through the loaded module's params extension.
std::string host_text(testhost::Instance& inst, clap_id id, double value) {
  char buf[256];
  EXPECT_TRUE(inst.params()->value_to_text(inst.plugin(), id, value, buf, sizeof buf));
  return buf;
}

// The value text under each shown occurrence of `label`: the nearest text
// below it whose centre lies on the label's vertical axis.
std::vector<std::string> texts_under(const std::vector<ShownText>& texts, std::string_view label) {
  std::vector<std::string> out;
  for (const ShownText& l : texts) {
    if (l.text != label) continue;
    const float axis = l.bounds.x + l.bounds.width / 2;
    const ShownText* best = nullptr;
    for (const ShownText& t : texts) {
      if (t.bounds.y <= l.bounds.y || std::abs(t.bounds.x + t.bounds.width / 2 - axis) > 1.0f) continue;
      if (best == nullptr || t.bounds.y < best->bounds.y) best = &t;
    }
    if (best != nullptr) out.push_back(best->text);
  }
  return out;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Five values of a row: its ends, its default and two values inside that are
// no round share of the range, plus the figures a test names for it.
std::vector<double> values_of(const ParamSpec& row, std::initializer_list<double> more) {
  const double span = row.max - row.min;
  std::vector<double> v = {row.min, row.max, row.default_value, row.min + 0.0035 * span, row.min + 0.618034 * span};
  v.insert(v.end(), more);
  return v;
}

// Stores each value as a host value event does (snapped to the step) and as a
// state load does (a continuous row keeps what was saved, off the step grid),
// rebuilds the editor's frame and compares what it shows with the host's text
// of the stored value.
// `inst` null: the plug-in leaves its value texts to the host, and only the
// editor's text is compared with its row's.
template <typename Window>
void expect_same_texts(Window& w, testhost::Instance* inst, const ParamSpec& row, Shown shown,
                       std::initializer_list<double> more = {}) {
  ParamStore& store = w.shared->params;
  for (double v : values_of(row, more)) {
    for (bool from_state : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(v) + (from_state ? " from a state" : ""));
      if (from_state)
        store.store_raw(row.id, load_param_value(row, v));
      else
        set_param_from_host(store, row.id, v);
      w.rebuild();
      const double stored = store.get(row.id);
      const std::string host = inst != nullptr ? host_text(*inst, row.id, stored) : param_value_text(row, stored);
      // The host's text is the row's; the editor's is the row's too, the
      // host's itself where the row holds no editor format beside it.
      EXPECT_EQ(host, param_value_text(row, stored));
      const std::string shown_text = param_display_text(row, stored);
      if (!row.editor_format) {
        EXPECT_EQ(shown_text, host);
      }
      const std::vector<ShownText> texts = w.texts();
      std::vector<std::string> all;
      for (const ShownText& t : texts) all.push_back(t.text);
      switch (shown) {
        case Shown::UnderLabel: {
          const std::vector<std::string> under = texts_under(texts, row.editor_label());
          EXPECT_TRUE(contains(under, shown_text))
              << "the host shows \"" << host << "\"; under \"" << row.editor_label() << "\" the editor shows \""
              << (under.empty() ? "" : under.front()) << "\"";
          break;
        }
        case Shown::Anywhere: EXPECT_TRUE(contains(all, shown_text)) << shown_text; break;
        case Shown::NotAsText: break;
      }
    }
    set_param_from_host(store, row.id, row.default_value);
  }
}

// One initialised instance of a plug-in of the real module.
struct ModuleInstance {
  std::unique_ptr<testhost::Module> module;
  testhost::Host host;
  std::unique_ptr<testhost::Instance> inst;
  explicit ModuleInstance(const char* id) {
    auto loaded = testhost::Module::load(ORVANE_MODULE_PATH);
    EXPECT_TRUE(loaded) << loaded.error();
    if (!loaded) return;
    module = std::move(*loaded);
    inst = testhost::Instance::create(*module, host, id);
    if (inst != nullptr && !inst->init()) inst.reset();
  }
};

TEST(OneTextPerValue, TheCompressorEditorShowsEveryValueAsTheHostReadsIt) {
  ModuleInstance m("com.orvane.compressor");
  ASSERT_NE(m.inst, nullptr);
  testhost::Instance* inst = m.inst.get();

  using Window = testeditor::HeadlessEditor<compressor::CompressorEditor, compressor::CompressorShared>;
  Window w("value_texts_compressor", ui::Size{1024, 720});
  // Every band on show, one at a time.
  set_param_from_host(w.shared->params, compressor::kBandCountId, 6.0);
  for (const ParamSpec& row : compressor::compressor_param_table()) {
    const auto band = compressor::band_param_of(row.id);
    if (band) w.apply(compressor::msg::BandSelected{band->band});
    Shown shown = Shown::Anywhere;
    if (band || row.id == compressor::kDryGain || row.id == compressor::kWetGain || row.id == compressor::kLookahead)
      shown = Shown::UnderLabel;
    // The splits are markers on the display; the band count is the display's
    // bands; bypass is a checkbox and the channels a selector, neither with a
    // value text.
    if (row.id == compressor::kBandCountId || row.id == compressor::kBypass || row.id == compressor::kChannels)
      shown = Shown::NotAsText;
    for (uint32_t split : compressor::kSplitIds)
      if (row.id == split) shown = Shown::NotAsText;
    // The figures where the two texts used to part: a lookahead of 1.25 ms
    // and 0.07 ms, an attack of 0.15 ms.
    if (row.id == compressor::kLookahead)
      expect_same_texts(w, inst, row, shown, {1.25, 0.07});
    else if (band && band->kind == compressor::BandParam::Attack)
      expect_same_texts(w, inst, row, shown, {0.15});
    else if (row.id != compressor::kBandCountId)
      expect_same_texts(w, inst, row, shown);
  }
}

TEST(OneTextPerValue, TheLimiterEditorShowsEveryValueAsTheHostReadsIt) {
  ModuleInstance m("com.orvane.limiter");
  ASSERT_NE(m.inst, nullptr);
  testhost::Instance* inst = m.inst.get();

  using Window = testeditor::HeadlessEditor<limiter::LimiterEditor, limiter::LimiterShared>;
  Window w("value_texts_limiter", ui::Size{900, 520});
  for (const ParamSpec& row : limiter::limiter_param_table()) {
    Shown shown = Shown::UnderLabel;
    switch (row.id) {
      case limiter::kGain:
      case limiter::kOutputVolume:
      case limiter::kTruePeak: shown = Shown::Anywhere; break;
      // A selector without a value text, and the two rows of a single value
      // that the editor does not show.
      case limiter::kChannels:
      case limiter::kMode:
      case limiter::kEnvelope: shown = Shown::NotAsText; break;
      default: break;
    }
    // Half a percent loaded from a state: the host rounds 12.5 to even.
    if (row.id == limiter::kWindow || row.id == limiter::kLinkTransients || row.id == limiter::kLinkRelease)
      expect_same_texts(w, inst, row, shown, {12.5});
    else if (row.id == limiter::kAttack)
      expect_same_texts(w, inst, row, shown, {0.15});
    else
      expect_same_texts(w, inst, row, shown);
  }
}

TEST(OneTextPerValue, TheChorusDrumsAndModelerEditorsShowTheirRowsTexts) {
  {
    ModuleInstance m("com.orvane.chorus");
    ASSERT_NE(m.inst, nullptr);
    testeditor::HeadlessEditor<chorus::ChorusEditor, chorus::ChorusShared> w("value_texts_chorus", {420, 300});
    for (const ParamSpec& row : chorus::param_table()) expect_same_texts(w, m.inst.get(), row, Shown::UnderLabel);
  }
  {
    ModuleInstance m("com.orvane.drums");
    ASSERT_NE(m.inst, nullptr);
    testeditor::HeadlessEditor<drums::DrumsEditor, drums::DrumsShared> w("value_texts_drums", {480, 760});
    for (const ParamSpec& row : drums::drums_param_table()) {
      // The faders show their texts beside their labels; the switches, the
      // velocities, the quality and the seed have no fader.
      const bool fader = row.id == drums::kMasterGain || row.id == drums::kHumanizeAmount ||
                         row.id == drums::kRoundRobinMix || row.id == drums::kBleedAmount ||
                         row.id == drums::kLimiterThreshold || row.id == drums::kVoiceLimitMax ||
                         row.id == drums::kVoiceLimitRampdown || row.id >= drums::kBalanceFirst;
      expect_same_texts(w, m.inst.get(), row, fader ? Shown::Anywhere : Shown::NotAsText);
    }
  }
  {
    // HOME and the cache in a scratch directory: the editor reads no real
    // login and writes no real cache.
    char scratch[] = "/tmp/value-texts-XXXXXX";
    ASSERT_NE(::mkdtemp(scratch), nullptr);
    ::setenv("HOME", scratch, 1);
    ::setenv("XDG_CACHE_HOME", scratch, 1);
    ::unsetenv("TONE3000_ACCESS_TOKEN");
    ModuleInstance m("com.orvane.modeler");
    ASSERT_NE(m.inst, nullptr);
    testeditor::HeadlessEditor<modeler::ModelerEditor, modeler::ModelerShared> w("value_texts_modeler", {720, 600});
    for (const ParamSpec& row : modeler::modeler_param_table()) {
      // The switches and modes are toggles and a menu, without a value text.
      const bool knob = row.id <= modeler::kOutput || row.id == modeler::kInputCalibrationLevel;
      expect_same_texts(w, m.inst.get(), row, knob ? Shown::UnderLabel : Shown::NotAsText);
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
}

// The equalizer and the kick give the host bare numbers; their knobs show
// the unit and the short label their rows hold.
TEST(OneTextPerValue, TheEqualizerAndKickKnobsShowTheirRowsTexts) {
  {
    ModuleInstance m("com.orvane.equalizer");
    ASSERT_NE(m.inst, nullptr);
    testeditor::HeadlessEditor<equalizer::EqEditor, equalizer::EqShared> w("value_texts_eq", {1100, 740});
    namespace pid = equalizer::pid;
    // Band 1's strip, with its dynamics shown.
    set_param_from_host(w.shared->params, pid::of(pid::kDyn, 0), 1.0);
    w.editor.focused_band = 0;
    const uint16_t knobs[] = {pid::freq(0),
                              pid::gain(0),
                              pid::q(0),
                              pid::of(pid::kDynRatio, 0),
                              pid::of(pid::kDynKnee, 0),
                              pid::of(pid::kDynAttack, 0),
                              pid::of(pid::kDynRelease, 0),
                              pid::kGainScale};
    for (const uint16_t id : knobs) {
      const ParamSpec& row = *find_param_row(equalizer::eq_param_table(), id);
      ASSERT_TRUE(row.editor_format.has_value()) << row.name;
      expect_same_texts(w, m.inst.get(), row, Shown::UnderLabel, {999.6, 1234.5678});
    }
  }
  {
    // Hosts format the kick's values themselves.
    testeditor::HeadlessEditor<kick::KickEditor, kick::KickSharedState> w("value_texts_kick", {1024, 760});
    w.editor.first_task();
    // The first instrument's MIDI knobs and its first layer's first oscillator.
    for (const uint32_t id : {7u, 8u, 9u, 10u, 35u, 36u, 37u, 40u, 41u, 43u}) {
      const ParamSpec& row = *find_param_row(kick::kick_param_table(), id);
      ASSERT_TRUE(row.editor_format.has_value()) << row.name;
      expect_same_texts(w, nullptr, row, Shown::UnderLabel, {60.0, 0.4});
    }
  }
}

}  // namespace
}  // namespace orvane
