#include "common/dsp/filters/filter_pair.h"

namespace orvane::dsp {

float filter_pair_clamp_cut(float hz) {
  if (!(hz > kFilterPairMinCut)) return kFilterPairMinCut;  // also NaN
  if (hz > kFilterPairMaxCut) return kFilterPairMaxCut;
  return hz;
}

void filter_retune(Filter& filter, float cutoff, float q) {
  filter_set_cutoff(filter, cutoff);
  // Sample-and-hold keeps its held sample where the other kinds keep their Q.
  if (filter.kind() != FilterKind::SampleHold) filter_set_resonance(filter, q);
  filter_set_params(filter, 1, cutoff, q);
}

void filter_pair_retune(Filter& left, Filter& right, float cutoff, float q) {
  filter_retune(left, cutoff, q);
  filter_retune(right, cutoff, q);
}

StereoSample voice_filter_update(StereoFilterStage& stage, float left, float right) {
  if ((stage.mode & 3u) == 0) return {left, right};
  const float c = filter_pair_clamp_cut(stage.cutoff);
  filter_pair_retune(stage.left, stage.right, c, stage.resonance);
  return {filter_process(stage.left, left), filter_process(stage.right, right)};
}

void filter_pair_set_cut(float& field, Filter& left, Filter& right, float hz) {
  const float v = filter_pair_clamp_cut(hz);
  field = v;
  filter_pair_retune(left, right, v, kFilterPairCutQ);
}

}  // namespace orvane::dsp
