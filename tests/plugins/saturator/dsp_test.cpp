// The saturator's sound: the half-band filters' response, the curves and
// their antiderivatives, bit-exact bypass, the triode's even harmonics
// without DC, aliasing of a fully driven 9 kHz sine, and reset.
#include "plugins/saturator/dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>
#include <random>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "plugins/saturator/halfband_iir.h"

namespace orvane::saturator {
namespace {

constexpr double kPi = std::numbers::pi;

// Level in dB (from the mean power) of the decimator's output for a sine at f (a fraction of
// the doubled rate), after the filter has settled.
double decimated_level_db(double f) {
  HalfbandDownsampler down(kSharpHalfband);
  double power = 0.0;
  int count = 0;
  for (int n = 0; n < 60000; ++n) {
    const double y = down.process(std::sin(2.0 * kPi * f * (2 * n)), std::sin(2.0 * kPi * f * (2 * n + 1)));
    if (n < 20000) continue;
    power += y * y;
    ++count;
  }
  return 10.0 * std::log10(std::max(2.0 * power / count, 1e-30));
}

TEST(SaturatorHalfband, PassesTheBandAndStopsWhatWouldFoldIntoIt) {
  struct Case {
    double f;
    double min_db, max_db;
  };
  const Case cases[] = {
      {0.01, -0.05, 0.05},      {0.1, -0.05, 0.05},   {0.2, -0.05, 0.05},   {0.21875, -0.05, 0.05},
      {0.28125, -200.0, -90.0}, {0.3, -200.0, -90.0}, {0.4, -200.0, -90.0}, {0.49, -200.0, -90.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    const double db = decimated_level_db(c.f);
    EXPECT_GE(db, c.min_db);
    EXPECT_LE(db, c.max_db);
  }
}

TEST(SaturatorHalfband, InterpolatorKeepsTheSignalAndLeavesNoImage) {
  // A 0.4 (of the host rate) sine: its image sits at 0.6 of the host rate,
  // 0.3 of the doubled one. Correlate the doubled-rate output with both.
  HalfbandUpsampler up(kSharpHalfband);
  const double f = 0.4;
  double s_sig = 0, c_sig = 0, s_img = 0, c_img = 0;
  int count = 0;
  for (int n = 0; n < 40000; ++n) {
    const auto [y0, y1] = up.process(std::sin(2.0 * kPi * f * n));
    if (n < 20000) continue;
    for (int k = 0; k < 2; ++k) {
      const double y = k == 0 ? y0 : y1;
      const double t = 2.0 * n + k;
      s_sig += y * std::sin(kPi * f * t);
      c_sig += y * std::cos(kPi * f * t);
      s_img += y * std::sin(2.0 * kPi * (0.5 - f / 2.0) * t);
      c_img += y * std::cos(2.0 * kPi * (0.5 - f / 2.0) * t);
      ++count;
    }
  }
  EXPECT_NEAR(2.0 * std::hypot(s_sig, c_sig) / count, 1.0, 0.01);
  EXPECT_LT(20.0 * std::log10(2.0 * std::hypot(s_img, c_img) / count), -80.0);
}

// Every curve: f(0) is 0 (the triode's rest point included), full scale stays
// full scale, and F' = f, which the anti-aliasing relies on.
TEST(SaturatorCurves, AntiderivativesMatchTheCurves) {
  struct Curve {
    const char* name;
    double (*f)(double, double);
    double (*F)(double, double);
  };
  const Curve curves[] = {{"triode", triode_curve, triode_antiderivative},
                          {"class AB", class_ab_curve, class_ab_antiderivative},
                          {"class B", class_b_curve, class_b_antiderivative}};
  for (const Curve& c : curves) {
    for (double a : {0.01, 0.3, 1.0}) {
      SCOPED_TRACE(::testing::Message() << c.name << " amount " << a);
      EXPECT_NEAR(c.f(0.0, a), 0.0, 1e-12);
      EXPECT_NEAR(c.f(1.0, a), 1.0, 1e-12);
      for (double x : {-1.7, -0.9, -0.35, -0.05, 0.07, 0.31, 0.8, 1.4}) {
        const double h = 1e-5;
        const double slope = (c.F(x + h, a) - c.F(x - h, a)) / (2.0 * h);
        EXPECT_NEAR(slope, c.f(x, a), 1e-6) << "x " << x;
      }
    }
  }
  // The triode is asymmetric, class AB symmetric.
  EXPECT_GT(std::fabs(triode_curve(0.5, 1.0) + triode_curve(-0.5, 1.0)), 0.05);
  EXPECT_DOUBLE_EQ(class_ab_curve(0.5, 1.0), -class_ab_curve(-0.5, 1.0));
  // Class B passes nothing inside its zone.
  EXPECT_EQ(class_b_curve(0.15, 1.0), 0.0);
}

std::vector<float> sine(double hz, double rate, size_t n, double amplitude) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / rate));
  return v;
}

// Runs a whole signal through one channel in blocks of 256.
std::vector<float> render(SaturatorDsp& dsp, const SaturatorSettings& s, const std::vector<float>& in) {
  std::vector<float> out(in.size());
  for (size_t i = 0; i < in.size(); i += 256) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(256, in.size() - i));
    saturator_process_channel(dsp, 0, s, in.data() + i, out.data() + i, n);
    saturator_end_block(dsp, s);
  }
  return out;
}

TEST(SaturatorDsp, AllAmountsZeroPassTheInputBitForBit) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1.5f, 1.5f);
  std::vector<float> in(4096);
  for (float& x : in) x = d(rng);
  for (float mix : {1.0f, 0.37f, 0.0f}) {
    SaturatorDsp dsp = new_dsp_defaults(48000.0);
    const std::vector<float> out = render(dsp, {0.0f, 0.0f, 0.0f, mix}, in);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(float)), 0) << "mix " << mix;
  }
}

// Magnitudes of one exactly periodic stretch (whole cycles, no window).
std::vector<float> spectrum(const float* x, uint32_t n) {
  FftProcessor fft(n);
  std::vector<float> mag(n / 2);
  fft_forward(fft, x, n, mag.data(), n / 2);
  return mag;
}

double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

// The triode alone and with the stages after it (which shape its lopsided
// output into an offset of their own) at full and partial settings.
TEST(SaturatorDsp, TriodeAddsEvenHarmonicsAndNoDc) {
  constexpr double kRate = 48000.0;
  struct Case {
    const char* name;
    SaturatorSettings s;
  };
  const Case cases[] = {{"triode", {1.0f, 0.0f, 0.0f, 1.0f}},
                        {"triode and AB", {0.5f, 0.3f, 0.0f, 1.0f}},
                        {"triode and B", {1.0f, 0.0f, 1.0f, 1.0f}},
                        {"all three, mixed", {0.5f, 0.3f, 0.6f, 0.8f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaturatorDsp dsp = new_dsp_defaults(kRate);
    const std::vector<float> out = render(dsp, c.s, sine(1000.0, kRate, 96000, 0.8));
    // The last 4800 samples: 100 whole cycles, bins of 10 Hz.
    const float* tail = out.data() + out.size() - 4800;
    const std::vector<float> mag = spectrum(tail, 4800);
    const double fundamental = mag[100];
    EXPECT_GT(db(mag[200] / fundamental), -30.0) << "second harmonic";
    EXPECT_GT(db(mag[400] / fundamental), -60.0) << "fourth harmonic";
    double mean = 0.0;
    for (size_t i = out.size() - 48000; i < out.size(); ++i) mean += out[i];
    mean /= 48000.0;
    EXPECT_LT(db(std::fabs(mean)), -80.0) << "DC " << mean;
  }
}

TEST(SaturatorDsp, AFullyDrivenNineKilohertzSineAliasesFortyDecibelsDown) {
  constexpr double kRate = 48000.0;
  struct Case {
    const char* name;
    SaturatorSettings s;
  };
  const Case cases[] = {{"triode", {1.0f, 0.0f, 0.0f, 1.0f}},       {"class AB", {0.0f, 1.0f, 0.0f, 1.0f}},
                        {"class B", {0.0f, 0.0f, 1.0f, 1.0f}},      {"triode and AB", {1.0f, 1.0f, 0.0f, 1.0f}},
                        {"triode and B", {1.0f, 0.0f, 1.0f, 1.0f}}, {"AB and B", {0.0f, 1.0f, 1.0f, 1.0f}},
                        {"all three", {1.0f, 1.0f, 1.0f, 1.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaturatorDsp dsp = new_dsp_defaults(kRate);
    const std::vector<float> out = render(dsp, c.s, sine(9000.0, kRate, 48000, 1.0));
    // 4800 samples hold 900 whole cycles: the fundamental at bin 900, its
    // harmonics below Nyquist at 1800; every other bin but DC is an alias.
    const std::vector<float> mag = spectrum(out.data() + out.size() - 4800, 4800);
    const double fundamental = mag[900];
    double worst = 0.0;
    size_t worst_bin = 0;
    for (size_t k = 1; k < mag.size(); ++k) {
      if (k == 900 || k == 1800) continue;
      if (mag[k] > worst) {
        worst = mag[k];
        worst_bin = k;
      }
    }
    EXPECT_LT(db(worst / fundamental), -40.0) << "at " << worst_bin * 10 << " Hz";
  }
}

// A plain one-sample-at-a-time rendering of the chain with the textbook
// anti-aliasing quotient (H(x) − H(x₋₁)) / (x − x₋₁) of the exposed
// antiderivatives. The signal runs in blocks of `block` samples, block b
// gliding from the settings of block b − 1 (of `start` for the first) to
// blocks[b]: host sample i of a block of n at (i + 1)/n of the way, both
// ends of a quotient taken at that sample's amount; a stage whose amount is
// 0 at both ends of a block is out of the path, and a block with every stage
// out passes its input.
std::vector<float> reference_render(const std::vector<SaturatorSettings>& blocks, size_t block, SaturatorSettings start,
                                    const std::vector<float>& in, double rate) {
  HalfbandUpsampler up(kSharpHalfband), up2(kWideHalfband);
  HalfbandDownsampler down2(kWideHalfband), down(kSharpHalfband);
  const double dc_pole = new_dsp_defaults(rate).dc_pole;
  struct Stage {
    double (*f)(double, double);
    double (*F)(double, double);
    double x1 = 0.0;
    double run(double x, double amount) {
      const double dx = x - x1;
      const double mid = 0.5 * (x + x1);
      const double y = std::fabs(dx) < 1e-7
                           ? (1.0 - amount) * mid + amount * f(mid, amount)
                           : ((1.0 - amount) * 0.5 * (x * x - x1 * x1) + amount * (F(x, amount) - F(x1, amount))) / dx;
      x1 = x;
      return y;
    }
  };
  Stage triode{triode_curve, triode_antiderivative};
  Stage class_ab{class_ab_curve, class_ab_antiderivative};
  Stage class_b{class_b_curve, class_b_antiderivative};
  double dc_x1 = 0.0, dc_y1 = 0.0;
  std::vector<float> out(in.size());
  SaturatorSettings from = start;
  for (size_t first = 0, b = 0; first < in.size(); first += block, ++b) {
    const SaturatorSettings to = blocks[std::min(b, blocks.size() - 1)];
    const size_t n = std::min(block, in.size() - first);
    const bool tri_in = from.triode != 0.0f || to.triode != 0.0f;
    const bool ab_in = from.class_ab != 0.0f || to.class_ab != 0.0f;
    const bool b_in = from.class_b != 0.0f || to.class_b != 0.0f;
    if (!tri_in) dc_x1 = dc_y1 = 0.0;
    auto at = [&](float a, float z, double t) { return a + (static_cast<double>(z) - a) * t; };
    for (size_t i = first; i < first + n; ++i) {
      const double t = static_cast<double>(i - first + 1) / static_cast<double>(n);
      const auto [h0, h1] = up.process(in[i]);
      const auto [u0, u1] = up2.process(h0);
      const auto [u2, u3] = up2.process(h1);
      const double os[4] = {u0, u1, u2, u3};
      double mixed[4];
      for (int k = 0; k < 4; ++k) {
        double w = os[k];
        if (tri_in)
          w = triode.run(w, at(from.triode, to.triode, t));
        else
          triode.x1 = w;
        if (ab_in)
          w = class_ab.run(w, at(from.class_ab, to.class_ab, t));
        else
          class_ab.x1 = w;
        if (b_in)
          w = class_b.run(w, at(from.class_b, to.class_b, t));
        else
          class_b.x1 = w;
        if (tri_in) {
          const double y = w - dc_x1 + dc_pole * dc_y1;
          dc_x1 = w;
          dc_y1 = y;
          w = y;
        }
        const double mix = at(from.mix, to.mix, t);
        mixed[k] = os[k] + mix * (w - os[k]);
      }
      const double d0 = down2.process(mixed[0], mixed[1]);
      const float wet = static_cast<float>(down.process(d0, down2.process(mixed[2], mixed[3])));
      // With every stage out, the input itself (the filters run on).
      out[i] = tri_in || ab_in || b_in ? wet : in[i];
    }
    from = to;
  }
  return out;
}

// The same for settings that hold still.
std::vector<float> reference_render(const SaturatorSettings& s, const std::vector<float>& in, double rate) {
  return reference_render({s}, in.size(), s, in, rate);
}

// Renders in blocks of the given length, the settings in place from the
// start (no glide from the defaults).
std::vector<float> render_in_blocks(SaturatorDsp& dsp, const SaturatorSettings& s, const std::vector<float>& in,
                                    size_t block) {
  saturator_end_block(dsp, s);
  std::vector<float> out(in.size());
  for (size_t i = 0; i < in.size(); i += block) {
    const uint32_t n = static_cast<uint32_t>(std::min(block, in.size() - i));
    saturator_process_channel(dsp, 0, s, in.data() + i, out.data() + i, n);
    saturator_end_block(dsp, s);
  }
  return out;
}

// Settings that hold still: the output is the textbook chain's, and does not
// depend on how the host cuts the signal into blocks (the engine works
// through its own chunks and vector lanes, whose seams must not show).
TEST(SaturatorDsp, MatchesTheTextbookChainWhateverTheBlockLength) {
  constexpr double kRate = 48000.0;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  std::vector<float> in(6000);
  for (size_t i = 0; i < in.size(); ++i) {
    // A loud chord with noise, then a held level (steps smaller than the
    // anti-aliasing's limit), then silence.
    if (i < 4000) {
      in[i] = static_cast<float>(0.7 * std::sin(2.0 * kPi * 220.0 * i / kRate) +
                                 0.4 * std::sin(2.0 * kPi * 3100.0 * i / kRate)) +
              noise(rng);
    } else if (i < 5000) {
      in[i] = -0.45f;
    } else {
      in[i] = 0.0f;
    }
  }
  const SaturatorSettings settings[] = {{0.6f, 0.0f, 0.0f, 1.0f},
                                        {0.0f, 0.8f, 0.0f, 0.7f},
                                        {0.0f, 0.0f, 0.9f, 1.0f},
                                        {1.0f, 1.0f, 1.0f, 1.0f},
                                        {0.3f, 0.5f, 0.4f, 0.25f}};
  for (const SaturatorSettings& s : settings) {
    SCOPED_TRACE(::testing::Message() << "triode " << s.triode << " AB " << s.class_ab << " B " << s.class_b << " mix "
                                      << s.mix);
    const std::vector<float> expected = reference_render(s, in, kRate);
    SaturatorDsp whole = new_dsp_defaults(kRate);
    const std::vector<float> in_one = render_in_blocks(whole, s, in, in.size());
    double worst = 0.0;
    for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::fabs(double(in_one[i]) - expected[i]));
    EXPECT_LT(worst, 1e-5);
    for (size_t block : {1, 3, 63, 64, 65, 500}) {
      SaturatorDsp dsp = new_dsp_defaults(kRate);
      EXPECT_EQ(render_in_blocks(dsp, s, in, block), in_one) << "blocks of " << block;
    }
  }
}

// Settings moving every block (stages switching in and out, amounts and
// dry/wet gliding): the engine computes the constants of a glide two host
// samples at a time and carries the anti-aliasing memory across its chunks;
// the result is still the textbook chain's.
TEST(SaturatorDsp, GlidingSettingsMatchTheTextbookChain) {
  constexpr double kRate = 44100.0;
  std::vector<float> in(9000);
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<float>(0.8 * std::sin(2.0 * kPi * 180.0 * i / kRate) +
                               0.3 * std::sin(2.0 * kPi * 2500.0 * i / kRate));
  const SaturatorSettings start{0.0f, 0.0f, 0.0f, 1.0f};
  std::vector<SaturatorSettings> blocks;
  for (int b = 0; b < 50; ++b) {
    const float p = 0.37f * static_cast<float>(b);
    blocks.push_back({b % 7 < 2 ? 0.0f : 0.5f + 0.5f * std::sin(p), b % 5 == 0 ? 0.0f : 0.5f + 0.5f * std::cos(p),
                      b % 9 < 3 ? 0.0f : 0.5f + 0.5f * std::sin(2.0f * p), 0.5f + 0.5f * std::cos(0.7f * p)});
  }
  for (size_t block : {size_t{1}, size_t{7}, size_t{130}, size_t{181}}) {
    SCOPED_TRACE(::testing::Message() << "blocks of " << block);
    const std::vector<float> expected = reference_render(blocks, block, start, in, kRate);
    SaturatorDsp dsp = new_dsp_defaults(kRate);
    saturator_end_block(dsp, start);
    std::vector<float> out(in.size());
    for (size_t first = 0, b = 0; first < in.size(); first += block, ++b) {
      const SaturatorSettings& s = blocks[std::min(b, blocks.size() - 1)];
      const uint32_t n = static_cast<uint32_t>(std::min(block, in.size() - first));
      saturator_process_channel(dsp, 0, s, in.data() + first, out.data() + first, n);
      saturator_end_block(dsp, s);
    }
    double worst = 0.0;
    for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::fabs(double(out[i]) - expected[i]));
    EXPECT_LT(worst, 1e-5);
  }
}

TEST(SaturatorDsp, ResetStartsOverLikeAFreshState) {
  constexpr double kRate = 44100.0;
  const std::vector<float> loud = sine(220.0, kRate, 8192, 1.0);
  const std::vector<float> probe = sine(3000.0, kRate, 2048, 0.5);
  const SaturatorSettings s{0.7f, 0.4f, 0.6f, 0.8f};
  SaturatorDsp used = new_dsp_defaults(kRate);
  render(used, s, loud);
  used = new_dsp_defaults(used.sample_rate);
  SaturatorDsp fresh = new_dsp_defaults(kRate);
  const std::vector<float> a = render(used, s, probe);
  const std::vector<float> b = render(fresh, s, probe);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace orvane::saturator
