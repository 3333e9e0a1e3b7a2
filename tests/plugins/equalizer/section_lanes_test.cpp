// The bank's sections run as a wavefront must give exactly what the bands
// give one after the other: the same bits for every patch, block length,
// glide and change of path, with the filter states carried across blocks and
// across switches between the two ways of running.
#include "plugins/equalizer/section_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "plugins/equalizer/bank.h"

namespace orvane::equalizer {
namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kMaxFrames = 1200;

struct Band {
  uint8_t type;
  uint8_t slope;
  float freq, gain, q;
  uint8_t placement = 0;
};

EqBandParams params_of(const Band& b) {
  EqBandParams p;
  p.band_type = b.type;
  p.slope = b.slope;
  p.freq = b.freq;
  p.gain = b.gain;
  p.q = b.q;
  p.placement = b.placement;
  p.on = true;
  return p;
}

// Runs before block `block` on both banks.
using Change = std::function<void(EqBandBank&, size_t block)>;

struct Case {
  std::string name;
  bool stereo;
  std::vector<Band> bands;
  std::vector<size_t> blocks;
  Change change;
  // Blocks in which the wavefront is expected to run (it must run in some,
  // or the comparison proves nothing); never the first, whose bands owe
  // their first design.
  size_t min_lane_blocks;
};

std::vector<Band> spread_bells(int count, uint8_t slope) {
  std::vector<Band> out;
  for (int b = 0; b < count; ++b) {
    out.push_back({1, slope, 40.0f * std::pow(400.0f, b / float(count)), b % 2 ? -3.0f : 4.0f, 1.2f});
  }
  return out;
}

// Moves every band's frequency and gain, so each glides over many chunks.
void retarget(EqBandBank& bank, const std::vector<Band>& bands, float factor) {
  for (size_t i = 0; i < bands.size(); ++i) {
    Band b = bands[i];
    b.freq *= factor;
    b.gain = -b.gain * factor;
    eq_bands_set_band(bank, static_cast<uint32_t>(i), params_of(b));
  }
}

std::vector<Case> cases() {
  const std::vector<Band> eight = spread_bells(8, 0);
  const std::vector<Band> mixed = {
      {0, 2, 9000.0f, 0.0f, 0.8f},  // low-pass, 4 sections
      {7, 0, 700.0f, 5.0f, 0.7f},   // tilt, 2 sections
      {2, 4, 60.0f, 0.0f, 0.7f},    // high-pass, 16 sections
      {5, 0, 3000.0f, 0.0f, 4.0f},  // notch
      {6, 1, 500.0f, 0.0f, 2.0f},   // band-pass, 2 sections
      {3, 0, 120.0f, -6.0f, 0.7f},  // low shelf
      {4, 3, 8000.0f, 3.0f, 0.7f},  // high shelf, 8 sections
  };
  std::vector<Band> many = spread_bells(32, 1);  // 64 sections
  std::vector<Band> most = spread_bells(32, 3);  // 256, the most the wavefront takes
  std::vector<Band> three = spread_bells(3, 0);
  return {
      {"EightBellsGliding",
       true,
       eight,
       {512, 512, 512, 512, 512, 512},
       [eight](EqBandBank& bank, size_t block) {
         if (block == 2) retarget(bank, eight, 1.3f);
       },
       5},
      {"MixedTypesOddBlocks",
       true,
       mixed,
       {1, 3, 31, 32, 33, 500, 1200, 7, 64, 1000},
       [mixed](EqBandBank& bank, size_t block) {
         if (block == 4) retarget(bank, mixed, 0.7f);
         if (block == 7) retarget(bank, mixed, 1.0f);
       },
       8},
      {"MonoAllBands",
       false,
       mixed,
       {700, 45, 1200, 90},
       [mixed](EqBandBank& bank, size_t block) {
         if (block == 1) retarget(bank, mixed, 1.1f);
       },
       3},
      {"SixtyFourSections",
       true,
       many,
       {512, 480, 1200},
       [many](EqBandBank& bank, size_t block) {
         if (block == 1) retarget(bank, many, 0.9f);
       },
       2},
      {"TwoHundredFiftySixSections",
       true,
       most,
       {512, 333, 512},
       [most](EqBandBank& bank, size_t block) {
         if (block == 1) retarget(bank, most, 1.1f);
       },
       2},
      // A band moved to the left channel and back, another band switched on
      // (its first design runs band by band), and a shelf whose dynamics follow
      // its detector: the paths alternate, each taking the other's states.
      {"PathsAlternate",
       true,
       three,
       {256, 256, 256, 256, 256, 256, 256, 256},
       [three](EqBandBank& bank, size_t block) {
         Band b = three[1];
         if (block == 2) b.placement = 1;
         if (block == 2 || block == 3) eq_bands_set_band(bank, 1, params_of(b));
         if (block == 4) eq_bands_set_band(bank, 9, params_of({4, 1, 5000.0f, 6.0f, 0.7f}));
         if (block == 6) {
           EqBandParams p = params_of({3, 0, 200.0f, 4.0f, 0.7f});
           p.dyn = true;
           p.threshold = -30.0f;
           eq_bands_set_band(bank, 12, p);
         }
         if (block == 7) eq_bands_set_band(bank, 12, params_of({3, 0, 200.0f, 4.0f, 0.7f}));
       },
       3},
  };
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
  }
  return true;
}

// Every case with four lanes to a vector and, where the processor has AVX2,
// with eight.
TEST(EqSectionLanes, GiveTheBandByBandOutputBitForBit) {
  for (const Case& c : cases()) {
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(c.name + (wide ? ", eight lanes" : ", four lanes"));
      EqBandBank lanes(kRate, kMaxFrames), bands(kRate, kMaxFrames);
      lanes.lanes.wide = wide;
      bands.lanes_enabled = false;
      for (EqBandBank* bank : {&lanes, &bands}) {
        for (size_t i = 0; i < c.bands.size(); ++i) eq_bands_set_band(*bank, uint32_t(i), params_of(c.bands[i]));
      }
      std::mt19937 rng(11);
      std::uniform_real_distribution<float> d(-0.5f, 0.5f);
      size_t lane_blocks = 0;
      for (size_t k = 0; k < c.blocks.size(); ++k) {
        if (c.change) {
          c.change(lanes, k);
          c.change(bands, k);
        }
        const size_t n = c.blocks[k];
        std::vector<float> l(n), r(n);
        for (size_t i = 0; i < n; ++i) {
          l[i] = d(rng);
          r[i] = d(rng);
        }
        // A silent stretch makes signed zeros and decaying states part of the
        // comparison.
        if (k % 3 == 1) std::fill(l.begin() + n / 2, l.end(), 0.0f);
        std::vector<float> l2 = l, r2 = r;
        lane_blocks += eq_lanes_usable(lanes, c.stereo) ? 1 : 0;
        if (c.stereo) {
          eq_bands_process_stereo(lanes, l, r, {});
          eq_bands_process_stereo(bands, l2, r2, {});
        } else {
          eq_bands_process_mono(lanes, l, {});
          eq_bands_process_mono(bands, l2, {});
        }
        ASSERT_TRUE(same_bits(l, l2)) << "block " << k;
        ASSERT_TRUE(same_bits(r, r2)) << "block " << k;
      }
      EXPECT_GE(lane_blocks, c.min_lane_blocks);
      for (uint32_t b = 0; b < 32; ++b) {
        for (uint32_t s = 0; s < lanes.bands[b].sections_a.count; ++s) {
          const BiquadSection &x = lanes.bands[b].sections_b.sections[s], &y = bands.bands[b].sections_b.sections[s];
          EXPECT_TRUE(x.y1 == y.y1 && x.y2 == y.y2 && x.x1 == y.x1 && x.x2 == y.x2) << "band " << b << " section " << s;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvane::equalizer
