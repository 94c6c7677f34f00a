// The real-time show engine on an off-screen 64 x 64 GL screen, pumped by
// the test as the viewer pumps it: written shows of coloured slides, a fake
// tick as the music clock (no sound output is installed), the host's
// events recorded from the application's queue.
#include "engine/show/kxZylEngine2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base/kpTime.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"
#include "engine/draw/kx3DDrawer.h"
#include "engine/overlay/ZylThirdSlide3.h"
#include "engine/show/kxZylEngineUtils2.h"
#include "engine/show/kxZylSlideLoader2.h"
#include "engine/show/kxZylThreads.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "engine/overlay/ZylThirdSlide3.h"
#include "slides/objects/ZylActionTypes.h"
#include "slides/objects/ZylPointerRouting.h"
#include "slides/objects/kxZylObjects4.h"
#include "project/source/OpenZylProject.h"
#include "project/source/kxZylSource.h"
#include "tests/core/PumpApplication.h"
#include "tests/core/TestFolder.h"
#include "tests/engine/draw/DrawTestKit.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TKeys;
using projectfiles::TProjectWriter;
using projectfiles::TTransition;

constexpr int32_t kEngineSize = 64;
// Slide colours as the project stores them (blue-green-red) and as drawn.
constexpr int32_t kRedBGR = 0x0000FF, kGreenBGR = 0x00FF00, kBlueBGR = 0xFF0000;

std::atomic<int64_t> gTick{100000};
int64_t FakeTick() { return gTick.load(); }

// The engine with a hook inside the processing of an open.
class TTestEngine : public TZylEngine {
 public:
  using TZylEngine::TZylEngine;
  int32_t ReadScreenMode(TPoint& size) override {
    if (std::exchange(ThrowOnOpen, false)) throw std::runtime_error("no screen mode");
    if (DuringOpen) std::exchange(DuringOpen, nullptr)();
    return TZylEngine::ReadScreenMode(size);
  }
  std::function<void()> DuringOpen;
  bool ThrowOnOpen = false;
};

struct TPosition {
  int32_t Position, Length;
  bool Ended;
};

struct TAction {
  std::vector<int32_t> Values;
  UString Text;
};

struct THost {
  int Frames = 0;
  std::vector<TAction> Actions;      // event 12
  std::vector<TRef<TImage>> Shots;   // event 14
  std::vector<TPosition> Positions;
  std::vector<std::vector<int32_t>> Opened;  // event 17

  void Frame(TCustomZylEngine*) { ++Frames; }
  void Position(TCustomZylEngine*, int32_t position, int32_t length, bool ended) {
    Positions.push_back({position, length, ended});
  }
  void Event(TCustomZylEngine*, TZylEventData* event) {
    if (event->Number == TZylEngine::kShowOpenedEvent) Opened.push_back(event->Values);
    if (event->Number == TZylEngine::kActionEvent) {
      auto* text = dynamic_cast<TStrValue*>(event->Object);
      Actions.push_back({event->Values, text ? text->Text : UString()});
    }
    if (event->Number == TZylEngine::kSnapshotEvent)
      Shots.push_back(TRef<TImage>::Share(dynamic_cast<TImage*>(event->Object)));
  }
  int Ends() const {
    int n = 0;
    for (const TPosition& p : Positions) n += p.Ended ? 1 : 0;
    return n;
  }
};

// A slide of one colour, duration ms long, cut in (no transition).
projectfiles::TSlide ColourSlide(int32_t bgr, int32_t duration) {
  return {.Duration = duration,
          .Transition = TTransition{.Ref = u"quick", .Time = 0},
          .Keys = TKeys{{u"bstyle", u"1"}, {u"bcolor", IntegerToText(bgr)}}};
}

TProjectWriter ColourShow(std::initializer_list<int32_t> colours, int32_t duration = 1000) {
  TProjectWriter writer(kEngineSize, kEngineSize);
  writer.Option(u"opt_scr_full", u"0");
  for (int32_t bgr : colours) writer.Slide(ColourSlide(bgr, duration));
  return writer;
}

// A file source that holds every read of one file until the test opens
// the gate; other files are missing at once. A test opens the gate at the
// latest as it ends (TGateOpenedAtExit), so a failing test never leaves the
// loader's worker waiting.
class TGatedSource : public TFileSource {
 public:
  explicit TGatedSource(UString heldName) : fHeldName(std::move(heldName)) {}
  TRef<TStream> OpenFile(const UString& name) override {
    if (!name.ends_with(fHeldName)) return nullptr;
    std::unique_lock lock(fMutex);
    ++fWaiting;
    fChanged.notify_all();
    fChanged.wait(lock, [&] { return fOpen; });
    --fWaiting;
    ++fEnded;
    return nullptr;
  }
  int ReadsEnded() {
    std::lock_guard lock(fMutex);
    return fEnded;
  }
  bool ReadIsHeld() {
    std::lock_guard lock(fMutex);
    return fWaiting > 0;
  }
  void Open() {
    std::lock_guard lock(fMutex);
    fOpen = true;
    fChanged.notify_all();
  }

 private:
  const UString fHeldName;
  std::mutex fMutex;
  std::condition_variable fChanged;
  int fWaiting = 0;
  int fEnded = 0;
  bool fOpen = false;
};

struct TGateOpenedAtExit {
  TGatedSource* Source;
  ~TGateOpenedAtExit() { Source->Open(); }
};

class ShowEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    T3DEngine* device = Device3DInfo();
    ASSERT_NE(device, nullptr);
    fDevice = device->CreateOffscreenDevice(kEngineSize, kEngineSize);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    ASSERT_TRUE(fScreen->IsReady());
    fEngine = MakeRef<TTestEngine>(fScreen, /*paused*/ true, /*overlayFlag*/ true);
    fEngine->MusicTick = TMusicTick::Of<&FakeTick>();
    fEngine->DrawController()->SetViewport({0, 0, kEngineSize, kEngineSize});
    fEngine->OnFrame = TCustomZylEngine::TFrameHandler::Bind<&THost::Frame>(&fHost);
    fEngine->OnPosition = TCustomZylEngine::TPositionHandler::Bind<&THost::Position>(&fHost);
    fEngine->OnEvent = TCustomZylEngine::TEventHandler::Bind<&THost::Event>(&fHost);
  }
  void TearDown() override {
    fEngine.Reset();
    fScreen.Reset();
    fDevice.Reset();
  }

  void Open(TProjectWriter& writer, int32_t position = 0) {
    fEngine->OpenShow(nullptr, writer.Take(), position);
    if (T3DDrawer* drawer = fEngine->DrawController()->Drawer()) drawer->SetCaptureMode(true);
  }
  // One viewer pass: the clock moves ms, the engine paints, the host's
  // queue is handled.
  void Pass(int32_t ms = 0) {
    gTick += ms;
    fEngine->Paint(false);
    fApp->Pump();
  }
  // Passes (the clock still) until the condition holds; false after ten
  // seconds of real time.
  bool PassUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      Pass();
      if (done()) return true;
      SleepMs(5);
    }
    return false;
  }
  bool StartPlaying() {
    fEngine->SetPauseEvent(false);
    return PassUntil([&] { return fEngine->Active(); });
  }
  uint32_t CentrePixel() {
    T3DDrawer* drawer = fEngine->DrawController()->Drawer();
    if (!drawer) return 0;
    TRef<TSysBitmap> frame = NewSysDirectWrapper(kEngineSize, kEngineSize, FormatA8R8G8B8);
    if (!drawer->ReadPixels(frame.Get())) return 0;
    return PixelAt(frame.Get(), kEngineSize / 2, kEngineSize / 2);
  }

  TRef<TPumpApplication> fApp = MakeRef<TPumpApplication>();
  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
  TRef<TTestEngine> fEngine;
  THost fHost;
};

TEST_F(ShowEngine, OpeningReportsTheSizeAndDrawsTheFirstFrameWhilePaused) {
  TProjectWriter show = ColourShow({kRedBGR, kGreenBGR});
  Open(show);
  ASSERT_NE(fEngine->Source(), nullptr);
  EXPECT_EQ(fEngine->CurrentRequest(), 1);
  ASSERT_TRUE(PassUntil([&] { return fHost.Frames == 1 && CentrePixel() == kRed; })) << std::hex << CentrePixel();
  ASSERT_EQ(fHost.Opened.size(), 1u);
  EXPECT_EQ(fHost.Opened[0], (std::vector<int32_t>{kEngineSize, kEngineSize, 2}));  // a window without border
  EXPECT_FALSE(fEngine->Active());
  // No barrier while actions are off; the show's end still limits the clock.
  EXPECT_FALSE(fEngine->Barrier().Active);
  EXPECT_EQ(fEngine->NextAction().Time, TZylEngine::kNoTime);
}

// The overlay flag is the overlay's "no extras" switch: the viewer passes it
// and its preview gets no navigation panel; without it a show asking for one
// gets it.
TEST_F(ShowEngine, TheOverlayFlagLeavesOutTheNavigationPanel) {
  TProjectWriter show = ColourShow({kRedBGR});
  show.Option(u"opt_fcp", u"1");
  Open(show);
  ASSERT_NE(fEngine->Overlay(), nullptr);
  EXPECT_FALSE(fEngine->Overlay()->NavPanel);

  TRef<TTestEngine> plain = MakeRef<TTestEngine>(fScreen, /*paused*/ true, /*overlayFlag*/ false);
  TProjectWriter again = ColourShow({kRedBGR});
  again.Option(u"opt_fcp", u"1");
  plain->OpenShow(nullptr, again.Take(), 0);
  ASSERT_NE(plain->Overlay(), nullptr);
  EXPECT_TRUE(plain->Overlay()->NavPanel);
}

TEST_F(ShowEngine, PlaysTheShowReportingMovesAboveTwentyMsAndShowsTheSecondSlide) {
  TProjectWriter show = ColourShow({kRedBGR, kGreenBGR}, 2000);
  Open(show);
  ASSERT_TRUE(StartPlaying());
  ASSERT_EQ(CentrePixel(), kRed);
  bool sawGreen = false;
  for (int32_t elapsed = 0; elapsed < 4000; elapsed += 15) {
    Pass(15);
    SleepMs(1);
    const double t = fEngine->LoaderTime();
    if (t > 2100 && t < 3900 && CentrePixel() == kGreen) sawGreen = true;
  }
  EXPECT_TRUE(sawGreen);
  ASSERT_GE(fHost.Positions.size(), 2u);
  for (std::size_t i = 1; i < fHost.Positions.size(); ++i) {
    const int32_t step = fHost.Positions[i].Position - fHost.Positions[i - 1].Position;
    // Forward steps above 20 ms, or the jump back when the show repeats.
    EXPECT_TRUE(step > 20 || step < -1000) << i << ": " << step;
  }
  EXPECT_EQ(fHost.Ends(), 0);  // a repeating show never ends
}

// The loader's worker takes each new viewport size as the show's screen
// while the main thread draws with it: under ThreadSanitizer a screen
// handed over without the loader's lock shows here.
TEST_F(ShowEngine, ResizingAPlayingShowWhileFramesAreDrawnSettlesOnTheLastSize) {
  TProjectWriter show = ColourShow({kRedBGR});
  Open(show);
  ASSERT_TRUE(StartPlaying());
  const TRect viewports[] = {{0, 0, 48, 64}, {0, 0, 64, 40}, {0, 0, 30, 30}, {0, 0, kEngineSize, kEngineSize}};
  for (int32_t i = 0; i < 400; ++i) {
    fEngine->DrawController()->SetViewport(viewports[i % std::size(viewports)]);
    Pass(5);
    if (i % 8 == 0) SleepMs(1);  // lets the worker take some sizes
  }
  TZylSlideLoader* loader = fEngine->Loader();
  ASSERT_NE(loader, nullptr);
  ASSERT_TRUE(PassUntil([&] { return loader->ScreenSize().X == kEngineSize && loader->ScreenSize().Y == kEngineSize; }));
  const TRect showRect = loader->ShowRect({kEngineSize, kEngineSize});
  EXPECT_EQ(showRect.Right - showRect.Left, kEngineSize);
  EXPECT_EQ(showRect.Bottom - showRect.Top, kEngineSize);
  EXPECT_TRUE(PassUntil([&] { return CentrePixel() == kRed; })) << std::hex << CentrePixel();
  EXPECT_TRUE(fEngine->Active());
}

// The loader's worker asks whether the screen can take textures while the
// main thread makes the screen's renderer again (a window shown or moved):
// under ThreadSanitizer an unguarded answer shows here.
TEST_F(ShowEngine, TheScreenIsRemadeWhileTheLoaderPreparesSlides) {
  TProjectWriter show = ColourShow({kRedBGR, kGreenBGR, kBlueBGR, kRedBGR}, 200);
  Open(show);
  ASSERT_TRUE(StartPlaying());
  for (int32_t i = 0; i < 60; ++i) {
    fScreen->RecreateRenderer();
    Pass(20);
  }
  EXPECT_TRUE(fScreen->IsReady());
  EXPECT_TRUE(PassUntil([&] { return CentrePixel() != 0; }));
}

// A paused show moved to a position whose slides are still being made
// keeps drawing what it drew before. The slide of the new position lies
// beyond what the loader makes ahead at 0, so its picture is read only for
// the new position, and that read is held until the test has watched the
// old picture stay.
TEST_F(ShowEngine, ThePreviousPictureStaysWhileTheSlidesOfANewPositionAreNotReady) {
  TProjectWriter show = ColourShow({kRedBGR, kGreenBGR, kGreenBGR}, 2000);
  projectfiles::TSlide held = ColourSlide(kBlueBGR, 2000);
  held.Media = projectfiles::TSlideMedia{.File = u"held.png"};
  show.Slide(held);  // 6000 to 8000
  auto source = MakeRef<TGatedSource>(u"held.png");
  const TGateOpenedAtExit openAtExit{source.Get()};
  fEngine->OpenShow(MakeRef<TZylFileAccessor>(source.Get()), show.Take(), 0);
  fEngine->DrawController()->Drawer()->SetCaptureMode(true);
  const int32_t depth = TZylEngine::kLoaderDepth;
  ASSERT_TRUE(PassUntil([&] { return fEngine->Slides().Count() == depth && CentrePixel() == kRed; }));
  ASSERT_FALSE(source->ReadIsHeld());

  TDrawContainer* const before = fEngine->Slides().ItemAt(0);
  fEngine->SetPosition(6500);
  ASSERT_TRUE(PassUntil([&] { return source->ReadIsHeld(); }));
  for (int pass = 0; pass < 20; ++pass) {
    SCOPED_TRACE(pass);
    fEngine->Paint(true);
    fApp->Pump();
    ASSERT_FALSE(fEngine->HasSlidesForTime());
    // The list still holds the slides around 0: the root is given the
    // moment it last drew, so the red frame is drawn again.
    EXPECT_EQ(CentrePixel(), kRed);
    // Paused, snapshots that do not cover 6500 are dropped.
    EXPECT_EQ(fEngine->Slides().ItemAt(0), before);
    EXPECT_EQ(fEngine->Slides().Count(), depth);
  }

  source->Open();
  ASSERT_TRUE(PassUntil([&] { return fEngine->HasSlidesForTime(); }));
  // The fourth slide: its missing picture's placeholder over blue.
  EXPECT_TRUE(PassUntil([&] { return CentrePixel() != kRed && CentrePixel() != 0; })) << std::hex << CentrePixel();
}

TEST_F(ShowEngine, NonRepeatingShowsStopAtTheirLengthWithOneEndEvent) {
  for (const char16_t* mode : {u"close", u"stop", u"repeat"}) {
    SCOPED_TRACE(std::string(mode, mode + 5));
    TearDown();
    fHost = THost();
    SetUp();
    TProjectWriter show = ColourShow({kRedBGR, kGreenBGR}, 500);
    show.Option(u"opt_repeat", mode);
    Open(show);
    ASSERT_TRUE(StartPlaying());
    for (int i = 0; i < 100; ++i) {
      Pass(20);
      SleepMs(1);
    }
    const bool repeats = mode[0] == u'r';
    EXPECT_EQ(fHost.Ends(), repeats ? 0 : 1);
    if (!repeats) {
      EXPECT_EQ(fEngine->LoaderTime(), 1000);
      EXPECT_EQ(fHost.Positions.back().Position, 1000);
      EXPECT_EQ(fHost.Positions.back().Length, 1000);
    }
  }
}

// Played again from a position request, the show reports each arrival at
// its end, also when the last move it reported fell within 20 ms of it.
TEST_F(ShowEngine, EveryArrivalAtTheEndIsPostedAfterAPositionRequest) {
  TProjectWriter show = ColourShow({kRedBGR, kGreenBGR}, 500);
  show.Option(u"opt_repeat", u"stop");
  Open(show);
  for (int arrival = 1; arrival <= 3; ++arrival) {
    SCOPED_TRACE(arrival);
    // From 985 ms, reported as the request's first position, the time
    // moves 15 ms to the end: no move worth a report.
    fEngine->SetPosition(985);
    ASSERT_TRUE(StartPlaying());
    ASSERT_TRUE(PassUntil([&] { return !fHost.Positions.empty() && fHost.Positions.back().Position == 985; }));
    for (int i = 0; i < 20 && fEngine->LoaderTime() < 1000; ++i) {
      Pass(5);
      SleepMs(1);
    }
    ASSERT_EQ(fEngine->LoaderTime(), 1000);
    Pass();
    EXPECT_EQ(fHost.Ends(), arrival);
    EXPECT_EQ(fHost.Positions.back().Position, 1000);
    EXPECT_EQ(fHost.Positions.back().Length, 1000);
    fEngine->SetPauseEvent(true);
    Pass();
  }
}

TEST_F(ShowEngine, APositionRequestDuringAnOpenUpdatesThePendingOpen) {
  TProjectWriter first = ColourShow({kRedBGR, kGreenBGR});
  TProjectWriter second = ColourShow({kGreenBGR, kBlueBGR});
  TIniFile* secondDocument = second.Document();
  fEngine->DuringOpen = [&] {
    fEngine->OpenShow(nullptr, second.Take(), 0);  // request 2
    fEngine->SetPosition(1500);                    // request 3
  };
  Open(first);
  TOpenParams* pending = fEngine->PendingRequest();
  ASSERT_NE(pending, nullptr);
  EXPECT_TRUE(pending->Document);  // still an open
  EXPECT_EQ(pending->RequestNumber, 3);
  EXPECT_EQ(pending->PositionMs, 1500);
  EXPECT_EQ(fEngine->CurrentRequest(), 1);

  Pass();
  EXPECT_EQ(fEngine->PendingRequest(), nullptr);
  EXPECT_EQ(fEngine->CurrentRequest(), 3);
  EXPECT_EQ(fEngine->Source()->Document, secondDocument);
  EXPECT_EQ(fEngine->LoaderTime(), 1500);
}

TEST_F(ShowEngine, PositionEventsOfAnEarlierRequestAreNotDelivered) {
  TProjectWriter show = ColourShow({kRedBGR, kGreenBGR}, 2000);
  Open(show);
  ASSERT_TRUE(StartPlaying());
  fHost.Positions.clear();
  for (int i = 0; i < 5; ++i) {
    gTick += 50;
    fEngine->Paint(false);  // events of request 1 queue up
  }
  fEngine->SetPosition(3000);  // request 2
  fEngine->Idle();
  fApp->Pump();
  ASSERT_FALSE(fHost.Positions.empty());
  for (const TPosition& p : fHost.Positions) EXPECT_GE(p.Position, 3000);
  EXPECT_EQ(fEngine->CurrentRequest(), 2);
}

TEST_F(ShowEngine, ALostDeviceStopsTheShowAndTheFirstFrameIsReportedAgain) {
  TProjectWriter show = ColourShow({kRedBGR, kGreenBGR}, 2000);
  Open(show);
  ASSERT_TRUE(StartPlaying());
  ASSERT_TRUE(PassUntil([&] { return fHost.Frames == 1; }));
  fScreen->ResetRenderer();
  Pass(20);
  EXPECT_FALSE(fEngine->Active());  // the screen is not ready
  fScreen->BeginDraw();             // the next frame rebuilds the renderer
  fScreen->EndDraw(false);
  Pass();
  EXPECT_EQ(fHost.Frames, 2);
  EXPECT_TRUE(PassUntil([&] { return fEngine->Active(); }));
}

TEST_F(ShowEngine, OpeningWhilePausedMakesAFreshPlayerAndWhilePlayingKeepsTheOldOne) {
  TProjectWriter first = ColourShow({kRedBGR, kGreenBGR});
  Open(first);
  TZylMusicPlayer* firstPlayer = fEngine->MusicPlayer();
  ASSERT_NE(firstPlayer, nullptr);
  EXPECT_EQ(firstPlayer->Source(), fEngine->Source());

  TProjectWriter second = ColourShow({kGreenBGR});
  second.Option(u"opt_repeat", u"close");
  Open(second);  // paused: a fresh player
  TZylMusicPlayer* secondPlayer = fEngine->MusicPlayer();
  EXPECT_NE(secondPlayer, firstPlayer);
  EXPECT_EQ(secondPlayer->Source(), fEngine->Source());

  ASSERT_TRUE(StartPlaying());
  EXPECT_EQ(fEngine->Barrier().Time, 1000);
  TProjectWriter third = ColourShow({kBlueBGR, kRedBGR});
  third.Option(u"opt_repeat", u"close");
  Open(third);  // playing: the old player plays on
  EXPECT_EQ(fEngine->MusicPlayer(), secondPlayer);
  EXPECT_EQ(fEngine->Barrier().Time, 2000);  // the new show's end limits the clock
  Pass();
  EXPECT_EQ(fEngine->MusicPlayer(), secondPlayer);
  fEngine->SetPauseEvent(true);
  Pass();  // deactivated: the player of the replaced show goes
  EXPECT_FALSE(fEngine->Active());
  ASSERT_NE(fEngine->MusicPlayer(), nullptr);
  EXPECT_NE(fEngine->MusicPlayer(), secondPlayer);
  EXPECT_EQ(fEngine->MusicPlayer()->Source(), fEngine->Source());
}

TEST_F(ShowEngine, AnExceptionInsideAPassIsSwallowedAndTheEngineGoesOn) {
  TProjectWriter first = ColourShow({kRedBGR});
  TProjectWriter second = ColourShow({kBlueBGR});
  fEngine->DuringOpen = [&] {
    fEngine->OpenShow(nullptr, second.Take(), 0);  // pending until the next pass
    fEngine->ThrowOnOpen = true;
  };
  Open(first);
  ASSERT_NE(fEngine->PendingRequest(), nullptr);
  fEngine->Paint(false);  // opening the second show raises inside the pass
  EXPECT_EQ(fEngine->PendingRequest(), nullptr);
  EXPECT_EQ(fEngine->Source(), nullptr);
  EXPECT_EQ(fEngine->Loader(), nullptr);

  TProjectWriter good = ColourShow({kGreenBGR});
  Open(good);
  EXPECT_TRUE(PassUntil([&] { return CentrePixel() == kGreen; }));
}

TEST_F(ShowEngine, TheKillThreadFreesReplacedShowsWithTheirLoaderAndPlayer) {
  TProjectWriter first = ColourShow({kRedBGR, kGreenBGR});
  const TRef<TIniFile> document = TRef<TIniFile>::Share(first.Document());
  Open(first);
  ASSERT_TRUE(PassUntil([&] { return fHost.Frames == 1; }));
  EXPECT_GT(document->RefCount(), 1);
  TProjectWriter second = ColourShow({kGreenBGR});
  Open(second);
  // Loader, producer, source and music player of the first show are gone.
  EXPECT_TRUE(PassUntil([&] { return document->RefCount() == 1; })) << document->RefCount();
}

TEST_F(ShowEngine, AStoppedEngineLetsItsShowGoAndLaterRequestsTouchNothingFreed) {
  TProjectWriter show = ColourShow({kRedBGR, kGreenBGR});
  const TRef<TIniFile> document = TRef<TIniFile>::Share(show.Document());
  Open(show);
  ASSERT_TRUE(PassUntil([&] { return fHost.Frames == 1; }));
  fEngine->Stop();
  EXPECT_EQ(fEngine->Source(), nullptr);
  ASSERT_TRUE(PassUntil([&] { return document->RefCount() == 1; })) << document->RefCount();
  // The show is freed: a seek and passes after the stop find no show.
  fEngine->SetPosition(500);
  Pass(40);
  EXPECT_EQ(fEngine->Source(), nullptr);
}

TEST_F(ShowEngine, NilAndNegativeRequestsLeaveTheEngineQuiet) {
  fEngine->Open(nullptr, false, 0);
  EXPECT_EQ(fEngine->Source(), nullptr);
  EXPECT_EQ(fEngine->Loader(), nullptr);
  fEngine->SetPosition(-5);
  EXPECT_EQ(fEngine->RequestCounter(), 0);
  Pass(10);
  fEngine->Idle();
  EXPECT_EQ(fHost.Frames, 0);
  EXPECT_TRUE(fHost.Positions.empty());
}

class BadShows : public ShowEngine {
 protected:
  void SetUp() override {
    ShowEngine::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-engine-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fFolder = pattern;
  }
  void TearDown() override {
    ShowEngine::TearDown();
    std::filesystem::remove_all(fFolder);
  }
  UString PathOf(const std::string& name) { return FromFileSystemName((fFolder / name).string()); }
  TRef<TIniFile> OpenFile(const std::string& name) {
    bool newer = false, converted = false;
    return OpenProjectFile(PathOf(name), UString(), u"11.00", false, newer, converted, false);
  }
  // The good show after a bad one: opened and drawn as usual.
  void ExpectAGoodShowPlays() {
    TProjectWriter good = ColourShow({kGreenBGR});
    Open(good);
    EXPECT_TRUE(PassUntil([&] { return CentrePixel() == kGreen; })) << std::hex << CentrePixel();
  }

  std::filesystem::path fFolder;
};

TEST_F(BadShows, CutShortAndBinaryFilesOpenAsNothing) {
  TProjectWriter show = ColourShow({kRedBGR, kGreenBGR});
  ASSERT_TRUE(show.SaveTo(PathOf("whole.zyl")));
  const auto size = std::filesystem::file_size(fFolder / "whole.zyl");
  std::string whole(size, '\0');
  std::ifstream(fFolder / "whole.zyl", std::ios::binary).read(whole.data(), static_cast<std::streamsize>(size));
  // Cut inside the last object block: the block never ends.
  std::ofstream(fFolder / "short.zyl", std::ios::binary) << whole.substr(0, whole.find('\n', whole.rfind("object ")) + 1);
  std::ofstream(fFolder / "binary.zyl", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18);

  EXPECT_TRUE(OpenFile("whole.zyl"));
  for (const char* name : {"short.zyl", "binary.zyl"}) {
    const TRef<TIniFile> document = OpenFile(name);
    EXPECT_EQ(document, nullptr) << name;
  }
  EXPECT_EQ(std::filesystem::file_size(fFolder / "whole.zyl"), size);  // only read
  ExpectAGoodShowPlays();
}

TEST_F(BadShows, AShowWithoutTimesPlaysBlank) {
  TProjectWriter show = ColourShow({kRedBGR, kGreenBGR});
  IniDetachItem(IniFindSection(show.Document(), u"Times"));
  Open(show);
  ASSERT_NE(fEngine->Source(), nullptr);
  EXPECT_EQ(fEngine->Source()->SlideCount, 0);
  fEngine->SetPauseEvent(false);
  for (int i = 0; i < 20; ++i) {
    Pass(20);
    SleepMs(2);
  }
  EXPECT_EQ(fEngine->Slides().Count(), 0);
  EXPECT_EQ(fHost.Frames, 0);
  EXPECT_NE(CentrePixel(), kRed);
  fEngine->SetPauseEvent(true);
  ExpectAGoodShowPlays();
}

TEST_F(BadShows, AMissingSlideSectionShowsNoSlideForItsTime) {
  TProjectWriter show = ColourShow({kRedBGR, kBlueBGR, kGreenBGR}, 1000);
  IniDetachItem(IniFindSectionNumbered(show.Document(), u"Slide", 2));
  Open(show, 1500);
  ASSERT_TRUE(PassUntil([&] { return fEngine->HasSlidesForTime() && fHost.Frames > 0; }));
  Pass();
  const uint32_t pixel = CentrePixel();
  EXPECT_NE(pixel, kRed);
  EXPECT_NE(pixel, kBlue);
  EXPECT_NE(pixel, kGreen);
  ExpectAGoodShowPlays();
}

TEST_F(ShowEngine, ClosingDuringASlowSlideTouchesNothingFreed) {
  TProjectWriter show(kEngineSize, kEngineSize);
  show.Option(u"opt_scr_full", u"0");
  show.Slide({.Duration = 1000, .Media = projectfiles::TSlideMedia{.File = u"slow.png"}});
  show.Slide({.Duration = 1000, .Media = projectfiles::TSlideMedia{.File = u"slow2.png"}});
  auto source = MakeRef<TGatedSource>(u"slow.png");
  const TGateOpenedAtExit openAtExit{source.Get()};
  fEngine->OpenShow(MakeRef<TZylFileAccessor>(source.Get()), show.Take(), 0);
  ASSERT_TRUE(PassUntil([&] { return source->ReadIsHeld(); })) << "the loader's worker never reached the slide";
  // The read goes on a while after the clean-up began: a clean-up that did
  // not wait for the worker would end before the read does.
  std::thread opener([&] {
    SleepMs(200);
    source->Open();
  });
  fEngine.Reset();
  EXPECT_EQ(source->ReadsEnded(), 1) << "the clean-up released the controller while its worker still read";
  opener.join();
}

// --- Objects drawn ---

// A white picture half as wide as the show, placed into it over a blue
// slide, and under it a "Rectangle" as the converter writes its
// background: its colour fills its part of the frame (whole by default)
// up to the frame's edges, the slide shows elsewhere, the picture over it.
struct TRectangleCase {
  const char* Name;
  projectfiles::TKeys Keys;
  uint32_t Colour;
  TRect Area;  // pixels of the 64 x 64 frame
};
void PrintTo(const TRectangleCase& c, std::ostream* out) { *out << c.Name; }

class BackgroundRectangle : public ShowEngine, public ::testing::WithParamInterface<TRectangleCase> {};

TEST_P(BackgroundRectangle, ColoursItsPartOfTheFrameUnderThePicture) {
  const TRectangleCase& c = GetParam();
  const std::string picture = MediaFixture("engine-white-32x64.png", {"-f", "lavfi", "-i",
                                                                       "color=c=white:size=32x64", "-frames:v", "1"});
  ASSERT_FALSE(picture.empty());
  TProjectWriter show(kEngineSize, kEngineSize);
  show.Option(u"opt_scr_full", u"0");
  projectfiles::TSlide slide = ColourSlide(kBlueBGR, 1000);
  slide.Media = projectfiles::TSlideMedia{.File = Utf8ToUtf16(picture)};
  show.Slide(slide);
  TIniObject* root = GetOrCreateRootContainer(IniFindSectionNumbered(show.Document(), u"Slide", 1));
  const auto rectangle = MakeRef<TIniObject>(nullptr, u"Background", u"Rectangle");
  projectfiles::WriteKeys(rectangle.Get(), c.Keys);
  root->Insert(0, rectangle.Get());
  fEngine->OpenShow(NewDefaultAccessor(), show.Take(), 0);
  fEngine->DrawController()->Drawer()->SetCaptureMode(true);
  ASSERT_TRUE(PassUntil([&] { return CentrePixel() == kWhite; })) << std::hex << CentrePixel();

  TRef<TSysBitmap> expected = NewSysDirectWrapper(kEngineSize, kEngineSize, FormatA8R8G8B8);
  for (int32_t y = 0; y < kEngineSize; ++y)
    for (int32_t x = 0; x < kEngineSize; ++x) {
      const bool inPicture = x >= kEngineSize / 4 && x < kEngineSize * 3 / 4;
      const bool inArea = x >= c.Area.Left && x < c.Area.Right && y >= c.Area.Top && y < c.Area.Bottom;
      const uint32_t colour = inPicture ? kWhite : inArea ? c.Colour : kBlue;
      std::memcpy(expected->Row(y) + 4 * x, &colour, 4);
    }
  TRef<TSysBitmap> frame = NewSysDirectWrapper(kEngineSize, kEngineSize, FormatA8R8G8B8);
  ASSERT_TRUE(fEngine->DrawController()->Drawer()->ReadPixels(frame.Get()));
  EXPECT_TRUE(BitmapsNear(frame.Get(), expected.Get(), 1));
}

const projectfiles::TKeys kWhole{{u"Left", u"0"}, {u"Top", u"0"}, {u"Width", u"1"}, {u"Height", u"1"}};
projectfiles::TKeys ColourAnd(const char16_t* colour, projectfiles::TKeys keys) {
  keys.insert(keys.begin(), {u"Color", colour});
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, BackgroundRectangle,
    ::testing::Values(TRectangleCase{"Black", ColourAnd(u"0,0,0,255", kWhole), kBlack, {0, 0, 64, 64}},
                      TRectangleCase{"Grey", ColourAnd(u"128,128,128,255", kWhole), 0xFF808080u, {0, 0, 64, 64}},
                      TRectangleCase{"Red", ColourAnd(u"255,0,0,255", kWhole), kRed, {0, 0, 64, 64}},
                      TRectangleCase{"RedByDefaultFractions", ColourAnd(u"255,0,0,255", {}), kRed, {0, 0, 64, 64}},
                      TRectangleCase{"RedLowerHalf", ColourAnd(u"255,0,0", {{u"Top", u"0.5"}, {u"Height", u"0.5"}}),
                                     kRed, {0, 32, 64, 64}},
                      TRectangleCase{"RedLeftEighth", ColourAnd(u"255,0,0,255", {{u"Width", u"0.125"}}), kRed,
                                     {0, 0, 8, 64}}),
    [](const ::testing::TestParamInfo<TRectangleCase>& info) { return std::string(info.param.Name); });

// --- Actions, the mouse and snapshots ---

class EngineActions : public ShowEngine {
 protected:
  // Two slides; the second holds a box over its whole area that goes to
  // the third slide when clicked. [dialog_1_] is the show's halting help.
  void OpenClickableShow() {
    TProjectWriter show = ColourShow({kRedBGR});
    projectfiles::TSlide slide = ColourSlide(kGreenBGR, 1000);
    show.Slide(slide);
    TIniObject* root = GetOrCreateRootContainer(IniFindSectionNumbered(show.Document(), u"Slide", 2));
    auto box = MakeRef<TIniObject>(root, u"Clicker", u"Box");
    IniWriteString(box.Get(), u"Size", u"64,64");
    IniWriteString(box.Get(), u"Action", u"gotoslide(3)");
    IniWriteString(IniAddSection(show.Document(), u"dialog_1_"), u"help", u"1");
    Open(show, 1200);
    ASSERT_TRUE(PassUntil([&] { return fEngine->HasSlidesForTime() && fHost.Frames > 0; }));
  }
  void Mouse(uint8_t kind, int32_t buttons, uint8_t release = 0) {
    fEngine->MouseEvent(kActionNone, UString(), TZylMouse{kind, kEngineSize / 2, kEngineSize / 2, buttons, release});
  }
};

TEST_F(EngineActions, AClickOnAGoToSlideObjectClosesTheHaltingDialogAndPostsTheJump) {
  OpenClickableShow();
  fEngine->DoAction({kActionHelp, 0, UString()});
  ASSERT_TRUE(fEngine->IsDialogShown());
  TZylDialog* help = fEngine->Overlay()->TopDialog();
  ASSERT_TRUE(help->Paused);

  Mouse(kPointerPress, kMainPointerButton);
  Mouse(kPointerRelease, kMainPointerButton, 1);
  fApp->Pump();

  TZylActionInfo expected;
  ParseAction(expected, u"gotoslide(3)");
  ASSERT_EQ(fHost.Actions.size(), 1u);
  EXPECT_EQ(fHost.Actions[0].Values, (std::vector<int32_t>{kActionGotoSlide, expected.Param}));
  // The dialog fades out: closing started on it.
  EXPECT_TRUE(fEngine->Overlay()->Closing);
  // The hover after the release found the object with its action.
  EXPECT_TRUE(fEngine->HoverOnLink);
  EXPECT_FALSE(fEngine->HoverLink.empty());
  EXPECT_EQ(fEngine->Mouse().Buttons, 0);
  EXPECT_EQ(fEngine->Mouse().Release, 0);
}

TEST_F(EngineActions, CodesReachTheHostUnlessTheEngineCarriesThemOut) {
  OpenClickableShow();
  // Nothing for code 0, and no action found under a bare move.
  EXPECT_FALSE(fEngine->DoAction({kActionNone, 0, UString()}));
  Mouse(kPointerMove, 0);
  // Close without a dialog, a text action, the exit: all to the host.
  EXPECT_TRUE(fEngine->DoAction({kActionCloseDialog, 0, UString()}));
  fEngine->MouseEvent(kActionOpenWebsite, u"https://example.org", TZylMouse{kPointerMove, -10, -10, 0, 0});
  EXPECT_TRUE(fEngine->DoAction({kActionExit, 0, UString()}));
  // A named dialog that the show does not have opens nothing and posts nothing.
  EXPECT_TRUE(fEngine->DoAction({kActionOpenDialog, 0, u"Nowhere"}));
  EXPECT_FALSE(fEngine->IsDialogShown());
  fApp->Pump();
  ASSERT_EQ(fHost.Actions.size(), 3u);
  EXPECT_EQ(fHost.Actions[0].Values, (std::vector<int32_t>{kActionCloseDialog, 0}));
  EXPECT_EQ(fHost.Actions[1].Values, (std::vector<int32_t>{kActionOpenWebsite, 0}));
  EXPECT_EQ(fHost.Actions[1].Text, u"https://example.org");
  EXPECT_EQ(fHost.Actions[2].Values, (std::vector<int32_t>{kActionExit, 0}));

  // With the help dialog open, close acts on the overlay instead.
  fEngine->PostMessage(TZylEngine::kHelpMessage, nullptr);
  Pass();
  ASSERT_TRUE(fEngine->IsDialogShown());
  EXPECT_TRUE(fEngine->DoAction({kActionCloseDialog, 0, UString()}));
  fApp->Pump();
  EXPECT_EQ(fHost.Actions.size(), 3u);
  EXPECT_TRUE(fEngine->Overlay()->Closing);
}

TEST_F(EngineActions, TheOverlaySeeksOnlyWhenTheTimeChangesOrAfterARelease) {
  OpenClickableShow();
  const int32_t before = fEngine->RequestCounter();
  fEngine->OverlaySeek(400.4);
  EXPECT_EQ(fEngine->RequestCounter(), before + 1);
  fEngine->OverlaySeek(400.4);
  EXPECT_EQ(fEngine->RequestCounter(), before + 1);
  Mouse(kPointerRelease, kMainPointerButton, 1);
  EXPECT_EQ(fEngine->LastOverlaySeek(), -1);
  fEngine->OverlaySeek(400.4);
  EXPECT_EQ(fEngine->RequestCounter(), before + 2);
  ASSERT_TRUE(PassUntil([&] { return fEngine->LoaderTime() == 400; }));

  fEngine->OverlayVolume(0.25f);
  EXPECT_EQ(fEngine->Volume, 0.25f);
  fEngine->OverlayTogglePause();
  EXPECT_TRUE(fEngine->IsPlaying());
}

TEST_F(EngineActions, ASnapshotIsTheFrameReadBack) {
  TProjectWriter show = ColourShow({kRedBGR, kBlueBGR});
  Open(show, 1500);
  ASSERT_TRUE(PassUntil([&] { return CentrePixel() == kBlue; }));
  fEngine->PostMessage(TZylEngine::kSnapshotMessage, nullptr);
  ASSERT_TRUE(PassUntil([&] { return !fHost.Shots.empty(); }));
  TImage* shot = fHost.Shots[0].Get();
  ASSERT_NE(shot, nullptr);
  TBitmap* pixels = shot->GetBitmap();
  ASSERT_NE(pixels, nullptr);

  Pass();
  TRef<TSysBitmap> frame = NewSysDirectWrapper(kEngineSize, kEngineSize, FormatA8R8G8B8);
  ASSERT_TRUE(fEngine->DrawController()->Drawer()->ReadPixels(frame.Get()));
  for (const TPoint p : {TPoint{0, 0}, TPoint{kEngineSize / 2, kEngineSize / 2}, TPoint{kEngineSize - 1, kEngineSize - 1}})
    EXPECT_EQ(PixelAt(pixels, p.X, p.Y), PixelAt(frame.Get(), p.X, p.Y)) << p.X << "," << p.Y;
  // The drawer's read-back mode is as the test left it.
  EXPECT_TRUE(fEngine->DrawController()->Drawer()->CaptureMode());
}

TEST_F(EngineActions, QueriesWithoutCallersAnswerFromTheEngineState) {
  OpenClickableShow();
  EXPECT_FALSE(fEngine->IsButtonDown());
  Mouse(kPointerMove, 0);
  EXPECT_TRUE(fEngine->HasHoverLink());  // over the box
  EXPECT_FALSE(fEngine->IsButtonDown());
  const TDrawContainer* first = fEngine->Slides().ItemAt(0);
  EXPECT_EQ(TZylEngine::FormatSpan(first),
            IntegerToText(static_cast<int64_t>(first->Timing.Start)) + u"-" +
                IntegerToText(static_cast<int64_t>(first->Timing.EndTime())));
  EXPECT_FALSE(fEngine->IsDialogShown());
  fEngine->MouseEvent(kActionNone, UString(), TZylMouse{kPointerMove, -10, -10, 0, 0});
  EXPECT_FALSE(fEngine->HasHoverLink());  // outside the show
}

}  // namespace
}  // namespace tamrel
