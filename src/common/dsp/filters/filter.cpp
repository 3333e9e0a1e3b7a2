#include "common/dsp/filters/filter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvane::dsp {
namespace {

constexpr std::array<FilterKind, 49> kKindOfType = [] {
  std::array<FilterKind, 49> t{};  // the gaps hold kind 0
  t[6] = t[7] = FilterKind::Comb;
  t[8] = FilterKind::Allpass;
  t[12] = FilterKind::DiodeLadder;
  for (int i = 15; i <= 21; ++i) t[i] = FilterKind::Biquad;
  t[22] = FilterKind::VintageLadder;
  for (int i = 23; i <= 31; ++i) t[i] = FilterKind::TrapezoidalSvf;
  t[32] = FilterKind::TriPole;
  t[33] = FilterKind::SampleHold;
  t[48] = FilterKind::Notch24;
  return t;
}();

// Every code maps to the kind whose record serves it, and the variant's
// alternatives stand in kind order.
static_assert(kKindOfType[static_cast<int>(FilterTypeCode::SvfHighShelf)] == FilterKind::TrapezoidalSvf);
static_assert(std::is_same_v<std::variant_alternative_t<8, Filter::State>, SampleHoldFilter>);
static_assert(std::is_same_v<std::variant_alternative_t<9, Filter::State>, Notch24Filter>);

// Only a cast makes a type outside the thirty codes; treat it as the byte
// filter_type_from_u8 gives.
FilterType valid_type(FilterType type) { return filter_type_from_u8(static_cast<uint8_t>(type)); }

// A comb whose line is the spare one when that has room for the rate's line
// (the line is then sized within that room and zeroed: no allocation).
CombFilter comb_with_line(FilterType type, float sample_rate, FreshLine& spare) {
  const size_t len = comb_line_length(sample_rate);
  if (spare.capacity() < len) return comb_new(type, sample_rate);
  CombFilter f;
  f.buffer = std::move(spare);
  spare.clear();
  f.buffer.assign(len, 0.0f);
  f.sample_rate = sample_rate;
  f.filter_type = type;
  return f;
}

Filter::State new_state(FilterType type, float sample_rate, FreshLine& spare) {
  switch (filter_kind_of(type)) {
    case FilterKind::DrivenSvf: return svf_drive_new(sample_rate, 20000.0f, type);
    case FilterKind::Comb: return comb_with_line(type, sample_rate, spare);
    case FilterKind::Allpass: return allpass_new(sample_rate);
    case FilterKind::Biquad: return biquad_new(type, sample_rate);
    case FilterKind::DiodeLadder: return diode_ladder_new(sample_rate);
    case FilterKind::VintageLadder: return vintage_ladder_new(sample_rate);
    case FilterKind::TrapezoidalSvf: return trapezoidal_svf_new(type, sample_rate);
    case FilterKind::TriPole: return tripole_new(sample_rate);
    case FilterKind::SampleHold: {
      SampleHoldFilter f;
      f.sample_rate = sample_rate;
      return f;
    }
    case FilterKind::Notch24: return notch24_new(sample_rate);
  }
  return svf_drive_new(sample_rate, 20000.0f, type);
}

// Field access for whichever kind a record is; a missing field reads 0.
template <typename S>
float read_resonance(const S& s) {
  if constexpr (requires { s.resonance; }) return s.resonance;
  return 0.0f;
}
template <typename S>
float read_gain_db(const S& s) {
  if constexpr (requires { s.gain_db; }) return s.gain_db;
  return 0.0f;
}
template <typename S>
float read_drive(const S& s) {
  if constexpr (requires { s.drive; }) return s.drive;
  return 0.0f;
}
template <typename S>
float read_feedback_drive(const S& s) {
  if constexpr (requires { s.feedback_drive; }) return s.feedback_drive;
  return 0.0f;
}
template <typename S>
FilterSubtype read_subtype(const S& s) {
  if constexpr (requires { s.subtype; }) return s.subtype;
  return FilterSubtype::Clean;
}

// Sample-and-hold at the stored cutoff: rate = clamp(cutoff, 1, fs/2) / fs.
// A NaN cutoff keeps the previous rate.
void sample_hold_set_params(SampleHoldFilter& f) {
  float c = f.cutoff;
  if (c != c) return;
  const float top = 0.5f * f.sample_rate;
  if (c > top) c = top;
  if (c < 1.0f) c = 1.0f;
  const float rate = c / f.sample_rate;
  if (std::isfinite(rate)) f.rate = rate;
}

float sample_hold_process(SampleHoldFilter& f, float x) {
  f.phase += f.rate;
  if (f.phase >= 1.0f) {
    f.phase -= 1.0f;
    f.held = x;
    return x;
  }
  return f.held;
}

}  // namespace

FilterKind filter_kind_of(FilterType type) {
  const auto i = static_cast<uint8_t>(type);
  return i < kKindOfType.size() ? kKindOfType[i] : FilterKind::DrivenSvf;
}

Filter filter_new(FilterType type, float sample_rate) {
  FreshLine none;
  return Filter{new_state(valid_type(type), sample_rate, none), {}};
}

void filter_reserve_comb_line(Filter& filter, float highest_sample_rate) {
  const float rate = std::visit([](const auto& s) { return s.sample_rate; }, filter.state);
  const size_t len = std::max(comb_line_length(rate), comb_line_length(highest_sample_rate));
  if (auto* comb = std::get_if<CombFilter>(&filter.state)) {
    comb->buffer.reserve(len);
  } else {
    filter.spare_comb_line.reserve(len);
  }
}

FilterType filter_type(const Filter& filter) {
  return std::visit(
      [](const auto& s) -> FilterType {
        using S = std::decay_t<decltype(s)>;
        if constexpr (requires { s.filter_type; }) {
          return s.filter_type;
        } else if constexpr (std::is_same_v<S, AllpassFilter>) {
          return FilterType::Allpass;
        } else if constexpr (std::is_same_v<S, DiodeLadderFilter>) {
          return FilterType::DiodeLadder;
        } else if constexpr (std::is_same_v<S, VintageLadderFilter>) {
          return FilterType::VintageLadder;
        } else if constexpr (std::is_same_v<S, TriPoleFilter>) {
          return FilterType::TriPole;
        } else if constexpr (std::is_same_v<S, SampleHoldFilter>) {
          return FilterType::SampleHold;
        } else {
          static_assert(std::is_same_v<S, Notch24Filter>);
          return FilterType::Notch24;
        }
      },
      filter.state);
}

void filter_set_type(Filter& filter, FilterType type) {
  type = valid_type(type);
  const FilterKind kind = filter_kind_of(type);
  if (kind == filter.kind()) {
    std::visit(
        [type](auto& s) {
          if constexpr (requires { s.filter_type; }) s.filter_type = type;
        },
        filter.state);
    return;
  }

  const float sample_rate = std::visit([](const auto& s) { return s.sample_rate; }, filter.state);
  const float cutoff = filter_cutoff(filter);
  const float resonance = filter_resonance(filter);
  const float gain_db = filter_gain_db(filter);
  const float drive = filter_drive(filter);
  const float feedback_drive = filter_feedback_drive(filter);
  const FilterSubtype subtype = filter_subtype(filter);

  // The old comb's line becomes the spare (the larger one is kept) before
  // the new record may need one.
  if (auto* comb = std::get_if<CombFilter>(&filter.state)) {
    if (comb->buffer.capacity() > filter.spare_comb_line.capacity()) std::swap(comb->buffer, filter.spare_comb_line);
  }
  Filter next{new_state(type, sample_rate, filter.spare_comb_line), std::move(filter.spare_comb_line)};
  filter_set_cutoff(next, cutoff);
  filter_set_resonance(next, resonance);
  filter_set_gain_db(next, gain_db);  // only the kinds that have it: 0, 1, 3, 6
  if (kind != FilterKind::Notch24) filter_set_drive(next, drive);
  filter_set_feedback_drive(next, feedback_drive);  // only the ladders have it
  filter_set_subtype(next, subtype);
  filter_set_params(next, 1, cutoff, resonance);
  (void)filter_process(next, 0.0f);
  filter = std::move(next);
}

void filter_set_params(Filter& filter, uint64_t samples, float cutoff, float resonance) {
  switch (filter.kind()) {
    case FilterKind::DrivenSvf: svf_drive_set_params(*std::get_if<0>(&filter.state), samples, cutoff, resonance); break;
    case FilterKind::Comb: comb_set_params(*std::get_if<1>(&filter.state), samples, cutoff, resonance); break;
    case FilterKind::Allpass: allpass_set_params(*std::get_if<2>(&filter.state), samples, cutoff, resonance); break;
    case FilterKind::Biquad: biquad_set_params(*std::get_if<3>(&filter.state), samples, cutoff, resonance); break;
    case FilterKind::DiodeLadder: diode_ladder_set_params(*std::get_if<4>(&filter.state)); break;
    case FilterKind::VintageLadder: break;
    case FilterKind::TrapezoidalSvf: trapezoidal_svf_set_params(*std::get_if<6>(&filter.state)); break;
    case FilterKind::TriPole: tripole_set_params(*std::get_if<7>(&filter.state)); break;
    case FilterKind::SampleHold: sample_hold_set_params(*std::get_if<8>(&filter.state)); break;
    case FilterKind::Notch24: notch24_set_params(*std::get_if<9>(&filter.state)); break;
  }
}

void filter_reset(Filter& filter) {
  switch (filter.kind()) {
    case FilterKind::DrivenSvf: svf_drive_reset(*std::get_if<0>(&filter.state)); break;
    case FilterKind::Comb: comb_reset(*std::get_if<1>(&filter.state)); break;
    case FilterKind::Allpass: allpass_reset(*std::get_if<2>(&filter.state)); break;
    case FilterKind::Biquad: biquad_reset(*std::get_if<3>(&filter.state)); break;
    case FilterKind::DiodeLadder: diode_ladder_reset(*std::get_if<4>(&filter.state)); break;
    case FilterKind::VintageLadder: vintage_ladder_reset(*std::get_if<5>(&filter.state)); break;
    case FilterKind::TrapezoidalSvf: trapezoidal_svf_reset(*std::get_if<6>(&filter.state)); break;
    case FilterKind::TriPole: tripole_reset(*std::get_if<7>(&filter.state)); break;
    case FilterKind::SampleHold: {
      auto& s = *std::get_if<8>(&filter.state);
      s.held = 0.0f;
      s.phase = 0.0f;
      break;
    }
    case FilterKind::Notch24: notch24_reset(*std::get_if<9>(&filter.state)); break;
  }
}

float filter_process(Filter& filter, float x) {
  switch (filter.kind()) {
    case FilterKind::DrivenSvf: return svf_drive_process(*std::get_if<0>(&filter.state), x);
    case FilterKind::Comb: return comb_process(*std::get_if<1>(&filter.state), x);
    case FilterKind::Allpass: return allpass_process(*std::get_if<2>(&filter.state), x);
    case FilterKind::Biquad: return biquad_process(*std::get_if<3>(&filter.state), x);
    case FilterKind::DiodeLadder: return diode_ladder_process(*std::get_if<4>(&filter.state), x);
    case FilterKind::VintageLadder: return vintage_ladder_process(*std::get_if<5>(&filter.state), x);
    case FilterKind::TrapezoidalSvf: return trapezoidal_svf_process(*std::get_if<6>(&filter.state), x);
    case FilterKind::TriPole: return tripole_process(*std::get_if<7>(&filter.state), x);
    case FilterKind::SampleHold: return sample_hold_process(*std::get_if<8>(&filter.state), x);
    case FilterKind::Notch24: return notch24_process(*std::get_if<9>(&filter.state), x);
  }
  return x;
}

float filter_cutoff(const Filter& filter) {
  return std::visit([](const auto& s) { return s.cutoff; }, filter.state);
}
float filter_resonance(const Filter& filter) {
  return std::visit([](const auto& s) { return read_resonance(s); }, filter.state);
}
float filter_gain_db(const Filter& filter) {
  return std::visit([](const auto& s) { return read_gain_db(s); }, filter.state);
}
float filter_drive(const Filter& filter) {
  return std::visit([](const auto& s) { return read_drive(s); }, filter.state);
}
float filter_feedback_drive(const Filter& filter) {
  return std::visit([](const auto& s) { return read_feedback_drive(s); }, filter.state);
}
FilterSubtype filter_subtype(const Filter& filter) {
  return std::visit([](const auto& s) { return read_subtype(s); }, filter.state);
}

void filter_set_cutoff(Filter& filter, float cutoff) {
  std::visit([cutoff](auto& s) { s.cutoff = cutoff; }, filter.state);
}
void filter_set_resonance(Filter& filter, float resonance) {
  std::visit(
      [resonance](auto& s) {
        if constexpr (requires { s.resonance; }) s.resonance = resonance;
      },
      filter.state);
}
void filter_set_gain_db(Filter& filter, float gain_db) {
  std::visit(
      [gain_db](auto& s) {
        if constexpr (requires { s.gain_db; }) s.gain_db = gain_db;
      },
      filter.state);
}
void filter_set_drive(Filter& filter, float drive) {
  std::visit(
      [drive](auto& s) {
        if constexpr (requires { s.drive; }) s.drive = drive;
      },
      filter.state);
}
void filter_set_feedback_drive(Filter& filter, float feedback_drive) {
  std::visit(
      [feedback_drive](auto& s) {
        if constexpr (requires { s.feedback_drive; }) s.feedback_drive = feedback_drive;
      },
      filter.state);
}
void filter_set_subtype(Filter& filter, FilterSubtype subtype) {
  std::visit(
      [subtype](auto& s) {
        if constexpr (requires { s.subtype; }) s.subtype = subtype;
      },
      filter.state);
}

}  // namespace orvane::dsp
