// The formant filter: the peaks of filtered noise sit at every vowel's
// formants, vowels blend between their neighbours, the gain, reset, texts
// and presets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "plugins/formant/dsp.h"
#include "plugins/formant/plugin.h"
#include "tone_and_pitch/preset_cases.h"

namespace orvane::formant {
namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kFft = 8192;

std::vector<float> noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, 0.2f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

std::vector<float> render(FormantDsp& dsp, const FormantSettings& s, const std::vector<float>& in) {
  std::vector<float> out(in.size());
  for (size_t i = 0; i < in.size(); i += 512)
    formant_process(dsp, s, in.data() + i, out.data() + i, static_cast<uint32_t>(std::min<size_t>(512, in.size() - i)));
  return out;
}

// Mean power spectrum of Hann-windowed frames.
std::vector<double> power_spectrum(const std::vector<float>& x) {
  FftProcessor fft(kFft);
  std::vector<double> sum(kFft / 2, 0.0);
  std::vector<float> frame(kFft), mag(kFft / 2);
  for (size_t start = kFft; start + kFft <= x.size(); start += kFft / 2) {
    for (uint32_t i = 0; i < kFft; ++i)
      frame[i] = x[start + i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFft));
    fft_forward(fft, frame.data(), kFft, mag.data(), kFft / 2);
    for (uint32_t k = 0; k < kFft / 2; ++k) sum[k] += static_cast<double>(mag[k]) * mag[k];
  }
  return sum;
}

// True when the spectrum has a local maximum (over ±3 bins) within 5 % of hz.
bool peak_near(const std::vector<double>& p, double hz) {
  const double bin_hz = kRate / kFft;
  const int lo = static_cast<int>(std::ceil(hz * 0.95 / bin_hz));
  const int hi = static_cast<int>(std::floor(hz * 1.05 / bin_hz));
  for (int k = lo; k <= hi; ++k) {
    bool top = true;
    for (int j = k - 3; j <= k + 3; ++j)
      if (j != k && p[j] > p[k]) top = false;
    if (top) return true;
  }
  return false;
}

TEST(FormantDsp, NoisePeaksAtEveryVowelsFormants) {
  const std::vector<float> in = noise(48000 * 8, 1);
  for (int v = 0; v < kVowels; ++v) {
    const Vowel& vowel = kVowelTable[v];
    SCOPED_TRACE(vowel.name);
    FormantDsp dsp = formant_new(kRate);
    const std::vector<double> p = power_spectrum(render(dsp, {static_cast<double>(v), 20.0, 0.0}, in));
    for (int k = 0; k < kFormants; ++k) {
      // Formants far below the strongest one vanish under its skirt; every
      // other one shows as its own peak.
      if (vowel.db[k] < -25.0f) continue;
      EXPECT_TRUE(peak_near(p, vowel.hz[k])) << "no peak near " << vowel.hz[k] << " Hz";
    }
  }
}

TEST(FormantDsp, VowelsBetweenTwoBlendFrequenciesAndLevels) {
  const FormantSet a = formants_at(0.0), mid = formants_at(0.5), e = formants_at(1.0);
  for (int k = 0; k < kFormants; ++k) {
    EXPECT_FLOAT_EQ(mid.hz[k], 0.5f * (a.hz[k] + e.hz[k]));
    const double db = 20.0 * std::log10(mid.gain[k]);
    EXPECT_NEAR(db, 0.5 * (kVowelTable[0].db[k] + kVowelTable[1].db[k]), 1e-4);
  }
  // Outside the table the ends hold.
  EXPECT_EQ(formants_at(-3.0).hz, a.hz);
  EXPECT_EQ(formants_at(9.0).hz, formants_at(4.0).hz);
}

TEST(FormantDsp, OutputGainScalesAndResetForgets) {
  const std::vector<float> in = noise(4096, 2);
  FormantDsp a = formant_new(kRate), b = formant_new(kRate);
  const std::vector<float> unity = render(a, {2.0, 8.0, 0.0}, in);
  const std::vector<float> down = render(b, {2.0, 8.0, -20.0}, in);
  for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(down[i], 0.1f * unity[i], 1e-5f + 1e-4f * std::fabs(unity[i]));

  formant_reset(a);
  FormantDsp fresh = formant_new(kRate);
  render(fresh, {2.0, 8.0, 0.0}, std::vector<float>(512, 0.0f));  // the same settings, settled
  const std::vector<float> probe = noise(1024, 3);
  EXPECT_EQ(render(a, {2.0, 8.0, 0.0}, probe), render(fresh, {2.0, 8.0, 0.0}, probe));
}

TEST(FormantTexts, ShownWithTheirUnitsAndReadWithOrWithout) {
  EXPECT_EQ(format_param_value(kVowel, 2.5), "2.50");
  EXPECT_EQ(format_param_value(kSharpness, 2.0), "2.0");
  EXPECT_EQ(format_param_value(kOutputGain, -6.04), "-6.0 dB");
  struct Case {
    uint32_t id;
    const char* text;
    std::optional<double> want;
  };
  const Case cases[] = {
      {kVowel, "O", 3.0},
      {kVowel, " u ", 4.0},
      {kVowel, "1.5", 1.5},
      {kVowel, "X", std::nullopt},
      {kSharpness, "12 Q", 12.0},
      {kSharpness, " 7.5", 7.5},
      {kOutputGain, "-6 dB", -6.0},
      {kOutputGain, "-6dB ", -6.0},
      {kOutputGain, "50%", 0.5},
      {kOutputGain, "dB", std::nullopt},
      {kOutputGain, "inf dB", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_param_text(c.id, c.text), c.want) << c.text;
}

TEST(FormantPresets, BadFilesFailWithTheirMessagesAndChangeNothing) {
  FormantShared shared;
  set_param(shared.params, kVowel, 3.2, false);
  testing_presets::bad_presets_fail_and_change_nothing("formant", shared, load_preset);
}

TEST(FormantPresets, ASavedPresetLoadsBackAndMissingRowsTakeTheirDefaults) {
  testing_presets::presets_round_trip<FormantShared>("formant", save_preset, load_preset);
}

}  // namespace
}  // namespace orvane::formant
