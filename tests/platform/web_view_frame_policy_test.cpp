/*
 * Checks how a frame policy moves between stopped, streaming and stills as visibility, input and
 * time change. The fixture feeds it a simulated clock and two callbacks, one recording each mode
 * change and one counting requested stills. Tests act on the policy, advance the clock to just
 * before or onto a boundary, and compare the mode with the records. A requested still must be
 * answered with StillDone before the next one can come.
 */
#include "platform/web_view_frame_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_dispatcher.h"

namespace ZorvWeb::platform {
namespace {

using namespace std::chrono_literals;

class FramePolicy : public ::testing::Test {
 protected:
  // The first duration is the quiet time before streaming drops to stills, the second the gap
  // before each still.
  FramePolicy()
      : policy_(d_, {2000ms, 500ms},
                {[this](FrameMode m) { modes_.push_back(m); }, [this] { ++stills_; }}) {}

  sim::SimDispatcher d_;
  std::vector<FrameMode> modes_;
  int stills_ = 0;
  // Declared last because its callbacks write to modes_ and stills_ through this: those members
  // are built before the policy and destroyed after it.
  FrameRatePolicy policy_;
};

TEST_F(FramePolicy, StartsStoppedAndStreamsAtOnceWhenShown) {
  EXPECT_EQ(policy_.Mode(), FrameMode::Stopped);
  policy_.SetVisible(true);
  EXPECT_EQ(policy_.Mode(), FrameMode::Streaming);
  EXPECT_EQ(modes_, std::vector<FrameMode>{FrameMode::Streaming});
}

TEST_F(FramePolicy, QuietLowersToStillsThatWaitForEachOther) {
  policy_.SetVisible(true);
  d_.RunFor(1999ms);
  EXPECT_EQ(policy_.Mode(), FrameMode::Streaming);
  d_.RunFor(1ms);
  EXPECT_EQ(policy_.Mode(), FrameMode::Stills);
  EXPECT_EQ(stills_, 0);
  // Entering stills asks for nothing yet; the first request comes one interval later, at 2000 +
  // 500 = 2500 ms.
  d_.RunFor(500ms);
  EXPECT_EQ(stills_, 1);
  // A slow still holds back the next one.
  d_.RunFor(3000ms);
  EXPECT_EQ(stills_, 1);
  policy_.StillDone();
  // The interval counts from StillDone, not from the previous request, so the 3000 ms already
  // spent waiting do not shorten it.
  d_.RunFor(499ms);
  EXPECT_EQ(stills_, 1);
  d_.RunFor(1ms);
  EXPECT_EQ(stills_, 2);
  // Answered at once, stills come every interval: two a second.
  for (int i = 0; i < 10; ++i) {
    policy_.StillDone();
    d_.RunFor(500ms);
  }
  EXPECT_EQ(stills_, 2 + 10);
}

TEST_F(FramePolicy, InputRestartsFullRateAtOnceAndKeepsItWhileItGoesOn) {
  policy_.SetVisible(true);
  d_.RunFor(2500ms);
  ASSERT_EQ(policy_.Mode(), FrameMode::Stills);
  policy_.NoteInput();
  EXPECT_EQ(policy_.Mode(), FrameMode::Streaming);
  // Input every second keeps the screencast for as long as it lasts.
  for (int i = 0; i < 10; ++i) {
    d_.RunFor(1000ms);
    EXPECT_EQ(policy_.Mode(), FrameMode::Streaming) << i;
    policy_.NoteInput();
  }
  // The last pass of the loop ended with an input, so the full quiet time runs again from there.
  d_.RunFor(2000ms);
  EXPECT_EQ(policy_.Mode(), FrameMode::Stills);
  EXPECT_EQ(modes_, (std::vector<FrameMode>{FrameMode::Streaming, FrameMode::Stills, FrameMode::Streaming,
                                            FrameMode::Stills}));
}

TEST_F(FramePolicy, NoStillIsAskedForWhileStreaming) {
  policy_.SetVisible(true);
  d_.RunFor(2300ms);  // stills, the first one 200 ms away
  policy_.NoteInput();
  // Passes the moment the still was due but stays below 2000 ms of quiet, so a request here could
  // only come from the timer set before the input.
  d_.RunFor(1500ms);
  EXPECT_EQ(stills_, 0);
}

TEST_F(FramePolicy, HiddenStopsEverythingAndInputDoesNotWakeIt) {
  policy_.SetVisible(true);
  d_.RunFor(2600ms);
  ASSERT_EQ(stills_, 1);
  // Answering at 2600 ms makes the next still due at 3100 ms, so hiding has a pending request to
  // cancel.
  policy_.StillDone();
  policy_.SetVisible(false);
  EXPECT_EQ(policy_.Mode(), FrameMode::Stopped);
  policy_.NoteInput();
  d_.RunFor(60s);
  EXPECT_EQ(policy_.Mode(), FrameMode::Stopped);
  EXPECT_EQ(stills_, 1);
  policy_.SetVisible(true);
  EXPECT_EQ(policy_.Mode(), FrameMode::Streaming);
}

TEST_F(FramePolicy, TimersOutliveThePolicySafely) {
  // The failing callback turns a late still request into a test failure; showing the policy first
  // gives it a reason to set a timer before it is deleted.
  auto* p = new FrameRatePolicy(d_, {}, {[](FrameMode) {}, [] { FAIL() << "asked after it was gone"; }});
  p->SetVisible(true);
  delete p;
  d_.RunFor(10s);
  SUCCEED();
}

}  // namespace
}  // namespace ZorvWeb::platform
