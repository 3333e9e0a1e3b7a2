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
  const uint64_t s = std::min(a.start_sample, frames);
  const uint64_t end = std::min(frames, sat_add(s, a.length_samples));
  if (s >= end) return;
  float* x = samples.data();
  switch (a.kind) {
    case EditKind::FadeIn: {
      const float len = static_cast<float>(std::max<uint64_t>(a.length_samples, 1));
      for (uint64_t i = s; i < end; ++i) {
        const float g = static_cast<float>(i - s) / len;
        for (uint64_t k = 0; k < c; ++k) x[i * c + k] *= g;
      }
      break;
    }
    case EditKind::FadeOut: {
      const float len = static_cast<float>(std::max<uint64_t>(a.length_samples, 1));
      for (uint64_t i = s; i < end; ++i) {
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
      for (uint64_t i = s * c; i < end * c; ++i) {
        const float v = g * x[i];
        x[i] = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
      }
      break;
    }
    case EditKind::ReplaceWithSilence:
      std::fill(x + s * c, x + end * c, 0.0f);
      break;
    case EditKind::Delete:
      samples.erase(samples.begin() + static_cast<ptrdiff_t>(s * c), samples.begin() + static_cast<ptrdiff_t>(end * c));
      break;
    case EditKind::Reverse: break;
  }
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
        if (a.start_sample == 0 && a.length_samples >= frames) p.gain_db = std::clamp(p.gain_db + a.delta_db, -48.0f, 24.0f);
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

const std::shared_ptr<const RenderedClip>& Document::rendered() const {
  const auto same_source = [&](const RenderedClip& r) {
    return !r.source.owner_before(samples_) && !samples_.owner_before(r.source) && !r.source.expired();
  };
  if (rendered_ && same_source(*rendered_) && rendered_->applied == actions) return rendered_;
  const bool grows = rendered_ && same_source(*rendered_) && rendered_->applied.size() < actions.size() &&
                     std::equal(rendered_->applied.begin(), rendered_->applied.end(), actions.begin());
  // The buffers to render into: the current ones when nobody else holds
  // them, else the spare's when free, else new ones.
  std::shared_ptr<RenderedClip> next;
  size_t from = 0;
  const bool in_place = grows && rendered_.use_count() == 1;
  if (in_place) {
    next = std::const_pointer_cast<RenderedClip>(std::move(rendered_));
    from = next->applied.size();
  } else {
    if (spare_ && spare_.use_count() == 1) {
      next = std::const_pointer_cast<RenderedClip>(std::move(spare_));
    } else {
      next = std::make_shared<RenderedClip>();
    }
    spare_.reset();
    const uint64_t c = channels;
    const uint64_t f = samples_->size() / c;
    next->channels.resize(c);
    for (uint64_t k = 0; k < c; ++k) {
      std::vector<float>& dst = next->channels[k];
      if (grows) {
        dst.assign(rendered_->channels[k].begin(), rendered_->channels[k].end());
      } else {
        dst.resize(f);
        const float* src = samples_->data();
        for (uint64_t i = 0; i < f; ++i) dst[i] = src[i * c + k];
      }
    }
    if (grows) from = rendered_->applied.size();
    next->summaries.resize(c);
    spare_ = std::move(rendered_);
  }
  rendered_.reset();
  // The frames the new actions changed: only their summary blocks are
  // computed anew (all of them for buffers filled afresh).
  const uint64_t f = next->channels.empty() ? 0 : next->channels[0].size();
  uint64_t lo = in_place ? f : 0, hi = in_place ? 0 : f;
  for (size_t i = from; i < actions.size(); ++i) {
    const AudioEditAction& a = actions[i];
    for (std::vector<float>& ch : next->channels) apply_action_to_samples(ch, 1, a);
    if (a.kind == EditKind::Reverse) {
      lo = 0;
      hi = f;
    } else {
      const uint64_t s0 = std::min(a.start_sample, f);
      lo = std::min(lo, s0);
      hi = std::max(hi, std::min(f, sat_add(s0, a.length_samples)));
    }
  }
  next->peak = 0.0f;
  for (size_t k = 0; k < next->channels.size(); ++k) {
    if (in_place) {
      next->summaries[k].renew(next->channels[k], lo, hi);
    } else {
      next->summaries[k].renew(next->channels[k]);
    }
    next->peak = std::max(next->peak, peak_of(next->channels[k]));
  }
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
