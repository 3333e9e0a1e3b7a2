// The sample editor embedded in a zone's page, driven with its own messages
// as its view sends them: what it records becomes the open zone's edit list
// (heard), its Undo and Redo act on that list, its loop toggle and selection
// drags move the zone's loop (heard), its transport auditions the zone, a
// zone without audio opens it empty, and the page's opening and closing
// leaves nothing behind.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "page_fixture.h"
#include "plugins/sampler/editor/pages.h"
#include "plugins/sampler/editor/sample_link.h"

namespace orvane::sampler::editor::testing {
namespace {

namespace se = sample_editor;

Message from_sample_editor(se::Message m) {
  return msg::SampleEditor{std::make_shared<const se::Message>(std::move(m))};
}

class SampleLink : public PageFixture {
 protected:
  void SetUp() override {
    // The sample editor reads its preferences from HOME.
    home_ = std::make_unique<TempDir>("home");
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home_->path.c_str(), 1);
    PageFixture::SetUp();
  }
  void TearDown() override {
    PageFixture::TearDown();
    ::setenv("HOME", old_home_.c_str(), 1);
  }
  void se_send(se::Message m) { send(from_sample_editor(std::move(m))); }
  se::State& embedded() { return editor().sample_editor->editor; }

  std::unique_ptr<TempDir> home_;
  std::string old_home_;
};

TEST_F(SampleLink, EditsUndoAndRedoOfTheSampleEditorAreTheOpenZonesAndFollowItsIdentity) {
  install_zones({{{0, 59}, {0, 127}}, {{60, 127}, {0, 127}}});
  const std::vector<uint64_t> ids = zone_ids();
  take_instrument();
  const float open = rms(play(72, 2));

  send(msg::ZoneSelected{1});
  ASSERT_NE(editor().sample_editor, nullptr);
  ASSERT_NE(embedded().document, nullptr) << "the zone's sample is in the sample editor";
  EXPECT_EQ(embedded().document->frames(), 48000u);

  // A fade-in over the whole clip: recorded on the zone, shown by the editor.
  se_send(se::msg::ApplyEdit{AudioEditAction{EditKind::FadeIn, 0, 48000, 0.0f}});
  ASSERT_EQ(edits_of(ids[1]).size(), 1u);
  EXPECT_EQ(edits_of(ids[1]).front().kind, EditKind::FadeIn);
  EXPECT_EQ(embedded().document->actions, edits_of(ids[1]));

  // Zone 0 marked, deleted, undone: the fade stays on its own zone.
  send(msg::PageOpened{ZoneAt{0}});
  send(msg::DeletePressed{});
  send(msg::Undo{});
  ASSERT_EQ(zone_ids(), ids);
  take_instrument();
  EXPECT_TRUE(edits_of(ids[0]).empty());
  EXPECT_LT(rms(play(72, 2)), 0.5f * open) << "the fade is heard on zone 1";
  EXPECT_GT(rms(play(30, 2)), 0.8f * open) << "zone 0 plays unfaded";

  // The sample editor's Undo takes the fade off the zone (heard); Redo puts
  // it back; with nothing left, it says so.
  se_send(se::msg::Undo{});
  take_instrument();
  EXPECT_TRUE(edits_of(ids[1]).empty());
  EXPECT_TRUE(embedded().document->actions.empty());
  EXPECT_GT(rms(play(72, 2)), 0.8f * open);
  se_send(se::msg::Undo{});
  EXPECT_EQ(embedded().status, "Nothing to undo.");
  se_send(se::msg::Redo{});
  take_instrument();
  EXPECT_EQ(edits_of(ids[1]).size(), 1u);
  EXPECT_EQ(embedded().status, "Redone.");
  EXPECT_LT(rms(play(72, 2)), 0.5f * open);

  // A deletion is silence in the engine, and shown as silence.
  embedded().selection = std::pair<uint64_t, uint64_t>{0, 24000};
  se_send(se::msg::DeleteSelection{});
  ASSERT_EQ(edits_of(ids[1]).size(), 2u);
  EXPECT_EQ(edits_of(ids[1]).back().kind, EditKind::Delete);
  EXPECT_EQ(embedded().document->actions.back().kind, EditKind::ReplaceWithSilence);
  EXPECT_EQ(embedded().document->frames(), 48000u);

  // Saving is not the embedded editor's: nothing happens.
  se_send(se::msg::Save{});
  se_send(se::msg::SaveAs{});
  EXPECT_EQ(edits_of(ids[1]).size(), 2u);

  // Deleting the open zone closes its page and its sample editor.
  send(msg::PageOpened{ZoneAt{1}});
  send(msg::DeletePressed{});
  EXPECT_FALSE(editor().open_zone.has_value());
  EXPECT_EQ(editor().sample_editor, nullptr);
  EXPECT_EQ(allocations_, 0u);
}

TEST_F(SampleLink, TheLoopToggleAndSelectionDragsMoveTheZonesLoop) {
  // A sustain loop 10..20 on a 0.1 s sample.
  install_zones({{{0, 127}, {0, 127}}}, test_sample(4800));
  {
    ZoneList zones = *shared().zone_list();
    zones[0].loop_mode = kLoopSustain;
    zones[0].loop_start = 10;
    zones[0].loop_end = 20;
    sampler_install_lists(shared(), zones, *shared().group_list());
  }
  send(msg::ZoneSelected{0});
  ASSERT_NE(editor().sample_editor, nullptr);
  EXPECT_TRUE(embedded().loop_enabled);
  EXPECT_EQ(embedded().selection, (std::pair<uint64_t, uint64_t>{10, 20})) << "the zone's loop is the selection";

  // A selection drag over 1000..4000 moves the loop; it stays a sustain loop
  // and a held note keeps sounding long past the sample's end.
  se_send(se::msg::SelectionDragStarted{1000.0f / 4800.0f});
  se_send(se::msg::SelectionDragged{2000.0f / 4800.0f});
  se_send(se::msg::SelectionDragEnded{4000.0f / 4800.0f});
  EXPECT_EQ(zone(0).loop_mode, kLoopSustain);
  EXPECT_EQ(zone(0).loop_start, 1000u);
  EXPECT_EQ(zone(0).loop_end, 4000u);
  take_instrument();
  const std::vector<float> held = play(0, 30);
  EXPECT_GT(rms(std::vector<float>(held.end() - 2 * kBlock, held.end() - kBlock)), 0.01f);

  // Loop off: the mode goes, the points stay, and drags no longer move them.
  se_send(se::msg::ToggleLoop{});
  EXPECT_EQ(zone(0).loop_mode, kNoLoop);
  se_send(se::msg::SelectionDragStarted{100.0f / 4800.0f});
  se_send(se::msg::SelectionDragEnded{200.0f / 4800.0f});
  EXPECT_EQ(zone(0).loop_start, 1000u);
  EXPECT_EQ(zone(0).loop_end, 4000u);
  // On again: a continuous loop over the selection.
  se_send(se::msg::ToggleLoop{});
  EXPECT_EQ(zone(0).loop_mode, kLoopContinuous);
  EXPECT_EQ(zone(0).loop_start, 100u);
  EXPECT_EQ(zone(0).loop_end, 200u);
}

TEST_F(SampleLink, ItsTransportAuditionsTheZone) {
  install_zones({{{40, 50}, {10, 30}}});
  send(msg::ZoneSelected{0});
  // Play starts the zone's note at its root and middle velocity, and the
  // editor's cursor; the note's timer is left to run out elsewhere.
  (void)sampler_update(editor(), from_sample_editor(se::msg::Play{}));
  EXPECT_EQ(editor().preview_held, std::optional<uint8_t>(40));
  EXPECT_EQ(shared().preview_note_on.load() & 0xFFFFu, 40u | (20u << 8));
  EXPECT_TRUE(embedded().playing);
  se_send(se::msg::Stop{});
  EXPECT_FALSE(editor().preview_held.has_value());
  EXPECT_FALSE(embedded().playing);
}

TEST_F(SampleLink, AnEarlierOpeningsLoadNeverLandsInALaterPage) {
  install_zones({{{0, 59}, {0, 127}}, {{60, 127}, {0, 127}}});
  ui::Task<Message> first = sampler_update(editor(), msg::ZoneSelected{0});
  ui::Task<Message> second = sampler_update(editor(), msg::ZoneSelected{1});
  for (Message& m : run_task(std::move(second))) sampler_update(editor(), std::move(m));
  const se::Document* loaded = embedded().document.get();
  ASSERT_NE(loaded, nullptr);
  for (Message& m : run_task(std::move(first))) sampler_update(editor(), std::move(m));
  EXPECT_EQ(embedded().document.get(), loaded) << "the late load of zone 0 is dropped";
  EXPECT_EQ(editor().sample_editor->zone_id, zone_ids()[1]);
}

// Keeps the editor's worker on a job of its own from construction until
// release() (or the end of the scope): a build asked for meanwhile lands
// only afterwards.
class HeldWorker {
 public:
  explicit HeldWorker(EditorWorker& worker) {
    auto running = std::make_shared<std::promise<void>>();
    std::future<void> started = running->get_future();
    worker.post([running, opened = gate_.get_future().share()] {
      running->set_value();
      opened.wait();
    });
    started.wait();
  }
  ~HeldWorker() { release(); }
  HeldWorker(const HeldWorker&) = delete;
  HeldWorker& operator=(const HeldWorker&) = delete;
  void release() {
    if (released_) return;
    released_ = true;
    gate_.set_value();
  }

 private:
  std::promise<void> gate_;
  bool released_ = false;
};

TEST_F(SampleLink, AZoneWithoutASampleOpensAnEmptyEditorHoweverSoonItIsOpened) {
  install_zones({{{0, 59}, {0, 127}}});
  // "+ Zone" publishes the new list at once and builds it on the worker;
  // its page is opened before that build lands, or after.
  for (const bool built_first : {false, true}) {
    SCOPED_TRACE(built_first ? "opened after the build" : "opened before the build");
    send(msg::ZoneClosed{});
    HeldWorker held(*editor().worker);
    send(msg::AddPressed{true});
    const std::size_t added = zone_ids().size() - 1;
    if (built_first) {
      held.release();
      settle();
    }
    // The new zone is in the built instrument (as a silent frame) only once
    // the build has landed.
    EXPECT_EQ(zone_sample(shared(), zone_ids()[added]) != nullptr, built_first);
    send(msg::ZoneSelected{added});
    ASSERT_NE(editor().sample_editor, nullptr);
    EXPECT_EQ(editor().sample_editor->zone_id, zone_ids()[added]);
    // "No sample loaded" shown.
    EXPECT_EQ(embedded().document, nullptr);
    EXPECT_FALSE(embedded().loading);
    held.release();
    settle();
  }
}

TEST_F(SampleLink, OpeningAndClosingAPageOnALongSampleLeavesNothingBehind) {
  // Ten minutes (at 1 kHz, so that a hundred openings stay quick).
  install_zones({{{0, 127}, {0, 127}}}, test_sample(600 * 1000, 110.0f, 1000.0f));
  const std::size_t threads = entries_in("/proc/self/task");
  const std::size_t fds = entries_in("/proc/self/fd");
  std::vector<std::weak_ptr<se::Document>> documents;
  for (int i = 0; i < 100; ++i) {
    send(msg::ZoneSelected{0});
    ASSERT_NE(editor().sample_editor, nullptr);
    ASSERT_NE(embedded().document, nullptr);
    documents.push_back(embedded().document);
    send(msg::ZoneClosed{});
    ASSERT_EQ(editor().sample_editor, nullptr);
  }
  for (const auto& d : documents) EXPECT_TRUE(d.expired()) << "every opening's clip is freed";
  EXPECT_EQ(entries_in("/proc/self/task"), threads);
  EXPECT_EQ(entries_in("/proc/self/fd"), fds);
}

}  // namespace
}  // namespace orvane::sampler::editor::testing
