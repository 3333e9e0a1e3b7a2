// The diode ladder, vintage ladder, trapezoidal state-variable family,
// three-pole and 24 dB notch kinds of the shared Filter, and the stereo
// filter-pair updates.
//
// Responses are measured the way a listener meets them: a sine (or DC, or the
// alternating Nyquist signal) is run until the filter has settled, and the
// output is fitted by least squares. The measured gains are compared with
// each kind's transfer function, derived on paper from its difference
// equations (small signals, where tanh is the identity) and evaluated here in
// double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/dsp/filters/filter.h"
#include "common/dsp/filters/filter_diode_ladder.h"
#include "common/dsp/filters/filter_drive.h"
#include "common/dsp/filters/filter_notch24.h"
#include "common/dsp/filters/filter_pair.h"
#include "common/dsp/filters/filter_svf_family.h"
#include "common/dsp/filters/filter_three_pole.h"
#include "common/dsp/filters/filter_vintage_ladder.h"

namespace orvane::dsp {
namespace {

using Complex = std::complex<double>;

constexpr std::array<float, 4> kRates = {32000.0f, 44100.0f, 48000.0f, 96000.0f};
constexpr std::array<FilterSubtype, 7> kSubtypes = {
    FilterSubtype::Clean,    FilterSubtype::MildDrive, FilterSubtype::HeavyDrive, FilterSubtype::Asymmetric,
    FilterSubtype::SoftClip, FilterSubtype::SineSat,   FilterSubtype::Ojd,
};
constexpr std::array<float, 3> kDrives = {0.0f, 0.5f, 1.0f};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

std::string subtype_name(FilterSubtype s) { return std::to_string(static_cast<int>(s)); }

// The clamped cutoff ratio every kind but the vintage ladder uses.
double clamped_ratio(double cutoff, double rate) { return std::clamp(cutoff / rate, 0.0001, 0.4999); }

// ---------------------------------------------------------------------------
// Measurement

enum class Probe { Dc, Sine, Nyquist };

// Steady-state gain of `step` (one sample in, one out) for an input of
// amplitude `amp`: DC (mean output over the window), a sine at `freq`
// (least-squares fit of a·sin + b·cos) or the alternating Nyquist signal
// (correlation with ±1). The filter runs `settle` samples first.
double measure_gain(const std::function<float(float)>& step, Probe probe, double freq, double rate, double amp,
                    size_t settle, size_t window) {
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0, sum = 0;
  for (size_t i = 0; i < settle + window; ++i) {
    double in;
    double s = 0, c = 0;
    switch (probe) {
      case Probe::Dc: in = amp; break;
      case Probe::Nyquist: in = (i % 2 == 0) ? amp : -amp; break;
      case Probe::Sine:
      default: {
        const double ph = 2.0 * M_PI * std::fmod(freq * static_cast<double>(i) / rate, 1.0);
        s = std::sin(ph);
        c = std::cos(ph);
        in = amp * s;
        break;
      }
    }
    const double y = step(static_cast<float>(in));
    if (i < settle) continue;
    switch (probe) {
      case Probe::Dc: sum += y; break;
      case Probe::Nyquist: sum += (i % 2 == 0) ? y : -y; break;
      case Probe::Sine:
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
        break;
    }
  }
  if (probe != Probe::Sine) return std::fabs(sum / static_cast<double>(window)) / amp;
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det;
  const double b = (yc * ss - ys * sc) / det;
  return std::hypot(a, b) / amp;
}

// Long enough for the slowest filter here to settle: 40 periods of the
// cutoff, at least 0.15 s.
size_t settle_samples(double cutoff, double rate) {
  return static_cast<size_t>(rate * std::max(0.15, 40.0 / std::max(cutoff, 1.0)));
}
// Long enough for modes that die away by `radius` per sample (to e^−12), at
// least settle_samples, at most 10 s.
size_t settle_for_radius(double radius, double cutoff, double rate) {
  const double need = 12.0 / std::max(1.0 - radius, 1e-9);
  return std::max(settle_samples(cutoff, rate), static_cast<size_t>(std::min(need, rate * 10.0)));
}
size_t window_samples(Probe probe, double freq, double rate) {
  if (probe != Probe::Sine) return static_cast<size_t>(rate * 0.02);
  return static_cast<size_t>(rate * std::max(0.05, 8.0 / freq));
}

// z on the unit circle at freq (DC: 1, Nyquist: −1).
Complex unit_z(Probe probe, double freq, double rate) {
  if (probe == Probe::Dc) return 1.0;
  if (probe == Probe::Nyquist) return -1.0;
  return std::polar(1.0, 2.0 * M_PI * freq / rate);
}

// The one-pole s ← s + g·(x − s) as a transfer function.
Complex one_pole(double g, Complex z) { return g / (1.0 - (1.0 - g) / z); }

struct ResponsePoint {
  Probe probe;
  double freq;  // Hz, for Probe::Sine
};

std::string probe_name(const ResponsePoint& p) {
  switch (p.probe) {
    case Probe::Dc: return "DC";
    case Probe::Nyquist: return "Nyquist";
    default: return std::to_string(p.freq) + " Hz";
  }
}

// Deterministic test material: a saw, noise and a few clicks, peak `peak`.
std::vector<float> rough_signal(size_t n, float rate, float peak, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> x(n);
  float phase = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    phase += 110.0f / rate;
    if (phase >= 1.0f) phase -= 1.0f;
    float v = 0.5f * (2.0f * phase - 1.0f) + 0.35f * noise(rng);
    if (i % 4801 == 0) v = 1.0f;
    if (i % 7919 == 0) v = -1.0f;
    x[i] = peak * v / 0.85f;
    x[i] = std::clamp(x[i], -peak, peak);
  }
  return x;
}

// Cutoff of a per-sample sweep, 20 Hz → 20 kHz → 20 Hz exponentially.
float sweep_cutoff(size_t i, size_t n) {
  const double t = static_cast<double>(i) / static_cast<double>(n);
  const double up = t < 0.5 ? 2.0 * t : 2.0 - 2.0 * t;
  return static_cast<float>(20.0 * std::pow(1000.0, up));
}

// ---------------------------------------------------------------------------
// The five kinds behind one face, for the behaviours they share.

struct DiodeKind {
  using F = DiodeLadderFilter;
  static F make(float rate) { return diode_ladder_new(rate); }
  static void retune(F& f, float cutoff, float res) {
    f.cutoff = cutoff;
    f.resonance = res;
    diode_ladder_set_params(f);
  }
  static float process(F& f, float x) { return diode_ladder_process(f, x); }
  static void reset(F& f) { diode_ladder_reset(f); }
  static void forget_coefficients(F& f) { f.coef_key.cutoff = kNaN; }
  static void configure(F& f, FilterSubtype s, float drive) {
    f.subtype = s;
    f.drive = drive;
    f.feedback_drive = drive;
  }
  static std::vector<float> resonances() { return {0.0f, 0.5f, 1.0f, 3.0f, 10.0f, -1.0f}; }
  // Every stage moves toward a tanh of a value within ±1 and starts at 0.
  static float bound(float /*peak*/, float /*res*/) { return 1.0f; }
};

struct VintageKind {
  using F = VintageLadderFilter;
  static F make(float rate) { return vintage_ladder_new(rate); }
  static void retune(F& f, float cutoff, float res) {
    f.cutoff = cutoff;
    f.resonance = res;
    vintage_ladder_set_params(f);
  }
  static float process(F& f, float x) { return vintage_ladder_process(f, x); }
  static void reset(F& f) { vintage_ladder_reset(f); }
  static void forget_coefficients(F& f) { f.coef_key.cutoff = kNaN; }
  static void configure(F& f, FilterSubtype s, float drive) {
    f.subtype = s;
    f.drive = drive;
    f.feedback_drive = drive;
  }
  static std::vector<float> resonances() { return {0.0f, 0.5f, 0.9f, 0.9925f, 2.0f, -1.0f}; }
  // Near Nyquist the ladder self-oscillates at full resonance; its tanh
  // stages (scaled by 1/70) hold that oscillation near ±11.
  static float bound(float peak, float /*res*/) { return 16.0f + peak; }
};

template <FilterTypeCode Type>
struct SvfKind {
  using F = TrapezoidalSvfFilter;
  static F make(float rate) {
    F f = trapezoidal_svf_new(Type, rate);
    f.gain_db = 12.0f;  // only the bell and shelves read it
    return f;
  }
  static void retune(F& f, float cutoff, float res) {
    f.cutoff = cutoff;
    f.resonance = res;
    trapezoidal_svf_set_params(f);
  }
  static float process(F& f, float x) { return svf_process(f, x); }
  static void reset(F& f) { trapezoidal_svf_reset(f); }
  static void forget_coefficients(F& f) { f.coef_key.cutoff = kNaN; }
  static void configure(F& f, FilterSubtype s, float drive) {
    f.subtype = s;
    f.drive = drive;
  }
  static std::vector<float> resonances() { return {0.01f, 0.1f, 0.7f, 3.0f, 10.0f}; }
  // Linear and stable: the peak gain is at most 2·Q (the peak type) times
  // the shelf or bell factor; a swept, rough input may overshoot that.
  static float bound(float peak, float res) { return 4.0f * std::max(res, 1.0f) * 2.0f * peak + peak; }
};

struct TriPoleKind {
  using F = TriPoleFilter;
  static F make(float rate) { return tripole_new(rate); }
  static void retune(F& f, float cutoff, float res) {
    f.cutoff = cutoff;
    f.resonance = res;
    tripole_set_params(f);
  }
  static float process(F& f, float x) { return tripole_process(f, x); }
  static void reset(F& f) { tripole_reset(f); }
  static void forget_coefficients(F& f) { f.coef_key.cutoff = kNaN; }
  static void configure(F& f, FilterSubtype s, float drive) {
    f.subtype = s;
    f.drive = drive;
  }
  static std::vector<float> resonances() { return {0.0f, 0.7f, 2.0f, 5.0f, 10.0f, -1.0f}; }
  // Each stage is a convex mix of its input and itself; the first stage's
  // input is the shaped sample plus a feedback held within ±1.
  static float bound(float peak, float /*res*/) { return peak + 1.0f; }
};

struct Notch24Kind {
  using F = Notch24Filter;
  static F make(float rate) { return notch24_new(rate); }
  static void retune(F& f, float cutoff, float res) {
    f.cutoff = cutoff;
    f.resonance = res;
    notch24_set_params(f);
  }
  static float process(F& f, float x) { return notch24_process(f, x); }
  static void reset(F& f) { notch24_reset(f); }
  static void forget_coefficients(F& f) { f.coef_key.cutoff = kNaN; }
  static void configure(F& f, FilterSubtype s, float drive) {
    f.subtype = s;
    f.drive = drive;
  }
  static std::vector<float> resonances() { return {0.001f, 0.01f, 0.7f, 3.0f, 10.0f}; }
  // Unit gain away from the notches; a biquad pair retuned on every sample
  // overshoots on a rough input (up to about 6 times its peak here).
  static float bound(float peak, float /*res*/) { return 8.0f * peak; }
};

template <typename Kind>
class FilterKindContract : public ::testing::Test {};

using Kinds = ::testing::Types<DiodeKind, VintageKind, SvfKind<FilterTypeCode::SvfLp>, SvfKind<FilterTypeCode::SvfHp>,
                               SvfKind<FilterTypeCode::SvfBp>, SvfKind<FilterTypeCode::SvfNotch>,
                               SvfKind<FilterTypeCode::SvfPeak>, SvfKind<FilterTypeCode::SvfAllpass>,
                               SvfKind<FilterTypeCode::SvfBell>, SvfKind<FilterTypeCode::SvfLowShelf>,
                               SvfKind<FilterTypeCode::SvfHighShelf>, TriPoleKind, Notch24Kind>;
TYPED_TEST_SUITE(FilterKindContract, Kinds);

// Every rate, resonance, subtype and drive, with the cutoff retuned on every
// sample across 20 Hz..20 kHz (above Nyquist at 32 kHz) and a rough input
// peaking at 2: every output finite and within the kind's bound.
TYPED_TEST(FilterKindContract, FiniteAndBoundedUnderPerSampleSweep) {
  using Kind = TypeParam;
  constexpr float kPeak = 2.0f;
  for (const float rate : kRates) {
    const size_t n = static_cast<size_t>(rate * 0.4f);
    const std::vector<float> input = rough_signal(n, rate, kPeak, 7);
    for (const float res : Kind::resonances()) {
      for (const FilterSubtype sub : kSubtypes) {
        for (const float drive : kDrives) {
          auto f = Kind::make(rate);
          Kind::configure(f, sub, drive);
          const float bound = Kind::bound(kPeak, res);
          float worst = 0.0f;
          size_t bad = n;
          for (size_t i = 0; i < n; ++i) {
            Kind::retune(f, sweep_cutoff(i, n), res);
            const float y = Kind::process(f, input[i]);
            if (!std::isfinite(y) || std::fabs(y) > bound) {
              bad = i;
              worst = y;
              break;
            }
            worst = std::max(worst, std::fabs(y));
          }
          EXPECT_EQ(bad, n) << "rate " << rate << " res " << res << " subtype " << subtype_name(sub) << " drive "
                            << drive << ": output " << worst << " at cutoff " << sweep_cutoff(bad, n) << ", bound "
                            << bound;
        }
      }
    }
  }
}

// After a reset the filter answers exactly like a fresh one with the same
// settings: no state survives, and the coefficients stay (the reset filter
// gets no new set_params call).
TYPED_TEST(FilterKindContract, ResetClearsEveryStateButKeepsCoefficients) {
  using Kind = TypeParam;
  const float rate = 48000.0f;
  const std::vector<float> noise = rough_signal(4000, rate, 1.5f, 3);
  const std::vector<float> probe = rough_signal(2000, rate, 0.8f, 11);
  for (const FilterSubtype sub : {FilterSubtype::Clean, FilterSubtype::Ojd}) {
    auto used = Kind::make(rate);
    Kind::configure(used, sub, 0.3f);
    for (size_t i = 0; i < noise.size(); ++i) {
      Kind::retune(used, sweep_cutoff(i, noise.size()), 0.7f);
      (void)Kind::process(used, noise[i]);
    }
    Kind::retune(used, 900.0f, 0.7f);
    (void)Kind::process(used, 1.0f);
    Kind::reset(used);

    auto fresh = Kind::make(rate);
    Kind::configure(fresh, sub, 0.3f);
    Kind::retune(fresh, 900.0f, 0.7f);
    for (size_t i = 0; i < probe.size(); ++i) {
      const float a = Kind::process(used, probe[i]);
      const float b = Kind::process(fresh, probe[i]);
      ASSERT_TRUE(same_bits(a, b)) << "sample " << i << ": " << a << " vs " << b;
    }
    // And silence after a reset is exact silence.
    Kind::reset(used);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(Kind::process(used, 0.0f), 0.0f);
  }
}

// The coefficients are recomputed only when the settings change; whatever
// changes (cutoff only, resonance only, both, nothing), the result is bit for
// bit that of a filter that recomputes on every call.
TYPED_TEST(FilterKindContract, CachedCoefficientsMatchRecomputedOnes) {
  using Kind = TypeParam;
  struct Pattern {
    const char* name;
    std::function<float(size_t)> cutoff;
    std::function<float(size_t)> res;
  };
  const std::vector<Pattern> patterns = {
      {"static", [](size_t) { return 1200.0f; }, [](size_t) { return 0.7f; }},
      {"cutoff moves", [](size_t i) { return sweep_cutoff(i, 6000); }, [](size_t) { return 0.7f; }},
      {"resonance moves", [](size_t) { return 1200.0f; },
       [](size_t i) { return 0.2f + 0.6f * static_cast<float>((i / 7) % 5); }},
      {"both, in steps", [](size_t i) { return 300.0f * static_cast<float>(1 + (i / 50) % 9); },
       [](size_t i) { return 0.3f * static_cast<float>(1 + (i / 30) % 4); }},
  };
  const float rate = 44100.0f;
  const std::vector<float> input = rough_signal(6000, rate, 1.0f, 5);
  for (const Pattern& p : patterns) {
    auto cached = Kind::make(rate);
    auto recomputed = Kind::make(rate);
    for (size_t i = 0; i < input.size(); ++i) {
      Kind::retune(cached, p.cutoff(i), p.res(i));
      Kind::forget_coefficients(recomputed);
      Kind::retune(recomputed, p.cutoff(i), p.res(i));
      const float a = Kind::process(cached, input[i]);
      const float b = Kind::process(recomputed, input[i]);
      ASSERT_TRUE(same_bits(a, b)) << p.name << ", sample " << i << ": " << a << " vs " << b;
    }
  }
}

// ---------------------------------------------------------------------------
// Shared shapes of the kind-specific tables

// Output of a filter configured with (subtype, drive) equals the output of
// the same filter with Clean and drive 0, fed the shaped input, divided by
// the kind's own divisor: the drive compensation comes on top of the
// shaper's.
template <typename Kind>
void expect_output_divisor(float drive, float divisor) {
  const float rate = 48000.0f;
  const std::vector<float> input = rough_signal(3000, rate, 1.2f, 21);
  for (const FilterSubtype sub : kSubtypes) {
    auto driven = Kind::make(rate);
    auto clean = Kind::make(rate);
    driven.subtype = sub;
    driven.drive = drive;
    Kind::retune(driven, 2500.0f, 0.6f);
    Kind::retune(clean, 2500.0f, 0.6f);
    for (size_t i = 0; i < input.size(); ++i) {
      const float y = Kind::process(driven, input[i]);
      const float ref = Kind::process(clean, filter_drive_shape(input[i], sub, drive)) / divisor;
      ASSERT_TRUE(same_bits(y, ref)) << "subtype " << subtype_name(sub) << ", sample " << i << ": " << y << " vs "
                                     << ref;
    }
  }
}

// Two filters that differ only in a setting the kind must treat as another
// value (a clamp, a floor, an unread field) give the same output bit for bit.
template <typename Kind>
void expect_same_output(typename Kind::F a, typename Kind::F b, const std::string& what) {
  const std::vector<float> input = rough_signal(4000, a.sample_rate, 0.9f, 17);
  for (size_t i = 0; i < input.size(); ++i) {
    const float ya = Kind::process(a, input[i]);
    const float yb = Kind::process(b, input[i]);
    ASSERT_TRUE(same_bits(ya, yb)) << what << ", sample " << i << ": " << ya << " vs " << yb;
  }
}

// Response table check against a transfer function: small input so every
// tanh is the identity.
void expect_response(const std::function<float(float)>& step, const std::function<Complex(Complex)>& model,
                     const std::vector<ResponsePoint>& points, double rate, size_t settle, double amp, double rel_tol,
                     double abs_tol, const std::string& what, const std::function<void()>& reset = nullptr) {
  for (const ResponsePoint& p : points) {
    if (reset) reset();
    const double measured =
        measure_gain(step, p.probe, p.freq, rate, amp, settle, window_samples(p.probe, p.freq, rate));
    const double expected = std::abs(model(unit_z(p.probe, p.freq, rate)));
    EXPECT_NEAR(measured, expected, rel_tol * expected + abs_tol)
        << what << " at " << probe_name(p) << " (" << 20.0 * std::log10(std::max(measured, 1e-12)) << " dB vs "
        << 20.0 * std::log10(std::max(expected, 1e-12)) << " dB)";
  }
}

// ---------------------------------------------------------------------------
// Diode ladder

TEST(DiodeLadderFilter, FreshFilterIsSilentUntilSetParams) {
  DiodeLadderFilter f = diode_ladder_new(48000.0f);
  for (const float x : {1.0f, -0.5f, 3.0f, 0.25f}) EXPECT_EQ(diode_ladder_process(f, x), 0.0f);
  diode_ladder_set_params(f);
  float y = 0.0f;
  for (int i = 0; i < 10; ++i) y = diode_ladder_process(f, 0.5f);
  EXPECT_GT(y, 0.1f);
}

// A constant input settles where every stage equals the ladder input.
TEST(DiodeLadderFilter, ConstantInputSettlesAtTheLadderFixedPoint) {
  struct Case {
    float rate, cutoff, res, expected, tol;
  };
  const Case cases[] = {
      {48000.0f, 1000.0f, 0.0f, std::tanh(0.5f), 1e-5f},  // no feedback: tanh(u)
      {32000.0f, 200.0f, 0.0f, std::tanh(0.5f), 1e-5f},
      {96000.0f, 15000.0f, 0.0f, std::tanh(0.5f), 1e-5f},
      {48000.0f, 1000.0f, 1.0f, 0.1044f, 1e-4f},  // k = 3.8
  };
  for (const Case& c : cases) {
    DiodeLadderFilter f = diode_ladder_new(c.rate);
    f.cutoff = c.cutoff;
    f.resonance = c.res;
    diode_ladder_set_params(f);
    float y = 0.0f;
    for (size_t i = 0; i < settle_samples(c.cutoff, c.rate) * 4; ++i) y = diode_ladder_process(f, 0.5f);
    EXPECT_NEAR(y, c.expected, c.tol) << "rate " << c.rate << " cutoff " << c.cutoff << " res " << c.res;
  }
}

// Small signals: four one-poles with g = 1 − e^(−2πr) in a loop with gain
// k' = k·(1 + 4·feedback_drive) and one sample of delay,
// H = P⁴ / (1 + k'·z⁻¹·P⁴), k' held to ½·((2 − g)/g)⁴.
TEST(DiodeLadderFilter, SmallSignalResponseMatchesLadderModel) {
  struct Setting {
    float res, feedback_drive;
  };
  // Loop gains 0, 1.9, 3.42 (with feedback drive) and 3.42: all below the
  // 4 where the ladder starts to oscillate.
  const Setting settings[] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.3f, 0.5f}, {0.9f, 0.0f}};
  for (const float rate : kRates) {
    for (const float cutoff : {40.0f, 700.0f, 6000.0f, 20000.0f}) {
      for (const Setting s : settings) {
        DiodeLadderFilter f = diode_ladder_new(rate);
        f.cutoff = cutoff;
        f.resonance = s.res;
        f.feedback_drive = s.feedback_drive;
        diode_ladder_set_params(f);
        const double r = clamped_ratio(cutoff, rate);
        const double g = 1.0 - std::exp(-2.0 * M_PI * r);
        const double limit = 0.5 * std::pow((2.0 - g) / g, 4);
        const double k = std::min(3.8 * s.res * (1.0 + 4.0 * s.feedback_drive), limit);
        const auto model = [&](Complex z) {
          const Complex p4 = std::pow(one_pole(g, z), 4);
          return p4 / (1.0 + k * p4 / z);
        };
        const double fc = r * rate;
        std::vector<ResponsePoint> points = {{Probe::Dc, 0}, {Probe::Sine, fc}, {Probe::Nyquist, 0}};
        if (fc < 0.2 * rate) points.push_back({Probe::Sine, 2.0 * fc});
        expect_response([&](float x) { return diode_ladder_process(f, x); }, model, points, rate,
                        settle_samples(fc, rate), 1e-3, 0.01, 2e-4,
                        "rate " + std::to_string(rate) + " cutoff " + std::to_string(cutoff) + " res " +
                            std::to_string(s.res) + " fb " + std::to_string(s.feedback_drive),
                        [&] { diode_ladder_reset(f); });
      }
    }
  }
}

// Above a loop gain of 4 (resonance ≈ 1.05) the ladder rings on by itself
// near its cutoff after one click; the tanh stages hold the tone below 1.
// Below, the click dies away.
TEST(DiodeLadderFilter, SelfOscillatesAboveUnityLoopGainWithBoundedAmplitude) {
  struct Case {
    float rate, cutoff, res;
    bool oscillates;
  };
  const Case cases[] = {
      {48000.0f, 100.0f, 1.5f, true},   {48000.0f, 1000.0f, 3.0f, true}, {44100.0f, 500.0f, 10.0f, true},
      {96000.0f, 1000.0f, 10.0f, true}, {32000.0f, 400.0f, 10.0f, true}, {48000.0f, 1000.0f, 0.9f, false},
      {96000.0f, 100.0f, 0.5f, false},
  };
  for (const Case& c : cases) {
    DiodeLadderFilter f = diode_ladder_new(c.rate);
    f.cutoff = c.cutoff;
    f.resonance = c.res;
    diode_ladder_set_params(f);
    (void)diode_ladder_process(f, 1.0f);
    const size_t skip = static_cast<size_t>(c.rate * 2.0f), window = static_cast<size_t>(c.rate * 0.5f);
    double sum2 = 0.0, peak = 0.0;
    int crossings = 0;
    float prev = 0.0f;
    for (size_t i = 0; i < skip + window; ++i) {
      const float y = diode_ladder_process(f, 0.0f);
      if (i >= skip) {
        sum2 += static_cast<double>(y) * y;
        peak = std::max(peak, static_cast<double>(std::fabs(y)));
        if ((prev < 0.0f) != (y < 0.0f)) ++crossings;
      }
      prev = y;
    }
    const double rms = std::sqrt(sum2 / static_cast<double>(window));
    const std::string what =
        "rate " + std::to_string(c.rate) + " cutoff " + std::to_string(c.cutoff) + " res " + std::to_string(c.res);
    if (c.oscillates) {
      EXPECT_GT(rms, 0.04) << what;
      EXPECT_LE(peak, 0.5) << what;
      const double freq = crossings / 2.0 / (static_cast<double>(window) / c.rate);
      EXPECT_NEAR(freq, c.cutoff, 0.15 * c.cutoff) << what;
    } else {
      EXPECT_LT(peak, 1e-6) << what;
    }
  }
}

// The delayed loop would ring at Nyquist near the top cutoffs (a 20 kHz
// cutoff at 48 kHz from resonance 0.5 on); with the loop gain held, a click
// dies away there at every resonance below self-oscillation.
TEST(DiodeLadderFilter, NoNyquistBuzzNearTheTop) {
  struct Setting {
    float res, feedback_drive;
  };
  for (const float rate : kRates) {
    for (const float cutoff : {0.2f * rate, 0.3f * rate, 0.45f * rate, 20000.0f}) {
      for (const Setting s : {Setting{0.5f, 0.0f}, Setting{1.0f, 0.0f}, Setting{0.3f, 0.5f}}) {
        DiodeLadderFilter f = diode_ladder_new(rate);
        f.cutoff = cutoff;
        f.resonance = s.res;
        f.feedback_drive = s.feedback_drive;
        diode_ladder_set_params(f);
        (void)diode_ladder_process(f, 1.0f);
        float tail = 1.0f;
        for (int i = 0; i < 20000; ++i) tail = std::fabs(diode_ladder_process(f, 0.0f));
        EXPECT_LT(tail, 1e-6f) << "rate " << rate << " cutoff " << cutoff << " res " << s.res << " fb "
                               << s.feedback_drive;
      }
    }
  }
}

TEST(DiodeLadderFilter, CutoffAboveTheClampActsAsTheClamp) {
  for (const float rate : kRates) {
    DiodeLadderFilter above = diode_ladder_new(rate), at = diode_ladder_new(rate);
    above.cutoff = 1.5f * rate;
    at.cutoff = 0.5f * rate;
    above.resonance = at.resonance = 0.8f;
    diode_ladder_set_params(above);
    diode_ladder_set_params(at);
    EXPECT_NEAR(above.g, 1.0 - std::exp(-2.0 * M_PI * 0.4999), 1e-6);
    EXPECT_NEAR(above.g, 0.9568f, 1e-4f);
    expect_same_output<DiodeKind>(above, at, "1.5 times the rate at " + std::to_string(rate));
  }
}

TEST(DiodeLadderFilter, DriveOneDividesByFourOnTopOfTheShaper) {
  expect_output_divisor<DiodeKind>(1.0f, 4.0f);
  expect_output_divisor<DiodeKind>(0.5f, 2.5f);
}

// ---------------------------------------------------------------------------
// Vintage ladder

// acr at the halved, clamped cutoff ratio: the resonance compensation.
double vintage_acr(double cutoff, double rate) {
  const double f = 0.5 * std::clamp(cutoff / rate, 0.00001, 0.49);
  return -3.9364 * f * f + 1.8409 * f + 0.9968;
}

TEST(VintageLadderFilter, FreshFilterIsReadyAtTwentyKilohertz) {
  VintageLadderFilter f = vintage_ladder_new(48000.0f);
  const auto step = [&](float x) { return vintage_ladder_process(f, x); };
  EXPECT_NEAR(measure_gain(step, Probe::Dc, 0, 48000, 0.5, 2000, 500), 1.0, 1e-3);
  vintage_ladder_reset(f);
  EXPECT_NEAR(measure_gain(step, Probe::Sine, 1000, 48000, 0.5, 2000, 4800), 1.0, 0.01);
}

// In steady state every stage equals u − rq·o and o the last stage, so a
// constant input settles at u/(1 + rq), rq = 4·r·acr.
TEST(VintageLadderFilter, ConstantInputSettlesAtInputOverOnePlusFeedback) {
  struct Case {
    float rate, cutoff, res, effective_res;
  };
  const Case cases[] = {
      {48000.0f, 20.0f, 0.0f, 0.0f},        {48000.0f, 20.0f, 0.5f, 0.5f},
      {32000.0f, 300.0f, 0.9925f, 0.9925f}, {96000.0f, 300.0f, 5.0f, 0.9925f},  // clamped from above
      {44100.0f, 2000.0f, -1.0f, 0.0f},                                         // and from below
      {44100.0f, 2000.0f, 0.3f, 0.3f},
  };
  for (const Case& c : cases) {
    VintageLadderFilter f = vintage_ladder_new(c.rate);
    f.cutoff = c.cutoff;
    f.resonance = c.res;
    float y = 0.0f;
    // Near full resonance the ringing takes seconds to die away.
    const size_t n = static_cast<size_t>(c.rate * (c.effective_res > 0.9f ? 8.0f : 1.0f));
    for (size_t i = 0; i < std::max(n, settle_samples(c.cutoff, c.rate) * 2); ++i) y = vintage_ladder_process(f, 0.5f);
    const double rq = 4.0 * c.effective_res * vintage_acr(c.cutoff, c.rate);
    EXPECT_NEAR(y, 0.5 / (1.0 + rq), 2e-4) << "rate " << c.rate << " cutoff " << c.cutoff << " res " << c.res;
  }
  // At a very low cutoff acr is 0.9968: r = 0.5 gives u / 2.9936.
  EXPECT_NEAR(vintage_acr(0.1, 48000.0), 0.9968, 1e-5);
}

// Huovilainen's tuning keeps each stage's corner at the cutoff (−12 dB for
// four stages there) and puts the resonance peak on the cutoff; the response
// falls steeply toward Nyquist.
TEST(VintageLadderFilter, CutoffGainAndResonancePeakSitAtTheCutoff) {
  for (const float rate : kRates) {
    for (const float ratio : {0.002f, 0.02f, 0.08f}) {
      const float cutoff = ratio * rate;
      const std::string what = "rate " + std::to_string(rate) + " cutoff " + std::to_string(cutoff);
      const auto gain = [&](float res, Probe probe, double freq) {
        VintageLadderFilter f = vintage_ladder_new(rate);
        f.cutoff = cutoff;
        f.resonance = res;
        return measure_gain([&](float x) { return vintage_ladder_process(f, x); }, probe, freq, rate, 0.01,
                            settle_samples(cutoff, rate) * 2, window_samples(probe, freq, rate));
      };
      const double at_cutoff_db = 20.0 * std::log10(gain(0.0f, Probe::Sine, cutoff));
      EXPECT_NEAR(at_cutoff_db, -12.0, 1.0) << what;
      EXPECT_LT(20.0 * std::log10(gain(0.0f, Probe::Nyquist, 0)), -60.0) << what;
      const double peak = gain(0.9f, Probe::Sine, cutoff);
      EXPECT_GT(peak, 2.0) << what;  // well above the passband
      EXPECT_GT(peak, gain(0.9f, Probe::Sine, 0.85 * cutoff)) << what;
      EXPECT_GT(peak, gain(0.9f, Probe::Sine, 1.15 * cutoff)) << what;
    }
  }
}

// Up to a quarter of the sample rate even the largest resonance dies away
// after a click (the clamp at 0.9925 keeps the ladder below oscillation).
TEST(VintageLadderFilter, FullResonanceDecaysBelowAQuarterOfTheRate) {
  for (const float rate : kRates) {
    for (const float ratio : {0.01f, 0.1f, 0.25f}) {
      VintageLadderFilter f = vintage_ladder_new(rate);
      f.cutoff = ratio * rate;
      f.resonance = 1.0f;
      (void)vintage_ladder_process(f, 1.0f);
      float tail = 0.0f;
      const size_t n = static_cast<size_t>(rate * 4.0f);
      for (size_t i = 0; i < n; ++i) {
        const float y = vintage_ladder_process(f, 0.0f);
        if (i > n - 1000) tail = std::max(tail, std::fabs(y));
      }
      EXPECT_LT(tail, 1e-4f) << "rate " << rate << " ratio " << ratio;
    }
  }
}

TEST(VintageLadderFilter, ClampsAndUnreadFieldsAreInvisible) {
  const float rate = 48000.0f;
  const auto make = [&](float cutoff, float res, float fb) {
    VintageLadderFilter f = vintage_ladder_new(rate);
    f.cutoff = cutoff;
    f.resonance = res;
    f.feedback_drive = fb;
    return f;
  };
  expect_same_output<VintageKind>(make(1000, 3.0f, 0), make(1000, 0.9925f, 0), "resonance above 0.9925");
  expect_same_output<VintageKind>(make(1000, -0.4f, 0), make(1000, 0.0f, 0), "negative resonance");
  expect_same_output<VintageKind>(make(0.6f * rate, 0.5f, 0), make(0.5f * rate, 0.5f, 0), "ratio above 0.49");
  expect_same_output<VintageKind>(make(0.01f, 0.5f, 0), make(0.4f, 0.5f, 0), "ratio below 0.00001");
  expect_same_output<VintageKind>(make(1000, 0.5f, 1.0f), make(1000, 0.5f, 0.0f), "feedback_drive");
}

// Through the front end: filter_set_params leaves the ladder as it is, and a
// written cutoff acts on the next sample without it.
TEST(VintageLadderFilter, SetParamsChangesNothingAndWrittenFieldsActAtOnce) {
  Filter a = filter_new(FilterTypeCode::VintageLadder, 48000.0f);
  Filter b = filter_new(FilterTypeCode::VintageLadder, 48000.0f);
  filter_set_cutoff(a, 800.0f);
  filter_set_cutoff(b, 800.0f);
  const std::vector<float> input = rough_signal(3000, 48000.0f, 1.0f, 2);
  for (size_t i = 0; i < input.size(); ++i) {
    if (i % 100 == 0) filter_set_params(a, 1, 5000.0f * static_cast<float>(i % 7), 3.0f);
    ASSERT_TRUE(same_bits(filter_process(a, input[i]), filter_process(b, input[i]))) << i;
  }
  // A cutoff written between two samples changes the very next one.
  Filter c = b;
  filter_set_cutoff(c, 100.0f);
  EXPECT_NE(filter_process(b, 0.7f), filter_process(c, 0.7f));
}

// ---------------------------------------------------------------------------
// Trapezoidal state-variable family

struct SvfType {
  FilterTypeCode type;
  float gain_db;
};

// The analog prototype each output realises through the bilinear map
// s = (z − 1)/((z + 1)·g), with A = 10^(gain_db/40) and k = 1/Q.
Complex svf_model(FilterTypeCode type, double g, double k, double a, Complex z) {
  const Complex s = (z - 1.0) / ((z + 1.0) * g);
  const Complex d = s * s + k * s + 1.0;
  switch (type) {
    case FilterTypeCode::SvfHp: return s * s / d;
    case FilterTypeCode::SvfBp: return s / d;
    case FilterTypeCode::SvfNotch: return (s * s + 1.0) / d;
    case FilterTypeCode::SvfPeak: return (s * s - 1.0) / d;
    case FilterTypeCode::SvfAllpass: return (s * s - k * s + 1.0) / d;
    case FilterTypeCode::SvfBell: return (s * s + a * k * s + 1.0) / d;
    case FilterTypeCode::SvfLowShelf: return (s * s + k * s + a) / d;
    case FilterTypeCode::SvfHighShelf: return (a * s * s + a * k * s + 1.0) / d;
    default: return 1.0 / d;
  }
}

// At z = ±1 the bilinear s is 0 or ∞: the limits, by type.
double svf_edge_gain(FilterTypeCode type, double a, bool nyquist) {
  switch (type) {
    case FilterTypeCode::SvfHp: return nyquist ? 1.0 : 0.0;
    case FilterTypeCode::SvfBp: return 0.0;
    case FilterTypeCode::SvfLowShelf: return nyquist ? 1.0 : a;
    case FilterTypeCode::SvfHighShelf: return nyquist ? a : 1.0;
    case FilterTypeCode::SvfLp: return nyquist ? 0.0 : 1.0;
    default: return 1.0;  // notch, peak (|−1| at DC), all-pass, bell
  }
}

TEST(TrapezoidalSvfFilter, ResponsesMatchTheBilinearPrototype) {
  const SvfType types[] = {
      {FilterTypeCode::SvfLp, 0},        {FilterTypeCode::SvfHp, 0},         {FilterTypeCode::SvfBp, 0},
      {FilterTypeCode::SvfNotch, 0},     {FilterTypeCode::SvfPeak, 0},       {FilterTypeCode::SvfAllpass, 0},
      {FilterTypeCode::SvfBell, 12},     {FilterTypeCode::SvfBell, -9},      {FilterTypeCode::SvfLowShelf, 12},
      {FilterTypeCode::SvfLowShelf, -9}, {FilterTypeCode::SvfHighShelf, 12}, {FilterTypeCode::SvfHighShelf, -9},
  };
  for (const float rate : kRates) {
    for (const float cutoff : {50.0f, 2000.0f, 20000.0f}) {
      for (const float q : {0.05f, 0.7f, 5.0f}) {
        const double r = clamped_ratio(cutoff, rate);
        const double g = std::tan(M_PI * r);
        const double k = 1.0 / std::max(q, 0.1f);
        const double fc = r * rate;
        // The poles, through the bilinear map from s = (−k ± √(k² − 4))/2.
        const Complex root = std::sqrt(Complex(k * k - 4.0));
        double radius = 0.0;
        for (const Complex sp : {(-k + root) / 2.0, (-k - root) / 2.0}) {
          radius = std::max(radius, std::abs((1.0 + g * sp) / (1.0 - g * sp)));
        }
        const size_t settle = settle_for_radius(radius, fc, rate);
        for (const SvfType t : types) {
          TrapezoidalSvfFilter f = trapezoidal_svf_new(t.type, rate);
          f.cutoff = cutoff;
          f.resonance = q;
          f.gain_db = t.gain_db;
          trapezoidal_svf_set_params(f);
          const double a = std::pow(10.0, t.gain_db / 40.0);
          const auto model = [&](Complex z) {
            if (z == Complex(1.0)) return Complex(svf_edge_gain(t.type, a, false));
            if (z == Complex(-1.0)) return Complex(svf_edge_gain(t.type, a, true));
            return svf_model(t.type, g, k, a, z);
          };
          std::vector<ResponsePoint> points = {{Probe::Dc, 0}, {Probe::Sine, fc}, {Probe::Nyquist, 0}};
          if (fc < 0.2 * rate) points.push_back({Probe::Sine, 2.0 * fc});
          points.push_back({Probe::Sine, 0.5 * fc});
          // At the clamp g = tan(π·0.4999) ≈ 3183 rounds coarsely enough to
          // leave the notch at about −50 dB.
          const double abs_tol = r > 0.45 ? 5e-3 : 2e-4;
          expect_response([&](float x) { return svf_process(f, x); }, model, points, rate, settle, 0.5, 0.005, abs_tol,
                          std::string(filter_type_label(t.type)) + " " + std::to_string(t.gain_db) + " dB, rate " +
                              std::to_string(rate) + " cutoff " + std::to_string(cutoff) + " Q " + std::to_string(q),
                          [&] { trapezoidal_svf_reset(f); });
        }
      }
    }
  }
}

// The gains at the cutoff that define each output, from the prototype:
// LP and HP Q, BP Q, notch 0, peak 2Q, all-pass 1, bell A.
TEST(TrapezoidalSvfFilter, GainsAtTheCutoff) {
  struct Case {
    FilterTypeCode type;
    float q, gain_db;
    double expected;
  };
  const double a12 = std::pow(10.0, 12.0 / 40.0);
  const Case cases[] = {
      {FilterTypeCode::SvfLp, 2.0f, 0, 2.0},    {FilterTypeCode::SvfHp, 2.0f, 0, 2.0},
      {FilterTypeCode::SvfBp, 3.0f, 0, 3.0},    {FilterTypeCode::SvfNotch, 0.7f, 0, 0.0},
      {FilterTypeCode::SvfPeak, 1.5f, 0, 3.0},  {FilterTypeCode::SvfAllpass, 0.7f, 0, 1.0},
      {FilterTypeCode::SvfBell, 0.7f, 12, a12},  // about +6 dB for a gain_db of 12
  };
  for (const float rate : kRates) {
    for (const Case& c : cases) {
      TrapezoidalSvfFilter f = trapezoidal_svf_new(c.type, rate);
      f.cutoff = 1000.0f;
      f.resonance = c.q;
      f.gain_db = c.gain_db;
      trapezoidal_svf_set_params(f);
      const double measured = measure_gain([&](float x) { return svf_process(f, x); }, Probe::Sine, 1000.0, rate, 0.5,
                                           static_cast<size_t>(rate * 0.2f), static_cast<size_t>(rate * 0.05f));
      EXPECT_NEAR(measured, c.expected, 0.005 * c.expected + 1e-4) << filter_type_label(c.type) << " at " << rate;
    }
  }
}

TEST(TrapezoidalSvfFilter, AllpassHasUnitMagnitudeEverywhere) {
  for (const float rate : kRates) {
    for (const float q : {0.1f, 0.7f, 8.0f}) {
      TrapezoidalSvfFilter f = trapezoidal_svf_new(FilterTypeCode::SvfAllpass, rate);
      f.cutoff = 1500.0f;
      f.resonance = q;
      trapezoidal_svf_set_params(f);
      for (const double freq : {30.0, 300.0, 1500.0, 4000.0, 0.45 * rate}) {
        trapezoidal_svf_reset(f);
        const double m = measure_gain([&](float x) { return svf_process(f, x); }, Probe::Sine, freq, rate, 0.5,
                                      static_cast<size_t>(rate * 0.2f), window_samples(Probe::Sine, freq, rate));
        EXPECT_NEAR(m, 1.0, 1e-3) << "rate " << rate << " Q " << q << " at " << freq << " Hz";
      }
    }
  }
}

TEST(TrapezoidalSvfFilter, TypesOutsideTheFamilyGiveTheLowPass) {
  for (const uint8_t code : {0, 1, 22, 32, 48, 200, 255}) {
    TrapezoidalSvfFilter odd = trapezoidal_svf_new(static_cast<FilterTypeCode>(code), 44100.0f);
    TrapezoidalSvfFilter lp = trapezoidal_svf_new(FilterTypeCode::SvfLp, 44100.0f);
    odd.cutoff = lp.cutoff = 700.0f;
    odd.gain_db = lp.gain_db = 6.0f;
    trapezoidal_svf_set_params(odd);
    trapezoidal_svf_set_params(lp);
    expect_same_output<SvfKind<FilterTypeCode::SvfLp>>(odd, lp, "type " + std::to_string(code));
  }
}

TEST(TrapezoidalSvfFilter, ResonanceBelowAFloorOfOneTenth) {
  TrapezoidalSvfFilter low = trapezoidal_svf_new(FilterTypeCode::SvfBp, 48000.0f);
  TrapezoidalSvfFilter floor = low;
  low.resonance = 0.03f;
  floor.resonance = 0.1f;
  trapezoidal_svf_set_params(low);
  trapezoidal_svf_set_params(floor);
  EXPECT_EQ(low.k, 10.0f);
  expect_same_output<SvfKind<FilterTypeCode::SvfBp>>(low, floor, "Q 0.03");
}

// Before the first set_params the coefficients are 0: LP and BP give 0, the
// high shelf A·u, every other type u.
TEST(TrapezoidalSvfFilter, FreshFilterOutputsByType) {
  const float a = std::pow(10.0f, 8.0f / 40.0f);
  const std::pair<FilterTypeCode, float> cases[] = {
      {FilterTypeCode::SvfLp, 0.0f},    {FilterTypeCode::SvfBp, 0.0f},       {FilterTypeCode::SvfHp, 1.0f},
      {FilterTypeCode::SvfNotch, 1.0f}, {FilterTypeCode::SvfPeak, 1.0f},     {FilterTypeCode::SvfAllpass, 1.0f},
      {FilterTypeCode::SvfBell, 1.0f},  {FilterTypeCode::SvfLowShelf, 1.0f}, {FilterTypeCode::SvfHighShelf, a},
  };
  for (const auto& [type, factor] : cases) {
    TrapezoidalSvfFilter f = trapezoidal_svf_new(type, 48000.0f);
    f.gain_db = 8.0f;
    for (const float x : {0.5f, -0.25f, 1.0f}) {
      EXPECT_FLOAT_EQ(svf_process(f, x), factor * x) << filter_type_label(type);
    }
  }
}

// At 0 dB the bell and shelves are flat: the shaped input over the drive
// divisor, exactly, whatever the state.
TEST(TrapezoidalSvfFilter, GainTypesAtZeroDecibelsPassTheShapedInput) {
  for (const FilterTypeCode type :
       {FilterTypeCode::SvfBell, FilterTypeCode::SvfLowShelf, FilterTypeCode::SvfHighShelf}) {
    TrapezoidalSvfFilter f = trapezoidal_svf_new(type, 48000.0f);
    f.cutoff = 600.0f;
    f.resonance = 4.0f;
    f.drive = 0.5f;
    f.subtype = FilterSubtype::HeavyDrive;
    trapezoidal_svf_set_params(f);
    const std::vector<float> input = rough_signal(2000, 48000.0f, 1.0f, 8);
    for (const float x : input) {
      ASSERT_TRUE(same_bits(svf_process(f, x), filter_drive_shape(x, FilterSubtype::HeavyDrive, 0.5f) / 3.0f))
          << filter_type_label(type);
    }
  }
}

// The integrators do not depend on the output type: a filter switched from
// LP to HP mid-stream goes on exactly as one that was HP all along.
TEST(TrapezoidalSvfFilter, TypeChangeWithinTheFamilyKeepsTheState) {
  const std::vector<float> input = rough_signal(4000, 48000.0f, 1.0f, 4);
  TrapezoidalSvfFilter switched = trapezoidal_svf_new(FilterTypeCode::SvfLp, 48000.0f);
  switched.cutoff = 900.0f;
  switched.resonance = 2.0f;
  trapezoidal_svf_set_params(switched);
  TrapezoidalSvfFilter hp = switched;
  hp.filter_type = FilterTypeCode::SvfHp;
  for (size_t i = 0; i < input.size(); ++i) {
    if (i == 1500) switched.filter_type = FilterTypeCode::SvfHp;
    const float a = svf_process(switched, input[i]);
    const float b = svf_process(hp, input[i]);
    if (i >= 1500) {
      ASSERT_TRUE(same_bits(a, b)) << i;
    }
  }
}

// gain_db is read on every sample: a change acts on the next one, as if A
// were computed afresh.
TEST(TrapezoidalSvfFilter, GainChangesActOnTheNextSample) {
  const std::vector<float> input = rough_signal(3000, 48000.0f, 1.0f, 9);
  TrapezoidalSvfFilter f = trapezoidal_svf_new(FilterTypeCode::SvfBell, 48000.0f);
  f.cutoff = 1200.0f;
  trapezoidal_svf_set_params(f);
  for (size_t i = 0; i < input.size(); ++i) {
    f.gain_db = static_cast<float>(static_cast<int>((i / 37) % 5) * 6 - 12);
    TrapezoidalSvfFilter fresh = f;  // a copy that must compute A itself
    fresh.gain_cache_db = kNaN;
    const float a = svf_process(f, input[i]);
    const float b = svf_process(fresh, input[i]);
    ASSERT_TRUE(same_bits(a, b)) << i;
  }
}

TEST(TrapezoidalSvfFilter, DriveOneDividesByFiveOnTopOfTheShaper) {
  expect_output_divisor<SvfKind<FilterTypeCode::SvfLp>>(1.0f, 5.0f);
  expect_output_divisor<SvfKind<FilterTypeCode::SvfPeak>>(1.0f, 5.0f);
  expect_output_divisor<SvfKind<FilterTypeCode::SvfHighShelf>>(0.25f, 2.0f);
}

// ---------------------------------------------------------------------------
// Three-pole

// Small signals: F = k·(u − z⁻¹·y) around the three one-poles,
// H = (1 + k)·P³ / (1 + k·z⁻¹·P³), with k = min(4·resonance, limit).
Complex tripole_model(double g, double k, Complex z) {
  const Complex p3 = std::pow(one_pole(g, z), 3);
  return (1.0 + k) * p3 / (1.0 + k * p3 / z);
}

TEST(TriPoleFilter, FreshFilterIsSilentUntilSetParams) {
  TriPoleFilter f = tripole_new(44100.0f);
  for (const float x : {1.0f, -2.0f, 0.5f}) EXPECT_EQ(tripole_process(f, x), 0.0f);
}

TEST(TriPoleFilter, SmallSignalResponseMatchesTheModel) {
  for (const float rate : kRates) {
    for (const float cutoff : {40.0f, 700.0f, 6000.0f, 20000.0f}) {
      for (const float res : {0.0f, 0.7f, 1.5f}) {
        TriPoleFilter f = tripole_new(rate);
        f.cutoff = cutoff;
        f.resonance = res;
        tripole_set_params(f);
        const double r = clamped_ratio(cutoff, rate);
        const double t = std::tan(M_PI * r);
        const double g = t / (1.0 + t);
        const double limit = 0.5 * std::pow((2.0 - g) / g, 3);
        const double k = std::min(4.0 * res, limit);
        const double fc = r * rate;
        std::vector<ResponsePoint> points = {{Probe::Dc, 0}, {Probe::Sine, fc}, {Probe::Nyquist, 0}};
        if (fc < 0.2 * rate) points.push_back({Probe::Sine, 2.0 * fc});
        points.push_back({Probe::Sine, 0.4 * fc});
        expect_response(
            [&](float x) { return tripole_process(f, x); }, [&](Complex z) { return tripole_model(g, k, z); }, points,
            rate, settle_samples(fc, rate), 1e-3, 0.01, 2e-4,
            "rate " + std::to_string(rate) + " cutoff " + std::to_string(cutoff) + " res " + std::to_string(res),
            [&] { tripole_reset(f); });
      }
    }
  }
}

// The compensated feedback vanishes at DC: a constant input is reached at
// every level and every resonance below self-oscillation.
TEST(TriPoleFilter, DcGainIsOneAtEveryLevelAndResonance) {
  for (const float rate : kRates) {
    for (const float cutoff : {30.0f, 1000.0f, 15000.0f}) {
      for (const float res : {0.0f, 0.7f, 1.8f}) {
        for (const float level : {0.01f, 0.5f, -3.0f}) {
          TriPoleFilter f = tripole_new(rate);
          f.cutoff = cutoff;
          f.resonance = res;
          tripole_set_params(f);
          float y = 0.0f;
          for (size_t i = 0; i < settle_samples(cutoff, rate) * 2; ++i) y = tripole_process(f, level);
          // Within what the single-precision one-poles resolve at the
          // lowest cutoffs, where g·(u − s) drops below half an ulp of s.
          EXPECT_NEAR(y, level, 5e-4f * std::fabs(level))
              << "rate " << rate << " cutoff " << cutoff << " res " << res << " level " << level;
        }
      }
    }
  }
}

// From a loop gain of about 8 (resonance 2) the filter rings on after a
// click at low and middle cutoffs; the limited feedback keeps the tone small.
TEST(TriPoleFilter, SelfOscillatesAtHighResonanceWithASmallAmplitude) {
  struct Case {
    float rate, cutoff, res;
    bool oscillates;
  };
  const Case cases[] = {
      {48000.0f, 200.0f, 10.0f, true}, {32000.0f, 2000.0f, 10.0f, true}, {96000.0f, 50.0f, 5.0f, true},
      {44100.0f, 500.0f, 2.5f, true},  {48000.0f, 200.0f, 1.6f, false},  {48000.0f, 18000.0f, 10.0f, false},
  };
  for (const Case& c : cases) {
    TriPoleFilter f = tripole_new(c.rate);
    f.cutoff = c.cutoff;
    f.resonance = c.res;
    tripole_set_params(f);
    (void)tripole_process(f, 1.0f);
    const size_t skip = static_cast<size_t>(c.rate * 3.0f), window = static_cast<size_t>(c.rate * 0.5f);
    double sum2 = 0.0, peak = 0.0;
    for (size_t i = 0; i < skip + window; ++i) {
      const float y = tripole_process(f, 0.0f);
      if (i < skip) continue;
      sum2 += static_cast<double>(y) * y;
      peak = std::max(peak, static_cast<double>(std::fabs(y)));
    }
    const double rms = std::sqrt(sum2 / static_cast<double>(window));
    const std::string what =
        "rate " + std::to_string(c.rate) + " cutoff " + std::to_string(c.cutoff) + " res " + std::to_string(c.res);
    if (c.oscillates) {
      EXPECT_GT(rms, 0.02) << what;
      EXPECT_LE(peak, 0.25) << what;
    } else {
      EXPECT_LT(peak, 1e-6) << what;
    }
  }
}

// The loop gain is held where the delayed loop would ring at Nyquist: near
// the top even the largest resonance leaves silence silent and a click
// decays, at every rate.
TEST(TriPoleFilter, NoNyquistBuzzNearTheTop) {
  for (const float rate : kRates) {
    for (const float cutoff : {0.25f * rate, 0.35f * rate, 0.6f * rate}) {
      TriPoleFilter f = tripole_new(rate);
      f.cutoff = cutoff;
      f.resonance = 10.0f;
      tripole_set_params(f);
      EXPECT_LE(f.feedback_limit, 40.0f) << rate << " " << cutoff;
      (void)tripole_process(f, 2.0f);
      float tail = 1.0f;
      for (int i = 0; i < 20000; ++i) tail = std::fabs(tripole_process(f, 0.0f));
      EXPECT_LT(tail, 1e-6f) << "rate " << rate << " cutoff " << cutoff;
    }
  }
}

TEST(TriPoleFilter, CutoffAboveTheClampActsAsTheClamp) {
  for (const float rate : kRates) {
    TriPoleFilter above = tripole_new(rate), at = tripole_new(rate);
    above.cutoff = 1.5f * rate;
    at.cutoff = 0.5f * rate;
    above.resonance = at.resonance = 0.7f;
    tripole_set_params(above);
    tripole_set_params(at);
    expect_same_output<TriPoleKind>(above, at, "1.5 times the rate at " + std::to_string(rate));
  }
}

TEST(TriPoleFilter, DriveOneDividesByFiveOnTopOfTheShaper) {
  expect_output_divisor<TriPoleKind>(1.0f, 5.0f);
  expect_output_divisor<TriPoleKind>(0.5f, 3.0f);
}

// ---------------------------------------------------------------------------
// Notch 24

Complex notch24_model(double w0, double q, Complex z) {
  const double alpha = std::sin(w0) / (2.0 * q);
  const Complex zi = 1.0 / z;
  const Complex h =
      (1.0 - 2.0 * std::cos(w0) * zi + zi * zi) / ((1.0 + alpha) - 2.0 * std::cos(w0) * zi + (1.0 - alpha) * zi * zi);
  return h * h;
}

// The larger pole radius of one cookbook notch section.
double notch_pole_radius(double w0, double q) {
  const double alpha = std::sin(w0) / (2.0 * q);
  const double a1 = -2.0 * std::cos(w0) / (1.0 + alpha), a2 = (1.0 - alpha) / (1.0 + alpha);
  const Complex d = std::sqrt(Complex(a1 * a1 - 4.0 * a2));
  return std::max(std::abs((-a1 + d) / 2.0), std::abs((-a1 - d) / 2.0));
}

TEST(Notch24Filter, FreshFilterPassesTheShapedInput) {
  Notch24Filter clean = notch24_new(48000.0f);
  Notch24Filter driven = notch24_new(48000.0f);
  driven.subtype = FilterSubtype::SineSat;
  driven.drive = 0.5f;
  for (const float x : rough_signal(500, 48000.0f, 1.5f, 1)) {
    ASSERT_TRUE(same_bits(notch24_process(clean, x), x));
    ASSERT_TRUE(same_bits(notch24_process(driven, x), filter_drive_shape(x, FilterSubtype::SineSat, 0.5f)));
  }
}

// DC and Nyquist pass at unity, the cutoff is cancelled, and the skirts
// follow the squared cookbook notch; a cutoff above Nyquist (20 kHz at
// 32 kHz) sits at the clamp instead of folding back.
TEST(Notch24Filter, ResponseMatchesTwoCookbookNotches) {
  for (const float rate : kRates) {
    for (const float cutoff : {20.0f, 1000.0f, 9000.0f, 20000.0f}) {
      for (const float q : {0.005f, 0.7f, 10.0f}) {
        Notch24Filter f = notch24_new(rate);
        f.cutoff = cutoff;
        f.resonance = q;
        notch24_set_params(f);
        const double r = clamped_ratio(cutoff, rate);
        const double fc = r * rate;
        const double w0 = 2.0 * M_PI * r;
        const double qe = std::max(q, 0.01f);
        // Near Nyquist the single-precision cosine places the zeros too
        // coarsely for a deep cancellation; there only the passbands count.
        // So does it for the lowest notches (a 20 Hz notch at 96 kHz with
        // Q 10 is 1.3e-4 rad wide; its zeros land 5e-5 rad off): there the
        // test keeps to DC and Nyquist.
        std::vector<ResponsePoint> points = {{Probe::Dc, 0}};
        if (r <= 0.4) points.push_back({Probe::Nyquist, 0});
        if (r <= 0.4 && fc >= 100.0) {
          points.push_back({Probe::Sine, fc});
          points.push_back({Probe::Sine, 0.8 * fc});
          points.push_back({Probe::Sine, 1.2 * fc});
        }
        const double abs_tol = 2e-3;
        expect_response(
            [&](float x) { return notch24_process(f, x); }, [&](Complex z) { return notch24_model(w0, qe, z); }, points,
            rate, settle_for_radius(notch_pole_radius(w0, qe), fc, rate), 0.5, 0.02, abs_tol,
            "rate " + std::to_string(rate) + " cutoff " + std::to_string(cutoff) + " Q " + std::to_string(q),
            [&] { notch24_reset(f); });
      }
    }
  }
}

TEST(Notch24Filter, DcAndNyquistPassAtUnityForLowNotches) {
  // The low notches are where rounded coefficients would drift most.
  for (const float rate : kRates) {
    for (const float cutoff : {20.0f, 35.0f, 60.0f}) {
      for (const float q : {0.01f, 0.7f, 10.0f}) {
        Notch24Filter f = notch24_new(rate);
        f.cutoff = cutoff;
        f.resonance = q;
        notch24_set_params(f);
        const auto step = [&](float x) { return notch24_process(f, x); };
        const double w0 = 2.0 * M_PI * cutoff / rate;
        const size_t settle = settle_for_radius(notch_pole_radius(w0, q), cutoff, rate);
        EXPECT_NEAR(measure_gain(step, Probe::Dc, 0, rate, 0.5, settle, 1000), 1.0, 0.015)
            << "rate " << rate << " cutoff " << cutoff << " Q " << q;
        notch24_reset(f);
        EXPECT_NEAR(measure_gain(step, Probe::Nyquist, 0, rate, 0.5, 2000, 1000), 1.0, 1e-4)
            << "rate " << rate << " cutoff " << cutoff << " Q " << q;
      }
    }
  }
}

TEST(Notch24Filter, ResonanceFloorAndWidth) {
  Notch24Filter low = notch24_new(48000.0f);
  low.cutoff = 2000.0f;
  Notch24Filter floor = low, wide = low, narrow = low;
  low.resonance = 0.004f;
  floor.resonance = 0.01f;
  notch24_set_params(low);
  notch24_set_params(floor);
  expect_same_output<Notch24Kind>(low, floor, "Q below 0.01");
  // A larger Q narrows both notches together: more passes beside the cutoff.
  wide.resonance = 1.0f;
  narrow.resonance = 10.0f;
  notch24_set_params(wide);
  notch24_set_params(narrow);
  const auto gain = [](Notch24Filter f, double freq) {
    return measure_gain([&](float x) { return notch24_process(f, x); }, Probe::Sine, freq, 48000.0, 0.5, 20000, 4800);
  };
  EXPECT_GT(gain(narrow, 2500.0), 0.9);
  EXPECT_LT(gain(wide, 2500.0), 0.25);
}

// Retuning keeps the eight memories, so the response changes without a
// reset; the new coefficients are those of a freshly tuned filter.
TEST(Notch24Filter, SetParamsKeepsTheMemories) {
  Notch24Filter f = notch24_new(44100.0f);
  f.cutoff = 500.0f;
  notch24_set_params(f);
  for (const float x : rough_signal(1000, 44100.0f, 1.0f, 6)) (void)notch24_process(f, x);
  const Notch24Filter before = f;
  f.cutoff = 3000.0f;
  f.resonance = 2.0f;
  notch24_set_params(f);
  const std::pair<const Notch24Section*, const Notch24Section*> sections[] = {{&f.first, &before.first},
                                                                              {&f.second, &before.second}};
  for (const auto& [now, was] : sections) {
    EXPECT_EQ(now->x1, was->x1);
    EXPECT_EQ(now->x2, was->x2);
    EXPECT_EQ(now->y1, was->y1);
    EXPECT_EQ(now->y2, was->y2);
  }
  Notch24Filter tuned = notch24_new(44100.0f);
  tuned.cutoff = 3000.0f;
  tuned.resonance = 2.0f;
  notch24_set_params(tuned);
  EXPECT_EQ(f.first.b1, tuned.first.b1);
  EXPECT_EQ(f.second.a2, tuned.second.a2);
  EXPECT_NE(f.first.b1, before.first.b1);
}

// A cutoff above half the sample rate (the synth's 20 kHz at a 32 kHz host
// rate) is held at 0.4999 of the rate: the same filter as at the clamp, and
// stable at every Q on loud noise, where the unclamped formulas give a pole
// outside the unit circle.
TEST(Notch24Filter, CutoffAboveNyquistIsHeldBelowIt) {
  for (const float q : {0.01f, 0.7f, 10.0f}) {
    Notch24Filter above = notch24_new(32000.0f), at = notch24_new(32000.0f);
    above.cutoff = 20000.0f;
    at.cutoff = 0.5f * 32000.0f;
    above.resonance = at.resonance = q;
    notch24_set_params(above);
    notch24_set_params(at);
    EXPECT_LT(std::fabs(above.first.a2), 1.0f);
    expect_same_output<Notch24Kind>(above, at, "Q " + std::to_string(q));
    float peak = 0.0f;
    for (const float x : rough_signal(320000, 32000.0f, 2.0f, 12)) {
      peak = std::max(peak, std::fabs(notch24_process(above, x)));
    }
    EXPECT_LT(peak, 10.0f) << "Q " << q;
  }
}

// ---------------------------------------------------------------------------
// Stereo filter pairs

// A record with the fields the cut setters touch, as the window and
// sample-and-hold noise oscillators keep them.
struct CutFilters {
  float lowcut = 20.0f;
  float highcut = 20000.0f;
  Filter highpass_left = filter_new(FilterTypeCode::Hp12, 48000.0f);
  Filter highpass_right = filter_new(FilterTypeCode::Hp12, 48000.0f);
  Filter lowpass_left = filter_new(FilterTypeCode::Lp12, 48000.0f);
  Filter lowpass_right = filter_new(FilterTypeCode::Lp12, 48000.0f);
};

// A filter tuned to (cutoff, q) the long way, for comparison.
Filter tuned_filter(FilterTypeCode type, float rate, float cutoff, float q) {
  Filter f = filter_new(type, rate);
  filter_set_cutoff(f, cutoff);
  filter_set_resonance(f, q);
  filter_set_params(f, 1, cutoff, q);
  return f;
}

void expect_same_filter_output(Filter a, Filter b, const std::string& what) {
  for (const float x : rough_signal(2000, 48000.0f, 1.0f, 19)) {
    const float ya = filter_process(a, x), yb = filter_process(b, x);
    ASSERT_TRUE(same_bits(ya, yb)) << what << ": " << ya << " vs " << yb;
  }
}

TEST(StereoFilterPair, CutSettersClampStoreAndRetuneBothFilters) {
  struct Setter {
    const char* name;
    std::function<void(CutFilters&, float)> set;
    bool low;  // lowcut / high-pass pair, else highcut / low-pass pair
  };
  const Setter setters[] = {
      {"window lowcut", [](CutFilters& o, float v) { window_osc_set_lowcut(o, v); }, true},
      {"window highcut", [](CutFilters& o, float v) { window_osc_set_highcut(o, v); }, false},
      {"s&h lowcut", [](CutFilters& o, float v) { sh_noise_set_lowcut(o, v); }, true},
      {"s&h highcut", [](CutFilters& o, float v) { sh_noise_set_highcut(o, v); }, false},
  };
  const std::pair<float, float> values[] = {{5.0f, 20.0f}, {30000.0f, 20000.0f}, {440.0f, 440.0f}, {kNaN, 20.0f}};
  for (const Setter& s : setters) {
    for (const auto& [given, stored] : values) {
      CutFilters osc;
      s.set(osc, given);
      const std::string what = std::string(s.name) + " " + std::to_string(given);
      EXPECT_EQ(s.low ? osc.lowcut : osc.highcut, stored) << what;
      EXPECT_EQ(s.low ? osc.highcut : osc.lowcut, s.low ? 20000.0f : 20.0f) << what << " (other field)";
      Filter& left = s.low ? osc.highpass_left : osc.lowpass_left;
      Filter& right = s.low ? osc.highpass_right : osc.lowpass_right;
      for (Filter* f : {&left, &right}) {
        EXPECT_EQ(filter_cutoff(*f), stored) << what;
        EXPECT_EQ(filter_resonance(*f), 0.7f) << what;
        expect_same_filter_output(
            *f, tuned_filter(s.low ? FilterTypeCode::Hp12 : FilterTypeCode::Lp12, 48000.0f, stored, 0.7f), what);
      }
    }
  }
}

// Sample-and-hold keeps its held sample where the others keep their Q: a
// retune writes its rate only.
TEST(StereoFilterPair, RetuningSampleAndHoldWritesOnlyItsRate) {
  Filter f = filter_new(FilterTypeCode::SampleHold, 48000.0f);
  filter_retune(f, 24000.0f, 0.7f);
  (void)filter_process(f, 0.0f);
  (void)filter_process(f, 0.625f);  // latched at the second sample
  const auto* s = std::get_if<SampleHoldFilter>(&f.state);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->held, 0.625f);
  filter_retune(f, 1000.0f, 0.7f);
  EXPECT_EQ(s->held, 0.625f);
  EXPECT_EQ(s->cutoff, 1000.0f);
  EXPECT_FLOAT_EQ(s->rate, 1000.0f / 48000.0f);
}

StereoFilterStage make_stage(FilterTypeCode type, float cutoff, float res, uint8_t mode) {
  StereoFilterStage st;
  st.left = filter_new(type, 48000.0f);
  st.right = filter_new(type, 48000.0f);
  st.cutoff = cutoff;
  st.resonance = res;
  st.mode = mode;
  return st;
}

// With the two low bits of mode clear the inputs come back bit for bit and
// the filters stand still; a later active call continues from where they
// were.
TEST(StereoFilterPair, StageLeftOutPassesInputsAndFreezesItsFilters) {
  StereoFilterStage stage = make_stage(FilterTypeCode::Lp24, 800.0f, 2.0f, 1);
  StereoFilterStage twin = stage;
  const std::vector<float> input = rough_signal(3000, 48000.0f, 1.0f, 13);
  const float odd[] = {-0.0f, kNaN, std::numeric_limits<float>::infinity(), 1e-40f};
  for (size_t i = 0; i < input.size(); ++i) {
    if (i >= 1000 && i < 1500) {
      stage.mode = (i % 2 == 0) ? 0 : 4;  // 4: low bits clear as well
      const float l = (i % 5 == 0) ? odd[i % 4] : input[i];
      const StereoSample out = voice_filter_update(stage, l, -input[i]);
      ASSERT_TRUE(same_bits(out.left, l)) << i;
      ASSERT_TRUE(same_bits(out.right, -input[i])) << i;
      continue;
    }
    stage.mode = (i < 1000) ? 1 : 2;
    twin.mode = stage.mode;
    const StereoSample a = voice_filter_update(stage, input[i], -input[i]);
    const StereoSample b = voice_filter_update(twin, input[i], -input[i]);
    ASSERT_TRUE(same_bits(a.left, b.left) && same_bits(a.right, b.right)) << i;
  }
}

// The requested cutoff is clamped when used and never rewritten; both
// filters end every call with the same cutoff and Q but run on their own
// channel's signal.
TEST(StereoFilterPair, StageClampsTheCutoffAndKeepsChannelsApart) {
  const std::pair<float, float> cutoffs[] = {{10.0f, 20.0f}, {25000.0f, 20000.0f}, {1234.0f, 1234.0f}};
  for (const auto& [requested, used] : cutoffs) {
    StereoFilterStage stage = make_stage(FilterTypeCode::SvfLp, requested, 3.0f, 3);
    Filter left_ref = tuned_filter(FilterTypeCode::SvfLp, 48000.0f, used, 3.0f);
    Filter right_ref = left_ref;
    const std::vector<float> l = rough_signal(2000, 48000.0f, 1.0f, 14);
    const std::vector<float> r = rough_signal(2000, 48000.0f, 0.5f, 15);
    for (size_t i = 0; i < l.size(); ++i) {
      const StereoSample out = voice_filter_update(stage, l[i], r[i]);
      ASSERT_TRUE(same_bits(out.left, filter_process(left_ref, l[i]))) << requested << " " << i;
      ASSERT_TRUE(same_bits(out.right, filter_process(right_ref, r[i]))) << requested << " " << i;
    }
    EXPECT_EQ(stage.cutoff, requested);
    EXPECT_EQ(filter_cutoff(stage.left), used);
    EXPECT_EQ(filter_cutoff(stage.right), used);
    EXPECT_EQ(filter_resonance(stage.left), 3.0f);
    EXPECT_EQ(filter_resonance(stage.right), 3.0f);
  }
}

// Every low-pass kind follows a cutoff written into the stage, whether it
// reads the call's arguments or its own fields: a 5 kHz tone passes at a
// 20 kHz cutoff and is cut at 200 Hz.
TEST(StereoFilterPair, EveryLowPassKindFollowsTheStageCutoff) {
  const FilterTypeCode types[] = {FilterTypeCode::Lp24,          FilterTypeCode::Lp12,  FilterTypeCode::DiodeLadder,
                                  FilterTypeCode::VintageLadder, FilterTypeCode::SvfLp, FilterTypeCode::TriPole};
  for (const FilterTypeCode type : types) {
    const auto level = [&](float cutoff) {
      StereoFilterStage stage = make_stage(type, cutoff, 0.5f, 1);
      return measure_gain([&](float x) { return voice_filter_update(stage, x, x).left; }, Probe::Sine, 5000.0, 48000.0,
                          0.1, 9600, 4800);
    };
    const double open = level(20000.0f), closed = level(200.0f);
    EXPECT_GT(open, 0.3) << filter_type_label(type);
    EXPECT_LT(closed, 0.1 * open) << filter_type_label(type);
  }
}

}  // namespace
}  // namespace orvane::dsp
