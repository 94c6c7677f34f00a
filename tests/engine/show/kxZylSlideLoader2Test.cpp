// The slide loader over written shows: the producer's minimum screen, the
// snapshots that cross to the main thread in one message per batch, and
// the snapshot's time coverage.
#include "engine/show/kxZylSlideLoader2.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/base/kpTime.h"
#include "engine/show/kxZylEngineUtils2.h"
#include "formats/objtext/kxIni.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "project/source/kxZylSource.h"
#include "tests/core/PumpApplication.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TProjectWriter;

TRef<TDrawContainer> Container(double start, double ownEnd, double in, double out) {
  auto container = MakeRef<TDrawContainer>(nullptr);
  container->Timing = {start, ownEnd, in, out};
  return container;
}

// Looks at the condition every 5 ms for up to ten seconds.
bool PollUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000 && !condition(); ++i) SleepMs(5);
  return condition();
}

struct TDelivery {
  TSlidesCache* Snapshot;
  int32_t Count;
};

struct TRecorder {
  std::vector<TDelivery> Deliveries;
  void Take(TSlidesCache* snapshot) { Deliveries.push_back({snapshot, snapshot->Count()}); }
};

TEST(SlidesCache, CoversTimeInsideASlideOrInATransitionBetweenTwo) {
  // Slide A 0..1000 with a 200 ms transition into B (800..1800, 200 in).
  const TRef<TDrawContainer> a = Container(0, 800, 0, 200);
  const TRef<TDrawContainer> b = Container(800, 1800, 200, 0);
  struct TCase {
    std::vector<TDrawContainer*> Items;
    double Time;
    bool Covered;
  };
  const TCase cases[] = {
      {{a.Get()}, 400, true},              // inside A
      {{a.Get()}, 900, false},             // A is leaving: B is missing
      {{a.Get(), b.Get()}, 900, true},     // in the transition between them
      {{b.Get()}, 900, false},             // B still coming in alone
      {{b.Get()}, 1000, true},             // B's transition is over
      {{a.Get(), b.Get()}, 1801, false},   // past both
      {{}, 0, false},
  };
  for (const TCase& c : cases) {
    auto snapshot = MakeRef<TSlidesCache>();
    snapshot->Assign(c.Items.data(), static_cast<int32_t>(c.Items.size()), true);
    EXPECT_EQ(snapshot->CoversTime(c.Time), c.Covered) << c.Items.size() << " items at " << c.Time;
  }
}

TEST(SlidesCache, AssignSkipsNilsKeepsThreeAndReleasesOnlyWhatItOwns) {
  const TRef<TDrawContainer> a = Container(0, 1, 0, 0), b = Container(1, 2, 0, 0), c = Container(2, 3, 0, 0),
                             d = Container(3, 4, 0, 0);
  TDrawContainer* items[] = {a.Get(), nullptr, b.Get(), c.Get(), d.Get()};
  auto snapshot = MakeRef<TSlidesCache>();
  snapshot->Assign(items, 5, true);
  ASSERT_EQ(snapshot->Count(), 3);
  EXPECT_EQ(snapshot->ItemAt(1), b.Get());
  EXPECT_EQ(snapshot->ItemAt(3), nullptr);
  EXPECT_EQ(snapshot->ItemAt(-1), nullptr);

  auto copy = MakeRef<TSlidesCache>();
  copy->CopyFrom(*snapshot, false);  // takes over the snapshot's references
  snapshot->Detach();
  EXPECT_EQ(snapshot->Count(), 0);
  EXPECT_EQ(a->RefCount(), 2);
  copy.Reset();
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(d->RefCount(), 1);
}

class SlideLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    T3DEngine* engine = Device3DInfo();
    ASSERT_NE(engine, nullptr);
    fDevice = engine->CreateOffscreenDevice(64, 64);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    fController = MakeRef<TZylDrawController>(fScreen);
    for (int i = 0; i < 3; ++i) fWriter.Slide({.Duration = 1000});
  }
  void TearDown() override {
    if (fLoader) {
      fLoader->Terminate();
      fLoader->WaitForThread();
    }
    fLoader.Reset();
    fController.Reset();
    fScreen.Reset();
    fDevice.Reset();
  }
  void StartLoader() {
    auto source = MakeRef<TZylSource>(nullptr, fWriter.Document(), false);
    fLoader = MakeRef<TZylSlideLoader>(source.Detach(), true, fController.Get(), 3, 0.0,
                                       TZylSlideLoader::TSlidePreparedEvent{},
                                       TZylSlideLoader::TSlidesReadyEvent::Bind<&TRecorder::Take>(&fRecorder));
  }

  TRef<TPumpApplication> fApp = MakeRef<TPumpApplication>();
  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
  TRef<TZylDrawController> fController;
  TProjectWriter fWriter;
  TRecorder fRecorder;
  TRef<TZylSlideLoader> fLoader;
};

TEST_F(SlideLoader, AnEmptyViewportGivesTheProducerTenByTen) {
  StartLoader();
  EXPECT_EQ(fLoader->ScreenSize().X, 10);
  EXPECT_EQ(fLoader->ScreenSize().Y, 10);
  EXPECT_EQ(fLoader->Caption(), u"ZylShow");
  EXPECT_EQ(fLoader->CacheDepth(), 3);

  fController->SetViewport({0, 0, 320, 4});
  ASSERT_TRUE(PollUntil([&] { return fLoader->ScreenSize().X == 320; }));
  EXPECT_EQ(fLoader->ScreenSize().Y, 10);
}

TEST_F(SlideLoader, SnapshotsMadeBeforeTheMainThreadRunsArriveInOrderThroughOneMessage) {
  const int32_t firstId = TZylSlideLoader::NextLoaderId();
  StartLoader();
  EXPECT_EQ(fLoader->LoaderId(), firstId);
  // The window at 0 holds the lead-in slide and slides 1 and 2: three
  // containers, one per pass, each a new snapshot.
  // The loader posts its message just after it queues the first snapshot.
  ASSERT_TRUE(PollUntil([&] { return fLoader->PendingCount() >= 3 && fApp->PendingWakeUps() > 0; }));
  EXPECT_EQ(fApp->PendingWakeUps(), 1);
  fApp->Pump();

  ASSERT_GE(fRecorder.Deliveries.size(), 3u);
  EXPECT_EQ(fRecorder.Deliveries[0].Count, 1);
  EXPECT_EQ(fRecorder.Deliveries[1].Count, 2);
  EXPECT_EQ(fRecorder.Deliveries[2].Count, 3);
  EXPECT_EQ(fLoader->PendingCount(), 0);
}

// A loader the engine let go may still have its message queued when the
// engine is gone: the snapshots then never reach the engine's handler.
TEST_F(SlideLoader, ARetiredLoaderReportsNothingMore) {
  StartLoader();
  ASSERT_TRUE(PollUntil([&] { return fLoader->PendingCount() >= 1 && fApp->PendingWakeUps() > 0; }));
  EXPECT_EQ(fApp->PendingWakeUps(), 1);
  fLoader->StopReporting();
  EXPECT_EQ(fLoader->PendingCount(), 0);
  fApp->Pump();
  // Passes made after the retirement queue nothing either.
  fController->SetViewport({0, 0, 320, 240});
  ASSERT_TRUE(PollUntil([&] { return fLoader->ScreenSize().X == 320; }));
  fApp->Pump();
  EXPECT_TRUE(fRecorder.Deliveries.empty());
  EXPECT_EQ(fLoader->PendingCount(), 0);
}

TEST_F(SlideLoader, ProjectOptionsNameTheCaption) {
  fWriter.Option(u"projectname", u"Holiday").Option(u"opt_scr_full", u"0").Option(u"opt_withoutborder", u"0");
  fWriter.Option(u"opt_scr_caption", u"On the beach");
  StartLoader();
  EXPECT_TRUE(fLoader->HasBorder());
  EXPECT_EQ(fLoader->FullScreen(), 0);
  EXPECT_EQ(fLoader->Caption(), u"On the beach");
}

}  // namespace
}  // namespace tamrel
