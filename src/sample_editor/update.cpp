#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "common/base/numeric.h"
#include "common/base/text.h"
#include "sample_editor/question.h"
#include "sample_editor/sample_editor.h"
#include "ui/overloaded.h"

namespace orvane::sample_editor {

namespace {

constexpr const char* kNoFile = "No audio file is open.";
constexpr const char* kOpenHint = "Open an audio file to view its waveform.";

uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

template <typename... A>
std::string format(const char* f, A... a) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a...);
  return buf;
}

std::string u(uint64_t v) { return std::to_string(v); }

// A one-shot task: yields to the executor once, so the update that started
// it returns and the view is drawn, then works and delivers one message.
class OneShot : public ui::Stream<Message> {
 public:
  explicit OneShot(std::function<Message()> job) : job_(std::move(job)) {}
  ui::Poll<Message> poll(const ui::Waker& waker) override {
    if (!job_) return ui::Poll<Message>::end();
    if (!yielded_) {
      yielded_ = true;
      waker.wake();
      return ui::Poll<Message>::pending();
    }
    auto job = std::move(job_);
    job_ = nullptr;
    return ui::Poll<Message>::ready(job());
  }

 private:
  std::function<Message()> job_;
  bool yielded_ = false;
};

Task one_shot(std::function<Message()> job) { return Task::run(std::make_unique<OneShot>(std::move(job))); }

std::string selection_text(const char* what, uint64_t s, uint64_t e, uint32_t rate) {
  return format("%s %llu..%llu samples (%.3f s).", what, static_cast<unsigned long long>(s),
                static_cast<unsigned long long>(e),
                static_cast<double>(static_cast<float>(e - s) / static_cast<float>(rate)));
}

// Source frames [a, b) of a rendered range [s, e) on a clip of `frames`
// frames played backwards `reversed` times an odd number of times.
std::pair<uint64_t, uint64_t> source_range(uint64_t s, uint64_t e, uint64_t frames, bool reversed) {
  if (!reversed) return {s, e};
  return {frames - e, frames - s};
}

// The actions kept over a source from which frames [a, b) are removed: each
// range, taken where it lies in the source, is shifted or cut with them.
std::vector<AudioEditAction> actions_after_delete(const std::vector<AudioEditAction>& actions, uint64_t frames,
                                                  uint64_t a, uint64_t b) {
  const uint64_t d = b - a;
  const uint64_t left = frames - d;
  std::vector<AudioEditAction> out;
  bool reversed = false;
  for (AudioEditAction act : actions) {
    if (act.kind == EditKind::Reverse) {
      reversed = !reversed;
      out.push_back(act);
      continue;
    }
    const uint64_t s = std::min(act.start_sample, frames);
    const uint64_t e = std::min(frames, sat_add(s, act.length_samples));
    auto [ss, se] = source_range(s, e, frames, reversed);
    const auto cut = [&](uint64_t p) { return p <= a ? p : (p < b ? a : p - d); };
    ss = cut(ss);
    se = cut(se);
    if (se <= ss) continue;  // wholly removed
    const auto [ns, ne] = source_range(ss, se, left, reversed);
    act.start_sample = ns;
    act.length_samples = ne - ns;
    out.push_back(act);
  }
  return out;
}

void apply_delete(State& st, Document& doc, const AudioEditAction& action) {
  const uint64_t frames = doc.frames();
  const uint64_t start = action.start_sample;
  const uint64_t end = std::min(frames, sat_add(start, action.length_samples));
  const uint64_t d = end - start;
  // The range is drawn on the rendered clip: after an odd number of
  // reversals it lies mirrored in the source.
  const auto [a, b] = source_range(start, end, frames, doc.preview.reversed);
  auto next = std::make_shared<std::vector<float>>(doc.samples());
  apply_action_to_samples(*next, doc.channels, {EditKind::Delete, a, b - a, 0.0f});
  doc.actions = actions_after_delete(doc.actions, frames, a, b);
  doc.set_samples(std::move(next));
  std::vector<Marker> kept;
  for (Marker& m : doc.markers) {
    if (m.frame >= start && m.frame < end) continue;
    if (m.frame >= end) m.frame = m.frame >= d ? m.frame - d : 0;
    kept.push_back(std::move(m));
  }
  doc.markers = std::move(kept);
  if (doc.region) {
    ClipRegion& r = *doc.region;
    const uint64_t rend = sat_add(r.start_sample, r.length_samples);
    if (b <= r.start_sample) {
      r.start_sample = r.start_sample >= d ? r.start_sample - d : 0;
    } else if (a < rend) {
      const uint64_t lo = std::max(r.start_sample, a), hi = std::min(rend, b);
      const uint64_t o = hi > lo ? hi - lo : 0;
      const uint64_t old_len = r.length_samples;
      r.length_samples = r.length_samples >= o ? r.length_samples - o : 0;
      if (a < r.start_sample) r.start_sample = a;
      if (o >= old_len) doc.region.reset();
    }
  }
  st.drag_anchor.reset();
  st.selection.reset();
  st.crossfade_samples = 0;
  st.status = "Deleted " + u(start) + ".." + u(sat_add(start, action.length_samples)) + " samples.";
}

}  // namespace

Task apply_edit(State& st, const AudioEditAction& action) {
  if (!st.document) {
    st.status = kNoFile;
    return {};
  }
  // Copy on write: a view or task may hold the current document.
  auto doc = std::make_shared<Document>(*st.document);
  const uint64_t frames = doc->frames();
  if (action.kind != EditKind::Reverse && (action.start_sample >= frames || action.length_samples == 0)) {
    st.status = "Selection is empty.";
    return {};
  }
  auto before = std::make_shared<const HistorySnapshot>(take_snapshot(*doc));
  if (action.kind == EditKind::Delete) {
    apply_delete(st, *doc, action);
  } else {
    doc->actions.push_back(action);
    render_document(*doc);
    const uint64_t s = action.start_sample;
    switch (action.kind) {
      case EditKind::FadeIn:
        st.status = s == 0 ? "Fade in applied to preview." : "Fade in applied to selection.";
        break;
      case EditKind::FadeOut:
        st.status = sat_add(s, action.length_samples) < frames ? "Fade out applied to selection."
                                                               : "Fade out applied to preview.";
        break;
      case EditKind::GainDb:
        st.status = s == 0 ? format("Preview gain: %+.1f dB.", static_cast<double>(doc->preview.gain_db))
                           : "Volume adjusted on selection.";
        break;
      case EditKind::Reverse:
        st.status = doc->preview.reversed ? "Clip reversed." : "Clip restored to forward playback.";
        break;
      case EditKind::ReplaceWithSilence: st.status = "Selection replaced with silence."; break;
      case EditKind::Delete: break;
    }
  }
  render_document(*doc);
  auto after = std::make_shared<const HistorySnapshot>(take_snapshot(*doc));
  EditHistory& h = st.history;
  if (h.undo.size() >= EditHistory::kMaxUndo) {
    h.undo.erase(h.undo.begin());
    if (h.saved_undo_len > 0) --h.saved_undo_len;
  }
  h.undo.push_back({std::move(after), std::move(before)});
  h.redo.clear();
  st.document = std::move(doc);
  return {};
}

std::optional<uint64_t> frame_at_fraction(const State& st, float x) {
  if (!st.document) return std::nullopt;
  const uint64_t frames = st.document->frames();
  const auto [w0, w1] = st.zoom.value_or(std::pair{0.0f, 1.0f});
  const float c = w0 + std::clamp(x, 0.0f, 1.0f) * (w1 - w0);
  const float f = std::round(static_cast<float>(frames) * c);
  if (!(f > 0.0f)) return 0;
  return std::min(saturating_cast<uint64_t>(f), frames);
}

std::string document_summary(const Document& d) {
  const uint64_t frames = d.samples().size() / d.channels;
  if (d.region)
    return d.name + " - clip " + u(d.region->start_sample) + ".." +
           u(sat_add(d.region->start_sample, d.region->length_samples)) + " samples, " + u(d.channels) + " ch, " +
           u(d.sample_rate) + " Hz, " + u(frames) + " frames";
  return d.name + " - " + u(d.channels) + " ch, " + u(d.sample_rate) + " Hz, " + u(frames) + " frames";
}

std::optional<float> parse_threshold(std::string_view text) {
  const std::string t(trim_unicode_white_space(text));
  if (t.empty()) return std::nullopt;
  // Finite numbers only: "nan" finds no silence and "inf" everything.
  std::string_view s = t;
  if (s.front() == '+') s.remove_prefix(1);
  float v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || s.front() == '+' || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::optional<uint64_t> parse_count(std::string_view text) {
  std::string_view s = trim_unicode_white_space(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::shared_ptr<Document> load_document(const EditorPayload& p, std::optional<ClipRegion> region) {
  const uint64_t c = std::max<uint64_t>(p.channels, 1);
  static const std::vector<float> kEmpty;
  const std::vector<float>& all = p.samples ? *p.samples : kEmpty;
  const uint64_t frames = all.size() / c;
  std::vector<float> copy;
  if (!region) {
    copy = all;
  } else {
    const uint64_t first = std::min(region->start_sample, frames);
    const uint64_t last = std::min(frames, sat_add(region->start_sample, region->length_samples));
    if (last > first)
      copy.assign(all.begin() + static_cast<ptrdiff_t>(first * c), all.begin() + static_cast<ptrdiff_t>(last * c));
  }
  auto doc = std::make_shared<Document>(p.title.empty() ? "embedded audio" : p.title, std::move(copy), c, p.sample_rate,
                                        region);
  doc->rendered();  // rendered on the executor, not at the first frame
  return doc;
}

std::optional<AudioEditAction> editor_edit_action(const State& st, const Message& m) {
  if (!st.document) return std::nullopt;
  const uint64_t f = st.document->frames();
  const uint64_t fade = std::min<uint64_t>({48000, f / 2, std::max<uint64_t>(240, f / 20)});
  if (std::holds_alternative<msg::FadeIn>(m)) return AudioEditAction{EditKind::FadeIn, 0, fade, 0.0f};
  if (std::holds_alternative<msg::FadeOut>(m))
    return AudioEditAction{EditKind::FadeOut, f > fade ? f - fade : 0, fade, 0.0f};
  if (std::holds_alternative<msg::IncreaseVolume>(m)) return AudioEditAction{EditKind::GainDb, 0, f, 1.0f};
  if (std::holds_alternative<msg::DecreaseVolume>(m)) return AudioEditAction{EditKind::GainDb, 0, f, -1.0f};
  if (std::holds_alternative<msg::ReverseClip>(m)) return AudioEditAction{EditKind::Reverse, 0, 0, 0.0f};
  if (const auto* a = std::get_if<msg::ApplyEdit>(&m)) return a->action;
  if (std::holds_alternative<msg::DeleteSelection>(m) && st.selection && st.selection->first < st.selection->second)
    return AudioEditAction{EditKind::Delete, st.selection->first, st.selection->second - st.selection->first, 0.0f};
  return std::nullopt;
}

namespace {

void refit_all(AudioPreferences& p) {
  p.sample_rate = fit_sample_rate(p);
  p.bit_depth = fit_bit_depth(p);
  p.buffer_size = fit_buffer_size(p);
}

void stop(State& st) {
  st.playing = false;
  st.status = "Stopped.";
}

void play(State& st) {
  if (st.loading || st.preparing) {
    st.status = "Preparing audio for playback.";
    return;
  }
  if (st.playing) return;
  if (!st.document) {
    st.status = kNoFile;
    return;
  }
  st.playing = true;
  st.status = "Playing preview.";
  if (st.playhead >= st.document->frames()) st.playhead = 0;
}

// One 40 ms step of the cursor; true when it reached the end.
bool advance_playhead(State& st) {
  if (!st.playing) return false;
  if (!st.document) {
    st.playing = false;
    return false;
  }
  const uint64_t frames = st.document->frames();
  st.playhead = sat_add(st.playhead, std::max<uint64_t>(st.document->sample_rate / 25, 1));
  if (st.loop_enabled) {
    uint64_t s = 0, e = frames;
    if (st.selection && st.selection->first < st.selection->second) {
      s = st.selection->first;
      e = std::min(st.selection->second, frames);
    }
    if (st.playhead >= e) {
      st.playhead = s;
      return false;
    }
  }
  if (st.playhead < frames) return false;
  st.playhead = frames;
  return true;
}

void close_dialogs(State& st) {
  st.add_marker_dialog.reset();
  st.detect_dialog.reset();
  st.export_dialog.reset();
  st.preferences_dialog.reset();
}

}  // namespace

Task update(State& st, Message message) {
  Document* doc = st.document.get();
  return std::visit(
      ui::overloaded{
        [&](const msg::Noop&) -> Task {
    return {};
        },
        [&](msg::UseSystemDevicesSet&& m) -> Task {
    AudioPreferences& p = st.audio_preferences;
    p.use_system_devices = m.on;
    p.output_devices = output_device_list(m.on);
    p.input_devices = input_device_list(m.on);
    p.default_output_device = p.output_devices.empty() ? std::nullopt : std::optional(p.output_devices.front());
    p.default_input_device = p.input_devices.empty() ? std::nullopt : std::optional(p.input_devices.front());
    refit_all(p);
    return {};
        },
        [&](msg::OutputDeviceSelected&& m) -> Task {
    st.audio_preferences.default_output_device = m.device;
    refit_all(st.audio_preferences);
    return {};
        },
        [&](msg::InputDeviceSelected&& m) -> Task {
    st.audio_preferences.default_input_device = m.device;
    return {};
        },
        [&](msg::SampleRateSelected&& m) -> Task {
    st.audio_preferences.sample_rate = m.rate;
    return {};
        },
        [&](msg::BitDepthSelected&& m) -> Task {
    st.audio_preferences.bit_depth = m.bits;
    st.audio_preferences.buffer_size = fit_buffer_size(st.audio_preferences);
    return {};
        },
        [&](msg::BufferSizeSelected&& m) -> Task {
    st.audio_preferences.buffer_size = m.frames;
    return {};
        },
        [&](msg::BufferCountSelected&& m) -> Task {
    st.audio_preferences.buffer_count = m.count;
    return {};
        },
        [&](msg::ReservedFlag1Set&& m) -> Task {
    st.audio_preferences.reserved_flag_1 = m.on;
    return {};
        },
        [&](msg::ReservedFlag2Set&& m) -> Task {
    st.audio_preferences.reserved_flag_2 = m.on;
    return {};
        },
        [&](const msg::LoadInitialFile&) -> Task {
    st.loading = true;
    st.progress = 0.0f;
    st.status = kOpenHint;
    return one_shot([] { return Message{msg::InitialFileLoaded{}}; });
        },
        [&](msg::InitialFileLoaded&& m) -> Task {
    st.loading = false;
    if (!m.error) {
      st.progress = 1.0f;
      st.ready = true;
      st.status = kOpenHint;
    } else {
      st.progress = 0.0f;
      st.status = *m.error;
    }
    return {};
        },
        [&](const msg::OpenFile&) -> Task {
    st.status = "File loading is handled by the embedding host.";
    return {};
        },
        [&]<typename T>(T&& m) -> Task
            requires std::is_same_v<T, msg::OpenPath> || std::is_same_v<T, msg::FileDropped>
        {
          st.status = "File loading is only available in standalone editor builds.";
          return {};
}
,
    [&](msg::OpenDialogClosed&& m) -> Task {
      st.loading = false;
      st.progress = 0.0f;
      st.status = m.path ? "File loading is only available in standalone editor builds." : "Open cancelled.";
      return {};
    },
    [&](const msg::CloseEditor&) -> Task {
      // Every field named, so the preferences move across without the
      // fresh state reading the configuration file again.
      State fresh{.drag_anchor = {},
                  .selection = {},
                  .pending_close = {},
                  .document = {},
                  .audio_preferences = std::move(st.audio_preferences),
                  .history = {},
                  .status = {},
                  .add_marker_dialog = {},
                  .detect_dialog = {},
                  .preferences_dialog = {},
                  .export_dialog = {},
                  .question_panel = {},
                  .zoom = {},
                  .questions = {}};
      fresh.ready = st.ready;
      fresh.questions = std::move(st.questions);
      fresh.status = kOpenHint;
      st = std::move(fresh);
      return {};
    },
    [&]<typename T>(T&& m) -> Task requires std::is_same_v<T, msg::Save> || std::is_same_v<T, msg::SaveAs> {
  st.status = "Saving is handled by the embedding host.";
  return {};
}
,
    [&](msg::SaveDialogClosed&& m) -> Task {
      st.loading = false;
      st.progress = 0.0f;
      if (!m.path) {
        st.pending_close.reset();
        st.status = "Save cancelled.";
      } else {
        st.status = "Saving is handled by the embedding host.";
      }
      return {};
    },
    [&](msg::SaveFinished&& m) -> Task {
      st.loading = false;
      if (!m.path) {
        st.progress = 0.0f;
        st.pending_close.reset();
        st.status = m.error;
        return {};
      }
      st.progress = 1.0f;
      if (st.document) {
        auto d = std::make_shared<Document>(*st.document);
        d->path = m.path->string();
        st.document = std::move(d);
      }
      st.history.saved_undo_len = st.history.undo.size();
      st.status = "Saved " + m.path->string() + ".";
      if (st.pending_close) {
        st.pending_close.reset();
        return Task::close_window();
      }
      return {};
    },
    [&](msg::CloseRequested&& m) -> Task {
      if (!st.history.has_unsaved_changes()) return Task::close_window();
      st.status = "Unsaved changes. Save, discard, or cancel?";
      return close_question_task(st.questions, m.window);
    },
    [&](msg::CloseChoice&& m) -> Task {
      st.question_panel.reset();
      if (m.answer == QuestionAnswer::Yes) {
        st.pending_close = m.window;
        return update(st, msg::Save{});
      }
      if (m.answer == QuestionAnswer::No) return Task::close_window();
      st.pending_close.reset();
      st.status = "Close cancelled.";
      return {};
    },
    [&](const msg::Play&) -> Task {
      play(st);
      return {};
    },
    [&](const msg::Stop&) -> Task {
      stop(st);
      return {};
    },
    [&](const msg::TogglePlayback&) -> Task {
      if (st.playing) {
        stop(st);
      } else {
        play(st);
      }
      return {};
    },
    [&](const msg::ToggleLoop&) -> Task {
      st.loop_enabled = !st.loop_enabled;
      st.status = st.loop_enabled ? "Loop enabled." : "Loop disabled.";
      return {};
    },
    [&](const msg::RewindToStart&) -> Task {
      st.playhead = 0;
      return {};
    },
    [&](const msg::GoToEnd&) -> Task {
      st.playhead = doc ? doc->frames() : 0;
      return {};
    },
    [&](const msg::NextZeroCrossing&) -> Task {
      if (!doc) {
        st.status = kNoFile;
      } else if (auto r = find_zero_crossing(*doc, std::min(st.playhead, doc->frames()))) {
        st.playhead = *r;
        st.status = "Jumped to zero crossing at frame " + u(*r) + ".";
      } else {
        st.status = "No zero crossing found after playhead.";
      }
      return {};
    },
    [&](const msg::PlaybackTick&) -> Task {
      if (advance_playhead(st)) stop(st);
      return {};
    },
    [&](msg::WaveformClicked&& m) -> Task {
      if (auto f = frame_at_fraction(st, m.x)) st.playhead = *f;
      return {};
    },
    [&](msg::PlaybackFailed&& m) -> Task {
      if (m.error) {
        st.playing = false;
        st.status = *m.error;
      }
      return {};
    },
    [&](msg::PlaybackFinished&& m) -> Task {
      if (m.error) {
        st.status = *m.error;
      } else {
        stop(st);
      }
      return {};
    },
    [&](msg::PlaybackPrepared&& m) -> Task {
      st.preparing = false;
      if (m.error) {
        st.status = *m.error;
      } else if (doc) {
        st.status = document_summary(*doc);
      }
      return {};
    },
    [&](msg::SelectionDragStarted&& m) -> Task {
      if (auto f = frame_at_fraction(st, m.x)) {
        st.drag_anchor = *f;
        st.selection = std::pair{*f, *f};
        st.crossfade_samples = 0;
      }
      return {};
    },
    [&](msg::SelectionDragged&& m) -> Task {
      const auto f = frame_at_fraction(st, m.x);
      if (st.drag_anchor && f) st.selection = std::pair{std::min(*st.drag_anchor, *f), std::max(*st.drag_anchor, *f)};
      return {};
    },
    [&](msg::SelectionDragEnded&& m) -> Task {
      const auto anchor = std::exchange(st.drag_anchor, std::nullopt);
      const auto f = frame_at_fraction(st, m.x);
      if (anchor && f) {
        const uint64_t s = std::min(*anchor, *f), e = std::max(*anchor, *f);
        if (s == e) {
          st.selection.reset();
          st.crossfade_samples = 0;
        } else {
          st.selection = std::pair{s, e};
          st.crossfade_samples = std::min(st.crossfade_samples, (e - s) / 2);
          st.status = selection_text("Selected", s, e, doc->sample_rate);
        }
      }
      return {};
    },
    [&](msg::ExtendSelectionTo&& m) -> Task {
      const auto f = frame_at_fraction(st, m.x);
      if (st.selection && f) {
        auto [s, e] = *st.selection;
        if (*f <= s) {
          s = *f;
        } else if (*f >= e) {
          e = *f;
        } else if (*f - s >= e - *f) {
          e = *f;
        } else {
          s = *f;
        }
        st.drag_anchor.reset();
        st.selection = std::pair{s, e};
        st.crossfade_samples = std::min(st.crossfade_samples, e > s ? (e - s - 1) / 2 : 0);
        st.status = selection_text("Selected", s, e, doc->sample_rate);
      }
      return {};
    },
    [&](msg::CrossfadeDragged&& m) -> Task {
      const auto fa = frame_at_fraction(st, m.a);
      if (st.selection && fa) {
        const auto [s, e] = *st.selection;
        const uint64_t fb = std::max(frame_at_fraction(st, m.b).value_or(*fa), *fa);
        st.crossfade_samples = std::min(*fa > s ? *fa - s : 0, e > fb ? e - fb : 0);
        const double rate = doc ? doc->sample_rate : 1;
        st.status = format("Xfade %llu samples (%.1f ms).", static_cast<unsigned long long>(st.crossfade_samples),
                           1000.0 * static_cast<double>(st.crossfade_samples) / rate);
      }
      return {};
    },
    [&](msg::WaveformScrolled&& m) -> Task {
      if (m.lines == 0.0f || !std::isfinite(m.lines) || !std::isfinite(m.x) || !std::isfinite(m.width) ||
          !(m.width > 0.0f) || !doc)
        return {};
      const float frames = static_cast<float>(std::max<uint64_t>(doc->frames(), 1));
      const float min_span = std::min(std::max(m.width * 0.125f, 1.0f) / frames, 1.0f);
      const auto [w0, w1] = st.zoom.value_or(std::pair{0.0f, 1.0f});
      const float span = w1 - w0;
      const float n = std::clamp(span * std::exp(-0.2f * std::clamp(m.lines, -10.0f, 10.0f)), min_span, 1.0f);
      const float a = std::clamp(m.x, 0.0f, 1.0f);
      const float start = std::clamp(w0 + a * (span - n), 0.0f, 1.0f - n);
      if (n != 1.0f) {
        st.zoom = std::pair{start, start + n};
      } else {
        st.zoom.reset();
      }
      return {};
    },
    [&](msg::ViewScrolled&& m) -> Task {
      if (st.zoom && std::isfinite(m.position)) {
        const float span = st.zoom->second - st.zoom->first;
        const float start = (1.0f - span) * std::clamp(m.position, 0.0f, 1.0f);
        st.zoom = std::pair{start, start + span};
      }
      return {};
    },
    [&]<typename T>(T&& m) -> Task requires std::is_same_v<T, msg::FadeIn> || std::is_same_v<T, msg::FadeOut> ||
    std::is_same_v<T, msg::IncreaseVolume> || std::is_same_v<T, msg::DecreaseVolume> ||
    std::is_same_v<T, msg::ReverseClip> {
  const auto a = editor_edit_action(st, Message{m});
  if (!a) {
    st.status = kNoFile;
    return {};
  }
  return apply_edit(st, *a);
}
, [&](msg::ApplyEdit&& m) -> Task { return apply_edit(st, m.action); },
    [&](msg::DeleteSelection&& m) -> Task {
      if (const auto a = editor_edit_action(st, Message{m})) return apply_edit(st, *a);
      return {};
    },
    [&]<typename T>(T&& m) -> Task requires std::is_same_v<T, msg::Undo> || std::is_same_v<T, msg::Redo> {
  constexpr bool undo = std::is_same_v<T, msg::Undo>;
  if (!doc) {
    st.status = kNoFile;
    return {};
  }
  const auto e = undo ? undo_step(st.history) : redo_step(st.history);
  if (!e) {
    st.status = undo ? "Nothing to undo." : "Nothing to redo.";
    return {};
  }
  auto d = std::make_shared<Document>(*doc);
  restore_snapshot(*d, undo ? *e->before : *e->after);
  render_document(*d);
  st.document = std::move(d);
  st.status = undo ? "Undone." : "Redone.";
  return {};
}
,
    [&](msg::LoadClip&& m) -> Task {
      st.loading = true;
      st.progress = 0.0f;
      st.status = "Opening " + m.payload.title + "...";
      return one_shot([p = std::move(m.payload)]() mutable {
        auto d = load_document(p, std::nullopt);
        p.samples.reset();
        return Message{msg::DocumentLoaded{std::move(d), {}}};
      });
      return {};
    },
    [&](msg::LoadProgress&& m) -> Task {
      st.loading = true;
      st.progress = std::clamp(m.fraction, 0.0f, 1.0f);
      st.status = m.text;
      return {};
    },
    [&](msg::DocumentLoaded&& m) -> Task {
      st.loading = false;
      if (!m.document) {
        st.progress = 0.0f;
        st.status = m.error;
        return {};
      }
      st.progress = 1.0f;
      st.status = document_summary(*m.document);
      st.playing = false;
      st.playhead = 0;
      st.zoom.reset();
      st.drag_anchor.reset();
      st.selection.reset();
      st.crossfade_samples = 0;
      st.history = new_history(take_snapshot(*m.document));
      st.document = std::move(m.document);
      return {};
    },
    [&](msg::OpenAddMarker&& m) -> Task {
      st.add_marker_dialog = AddMarkerDialog{"", m.frame};
      return Task::focus(ui::Id("edit-marker-name-input"));
    },
    [&](msg::MarkerNameChanged&& m) -> Task {
      if (st.add_marker_dialog) st.add_marker_dialog->name = std::move(m.text);
      return {};
    },
    [&](const msg::AddMarkerConfirm&) -> Task {
      auto dialog = std::exchange(st.add_marker_dialog, std::nullopt);
      if (!dialog) return {};
      const std::string name(trim_unicode_white_space(dialog->name));
      if (name.empty() || !doc) return {};
      auto d = std::make_shared<Document>(*doc);
      insert_markers(*d, {Marker{dialog->frame, name}});
      st.document = std::move(d);
      st.status = "Marker added at sample " + u(dialog->frame) + ".";
      return {};
    },
    [&](const msg::DismissDialogs&) -> Task {
      close_dialogs(st);
      return {};
    },
    [&](msg::DeleteMarkerAt&& m) -> Task {
      if (!doc) return {};
      auto d = std::make_shared<Document>(*doc);
      const size_t before = d->markers.size();
      std::erase_if(d->markers, [&](const Marker& mk) { return mk.frame == m.frame; });
      const bool removed = d->markers.size() != before;
      st.document = std::move(d);
      st.status = removed ? "Marker at sample " + u(m.frame) + " deleted." : "No marker at that position.";
      return {};
    },
    [&](msg::WaveformDoubleClicked&& m) -> Task {
      if (!doc) return {};
      if (doc->markers.empty()) {
        st.status = "No markers to select between.";
        return {};
      }
      const uint64_t f = frame_at_fraction(st, m.x).value_or(0);
      std::vector<uint64_t> frames;
      for (const Marker& mk : doc->markers) frames.push_back(mk.frame);
      std::sort(frames.begin(), frames.end());
      uint64_t prev = 0, next = doc->frames();
      const auto it = std::upper_bound(frames.begin(), frames.end(), f);
      if (it != frames.end()) {
        next = *it;
        const auto lt = std::lower_bound(frames.begin(), frames.end(), f);
        prev = lt == frames.begin() ? 0 : *(lt - 1);
      } else {
        prev = frames.back();
      }
      st.drag_anchor.reset();
      st.selection = std::pair{prev, next};
      st.status = selection_text("Selected region", prev, std::max(next, prev), doc->sample_rate);
      if (next < prev) {
        st.status = format("Selected region %llu..%llu samples (0.000 s).", static_cast<unsigned long long>(prev),
                           static_cast<unsigned long long>(next));
      }
      return {};
    },
    [&](const msg::OpenDetectMarkers&) -> Task {
      st.detect_dialog = DetectMarkersDialog{};
      return {};
    },
    [&](msg::DetectThresholdChanged&& m) -> Task {
      if (st.detect_dialog) st.detect_dialog->threshold_text = std::move(m.text);
      return {};
    },
    [&](msg::DetectSilentSamplesChanged&& m) -> Task {
      if (st.detect_dialog) st.detect_dialog->silent_samples_text = std::move(m.text);
      return {};
    },
    [&](const msg::DetectMarkersCancel&) -> Task {
      st.detect_dialog.reset();
      return {};
    },
    [&](const msg::DetectMarkersConfirm&) -> Task {
      auto dialog = std::exchange(st.detect_dialog, std::nullopt);
      if (!dialog) return {};
      if (!doc) {
        st.status = kNoFile;
        return {};
      }
      const auto threshold = parse_threshold(dialog->threshold_text);
      if (!threshold) {
        st.status = "Invalid threshold value.";
        return {};
      }
      const auto count = parse_count(dialog->silent_samples_text);
      if (!count) {
        st.status = "Invalid silence sample count.";
        return {};
      }
      if (*count == 0) {
        st.status = "Silence sample count must be greater than zero.";
        return {};
      }
      auto found = detect_markers_by_silence(doc->rendered_samples(), doc->channels, *count, *threshold);
      const size_t n = found.size();
      auto d = std::make_shared<Document>(*doc);
      insert_markers(*d, std::move(found));
      st.document = std::move(d);
      st.status = "Detected " + u(n) + " marker positions.";
      return {};
    },
    [&](const msg::ExportMarkers&) -> Task {
      st.status = "Marker export is only available in standalone editor builds.";
      return {};
    },
    [&](const msg::ExportMarkersConfirm&) -> Task {
      st.export_dialog.reset();
      st.status = "Marker export is only available in standalone editor builds.";
      return {};
    },
    [&](const msg::ExportMarkersCancel&) -> Task {
      st.export_dialog.reset();
      return {};
    },
    [&](msg::ExportDirectoryChosen&& m) -> Task {
      if (st.export_dialog) st.export_dialog->directory = std::move(m.directory);
      return {};
    },
    [&](msg::ExportFormatSelected&& m) -> Task {
      if (st.export_dialog) st.export_dialog->format = m.format;
      return {};
    },
    [&](msg::ExportBitDepthSelected&& m) -> Task {
      if (st.export_dialog) st.export_dialog->bit_depth_index = m.index;
      return {};
    },
    [&](msg::ExportSampleRateSelected&& m) -> Task {
      if (st.export_dialog) st.export_dialog->sample_rate_index = m.index;
      return {};
    },
    [&](msg::MarkerExportFinished&& m) -> Task {
      st.loading = false;
      st.progress = 1.0f;
      st.status = m.error ? *m.error : "Exported " + u(m.count) + " marker range(s).";
      return {};
    },
    [&](const msg::OpenPreferences&) -> Task {
      const AudioPreferences& p = st.audio_preferences;
      st.preferences_dialog =
          PreferencesDialog{p.output_devices, p.input_devices, p.default_output_device, p.default_input_device};
      return {};
    },
    [&](msg::PreferencesOutputSelected&& m) -> Task {
      if (st.preferences_dialog) st.preferences_dialog->selected_output = std::move(m.device);
      return {};
    },
    [&](msg::PreferencesInputSelected&& m) -> Task {
      if (st.preferences_dialog) st.preferences_dialog->selected_input = std::move(m.device);
      return {};
    },
    [&](const msg::SavePreferences&) -> Task {
      auto dialog = std::exchange(st.preferences_dialog, std::nullopt);
      if (!dialog) return {};
      st.audio_preferences.default_output_device = dialog->selected_output;
      st.audio_preferences.default_input_device = dialog->selected_input;
      EditorConfig config;
      if (dialog->selected_output) config.default_output_device_id = dialog->selected_output->id;
      if (dialog->selected_input) config.default_input_device_id = dialog->selected_input->id;
      const auto saved = save_editor_config(config);
      st.status = saved ? "Preferences saved." : "Failed to save preferences: " + saved.error();
      return {};
    },
    [&](const msg::ClosePreferences&) -> Task {
      st.preferences_dialog.reset();
      return {};
    },
    [&](msg::QuestionUnavailable&& m) -> Task {
      st.question_panel = QuestionPanel{m.window};
      return {};
    },
}  // namespace orvane::sample_editor
,
      std::move(message));
}

Task editor_apply_payload(State& st, EditorPayload payload) { return update(st, msg::LoadClip{std::move(payload)}); }

Task editor_update(State& st, Message m) { return update(st, std::move(m)); }

void editor_set_selection(State& st, uint8_t loop, std::optional<std::pair<uint64_t, uint64_t>> range) {
  st.loop_enabled = loop != 0;
  st.drag_anchor.reset();
  if (range && range->first < range->second) {
    st.selection = range;
  } else {
    st.selection.reset();
  }
}

std::optional<std::pair<uint64_t, uint64_t>> editor_play_range(const State& st) {
  if (!st.document) return std::nullopt;
  const uint64_t f = st.document->frames();
  if (st.selection && st.selection->first < st.selection->second)
    return std::pair{st.selection->first, std::min(st.selection->second, f)};
  return std::pair<uint64_t, uint64_t>{0, f};
}

Message shortcut_message(const ui::input::KeyPressed& k) {
  namespace mods = ui::mods;
  const bool ctrl = (k.modifiers & mods::kControl) != 0, shift = (k.modifiers & mods::kShift) != 0;
  const bool alt = (k.modifiers & mods::kAlt) != 0, logo = (k.modifiers & mods::kLogo) != 0;
  const bool none = !ctrl && !shift && !alt && !logo;
  if (const auto* n = std::get_if<ui::NamedKey>(&k.key)) {
    if (*n == ui::NamedKey::Delete) return msg::DeleteSelection{};
    if (*n == ui::NamedKey::Escape) return msg::DismissDialogs{};
    return msg::Noop{};
  }
  const std::string& c = std::get<std::string>(k.key);
  if (c == " " && none) return msg::TogglePlayback{};
  if (c == "z" && none) return msg::NextZeroCrossing{};
  if ((c == "z" || c == "Z") && ctrl) return shift ? Message{msg::Redo{}} : Message{msg::Undo{}};
  if ((c == "y" || c == "Y") && ctrl) return msg::Redo{};
  return msg::Noop{};
}

std::optional<Message> shortcut_event(const ui::RuntimeEvent& e) {
  // Keys a widget took (a focused text input's, Escape aside) are not
  // shortcuts, nor are the presses of a held key's automatic repeat.
  if (e.status != ui::Status::Ignored) return std::nullopt;
  const auto* event = std::get_if<ui::Event>(&e.event);
  const auto* k = event ? std::get_if<ui::input::KeyPressed>(event) : nullptr;
  if (k == nullptr || k->repeat) return std::nullopt;
  return shortcut_message(*k);
}

namespace {
std::optional<Message> close_request(uint64_t window) { return msg::CloseRequested{window}; }
Message tick(ui::Instant) { return msg::PlaybackTick{}; }
}  // namespace

ui::Subscription<Message> editor_subscription(const State& st) {
  std::vector<ui::Subscription<Message>> subs;
  if (st.ready) subs.push_back(ui::listen_with<Message>(&shortcut_event));
  subs.push_back(ui::on_close_request<Message>(&close_request));
  if (st.playing) subs.push_back(ui::every(std::chrono::milliseconds(40)).map<Message>(&tick));
  return ui::Subscription<Message>::batch(std::move(subs));
}

}  // namespace orvane::sample_editor
