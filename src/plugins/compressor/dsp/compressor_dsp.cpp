#include "plugins/compressor/dsp/compressor_dsp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/base/numeric.h"

namespace orvane::compressor {

float time_to_coeff(float seconds, float sample_rate) {
  if (!(seconds > 0.0f)) return 1.0f;
  return 1.0f - std::exp(-1.2279471f / std::max(seconds * sample_rate, 1.0f));
}

float gain_change_db(const CompressorBand& band, uint32_t mode, float level_db) {
  const float range = band.range_db;
  if (std::fabs(range) <= 1e-6f) return 0.0f;
  const float o = level_db - band.threshold_db;
  const float w = band.knee_db;
  const float h = w / 2.0f;
  const float r = std::max(band.ratio, 1.0f);
  // Downward compression and upward expansion act above the threshold,
  // upward compression and downward expansion below it.
  const bool acts_above = (mode == 0) == (range < 0.0f);
  float x;
  if (w <= 1e-6f) {
    x = acts_above ? std::max(o, 0.0f) : std::max(-o, 0.0f);
  } else if (acts_above) {
    x = o <= -h ? 0.0f : o >= h ? o : (o + h) * (o + h) / (2.0f * w);
  } else {
    x = o >= h ? 0.0f : -o >= h ? -o : (h - o) * (h - o) / (2.0f * w);
  }
  const float slope = mode == 0 ? 1.0f - 1.0f / r : r - 1.0f;
  if (range < 0.0f) return std::clamp(-slope * x, range, 0.0f);
  return std::clamp(slope * x, 0.0f, range);
}

size_t lookahead_capacity(float sample_rate) {
  return std::max<size_t>(saturating_cast<size_t>(sample_rate * 0.02f), 1) + 1;
}

CompressorDsp::CompressorDsp(float sample_rate) : sample_rate_(sample_rate) {
  const size_t length = compressor::lookahead_capacity(sample_rate) + 1;
  delay_left_.buffer.assign(length, 0.0f);
  delay_right_.buffer.assign(length, 0.0f);
  for (CompressorBand& band : bands) {
    band.attack_coeff = time_to_coeff(band.attack_s, sample_rate_);
    band.release_coeff = time_to_coeff(band.release_s, sample_rate_);
  }
  set_splits(splits_);
}

void CompressorDsp::set_splits(const std::array<float, kSplitCount>& splits) {
  splits_ = splits;
  // Insertion sort: stable, and five values.
  for (size_t i = 1; i < splits_.size(); ++i) {
    const float v = splits_[i];
    size_t j = i;
    for (; j > 0 && splits_[j - 1] > v; --j) splits_[j] = splits_[j - 1];
    splits_[j] = v;
  }
  update_crossover();
}

void CompressorDsp::update_crossover() {
  constexpr size_t kClassicSplits = 3;
  for (Channel& ch : channels_) {
    ch.detector.set_splits(splits_, sample_rate_);
    ch.modern.set_splits(splits_, sample_rate_);
    ch.classic.set_splits(std::span<const float>(splits_).first(kClassicSplits), sample_rate_);
    for (size_t j = 0; j < kSplitCount; ++j) set_section(ch.dry[j], SectionKind::AllPass, splits_[j], sample_rate_);
  }
}

void CompressorDsp::set_band_times(uint32_t band, float attack_s, float release_s) {
  if (band >= kMaxBands) return;
  CompressorBand& b = bands[band];
  b.attack_s = attack_s;
  b.release_s = release_s;
  b.attack_coeff = time_to_coeff(attack_s, sample_rate_);
  b.release_coeff = time_to_coeff(release_s, sample_rate_);
}

void CompressorDsp::set_lookahead(size_t samples) {
  delay_left_.delay = std::min(samples, delay_left_.buffer.size() - 1);
  delay_right_.delay = std::min(samples, delay_right_.buffer.size() - 1);
}

float CompressorDsp::band_boost(uint32_t band) const {
  constexpr float kPlus3 = 1.4125376f;
  constexpr float kPlus6 = 1.9952624f;
  switch (sc_boost) {
    case 1: return band == 0 ? kPlus3 : 1.0f;
    case 2: return band <= 1 ? kPlus3 : 1.0f;
    case 3: return band == 0 ? kPlus6 : 1.0f;
    case 4: return band <= 1 ? kPlus6 : 1.0f;
    default: return 1.0f;
  }
}

void CompressorDsp::reset() {
  for (CompressorBand& b : bands) {
    b.peak_env = 0.0f;
    b.ms_env = 0.0f;
    b.gain_db = 0.0f;
  }
  for (Channel& ch : channels_) {
    ch.detector.clear();
    ch.modern.clear();
    ch.classic.clear();
    for (CompressorBiquad& s : ch.dry) s.clear_state();
  }
  for (LookaheadDelay* d : {&delay_left_, &delay_right_}) {
    std::fill(d->buffer.begin(), d->buffer.end(), 0.0f);
    d->write_pos = 0;
  }
}

void CompressorDsp::process(std::span<float> left, std::span<float> right) {
  const size_t n = std::min(left.size(), right.size());
  if (bypass || n == 0) return;
  const uint32_t m = std::clamp<uint32_t>(band_count, 1, kMaxBands);
  const bool classic = topology == 0 && m == 4;
  std::array<float, kMaxBands> boost;
  std::array<float, kMaxBands> makeup_db;
  for (uint32_t b = 0; b < kMaxBands; ++b) {
    boost[b] = band_boost(b);
    makeup_db[b] = 20.0f * std::log10(bands[b].makeup);
  }
  Channel& cl = channels_[0];
  Channel& cr = channels_[1];
  BandSplitter& audio_l = classic ? cl.classic : cl.modern;
  BandSplitter& audio_r = classic ? cr.classic : cr.modern;

  for (size_t k = 0; k < n; ++k) {
    const float xl = left[k] * input_gain;
    const float xr = right[k] * input_gain;
    double dl[kMaxBands], dr[kMaxBands];
    cl.detector.split(xl, m, false, dl);
    cr.detector.split(xr, m, false, dr);
    // The input gain meets the delayed samples as they leave the lookahead
    // line, not as they enter it: a gain automated down then reaches the
    // output at once, as it reaches the detector, instead of the line still
    // holding the louder past while a new makeup applies (a burst of up to the
    // gain's change). Held still, the product is the same either way.
    double yl = delay_left_.process(left[k]) * input_gain;
    double yr = delay_right_.process(right[k]) * input_gain;
    double al[kMaxBands], ar[kMaxBands];
    audio_l.split(yl, m, true, al);
    audio_r.split(yr, m, true, ar);

    double wet_l = 0.0;
    double wet_r = 0.0;
    for (uint32_t b = 0; b < m; ++b) {
      CompressorBand& band = bands[b];
      // Stereo-linked: the louder channel drives both; a NaN side is ignored.
      const float d = std::fmax(std::fabs(static_cast<float>(dl[b])), std::fabs(static_cast<float>(dr[b]))) * boost[b];
      float level;
      if (detector == 1) {
        // Squared in float, a level above about 1.8e19 would become infinite
        // and the envelope then NaN for good; FLT_MAX squares to the top.
        const float q = std::min(d * d, std::numeric_limits<float>::max());
        const float c = q > band.ms_env ? band.attack_coeff : band.release_coeff;
        band.ms_env = band.ms_env + (q - band.ms_env) * c;
        level = std::sqrt(band.ms_env);
      } else {
        const float q = std::fabs(d);
        const float c = q > band.peak_env ? band.attack_coeff : band.release_coeff;
        band.peak_env = band.peak_env + (q - band.peak_env) * c;
        level = band.peak_env;
      }
      const float level_db = 20.0f * std::log10(std::max(level, 1e-10f));
      const float target = gain_change_db(band, mode, level_db);
      const float c = band.gain_db > target ? band.attack_coeff : band.release_coeff;
      band.gain_db = (1.0f - c) * band.gain_db + c * target;
      const double g = std::pow(10.0f, (makeup_db[b] + band.gain_db) * 0.05f);
      wet_l += al[b] * g;
      wet_r += ar[b] * g;
    }
    for (uint32_t j = 0; j + 1 < m; ++j) {
      yl = cl.dry[j].step(yl);
      yr = cr.dry[j].step(yr);
    }
    left[k] = static_cast<float>((yl * dry_gain + wet_l * wet_gain) * output_gain);
    right[k] = static_cast<float>((yr * dry_gain + wet_r * wet_gain) * output_gain);
  }
}

}  // namespace orvane::compressor
