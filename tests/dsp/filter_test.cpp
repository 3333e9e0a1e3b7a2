// The shared Filter front end: every one of the thirty types at every host
// rate, subtype and drive (responses at DC, cutoff and Nyquist; bounded
// output under per-sample modulation), type changes between every pair of
// types, reset, and the absence of allocation after building.
#include "common/dsp/filters/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

using T = FilterType;
using orvane::testhost::AllocWatch;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kRates[] = {32000.0f, 44100.0f, 48000.0f, 96000.0f};
constexpr FilterSubtype kSubtypes[] = {FilterSubtype::Clean,      FilterSubtype::MildDrive, FilterSubtype::HeavyDrive,
                                       FilterSubtype::Asymmetric, FilterSubtype::SoftClip,  FilterSubtype::SineSat,
                                       FilterSubtype::Ojd};
constexpr float kDrives[] = {0.0f, 0.5f, 1.0f};

struct Lcg {
  uint32_t state = 12345;
  float next() {  // uniform in [−1, 1)
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
  }
};

// The owner's per-sample step: record the settings, retarget over one sample.
void retarget(Filter& f, float cutoff, float resonance) {
  filter_set_cutoff(f, cutoff);
  filter_set_resonance(f, resonance);
  filter_set_params(f, 1, cutoff, resonance);
}

// ---------------------------------------------------------------- the table

// Small-signal slope of the drive shaper on either side of 0: g·x/max(g, 1)
// for every curve, the asymmetric curve's negative half at g/2.
struct Slopes {
  double positive, negative;
};
Slopes shaper_slopes(FilterSubtype s, float drive) {
  double k = 0.0;
  switch (s) {
    case FilterSubtype::Clean: return {1.0, 1.0};
    case FilterSubtype::MildDrive: k = 2; break;
    case FilterSubtype::HeavyDrive: k = 8; break;
    case FilterSubtype::Asymmetric: k = 4; break;
    case FilterSubtype::SoftClip: k = 4; break;
    case FilterSubtype::SineSat: k = 6; break;
    case FilterSubtype::Ojd: k = 3; break;
  }
  const double g = 1.0 + k * drive;
  const double p = g / std::max(g, 1.0);
  if (s != FilterSubtype::Asymmetric) return {p, p};
  return {p, 0.5 * g / std::max(0.5 * g, 1.0)};
}

// The output divisor each kind applies after its core.
double kind_divisor(FilterKind kind, float drive) {
  switch (kind) {
    case FilterKind::Comb:
    case FilterKind::Allpass:
    case FilterKind::Biquad:
    case FilterKind::TrapezoidalSvf:
    case FilterKind::TriPole: return std::max(1.0 + 4.0 * drive, 1.0);
    case FilterKind::DiodeLadder: return std::max(1.0 + 3.0 * drive, 1.0);
    default: return 1.0;
  }
}

const double kA = std::pow(10.0, 6.0 / 40.0);  // shelf midpoint at +6 dB
const double kA2 = kA * kA;                    // +6 dB
constexpr double kComb = -1.0;                 // marks a gain the comb computes from its delay
constexpr double kSkip = kNan;                 // a gain not checked

struct Row {
  T type;
  float resonance;             // during the response probes
  float gain_db;               // during the response probes
  double dc, cutoff, nyquist;  // gains with Clean and drive 0
  double tolerance;            // absolute, on a gain of 1 (scaled by larger gains)
  double bound;                // largest |output| in the modulated sweep, for |input| ≤ 1
};

// At resonance (Q) 0.7: a second-order section gives 0.7 at its cutoff, two in
// series 0.49, the peak 2·0.7. The ladders are probed at resonance 0, where
// four poles give a quarter at the cutoff; the sweep bounds are the largest
// steady gains over resonance 0.01..10 and ±12 dB with room for the
// transients of modulation.
const Row kRows[] = {
    {T::Off, 0.7f, 0.0f, 1.0, 1.0, 1.0, 0.01, 1.0},
    {T::Lp24, 0.7f, 0.0f, 1.0, 0.49, 0.0, 0.01, 400.0},
    {T::Bp24, 0.7f, 0.0f, 0.0, 0.49, 0.0, 0.01, 400.0},
    {T::Hp24, 0.7f, 0.0f, 0.0, 0.49, 1.0, 0.01, 400.0},
    {T::Notch, 0.7f, 0.0f, 1.0, 0.0, 1.0, 0.01, 16.0},
    {T::Peak, 0.7f, 0.0f, 1.0, 1.4, 1.0, 0.01, 80.0},
    {T::CombPlus, 0.7f, 0.0f, kComb, kComb, kComb, 0.01, 4000.0},
    {T::CombMinus, 0.7f, 0.0f, kComb, kComb, kComb, 0.01, 4000.0},
    {T::Allpass, 0.7f, 0.0f, 1.0, 1.0, 1.0, 0.01, 20.0},
    {T::DiodeLadder, 0.0f, 0.0f, 1.0, 0.25, 0.0, 0.08, 100.0},
    {T::Lp12, 0.7f, 0.0f, 1.0, 0.7, 0.0, 0.01, 20.0},
    {T::Hp12, 0.7f, 0.0f, 0.0, 0.7, 1.0, 0.01, 20.0},
    {T::Bp12, 0.7f, 0.0f, 0.0, 1.0, 0.0, 0.01, 4.0},
    {T::LowShelf, 0.7f, 6.0f, kA2, kA, 1.0, 0.01, 16.0},
    {T::HighShelf, 0.7f, 6.0f, 1.0, kA, kA2, 0.01, 16.0},
    {T::Bell, 0.7f, 6.0f, 1.0, kA2, 1.0, 0.01, 16.0},
    {T::Notch12, 0.7f, 0.0f, 1.0, 0.0, 1.0, 0.01, 4.0},
    {T::VintageLadder, 0.0f, 0.0f, 1.0, 0.25, 0.0, 0.08, 100.0},
    {T::SvfLp, 0.7f, 0.0f, 1.0, 0.7, 0.0, 0.01, 20.0},
    {T::SvfHp, 0.7f, 0.0f, 0.0, 0.7, 1.0, 0.01, 20.0},
    {T::SvfBp, 0.7f, 0.0f, 0.0, 0.7, 0.0, 0.01, 20.0},
    {T::SvfNotch, 0.7f, 0.0f, 1.0, 0.0, 1.0, 0.01, 4.0},
    {T::SvfPeak, 0.7f, 0.0f, 1.0, 1.4, 1.0, 0.01, 40.0},
    {T::SvfAllpass, 0.7f, 0.0f, 1.0, 1.0, 1.0, 0.01, 4.0},
    // The trapezoidal family's bell and shelves move by A = 10^(gain/40).
    {T::SvfBell, 0.7f, 6.0f, 1.0, kA, 1.0, 0.01, 16.0},
    {T::SvfLowShelf, 0.7f, 6.0f, kA, std::hypot(1.0, (kA - 1.0) * 0.7), 1.0, 0.01, 16.0},
    {T::SvfHighShelf, 0.7f, 6.0f, 1.0, std::hypot(kA, (kA - 1.0) * 0.7), kA, 0.01, 16.0},
    // Tri-pole: a low-pass with unity DC gain at every resonance.
    {T::TriPole, 0.7f, 0.0f, 1.0, kSkip, 0.0, 0.06, 10.0},
    // Sample-and-hold at the cutoff latches a tone at the cutoff at one phase
    // only; its gain there depends on that phase.
    {T::SampleHold, 0.7f, 0.0f, 1.0, kSkip, 0.0, 0.01, 1.0},
    {T::Notch24, 0.7f, 0.0f, 1.0, 0.0, 1.0, 0.01, 8.0},
};

// The comb at delay D = period samples: 1/(1 ∓ fb·e^(−iωD)), with e^(−iωD)
// = 1 at DC and at the cutoff and (−1)^D at Nyquist.
double comb_gain(T type, float resonance, int period, bool nyquist) {
  const double fb = std::min(std::max(0.95 * resonance, 0.0), 0.999);
  const double sign = type == T::CombMinus ? -1.0 : 1.0;
  const double turn = nyquist && period % 2 == 1 ? -1.0 : 1.0;
  return 1.0 / (1.0 - sign * fb * turn);
}

enum class Probe { Dc, Cutoff, Nyquist };

// The gain of a filter for a small probe (amplitude 1e-3, where every curve
// is linear), retargeted before every sample, after 16 periods of settling,
// measured by correlation over 8 whole periods.
double measure_gain(Filter f, Probe probe, int period, float cutoff, float resonance) {
  constexpr double kAmp = 1e-3;
  const int settle = 16 * period;
  const int span = 8 * period;
  const double w = 2.0 * M_PI / period;
  double s = 0.0, c = 0.0;
  for (int n = 0; n < settle + span; ++n) {
    double x = kAmp;
    if (probe == Probe::Cutoff) x = kAmp * std::sin(w * n);
    if (probe == Probe::Nyquist) x = n % 2 ? -kAmp : kAmp;
    retarget(f, cutoff, resonance);
    const double y = filter_process(f, static_cast<float>(x));
    if (n < settle) continue;
    if (probe == Probe::Dc) s += y;
    if (probe == Probe::Nyquist) s += n % 2 ? -y : y;
    if (probe == Probe::Cutoff) {
      s += y * std::sin(w * n);
      c += y * std::cos(w * n);
    }
  }
  if (probe == Probe::Cutoff) return 2.0 * std::hypot(s, c) / span / kAmp;
  return std::fabs(s) / span / kAmp;
}

// One case per host rate, so ctest spreads the table over its workers.
class FilterTypeTable : public ::testing::TestWithParam<float> {};

std::string label(T type) { return std::string(filter_type_label(type)); }

// Every output of every type, subtype and drive curve stays finite and
// bounded while cutoff (20 Hz to 20 kHz and back, past Nyquist at 32 kHz),
// resonance (0.01 to 10) and gain (±12 dB) move on every sample.
TEST_P(FilterTypeTable, ModulatedOutputStaysFiniteAndBounded) {
  const float rate = GetParam();
  constexpr int kLength = 8192;
  for (const Row& row : kRows) {
    for (FilterSubtype subtype : kSubtypes) {
      for (float drive : kDrives) {
        Filter f = filter_new(row.type, rate);
        filter_set_subtype(f, subtype);
        filter_set_drive(f, drive);
        filter_set_feedback_drive(f, drive);
        Lcg noise;
        double worst = 0.0;
        for (int n = 0; n < kLength; ++n) {
          const double u = double(n) / kLength;
          const double up_down = u < 0.5 ? 2.0 * u : 2.0 - 2.0 * u;
          const double v = std::fmod(3.0 * u, 1.0);
          const double res_up_down = v < 0.5 ? 2.0 * v : 2.0 - 2.0 * v;
          const auto cutoff = static_cast<float>(20.0 * std::pow(1000.0, up_down));
          const auto resonance = static_cast<float>(0.01 * std::pow(1000.0, res_up_down));
          filter_set_gain_db(f, static_cast<float>(12.0 * std::sin(4.0 * M_PI * u)));
          retarget(f, cutoff, resonance);
          const float x = 0.5f * noise.next() + 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * n / rate));
          const float y = filter_process(f, x);
          ASSERT_TRUE(std::isfinite(y)) << label(row.type) << ", subtype " << int(subtype) << ", drive " << drive
                                        << ", sample " << n;
          worst = std::max(worst, double(std::fabs(y)));
        }
        EXPECT_LE(worst, row.bound) << label(row.type) << ", subtype " << int(subtype) << ", drive " << drive;
      }
    }
  }
}

// DC, cutoff and Nyquist gains at three cutoffs (20 Hz, fs/48 and fs/6),
// through every subtype and drive at fs/48 and a clean and two driven
// settings at the others: the type's response times the shaper's
// small-signal slope over the kind's output divisor.
TEST_P(FilterTypeTable, GainsAtDcCutoffAndNyquist) {
  const float rate = GetParam();
  const int low_period = static_cast<int>(rate / 20.0f);
  for (const Row& row : kRows) {
    const FilterKind kind = filter_kind_of(row.type);
    const bool shaped = row.type != T::Off && kind != FilterKind::SampleHold;
    for (int period : {low_period, 48, 6}) {
      const float cutoff = rate / static_cast<float>(period);
      std::vector<std::pair<FilterSubtype, float>> settings;
      if (period == 48) {
        for (FilterSubtype s : kSubtypes) {
          for (float d : kDrives) settings.emplace_back(s, d);
        }
      } else {
        settings = {{FilterSubtype::Clean, 0.0f}, {FilterSubtype::Asymmetric, 0.5f}, {FilterSubtype::HeavyDrive, 1.0f}};
      }
      // The direct-form-I sections (all-pass, biquads, notch 24) run in
      // single precision as specified; with poles this close to z = 1 (20 Hz,
      // r = 2e-4 at 96 kHz) their rounding is amplified by about
      // 1/(1 + a1 + a2), some 10^5: a few percent at the cutoff and up to
      // 15 % at DC (the all-pass, whose exact DC gain is 1 for any
      // coefficients, shows the rounding alone).
      const bool direct_form = kind == FilterKind::Allpass || kind == FilterKind::Biquad || kind == FilterKind::Notch24;
      const bool coarse = period == low_period && direct_form;
      for (auto [subtype, drive] : settings) {
        Filter f = filter_new(row.type, rate);
        filter_set_subtype(f, subtype);
        filter_set_drive(f, drive);
        filter_set_gain_db(f, row.gain_db);
        const Slopes slope = shaped ? shaper_slopes(subtype, drive) : Slopes{1.0, 1.0};
        const double scale = 1.0 / kind_divisor(kind, shaped ? drive : 0.0f);
        const double tone_slope = 0.5 * (slope.positive + slope.negative);
        const struct {
          Probe probe;
          double gain;
          double slope;
        } probes[] = {
            {Probe::Dc, row.dc == kComb ? comb_gain(row.type, row.resonance, period, false) : row.dc, slope.positive},
            {Probe::Cutoff, row.cutoff == kComb ? comb_gain(row.type, row.resonance, period, false) : row.cutoff,
             tone_slope},
            {Probe::Nyquist, row.nyquist == kComb ? comb_gain(row.type, row.resonance, period, true) : row.nyquist,
             tone_slope},
        };
        for (const auto& p : probes) {
          if (std::isnan(p.gain)) continue;
          const double tolerance = !coarse ? row.tolerance : p.probe == Probe::Dc ? 0.2 : 0.06;
          const double expected = p.gain * p.slope * scale;
          EXPECT_NEAR(measure_gain(f, p.probe, period, cutoff, row.resonance), expected,
                      tolerance * std::max(1.0, expected))
              << label(row.type) << ", cutoff " << cutoff << " Hz, probe " << int(p.probe) << ", subtype "
              << int(subtype) << ", drive " << drive;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HostRates, FilterTypeTable, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<float>& info) {
                           return std::to_string(static_cast<int>(info.param)) + "Hz";
                         });

TEST(FilterTypeTable, CoversEveryTypeOnce) {
  ASSERT_EQ(std::size(kRows), kFilterTypeCodes.size());
  for (size_t i = 0; i < kFilterTypeCodes.size(); ++i) EXPECT_EQ(kRows[i].type, kFilterTypeCodes[i]);
}

// ---------------------------------------------------------------- construction and kinds

TEST(Filter, TypesMapToTheirKindsAndDefaults) {
  for (T t : kFilterTypeCodes) {
    const Filter f = filter_new(t, 44100.0f);
    EXPECT_EQ(f.kind(), filter_kind_of(t));
    EXPECT_EQ(filter_type(f), t);
    const bool comb_or_allpass = f.kind() == FilterKind::Comb || f.kind() == FilterKind::Allpass;
    EXPECT_EQ(filter_cutoff(f), comb_or_allpass ? 1000.0f : 20000.0f) << int(t);
    const bool ladder = f.kind() == FilterKind::DiodeLadder || f.kind() == FilterKind::VintageLadder;
    const float resonance = f.kind() == FilterKind::Comb                   ? 0.5f
                            : ladder || f.kind() == FilterKind::SampleHold ? 0.0f
                                                                           : 0.7f;
    EXPECT_EQ(filter_resonance(f), resonance) << int(t);
    EXPECT_EQ(filter_drive(f), 0.0f);
    EXPECT_EQ(filter_subtype(f), FilterSubtype::Clean);
  }
  EXPECT_EQ(filter_kind_of(T::Notch24), FilterKind::Notch24);
  EXPECT_EQ(filter_kind_of(T::SvfHighShelf), FilterKind::TrapezoidalSvf);
  // Only a cast makes another value; it is built as the byte's fallback type.
  EXPECT_EQ(filter_type(filter_new(static_cast<T>(200), 48000.0f)), T::Lp24);
}

// Owners that refresh per block pass the block length; 0 counts as 1.
TEST(Filter, RampOfZeroSamplesActsAsOne) {
  for (T t : {T::Lp24, T::CombPlus, T::Allpass, T::Bell}) {
    Filter a = filter_new(t, 48000.0f);
    Filter b = a;
    for (int i = 0; i < 64; ++i) {
      const float cutoff = 3000.0f + 50.0f * float(i);
      filter_set_params(a, 0, cutoff, 2.0f);
      filter_set_params(b, 1, cutoff, 2.0f);
      const float x = std::sin(0.3f * float(i));
      ASSERT_EQ(filter_process(a, x), filter_process(b, x)) << int(t);
    }
  }
}

// ---------------------------------------------------------------- change of type

bool kind_has_resonance(FilterKind k) { return k != FilterKind::SampleHold; }
bool kind_has_drive(FilterKind k) { return k != FilterKind::SampleHold; }
bool kind_has_gain(FilterKind k) {
  return k == FilterKind::DrivenSvf || k == FilterKind::Comb || k == FilterKind::Biquad ||
         k == FilterKind::TrapezoidalSvf;
}
bool kind_has_feedback_drive(FilterKind k) { return k == FilterKind::DiodeLadder || k == FilterKind::VintageLadder; }

// Every ordered pair of types: cutoff, Q and drive (and gain, feedback drive
// and subtype where both kinds have them) come across, and the new filter
// runs on without NaN.
TEST(Filter, EveryTypeChangeKeepsTheSettingsWithoutNan) {
  for (T from : kFilterTypeCodes) {
    for (T to : kFilterTypeCodes) {
      Filter f = filter_new(from, 48000.0f);
      filter_set_gain_db(f, 3.0f);
      filter_set_drive(f, 0.4f);
      filter_set_feedback_drive(f, 0.3f);
      filter_set_subtype(f, FilterSubtype::SoftClip);
      Lcg noise;
      for (int i = 0; i < 32; ++i) {
        retarget(f, 1234.0f, 0.9f);
        filter_process(f, noise.next());
      }
      const FilterKind a = f.kind();
      const FilterKind b = filter_kind_of(to);
      filter_set_type(f, to);
      ASSERT_EQ(filter_type(f), to);
      ASSERT_EQ(f.kind(), b);
      const std::string where = std::string(filter_type_label(from)) + " -> " + std::string(filter_type_label(to));
      EXPECT_EQ(filter_cutoff(f), 1234.0f) << where;
      EXPECT_EQ(filter_resonance(f), kind_has_resonance(a) && kind_has_resonance(b) ? 0.9f : 0.0f) << where;
      const bool drive_carried = kind_has_drive(a) && kind_has_drive(b) && (a == b || b != FilterKind::Notch24);
      EXPECT_EQ(filter_drive(f), drive_carried ? 0.4f : 0.0f) << where;
      EXPECT_EQ(filter_gain_db(f), kind_has_gain(a) && kind_has_gain(b) ? 3.0f : 0.0f) << where;
      EXPECT_EQ(filter_feedback_drive(f), kind_has_feedback_drive(a) && kind_has_feedback_drive(b) ? 0.3f : 0.0f)
          << where;
      EXPECT_EQ(filter_subtype(f),
                kind_has_drive(a) && kind_has_drive(b) ? FilterSubtype::SoftClip : FilterSubtype::Clean)
          << where;
      for (int i = 0; i < 256; ++i) {
        retarget(f, 1234.0f, 0.9f);
        ASSERT_TRUE(std::isfinite(filter_process(f, noise.next()))) << where << " at " << i;
      }
    }
  }
}

TEST(Filter, ChangeWithinAKindKeepsTheSignalState) {
  Filter a = filter_new(T::Lp24, 48000.0f);
  Lcg noise;
  for (int i = 0; i < 100; ++i) {
    retarget(a, 800.0f, 2.0f);
    filter_process(a, noise.next());
  }
  Filter b = a;
  filter_set_type(a, T::Hp24);
  std::get<SvfDriveFilter>(b.state).filter_type = T::Hp24;
  for (int i = 0; i < 100; ++i) {
    retarget(a, 800.0f, 2.0f);
    retarget(b, 800.0f, 2.0f);
    const float x = noise.next();
    ASSERT_EQ(filter_process(a, x), filter_process(b, x));
  }
  // Comb+ to Comb- keeps the echoes in the line, now subtracted.
  Filter c = filter_new(T::CombPlus, 48000.0f);
  retarget(c, 1000.0f, 1.0f);
  filter_process(c, 1.0f);
  filter_set_type(c, T::CombMinus);
  float echo = 0.0f;
  for (int i = 1; i <= 48; ++i) {
    retarget(c, 1000.0f, 1.0f);
    echo = filter_process(c, 0.0f);
  }
  EXPECT_NEAR(echo, -0.95f, 1e-6f);
}

TEST(Filter, NewKindStartsAtItsTargets) {
  Filter f = filter_new(T::Lp24, 48000.0f);
  retarget(f, 2500.0f, 1.5f);
  filter_set_type(f, T::Lp12);
  const BiquadFilter& q = std::get<BiquadFilter>(f.state);
  BiquadFilter reference = biquad_new(T::Lp12, 48000.0f);
  biquad_set_params(reference, 1, 2500.0f, 1.5f);
  biquad_process(reference, 0.0f);
  EXPECT_EQ(q.b0, reference.b0);
  EXPECT_EQ(q.a1, reference.a1);
  EXPECT_EQ(q.a2, reference.a2);
  EXPECT_EQ(q.x1, 0.0f);

  // Into Notch 24 the drive stays 0, and it comes back as 0.
  Filter d = filter_new(T::Lp24, 48000.0f);
  filter_set_drive(d, 0.5f);
  filter_set_type(d, T::Notch24);
  EXPECT_EQ(filter_drive(d), 0.0f);
  filter_set_type(d, T::Lp24);
  EXPECT_EQ(filter_drive(d), 0.0f);

  // Into sample-and-hold only the cutoff comes; it starts empty.
  Filter s = filter_new(T::Bell, 48000.0f);
  retarget(s, 24000.0f, 3.0f);
  filter_process(s, 0.7f);
  filter_set_type(s, T::SampleHold);
  const auto& h = std::get<SampleHoldFilter>(s.state);
  EXPECT_EQ(h.cutoff, 24000.0f);
  EXPECT_EQ(h.held, 0.0f);
  EXPECT_EQ(h.phase, 0.5f);  // the one sample of 0.0 the change runs
}

TEST(Filter, SampleAndHoldRates) {
  Filter f = filter_new(T::SampleHold, 48000.0f);
  EXPECT_EQ(filter_process(f, 1.0f), 0.0f);  // no rate before the first update
  retarget(f, 24000.0f, 0.0f);               // latches every second sample
  std::vector<float> out;
  for (int i = 0; i < 6; ++i) out.push_back(filter_process(f, float(i + 1)));
  EXPECT_EQ(out, (std::vector<float>{0, 2, 2, 4, 4, 6}));
  for (float c : {0.5f, 0.0f, -3.0f}) {
    retarget(f, c, 0.0f);
    EXPECT_EQ(std::get<SampleHoldFilter>(f.state).rate, 1.0f / 48000.0f) << c;
  }
  retarget(f, kNan, 0.0f);  // keeps the last rate
  EXPECT_EQ(std::get<SampleHoldFilter>(f.state).rate, 1.0f / 48000.0f);
  filter_reset(f);
  EXPECT_EQ(std::get<SampleHoldFilter>(f.state).held, 0.0f);
  EXPECT_EQ(std::get<SampleHoldFilter>(f.state).phase, 0.0f);
}

// ---------------------------------------------------------------- reset, copies, allocation

TEST(Filter, ResetSilencesEveryKindAndKeepsTheResponse) {
  for (T t : kFilterTypeCodes) {
    Filter f = filter_new(t, 48000.0f);
    Filter fresh_state = f;
    Lcg noise;
    for (int i = 0; i < 500; ++i) {
      retarget(f, 900.0f, 0.8f);
      filter_process(f, noise.next());
    }
    filter_reset(f);
    for (int i = 0; i < 64; ++i) {
      retarget(f, 900.0f, 0.8f);
      ASSERT_EQ(filter_process(f, 0.0f), 0.0f) << filter_type_label(t) << " at " << i;
    }
    EXPECT_EQ(filter_type(f), t);
    EXPECT_EQ(filter_cutoff(f), 900.0f);
    (void)fresh_state;
  }
}

TEST(Filter, CopiesAreIndependent) {
  Filter a = filter_new(T::CombPlus, 48000.0f);
  retarget(a, 1000.0f, 1.0f);
  filter_process(a, 1.0f);
  Filter b = a;
  for (int i = 1; i < 48; ++i) {
    retarget(a, 1000.0f, 1.0f);
    retarget(b, 1000.0f, 1.0f);
    filter_process(a, 0.0f);
    filter_process(b, 0.0f);
  }
  filter_reset(a);
  retarget(a, 1000.0f, 1.0f);
  retarget(b, 1000.0f, 1.0f);
  EXPECT_EQ(filter_process(a, 0.0f), 0.0f);
  EXPECT_NEAR(filter_process(b, 0.0f), 0.95f, 1e-6f);
}

// Once built (with its comb line reserved), a filter changes type through
// all thirty types, retargets, processes and resets without allocating; the
// comb kinds reuse the one line.
TEST(Filter, NoAllocationAfterBuilding) {
  Filter f = filter_new(T::Lp24, 96000.0f);
  filter_reserve_comb_line(f);
  const float* line = f.spare_comb_line.data();
  Lcg noise;
  AllocWatch::begin_counting();
  for (int round = 0; round < 2; ++round) {
    for (T t : kFilterTypeCodes) {
      filter_set_type(f, t);
      for (int i = 0; i < 32; ++i) {
        retarget(f, 300.0f + 100.0f * float(i), 1.0f);
        filter_process(f, noise.next());
      }
      filter_reset(f);
    }
  }
  EXPECT_EQ(AllocWatch::end_counting(), 0u) << AllocWatch::mechanism();
  filter_set_type(f, T::CombMinus);
  EXPECT_EQ(std::get<CombFilter>(f.state).buffer.data(), line);
}

// A line reserved for a higher rate serves a comb of any lower rate: the comb
// uses the line its own rate gives and sounds exactly like a comb whose line
// was made for that rate, and retyping into it takes the reserved storage (no
// allocation, no free).
TEST(Filter, CombOnALineReservedForAHigherRateSoundsLikeAPlainComb) {
  for (const float rate : {44100.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    Filter plain = filter_new(T::Lp24, rate);
    filter_set_type(plain, T::CombMinus);
    Filter reserved = filter_new(T::Lp24, rate);
    filter_reserve_comb_line(reserved, 192000.0f);
    const float* storage = reserved.spare_comb_line.data();
    AllocWatch::begin_counting();
    filter_set_type(reserved, T::CombMinus);
    AllocWatch::end_counting();
    EXPECT_EQ(AllocWatch::allocations(), 0u) << AllocWatch::mechanism();
    EXPECT_EQ(AllocWatch::frees(), 0u) << AllocWatch::mechanism();
    const auto& comb = std::get<CombFilter>(reserved.state);
    EXPECT_EQ(comb.buffer.data(), storage);
    EXPECT_EQ(comb.buffer.size(), comb_line_length(rate));
    // Low cutoffs, so the delay reaches far into the line.
    Lcg noise;
    for (int i = 0; i < 20000; ++i) {
      const float cutoff = 25.0f + 400.0f * static_cast<float>(i % 1000) / 1000.0f;
      retarget(plain, cutoff, 0.9f);
      retarget(reserved, cutoff, 0.9f);
      const float x = noise.next();
      ASSERT_EQ(filter_process(plain, x), filter_process(reserved, x)) << i;
    }
  }
}

}  // namespace
}  // namespace orvane::dsp
