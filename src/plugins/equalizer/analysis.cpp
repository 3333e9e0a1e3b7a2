#include "plugins/equalizer/analysis.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "common/dsp/kernels.h"
#include "plugins/equalizer/bank.h"
#include "plugins/equalizer/spectral.h"

namespace orvane::equalizer {

namespace {

constexpr float kMeterCeilingDb = 20.0f;

void take_peak(float& peak, std::span<const float> x) { peak = std::max(peak, dsp::peak_abs(x)); }

}  // namespace

EqAnalysis::EqAnalysis(float rate, const std::optional<BillboardEntry>& entry)
    : billboard(entry),
      board(billboard_attached()),
      analyzers{dsp::StereoSpectrumAnalyzer(kDisplayPoints), dsp::StereoSpectrumAnalyzer(kDisplayPoints)},
      publish_interval(eq_publish_interval(rate)),
      sample_rate(rate) {
  for (uint32_t i = 0; i < kDisplayPoints; ++i) band_view_bins[i] = eq_band_view_bin(i, rate);
}

uint64_t eq_publish_interval(float sample_rate) {
  return std::max<uint64_t>(1, saturating_round<uint64_t>(sample_rate / 10.0f));
}

float eq_peak_db(float peak) {
  if (!(peak > 0.0f)) return kSilenceDb;
  return std::clamp(20.0f * std::log10(peak), kSilenceDb, kMeterCeilingDb);
}

uint16_t eq_band_view_bin(uint32_t point, float sample_rate) {
  const float bin_hz = sample_rate * 0.00048828125f;  // rate / 2048
  const float f = 20.0f * std::pow(1000.0f, static_cast<float>(point) / 191.0f);
  return static_cast<uint16_t>(std::min<uint64_t>(saturating_round<uint64_t>(f / bin_hz), SpectralBand::kBins - 1));
}

void eq_analysis_begin_block(EqAnalysis& a, uint32_t frames) {
  constexpr uint64_t kRead = dsp::StereoSpectrumAnalyzer::kSize;
  const uint64_t unread = a.publish_interval > kRead ? a.publish_interval - kRead : 0;
  a.unread_in_block = a.samples_since_publish < unread ? unread - a.samples_since_publish : 0;
  a.samples_since_publish =
      a.samples_since_publish > UINT64_MAX - frames ? UINT64_MAX : a.samples_since_publish + frames;
  a.peaks.fill(0.0f);
}

void eq_analyse(EqAnalysis& a, EqMeter left_meter, size_t offset, std::span<const float> left,
                std::span<const float> right, bool stereo) {
  const std::span<const float> r = stereo ? right : left;
  const uint32_t m = left_meter;
  const size_t unread = a.unread_in_block > offset ? std::min<uint64_t>(a.unread_in_block - offset, left.size()) : 0;
  a.analyzers[m / 2].push(left.subspan(unread), r.subspan(unread));
  take_peak(a.peaks[m], left);
  take_peak(a.peaks[m + 1], r);
}

void eq_publish_analysis(EqAnalysis& a, EqShared& shared, const EqBandBank& ran, bool stereo) {
  for (uint32_t m = 0; m < 4; ++m) shared.level_meters[m].store(eq_peak_db(a.peaks[m]), std::memory_order_relaxed);
  for (uint32_t b = 0; b < kEqBandCount; ++b) {
    shared.band_dyn_gains[b].store(ran.bands[b].dyn_gain, std::memory_order_relaxed);
  }
  shared.blocks.beat();
  if (a.samples_since_publish < a.publish_interval) return;
  a.samples_since_publish = 0;

  for (uint32_t m = 0; m < 4; m += 2) a.analyzers[m / 2].update(a.curves[m], a.curves[m + 1], a.sample_rate);
  if (!stereo) {
    // Both channels of a pair were fed the one mono signal; the pair's
    // rounding differs a little between its channels, and mono shows one
    // curve on both sides.
    a.curves[kMeterInRight] = a.curves[kMeterInLeft];
    a.curves[kMeterOutRight] = a.curves[kMeterOutLeft];
  }
  const auto& out_l = a.curves[kMeterOutLeft];
  const auto& out_r = a.curves[kMeterOutRight];
  for (uint32_t i = 0; i < kDisplayPoints; ++i) {
    shared.post_curves.left[i].store(out_l[i], std::memory_order_relaxed);
    shared.post_curves.right[i].store(out_r[i], std::memory_order_relaxed);
    shared.pre_curves.left[i].store(a.curves[kMeterInLeft][i], std::memory_order_relaxed);
    shared.pre_curves.right[i].store(a.curves[kMeterInRight][i], std::memory_order_relaxed);
  }

  if (!a.billboard || !billboard_spectrum_wanted(a.board, *a.billboard)) return;
  for (uint32_t i = 0; i < kDisplayPoints; ++i) {
    // The louder channel; a NaN point on one side takes the other.
    const float l = out_l[i], r = out_r[i];
    a.board_points[i] = !stereo || std::isnan(r) ? l : std::isnan(l) ? r : std::max(l, r);
  }
  billboard_publish_spectrum(a.board, *a.billboard, a.board_points);
}

void eq_band_gain_view(EqAnalysis& a, EqShared& shared, const SpectralDynamics& spectral,
                       std::span<const SpectralBandSettings> settings) {
  const uint32_t b = shared.display_band.load(std::memory_order_relaxed);
  const bool shown = b < settings.size() && b < SpectralDynamics::kBands && settings[b].active;
  if (!shown && a.band_view_zeros) return;
  a.band_view_zeros = !shown;
  for (uint32_t i = 0; i < kDisplayPoints; ++i) {
    const float g = shown ? spectral.band(b).gain_db[a.band_view_bins[i]] : 0.0f;
    shared.display_band_gains[i].store(g, std::memory_order_relaxed);
  }
}

void eq_publish_curve(const EqAnalysis& a, const ParamStore& values) {
  if (!a.billboard) return;
  std::array<CurveBand, kEqBandCount> bands{};
  for (uint32_t b = 0; b < kEqBandCount; ++b) {
    if (!param_flag(values.get(pid::of(pid::kOn, b)))) continue;
    bands[b] = make_curve_band(values.get(pid::freq(b)), values.get(pid::gain(b)), values.get(pid::q(b)),
                               values.get(pid::of(pid::kType, b)), values.get(pid::of(pid::kSlope, b)));
  }
  billboard_publish_curve(a.board, *a.billboard, bands);
}

}  // namespace orvane::equalizer
