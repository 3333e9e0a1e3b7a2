// The one way from the audio thread to an open editor, the refresh flag, and
// the channel between the window handler and the runtime. A
// stand-in audio thread raises it every millisecond under the allocation
// watch while the window ticks: raising neither allocates nor frees nor
// locks, and every raise the window took reaches the editor as exactly one
// refresh message.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "action_harness.h"
#include "host/alloc_watch.h"

namespace orvane::window {
namespace {

using Msg = std::string;

class Blank : public ui::Widget<Msg> {
 public:
  ui::LengthSize size() const override { return {ui::Length::fill(), ui::Length::fill()}; }
  ui::Node layout(ui::Tree&, ui::Renderer&, const ui::Limits& l) override { return ui::Node::leaf(l.max); }
  void draw(const ui::Tree&, ui::Renderer&, const ui::Theme&, const ui::Style&, ui::Layout, ui::Cursor,
            const ui::Rectangle&) const override {}
};

std::optional<Msg> on_marker(const ui::RuntimeEvent& e) {
  if (is_refresh_marker(e)) return Msg("refresh");
  return std::nullopt;
}

struct MeterProgram {
  using Message = Msg;
  std::shared_ptr<std::atomic<int>> refreshes;
  ui::Task<Msg> update(Msg m) {
    if (m == "refresh") refreshes->fetch_add(1);
    return ui::Task<Msg>::none();
  }
  ui::Element<Msg> view() const { return std::make_unique<Blank>(); }
  ui::Subscription<Msg> subscription() const { return shell_event_subscription<Msg>(&on_marker); }
  std::string title() const { return "Meter"; }
};

static_assert(std::atomic<bool>::is_always_lock_free, "raising the refresh flag must never take a lock");

TEST(RefreshFlag, RaisedEveryMillisecondFromAnAudioThreadNeitherAllocatesNorLosesAMarker) {
  auto refreshes = std::make_shared<std::atomic<int>>(0);
  testing::InstanceHarness<MeterProgram> h(MeterProgram{refreshes});
  h.tick();  // the editor's subscription runs from the first poll

  constexpr int kBlocks = 300;
  std::atomic<bool> done{false};
  size_t heap_operations = 0;
  int taken_raises = 0;  // raises that found the flag lowered: each must give one marker
  std::thread audio([&] {
    const SharedFlag& flag = h.flag;
    testhost::AllocWatch::begin_counting();
    for (int i = 0; i < kBlocks; ++i) {
      if (!flag->exchange(true, std::memory_order_relaxed)) ++taken_raises;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    heap_operations = testhost::AllocWatch::end_counting();
    done.store(true);
  });
  while (!done.load()) {
    h.tick();
    std::this_thread::sleep_for(std::chrono::microseconds(700));
  }
  audio.join();

  EXPECT_EQ(heap_operations, 0u) << "the audio side's raise allocated or freed";
  ASSERT_GT(taken_raises, 1) << "the window took raises while the audio thread ran";
  EXPECT_TRUE(h.tick_until([&] { return refreshes->load() >= taken_raises; }));
  for (int i = 0; i < 20; ++i) h.tick();
  EXPECT_FALSE(h.flag->load()) << "the last raise was taken";
  EXPECT_EQ(refreshes->load(), taken_raises) << "one refresh per taken raise: none lost, none doubled";
}

// The channel the window handler and the runtime share, read without an
// executor: a channel ends for its reader only once its items are read and
// its last sender is gone, and for senders as soon as its reader is gone or
// replaced (a reader assigned over the old one drops what was waiting).
TEST(WindowChannel, EndsForTheReaderAfterItsItemsAndForSendersWhenTheReaderGoes) {
  auto [tx, rx] = ui::channel<int>();
  EXPECT_TRUE(tx.send(1));
  {
    Sender<int> copy = tx;
    EXPECT_TRUE(copy.send(2));
  }
  tx = Sender<int>();
  EXPECT_FALSE(rx.ended()) << "items still wait";
  EXPECT_EQ(rx.try_recv(), std::optional<int>(1));
  EXPECT_EQ(rx.try_recv(), std::optional<int>(2));
  EXPECT_TRUE(rx.ended());
  EXPECT_FALSE(tx.send(3)) << "a sender of no channel";

  auto [tx2, rx2] = ui::channel<std::shared_ptr<int>>();
  auto item = std::make_shared<int>(4);
  std::weak_ptr<int> alive = item;
  EXPECT_TRUE(tx2.send(std::move(item)));
  auto [tx3, rx3] = ui::channel<std::shared_ptr<int>>();
  rx2 = std::move(rx3);
  EXPECT_TRUE(alive.expired()) << "the replaced reader's waiting items are dropped";
  EXPECT_FALSE(tx2.send(std::make_shared<int>(5))) << "its senders fail";
  EXPECT_TRUE(tx3.send(std::make_shared<int>(6)));
  EXPECT_EQ(*rx2.try_recv().value(), 6);
}

}  // namespace
}  // namespace orvane::window
