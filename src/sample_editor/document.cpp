#include "sample_editor/document.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::sample_editor {

namespace {

uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

Document::Document(std::string n, std::vector<float> s, uint64_t c, uint32_t rate, std::optional<ClipRegion> r)
    : region(r),
      name(std::move(n)),
      channels(std::max<uint64_t>(c, 1)),
      sample_rate(std::max<uint32_t>(rate, 1)),
      samples_(std::make_shared<const std::vector<float>>(std::move(s))) {}

namespace {

// Whether an action changes only the frames of its own range, each by
// itself (so it can be applied to any part of that range on its own).
bool frame_local(const AudioEditAction& a) { return a.kind != EditKind::Reverse && a.kind != EditKind::Delete; }

// The frames [r0, r1) of a frame-local action's range [s, end) applied to
// interleaved samples of `c` channels.
void apply_local(float* x, uint64_t c, const AudioEditAction& a, uint64_t s, uint64_t r0, uint64_t r1) {
  switch (a.kind) {
    case EditKind::FadeIn: {
      const float len = static_cast<float>(std::max<uint64_t>(a.length_samples, 1));
      for (uint64_t i = r0; i < r1; ++i) {
        const float g = static_cast<float>(i - s) / len;
        for (uint64_t k = 0; k < c; ++k) x[i * c + k] *= g;
      }
      break;
    }
    case EditKind::FadeOut: {
      const float len = static_cast<float>(std::max<uint64_t>(a.length_samples, 1));
      for (uint64_t i = r0; i < r1; ++i) {
        const uint64_t done = i - s + 1;
        const uint64_t r = a.length_samples > done ? a.length_samples - done : 0;
        const float g = std::min(1.0f, static_cast<float>(r) / len);
        for (uint64_t k = 0; k < c; ++k) x[i * c + k] *= g;
      }
      break;
    }
    case EditKind::GainDb: {
      const float g = std::pow(10.0f, a.delta_db / 20.0f);
      // The clamp written as selects, so the loop vectorises (NaN passes through).
      for (uint64_t i = r0 * c; i < r1 * c; ++i) {
        const float v = g * x[i];
        x[i] = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
      }
      break;
    }
    case EditKind::ReplaceWithSilence: std::fill(x + r0 * c, x + r1 * c, 0.0f); break;
    case EditKind::Reverse:
    case EditKind::Delete: break;
  }
}

// The frames [s, end) an action's range covers in a clip of `frames` frames.
std::pair<uint64_t, uint64_t> action_range(const AudioEditAction& a, uint64_t frames) {
  const uint64_t s = std::min(a.start_sample, frames);
  return {s, std::min(frames, sat_add(s, a.length_samples))};
}

}  // namespace

void apply_action_to_samples(std::vector<float>& samples, uint64_t channels, const AudioEditAction& a) {
  const uint64_t c = std::max<uint64_t>(channels, 1);
  const uint64_t frames = samples.size() / c;
  if (a.kind == EditKind::Reverse) {
    samples.resize(frames * c);
    for (uint64_t i = 0, j = frames; i + 1 < j; ++i) {
      --j;
      std::swap_ranges(samples.begin() + static_cast<ptrdiff_t>(i * c),
                       samples.begin() + static_cast<ptrdiff_t>(i * c + c),
                       samples.begin() + static_cast<ptrdiff_t>(j * c));
    }
    return;
  }
  const auto [s, end] = action_range(a, frames);
  if (s >= end) return;
  if (a.kind == EditKind::Delete) {
    samples.erase(samples.begin() + static_cast<ptrdiff_t>(s * c), samples.begin() + static_cast<ptrdiff_t>(end * c));
    return;
  }
  apply_local(samples.data(), c, a, s, s, end);
}

std::vector<std::vector<float>> deinterleave_channels(std::span<const float> samples, uint64_t channels) {
  const uint64_t c = std::max<uint64_t>(channels, 1);
  const uint64_t frames = samples.size() / c;
  std::vector<std::vector<float>> out(c);
  for (uint64_t k = 0; k < c; ++k) {
    out[k].resize(frames);
    float* dst = out[k].data();
    for (uint64_t i = 0; i < frames; ++i) dst[i] = samples[i * c + k];
  }
  return out;
}

PreviewSummary preview_summary(std::span<const AudioEditAction> actions, uint64_t frames) {
  PreviewSummary p;
  for (const AudioEditAction& a : actions) {
    switch (a.kind) {
      case EditKind::FadeIn:
        if (a.start_sample == 0) p.fade_in_samples = std::max(p.fade_in_samples, std::min(frames, a.length_samples));
        break;
      case EditKind::FadeOut:
        if (sat_add(a.start_sample, a.length_samples) >= frames)
          p.fade_out_samples = std::max(p.fade_out_samples, std::min(frames, a.length_samples));
        break;
      case EditKind::GainDb:
        if (a.start_sample == 0 && a.length_samples >= frames)
          p.gain_db = std::clamp(p.gain_db + a.delta_db, -48.0f, 24.0f);
        break;
      case EditKind::Reverse: p.reversed = !p.reversed; break;
      default: break;
    }
  }
  return p;
}

float peak_of(std::span<const float> samples) {
  // Eight running maxima, then the tail: NaN never wins a comparison.
  float m[8] = {};
  size_t i = 0;
  for (; i + 8 <= samples.size(); i += 8)
    for (size_t k = 0; k < 8; ++k) {
      const float v = std::fabs(samples[i + k]);
      m[k] = v > m[k] ? v : m[k];
    }
  float peak = 0.0f;
  for (float v : m) peak = v > peak ? v : peak;
  for (; i < samples.size(); ++i) {
    const float v = std::fabs(samples[i]);
    peak = v > peak ? v : peak;
  }
  return peak;
}

namespace {

// Frames handled at a time when a rendering is brought up to date: the
// copy, the new actions and the summary renewal of one piece all happen
// while it is in the cache, so the clip is walked once.
constexpr uint64_t kPieceFrames = 16384;

// The largest |x| of what a summary covers, NaN skipped (0 for none).
float summary_peak(const widgets::WaveformSummary& summary, std::span<const float> samples) {
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  summary.fold(samples, 0, samples.size(), lo, hi);
  if (!(lo <= hi)) return 0.0f;
  return std::max(std::fabs(lo), std::fabs(hi));
}

}  // namespace

const std::shared_ptr<const RenderedClip>& Document::rendered() const {
  const auto same_source = [&](const RenderedClip& r) {
    return !r.source.owner_before(samples_) && !samples_.owner_before(r.source) && !r.source.expired();
  };
  if (rendered_ && same_source(*rendered_) && rendered_->applied == actions) return rendered_;
  const bool grows = rendered_ && same_source(*rendered_) && rendered_->applied.size() < actions.size() &&
                     std::equal(rendered_->applied.begin(), rendered_->applied.end(), actions.begin());
  // The buffers to render into: the current ones when nobody else holds
  // them, else the spare's when free, else new ones.
  const bool in_place = grows && rendered_.use_count() == 1;
  const size_t from = grows ? rendered_->applied.size() : 0;
  // The rendering this one grows from, when it is copied (kept alive here).
  std::shared_ptr<const RenderedClip> previous = grows && !in_place ? rendered_ : nullptr;
  std::shared_ptr<RenderedClip> next;
  if (in_place) {
    next = std::const_pointer_cast<RenderedClip>(std::move(rendered_));
  } else {
    if (spare_ && spare_.use_count() == 1) {
      next = std::const_pointer_cast<RenderedClip>(std::move(spare_));
    } else {
      next = std::make_shared<RenderedClip>();
    }
    spare_ = std::move(rendered_);
  }
  rendered_.reset();
  const uint64_t c = channels;
  const std::span<const AudioEditAction> added(actions.data() + from, actions.size() - from);
  const bool local = grows && std::all_of(added.begin(), added.end(), [](const auto& a) { return frame_local(a); });
  next->channels.resize(c);
  next->summaries.resize(c);
  if (local) {
    // Only frame-local actions came: each piece of each channel is copied
    // (unless rendered in place), the new actions applied to it and its
    // summary blocks renewed, in one walk over the clip.
    const uint64_t f = in_place ? next->channels[0].size() : previous->channels[0].size();
    for (uint64_t k = 0; k < c; ++k) {
      std::vector<float>& dst = next->channels[k];
      if (!in_place) {
        dst.resize(f);
        next->summaries[k] = previous->summaries[k];
      }
      for (uint64_t p0 = 0; p0 < f; p0 += kPieceFrames) {
        const uint64_t p1 = std::min(f, p0 + kPieceFrames);
        if (!in_place)
          std::copy(previous->channels[k].begin() + static_cast<ptrdiff_t>(p0),
                    previous->channels[k].begin() + static_cast<ptrdiff_t>(p1),
                    dst.begin() + static_cast<ptrdiff_t>(p0));
        uint64_t lo = p1, hi = p0;
        for (const AudioEditAction& a : added) {
          const auto [s, end] = action_range(a, f);
          const uint64_t r0 = std::max(s, p0), r1 = std::min(end, p1);
          if (r0 >= r1) continue;
          apply_local(dst.data(), 1, a, s, r0, r1);
          lo = std::min(lo, r0);
          hi = std::max(hi, r1);
        }
        if (lo < hi) next->summaries[k].renew(dst, lo, hi);
      }
    }
  } else {
    // Reversals and deletions move frames: whole buffers, from the previous
    // rendering when the actions only grew, else from the source.
    const uint64_t f = samples_->size() / c;
    for (uint64_t k = 0; k < c; ++k) {
      std::vector<float>& dst = next->channels[k];
      if (in_place) continue;
      if (grows) {
        dst.assign(previous->channels[k].begin(), previous->channels[k].end());
      } else {
        dst.resize(f);
        const float* src = samples_->data();
        for (uint64_t i = 0; i < f; ++i) dst[i] = src[i * c + k];
      }
    }
    // The frames the new actions changed: only their summary blocks are
    // computed anew when rendering in place (all of them otherwise).
    const uint64_t rf = next->channels.empty() ? 0 : next->channels[0].size();
    uint64_t lo = in_place ? rf : 0, hi = in_place ? 0 : rf;
    for (const AudioEditAction& a : added) {
      for (std::vector<float>& ch : next->channels) apply_action_to_samples(ch, 1, a);
      if (a.kind == EditKind::Reverse) {
        lo = 0;
        hi = rf;
      } else {
        const uint64_t s0 = std::min(a.start_sample, rf);
        lo = std::min(lo, s0);
        hi = std::max(hi, std::min(rf, sat_add(s0, a.length_samples)));
      }
    }
    for (uint64_t k = 0; k < c; ++k) {
      if (in_place) {
        next->summaries[k].renew(next->channels[k], lo, hi);
      } else {
        next->summaries[k].renew(next->channels[k]);
      }
    }
  }
  // The peak from the summaries: no further walk over the samples.
  next->peak = 0.0f;
  for (uint64_t k = 0; k < c; ++k)
    next->peak = std::max(next->peak, summary_peak(next->summaries[k], next->channels[k]));
  next->source = samples_;
  next->applied = actions;
  rendered_ = std::move(next);
  return rendered_;
}

std::vector<float> Document::rendered_samples() const {
  const auto& r = rendered();
  const size_t c = r->channels.size();
  const size_t f = c ? r->channels[0].size() : 0;
  std::vector<float> out(f * c);
  for (size_t k = 0; k < c; ++k)
    for (size_t i = 0; i < f; ++i) out[i * c + k] = r->channels[k][i];
  return out;
}

HistorySnapshot take_snapshot(const Document& doc) {
  return HistorySnapshot{doc.sample_buffer(), doc.actions, doc.markers, doc.preview};
}

EditHistory new_history(const HistorySnapshot&) { return EditHistory{}; }

std::optional<HistoryEntry> undo_step(EditHistory& h) {
  if (h.undo.empty()) return std::nullopt;
  HistoryEntry e = std::move(h.undo.back());
  h.undo.pop_back();
  h.redo.push_back(e);
  return e;
}

std::optional<HistoryEntry> redo_step(EditHistory& h) {
  if (h.redo.empty()) return std::nullopt;
  HistoryEntry e = std::move(h.redo.back());
  h.redo.pop_back();
  h.undo.push_back(e);
  return e;
}

void restore_snapshot(Document& doc, const HistorySnapshot& s) {
  doc.set_samples(s.samples);
  doc.actions = s.actions;
  doc.markers = s.markers;
  doc.preview = s.preview;
}

void render_document(Document& doc) { doc.preview = preview_summary(doc.actions, doc.frames()); }

std::vector<Marker> detect_markers_by_silence(std::span<const float> samples, uint64_t channels, uint64_t min_len,
                                              float threshold_db) {
  const uint64_t c = std::max<uint64_t>(channels, 1);
  if (samples.size() < c) return {};
  const uint64_t frames = samples.size() / c;
  const float t = std::pow(10.0f, threshold_db / 20.0f);
  const auto silent = [&](uint64_t i) {
    float sum = 0.0f;
    for (uint64_t k = 0; k < c; ++k) sum += std::fabs(samples[i * c + k]);
    return t > sum / static_cast<float>(c);
  };
  struct Run {
    uint64_t start, end;
    bool silent;
  };
  std::vector<Run> merged;
  const auto take = [&](Run r) {
    if (r.silent && r.end - r.start >= min_len) {
      merged.push_back(r);
    } else if (merged.empty() || merged.back().silent) {
      merged.push_back({r.start, r.end, false});
    } else {
      merged.back().end = r.end;
    }
  };
  Run cur{0, 0, silent(0)};
  for (uint64_t i = 1; i < frames; ++i) {
    const bool s = silent(i);
    if (s != cur.silent) {
      cur.end = i;
      take(cur);
      cur = {i, 0, s};
    }
  }
  cur.end = frames;
  take(cur);
  std::vector<Marker> out;
  uint64_t k = 1;
  for (size_t i = 0; i < merged.size(); ++i) {
    if (merged[i].silent) continue;
    if (i == 0 || merged[i - 1].silent) out.push_back({merged[i].start, "Region " + std::to_string(k++)});
    if (i + 1 == merged.size() || merged[i + 1].silent) out.push_back({merged[i].end, "Region " + std::to_string(k++)});
  }
  return out;
}

void insert_markers(Document& doc, std::vector<Marker> markers) {
  for (Marker& m : markers) doc.markers.push_back(std::move(m));
  std::stable_sort(doc.markers.begin(), doc.markers.end(),
                   [](const Marker& a, const Marker& b) { return a.frame < b.frame; });
  doc.markers.erase(std::unique(doc.markers.begin(), doc.markers.end()), doc.markers.end());
}

std::optional<uint64_t> find_zero_crossing(const Document& doc, uint64_t start) {
  const auto& ch = doc.rendered()->channels;
  const uint64_t c = std::max<uint64_t>(ch.size(), 1);
  const uint64_t frames = ch.empty() ? 0 : ch[0].size();
  if (sat_add(start, 1) >= frames) return std::nullopt;
  const auto mono = [&](uint64_t i) {
    float sum = 0.0f;
    for (const auto& x : ch) sum += x[i];
    return sum / static_cast<float>(c);
  };
  float prev = mono(start);
  for (uint64_t i = start + 1; i < frames; ++i) {
    const float cur = mono(i);
    if ((prev > 0.0f && cur <= 0.0f) || (prev < 0.0f && cur >= 0.0f)) return i;
    prev = cur;
  }
  return std::nullopt;
}

}  // namespace orvane::sample_editor
