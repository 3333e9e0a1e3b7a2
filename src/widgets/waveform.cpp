#include "widgets/waveform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/base/numeric.h"
#include "common/base/text.h"

namespace orvane::widgets {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

const ui::Color kBackground{0.075f, 0.078f, 0.095f, 1.0f};
const ui::Color kEnvelopeFill{0.35f, 0.55f, 0.85f, 0.35f};
const ui::Color kEnvelopeStroke{0.45f, 0.72f, 1.0f, 1.0f};
const ui::Color kSeparator{0.12f, 0.13f, 0.16f, 1.0f};
const ui::Color kSelectionFill{1.0f, 0.82f, 0.25f, 0.22f};
const ui::Color kSelectionStroke{1.0f, 0.82f, 0.25f, 0.7f};
const ui::Color kCrossfadeFill{0.35f, 0.85f, 0.55f, 0.16f};
const ui::Color kCrossfadeStroke{0.35f, 0.85f, 0.55f, 0.65f};
const ui::Color kPlayhead{1.0f, 0.82f, 0.25f, 1.0f};
const ui::Color kMarker{0.96f, 0.72f, 0.18f, 0.95f};
const ui::Color kMarkerHandleStroke{0.2f, 0.16f, 0.04f, 0.95f};
const ui::Color kLabelFill{0.28f, 0.2f, 0.06f, 0.92f};
const ui::Color kLabelStroke{0.78f, 0.62f, 0.18f, 0.85f};
const ui::Color kLabelText{0.98f, 0.92f, 0.72f, 0.96f};
const ui::Color kEmptyText{0.5f, 0.52f, 0.58f, 1.0f};

ui::FrameText frame_text(std::string content, ui::Point at, float size, ui::Color color) {
  ui::FrameText t;
  t.content = std::move(content);
  t.position = at;
  t.size = size;
  t.line_height = 1.2f;
  t.color = color;
  return t;
}

// The visible part of the selection (or of any clip-fraction pair), when it
// is not empty.
std::optional<std::pair<float, float>> visible(const WaveformData& d, std::pair<float, float> span) {
  const float a = std::fmax(span.first, d.view_start), b = std::fmin(span.second, d.view_end);
  if (!(b >= a)) return std::nullopt;
  return std::pair{a, b};
}

}  // namespace

void fold_samples(std::span<const float> samples, size_t s0, size_t s1, float& lo, float& hi) {
  // Eight running minima and maxima in two vectors of four, then the tail:
  // a comparison with NaN is false, so NaN never wins, as in the plain scan.
  using F4 = float __attribute__((vector_size(16)));
  size_t i = s0;
  if (s1 - s0 >= 16) {
    F4 l0 = {lo, lo, lo, lo}, l1 = l0, h0 = {hi, hi, hi, hi}, h1 = h0;
    for (; i + 8 <= s1; i += 8) {
      F4 a, b;
      std::memcpy(&a, samples.data() + i, sizeof a);
      std::memcpy(&b, samples.data() + i + 4, sizeof b);
      h0 = a > h0 ? a : h0;
      h1 = b > h1 ? b : h1;
      l0 = a < l0 ? a : l0;
      l1 = b < l1 ? b : l1;
    }
    for (int k = 0; k < 4; ++k) {
      for (const float v : {h0[k], h1[k]})
        if (v > hi) hi = v;
      for (const float v : {l0[k], l1[k]})
        if (v < lo) lo = v;
    }
  }
  for (; i < s1; ++i) {
    const float v = samples[i];
    if (v > hi) hi = v;
    if (v < lo) lo = v;
  }
}

namespace {
std::atomic<uint64_t> g_summary_stamps{1};
}

void WaveformSummary::renew(std::span<const float> samples) {
  stamp_ = g_summary_stamps.fetch_add(1, std::memory_order_relaxed);
  frames_ = samples.size();
  levels_.clear();
  for (size_t level = 0;; ++level) {
    const size_t blocks = frames_ >> shift(level);
    if (blocks == 0) break;
    levels_.push_back({std::vector<float>(blocks), std::vector<float>(blocks)});
    for (size_t b = 0; b < blocks; ++b) compute_block(samples, level, b);
  }
}

void WaveformSummary::renew(std::span<const float> samples, size_t first, size_t last) {
  if (samples.size() != frames_) {
    renew(samples);
    return;
  }
  last = std::min(last, frames_);
  if (first >= last) return;
  stamp_ = g_summary_stamps.fetch_add(1, std::memory_order_relaxed);
  for (size_t level = 0; level < levels_.size(); ++level) {
    const size_t b0 = first >> shift(level);
    const size_t b1 = std::min((last - 1) >> shift(level), levels_[level].min.size() - 1);
    for (size_t b = b0; b <= b1 && b < levels_[level].min.size(); ++b) compute_block(samples, level, b);
  }
}

void WaveformSummary::compute_block(std::span<const float> samples, size_t level, size_t block) {
  float lo = kInf, hi = -kInf;
  if (level == 0) {
    fold_samples(samples, block << kBaseShift, (block + 1) << kBaseShift, lo, hi);
  } else {
    const Level& below = levels_[level - 1];
    for (size_t i = block << kLevelShift; i < (block + 1) << kLevelShift; ++i) {
      if (below.min[i] < lo) lo = below.min[i];
      if (below.max[i] > hi) hi = below.max[i];
    }
  }
  levels_[level].min[block] = lo;
  levels_[level].max[block] = hi;
}

void WaveformSummary::fold(std::span<const float> samples, size_t s0, size_t s1, float& lo, float& hi) const {
  if (levels_.empty()) {
    fold_samples(samples, s0, s1, lo, hi);
    return;
  }
  fold_level(samples, levels_.size() - 1, s0, s1, lo, hi);
}

// Whole blocks of this level inside [s0, s1) come from the summary; the
// ragged ends go to the level below, and below level 0 to the samples.
void WaveformSummary::fold_level(std::span<const float> samples, size_t level, size_t s0, size_t s1, float& lo,
                                 float& hi) const {
  if (s0 >= s1) return;
  const unsigned sh = shift(level);
  const size_t b0 = ((s0 >> sh) << sh) == s0 ? s0 >> sh : (s0 >> sh) + 1;
  const size_t b1 = std::min(s1 >> sh, levels_[level].min.size());
  const auto below = [&](size_t a, size_t b) {
    if (level == 0) {
      fold_samples(samples, a, b, lo, hi);
    } else {
      fold_level(samples, level - 1, a, b, lo, hi);
    }
  };
  if (b0 >= b1) {
    below(s0, s1);
    return;
  }
  below(s0, b0 << sh);
  const Level& l = levels_[level];
  for (size_t b = b0; b < b1; ++b) {
    if (l.min[b] < lo) lo = l.min[b];
    if (l.max[b] > hi) hi = l.max[b];
  }
  below(b1 << sh, s1);
}

size_t WaveformData::frame_count() const {
  if (channels.empty()) return 0;
  size_t f = channels[0].size();
  for (const auto& c : channels) f = std::min(f, c.size());
  return f;
}

bool WaveformData::window_usable() const {
  return std::isfinite(view_start) && std::isfinite(view_end) && view_end > view_start;
}

void draw_waveform_lanes(ui::Frame& frame, const WaveformData& d, size_t frames) {
  if (d.channels.empty() || frames == 0) return;
  const float w = frame.width(), h = frame.height();
  const size_t columns = saturating_cast<size_t>(std::max(w, 1.0f));
  const float n = static_cast<float>(d.channels.size());
  const float lane = std::max(h, 1.0f) / n;
  const float peak = std::fmax(d.peak, 1e-10f);
  const float half = std::max(lane / 2.0f - 2.0f, 1.0f);
  const size_t start = std::min(saturating_cast<size_t>(d.view_start * static_cast<float>(frames)), frames - 1);
  size_t end = std::min(saturating_cast<size_t>(std::ceil(d.view_end * static_cast<float>(frames))), frames);
  end = std::max(end, start + 1);
  const float per_column = static_cast<float>(end - start) / static_cast<float>(columns);

  std::vector<float> upper(columns), lower(columns);
  for (size_t ch = 0; ch < d.channels.size(); ++ch) {
    const auto samples = d.channels[ch];
    const WaveformSummary* summary = ch < d.summaries.size() ? d.summaries[ch] : nullptr;
    if (summary && summary->frames() != samples.size()) summary = nullptr;
    const float top = static_cast<float>(ch) * lane, bottom = top + lane, mid = top + lane / 2.0f;
    for (size_t j = 0; j < columns; ++j) {
      const size_t s0 = std::min(start + saturating_cast<size_t>(per_column * static_cast<float>(j)), end - 1);
      size_t s1 = std::min(start + saturating_cast<size_t>(per_column * static_cast<float>(j + 1)), end);
      s1 = std::max(s1, s0 + 1);
      float lo = 0.0f, hi = 0.0f;
      if (summary) {
        summary->fold(samples, s0, s1, lo, hi);
      } else {
        fold_samples(samples, s0, s1, lo, hi);
      }
      upper[j] = std::clamp(mid - hi / peak * half, top, bottom);
      lower[j] = std::clamp(mid - lo / peak * half, top, bottom);
    }
    const ui::Path envelope = ui::Path::build([&](ui::PathBuilder& p) {
      p.move_to({0.0f, upper[0]});
      for (size_t j = 1; j < columns; ++j) p.line_to({static_cast<float>(j), upper[j]});
      for (size_t j = columns; j-- > 0;) p.line_to({static_cast<float>(j), lower[j]});
      p.close();
    });
    frame.fill(envelope, kEnvelopeFill);
    frame.stroke(envelope, {kEnvelopeStroke, 1.0f});
    if (ch > 0) frame.stroke(ui::Path::line({0.0f, top}, {static_cast<float>(columns), top}), {kSeparator, 1.0f});
  }
}

void draw_selection_band(ui::Frame& frame, float a, float b) {
  const float x0 = std::clamp(a, 0.0f, 1.0f) * frame.width(), x1 = std::clamp(b, 0.0f, 1.0f) * frame.width();
  const ui::Path band =
      ui::Path::rectangle({std::min(x0, x1), 0.0f}, {std::max(std::fabs(x1 - x0), 1.0f), frame.height()});
  frame.fill(band, kSelectionFill);
  frame.stroke(band, {kSelectionStroke, 1.0f});
}

void draw_crossfade_band(ui::Frame& frame, float a, float b) {
  const float x0 = std::clamp(a, 0.0f, 1.0f) * frame.width(), x1 = std::clamp(b, 0.0f, 1.0f) * frame.width();
  if (!(x1 - x0 >= 1.0f)) return;
  const ui::Path band = ui::Path::rectangle({x0, 0.0f}, {x1 - x0, frame.height()});
  frame.fill(band, kCrossfadeFill);
  frame.stroke(band, {kCrossfadeStroke, 1.0f});
}

void draw_playhead(ui::Frame& frame, float p) {
  const float x = std::clamp(std::clamp(p, 0.0f, 1.0f) * frame.width(), 0.0f, frame.width());
  frame.stroke(ui::Path::line({x, 0.0f}, {x, frame.height()}), {kPlayhead, 2.0f});
}

void draw_markers(ui::Frame& frame, const WaveformData& d, size_t frames) {
  if (frames == 0 || d.markers.empty() || !d.window_usable()) return;
  const float w = frame.width(), h = frame.height();
  for (const auto& m : d.markers) {
    const float q = std::min(static_cast<float>(m.position) / static_cast<float>(frames), 1.0f);
    if (!(d.view_start <= q && q <= d.view_end)) continue;
    const float x = d.to_view(q) * w;
    frame.stroke(ui::Path::line({x, 3.0f}, {x, h - 3.0f}), {kMarker, 2.0f});
    const ui::Path handle = ui::Path::rectangle({x - 3.0f, 0.0f}, {6.0f, 6.0f});
    frame.fill(handle, kMarker);
    frame.stroke(handle, {kMarkerHandleStroke, 1.0f});
    const std::string_view name = trim_unicode_white_space(m.name);
    if (name.empty()) continue;
    // Sized by bytes: a rough width that needs no text measuring.
    const ui::Path box = ui::Path::rectangle({x + 5.0f, 1.0f}, {5.5f * static_cast<float>(name.size()) + 8.0f, 12.0f});
    frame.fill(box, kLabelFill);
    frame.stroke(box, {kLabelStroke, 1.0f});
    frame.fill_text(frame_text(std::string(name), {x + 8.0f, 2.0f}, 9.0f, kLabelText));
  }
}

void draw_empty_message(ui::Frame& frame, const std::string& text) {
  frame.fill_text(frame_text(text, {8.0f, 18.0f}, 12.0f, kEmptyText));
}

std::optional<uint64_t> WaveformData::lanes_key(ui::Size size) const {
  if (channels.empty() || summaries.size() < channels.size()) return std::nullopt;
  KeyHash h;
  h.add(size.width).add(size.height).add(view_start).add(view_end).add(peak).add(uint64_t{channels.size()});
  for (size_t i = 0; i < channels.size(); ++i) {
    if (!summaries[i] || summaries[i]->frames() != channels[i].size()) return std::nullopt;
    h.add(reinterpret_cast<uintptr_t>(channels[i].data())).add(uint64_t{channels[i].size()}).add(summaries[i]->stamp());
  }
  return h.value();
}

void draw_waveform_base(ui::Frame& frame, const WaveformData& d) {
  frame.fill_rectangle({0, 0}, frame.size(), kBackground);
  const size_t frames = d.frame_count();
  if (frames == 0) {
    draw_empty_message(frame, d.empty_message);
    return;
  }
  draw_waveform_lanes(frame, d, frames);
}

void draw_waveform(ui::Frame& frame, const WaveformData& d) {
  draw_waveform_base(frame, d);
  draw_waveform_overlays(frame, d);
}

std::optional<std::pair<float, float>> visible_selection(const WaveformData& d) {
  if (!d.selection || d.frame_count() == 0 || !d.window_usable()) return std::nullopt;
  const auto v = visible(d, *d.selection);
  if (!v) return std::nullopt;
  return std::pair{d.to_view(v->first), d.to_view(v->second)};
}

void draw_waveform_marks(ui::Frame& frame, const WaveformData& d) {
  const size_t frames = d.frame_count();
  if (frames == 0 || !d.window_usable()) return;
  if (d.crossfade_region) {
    if (auto v = visible(d, *d.crossfade_region)) draw_crossfade_band(frame, d.to_view(v->first), d.to_view(v->second));
  }
  if (d.playhead && d.view_start <= *d.playhead && *d.playhead <= d.view_end)
    draw_playhead(frame, d.to_view(*d.playhead));
  draw_markers(frame, d, frames);
}

void draw_waveform_overlays(ui::Frame& frame, const WaveformData& d) {
  if (const auto v = visible_selection(d)) draw_selection_band(frame, v->first, v->second);
  draw_waveform_marks(frame, d);
}

void draw_selection_pieces(ui::Renderer& renderer, const ui::Rectangle& bounds, float a, float b) {
  // Columns of the window, so their edges fall on whole device pixels at
  // every whole scale and the pieces meet without a seam.
  constexpr float kColumn = 32.0f;
  const float w = bounds.width, h = bounds.height;
  if (!(w >= 1.0f && h >= 1.0f) || !std::isfinite(bounds.x) || !std::isfinite(bounds.y)) return;
  // The band as draw_selection_band places it, in window coordinates.
  const float x0 = std::clamp(a, 0.0f, 1.0f) * w, x1 = std::clamp(b, 0.0f, 1.0f) * w;
  const float left = bounds.x + std::min(x0, x1);
  const float right = left + std::max(std::fabs(x1 - x0), 1.0f);
  const float top = bounds.y, bottom = bounds.y + h;
  // Every piece is held to the view, as the band's own frame clips it.
  const auto piece = [&](float column, float l, float t, float r, float btm, ui::Color c) {
    l = std::max(l, bounds.x);
    r = std::min(r, bounds.x + w);
    t = std::max(t, top);
    btm = std::min(btm, bottom);
    // An empty piece stays where its column is, so it compares equal from
    // frame to frame.
    if (!(r > l && btm > t)) return ui::Quad{{column, top, 0.0f, 0.0f}, ui::Color::transparent(), ui::Border{}};
    return ui::Quad{{l, t, r - l, btm - t}, c, ui::Border{}};
  };
  const float first = std::floor(bounds.x / kColumn) * kColumn;
  const float end = bounds.x + w;
  // The fill, then the outline a 1 px stroke gives: its sides whole, its top
  // and bottom between them, cut at the same columns as the fill.
  for (float c = first; c < end; c += kColumn)
    renderer.fill_quad(piece(c, std::max(c, left), top, std::min(c + kColumn, right), bottom, kSelectionFill));
  for (float c = first; c < end; c += kColumn) {
    const float l = std::max(c, left + 0.5f), r = std::min(c + kColumn, right - 0.5f);
    renderer.fill_quad(piece(c, l, top - 0.5f, r, top + 0.5f, kSelectionStroke));
    renderer.fill_quad(piece(c, l, bottom - 0.5f, r, bottom + 0.5f, kSelectionStroke));
  }
  renderer.fill_quad(piece(first, left - 0.5f, top - 0.5f, left + 0.5f, bottom + 0.5f, kSelectionStroke));
  renderer.fill_quad(piece(first, right - 0.5f, top - 0.5f, right + 0.5f, bottom + 0.5f, kSelectionStroke));
}

std::optional<float> cursor_fraction(ui::Cursor cursor, const ui::Rectangle& bounds) {
  const auto p = cursor.position_over(bounds);
  if (!p) return std::nullopt;
  return std::clamp((p->x - bounds.x) / std::max(bounds.width, 1.0f), 0.0f, 1.0f);
}

std::pair<float, float> clamp_selection_span(CrossfadeEdge edge, float a, float b, float f) {
  const float g = a + b - f;
  float p = edge == CrossfadeEdge::Start ? f : g;
  float q = edge == CrossfadeEdge::Start ? g : f;
  p = std::clamp(p, a, b);
  q = std::clamp(q, a, b);
  if (p > q) return {(a + b) / 2.0f, (a + b) / 2.0f};
  return {p, q};
}

bool marker_hit_test(const WaveformData& d, float f, float w) {
  if (d.markers.empty() || !d.window_usable()) return false;
  const size_t frames = d.frame_count();
  if (frames == 0) return false;
  for (const auto& m : d.markers) {
    const float q = static_cast<float>(m.position) / static_cast<float>(frames);
    if (!(d.view_start <= q && q <= d.view_end)) continue;
    if (std::fabs(d.to_view(q) * w - f * w) <= 8.0f) return true;
  }
  return false;
}

CrossfadeEdge selection_edge_hit_test(const WaveformData& d, float f, float w) {
  if (!d.selection || !d.window_usable()) return CrossfadeEdge::None;
  const auto v = visible(d, *d.selection);
  if (!v) return CrossfadeEdge::None;
  const float da = std::fabs(d.to_view(v->first) * w - f * w);
  const float db = std::fabs(d.to_view(v->second) * w - f * w);
  if (!(da <= 6.0f)) return db <= 6.0f ? CrossfadeEdge::End : CrossfadeEdge::None;
  if (!(db <= 6.0f)) return CrossfadeEdge::Start;
  return db < da ? CrossfadeEdge::End : CrossfadeEdge::Start;
}

std::optional<std::pair<float, float>> crossfade_drag_span(const WaveformData& d, CrossfadeEdge edge, float f) {
  if (!d.selection || !d.window_usable() || edge == CrossfadeEdge::None) return std::nullopt;
  const auto v = visible(d, *d.selection);
  if (!v) return std::nullopt;
  return clamp_selection_span(edge, d.to_view(v->first), d.to_view(v->second), f);
}

}  // namespace orvane::widgets
