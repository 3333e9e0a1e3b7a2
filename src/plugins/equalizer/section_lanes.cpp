#include "plugins/equalizer/section_lanes.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "common/dsp/kernels.h"
#include "plugins/equalizer/bank.h"

namespace orvane::equalizer {

namespace {

constexpr uint32_t kChunk = 32;
// Samples per schedule: the wavefront fills and drains once per piece.
constexpr uint32_t kPiece = 512;
constexpr uint32_t kPieceChunks = kPiece / kChunk;
// Coefficients in groups of eight lanes; a wavefront is at most 16 lanes
// (two groups) from a multiple of 16, so a last one may read one group past
// the sections.
constexpr uint32_t kGroupLanes = 8;
constexpr uint32_t kLaneGroups = kMaxLaneSections / kGroupLanes + 2;
constexpr uint32_t kCoefficients = 5;
constexpr uint32_t kGroupStride = kCoefficients * kGroupLanes;
constexpr uint32_t kChunkStride = kLaneGroups * kGroupStride;

float* chunk_coefficients(SectionLaneSchedule& s, uint32_t chunk) {
  return s.coefficients.data() + chunk * kChunkStride;
}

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

// The bands' updates of every chunk of a piece. A chunk's coefficients are
// written only when some band redesigned before it (and for the piece's first
// chunk); otherwise it uses its predecessor's.
void fill_schedule(EqBandBank& bank, bool stereo, const float* a, const float* b, size_t n) {
  SectionLaneSchedule& s = bank.lanes;
  const EqBandContext ctx = bank.context();
  const uint32_t chunks = static_cast<uint32_t>((n + kChunk - 1) / kChunk);
  for (uint32_t c = 0; c < chunks; ++c) {
    const size_t start = size_t{c} * kChunk;
    const size_t len = std::min<size_t>(kChunk, n - start);
    const std::span<const float> ca(a + start, len);
    const std::span<const float> cb(b + start, len);
    bool designed = false;
    // The states are carried when the sections get there, not now.
    // A settled band is skipped here without a call: most chunks of most
    // pieces have nothing else to do.
    for_each_band(bank, stereo, [&](EqBand& band) {
      if (!eq_band_settled(band, ctx)) designed |= eq_band_update_block(band, ctx, ca, cb, {}, false);
    });
    s.chunk_moved[c] = c > 0 && designed;
    if (c > 0 && !designed) {
      s.chunk_source[c] = s.chunk_source[c - 1];
      continue;
    }
    s.chunk_source[c] = static_cast<uint8_t>(c);
    float* dst = chunk_coefficients(s, c);
    uint32_t lane = 0;
    for_each_band(bank, stereo, [&](EqBand& band) {
      for (uint32_t k = 0; k < band.sections_a.count; ++k, ++lane) {
        const BiquadSection& sec = band.sections_a.sections[k];
        float* group = dst + (lane / kGroupLanes) * kGroupStride + lane % kGroupLanes;
        group[0] = sec.b0;
        group[kGroupLanes] = sec.b1;
        group[2 * kGroupLanes] = sec.b2;
        group[3 * kGroupLanes] = sec.a1;
        group[4 * kGroupLanes] = sec.a2;
      }
    });
  }
}

// The coefficients of the lanes [first, first + m) in a piece whose
// coefficients do not move: those of its first chunk, for every step.
const float* piece_coefficients(SectionLaneSchedule& s, uint32_t first) {
  return chunk_coefficients(s, s.chunk_source[0]) + (first / kGroupLanes) * kGroupStride;
}

template <typename Sections>
void load_states(const Sections& secs, uint32_t first, uint32_t m, uint32_t width, uint32_t vectors, float* out) {
  // out: [vector][x1, x2, y1, y2][width]
  for (uint32_t v = 0; v < vectors; ++v) {
    for (uint32_t l = 0; l < width; ++l) {
      const uint32_t j = v * width + l;
      const BiquadSection* sec = j < m ? secs[first + j] : nullptr;
      float* o = out + v * 4 * width + l;
      o[0] = sec ? sec->x1 : 0.0f;
      o[width] = sec ? sec->x2 : 0.0f;
      o[2 * width] = sec ? sec->y1 : 0.0f;
      o[3 * width] = sec ? sec->y2 : 0.0f;
    }
  }
}

template <typename Sections>
void store_states(const Sections& secs, uint32_t first, uint32_t m, uint32_t width, uint32_t vectors, const float* in) {
  for (uint32_t v = 0; v < vectors; ++v) {
    for (uint32_t l = 0; l < width; ++l) {
      const uint32_t j = v * width + l;
      if (j >= m) return;
      const float* o = in + v * 4 * width + l;
      BiquadSection* sec = secs[first + j];
      sec->x1 = o[0];
      sec->x2 = o[width];
      sec->y1 = o[2 * width];
      sec->y2 = o[3 * width];
    }
  }
}

// One wavefront over n samples of C channels through the lanes [first,
// first + m) (m at most 4 V), in place, four lanes to a vector, in a piece
// whose coefficients do not move: they are loaded once.
//
// Lane j works on sample t - 2j at step t. Its input is what lane j - 1 gave
// for that sample two steps before: that lane's y2 when it moved at the last
// step, else (past the block's end) still its y1.
template <int V, int C>
void run_group_4(SectionLaneSchedule& s, const LaneSections& sections, uint32_t first, uint32_t m,
                 std::array<float*, 2> io, size_t n) {
  __m128 x1[C][V], x2[C][V], y1[C][V], y2[C][V];
  alignas(16) float state[V * 16];
  for (int c = 0; c < C; ++c) {
    load_states(c == 0 ? sections.a : sections.b, first, m, 4, V, state);
    for (int v = 0; v < V; ++v) {
      x1[c][v] = _mm_load_ps(state + 16 * v);
      x2[c][v] = _mm_load_ps(state + 16 * v + 4);
      y1[c][v] = _mm_load_ps(state + 16 * v + 8);
      y2[c][v] = _mm_load_ps(state + 16 * v + 12);
    }
  }

  const uint32_t last = m - 1;
  const uint32_t span = 2 * last;  // the last lane trails lane 0 by this many samples
  const size_t steps = n + span;
  const float* coef = piece_coefficients(s, first);
  __m128 k0[V], k1[V], k2[V], k3[V], k4[V];
  for (int v = 0; v < V; ++v) {
    const float* k = coef + (v / 2) * kGroupStride + (v % 2) * 4;
    k0[v] = _mm_load_ps(k);
    k1[v] = _mm_load_ps(k + kGroupLanes);
    k2[v] = _mm_load_ps(k + 2 * kGroupLanes);
    k3[v] = _mm_load_ps(k + 3 * kGroupLanes);
    k4[v] = _mm_load_ps(k + 4 * kGroupLanes);
  }
  // The lanes with a sample of the block (0 <= step - 2j < n) at a step.
  const auto active = [n](int64_t step, int v) {
    const __m128i j2 = _mm_setr_epi32(8 * v, 8 * v + 2, 8 * v + 4, 8 * v + 6);
    const __m128i sv = _mm_set1_epi32(static_cast<int>(step));
    const __m128i s_minus_n = _mm_set1_epi32(static_cast<int>(step - static_cast<int64_t>(n)));
    return _mm_castsi128_ps(
        _mm_and_si128(_mm_cmpgt_epi32(_mm_add_epi32(sv, _mm_set1_epi32(1)), j2), _mm_cmpgt_epi32(j2, s_minus_n)));
  };
  const auto pick = [](__m128 on, __m128 now, __m128 before) {
    return _mm_or_ps(_mm_and_ps(on, now), _mm_andnot_ps(on, before));
  };

  for (size_t t = 0; t < steps; ++t) {
    const bool full = t >= span && t < n;
    __m128 on[V], was_on[V];
    if (!full) {
#pragma GCC unroll 4
      for (int v = 0; v < V; ++v) {
        on[v] = active(static_cast<int64_t>(t), v);
        was_on[v] = active(static_cast<int64_t>(t) - 1, v);
      }
    }
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) {
      const float in = t < n ? io[c][t] : 0.0f;
      __m128 rotated[V];
#pragma GCC unroll 4
      for (int v = 0; v < V; ++v) {
        const __m128 src = full ? y2[c][v] : pick(was_on[v], y2[c][v], y1[c][v]);
        rotated[v] = _mm_shuffle_ps(src, src, _MM_SHUFFLE(2, 1, 0, 3));
      }
#pragma GCC unroll 4
      for (int v = 0; v < V; ++v) {
        // Lane 0 takes the sample (first vector) or the previous vector's
        // last lane; every other lane its left neighbour's.
        const __m128 x = _mm_move_ss(rotated[v], v == 0 ? _mm_set_ss(in) : rotated[v - 1]);
        const __m128 out = _mm_sub_ps(
            _mm_sub_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(k0[v], x), _mm_mul_ps(k1[v], x1[c][v])), _mm_mul_ps(k2[v], x2[c][v])),
                _mm_mul_ps(k3[v], y1[c][v])),
            _mm_mul_ps(k4[v], y2[c][v]));
        if (full) {
          x2[c][v] = x1[c][v];
          x1[c][v] = x;
          y2[c][v] = y1[c][v];
          y1[c][v] = out;
        } else {
          x2[c][v] = pick(on[v], x1[c][v], x2[c][v]);
          x1[c][v] = pick(on[v], x, x1[c][v]);
          y2[c][v] = pick(on[v], y1[c][v], y2[c][v]);
          y1[c][v] = pick(on[v], out, y1[c][v]);
        }
        if (v == static_cast<int>(last / 4) && t >= span) {
          __m128 o = out;
          switch (last % 4) {
            case 1: o = _mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)); break;
            case 2: o = _mm_shuffle_ps(out, out, _MM_SHUFFLE(2, 2, 2, 2)); break;
            case 3: o = _mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 3, 3, 3)); break;
            default: break;
          }
          io[c][t - span] = _mm_cvtss_f32(o);
        }
      }
    }
  }

  for (int c = 0; c < C; ++c) {
    for (int v = 0; v < V; ++v) {
      _mm_store_ps(state + 16 * v, x1[c][v]);
      _mm_store_ps(state + 16 * v + 4, x2[c][v]);
      _mm_store_ps(state + 16 * v + 8, y1[c][v]);
      _mm_store_ps(state + 16 * v + 12, y2[c][v]);
    }
    store_states(c == 0 ? sections.a : sections.b, first, m, 4, V, state);
  }
}

#define ORVANE_AVX2 __attribute__((target("avx2")))

ORVANE_AVX2 inline __m256 pick_8(__m256 on, __m256 now, __m256 before) { return _mm256_blendv_ps(before, now, on); }

// The lanes with a sample of the block (0 <= step - 2j < n) at a step.
ORVANE_AVX2 inline __m256 active_8(int64_t step, int v, size_t n) {
  const __m256i j2 = _mm256_add_epi32(_mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14), _mm256_set1_epi32(16 * v));
  const __m256i sv = _mm256_set1_epi32(static_cast<int>(step));
  const __m256i s_minus_n = _mm256_set1_epi32(static_cast<int>(step - static_cast<int64_t>(n)));
  return _mm256_castsi256_ps(_mm256_and_si256(_mm256_cmpgt_epi32(_mm256_add_epi32(sv, _mm256_set1_epi32(1)), j2),
                                              _mm256_cmpgt_epi32(j2, s_minus_n)));
}

// The registers of an eight-lane wavefront: V vectors of lanes, C channels,
// and the lanes' coefficients (the same at every step of a piece).
template <int V, int C>
struct Wave8 {
  __m256 x1[C][V], x2[C][V], y1[C][V], y2[C][V];
  __m256 k0[V], k1[V], k2[V], k3[V], k4[V];
};

// One step of run_group_8; Full: every lane has a sample of the block.
// Swapped: the roles of the two history registers are exchanged, x2 and y2
// holding the latest input and output and x1 and y1 the ones before (the
// steady loop alternates the roles from step to step, so that the history
// shifts by renaming rather than by moving registers). The arithmetic is the
// same in both roles.
template <bool Full, bool Swapped, int V, int C>
ORVANE_AVX2 __attribute__((always_inline)) inline void step_8(Wave8<V, C>& w, std::array<float*, 2> io, size_t t,
                                                              size_t n, uint32_t span, uint32_t last, __m256i rotate,
                                                              __m256i out_lane) {
  __m256 on[V], was_on[V];
  if (!Full) {
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      on[v] = active_8(static_cast<int64_t>(t), v, n);
      was_on[v] = active_8(static_cast<int64_t>(t) - 1, v, n);
    }
  }
  // The latest (1) and the older (2) input and output of each lane.
  auto& x1 = Swapped ? w.x2 : w.x1;
  auto& x2 = Swapped ? w.x1 : w.x2;
  auto& y1 = Swapped ? w.y2 : w.y1;
  auto& y2 = Swapped ? w.y1 : w.y2;
#pragma GCC unroll 4
  for (int c = 0; c < C; ++c) {
    const float in = Full || t < n ? io[c][t] : 0.0f;
    __m256 rotated[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      const __m256 src = Full ? y2[c][v] : pick_8(was_on[v], y2[c][v], y1[c][v]);
      rotated[v] = _mm256_permutevar8x32_ps(src, rotate);
    }
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      const __m256 x = _mm256_blend_ps(rotated[v], v == 0 ? _mm256_set1_ps(in) : rotated[v - 1], 1);
      const __m256 out = _mm256_sub_ps(
          _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w.k0[v], x), _mm256_mul_ps(w.k1[v], x1[c][v])),
                                      _mm256_mul_ps(w.k2[v], x2[c][v])),
                        _mm256_mul_ps(w.k3[v], y1[c][v])),
          _mm256_mul_ps(w.k4[v], y2[c][v]));
      if (Full) {
        // The older history is spent: the new sample takes its register,
        // and the roles swap for the next step.
        x2[c][v] = x;
        y2[c][v] = out;
      } else {
        // Only lanes with a sample of the block move their state.
        x2[c][v] = pick_8(on[v], x1[c][v], x2[c][v]);
        x1[c][v] = pick_8(on[v], x, x1[c][v]);
        y2[c][v] = pick_8(on[v], y1[c][v], y2[c][v]);
        y1[c][v] = pick_8(on[v], out, y1[c][v]);
      }
      // The last lane is in the one vector there is, or in vector last / 8.
      if ((V == 1 || v == static_cast<int>(last / 8)) && (Full || t >= span)) {
        io[c][t - span] = _mm256_cvtss_f32(_mm256_permutevar8x32_ps(out, out_lane));
      }
    }
  }
}

// run_group_4 eight lanes to a vector: the same arithmetic lane by lane. The
// steps in which every lane has a sample of the block run in a loop of their
// own, without the masks.
template <int V, int C>
ORVANE_AVX2 void run_group_8(SectionLaneSchedule& s, const LaneSections& sections, uint32_t first, uint32_t m,
                             std::array<float*, 2> io, size_t n) {
  Wave8<V, C> w;
  alignas(32) float state[V * 32];
  for (int c = 0; c < C; ++c) {
    load_states(c == 0 ? sections.a : sections.b, first, m, 8, V, state);
    for (int v = 0; v < V; ++v) {
      w.x1[c][v] = _mm256_load_ps(state + 32 * v);
      w.x2[c][v] = _mm256_load_ps(state + 32 * v + 8);
      w.y1[c][v] = _mm256_load_ps(state + 32 * v + 16);
      w.y2[c][v] = _mm256_load_ps(state + 32 * v + 24);
    }
  }

  const uint32_t last = m - 1;
  const uint32_t span = 2 * last;
  const size_t steps = n + span;
  const float* coef = piece_coefficients(s, first);
  for (int v = 0; v < V; ++v) {
    const float* k = coef + v * kGroupStride;
    w.k0[v] = _mm256_loadu_ps(k);
    w.k1[v] = _mm256_loadu_ps(k + kGroupLanes);
    w.k2[v] = _mm256_loadu_ps(k + 2 * kGroupLanes);
    w.k3[v] = _mm256_loadu_ps(k + 3 * kGroupLanes);
    w.k4[v] = _mm256_loadu_ps(k + 4 * kGroupLanes);
  }
  const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  const __m256i out_lane = _mm256_set1_epi32(static_cast<int>(last % 8));
  // Filling [0, full_begin), full [full_begin, full_end), draining after.
  const size_t full_begin = std::min<size_t>(span, n);
  const size_t full_end = std::max<size_t>(full_begin, n);
  for (size_t t = 0; t < full_begin; ++t) {
    step_8<false, false>(w, io, t, n, span, last, rotate, out_lane);
  }
  // Two steps a turn, the second with the history's roles swapped: the
  // shift of the states from one step to the next is a renaming.
  size_t t = full_begin;
  for (; t + 1 < full_end; t += 2) {
    step_8<true, false>(w, io, t, n, span, last, rotate, out_lane);
    step_8<true, true>(w, io, t + 1, n, span, last, rotate, out_lane);
  }
  if (t < full_end) {
    step_8<true, false>(w, io, t, n, span, last, rotate, out_lane);
    // One step more than pairs: the latest history is in x2 and y2.
    for (int c = 0; c < C; ++c) {
      for (int v = 0; v < V; ++v) {
        std::swap(w.x1[c][v], w.x2[c][v]);
        std::swap(w.y1[c][v], w.y2[c][v]);
      }
    }
  }
  for (t = full_end; t < steps; ++t) {
    step_8<false, false>(w, io, t, n, span, last, rotate, out_lane);
  }

  for (int c = 0; c < C; ++c) {
    for (int v = 0; v < V; ++v) {
      _mm256_store_ps(state + 32 * v, w.x1[c][v]);
      _mm256_store_ps(state + 32 * v + 8, w.x2[c][v]);
      _mm256_store_ps(state + 32 * v + 16, w.y1[c][v]);
      _mm256_store_ps(state + 32 * v + 24, w.y2[c][v]);
    }
    store_states(c == 0 ? sections.a : sections.b, first, m, 8, V, state);
  }
}

template <int C>
void run_groups(SectionLaneSchedule& s, const LaneSections& sections, std::array<float*, 2> io, size_t n) {
  const uint8_t level = dsp::simd_level();
  const bool wide = s.wide && (level == dsp::kSimdAvx2 || level == dsp::kSimdAvx512);
  for (uint32_t first = 0; first < sections.count;) {
    const uint32_t m = std::min<uint32_t>(16, sections.count - first);
    if (wide) {
      if (m <= 8) {
        run_group_8<1, C>(s, sections, first, m, io, n);
      } else {
        run_group_8<2, C>(s, sections, first, m, io, n);
      }
    } else if (m <= 4) {
      run_group_4<1, C>(s, sections, first, m, io, n);
    } else if (m <= 8) {
      run_group_4<2, C>(s, sections, first, m, io, n);
    } else {
      run_group_4<4, C>(s, sections, first, m, io, n);
    }
    first += m;
  }
}

bool follows_audio(const EqBand& band) { return eq_band_detects(band); }

// The coefficients lane `lane` uses in chunk `chunk` of the schedule.
void schedule_coefficients(SectionLaneSchedule& s, uint32_t chunk, uint32_t lane, BiquadSection& out) {
  const float* k =
      chunk_coefficients(s, s.chunk_source[chunk]) + (lane / kGroupLanes) * kGroupStride + lane % kGroupLanes;
  out.b0 = k[0];
  out.b1 = k[kGroupLanes];
  out.b2 = k[2 * kGroupLanes];
  out.a1 = k[3 * kGroupLanes];
  out.a2 = k[4 * kGroupLanes];
}

void remember_coefficients(SectionLaneSchedule& s, const LaneSections& sections) {
  for (uint32_t l = 0; l < sections.count; ++l) s.before[l] = *sections.a[l];
}

// Some lane's coefficients change within the piece or at its start.
bool piece_moves(SectionLaneSchedule& s, const LaneSections& sections, uint32_t chunks) {
  for (uint32_t c = 1; c < chunks; ++c) {
    if (s.chunk_moved[c]) return true;
  }
  for (uint32_t l = 0; l < sections.count; ++l) {
    BiquadSection now;
    schedule_coefficients(s, 0, l, now);
    if (!now.same_coefficients(s.before[l])) return true;
  }
  return false;
}

// The sections one after the other through the piece, chunk by chunk with
// the schedule's coefficients, carrying each one's states where its
// coefficients change: what the bands do band after band. In mono the b
// chain does not run but its states are carried as the bands carry them.
void run_in_series(SectionLaneSchedule& s, const LaneSections& sections, float* a, float* b, size_t n) {
  const uint32_t chunks = static_cast<uint32_t>((n + kChunk - 1) / kChunk);
  for (uint32_t l = 0; l < sections.count; ++l) {
    BiquadSection previous = s.before[l];
    for (uint32_t c = 0; c < chunks; ++c) {
      const size_t start = size_t{c} * kChunk;
      const uint32_t len = static_cast<uint32_t>(std::min<size_t>(kChunk, n - start));
      BiquadSection now;
      schedule_coefficients(s, c, l, now);
      for (BiquadSection* sec : {sections.a[l], sections.b[l]}) {
        if (sec == nullptr) continue;
        sec->b0 = now.b0;
        sec->b1 = now.b1;
        sec->b2 = now.b2;
        sec->a1 = now.a1;
        sec->a2 = now.a2;
        carry_section_state(previous, *sec);
      }
      run_section(*sections.a[l], a + start, len);
      if (b != nullptr) run_section(*sections.b[l], b + start, len);
      previous = now;
    }
  }
}

}  // namespace

SectionLaneSchedule::SectionLaneSchedule()
    : coefficients(size_t{kPieceChunks} * kChunkStride, 0.0f),
      chunk_moved(kPieceChunks, 0),
      chunk_source(kPieceChunks, 0),
      before(kMaxLaneSections) {}

bool eq_lanes_usable(const EqBandBank& bank, bool stereo) {
  uint32_t sections = 0;
  if (stereo) {
    if (bank.ms_count != 0) return false;
    for (uint32_t k = 0; k < bank.lr_count; ++k) {
      const EqBand& band = bank.bands[bank.lr_bands[k]];
      if (!band.on || band.placement != 0 || band.dirty || band.fade_left > 0 || follows_audio(band) ||
          band.sections_a.count != band.sections_b.count) {
        return false;
      }
      sections += band.sections_a.count;
    }
  } else {
    for (const EqBand& band : bank.bands) {
      if (eq_band_fading_out(band)) return false;
      if (!band.on) continue;
      if (band.dirty || band.fade_left > 0 || follows_audio(band)) return false;
      sections += band.sections_a.count;
    }
  }
  // One or two sections wait out their own feedback either way; band by band
  // they do it without the wavefront's bookkeeping.
  return sections >= kMinLaneSections && sections <= kMaxLaneSections;
}

void eq_lanes_process(EqBandBank& bank, float* a, float* b, size_t n) {
  const bool stereo = b != nullptr;
  for (size_t start = 0; start < n; start += kPiece) {
    const size_t len = std::min<size_t>(kPiece, n - start);
    float* pa = a + start;
    float* pb = stereo ? b + start : pa;
    const LaneSections sections = lane_sections(bank, stereo);
    remember_coefficients(bank.lanes, sections);
    fill_schedule(bank, stereo, pa, pb, len);
    if (piece_moves(bank.lanes, sections, static_cast<uint32_t>((len + kChunk - 1) / kChunk))) {
      run_in_series(bank.lanes, sections, pa, stereo ? pb : nullptr, len);
    } else if (stereo) {
      run_groups<2>(bank.lanes, sections, {pa, pb}, len);
    } else {
      run_groups<1>(bank.lanes, sections, {pa, nullptr}, len);
    }
  }
}

}  // namespace orvane::equalizer
