// The block forms of the driven state-variable filter against the per-sample
// calls they stand for: the same samples and the same record, bit for bit,
// over ramps that end inside a block, moving and repeated targets, targets
// that are not finite, the drive shaper and the Off type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/dsp/filters/filter_svf_drive.h"

namespace orvane::dsp {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_samples(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i)
    ASSERT_TRUE(same_bits(a[i], b[i])) << "sample " << i << ": " << a[i] << " vs " << b[i];
}

// Every field that a later call reads.
void expect_same_record(const SvfDriveFilter& a, const SvfDriveFilter& b) {
  const std::pair<const char*, std::pair<float, float>> fields[] = {
      {"g", {a.g, b.g}},
      {"k", {a.k, b.k}},
      {"g_step", {a.g_step, b.g_step}},
      {"k_step", {a.k_step, b.k_step}},
      {"band_state1", {a.band_state1, b.band_state1}},
      {"low_state1", {a.low_state1, b.low_state1}},
      {"band_state2", {a.band_state2, b.band_state2}},
      {"low_state2", {a.low_state2, b.low_state2}},
      {"cutoff", {a.cutoff, b.cutoff}},
      {"resonance", {a.resonance, b.resonance}},
      {"target_cutoff", {a.target_cutoff, b.target_cutoff}},
      {"target_resonance", {a.target_resonance, b.target_resonance}},
      {"target_rate", {a.target_rate, b.target_rate}},
      {"g_target", {a.g_target, b.g_target}},
      {"k_target", {a.k_target, b.k_target}},
      {"stage_gain", {a.stage_gain, b.stage_gain}},
  };
  for (const auto& [name, values] : fields)
    EXPECT_TRUE(same_bits(values.first, values.second)) << name << ": " << values.first << " vs " << values.second;
  EXPECT_EQ(a.ramp_left, b.ramp_left);
}

// A test signal with some loud samples, so the drive shaper bends.
std::vector<float> signal(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> x(-1.5f, 1.5f);
  std::vector<float> s(n);
  for (float& v : s) v = x(rng);
  return s;
}

// Cuts [0, n) into random pieces of 1 to 97 samples.
template <typename Piece>
void in_random_pieces(size_t n, uint32_t seed, Piece piece) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> len(1, 97);
  for (size_t done = 0; done < n;) {
    const size_t m = std::min(len(rng), n - done);
    piece(done, m);
    done += m;
  }
}

struct FilterCase {
  const char* name;
  FilterTypeCode type;
  FilterSubtype subtype;
  float drive;
  float gain_db;
};

const FilterCase kCases[] = {
    {"LP 24", FilterTypeCode::Lp24, FilterSubtype::Clean, 0.0f, 0.0f},
    {"BP 24 with gain", FilterTypeCode::Bp24, FilterSubtype::Clean, 0.0f, 6.0f},
    {"HP 24 driven", FilterTypeCode::Hp24, FilterSubtype::HeavyDrive, 0.8f, 0.0f},
    {"notch, soft clip", FilterTypeCode::Notch, FilterSubtype::SoftClip, 0.5f, -3.0f},
    {"peak", FilterTypeCode::Peak, FilterSubtype::Clean, 0.0f, 0.0f},
    {"off", FilterTypeCode::Off, FilterSubtype::HeavyDrive, 1.0f, 12.0f},
};

SvfDriveFilter filter_of(const FilterCase& c) {
  SvfDriveFilter f = svf_drive_new(48000.0f, 20000.0f, c.type);
  f.subtype = c.subtype;
  f.drive = c.drive;
  f.gain_db = c.gain_db;
  return f;
}

// Ramps of several lengths, started between blocks, some ending inside one,
// one long enough to outlast the render, and a stretch of held coefficients.
TEST(SvfDriveBlock, RampedBlocksEqualPerSampleCalls) {
  constexpr size_t kN = 3000;
  const std::vector<float> in = signal(kN, 7);
  struct Retarget {
    size_t at;
    uint64_t samples;
    float cutoff, q;
  };
  const Retarget retargets[] = {{0, 1, 300.0f, 0.7f},
                                {5, 200, 8000.0f, 4.0f},
                                {400, 37, 120.0f, 1.0f},
                                {900, 0, 2000.0f, 0.3f},
                                {1500, 10000, 15000.0f, 9.0f}};
  for (const FilterCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SvfDriveFilter per_sample = filter_of(c);
    SvfDriveFilter block = per_sample;
    std::vector<float> expected(kN), got(kN);
    size_t next = 0;
    for (size_t i = 0; i < kN; ++i) {
      if (next < std::size(retargets) && retargets[next].at == i) {
        const Retarget& r = retargets[next++];
        svf_drive_set_params(per_sample, r.samples, r.cutoff, r.q);
      }
      expected[i] = svf_drive_process(per_sample, in[i]);
    }
    // The same retargets at the start of blocks; pieces in between.
    next = 0;
    size_t done = 0;
    in_random_pieces(kN, 11, [&](size_t first, size_t m) {
      while (done < first + m) {
        if (next < std::size(retargets) && retargets[next].at == done) {
          const Retarget& r = retargets[next++];
          svf_drive_set_params(block, r.samples, r.cutoff, r.q);
        }
        const size_t stop = next < std::size(retargets) ? std::min(first + m, retargets[next].at) : first + m;
        // In place on odd pieces, from a separate input on even ones.
        if (first % 2 == 1) {
          std::copy(in.begin() + done, in.begin() + stop, got.begin() + done);
          svf_drive_process_block(block, got.data() + done, got.data() + done, stop - done);
        } else {
          svf_drive_process_block(block, in.data() + done, got.data() + done, stop - done);
        }
        done = stop;
      }
    });
    expect_same_samples(got, expected);
    expect_same_record(block, per_sample);
  }
}

// Per-sample targets: a sweeping cutoff, runs of repeated values (which the
// per-sample calls take from their cache), cutoffs and resonances beyond the
// clamps, a NaN cutoff whose target is skipped and a NaN resonance.
TEST(SvfDriveBlock, FollowingEqualsRetargetingEverySample) {
  constexpr size_t kN = 2500;
  const std::vector<float> in = signal(kN, 3);
  std::vector<float> cutoff(kN), resonance(kN);
  for (size_t i = 0; i < kN; ++i) {
    const float t = static_cast<float>(i) / kN;
    cutoff[i] = 30.0f * std::pow(700.0f, 1.0f - t);
    resonance[i] = 0.5f + 6.0f * t;
  }
  for (size_t i = 300; i < 420; ++i) cutoff[i] = cutoff[300];  // held cutoff
  for (size_t i = 500; i < 510; ++i) cutoff[i] = kNan;         // skipped targets
  for (size_t i = 700; i < 720; ++i) resonance[i] = kNan;      // lowest Q
  for (size_t i = 900; i < 930; ++i) cutoff[i] = 90000.0f;     // above Nyquist
  for (size_t i = 1000; i < 1010; ++i) cutoff[i] = -5.0f;      // below the lowest ratio
  for (size_t i = 1100; i < 1110; ++i) resonance[i] = kInf;
  for (const FilterCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SvfDriveFilter per_sample = filter_of(c);
    svf_drive_process(per_sample, 0.25f);  // leave the first ramp behind
    SvfDriveFilter block = per_sample;
    std::vector<float> expected(kN), got(kN);
    for (size_t i = 0; i < kN; ++i) {
      per_sample.cutoff = cutoff[i];
      per_sample.resonance = resonance[i];
      svf_drive_set_params(per_sample, 1, cutoff[i], resonance[i]);
      expected[i] = svf_drive_process(per_sample, in[i]);
    }
    in_random_pieces(kN, 5, [&](size_t first, size_t m) {
      svf_drive_process_following(block, in.data() + first, got.data() + first, m, cutoff.data() + first,
                                  resonance.data() + first);
    });
    expect_same_samples(got, expected);
    expect_same_record(block, per_sample);
  }
}

// A filter that has only ever followed NaN cutoffs keeps the coefficients
// it had and stays finite.
TEST(SvfDriveBlock, FollowingOnlyNanCutoffsKeepsTheLastTarget) {
  SvfDriveFilter f = svf_drive_new(48000.0f, 1000.0f, FilterTypeCode::Lp24);
  svf_drive_process(f, 0.0f);
  const float g = f.g;
  std::vector<float> x(64, 0.5f), cutoff(64, kNan), q(64, 0.7f);
  svf_drive_process_following(f, x.data(), x.data(), x.size(), cutoff.data(), q.data());
  EXPECT_EQ(f.g, g);
  for (float v : x) ASSERT_TRUE(std::isfinite(v));
}

// Several filters at once, more than one vector holds, of every type (Off
// among them), each with its own ramp or targets: each gives what it gives
// alone, sample by sample.
TEST(SvfDriveBlock, GroupsEqualEachFilterAlone) {
  constexpr size_t kN = 700;
  constexpr size_t kFilters = std::size(kCases);
  std::vector<std::vector<float>> in(kFilters), cutoff(kFilters), resonance(kFilters);
  for (size_t j = 0; j < kFilters; ++j) {
    in[j] = signal(kN, static_cast<uint32_t>(20 + j));
    cutoff[j].resize(kN);
    resonance[j].resize(kN);
    for (size_t i = 0; i < kN; ++i) {
      cutoff[j][i] = 100.0f * static_cast<float>(j + 1) + 10.0f * static_cast<float>(i % 300);
      resonance[j][i] = 0.5f + 0.1f * static_cast<float>(j);
    }
  }
  for (const bool following : {false, true}) {
    SCOPED_TRACE(following ? "following" : "ramped");
    std::vector<SvfDriveFilter> alone, grouped;
    for (size_t j = 0; j < kFilters; ++j) {
      alone.push_back(filter_of(kCases[j]));
      svf_drive_set_params(alone.back(), 50 * j + 1, 300.0f * static_cast<float>(j + 1), 1.0f + static_cast<float>(j));
    }
    grouped = alone;
    std::vector<std::vector<float>> expected = in, got = in;
    for (size_t j = 0; j < kFilters; ++j) {
      for (size_t i = 0; i < kN; ++i) {
        if (following) {
          alone[j].cutoff = cutoff[j][i];
          alone[j].resonance = resonance[j][i];
          svf_drive_set_params(alone[j], 1, cutoff[j][i], resonance[j][i]);
        }
        expected[j][i] = svf_drive_process(alone[j], in[j][i]);
      }
    }
    in_random_pieces(kN, 9, [&](size_t first, size_t m) {
      std::vector<SvfDriveFilter*> f;
      std::vector<float*> x;
      std::vector<const float*> c, r;
      for (size_t j = 0; j < kFilters; ++j) {
        f.push_back(&grouped[j]);
        x.push_back(got[j].data() + first);
        c.push_back(cutoff[j].data() + first);
        r.push_back(resonance[j].data() + first);
      }
      if (following) {
        svf_drive_process_group_following(f, x, m, c, r);
      } else {
        svf_drive_process_group(f, x, m);
      }
    });
    for (size_t j = 0; j < kFilters; ++j) {
      SCOPED_TRACE(kCases[j].name);
      expect_same_samples(got[j], expected[j]);
      expect_same_record(grouped[j], alone[j]);
    }
  }
}

// The polynomial tangent against the true one over every cutoff ratio the
// filter takes, and the sound of a filter following a sweep with it.
TEST(SvfDriveBlock, PolynomialTangentIsWithinTwoUlp) {
  double worst = 0.0;
  for (float r = 0.0001f; r <= 0.4999f; r *= 1.0001f) {
    const float x = 3.1415927f * r;
    const double exact = std::tan(static_cast<double>(x));
    worst = std::max(worst, std::fabs(svf_drive_tangent(x) - exact) / exact);
  }
  EXPECT_LT(worst, 2.0 * 1.19e-7);
  EXPECT_TRUE(std::isnan(svf_drive_tangent(kNan)));

  constexpr size_t kN = 4000;
  const std::vector<float> in = signal(kN, 4);
  std::vector<float> cutoff(kN), q(kN, 4.0f);
  for (size_t i = 0; i < kN; ++i) cutoff[i] = 20.0f * std::pow(1000.0f, static_cast<float>(i) / kN);
  SvfDriveFilter exact = svf_drive_new(48000.0f, 20000.0f, FilterTypeCode::Lp24);
  SvfDriveFilter polynomial = exact;
  std::vector<float> a(kN), b(kN);
  svf_drive_process_following(exact, in.data(), a.data(), kN, cutoff.data(), q.data(), SvfTangent::Exact);
  svf_drive_process_following(polynomial, in.data(), b.data(), kN, cutoff.data(), q.data(), SvfTangent::Polynomial);
  double error = 0.0, energy = 0.0;
  for (size_t i = 0; i < kN; ++i) {
    error += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    energy += static_cast<double>(a[i]) * a[i];
  }
  EXPECT_GT(energy, 1.0);
  EXPECT_LT(10.0 * std::log10(error / energy + 1e-30), -110.0);
}

}  // namespace
}  // namespace orvane::dsp
