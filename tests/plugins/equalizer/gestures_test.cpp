// The editor's gesture operations on the equalizer's store, without a host:
// the marks they leave for the host, the one count of open gestures, and the
// release of a curve-node drag.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/equalizer/gestures.h"

namespace orvane::equalizer {
namespace {

uint32_t depth(const EqShared& s) { return s.gesture_depth.load(); }

// A drag of band 31's node opened Freq, Gain, Dyn Range and Dyn Threshold (and
// a knob drag keeps Q open): the release ends exactly those four, which the
// host will hear as ends, and leaves Q and the count of the knob alone.
TEST(EqGestures, ReleasingABandEndsOnlyItsNodeGesturesThatAreOpen) {
  EqShared shared;
  EqOpenGestures open;
  const std::vector<uint16_t> node = {96, 97, 392, 296};  // Freq, Gain, Dyn Range, Dyn Threshold of band 31
  EXPECT_EQ(pid::freq(31), 96);
  EXPECT_EQ(pid::of(pid::kDynRange, 31), 392);
  for (const uint16_t id : node) {
    if (open.insert(id)) eq_gesture_begin(shared, id);
  }
  if (open.insert(pid::q(31))) eq_gesture_begin(shared, pid::q(31));
  EXPECT_EQ(depth(shared), 5u);

  eq_release_band_params(open, shared, 31);
  EXPECT_EQ(depth(shared), 1u);
  for (const uint16_t id : node) {
    EXPECT_FALSE(open.contains(id)) << id;
    EXPECT_FALSE(shared.params.gesture_active().test(id)) << id;
    EXPECT_TRUE(shared.params.gesture_end().test(id)) << id;
  }
  EXPECT_TRUE(open.contains(pid::q(31)));
  EXPECT_TRUE(shared.params.gesture_active().test(pid::q(31)));
  EXPECT_FALSE(shared.params.gesture_end().test(pid::q(31)));

  // A band none of whose node ids is open: nothing moves.
  eq_release_band_params(open, shared, 30);
  EXPECT_EQ(depth(shared), 1u);
  EXPECT_FALSE(shared.params.gesture_end().test(pid::freq(30)));
  // Past the last band: nothing either.
  eq_release_band_params(open, shared, 32);
  EXPECT_EQ(depth(shared), 1u);
}

TEST(EqGestures, TheCountNeverGoesBelowZeroAndBeginsAreNotDeduplicated) {
  EqShared shared;
  // An end without a begin: its end mark is set, the count stays at 0.
  eq_gesture_end(shared, pid::gain(2));
  EXPECT_EQ(depth(shared), 0u);
  EXPECT_TRUE(shared.params.gesture_end().test(pid::gain(2)));
  EXPECT_FALSE(shared.params.gesture_active().test(pid::gain(2)));

  // Two begins of one id and one end: one gesture still counted, the id
  // closed (the editor's set of open ids is what keeps them paired).
  eq_gesture_begin(shared, pid::gain(2));
  eq_gesture_begin(shared, pid::gain(2));
  eq_gesture_end(shared, pid::gain(2));
  EXPECT_EQ(depth(shared), 1u);
  EXPECT_FALSE(shared.params.gesture_active().test(pid::gain(2)));

  // The editor goes away: what it held is given back, and nothing more.
  shared.gesture_depth.fetch_add(1);  // a host gesture open beside it
  eq_end_editor_gestures(shared);
  EXPECT_EQ(depth(shared), 1u);
  // An activation forgets the host's gesture.
  eq_rebuild_gesture_depth(shared);
  EXPECT_EQ(depth(shared), 0u);
}

}  // namespace
}  // namespace orvane::equalizer
