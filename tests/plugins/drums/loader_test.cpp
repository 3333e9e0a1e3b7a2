// Kit loading on its own threads: superseded loads, missing audio files,
// files that are not regular, sample-rate changes, and the status texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <thread>

#include "kit_fixture.h"
#include "plugins/drums/engine.h"

namespace orvane::drums {
namespace {

using testing::TempDir;
using testing::TwoPieceKit;
using testing::wait_for_load;
using testing::write_text;

TEST(KitLoading, OnlyTheLatestOfTwoLoadsLandsWithItsOwnStatus) {
  TempDir a_dir, b_dir;
  TwoPieceKit b(b_dir);
  // The first kit fails to parse: its failure must not show.
  write_text(a_dir.path() / "kit.xml", "<drumkit name=\"A\"><instruments/></drumkit>");
  DrumEngine e;
  e.loader().resample(48000.0f);
  e.loader().start(a_dir / "kit.xml");
  e.loader().start(b.kit);
  ASSERT_TRUE(wait_for_load(e));
  EXPECT_TRUE(e.loaded.load());
  EXPECT_EQ(e.load_progress.load(), 100);
  EXPECT_EQ(e.take_load_error(), std::nullopt);
  ASSERT_NE(e.kit(), nullptr);
  EXPECT_EQ(e.kit()->name, "Two");
  // Every distinct file decoded once, at the host rate.
  const auto store = e.samples();
  ASSERT_EQ(store->slots.size(), 8u);
  for (const SampleSlot& slot : store->slots) {
    ASSERT_TRUE(slot.ready.load());
    EXPECT_EQ(slot.audio->sample_rate, 48000.0f);
  }
  const auto soft = store->index.find(b_dir / "Kit/Kick/soft-close.wav");
  ASSERT_NE(soft, store->index.end());
  EXPECT_EQ(store->slots[soft->second].audio->source_sample_rate, 44100.0f);
  EXPECT_EQ(store->slots[soft->second].audio->channels[0].size(), 4800u) << "converted from 44.1 kHz";
  const auto oh = store->index.find(b_dir / "Kit/Kick/hard-oh.wav");
  EXPECT_EQ(store->slots[oh->second].audio->channel_indices, (std::vector<std::size_t>{0, 1}));
}

TEST(KitLoading, FailuresAndShortfallsAreTheStatus) {
  TempDir dir;
  TwoPieceKit kit(dir);
  std::filesystem::remove(dir.path() / "Kit/Snare/soft-oh.wav");
  std::filesystem::remove(dir.path() / "Kit/Snare/hard-oh.wav");
  DrumEngine e;
  e.loader().start(kit.kit);
  ASSERT_TRUE(wait_for_load(e));
  EXPECT_TRUE(e.loaded.load()) << "a kit with missing files still plays";
  EXPECT_EQ(e.take_load_error(), "Loaded 6/8 audio files");

  // A failed load after a good one: silent, the old kit stays, the text says why.
  write_text(dir.path() / "bad.xml", "<drumkit/>");
  e.loader().start(dir / "bad.xml");
  ASSERT_TRUE(wait_for_load(e));
  EXPECT_FALSE(e.loaded.load());
  EXPECT_EQ(e.kit()->name, "Two");
  EXPECT_EQ(e.take_load_error(), "Failed to parse kit: XML parse error: missing field `@name`");
}

TEST(KitLoading, AFifoOrADeviceFailsPromptlyWhileAnotherLoadFinishes) {
  TempDir dir;
  TwoPieceKit kit(dir);
  const std::string fifo = dir / "fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A kit whose only instrument names a FIFO and /dev/zero as audio files.
  write_text(dir.path() / "Bad/kit.xml",
             "<drumkit name=\"Bad\"><channels/><instruments><instrument name=\"Kick\" file=\"kick.xml\"/>"
             "</instruments></drumkit>");
  write_text(dir.path() / "Bad/kick.xml",
             "<instrument name=\"Kick\"><samples><sample name=\"a\" power=\"1\">"
             "<audiofile channel=\"Kick\" file=\"" +
                 fifo +
                 "\" filechannel=\"1\"/>"
                 "<audiofile channel=\"Kick\" file=\"/dev/zero\" filechannel=\"1\"/></sample></samples></instrument>");
  DrumEngine bad, good;
  bad.loader().start(dir / "Bad/kit.xml");
  good.loader().start(kit.kit);
  ASSERT_TRUE(wait_for_load(bad));
  ASSERT_TRUE(wait_for_load(good));
  EXPECT_EQ(bad.take_load_error(), "Loaded 0/2 audio files");
  EXPECT_TRUE(good.loaded.load());
  // A kit file that is a FIFO.
  bad.loader().start(fifo);
  ASSERT_TRUE(wait_for_load(bad));
  EXPECT_EQ(bad.take_load_error(), "Failed to parse kit: IO error: not a regular file");
}

TEST(KitLoading, ARateChangeConvertsTheStoreOrRestartsTheLoad) {
  TempDir dir;
  TwoPieceKit kit(dir);
  DrumEngine e;
  e.loader().resample(48000.0f);
  e.loader().start(kit.kit);
  // At once, while the load most likely still runs: it starts again at the
  // new rate; either way every file ends at 44.1 kHz.
  e.loader().resample(44100.0f);
  ASSERT_TRUE(wait_for_load(e));
  EXPECT_EQ(e.latency_samples.load(), 882u);
  for (const SampleSlot& slot : e.samples()->slots) {
    ASSERT_TRUE(slot.ready.load());
    EXPECT_EQ(slot.audio->sample_rate, 44100.0f);
  }
  // And back: the published store is converted in the background; until
  // then the kit does not play.
  const std::shared_ptr<const SampleStore> old_store = e.samples();
  e.loader().resample(96000.0f);
  if (e.loaded.load()) {
    EXPECT_NE(e.samples(), old_store) << "a kit at the old rate plays";
  }
  ASSERT_TRUE(wait_for_load(e));
  EXPECT_NE(e.samples(), old_store);
  for (const SampleSlot& slot : e.samples()->slots) EXPECT_EQ(slot.audio->sample_rate, 96000.0f);
  EXPECT_TRUE(e.loaded.load());
  // A second change while one conversion runs: the last rate wins.
  e.loader().resample(44100.0f);
  e.loader().resample(88200.0f);
  ASSERT_TRUE(wait_for_load(e));
  for (const SampleSlot& slot : e.samples()->slots) EXPECT_EQ(slot.audio->sample_rate, 88200.0f);
  EXPECT_TRUE(e.loaded.load());
}

TEST(KitLoading, MidiMapsBuildTheNoteTable) {
  TempDir dir;
  TwoPieceKit kit(dir);
  DrumEngine e;
  e.loader().start(kit.kit);
  ASSERT_TRUE(wait_for_load(e));
  ASSERT_TRUE(e.loader().load_midimap(kit.midimap).ok());
  e.begin_block();
  ASSERT_NE(e.audio.notes, nullptr);
  EXPECT_EQ(e.audio.notes->instrument[36], 0);
  EXPECT_EQ(e.audio.notes->instrument[38], 1);
  EXPECT_EQ(e.audio.notes->instrument[37], -1);
  // A map that fails leaves the installed one.
  write_text(dir.path() / "bad.xml", "<m><map note=\"x\" instr=\"a\"/></m>");
  EXPECT_FALSE(e.loader().load_midimap(dir / "bad.xml").ok());
  EXPECT_EQ(e.loader().midimap()[36], "Kick");
}

}  // namespace
}  // namespace orvane::drums
