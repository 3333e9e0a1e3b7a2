// The sample editor's edits, undo, markers, selection and transport, driven
// through its update as a window would drive it, as tables of cases.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>

#include "support.h"

namespace orvane::sample_editor::test {
namespace {

std::vector<float> ones(size_t n) { return std::vector<float>(n, 1.0f); }
std::vector<float> ramp(size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.0f);
  return v;
}
Message edit(EditKind k, uint64_t s, uint64_t n, float db = 0.0f) { return msg::ApplyEdit{{k, s, n, db}}; }
std::vector<float> first(const std::vector<float>& v, size_t n) {
  return {v.begin(), v.begin() + static_cast<ptrdiff_t>(n)};
}
std::vector<uint64_t> marker_frames(const Document& d) {
  std::vector<uint64_t> out;
  for (const Marker& m : d.markers) out.push_back(m.frame);
  return out;
}
std::vector<std::string> marker_names(const Document& d) {
  std::vector<std::string> out;
  for (const Marker& m : d.markers) out.push_back(m.name);
  return out;
}

struct EditCase {
  const char* name;
  std::vector<float> clip;
  uint64_t channels;
  std::vector<Message> messages;
  std::function<void(Driver&)> check;
};

TEST(SampleEditorDocument, EditsUndoAndMarkersThroughTheUpdate) {
  const std::vector<EditCase> cases = {
      {"fade in of 4 rises by a quarter from silence",
       ones(8),
       1,
       {edit(EditKind::FadeIn, 0, 4)},
       [](Driver& d) {
         EXPECT_EQ(first(d.rendered(), 5), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
         EXPECT_EQ(d.state.status, "Fade in applied to preview.");
       }},
      {"fade out of 4 falls to silence on its last frame",
       ones(8),
       1,
       {edit(EditKind::FadeOut, 2, 4)},
       [](Driver& d) {
         EXPECT_EQ(d.rendered(), (std::vector<float>{1, 1, 0.75f, 0.5f, 0.25f, 0, 1, 1}));
         EXPECT_EQ(d.state.status, "Fade out applied to selection.");
       }},
      {"a fade out cut by the clip end stops above silence",
       ones(6),
       1,
       {edit(EditKind::FadeOut, 4, 4)},
       [](Driver& d) {
         EXPECT_EQ(d.rendered(), (std::vector<float>{1, 1, 1, 1, 0.75f, 0.5f}));
         EXPECT_EQ(d.state.status, "Fade out applied to preview.");
       }},
      {"+6 dB on 0.8 clamps at full scale",
       std::vector<float>(4, 0.8f),
       1,
       {edit(EditKind::GainDb, 1, 2, 6.0f)},
       [](Driver& d) {
         EXPECT_EQ(d.rendered(), (std::vector<float>{0.8f, 1.0f, 1.0f, 0.8f}));
         EXPECT_EQ(d.state.status, "Volume adjusted on selection.");
       }},
      {"volume steps report the whole-clip gain, capped at +24", ones(1000), 1,
       std::vector<Message>(3, msg::IncreaseVolume{}),
       [](Driver& d) {
         EXPECT_EQ(d.state.status, "Preview gain: +3.0 dB.");
         for (int i = 0; i < 30; ++i) d.send(msg::IncreaseVolume{});
         EXPECT_EQ(d.doc().preview.gain_db, 24.0f);
         EXPECT_EQ(d.state.status, "Preview gain: +24.0 dB.");
         d.send(edit(EditKind::GainDb, 0, 10, -3.0f));  // from 0 but shorter than the clip
         EXPECT_EQ(d.state.status, "Preview gain: +24.0 dB.");
       }},
      {"reverse twice reports both directions",
       ramp(4),
       1,
       {msg::ReverseClip{}},
       [](Driver& d) {
         EXPECT_EQ(d.rendered(), (std::vector<float>{3, 2, 1, 0}));
         EXPECT_EQ(d.state.status, "Clip reversed.");
         d.send(msg::ReverseClip{});
         EXPECT_EQ(d.state.status, "Clip restored to forward playback.");
       }},
      {"delete moves and removes markers with the frames",
       ramp(40),
       1,
       {},
       [](Driver& d) {
         insert_markers(*d.state.document, {{9, "a"}, {10, "b"}, {19, "c"}, {25, "d"}});
         d.send(edit(EditKind::Delete, 10, 10));
         EXPECT_EQ(marker_frames(d.doc()), (std::vector<uint64_t>{9, 15}));
         EXPECT_EQ(d.doc().samples().size(), 30u);
         EXPECT_EQ(d.rendered()[10], 20.0f);
         EXPECT_EQ(d.state.status, "Deleted 10..20 samples.");
         EXPECT_TRUE(d.doc().actions.empty());
       }},
      {"delete after a reversal removes the frames shown selected",
       ramp(10),
       1,
       {msg::ReverseClip{}},
       [](Driver& d) {
         d.send(msg::SelectionDragStarted{0.0f});
         d.send(msg::SelectionDragged{0.3f});
         d.send(msg::SelectionDragEnded{0.3f});
         d.send(msg::DeleteSelection{});
         EXPECT_EQ(d.rendered(), (std::vector<float>{6, 5, 4, 3, 2, 1, 0}));
         EXPECT_FALSE(d.state.selection);
       }},
      {"delete keeps a closing fade out reaching silence",
       ones(100),
       1,
       {edit(EditKind::FadeOut, 60, 40)},
       [](Driver& d) {
         d.send(edit(EditKind::Delete, 10, 10));
         const auto r = d.rendered();
         ASSERT_EQ(r.size(), 90u);
         EXPECT_EQ(r.back(), 0.0f);
         EXPECT_EQ(r[49], 1.0f);
         EXPECT_EQ(d.doc().preview.fade_out_samples, 40u);
       }},
      {"delete inside a fade cuts the fade, reversed or not",
       ones(100),
       1,
       {msg::ReverseClip{}, edit(EditKind::FadeIn, 0, 20)},
       [](Driver& d) {
         d.send(edit(EditKind::Delete, 5, 10));  // shown frames 5..14, inside the fade
         const auto r = d.rendered();
         ASSERT_EQ(r.size(), 90u);
         EXPECT_EQ(r[0], 0.0f);
         EXPECT_EQ(r[10], 1.0f);  // the fade now ends at shown frame 10
         EXPECT_EQ(d.doc().actions.back().length_samples, 10u);
       }},
      {"empty ranges are refused; reverse of an empty clip is not",
       {},
       1,
       {msg::ReverseClip{}},
       [](Driver& d) {
         EXPECT_EQ(d.state.status, "Clip reversed.");
         d.send(edit(EditKind::Delete, 0, 1));
         EXPECT_EQ(d.state.status, "Selection is empty.");
         EXPECT_EQ(d.state.history.undo.size(), 1u);
       }},
      {"undo and redo restore the snapshots, a new edit empties redo",
       ramp(8),
       1,
       {edit(EditKind::ReplaceWithSilence, 0, 4), edit(EditKind::Delete, 0, 2)},
       [](Driver& d) {
         d.send(msg::Undo{});
         EXPECT_EQ(d.state.status, "Undone.");
         EXPECT_EQ(d.rendered(), (std::vector<float>{0, 0, 0, 0, 4, 5, 6, 7}));
         d.send(msg::Undo{});
         EXPECT_EQ(d.rendered(), ramp(8));
         d.send(msg::Undo{});
         EXPECT_EQ(d.state.status, "Nothing to undo.");
         d.send(msg::Redo{});
         d.send(msg::Redo{});
         EXPECT_EQ(d.rendered(), (std::vector<float>{0, 0, 4, 5, 6, 7}));
         d.send(msg::Undo{});
         d.send(msg::FadeIn{});
         d.send(msg::Redo{});
         EXPECT_EQ(d.state.status, "Nothing to redo.");
       }},
      {"1001 edits leave 1000 undoable and move the save mark",
       ones(1000),
       1,
       {},
       [](Driver& d) {
         for (int i = 0; i < 1000; ++i) d.send(msg::IncreaseVolume{});
         d.send(msg::SaveFinished{"/x.wav", {}});
         EXPECT_EQ(d.state.history.saved_undo_len, 1000u);
         d.send(msg::DecreaseVolume{});
         EXPECT_EQ(d.state.history.undo.size(), 1000u);
         EXPECT_EQ(d.state.history.saved_undo_len, 999u);
         for (int i = 0; i < 1000; ++i) d.send(msg::Undo{});
         EXPECT_EQ(d.state.status, "Undone.");
         EXPECT_EQ(d.doc().actions.size(), 1u);  // the first edit is beyond undo
         d.send(msg::Undo{});
         EXPECT_EQ(d.state.status, "Nothing to undo.");
       }},
      {"detection: sound, 2000 silent frames, sound gives four regions",
       {},
       1,
       {},
       [](Driver& d) {
         std::vector<float> clip(10000, 0.5f);
         std::fill(clip.begin() + 4800, clip.begin() + 6800, 0.0f);
         d.load(clip);
         d.send(msg::OpenDetectMarkers{});
         d.send(msg::DetectMarkersConfirm{});
         EXPECT_EQ(marker_frames(d.doc()), (std::vector<uint64_t>{0, 4800, 6800, 10000}));
         EXPECT_EQ(marker_names(d.doc()), (std::vector<std::string>{"Region 1", "Region 2", "Region 3", "Region 4"}));
         EXPECT_EQ(d.state.status, "Detected 4 marker positions.");
         d.send(msg::OpenDetectMarkers{});
         d.send(msg::DetectMarkersConfirm{});  // found again, kept once
         EXPECT_EQ(d.doc().markers.size(), 4u);
         EXPECT_EQ(d.state.status, "Detected 4 marker positions.");
         d.send(msg::WaveformDoubleClicked{0.5f});
         EXPECT_EQ(d.state.selection, (std::pair<uint64_t, uint64_t>{4800, 6800}));
         EXPECT_EQ(d.state.status, "Selected region 4800..6800 samples (0.042 s).");
         d.send(msg::WaveformDoubleClicked{1.0f});
         EXPECT_EQ(d.state.selection, (std::pair<uint64_t, uint64_t>{10000, 10000}));
       }},
      {"markers: added trimmed, blanks ignored, deleted by frame",
       ones(3000),
       1,
       {},
       [](Driver& d) {
         d.send(msg::OpenAddMarker{1000});
         EXPECT_EQ(d.focused.size(), 1u);
         d.send(msg::MarkerNameChanged{"  Hit "});
         d.send(msg::AddMarkerConfirm{});
         EXPECT_EQ(marker_names(d.doc()), (std::vector<std::string>{"Hit"}));
         EXPECT_EQ(d.state.status, "Marker added at sample 1000.");
         d.send(msg::OpenAddMarker{5});
         d.send(msg::MarkerNameChanged{" \t "});
         d.send(msg::AddMarkerConfirm{});
         EXPECT_EQ(d.doc().markers.size(), 1u);
         EXPECT_FALSE(d.state.add_marker_dialog);
         d.send(msg::DeleteMarkerAt{999});
         EXPECT_EQ(d.state.status, "No marker at that position.");
         d.send(msg::WaveformDoubleClicked{0.1f});
         EXPECT_EQ(d.state.selection, (std::pair<uint64_t, uint64_t>{0, 1000}));
         d.send(msg::DeleteMarkerAt{1000});
         EXPECT_EQ(d.state.status, "Marker at sample 1000 deleted.");
         d.send(msg::WaveformDoubleClicked{0.1f});
         EXPECT_EQ(d.state.status, "No markers to select between.");
       }},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    d.load(c.clip, c.channels);
    ASSERT_TRUE(d.state.document);
    for (const Message& m : c.messages) d.send(m);
    c.check(d);
  }
}

TEST(SampleEditorDocument, DetectionInputTexts) {
  struct Case {
    const char* threshold;
    const char* count;
    const char* status;
  };
  const Case cases[] = {
      {" -40 ", "1000", "Detected 4 marker positions."},
      {"-6e1", "+1000", "Detected 4 marker positions."},
      {"nan", "1000", "Invalid threshold value."},
      {"inf", "1000", "Invalid threshold value."},
      {"-Infinity", "1000", "Invalid threshold value."},
      {"loud", "1000", "Invalid threshold value."},
      {"", "1000", "Invalid threshold value."},
      {"-60", "0", "Silence sample count must be greater than zero."},
      {"-60", "-5", "Invalid silence sample count."},
      {"-60", "+", "Invalid silence sample count."},
      {"-60", "123456789012345678901", "Invalid silence sample count."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.threshold) + " / " + c.count);
    Driver d;
    std::vector<float> clip(10000, 0.5f);
    std::fill(clip.begin() + 4800, clip.begin() + 6800, 0.0f);
    d.load(clip);
    d.send(msg::OpenDetectMarkers{});
    d.send(msg::DetectThresholdChanged{c.threshold});
    d.send(msg::DetectSilentSamplesChanged{c.count});
    d.send(msg::DetectMarkersConfirm{});
    EXPECT_EQ(d.state.status, c.status);
    EXPECT_FALSE(d.state.detect_dialog);
  }
}

TEST(SampleEditorDocument, DetectionRuns) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, float>> runs;  // (frames, level)
    uint64_t min_len;
    std::vector<uint64_t> frames;
  };
  const Case cases[] = {
      {"no silence: the whole clip", {{3000, 0.5f}}, 1000, {0, 3000}},
      {"silent and long enough: nothing", {{3000, 0.0f}}, 1000, {}},
      {"silent but short: the whole clip", {{500, 0.0f}}, 1000, {0, 500}},
      {"a short silence is merged", {{1000, 0.5f}, {500, 0.0f}, {1000, 0.5f}}, 1000, {0, 2500}},
      {"leading silence", {{1000, 0.0f}, {700, 0.5f}}, 1000, {1000, 1700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> clip;
    for (auto [n, v] : c.runs) clip.insert(clip.end(), n, v);
    std::vector<uint64_t> got;
    for (const Marker& m : detect_markers_by_silence(clip, 1, c.min_len, -60.0f)) got.push_back(m.frame);
    EXPECT_EQ(got, c.frames);
  }
  // A stereo frame is silent by the mean of its channels (here 0.00075, below
  // -60 dB, though one channel alone is above).
  EXPECT_TRUE(detect_markers_by_silence(std::vector<float>{0.0015f, 0.0f, 0.0015f, 0.0f}, 2, 1, -60.0f).empty());
  EXPECT_EQ(detect_markers_by_silence(std::vector<float>{0.0025f, 0.0f, 0.0025f, 0.0f}, 2, 1, -60.0f).size(), 2u);
}

TEST(SampleEditorDocument, SelectionZoomAndTransport) {
  Driver d;
  d.load(ones(48000));
  // A drag from frame 100 to 40 selects 40..100.
  d.send(msg::SelectionDragStarted{100.0f / 48000});
  d.send(msg::SelectionDragged{40.0f / 48000});
  d.send(msg::SelectionDragEnded{40.0f / 48000});
  EXPECT_EQ(d.state.selection, (std::pair<uint64_t, uint64_t>{40, 100}));
  EXPECT_EQ(d.state.status, "Selected 40..100 samples (0.001 s).");
  // Crossfade handles at 50 and 90 inside 40..100: 10 frames.
  d.send(msg::CrossfadeDragged{50.0f / 48000, 90.0f / 48000});
  EXPECT_EQ(d.state.crossfade_samples, 10u);
  EXPECT_EQ(d.state.status, "Xfade 10 samples (0.2 ms).");
  d.send(msg::ExtendSelectionTo{70.0f / 48000});
  EXPECT_EQ(d.state.selection, (std::pair<uint64_t, uint64_t>{40, 70}));
  EXPECT_EQ(d.state.crossfade_samples, 10u);
  // A drag that ends where it began clears selection and crossfade.
  d.send(msg::SelectionDragStarted{0.5f});
  d.send(msg::SelectionDragEnded{0.5f});
  EXPECT_FALSE(d.state.selection);
  EXPECT_EQ(d.state.crossfade_samples, 0u);
  // One wheel line up over the middle of a 960 px view.
  d.send(msg::WaveformScrolled{1.0f, 0.5f, 960.0f});
  ASSERT_TRUE(d.state.zoom);
  EXPECT_NEAR(d.state.zoom->first, 0.0906f, 1e-3);
  EXPECT_NEAR(d.state.zoom->second - d.state.zoom->first, std::exp(-0.2f), 1e-6);
  d.send(msg::ViewScrolled{1.0f});
  EXPECT_NEAR(d.state.zoom->second, 1.0f, 1e-6);
  for (float bad : {NAN, INFINITY}) d.send(msg::WaveformScrolled{bad, 0.5f, 960.0f});
  d.send(msg::WaveformScrolled{-10.0f, 0.5f, 960.0f});
  EXPECT_FALSE(d.state.zoom);
  // The cursor: 1920 frames a tick at 48 kHz, looping over the selection.
  editor_set_selection(d.state, 1, std::pair<uint64_t, uint64_t>{1000, 5000});
  d.state.playhead = 4500;
  d.send(msg::Play{});
  EXPECT_TRUE(d.state.playing);
  d.send(msg::PlaybackTick{});
  EXPECT_EQ(d.state.playhead, 1000u);
  editor_set_selection(d.state, 0, std::pair<uint64_t, uint64_t>{800, 200});
  EXPECT_FALSE(d.state.selection);
  d.state.playhead = 47000;
  d.send(msg::PlaybackTick{});
  EXPECT_EQ(d.state.playhead, 48000u);
  EXPECT_FALSE(d.state.playing);
  EXPECT_EQ(d.state.status, "Stopped.");
  d.send(msg::Play{});
  EXPECT_EQ(d.state.playhead, 0u);
  EXPECT_EQ(editor_play_range(d.state), (std::pair<uint64_t, uint64_t>{0, 48000}));
}

TEST(SampleEditorDocument, EntryPointsAndShortcuts) {
  State st;
  EXPECT_FALSE(editor_edit_action(st, msg::FadeIn{}));
  Driver d;
  struct Frames {
    uint64_t frames, fade;
  };
  for (const Frames f : {Frames{1000, 240}, Frames{10000, 500}, Frames{2000000, 48000}}) {
    d.load(std::vector<float>(f.frames, 0.1f));
    const auto a = editor_edit_action(d.state, msg::FadeIn{});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->length_samples, f.fade);
  }
  EXPECT_FALSE(editor_edit_action(d.state, msg::Undo{}));
  d.load(ones(600));
  editor_set_selection(d.state, 0, std::pair<uint64_t, uint64_t>{100, 900});
  EXPECT_EQ(editor_play_range(d.state), (std::pair<uint64_t, uint64_t>{100, 600}));

  namespace mods = ui::mods;
  struct Key {
    ui::Key key;
    ui::ModifierSet mods;
    size_t index;
  };
  const Key keys[] = {
      {std::string(" "), 0, Message(msg::TogglePlayback{}).index()},
      {std::string(" "), mods::kControl, Message(msg::Noop{}).index()},
      {ui::NamedKey::Delete, mods::kShift, Message(msg::DeleteSelection{}).index()},
      {ui::NamedKey::Escape, 0, Message(msg::DismissDialogs{}).index()},
      {std::string("z"), 0, Message(msg::NextZeroCrossing{}).index()},
      {std::string("Z"), mods::kShift, Message(msg::Noop{}).index()},
      {std::string("z"), mods::kControl, Message(msg::Undo{}).index()},
      {std::string("Z"), mods::kControl | mods::kShift, Message(msg::Redo{}).index()},
      {std::string("y"), mods::kControl, Message(msg::Redo{}).index()},
  };
  for (const Key& k : keys) {
    ui::input::KeyPressed press;
    press.key = k.key;
    press.modifiers = k.mods;
    EXPECT_EQ(shortcut_message(press).index(), k.index);
  }

  // As the window delivers them: a held key's automatic repeats, keys a
  // widget took and other events are no shortcut.
  struct Delivered {
    const char* what;
    ui::RuntimeEvent event;
    std::optional<size_t> index;
  };
  const auto key = [](const char* c, bool repeat, ui::Status status) {
    ui::input::KeyPressed k;
    k.key = std::string(c);
    k.repeat = repeat;
    return ui::RuntimeEvent{7, ui::Event(k), status};
  };
  const Delivered delivered[] = {
      {"space pressed", key(" ", false, ui::Status::Ignored), Message(msg::TogglePlayback{}).index()},
      {"space repeated", key(" ", true, ui::Status::Ignored), std::nullopt},
      {"z taken by a text input", key("z", false, ui::Status::Captured), std::nullopt},
      {"a close request", ui::RuntimeEvent{7, ui::CloseRequested{}, ui::Status::Ignored}, std::nullopt},
  };
  for (const Delivered& c : delivered) {
    SCOPED_TRACE(c.what);
    const std::optional<Message> m = shortcut_event(c.event);
    ASSERT_EQ(m.has_value(), c.index.has_value());
    if (m) {
      EXPECT_EQ(m->index(), *c.index);
    }
  }
}

TEST(SampleEditorDocument, ZeroCrossingsAndLoading) {
  Driver d;
  d.load({0.5f, 0.0f, -0.2f});
  d.send(msg::NextZeroCrossing{});
  EXPECT_EQ(d.state.playhead, 1u);
  d.send(msg::NextZeroCrossing{});
  EXPECT_EQ(d.state.status, "No zero crossing found after playhead.");

  EditorPayload p{"", std::make_shared<const std::vector<float>>(std::vector<float>{1, -3, NAN, 2, 5}), 0, 0};
  auto doc = load_document(p, std::nullopt);
  EXPECT_EQ(doc->name, "embedded audio");
  EXPECT_EQ(doc->channels, 1u);
  EXPECT_EQ(doc->sample_rate, 1u);
  EXPECT_EQ(doc->peak(), 5.0f);
  p.channels = 2;
  const auto cut = load_document(p, ClipRegion{1, ~0ull})->samples();  // the length overflows: to the end
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_TRUE(std::isnan(cut[0]));
  EXPECT_EQ(cut[1], 2.0f);
  EXPECT_TRUE(load_document(p, ClipRegion{2, 1})->samples().empty());
  EXPECT_EQ(load_document(p, std::nullopt)->samples().size(), 5u);
  EXPECT_EQ(document_summary(*load_document(p, ClipRegion{1, 5})),
            "embedded audio - clip 1..6 samples, 2 ch, 1 Hz, 1 frames");
}

size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

TEST(SampleEditorDocument, ThousandGainStepsOnTenMinutesShareTheSamples) {
  const size_t clip_bytes = size_t{10} * 60 * 48000 * 2 * sizeof(float);
  const size_t base = allocated_bytes();
  Driver d;
  d.load(std::vector<float>(clip_bytes / sizeof(float), 0.25f), 2);
  for (int i = 0; i < 1000; ++i) {
    d.send(i % 2 ? Message(msg::IncreaseVolume{}) : Message(msg::DecreaseVolume{}));
    if (i < 3 || i % 100 == 99) {
      ASSERT_LT(allocated_bytes() - base, 4 * clip_bytes) << "after " << i + 1 << " steps";
    }
  }
  EXPECT_EQ(d.state.history.undo.size(), 1000u);
}

// A rendering brought up to date piece by piece (in place, or copied while a
// view holds the one before) against the actions applied to the whole
// interleaved source at once: the same samples, peak and waveform summary,
// across many pieces, for every kind of action.
TEST(SampleEditorDocument, IncrementalRenderingMatchesTheWholeApplication) {
  constexpr uint64_t kChannels = 2, kFrames = 70001;
  std::vector<float> source(kFrames * kChannels);
  uint32_t seed = 12345;
  for (float& v : source) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 1.6f - 0.8f;
  }
  source[40000 * kChannels + 1] = std::nanf("");
  const AudioEditAction steps[] = {
      {EditKind::GainDb, 10000, 30000, 3.0f},  {EditKind::FadeIn, 0, 20000, 0.0f},
      {EditKind::FadeOut, 50001, 20000, 0.0f}, {EditKind::ReplaceWithSilence, 16380, 10, 0.0f},
      {EditKind::GainDb, 0, kFrames, -1.5f},   {EditKind::Reverse, 0, 0, 0.0f},
      {EditKind::GainDb, 65000, 100000, 6.0f}, {EditKind::Delete, 100, 33000, 0.0f},
      {EditKind::FadeIn, 5, 40, 0.0f},         {EditKind::GainDb, 0, kFrames, 12.0f},
  };
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "a view holds each rendering" : "nobody holds a rendering");
    Document doc("clip", source, kChannels, 48000);
    std::vector<float> want = source;
    std::shared_ptr<const RenderedClip> view = doc.rendered();
    for (size_t i = 0; i < std::size(steps); ++i) {
      SCOPED_TRACE(i);
      if (!held) view.reset();
      if (steps[i].kind == EditKind::Delete) {
        // Deleting makes a new source, as the update does.
        apply_action_to_samples(want, kChannels, steps[i]);
        doc.set_samples(std::make_shared<const std::vector<float>>(doc.rendered_samples()));
        apply_action_to_samples(const_cast<std::vector<float>&>(doc.samples()), kChannels, steps[i]);
        doc.actions.clear();
      } else {
        apply_action_to_samples(want, kChannels, steps[i]);
        doc.actions.push_back(steps[i]);
      }
      const std::shared_ptr<const RenderedClip> r = doc.rendered();
      const auto channels = deinterleave_channels(want, kChannels);
      ASSERT_EQ(r->channels.size(), kChannels);
      for (uint64_t k = 0; k < kChannels; ++k) {
        ASSERT_EQ(r->channels[k].size(), channels[k].size());
        EXPECT_EQ(0, std::memcmp(r->channels[k].data(), channels[k].data(), channels[k].size() * sizeof(float)))
            << "channel " << k;
        const size_t n = channels[k].size();
        for (auto [a, b] : {std::pair<size_t, size_t>{0, n}, {1, n - 3}, {16383, 16385}, {20000, 53000}}) {
          b = std::min(b, n);
          float lo = INFINITY, hi = -INFINITY, wlo = INFINITY, whi = -INFINITY;
          r->summaries[k].fold(r->channels[k], a, b, lo, hi);
          widgets::fold_samples(channels[k], a, b, wlo, whi);
          EXPECT_EQ(lo, wlo) << a << ".." << b;
          EXPECT_EQ(hi, whi) << a << ".." << b;
        }
      }
      EXPECT_EQ(r->peak, peak_of(want));
      view = r;
    }
  }
}

}  // namespace
}  // namespace orvane::sample_editor::test
