// The engine's numbered events: posted to the application's queue and
// delivered to the host's handlers on the main thread, pumped here by hand.
#include "engine/show/kxZylEngineTypes.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

#include "core/base/kpTime.h"
#include "tests/core/PumpApplication.h"
#include "tests/core/ReleaseProbe.h"

namespace tamrel {
namespace {

// A concrete engine whose step only pauses for one millisecond, so the tests can post events from
// it without any real work running.
class TSteppingEngine : public TCustomZylEngine {
 protected:
  void DoStep() override { PauseMs(1); }
};

// One call of OnPosition as the handler received it; the defaulted equality lets a whole vector of
// calls be compared with EXPECT_EQ.
struct TReportedPosition {
  int32_t Position, Length;
  bool Ended;
  bool operator==(const TReportedPosition&) const = default;
};

// Shared by all three handlers through the pointer they are bound to; Events, Values and Objects
// grow together, one entry for each call of OnEvent.
struct TEngineRecorder {
  int Frames = 0;
  std::vector<TReportedPosition> Positions;
  std::vector<int32_t> Events;
  std::vector<std::vector<int32_t>> Values;
  std::vector<TRefObject*> Objects;
};

void RecordFrame(TEngineRecorder* r, TCustomZylEngine*) { ++r->Frames; }
void RecordPosition(TEngineRecorder* r, TCustomZylEngine*, int32_t position, int32_t length, bool ended) {
  r->Positions.push_back({position, length, ended});
}
void RecordEvent(TEngineRecorder* r, TCustomZylEngine*, TZylEventData* event) {
  r->Events.push_back(event->Number);
  r->Values.push_back(event->Values);
  r->Objects.push_back(event->Object);
}

class EngineEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // Of binds the recorder as the first argument, so every delivered event lands in this
    // fixture's recorder.
    engine->OnFrame = TCustomZylEngine::TFrameHandler::Of<&RecordFrame>(&recorder);
    engine->OnPosition = TCustomZylEngine::TPositionHandler::Of<&RecordPosition>(&recorder);
    engine->OnEvent = TCustomZylEngine::TEventHandler::Of<&RecordEvent>(&recorder);
  }
  void Post(int32_t number, std::vector<int32_t> values, int32_t lastIndex) {
    engine->PostEvent(number, values, lastIndex);
  }

  // Members are built in declaration order, so the application exists before the engine and is
  // destroyed after it.
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TRef<TSteppingEngine> engine = MakeRef<TSteppingEngine>();
  TEngineRecorder recorder;
};

TEST_F(EngineEvents, FrameEventsReachBothHandlersAndPositionsOnlyTheLatestRequest) {
  // The first request is number 1, so the second call makes request 2 the latest.
  engine->NextRequest();
  EXPECT_EQ(engine->NextRequest(), 2);
  // Event 1 is expected to reach both OnFrame and OnEvent, while the position events of number 2
  // reach only OnPosition and event 17 only OnEvent.
  Post(1, {}, -1);
  Post(2, {1, 500, 9000, 0}, 3);  // an older request: dropped
  // The four values are request, position, length and an ended flag: request 2 matches the latest,
  // so this reports {1000, 9000, false}.
  Post(2, {2, 1000, 9000, 0}, 3);
  // A final value of 1 reports ended as true.
  Post(2, {2, 9000, 9000, 1}, 3);
  // Last index 2 sends all three values, which OnEvent receives unchanged.
  Post(17, {640, 360, 1}, 2);
  app->Pump();

  EXPECT_EQ(recorder.Frames, 1);
  EXPECT_EQ(recorder.Positions, (std::vector<TReportedPosition>{{1000, 9000, false}, {9000, 9000, true}}));
  EXPECT_EQ(recorder.Events, (std::vector<int32_t>{1, 17}));
  EXPECT_EQ(recorder.Values[1], (std::vector<int32_t>{640, 360, 1}));
}

TEST_F(EngineEvents, LastIndexChoosesHowManyValuesTravel) {
  const std::array<int32_t, 3> values{7, 8, 9};
  struct TCase {
    int32_t LastIndex;
    std::vector<int32_t> Expected;
  };
  // LastIndex is the index of the last value sent: -1 sends none, 0 sends {7}, 2 all three, and 5
  // is cut at the array's three values.
  for (const TCase& c : {TCase{-1, {}}, TCase{0, {7}}, TCase{2, {7, 8, 9}}, TCase{5, {7, 8, 9}}})
    engine->PostEvent(12, values, c.LastIndex);
  app->Pump();
  EXPECT_EQ(recorder.Values, (std::vector<std::vector<int32_t>>{{}, {7}, {7, 8, 9}, {7, 8, 9}}));
}

TEST_F(EngineEvents, APositionEventWithoutItsValuesIsDropped) {
  // Last index 1 sends only two of the four values a position event needs, so neither OnPosition
  // nor OnEvent is called.
  Post(2, {0, 100}, 1);
  app->Pump();
  EXPECT_TRUE(recorder.Positions.empty());
  EXPECT_TRUE(recorder.Events.empty());
}

TEST_F(EngineEvents, TheApplicationsQueueOwnsAPostedEventAndItsObject) {
  std::atomic<int> releases{0};
  // TProbe counts its release in releases, which shows when the queue lets go of the object.
  auto* snapshot = new TProbe(&releases, 14);
  // With the final argument true the queue holds the object: it is released once, only after the
  // handler has seen it.
  engine->PostEvent(14, {}, -1, snapshot, true);
  EXPECT_EQ(releases, 0);  // queued, not yet handled
  app->Pump();
  ASSERT_EQ(recorder.Objects.size(), 1u);
  EXPECT_EQ(recorder.Objects[0], snapshot);
  EXPECT_EQ(releases, 1);
}

TEST_F(EngineEvents, AnEngineReleasedBeforeItsEventsArriveHearsNothing) {
  std::atomic<int> releases{0};
  engine->PostEvent(1, {}, -1, new TProbe(&releases, 1), true);
  // Releasing the engine before the pump means no handler runs, yet the queued object is still
  // released exactly once.
  engine.Reset();
  app->Pump();
  EXPECT_EQ(recorder.Frames, 0);
  EXPECT_EQ(releases, 1);
}

TEST_F(EngineEvents, EachEngineHearsOnlyItsOwnEvents) {
  auto other = MakeRef<TSteppingEngine>();
  // Each engine has its own event id, so an event posted by the other engine is not delivered to
  // this fixture's handlers.
  EXPECT_NE(other->EventId(), engine->EventId());
  other->PostEvent(1, {}, -1);
  app->Pump();
  EXPECT_EQ(recorder.Frames, 0);
}

}  // namespace
}  // namespace tamrel
