// The sample player's editor, driven as its window drives it: messages into
// the editor's update, its tasks run on an executor and their messages fed
// back, against a real instance created through the plug-in's factory code
// and processed on the test host's audio thread. What is checked is what the
// host and the listener get: gesture events, host calls and their threads,
// the notes the instance plays, the zone list and the log lines.
#include "plugins/sampler/editor/editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "host/alloc_watch.h"
#include "host/event_queues.h"
#include "host/test_host.h"
#include "plugins/sampler/editor_ops.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/page_fixture.h"
#include "plugins/sampler/params.h"
#include "plugins/sampler/plugin.h"
#include "plugins/sampler/shared_state.h"
#include "support/wait.h"
#include "support/wav_file.h"
#include "ui/executor.h"

namespace orvane::sampler::editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testhost::AllocWatch;
using testhost::Host;
using testhost::HostCallKind;
using testhost::InputQueue;
using testhost::OutputQueue;
using testhost::note_off_event;
using testhost::note_on_event;

// A private directory, removed with everything in it.
struct TempDir : orvane::sampler::testing::ScratchDir {
  explicit TempDir(const std::string& tag) : ScratchDir("sampler_editor", tag) {}
};

// A WAV of `channels` channels, 16-bit, 48 kHz, a sine at 440 Hz.
void write_wav(const fs::path& path, uint16_t channels, uint32_t frames = 4800) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = frames * channels * 2;
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(channels);
  u32(48000);
  u32(48000u * channels * 2);
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  f.write("data", 4);
  u32(bytes);
  for (uint32_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < channels; ++c) {
      const auto v = static_cast<int16_t>(12000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0));
      f.write(reinterpret_cast<const char*>(&v), 2);
    }
}

// A fake dialog program in a private directory the editor is told to search.
struct FakeDialog {
  TempDir dir{"dialog"};
  void answer(const std::string& body) {
    const fs::path p = dir.path / "zenity";
    std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir.path / "args").string() << "'\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  std::vector<std::string> arguments() const {
    std::vector<std::string> out;
    std::ifstream in(dir.path / "args");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

// Runs a task to its end on a private executor, as the window's runtime
// would, and gives its messages.
std::vector<Message> run_task(ui::Task<Message> task) {
  std::vector<Message> out;
  auto stream = std::move(task).into_stream();
  if (!stream) return out;
  ui::Executor executor(2);
  ui::Executor::Enter enter(executor);
  for (;;) {
    ui::Poll<ui::Action<Message>> p = ui::block_on_next(*stream);
    if (!p.is_item()) break;
    if (auto* o = std::get_if<ui::OutputAction<Message>>(&*p.item)) out.push_back(std::move(o->message));
  }
  return out;
}

float rms(const std::vector<float>& x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return x.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(x.size())));
}

class SamplerEditor : public testing::PageFixture {
 protected:
  // Zones as a loader hands them over, each on the same sine, not settled.
  void install_zones(const KeyVelocityRanges& ranges, uint64_t frames = 48000) {
    put_zones(ranges, testing::test_sample(frames));
  }

  std::vector<std::string> log_lines() { return shared().report.messages(); }
};

// ---- identities -------------------------------------------------------------------------------

TEST_F(SamplerEditor, AFadeStaysOnItsZoneThroughDeleteAndUndoAndTheSampleEditorUndoesIt) {
  install_zones({{{0, 59}, {0, 127}}, {{60, 127}, {0, 127}}});
  const std::vector<uint64_t> ids = zone_ids();
  take_instrument();
  const float open = rms(play(72, 2));

  // Zone 1 opened and faded in over its whole sample.
  send(msg::ZoneSelected{1});
  send(msg::SampleEdit{AudioEditAction{EditKind::FadeIn, 0, 48000, 0.0f}});
  // Zone 0 marked and deleted; zone 1 moved to position 0 and stays open.
  send(msg::PageOpened{ZoneAt{0}});
  send(msg::DeletePressed{});
  ASSERT_EQ(zone_ids(), std::vector<uint64_t>{ids[1]});
  EXPECT_EQ(editor().open_zone, ids[1]);
  send(msg::Undo{});
  ASSERT_EQ(zone_ids(), ids);
  take_instrument();
  {
    const ZoneEditMap edits = shared().lists.zone_edits();
    EXPECT_EQ(edits.count(ids[0]), 0u);
    ASSERT_EQ(edits.count(ids[1]), 1u);
    EXPECT_EQ(edits.at(ids[1]).size(), 1u);
  }
  const float faded = rms(play(72, 2));
  const float untouched = rms(play(30, 2));
  EXPECT_LT(faded, 0.2f * open) << "the fade is heard on its own zone";
  EXPECT_GT(untouched, 0.8f * open) << "the other zone plays unfaded";

  // The sample editor's Undo takes the fade off (heard), Redo puts it back,
  // and a new edit clears what Redo had.
  send(msg::SampleUndo{});
  take_instrument();
  EXPECT_GT(rms(play(72, 2)), 0.8f * open);
  send(msg::SampleRedo{});
  take_instrument();
  EXPECT_LT(rms(play(72, 2)), 0.2f * open);
  send(msg::SampleUndo{});
  send(msg::SampleEdit{AudioEditAction{EditKind::GainDb, 0, 10, -6.0f}});
  send(msg::SampleRedo{});
  {
    const ZoneEditMap edits = shared().lists.zone_edits();
    ASSERT_EQ(edits.at(ids[1]).size(), 1u);
    EXPECT_EQ(edits.at(ids[1]).front().kind, EditKind::GainDb);
  }
  EXPECT_EQ(allocations_, 0u);
}

TEST_F(SamplerEditor, AVanishedZoneClosesItsPageAndEndsItsDrags) {
  install_zones({{{40, 50}, {0, 127}}, {{60, 70}, {0, 127}}});
  const std::vector<uint64_t> ids = zone_ids();
  send(msg::ZoneSelected{0});
  send(msg::ZoneEdgePressed{0, 1});
  send(msg::DeletePressed{});
  EXPECT_FALSE(editor().open_zone);
  EXPECT_FALSE(editor().page);
  EXPECT_FALSE(editor().edge_drag);
  // The zone that moved into position 0 is not dragged by the stale drag.
  send(msg::CanvasHovered{100, 64, 300.0f});
  ASSERT_EQ(shared().zone_list()->size(), 1u);
  EXPECT_EQ(shared().zone_list()->front().zone_id, ids[1]);
  EXPECT_EQ(shared().zone_list()->front().end_note, 70u);

  // A load replaces every zone: the open page and a body drag go with them.
  install_zones({{{0, 127}, {0, 127}}});
  send(msg::ZoneSelected{0});
  send(msg::ZoneBodyPressed{1.0f, 1.0f, 0});
  install_zones({{{10, 20}, {0, 127}}});
  send(msg::Tick{});
  EXPECT_FALSE(editor().open_zone);
  EXPECT_FALSE(editor().move_drag);
  send(msg::SampleEdit{AudioEditAction{}});
  EXPECT_TRUE(shared().lists.zone_edits().empty()) << "no edit reaches a zone that was never opened";
}

// ---- the key map ------------------------------------------------------------------------------

TEST_F(SamplerEditor, KeyMapDragsMoveTheZoneTheyGrabbed) {
  struct Case {
    const char* name;
    std::pair<uint8_t, uint8_t> keys, vels;
    Message press;
    msg::CanvasHovered to;
    uint64_t start, end;
    uint8_t vel_low, vel_high;
  };
  const std::vector<Case> cases = {
      {"right edge to 60", {40, 50}, {0, 127}, msg::ZoneEdgePressed{0, 1}, {60, 64, 0}, 40, 60, 0, 127},
      {"left edge past the right", {40, 50}, {0, 127}, msg::ZoneEdgePressed{0, 0}, {60, 64, 0}, 50, 50, 0, 127},
      {"left edge to 30", {40, 50}, {0, 127}, msg::ZoneEdgePressed{0, 0}, {30, 64, 0}, 30, 50, 0, 127},
      {"bottom edge to 127", {40, 50}, {64, 127}, msg::ZoneEdgePressed{0, 3}, {45, 127, 0}, 40, 50, 127, 127},
      {"body to 125", {40, 50}, {0, 127}, msg::ZoneBodyPressed{5.0f, 0.0f, 0}, {125, 0, 0}, 117, 127, 0, 127},
      {"body to 2", {40, 50}, {0, 127}, msg::ZoneBodyPressed{5.0f, 0.0f, 0}, {2, 0, 0}, 0, 10, 0, 127},
      {"full velocity span stays",
       {40, 50},
       {0, 127},
       msg::ZoneBodyPressed{0.0f, 10.0f, 0},
       {40, 100, 0},
       40,
       50,
       0,
       127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install_zones({{c.keys, c.vels}});
    send(c.press);
    send(c.to);
    send(msg::PointerReleased{});
    send(msg::CanvasHovered{0, 0, 0.0f});  // after the release nothing moves
    const SamplerZone z = shared().zone_list()->front();
    EXPECT_EQ(z.start_note, c.start);
    EXPECT_EQ(z.end_note, c.end);
    EXPECT_EQ(z.vel_low, c.vel_low);
    EXPECT_EQ(z.vel_high, c.vel_high);
  }
}

TEST_F(SamplerEditor, AnEdgeDraggedZoneAndADroppedFileSoundWhereTheyWerePut) {
  install_zones({{{40, 50}, {0, 127}}});
  take_instrument();
  EXPECT_LT(rms(play(58, 2)), 1e-4f);
  send(msg::ZoneEdgePressed{0, 1});
  send(msg::CanvasHovered{60, 64, 100.0f});
  send(msg::ZoneEdgeReleased{});
  take_instrument();
  EXPECT_GT(rms(play(58, 2)), 0.01f);

  // A sine WAV dropped at key 3, window y 395: a zone 0..64 playing it.
  TempDir dir("drop");
  const fs::path wav = dir.path / "sine.wav";
  write_wav(wav, 1, 48000);
  install_zones({});
  send(msg::FileDragHovered{wav});
  send(msg::CanvasHovered{3, 64, 395.0f});
  send(msg::CanvasDropped{3, 64});
  ASSERT_EQ(shared().zone_list()->size(), 1u);
  const SamplerZone z = shared().zone_list()->front();
  EXPECT_EQ(z.start_note, 0u);
  EXPECT_EQ(z.end_note, 64u);
  EXPECT_EQ(z.files, std::vector<std::string>{wav.string()});
  take_instrument();
  EXPECT_GT(rms(play(30, 2)), 0.01f);
  EXPECT_EQ(allocations_, 0u);
}

// ---- gestures ---------------------------------------------------------------------------------

TEST_F(SamplerEditor, EveryControlGivesTheHostWholeGestures) {
  using Sends = std::vector<Message>;
  const uint16_t cutoff = param::kFilter1Cutoff;
  struct Case {
    const char* name;
    Sends sends;
    std::size_t gestures;  // each a begin, values, an end
  };
  const std::vector<Case> cases = {
      {"a pick-list choice", {msg::ParamChosen{param::kFilter1, 3.0f}}, 1},
      {"a toggle", {msg::ParamToggled{15, true}}, 1},
      {"a knob drag released anywhere",
       {msg::ParamChanged{cutoff, 500.0f}, msg::ParamChanged{cutoff, 900.0f}, msg::PointerReleased{}},
       1},
      {"a knob drag the toolkit cancels", {msg::ParamChanged{cutoff, 700.0f}, msg::DragCancelled{}}, 1},
      {"a toggle during a drag of its id", {msg::ParamChanged{15, 0.0f}, msg::ParamToggled{15, true}}, 1},
      {"a second release",
       {msg::ParamChanged{cutoff, 800.0f}, msg::ParamReleased{cutoff}, msg::ParamReleased{cutoff}},
       1},
      {"the bend range", {msg::BendRangeChanged{300.0f, 5.0f}}, 2},
      {"a reset", {msg::ParamReset{cutoff}}, 1},
  };
  const auto count = [](const std::vector<uint16_t>& types, uint16_t type) {
    return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    process(InputQueue{});  // nothing pending
    for (const Message& m : c.sends) send(m);
    OutputQueue out;
    process(InputQueue{}, &out);
    const std::vector<uint16_t> types = out.types();
    EXPECT_EQ(count(types, CLAP_EVENT_PARAM_GESTURE_BEGIN), c.gestures);
    EXPECT_EQ(count(types, CLAP_EVENT_PARAM_GESTURE_END), c.gestures);
    EXPECT_GE(count(types, CLAP_EVENT_PARAM_VALUE), c.gestures);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), CLAP_EVENT_PARAM_GESTURE_END);
  }
  EXPECT_EQ(shared().params.get(7), 24.0);
  EXPECT_EQ(shared().params.get(6), 5.0);

  // A drag the window never releases ends when the editor goes.
  send(msg::ParamChanged{cutoff, 600.0f});
  editor_.reset();
  OutputQueue out;
  process(InputQueue{}, &out);
  EXPECT_EQ(out.types(), (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                                CLAP_EVENT_PARAM_GESTURE_END}));
  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::params_request_flush, HostCallKind::state_mark_dirty}));
}

TEST_F(SamplerEditor, RenamesAskNoRestartAndOutputAndGroupChangesNoRescan) {
  // A second bus, added while inactive as a host would have it.
  host_.run_on_audio_thread([&] { plugin_->stop_processing(plugin_); });
  plugin_->deactivate(plugin_);
  add_output_bus(shared());
  host_.pump_main_thread(plugin_);
  ASSERT_TRUE(plugin_->activate(plugin_, kRate, 1, kBlock));
  host_.run_on_audio_thread([&] { plugin_->start_processing(plugin_); });
  install_zones({{{0, 127}, {0, 127}}});
  host_.pump_main_thread(plugin_);
  host_.clear_calls();
  host_.clear_requests();

  // Renaming a bus while active, one keystroke at a time.
  for (const char* name : {"D", "Dr", "Drums"}) send(msg::OutputBusRenamed{1, name});
  host_.pump_main_thread(plugin_);
  EXPECT_FALSE(host_.restart_requested());
  EXPECT_EQ(host_.count(HostCallKind::request_restart), 0u);
  const auto rescans = host_.calls_of(HostCallKind::audio_ports_rescan);
  ASSERT_FALSE(rescans.empty());
  for (const auto& call : rescans) EXPECT_EQ(call.flags, uint64_t{CLAP_AUDIO_PORTS_RESCAN_NAMES});
  EXPECT_EQ(output_bus_name(*shared().bus_names(), 1), "Drums");

  host_.clear_calls();
  send(msg::GroupOpened{"g"});
  send(msg::GroupRenameStarted{});
  send(msg::GroupRenameInput{"  Keys "});
  send(msg::GroupRenameCommitted{});
  EXPECT_EQ(shared().zone_list()->front().group, "Keys");
  send(msg::DeletePressed{});
  settle();
  EXPECT_TRUE(shared().zone_list()->empty());
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 0u);
  EXPECT_FALSE(host_.restart_requested());
  EXPECT_GT(host_.count(HostCallKind::note_name_changed), 0u);
  EXPECT_TRUE(host_.all_on_main_thread(
      {HostCallKind::note_name_changed, HostCallKind::state_mark_dirty, HostCallKind::audio_ports_rescan}));
}

// ---- the sample editor's loop ----------------------------------------------------------------

TEST_F(SamplerEditor, OnlyTheLoopToggleSetsTheModeAndDragsMovePointsOnlyWhileItIsOn) {
  using Range = std::optional<std::pair<uint64_t, uint64_t>>;
  struct Case {
    const char* name;
    uint8_t mode;
    Message m;
    uint8_t want_mode;
    uint64_t want_start, want_end, want_crossfade;
  };
  // The zone starts with points 10..20, crossfade 5, over 48000 frames.
  const std::vector<Case> cases = {
      {"a drag moves a sustain loop", kLoopSustain, msg::SampleLoopMoved{Range{{100, 200}}, 7}, kLoopSustain, 100, 200,
       7},
      {"a drag with the loop off", kNoLoop, msg::SampleLoopMoved{Range{{100, 200}}, 7}, kNoLoop, 10, 20, 5},
      {"a drag past the end", kLoopContinuous, msg::SampleLoopMoved{Range{{100, 90000}}, 0}, kLoopContinuous, 100,
       48000, 0},
      {"an empty range", kLoopContinuous, msg::SampleLoopMoved{Range{{300, 300}}, 5}, kLoopContinuous, 10, 20, 5},
      {"toggled on from off", kNoLoop, msg::SampleLoopToggled{true, Range{{100, 200}}, 3}, kLoopContinuous, 100, 200,
       3},
      {"toggled on keeps sustain", kLoopSustain, msg::SampleLoopToggled{true, Range{{100, 200}}, 3}, kLoopSustain, 100,
       200, 3},
      {"toggled off keeps points", kLoopSustain, msg::SampleLoopToggled{false, Range{{100, 200}}, 3}, kNoLoop, 10, 20,
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install_zones({{{0, 127}, {0, 127}}});
    {
      ZoneList zones = *shared().zone_list();
      zones[0].loop_mode = c.mode;
      zones[0].loop_start = 10;
      zones[0].loop_end = 20;
      zones[0].loop_crossfade = 5;
      sampler_install_lists(shared(), zones, *shared().group_list());
    }
    send(msg::ZoneSelected{0});
    send(c.m);
    const SamplerZone z = shared().zone_list()->front();
    EXPECT_EQ(z.loop_mode, c.want_mode);
    EXPECT_EQ(z.loop_start, c.want_start);
    EXPECT_EQ(z.loop_end, c.want_end);
    EXPECT_EQ(z.loop_crossfade, c.want_crossfade);
  }

  // Heard: a sustain loop moved by a selection drag keeps a held note
  // sounding long past the end of its 0.1 s sample, and stays a sustain loop.
  install_zones({{{0, 127}, {0, 127}}}, 4800);
  {
    ZoneList zones = *shared().zone_list();
    zones[0].loop_mode = kLoopSustain;
    zones[0].loop_start = 10;
    zones[0].loop_end = 20;
    sampler_install_lists(shared(), zones, *shared().group_list());
  }
  send(msg::ZoneSelected{0});
  send(msg::SampleLoopMoved{Range{{1000, 4000}}, 0});
  take_instrument();
  const std::vector<float> held = play(0, 30);
  EXPECT_EQ(shared().zone_list()->front().loop_mode, kLoopSustain);
  EXPECT_GT(rms(std::vector<float>(held.end() - 2 * kBlock, held.end() - kBlock)), 0.01f);
}

// ---- files ------------------------------------------------------------------------------------

TEST_F(SamplerEditor, LoadThroughTheDialogPlaysAndACancelChangesNothing) {
  TempDir dir("load");
  write_wav(dir.path / "sine.wav", 1, 48000);
  std::ofstream(dir.path / "piano.sfz") << "<region> sample=sine.wav lokey=0 hikey=127 pitch_keycenter=60\n";
  FakeDialog dialog;
  State& e = editor(StateOptions{"/", dialog.dir.path.string()});

  struct Case {
    const char* name;
    std::string script;
    bool chooser;  // the window's own chooser takes over
  };
  const std::vector<Case> refused = {
      {"cancel", "exit 1", false},
      {"two lines", "printf '/a.sfz\\n/b.sfz\\n'", false},
      {"a relative path", "echo piano.sfz", false},
      {"exit 255", "exit 255", true},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    dialog.answer(c.script);
    const std::size_t lines = log_lines().size();
    send(msg::LoadPressed{});
    settle();
    EXPECT_EQ(log_lines().size(), lines);
    EXPECT_EQ(e.dialog->chooser_open(), c.chooser);
    if (c.chooser) send(msg::Dialog{::orvane::editor::chooser_message::Cancel{}});
    EXPECT_FALSE(e.dialog->is_open());
  }

  dialog.answer("echo " + (dir.path / "piano.sfz").string());
  send(msg::LoadPressed{});
  settle();
  const std::vector<std::string> lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Loading " + (dir.path / "piano.sfz").string()), lines.end());
  take_instrument();
  EXPECT_GT(rms(play(60, 2)), 0.01f);
  EXPECT_TRUE(host_.all_on_main_thread(
      {HostCallKind::audio_ports_rescan, HostCallKind::note_name_changed, HostCallKind::state_mark_dirty}));
}

TEST_F(SamplerEditor, ExportProposesTheInstrumentsNameAndLogsTheOutcome) {
  TempDir dir("export");
  FakeDialog dialog;
  State& e = editor(StateOptions{"/", dialog.dir.path.string()});
  install_zones({{{0, 127}, {0, 127}}});
  shared().report.set_instrument("/somewhere/piano.sf2", std::nullopt);
  const fs::path target = dir.path / "out.sfz";
  dialog.answer("echo " + target.string());
  send(msg::ExportPressed{});
  settle();
  const std::vector<std::string> args = dialog.arguments();
  EXPECT_NE(std::find(args.begin(), args.end(), "--save"), args.end());
  const auto named = std::find_if(args.begin(), args.end(), [](const std::string& a) {
    return a.rfind("--filename=", 0) == 0 && a.size() > 10 && a.substr(a.size() - 10) == "/piano.sfz";
  });
  EXPECT_NE(named, args.end());
  EXPECT_EQ(log_lines().back(), "Exported " + target.string());
  EXPECT_TRUE(fs::exists(target));

  // A name that looks like an option is one argument, the final component only.
  shared().report.set_instrument("/x/--help.sf2", std::nullopt);
  dialog.answer("echo /proc/orvane_export/out.sfz");
  send(msg::ExportPressed{});
  settle();
  for (const std::string& a : dialog.arguments()) EXPECT_NE(a, "--help.sfz");
  EXPECT_EQ(log_lines().back().rfind("Export failed: ", 0), 0u) << log_lines().back();

  // While a dialog is open, the file buttons are ignored.
  dialog.answer("sleep 30");
  ui::Task<Message> pending = sampler_update(e, msg::ExportPressed{});
  EXPECT_FALSE(pending.is_none());
  for (Message m : {Message{msg::LoadPressed{}}, Message{msg::ImportPressed{}}, Message{msg::ExportPressed{}}})
    EXPECT_TRUE(sampler_update(e, std::move(m)).is_none());
  EXPECT_EQ(proposed_export_name(std::nullopt), "sampler.sfz");
}

// ---- the browser ---------------------------------------------------------------------------------

TEST_F(SamplerEditor, BrowserListsOnlyWhatThePlayerCanUseWithoutBlocking) {
  TempDir dir("browse");
  const fs::path& d = dir.path;
  write_wav(d / "Kick.WAV", 2, 480);
  write_wav(d / "b.wav", 1, 480);
  write_wav(d / "A.wav", 1, 480);
  write_wav(d / "six.wav", 6, 480);
  std::ofstream(d / "x2.wav") << "not audio";
  ASSERT_EQ(::mkfifo((d / "x.wav").c_str(), 0600), 0);
  fs::create_directory(d / "loops.wav");
  fs::create_directory(d / "sub");
  fs::create_directory_symlink(d / "sub", d / "link");
  fs::create_symlink(d / "loop_a.wav", d / "loop_b.wav");
  fs::create_symlink(d / "loop_b.wav", d / "loop_a.wav");
  for (const char* n : {"Piano.sfz", "ORGAN.SFZ", "Piano.Sfz", "kit.sf2", "set.ariax"}) std::ofstream(d / n) << "x";
  std::ofstream(d / std::string("bad\xff\xfe.sfz")) << "x";
  fs::create_directory(d / "many");
  for (int i = 0; i < 10000; ++i) std::ofstream(d / "many" / ("f" + std::to_string(i) + ".txt"));

  State& e = editor();
  // The update only asks; the listing comes back as a message.
  ui::Task<Message> task = sampler_update(e, msg::BrowserNavigate{d});
  EXPECT_EQ(e.browser_dir, d);
  ASSERT_FALSE(task.is_none());
  std::vector<Message> back = run_task(std::move(task));
  ASSERT_EQ(back.size(), 1u);
  sampler_update(e, std::move(back.front()));

  std::vector<std::string> names;
  for (const BrowserEntry& entry : e.browser_entries) names.push_back(entry.name);
  const std::vector<std::string> want = {
      "..",       "loops.wav", "many",      "sub",       "A.wav",    "b.wav", "bad\xEF\xBF\xBD\xEF\xBF\xBD.sfz",
      "Kick.WAV", "kit.sf2",   "ORGAN.SFZ", "Piano.sfz", "set.ariax"};
  EXPECT_EQ(names, want);
  EXPECT_EQ(e.browser_entries.front().path, d.parent_path());

  // Ten thousand files list; the newest request wins over an older answer.
  ui::Task<Message> older = sampler_update(e, msg::BrowserNavigate{d / "many"});
  ui::Task<Message> newer = sampler_update(e, msg::BrowserNavigate{d / "sub"});
  std::vector<Message> newer_back = run_task(std::move(newer));
  std::vector<Message> older_back = run_task(std::move(older));
  ASSERT_EQ(older_back.size(), 1u);
  EXPECT_EQ(std::get<msg::BrowserListed>(older_back.front()).entries.size(), 1u);
  sampler_update(e, std::move(newer_back.front()));
  sampler_update(e, std::move(older_back.front()));
  ASSERT_EQ(e.browser_entries.size(), 1u);
  EXPECT_EQ(e.browser_entries.front().path, d);

  EXPECT_EQ(list_browser_directory("/").front().path, fs::path("/"));
  EXPECT_EQ(list_browser_directory(d / "missing").size(), 1u);
}

// ---- small rules ------------------------------------------------------------------------------

TEST(SamplerEditorRules, AuditionNotesStayInsideTheZoneWhateverWayItsBoundsRun) {
  struct Case {
    uint64_t start, end;
    uint8_t root, vel_low, vel_high;
    uint8_t note, velocity;
  };
  const std::vector<Case> cases = {
      {40, 50, 60, 0, 127, 50, 63}, {40, 50, 30, 10, 20, 40, 15}, {50, 40, 60, 0, 127, 50, 63},
      {50, 40, 30, 127, 0, 40, 63}, {0, 0, 60, 0, 0, 0, 1},       {100, 300, 90, 80, 80, 100, 80},
      {200, 300, 60, 5, 5, 127, 5},
  };
  for (const Case& c : cases) {
    SamplerZone z = new_zone("z", {}, c.start, c.end, c.vel_low, c.vel_high, "g");
    z.root_key = c.root;
    const auto [note, velocity] = zone_audition_note(z);
    EXPECT_EQ(note, c.note) << c.start << ".." << c.end;
    EXPECT_EQ(velocity, c.velocity) << int(c.vel_low) << ".." << int(c.vel_high);
  }
}

TEST(SamplerEditorRules, NewNamesRangesAndDropWidths) {
  ZoneList zones;
  for (const char* n : {"New Zone", "New Zone 2", "New Zone 4"}) zones.push_back(new_zone(n, {}, 0, 0, 0, 0, ""));
  EXPECT_EQ(unique_zone_name(zones), "New Zone 3");
  ZoneList grouped = {new_zone("a", {}, 0, 0, 0, 0, "New Group")};
  EXPECT_EQ(unique_group_name({}, grouped), "New Group 2");

  const auto on = [](uint8_t lo, uint8_t hi) { return new_zone("v", {}, 60, 60, lo, hi, ""); };
  EXPECT_EQ(free_velocity_range({}, 60, 60, 100), (std::pair<uint8_t, uint8_t>{0, 127}));
  EXPECT_EQ(free_velocity_range({on(0, 63), on(80, 127)}, 60, 60, 100), (std::pair<uint8_t, uint8_t>{64, 79}));
  EXPECT_EQ(free_velocity_range({on(0, 100), on(10, 50)}, 60, 60, 60), (std::pair<uint8_t, uint8_t>{101, 127}));
  EXPECT_EQ(free_velocity_range({on(0, 127)}, 60, 60, 60), (std::pair<uint8_t, uint8_t>{60, 60}));

  EXPECT_EQ(drop_zone_width(std::nullopt), 1u);
  EXPECT_EQ(drop_zone_width(0.0f), 128u);
  EXPECT_EQ(drop_zone_width(395.0f), 65u);
  EXPECT_EQ(drop_zone_width(2000.0f), 1u);
  EXPECT_EQ(drop_zone_width(std::nanf("")), 128u);
}

// ---- lifetime -----------------------------------------------------------------------------------

TEST_F(SamplerEditor, TheStateGoesWithItsWorkInFlightAndLeavesNothingRunning) {
  TempDir dir("cycles");
  write_wav(dir.path / "sine.wav", 1, 4800);
  std::ofstream(dir.path / "piano.sfz") << "<region> sample=sine.wav\n";
  FakeDialog dialog;
  dialog.answer("sleep 30");
  install_zones({{{0, 127}, {0, 127}}});
  take_instrument();
  const std::size_t threads = testsupport::thread_count();
  InputQueue none;
  for (int i = 0; i < 100; ++i) {
    auto e = std::make_unique<State>(sampler_shared_ptr_of(plugin_), StateOptions{dir.path, dialog.dir.path.string()});
    ui::Executor executor(2);
    ui::Executor::Enter enter(executor);
    executor.spawn<ui::Action<Message>>(sampler_start(*e).into_stream(), [](ui::Action<Message>) { return true; });
    sampler_update(*e, msg::LoadPath{dir.path / "piano.sfz"});
    sampler_update(*e, msg::ParamChanged{param::kFilter1Cutoff, 400.0f});
    executor.spawn<ui::Action<Message>>(sampler_update(*e, msg::ExportPressed{}).into_stream(),
                                        [](ui::Action<Message>) { return true; });
    {
      ZoneList zones = *shared().zone_list();
      if (!zones.empty()) zones[0].end_note = static_cast<uint64_t>(i % 128);
      sampler_publish_lists(shared(), std::make_shared<const ZoneList>(std::move(zones)), nullptr, true);
      e->worker->request_build(true);
    }
    process(none);
    e.reset();
    process(none);
  }
  join_worker(shared());
  host_.pump_main_thread(plugin_);
  EXPECT_TRUE(testsupport::eventually([&] { return testsupport::thread_count() <= threads; }));
  EXPECT_EQ(allocations_, 0u);

  // The instance goes; nothing of the editor calls the host afterwards.
  editor_.reset();
  host_.run_on_audio_thread([&] { plugin_->stop_processing(plugin_); });
  plugin_->deactivate(plugin_);
  plugin_->destroy(plugin_);
  host_.set_plugin_alive(false);
  plugin_ = nullptr;
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(host_.no_calls_after_destroy());
}

}  // namespace
}  // namespace orvane::sampler::editor
