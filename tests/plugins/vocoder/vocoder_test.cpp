// The vocoder: at shift 1 the band energies of noise come back within 1 dB;
// shift 2 moves a band-limited input's envelope an octave up; silence stays
// silent; dry/wet, reset, texts and presets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "plugins/vocoder/dsp.h"
#include "plugins/vocoder/plugin.h"
#include "tone_and_pitch/preset_cases.h"

namespace orvane::vocoder {
namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kFft = 8192;

std::vector<float> render(VocoderDsp& dsp, float shift, float mix, const std::vector<float>& in) {
  std::vector<float> out(in.size());
  for (size_t i = 0; i < in.size(); i += 512)
    vocoder_process(dsp, shift, mix, in.data() + i, out.data() + i,
                    static_cast<uint32_t>(std::min<size_t>(512, in.size() - i)));
  return out;
}

std::vector<double> power_spectrum(const std::vector<float>& x, size_t skip) {
  FftProcessor fft(kFft);
  std::vector<double> sum(kFft / 2, 0.0);
  std::vector<float> frame(kFft), mag(kFft / 2);
  for (size_t start = skip; start + kFft <= x.size(); start += kFft / 2) {
    for (uint32_t i = 0; i < kFft; ++i)
      frame[i] = x[start + i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFft));
    fft_forward(fft, frame.data(), kFft, mag.data(), kFft / 2);
    for (uint32_t k = 0; k < kFft / 2; ++k) sum[k] += static_cast<double>(mag[k]) * mag[k];
  }
  return sum;
}

// Energy (dB) in each band of the bank: the bins between the geometric
// midpoints of its neighbours' centres.
std::vector<double> band_energies_db(const VocoderDsp& dsp, const std::vector<double>& p) {
  std::vector<double> out(kBands);
  for (int k = 0; k < kBands; ++k) {
    const double lo = k == 0 ? dsp.centre[0] / 1.1 : std::sqrt(dsp.centre[k - 1] * dsp.centre[k]);
    const double hi = k == kBands - 1 ? dsp.centre[k] * 1.1 : std::sqrt(dsp.centre[k] * dsp.centre[k + 1]);
    double e = 1e-30;
    for (size_t b = static_cast<size_t>(lo * kFft / kRate); b <= static_cast<size_t>(hi * kFft / kRate); ++b) e += p[b];
    out[k] = 10.0 * std::log10(e);
  }
  return out;
}

std::vector<float> noise(size_t n, uint32_t seed, float sigma) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, sigma);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

// The vocoder at `shift`, fully wet, over `in`: its bank and the band
// energies of the input and of the output.
struct BandEnergies {
  VocoderDsp dsp;
  std::vector<double> in, out;
};
BandEnergies band_energies_through(float shift, const std::vector<float>& in) {
  BandEnergies e{vocoder_new(kRate), {}, {}};
  const std::vector<float> out = render(e.dsp, shift, 1.0f, in);
  e.in = band_energies_db(e.dsp, power_spectrum(in, 4800));
  e.out = band_energies_db(e.dsp, power_spectrum(out, 4800));
  return e;
}

TEST(VocoderDsp, AtShiftOneTheBandEnergiesFollowTheInputWithinADecibel) {
  const BandEnergies e = band_energies_through(1.0f, noise(48000 * 4, 1, 0.2f));
  for (int k = 1; k < kBands - 1; ++k) EXPECT_NEAR(e.out[k], e.in[k], 1.0) << "band at " << e.dsp.centre[k] << " Hz";
}

TEST(VocoderDsp, ShiftTwoMovesABandLimitedEnvelopeAnOctaveUp) {
  // Many sines between 400 and 650 Hz with random phases.
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
  std::vector<float> in(48000 * 4, 0.0f);
  for (double hz = 400.0; hz <= 650.0; hz += 3.7) {
    const double ph = phase(rng);
    for (size_t i = 0; i < in.size(); ++i)
      in[i] += static_cast<float>(0.02 * std::sin(2.0 * M_PI * hz * i / kRate + ph));
  }
  const BandEnergies e = band_energies_through(2.0f, in);
  const std::vector<double>& e_in = e.in;
  const std::vector<double>& e_out = e.out;
  const VocoderDsp& dsp = e.dsp;
  const int peak_in = static_cast<int>(std::max_element(e_in.begin(), e_in.end()) - e_in.begin());
  const int peak_out = static_cast<int>(std::max_element(e_out.begin(), e_out.end()) - e_out.begin());
  const double ratio = dsp.centre[peak_out] / dsp.centre[peak_in];
  EXPECT_GT(ratio, 2.0 / 1.25);
  EXPECT_LT(ratio, 2.0 * 1.25);
  // The octave above carries about the energy the input had, the input's own
  // band clearly less.
  EXPECT_NEAR(e_out[peak_out], e_in[peak_in], 3.0);
  EXPECT_LT(e_out[peak_in], e_out[peak_out] - 6.0);
}

// At shift 0.5 the top bands want the envelope above the bank, which is
// nothing: the carrier noise that fills the bands below must not spill into
// them (a carrier band whose skirts are too shallow spreads its noise over
// the whole spectrum).
TEST(VocoderDsp, BandsThatWantNothingStayQuietWhileTheirNeighboursAreFilled) {
  const BandEnergies e = band_energies_through(0.5f, noise(48000 * 3, 6, 0.2f));
  const std::vector<double>& e_in = e.in;
  const std::vector<double>& e_out = e.out;
  const VocoderDsp& dsp = e.dsp;
  for (int k = kBands - 2; k < kBands; ++k) {
    ASSERT_GT(dsp.centre[k] / 0.5f, kHighestHz);
    EXPECT_LT(e_out[k], e_in[k] - 30.0) << "band at " << dsp.centre[k] << " Hz";
  }
  // Where the wanted envelope lies inside the bank, the bands carry the
  // energy the input had an octave up (between bands k + 3 and k + 4;
  // the lower half, away from the top edge of the bank).
  const double octave = std::log(2.0) / std::log(dsp.centre[1] / dsp.centre[0]);
  const int step = static_cast<int>(octave);
  const double frac = octave - step;
  for (int k = 2; k < kBands / 2; ++k) {
    const double wanted = e_in[k + step] + frac * (e_in[k + step + 1] - e_in[k + step]);
    EXPECT_NEAR(e_out[k], wanted, 3.0) << "band at " << dsp.centre[k] << " Hz";
  }
}

TEST(VocoderDsp, SilenceStaysSilentAndDryWetZeroIsTheInput) {
  VocoderDsp dsp = vocoder_new(kRate);
  const std::vector<float> silent = render(dsp, 2.5f, 1.0f, std::vector<float>(48000, 0.0f));
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float s) { return s == 0.0f; }));
  const std::vector<float> in = noise(4096, 3, 0.3f);
  VocoderDsp dry = vocoder_new(kRate);
  EXPECT_EQ(render(dry, 3.0f, 0.0f, in), in);
}

TEST(VocoderDsp, ResetForgetsTheBands) {
  const std::vector<float> loud = noise(8192, 4, 0.5f);
  const std::vector<float> probe = noise(2048, 5, 0.1f);
  VocoderDsp used = vocoder_new(kRate), fresh = vocoder_new(kRate);
  render(used, 1.7f, 0.6f, loud);
  vocoder_reset(used);
  render(fresh, 1.7f, 0.6f, std::vector<float>(512, 0.0f));
  fresh.noise = used.noise;  // the carrier noise runs on; compare what the input makes
  for (int k = 0; k < kBands; ++k) {
    EXPECT_EQ(used.envelope[k], 0.0f);
    EXPECT_EQ(used.carrier_envelope[k], 0.0f);
    EXPECT_EQ(used.analysis1.y1[k], 0.0f);
  }
  vocoder_reset(fresh);
  EXPECT_EQ(render(used, 1.7f, 0.6f, probe), render(fresh, 1.7f, 0.6f, probe));
}

TEST(VocoderTexts, ShiftAndPercent) {
  EXPECT_EQ(format_param_value(kSpectralShift, 0.5), "0.50");
  EXPECT_EQ(format_param_value(kDryWet, 1.0), "100%");
  EXPECT_EQ(format_param_value(kDryWet, 0.25), "25%");
  // Whole percentages where the product x 100 is off the grid in binary.
  EXPECT_EQ(format_param_value(kDryWet, 0.3), "30%");
  EXPECT_EQ(format_param_value(kDryWet, 0.29), "29%");
  struct Case {
    uint32_t id;
    const char* text;
    std::optional<double> want;
  };
  const Case cases[] = {{kSpectralShift, "2", 2.0},
                        {kSpectralShift, " 1.5x ", 1.5},
                        {kDryWet, "25%", 0.25},
                        {kDryWet, " 100 % ", 1.0},
                        {kDryWet, "0.3", 0.3},
                        {kDryWet, "%", std::nullopt},
                        {kSpectralShift, "two", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_param_text(c.id, c.text), c.want) << c.text;
}

TEST(VocoderPresets, BadFilesFailWithTheirMessagesAndChangeNothing) {
  VocoderShared shared;
  set_param(shared.params, kSpectralShift, 2.0, false);
  testing_presets::bad_presets_fail_and_change_nothing("vocoder", shared, load_preset);
}

TEST(VocoderPresets, ASavedPresetLoadsBackAndMissingRowsTakeTheirDefaults) {
  testing_presets::presets_round_trip<VocoderShared>("vocoder", save_preset, load_preset);
}

}  // namespace
}  // namespace orvane::vocoder
