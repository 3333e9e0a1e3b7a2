#include "plugins/equalizer/section_lanes.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <span>

#include "plugins/equalizer/bank.h"

namespace orvane::equalizer {

namespace {

constexpr uint32_t kChunk = 32;
// Samples per schedule: the wavefront fills and drains once per piece.
constexpr uint32_t kPiece = 512;
constexpr uint32_t kPieceChunks = kPiece / kChunk;
// Lane groups of four; the widest wavefront is four groups, so a last one may
// read up to three groups past the sections.
constexpr uint32_t kLaneGroups = kMaxLaneSections / 4 + 4;
constexpr uint32_t kCoefficients = 5;
constexpr uint32_t kChunkStride = kLaneGroups * kCoefficients * 4;

float* chunk_coefficients(SectionLaneSchedule& s, uint32_t chunk) { return s.coefficients.data() + chunk * kChunkStride; }

// The lanes' sections, in series order, for channel a and channel b.
struct LaneSections {
  std::array<BiquadSection*, kMaxLaneSections> a{};
  std::array<BiquadSection*, kMaxLaneSections> b{};
  uint32_t count = 0;
};

template <typename Visit>
void for_each_band(EqBandBank& bank, bool stereo, Visit&& visit) {
  if (stereo) {
    for (uint32_t k = 0; k < bank.lr_count; ++k) visit(bank.bands[bank.lr_bands[k]]);
  } else {
    for (EqBand& band : bank.bands) {
      if (band.on) visit(band);
    }
  }
}

LaneSections lane_sections(EqBandBank& bank, bool stereo) {
  LaneSections lanes;
  for_each_band(bank, stereo, [&](EqBand& band) {
    for (uint32_t k = 0; k < band.sections_a.count; ++k) {
      lanes.a[lanes.count] = &band.sections_a.sections[k];
      lanes.b[lanes.count] = &band.sections_b.sections[k];
      ++lanes.count;
    }
  });
  return lanes;
}

// The bands' updates of every chunk of a piece, each band's coefficients
// written to its lanes.
void fill_schedule(EqBandBank& bank, bool stereo, const float* a, const float* b, size_t n) {
  SectionLaneSchedule& s = bank.lanes;
  const EqBandContext ctx = bank.context();
  const uint32_t chunks = static_cast<uint32_t>((n + kChunk - 1) / kChunk);
  for (uint32_t c = 0; c < chunks; ++c) {
    const size_t start = size_t{c} * kChunk;
    const size_t len = std::min<size_t>(kChunk, n - start);
    const std::span<const float> ca(a + start, len);
    const std::span<const float> cb(b + start, len);
    float* dst = chunk_coefficients(s, c);
    uint32_t lane = 0;
    bool moved = false;
    for_each_band(bank, stereo, [&](EqBand& band) {
      eq_band_update_block(band, ctx, ca, cb, {});
      for (uint32_t k = 0; k < band.sections_a.count; ++k, ++lane) {
        const BiquadSection& sec = band.sections_a.sections[k];
        float* group = dst + (lane / 4) * kCoefficients * 4 + lane % 4;
        const float values[kCoefficients] = {sec.b0, sec.b1, sec.b2, sec.a1, sec.a2};
        for (uint32_t i = 0; i < kCoefficients; ++i) {
          moved |= c > 0 && group[i * 4] != values[i];
          group[i * 4] = values[i];
        }
      }
    });
    s.chunk_moved[c] = moved;
  }
}

// One wavefront over n samples of C channels through the lanes [first,
// first + m) (m at most 4 V), in place.
template <int V, int C>
void run_group(SectionLaneSchedule& s, const LaneSections& sections, uint32_t first, uint32_t m,
               std::array<float*, 2> io, size_t n) {
  const uint32_t group0 = first / 4;
  __m128 x1[C][V], x2[C][V], y1[C][V], y2[C][V], y[C][V];
  alignas(16) float state[4][4];
  for (int c = 0; c < C; ++c) {
    const auto& secs = c == 0 ? sections.a : sections.b;
    for (int v = 0; v < V; ++v) {
      for (int l = 0; l < 4; ++l) {
        const uint32_t j = static_cast<uint32_t>(4 * v + l);
        const BiquadSection* sec = j < m ? secs[first + j] : nullptr;
        state[0][l] = sec ? sec->x1 : 0.0f;
        state[1][l] = sec ? sec->x2 : 0.0f;
        state[2][l] = sec ? sec->y1 : 0.0f;
        state[3][l] = sec ? sec->y2 : 0.0f;
      }
      x1[c][v] = _mm_load_ps(state[0]);
      x2[c][v] = _mm_load_ps(state[1]);
      y1[c][v] = _mm_load_ps(state[2]);
      y2[c][v] = _mm_load_ps(state[3]);
      y[c][v] = _mm_setzero_ps();
    }
  }

  const uint32_t last = m - 1;
  const size_t steps = n + last;
  alignas(16) float gathered[V][kCoefficients][4];
  alignas(16) float out_lanes[4];
  const uint32_t chunks = static_cast<uint32_t>((n + kChunk - 1) / kChunk);

  for (size_t t = 0; t < steps; ++t) {
    const bool full = t >= last && t < n;
    const float* coef;  // V groups of 5 coefficient vectors
    size_t coef_stride;
    if (full && ((t & (kChunk - 1)) >= last || !s.chunk_moved[t / kChunk])) {
      coef = chunk_coefficients(s, static_cast<uint32_t>(t / kChunk)) + group0 * kCoefficients * 4;
      coef_stride = kCoefficients * 4;
    } else {
      // Lanes of different chunks (a chunk boundary inside the wavefront), or
      // lanes outside the block (filling and draining): each lane's own.
      for (int v = 0; v < V; ++v) {
        for (int l = 0; l < 4; ++l) {
          const uint32_t j = static_cast<uint32_t>(4 * v + l);
          const int64_t sample = static_cast<int64_t>(t) - j;
          const uint32_t chunk = static_cast<uint32_t>(
              std::clamp<int64_t>(sample / static_cast<int64_t>(kChunk), 0, int64_t{chunks} - 1));
          const float* src = chunk_coefficients(s, chunk) + (group0 + v) * kCoefficients * 4 + l;
          for (uint32_t i = 0; i < kCoefficients; ++i) gathered[v][i][l] = src[i * 4];
        }
      }
      coef = &gathered[0][0][0];
      coef_stride = kCoefficients * 4;
    }
    const __m128i tv = _mm_set1_epi32(static_cast<int>(t));
    const __m128i t_minus_n = _mm_set1_epi32(static_cast<int>(static_cast<int64_t>(t) - static_cast<int64_t>(n)));
    for (int c = 0; c < C; ++c) {
      const float in = t < n ? io[c][t] : 0.0f;
      __m128 rotated[V];
      for (int v = 0; v < V; ++v) rotated[v] = _mm_shuffle_ps(y[c][v], y[c][v], _MM_SHUFFLE(2, 1, 0, 3));
      for (int v = 0; v < V; ++v) {
        // Lane 0 takes the sample (first group) or the previous group's last
        // lane; every other lane its left neighbour's previous output.
        const __m128 x = _mm_move_ss(rotated[v], v == 0 ? _mm_set_ss(in) : rotated[v - 1]);
        const float* k = coef + v * coef_stride;
        const __m128 out = _mm_sub_ps(
            _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(k), x), _mm_mul_ps(_mm_load_ps(k + 4), x1[c][v])),
                                  _mm_mul_ps(_mm_load_ps(k + 8), x2[c][v])),
                       _mm_mul_ps(_mm_load_ps(k + 12), y1[c][v])),
            _mm_mul_ps(_mm_load_ps(k + 16), y2[c][v]));
        if (full) {
          x2[c][v] = x1[c][v];
          x1[c][v] = x;
          y2[c][v] = y1[c][v];
          y1[c][v] = out;
        } else {
          // Only lanes with a sample of the block move their state.
          const __m128i j = _mm_setr_epi32(4 * v, 4 * v + 1, 4 * v + 2, 4 * v + 3);
          const __m128 on = _mm_castsi128_ps(
              _mm_and_si128(_mm_cmpgt_epi32(_mm_add_epi32(tv, _mm_set1_epi32(1)), j), _mm_cmpgt_epi32(j, t_minus_n)));
          const auto pick = [on](__m128 now, __m128 before) {
            return _mm_or_ps(_mm_and_ps(on, now), _mm_andnot_ps(on, before));
          };
          x2[c][v] = pick(x1[c][v], x2[c][v]);
          x1[c][v] = pick(x, x1[c][v]);
          y2[c][v] = pick(y1[c][v], y2[c][v]);
          y1[c][v] = pick(out, y1[c][v]);
        }
        y[c][v] = out;
      }
      if (t >= last) {
        _mm_store_ps(out_lanes, y[c][last / 4]);
        io[c][t - last] = out_lanes[last % 4];
      }
    }
  }

  for (int c = 0; c < C; ++c) {
    const auto& secs = c == 0 ? sections.a : sections.b;
    for (int v = 0; v < V; ++v) {
      _mm_store_ps(state[0], x1[c][v]);
      _mm_store_ps(state[1], x2[c][v]);
      _mm_store_ps(state[2], y1[c][v]);
      _mm_store_ps(state[3], y2[c][v]);
      for (int l = 0; l < 4; ++l) {
        const uint32_t j = static_cast<uint32_t>(4 * v + l);
        if (j >= m) break;
        BiquadSection* sec = secs[first + j];
        sec->x1 = state[0][l];
        sec->x2 = state[1][l];
        sec->y1 = state[2][l];
        sec->y2 = state[3][l];
      }
    }
  }
}

template <int C>
void run_groups(SectionLaneSchedule& s, const LaneSections& sections, std::array<float*, 2> io, size_t n) {
  for (uint32_t first = 0; first < sections.count;) {
    const uint32_t m = std::min<uint32_t>(16, sections.count - first);
    if (m <= 4) {
      run_group<1, C>(s, sections, first, m, io, n);
    } else if (m <= 8) {
      run_group<2, C>(s, sections, first, m, io, n);
    } else {
      run_group<4, C>(s, sections, first, m, io, n);
    }
    first += m;
  }
}

bool follows_audio(const EqBand& band) { return eq_band_detects(band); }

}  // namespace

SectionLaneSchedule::SectionLaneSchedule()
    : coefficients(size_t{kPieceChunks} * kChunkStride, 0.0f), chunk_moved(kPieceChunks, 0) {}

bool eq_lanes_usable(const EqBandBank& bank, bool stereo) {
  uint32_t sections = 0;
  if (stereo) {
    if (bank.ms_count != 0) return false;
    for (uint32_t k = 0; k < bank.lr_count; ++k) {
      const EqBand& band = bank.bands[bank.lr_bands[k]];
      if (band.placement != 0 || band.dirty || follows_audio(band) ||
          band.sections_a.count != band.sections_b.count) {
        return false;
      }
      sections += band.sections_a.count;
    }
  } else {
    for (const EqBand& band : bank.bands) {
      if (!band.on) continue;
      if (band.dirty || follows_audio(band)) return false;
      sections += band.sections_a.count;
    }
  }
  return sections > 0 && sections <= kMaxLaneSections;
}

void eq_lanes_process(EqBandBank& bank, float* a, float* b, size_t n) {
  const bool stereo = b != nullptr;
  for (size_t start = 0; start < n; start += kPiece) {
    const size_t len = std::min<size_t>(kPiece, n - start);
    float* pa = a + start;
    float* pb = stereo ? b + start : pa;
    fill_schedule(bank, stereo, pa, pb, len);
    const LaneSections sections = lane_sections(bank, stereo);
    if (stereo) {
      run_groups<2>(bank.lanes, sections, {pa, pb}, len);
    } else {
      run_groups<1>(bank.lanes, sections, {pa, nullptr}, len);
    }
  }
}

}  // namespace orvane::equalizer
