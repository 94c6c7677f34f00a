#include "gpu/screen/Screen3D.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/gpu/screen/ScreenDoubles.h"

namespace tamrel::screen_test {
namespace {

TEST(FrameInterval, FollowsTheRefreshRate) {
  const std::pair<int32_t, int32_t> table[] = {{0, 15},   {-3, 15},  {30, 15}, {60, 15}, {61, 15}, {75, 12},
                                               {120, 7},  {144, 5},  {240, 3}, {300, 2}, {334, 1}, {500, 1},
                                               {1000, 1}, {5000, 1}};
  for (auto [rate, interval] : table) EXPECT_EQ(T3DScreen::FrameIntervalForRate(rate), interval) << rate << " Hz";
}

TEST_F(ScreenTest, TakesItsIntervalFromTheMainDisplay) {
  gScreen->Refresh = 144;
  EXPECT_EQ(MakeRef<T3DScreen>()->FrameInterval(), 5);
  gScreen->Refresh = 0;
  EXPECT_EQ(MakeRef<T3DScreen>()->FrameInterval(), 15);
}

// A clock that the test moves; pauses are recorded and advance it.
struct TFakeClock {
  uint32_t Now = 1000;
  std::vector<int32_t> Pauses;
  uint32_t Tick() { return Now; }
  void Pause(int32_t ms) {
    Pauses.push_back(ms);
    if (ms > 0) Now += static_cast<uint32_t>(ms);
  }
};

void UseClock(T3DScreen* screen, TFakeClock& clock) {
  screen->SetClock(T3DScreen::TTickSource::Bind<&TFakeClock::Tick>(&clock),
                   T3DScreen::TPauseProc::Bind<&TFakeClock::Pause>(&clock));
}

TEST_F(ScreenTest, PresentsArePacedOneMillisecondShortOfTheInterval) {
  auto screen = MakeBoundScreen();
  TFakeClock clock;
  UseClock(screen.Get(), clock);
  ASSERT_EQ(screen->FrameInterval(), 15);
  clock.Now = 100000;  // long after the screen was made: no pause
  screen->BeginDraw();
  EXPECT_TRUE(screen->EndDraw(true));
  EXPECT_TRUE(clock.Pauses.empty());

  clock.Now += 4;
  screen->BeginDraw();
  EXPECT_TRUE(screen->EndDraw(true));
  EXPECT_EQ(clock.Pauses, (std::vector<int32_t>{10}));

  // The tick wraps around 2^32: the difference still counts.
  clock.Pauses.clear();
  clock.Now = 0xFFFFFFFEu;
  screen->PresentPaced({0, 0, 64, 64});
  clock.Now = 2;
  screen->PresentPaced({0, 0, 64, 64});
  EXPECT_EQ(clock.Pauses, (std::vector<int32_t>{10}));
  EXPECT_EQ(RendererOf(screen.Get())->Presents.back().Right, 64);
}

TEST_F(ScreenTest, NestedFramesPresentOnce) {
  auto screen = MakeBoundScreen();
  TFakeClock clock;
  UseClock(screen.Get(), clock);
  screen->BeginDraw();
  screen->BeginDraw();
  EXPECT_EQ(screen->DrawDepth(), 2);
  EXPECT_TRUE(screen->EndDraw(true));
  auto* renderer = RendererOf(screen.Get());
  EXPECT_TRUE(renderer->Presents.empty());
  EXPECT_TRUE(screen->EndDraw(true));
  EXPECT_EQ(renderer->Presents.size(), 1u);
  EXPECT_EQ(renderer->Scenes, 1);
  EXPECT_EQ(renderer->EndScenes, 1);
  EXPECT_EQ(screen->FrameCounter(), 1);
}

TEST_F(ScreenTest, WithoutARendererNothingIsDrawnAndEndDrawAnswersFalse) {
  auto screen = MakeRef<T3DScreen>();
  EXPECT_FALSE(screen->IsReady());
  screen->BeginDraw();
  screen->Clear(0xFF000000u, false);
  EXPECT_FALSE(screen->EndDraw(true));
  EXPECT_EQ(screen->FrameCounter(), 0);

  // An empty target makes no renderer either.
  auto empty = MakeRef<TTestDevice>(0, 0);
  screen->SetDevice(empty.Get());
  EXPECT_EQ(screen->Renderer(), nullptr);
  screen->BeginDraw();
  EXPECT_FALSE(screen->EndDraw(false));
}

class TCountingObject : public T3DObject {
 public:
  TCountingObject(T3DScreen* screen, int* releases) : T3DObject(screen), fReleases(releases) {}
  void ReleaseDeviceObject() override { ++*fReleases; }

 private:
  int* fReleases;
};

TEST_F(ScreenTest, RemovingAnObjectMovesTheLastIntoItsSlot) {
  auto screen = MakeRef<T3DScreen>();
  int releases = 0;
  int32_t base = screen->ObjectCount();  // the screen's own two vertex buffers
  auto a = MakeRef<TCountingObject>(screen.Get(), &releases);
  auto b = MakeRef<TCountingObject>(screen.Get(), &releases);
  auto c = MakeRef<TCountingObject>(screen.Get(), &releases);
  EXPECT_EQ(b->Index(), base + 1);
  b.Reset();
  EXPECT_EQ(releases, 1);  // the resource goes first
  EXPECT_EQ(screen->ObjectCount(), base + 2);
  EXPECT_EQ(screen->ObjectAt(base + 1), c.Get());
  EXPECT_EQ(c->Index(), base + 1);
  EXPECT_EQ(screen->ObjectAt(base), a.Get());
  // Removing the last one leaves the others where they are.
  c.Reset();
  EXPECT_EQ(screen->ObjectCount(), base + 1);
  EXPECT_EQ(a->Index(), base);
}

TEST_F(ScreenTest, ObjectsOutliveTheirScreenDetached) {
  auto screen = MakeBoundScreen();
  int releases = 0;
  auto object = MakeRef<TCountingObject>(screen.Get(), &releases);
  auto texture = MakeRef<TPatternTexture>(screen.Get(), [](int32_t, int32_t) { return 0xFF102030u; });
  texture->SetSize(8, 8);
  screen->BeginDraw();
  ASSERT_NE(texture->GetDeviceTexture(), nullptr);
  screen->EndDraw(false);
  screen.Reset();
  EXPECT_EQ(object->Screen(), nullptr);
  EXPECT_EQ(texture->Screen(), nullptr);
  texture->ReleaseDeviceObject();
  EXPECT_EQ(texture->GetDeviceTexture(), nullptr);  // no screen, no resource
  object.Reset();                                   // leaves no list behind
}

TEST_F(ScreenTest, ObjectsHandedOverByOtherThreadsAreReleasedOnTheDrawingThread) {
  auto screen = MakeBoundScreen();
  int anchorReleases = 0, releases = 0;
  auto anchor = MakeRef<TCountingObject>(screen.Get(), &anchorReleases);
  const auto handOver = [&](TRef<TRefObject> object) {
    bool taken = false;
    std::thread worker([&] { taken = T3DScreen::ReleaseOnDrawingThread(anchor.Get(), object); });
    worker.join();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(object);
  };
  handOver(MakeRef<TCountingObject>(screen.Get(), &releases));
  EXPECT_EQ(releases, 0);
  EXPECT_EQ(screen->PendingReleaseCount(), 1);
  screen->BeginDraw();  // the next frame releases it
  screen->EndDraw(false);
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(screen->PendingReleaseCount(), 0);
  handOver(MakeRef<TCountingObject>(screen.Get(), &releases));
  screen.Reset();  // and so does the screen's clean-up
  EXPECT_EQ(releases, 2);
  // Without a screen the caller keeps the object.
  TRef<TRefObject> kept = MakeRef<TCountingObject>(nullptr, &releases);
  EXPECT_FALSE(T3DScreen::ReleaseOnDrawingThread(anchor.Get(), kept));
  EXPECT_TRUE(kept);
}

TEST_F(ScreenTest, ADeviceDestroyedFirstIsForgotten) {
  auto screen = MakeBoundScreen();
  ASSERT_NE(screen->Renderer(), nullptr);
  fDevice.Reset();
  EXPECT_EQ(screen->Device(), nullptr);
  EXPECT_NE(screen->Renderer(), nullptr);  // stays, without a device
  EXPECT_EQ(screen->Renderer()->Device(), nullptr);
  int made = fEngine->RenderersMade;
  screen->BeginDraw();
  screen->EndDraw(false);
  EXPECT_EQ(fEngine->RenderersMade, made);

  // A new device binds again, with a new messenger.
  auto device = MakeRef<TTestDevice>(32, 32);
  screen->SetDevice(device.Get());
  EXPECT_EQ(fEngine->RenderersMade, made + 1);
  device.Reset();
  EXPECT_EQ(screen->Device(), nullptr);
}

TEST_F(ScreenTest, TheSameDeviceAgainKeepsTheResources) {
  auto screen = MakeBoundScreen();
  auto texture = MakeRef<TPatternTexture>(screen.Get(), [](int32_t, int32_t) { return 0u; });
  texture->SetSize(16, 16);
  ASSERT_NE(texture->GetDeviceTexture(), nullptr);
  int made = fEngine->RenderersMade;
  screen->SetDevice(fDevice.Get());
  EXPECT_NE(texture->DeviceTexture(), nullptr);
  EXPECT_EQ(fEngine->RenderersMade, made);

  // Another device releases them.
  auto other = MakeRef<TTestDevice>(64, 64);
  screen->SetDevice(other.Get());
  EXPECT_EQ(texture->DeviceTexture(), nullptr);
  EXPECT_EQ(fEngine->RenderersMade, made + 1);
  // The old device no longer reaches the screen.
  fDevice.Reset();
  EXPECT_EQ(screen->Device(), other.Get());
}

TEST_F(ScreenTest, ATargetChangeRebuildsTheRendererOnTheNextFrame) {
  auto screen = MakeBoundScreen();
  auto texture = MakeRef<TPatternTexture>(screen.Get(), [](int32_t, int32_t) { return 0u; });
  texture->SetSize(16, 16);
  ASSERT_NE(texture->GetDeviceTexture(), nullptr);
  int made = fEngine->RenderersMade;
  fDevice->SetTarget({0, 0, 32, 48}, {0, 0}, false);
  screen->BeginDraw();
  EXPECT_EQ(fEngine->RenderersMade, made + 1);
  // The old renderer's resources went with it; the next use makes them anew.
  EXPECT_EQ(texture->DeviceTexture(), nullptr);
  EXPECT_NE(texture->GetDeviceTexture(), nullptr);
  EXPECT_EQ(texture->Loads, 2);
  EXPECT_EQ(screen->Target().Bottom, 48);
  EXPECT_EQ(screen->GetDrawState().Viewport.Right, 32);
  screen->EndDraw(false);
  // So does a new window handle.
  fDevice->SetWindowHandle(7);
  screen->BeginDraw();
  EXPECT_EQ(fEngine->RenderersMade, made + 2);
  EXPECT_EQ(screen->WindowHandle(), 7);
  screen->EndDraw(false);
}

TEST_F(ScreenTest, FullScreenTakesTheDisplayOverlappingMost) {
  gScreen->Displays = {MakeRef<TTestDisplay>(TRect{0, 0, 100, 100}), MakeRef<TTestDisplay>(TRect{100, 0, 300, 200})};
  auto device = MakeRef<TTestDevice>(64, 64);
  device->SetTarget({0, 0, 64, 64}, {90, 10}, true);  // 10 x 64 on the first, 54 x 64 on the second
  auto screen = MakeRef<T3DScreen>();
  screen->SetDevice(device.Get());
  EXPECT_EQ(screen->Target().Left, 100);
  EXPECT_EQ(screen->Target().Right, 300);
  // No overlap at all: the first display.
  device->SetTarget({0, 0, 64, 64}, {-500, -500}, true);
  screen->SetDevice(device.Get());
  EXPECT_EQ(screen->Target().Right, 100);
}

using TEventLog = std::vector<std::pair<int32_t, intptr_t>>;
void LogEvent(TEventLog* log, T3DScreen*, int32_t code, intptr_t param) { log->push_back({code, param}); }

TEST_F(ScreenTest, ADeviceLossResetsAndTheNextFrameRecompilesOnce) {
  auto screen = MakeBoundScreen();
  std::vector<std::pair<int32_t, intptr_t>> fired;
  auto event = MakeRef<TScreenEvent>(screen.Get());
  event->Handler = TScreenEvent::THandler::Of<&LogEvent>(&fired);
  fired.clear();

  screen->BeginDraw();
  screen->Clear(0, false);
  screen->DrawFilledQuad({0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu},
                         {T3DPoint{0, 0, 0}, {8, 0, 0}, {0, 8, 0}, {8, 8, 0}});
  screen->EndDraw(false);
  auto* renderer = RendererOf(screen.Get());
  EXPECT_EQ(renderer->ShadersCompiled, 1);  // the colour shader, on first use
  EXPECT_EQ(screen->RenderTargetDepth(), 1);

  renderer->LoseDevice();
  EXPECT_EQ(screen->Renderer(), nullptr);
  EXPECT_FALSE(screen->IsReady());
  EXPECT_EQ(screen->RenderTargetDepth(), 0);
  EXPECT_EQ(fired, (std::vector<std::pair<int32_t, intptr_t>>{{1, 0}}));

  // The program belonged to the dropped renderer: it is made again.
  EXPECT_EQ(screen->GetShader(T3DScreen::kModeColor, {})->DeviceShader(), nullptr);
  screen->BeginDraw();
  auto* again = RendererOf(screen.Get());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ShadersCompiled, 1);  // compiled again on the step to ready
  screen->EndDraw(false);
  screen->BeginDraw();
  screen->EndDraw(false);
  EXPECT_EQ(again->ShadersCompiled, 1);  // not every frame

  // Rebuilding the renderer on the next frame fires event 1 again.
  EXPECT_EQ(fired.size(), 2u);
  // A freed event leaves the chain.
  event.Reset();
  EXPECT_EQ(screen->FirstEvent(), nullptr);
  screen->ResetRenderer();
  EXPECT_EQ(fired.size(), 2u);
}

TEST_F(ScreenTest, BeginDrawSetsUpTheFrame) {
  auto screen = MakeBoundScreen();
  screen->BeginDraw();
  auto* renderer = RendererOf(screen.Get());
  EXPECT_EQ(renderer->Scenes, 1);
  EXPECT_EQ(screen->QuadBuffer()->BatchLimit(), 2);
  EXPECT_EQ(screen->MeshBuffer()->BatchLimit(), 18);
  EXPECT_EQ(renderer->ListSizes, (std::vector<int32_t>{6, 54}));
  ASSERT_EQ(renderer->Transforms.size(), 3u);
  EXPECT_EQ(renderer->Viewports.back().Right, 64);
  EXPECT_EQ(screen->RenderTargetDepth(), 1);
  screen->EndDraw(false);
  EXPECT_TRUE(renderer->Presents.empty());
}

}  // namespace
}  // namespace tamrel::screen_test
