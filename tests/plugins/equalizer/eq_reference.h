// An independent reference for the equalizer's filters: the Audio EQ
// Cookbook sections in double precision, cascaded by type and slope, and
// their magnitude response. The tests hold the engine's 32-bit designs and
// its three processing paths against it.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace orvane::equalizer::reference {

struct Section {
  double b0, b1, b2, a1, a2;
};

inline Section normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

struct Trig {
  double c, s;
};

inline Trig trig(double fs, double f, double f_min) {
  const double fc = std::min(std::max(f, f_min), 0.45 * fs);
  const double w0 = 2.0 * std::numbers::pi * fc / fs;
  return {std::cos(w0), std::sin(w0)};
}

inline double clamp_q(double q) { return std::min(std::max(q, 0.1), 24.0); }

inline Section low_shelf(double fs, double f, double q, double gain_db) {
  const Trig t = trig(fs, f, 10.0);
  const double a = std::pow(10.0, gain_db / 40.0), alpha = t.s / (2.0 * clamp_q(q)), beta = 2.0 * std::sqrt(a) * alpha;
  return normalised(a * ((a + 1) - (a - 1) * t.c + beta), 2 * a * ((a - 1) - (a + 1) * t.c),
                    a * ((a + 1) - (a - 1) * t.c - beta), (a + 1) + (a - 1) * t.c + beta,
                    -2 * ((a - 1) + (a + 1) * t.c), (a + 1) + (a - 1) * t.c - beta);
}

inline Section high_shelf(double fs, double f, double q, double gain_db) {
  const Trig t = trig(fs, f, 10.0);
  const double a = std::pow(10.0, gain_db / 40.0), alpha = t.s / (2.0 * clamp_q(q)), beta = 2.0 * std::sqrt(a) * alpha;
  return normalised(a * ((a + 1) + (a - 1) * t.c + beta), -2 * a * ((a - 1) + (a + 1) * t.c),
                    a * ((a + 1) + (a - 1) * t.c - beta), (a + 1) - (a - 1) * t.c + beta, 2 * ((a - 1) - (a + 1) * t.c),
                    (a + 1) - (a - 1) * t.c - beta);
}

// The band's cascade: type 0 low-pass, 1 bell, 2 high-pass, 3 low shelf,
// 4 high shelf, 5 notch, 6 band-pass, 7 tilt; slopes 0..4.
inline std::vector<Section> cascade(int type, int slope, double fs, double f, double q, double gain_db) {
  const int stages = slope == 1   ? 2
                     : slope == 2 ? 4
                     : slope == 3 ? 8
                     : slope == 4 ? ((type == 0 || type == 2) ? 16 : 8)
                                  : 1;
  const double g = gain_db / stages;
  std::vector<Section> out;
  for (int k = 0; k < stages; ++k) {
    // A steep cut, shelf or tilt resonates in its first stage only.
    const double shelf_q = k > 0 ? std::min(q, 1.0) : q;
    if (type == 3) {
      out.push_back(low_shelf(fs, f, shelf_q, g));
      continue;
    }
    if (type == 4) {
      out.push_back(high_shelf(fs, f, shelf_q, g));
      continue;
    }
    if (type == 7) {
      out.push_back(low_shelf(fs, f, shelf_q, -g / 2));
      out.push_back(high_shelf(fs, f, shelf_q, g / 2));
      continue;
    }
    const Trig t = trig(fs, f, 20.0);
    double stage_q = clamp_q(q);
    // A steep cut resonates in its first stage only.
    if ((type == 0 || type == 2) && k > 0) stage_q = std::min(stage_q, 1.0);
    if ((type == 0 || type == 2) && slope == 4) {
      stage_q = clamp_q(1.0 / std::max(2.0 * std::cos((2 * k + 1) * std::numbers::pi / 64.0), 0.001));
    }
    const double alpha = t.s / (2.0 * stage_q);
    const double a = std::pow(10.0, g / 40.0);
    switch (type) {
      case 0: out.push_back(normalised((1 - t.c) / 2, 1 - t.c, (1 - t.c) / 2, 1 + alpha, -2 * t.c, 1 - alpha)); break;
      case 2:
        out.push_back(normalised((1 + t.c) / 2, -(1 + t.c), (1 + t.c) / 2, 1 + alpha, -2 * t.c, 1 - alpha));
        break;
      case 5: out.push_back(normalised(1, -2 * t.c, 1, 1 + alpha, -2 * t.c, 1 - alpha)); break;
      case 6: out.push_back(normalised(alpha, 0, -alpha, 1 + alpha, -2 * t.c, 1 - alpha)); break;
      default:
        out.push_back(normalised(1 + alpha * a, -2 * t.c, 1 - alpha * a, 1 + alpha / a, -2 * t.c, 1 - alpha / a));
        break;
    }
  }
  return out;
}

inline std::complex<double> response(const std::vector<Section>& sections, double f, double fs) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
  std::complex<double> h = 1.0;
  for (const Section& s : sections) h *= (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
  return h;
}

inline double response_db(const std::vector<Section>& sections, double f, double fs) {
  return 20.0 * std::log10(std::abs(response(sections, f, fs)));
}

// The magnitude in dB at f of a real impulse response, by direct DFT.
inline double impulse_response_db(const std::vector<float>& h, double f, double fs) {
  std::complex<double> sum = 0.0;
  for (size_t n = 0; n < h.size(); ++n)
    sum += static_cast<double>(h[n]) * std::polar(1.0, -2.0 * std::numbers::pi * f * n / fs);
  return 20.0 * std::log10(std::abs(sum));
}

// Log-spaced frequencies from lo to hi.
inline std::vector<double> log_frequencies(double lo, double hi, int count) {
  std::vector<double> f;
  for (int i = 0; i < count; ++i) f.push_back(lo * std::pow(hi / lo, static_cast<double>(i) / (count - 1)));
  return f;
}

}  // namespace orvane::equalizer::reference
