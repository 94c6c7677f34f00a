// The preview panel over the real show engine: written two-slide shows
// played with the fake platform's clock as the only play clock, the panel's
// bar following the engine's position reports and the user's actions
// reaching the engine; the time texts; the one-slide project of a single
// file, made from a real clip; the converter's projects of real clips,
// played to their end and drawn in the output's frame.
#include "app/panels/kxVCViewerPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "app/presets/kxVideoConverterBuilder.h"
#include "app/presets/kxVideoPreset.h"
#include "controls/media/kxFrameMediaControls.h"
#include "core/files/linuxFolders.h"
#include "core/base/kpTime.h"
#include "core/time/kxClock.h"
#include "core/text/kxUTF8.h"
#include "engine/draw/kx3DDrawer.h"
#include "engine/music/kxZylMusicPlayer2.h"
#include "engine/show/kxPlayAnimator.h"
#include "engine/show/kxZylEngineUtils2.h"
#include "engine/viewer/kxFrameShowViewer.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/audio/kxMusicPlayer.h"
#include "media/video/kxVideoSource.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/core/TextHelpers.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/app/panels/OffscreenGpuSurfaces.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/projectfiles/ProjectWriter.h"
#include "gpu/device/Device3D.h"
#include "gpu/drawer/Dev3DDrawer.h"
#include "gpu/screen/Screen3D.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawform/kxDrawForm.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {
namespace {

using projectfiles::TProjectWriter;
using projectfiles::TTransition;

// Two coloured slides sharing the length; the show closes at its end.
TRef<TIniFile> TwoSlideShow(int32_t lengthMs) {
  TProjectWriter show(64, 64);
  show.Option(u"opt_scr_full", u"0");
  show.Option(u"opt_repeat", u"Close");
  for (int32_t bgr : {0x0000FF, 0xFF0000})
    show.Slide({.Duration = lengthMs / 2,
                .Transition = TTransition{.Ref = u"quick", .Time = 0},
                .Keys = {{u"bstyle", u"1"}, {u"bcolor", IntegerToText(bgr)}}});
  return show.Take();
}

UString Clip(const std::string& name, int seconds) {
  return Utf8ToUtf16(MediaFixture(name, [&] {
    std::vector<std::string> args = TestPattern(160, 120, seconds);
    for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"})
      args.push_back(option);
    return args;
  }()));
}


// A clip of one colour, 25 frames per second.
UString SolidClip(const std::string& name, const std::string& colour, int width, int height, int seconds) {
  const std::string source =
      "color=c=" + colour + ":size=" + std::to_string(width) + "x" + std::to_string(height) +
      ":rate=25:duration=" + std::to_string(seconds);
  return Utf8ToUtf16(MediaFixture(
      name, {"-f", "lavfi", "-i", source, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
}

// The project the converter previews for one clip: the shipped preset with
// the given property values, its defaults elsewhere.
TRef<TIniFile> ConverterProject(const UString& clip,
                                std::initializer_list<std::pair<const char16_t*, const char16_t*>> values) {
  TRef<TZYLVideoPreset> preset = LoadPresetPackage(u"Main", PlatformProgramFolders().Resources + u"/PresetList/");
  if (!preset) return nullptr;
  for (const auto& [path, value] : values) {
    TVCPropItem* prop = preset->FindProp(path);
    if (!prop) return nullptr;
    prop->SetValue(value);
  }
  TRef<TStringList> files = MakeRef<TStringList>();
  files->AppendString(clip);
  return MakeRef<TVideoConvertBuilder>(files.Get())->Build(preset.Get(), -1, 2147483647);
}

struct TRgb {
  int R, G, B;
};

// The first frame's top-left pixel as the ffmpeg tool decodes it, turned
// to red, green and blue as a standard-definition clip is shown (BT.601,
// limited range).
TRgb SourceColour(const UString& clip) {
  const std::vector<uint8_t> planes = ToolFrames(Utf16ToUtf8(clip));
  if (planes.empty()) return {-1, -1, -1};
  TVideoParams params;
  GetVideoParams(params, clip);
  const size_t lumaSize = static_cast<size_t>(params.Size.X) * params.Size.Y;
  const double y = 1.164 * (planes[0] - 16);
  const double u = planes[lumaSize] - 128.0, v = planes[lumaSize + lumaSize / 4] - 128.0;
  auto channel = [](double value) { return std::clamp(static_cast<int>(std::lround(value)), 0, 255); };
  return {channel(y + 1.596 * v), channel(y - 0.392 * u - 0.813 * v), channel(y + 2.017 * u)};
}

TRgb PixelOf(TBitmap* frame, int32_t x, int32_t y) {
  TFColorA pixel{};
  frame->ReadRow32(std::span<TFColorA>(&pixel, 1), 0, x, y, 1);
  return {pixel.R, pixel.G, pixel.B};
}

// Each channel within the tolerance of the expected one.
::testing::AssertionResult Near(TRgb actual, TRgb expected, int tolerance) {
  if (std::abs(actual.R - expected.R) <= tolerance && std::abs(actual.G - expected.G) <= tolerance &&
      std::abs(actual.B - expected.B) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "rgb(" << actual.R << ", " << actual.G << ", " << actual.B
                                       << ") where rgb(" << expected.R << ", " << expected.G << ", " << expected.B
                                       << ") was expected";
}

void SendMouse(TFrameControl* control, uint8_t kind, int32_t x, int32_t y) {
  auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
  mouse->Kind = kind;
  mouse->Button = kMouseButtonLeft;
  mouse->Pos = {x, y};
  control->MouseEvent(mouse.Get());
}

// The 2 s clip whole and trimmed: the converter's trim keys and where its
// show ends.
struct TTrimCase {
  const char* Name;
  const char16_t* Start;
  const char16_t* Duration;
  int32_t End;
};
constexpr TTrimCase kTrimCases[] = {{"whole clip", u"0", u"", 2000}, {"trimmed", u"500", u"1200", 1200}};

class ViewerPanel : public ::testing::Test {
protected:
  void SetUp() override {
    // No sound output: a device's clock would be the play clock's master,
    // and the dummy device plays in real time, pulling the show along by
    // the wall clock however slowly the passes run.
    fMusicPlayerFactory = std::exchange(MusicPlayerFactory, TMusicPlayerFactory());
    // The animator's loop would spin inside the pump: it ticks from the
    // (fake) timers instead, and the test runs the engine's passes.
    fUseTimer = std::exchange(TPlayAnimator::UseTimer, true);
    ASSERT_TRUE(Surfaces.Device) << "no off-screen GL device";
    MakePanel(0);
  }
  void TearDown() override {
    Panel.Reset();
    Owner.Reset();
    Platform.App->Pump();
    ClearDefaultFormColor();
    ReleasePendingHandlers();
    TPlayAnimator::UseTimer = fUseTimer;
    MusicPlayerFactory = fMusicPlayerFactory;
  }
  void MakePanel(uint8_t theme) {
    Panel.Reset();
    Owner.Reset();
    Platform.App->Pump();
    Owner = CreateFormServicesThemed(theme, kWindowKindDefault, false);
    ASSERT_TRUE(Owner);
    Owner->SetFreeOnClose(false);
    Owner->SetBounds({0, 0}, {640, 400});
    Owner->Show();
    Panel = NewVCViewerPanel(Owner->RootControl());
    ASSERT_TRUE(Panel);
    Panel->SetBoundsRect({0, 0, 640, 400});
  }
  TFrameShowViewer* Viewer() { return Panel->Viewer(); }
  // One viewer pass: the play clock moves, the engine runs, posted
  // reports arrive.
  void Pass(int32_t ms = 0) {
    Platform.Clock.Advance(ms);
    if (TZylEngine* engine = Viewer()->Engine()) engine->Paint(false);
    Platform.App->Pump();
  }
  bool PassUntil(const std::function<bool()>& done, int passes = 2000) {
    for (int i = 0; i < passes; ++i) {
      Pass();
      if (done()) return true;
      SleepMs(5);
    }
    return false;
  }
  // The engine's music player keeps the show's time; without a tick of
  // its own it reads the wall clock, which runs on however slowly the
  // passes go (a sanitizer build's run past the show's end).
  void UseFakePlayClock() {
    Panel->GetViewer()->EnsureEngine();
    Viewer()->Engine()->MusicTick = TMusicTick::Of<&ClockMs>();
  }
  void Load(int32_t lengthMs, int32_t startMs, bool stopped) {
    UseFakePlayClock();
    TRef<TIniFile> show = TwoSlideShow(lengthMs);
    Panel->LoadProject(nullptr, show.Get(), startMs, stopped);
    ASSERT_TRUE(Panel->Loaded());
    ASSERT_TRUE(PassUntil([&] { return Viewer()->Duration == lengthMs && Panel->CurrentPosition() == startMs; }))
        << Viewer()->Duration << " " << Panel->CurrentPosition();
  }
  // The show runs: the engine is active and its music player's clock is
  // on. The player switches its clock on its own thread some time after
  // the engine asked, and until then the clock goes on as it was: moved in
  // that time, it would carry a show that stopped (for its slides, or at
  // a barrier) on towards its end.
  bool ShowRuns() {
    TZylEngine* engine = Viewer()->Engine();
    TZylMusicPlayer* player = engine ? engine->MusicPlayer() : nullptr;
    return engine && engine->Active() && player && player->Playing();
  }
  // Plays on until the position reached at least ms, moving the clock only
  // while the show runs, one step at a time, each step's report awaited
  // before the next.
  bool PlayTo(int32_t ms) {
    while (Panel->CurrentPosition() < ms && !Panel->IsStopped()) {
      if (!PassUntil([&] { return ShowRuns() || Panel->IsStopped(); })) break;
      if (Panel->IsStopped()) break;
      const int32_t before = Panel->CurrentPosition();
      Pass(100);
      if (!PassUntil([&] { return Panel->CurrentPosition() != before || !ShowRuns(); })) break;
    }
    EXPECT_GE(Panel->CurrentPosition(), ms) << "stalled";
    return Panel->CurrentPosition() >= ms;
  }
  // Loads the clip's converter project trimmed as the case says on the play
  // clock and plays it to its end, where the panel stops. The caller keeps
  // the project for the panel.
  void PlayTrimmedToTheEnd(const UString& clip, const TTrimCase& c, TRef<TIniFile>& project) {
    project = ConverterProject(clip, {{u"Trimming:StartTime", c.Start}, {u"Trimming:Duration", c.Duration}});
    ASSERT_TRUE(project);
    UseFakePlayClock();
    Panel->LoadProject(DefaultAccessor(), project.Get(), 0, false);
    ASSERT_TRUE(Panel->Loaded());
    ASSERT_TRUE(PassUntil([&] { return Viewer()->Duration == c.End; })) << Viewer()->Duration;
    ASSERT_TRUE(PlayTo(c.End));
    ASSERT_TRUE(PassUntil([&] { return Panel->IsStopped(); }));
    ASSERT_EQ(Panel->CurrentPosition(), c.End);
  }
  // A pass that moves the clock by ms only while the show runs.
  void PassWhileRunning(int32_t ms) {
    if (ShowRuns()) {
      Pass(ms);
    } else {
      Pass();
      SleepMs(2);
    }
  }
  // Plays on to the show's end at end ms and returns the last move the
  // engine reported short of it. By 200 ms steps to 250 ms before the end;
  // there the clock holds until the smoothed play time has caught up with
  // it and forgotten how it moved, then goes on by stepMs a pass. The engine
  // reports moves of more than 20 ms only, so the step decides whether the
  // arrival at the end is such a move or the last one fell a few ms short.
  int32_t PlayToTheEnd(int32_t end, int32_t stepMs) {
    for (int i = 0; i < 2000 && Viewer()->Engine()->LoaderTime() < end - 250 && !Panel->IsStopped(); ++i)
      PassWhileRunning(200);
    for (int i = 0; i < 34; ++i) Pass();
    int32_t lastMove = Panel->CurrentPosition();
    for (int i = 0; i < 1000 && !Panel->IsStopped(); ++i) {
      if (Panel->CurrentPosition() < end) lastMove = Panel->CurrentPosition();
      PassWhileRunning(stepMs);
    }
    return lastMove;
  }
  // The form's picture as the viewer's engine drew it last (its drawer
  // keeps finished frames for reading once CaptureFrames ran).
  void CaptureFrames() {
    if (T3DDrawer* drawer = Viewer()->Engine()->DrawController()->Drawer()) drawer->SetCaptureMode(true);
  }
  TRef<TSysBitmap> Picture() {
    T3DDrawer* drawer = Viewer()->Engine()->DrawController()->Drawer();
    TRef<TSysBitmap> frame = NewSysDirectWrapper(Owner->RootControl()->Width(), Owner->RootControl()->Height(),
                                                 FormatA8R8G8B8);
    if (!drawer || !drawer->ReadPixels(frame.Get())) return nullptr;
    return frame;
  }
  std::string TimeText() { return Narrow(Panel->TimeCaption()->Text()); }
  std::string DurationText() { return Narrow(Panel->DurationCaption()->Text()); }
  bool BarControlsVisible() {
    for (TFrameControl* control :
         {static_cast<TFrameControl*>(Panel->PlayButton()), static_cast<TFrameControl*>(Panel->StopButton()),
          static_cast<TFrameControl*>(Panel->TimeCaption()), static_cast<TFrameControl*>(Panel->PositionSlider()),
          static_cast<TFrameControl*>(Panel->DurationCaption())})
      if (!control->IsVisible()) return false;
    return true;
  }

  TFakePlatform Platform;
  TOffscreenGpuSurfaces Surfaces{640, 400};
  TRef<TFormServices> Owner;
  TRef<TVCViewerPanel> Panel;
  bool fUseTimer = false;
  TMusicPlayerFactory fMusicPlayerFactory;
};

TEST(ViewerTimeTexts, MinutesUpToAnHourThenHours) {
  struct TCase {
    int32_t Seconds;
    const char* Text;
  };
  for (const TCase& c : {TCase{0, "00:00"}, TCase{65, "01:05"}, TCase{599, "09:59"}, TCase{3599, "59:59"},
                         TCase{3600, "60:00"}, TCase{3601, "1:00:01"}, TCase{36061, "10:01:01"}})
    EXPECT_EQ(Narrow(ViewerSecondsText(c.Seconds)), c.Text) << c.Seconds;
  struct TMsCase {
    int32_t Ms;
    const char* Text;
  };
  for (const TMsCase& c : {TMsCase{0, "00:00.000"}, TMsCase{65007, "01:05.007"}, TMsCase{999, "00:00.999"},
                           TMsCase{3600500, "60:00.500"}, TMsCase{3601020, "1:00:01.020"}})
    EXPECT_EQ(Narrow(ViewerMillisecondsText(c.Ms)), c.Text) << c.Ms;
}

TEST_F(ViewerPanel, ABarWithoutAShowHidesItsControlsAndReadsZero) {
  // Made, the bar shows the creation texts until the first update.
  EXPECT_FALSE(Panel->Loaded());
  EXPECT_EQ(Panel->BottomBar()->Height(), 40);
  EXPECT_EQ(Panel->BottomBar()->GetPosition().Y, 360);
  EXPECT_EQ(Viewer()->Height(), 360);
  EXPECT_EQ(Viewer()->Width(), 640);
  // A show without slides loads but has no duration: nothing to divide by.
  auto empty = MakeRef<TIniFile>();
  Panel->LoadProject(nullptr, empty.Get(), 0, true);
  for (int i = 0; i < 20; ++i) Pass(50);
  EXPECT_EQ(Viewer()->Duration, 0);
  EXPECT_FALSE(BarControlsVisible());
  EXPECT_EQ(TimeText(), "00:00.000");
  EXPECT_EQ(DurationText(), "00:00");
}

TEST_F(ViewerPanel, ALoadedStoppedShowReadsItsStartAndDurationWithThePlayGlyph) {
  Load(65000, 0, true);
  EXPECT_EQ(TimeText(), "00:00.000");
  EXPECT_EQ(DurationText(), "01:05");
  EXPECT_TRUE(BarControlsVisible());
  EXPECT_TRUE(Panel->IsStopped());
  EXPECT_EQ(Panel->PlayButton()->Glyph(), kMediaGlyphPlay);
  EXPECT_TRUE(Viewer()->Paused());
  EXPECT_EQ(Panel->StartPosition(), 0);
}

TEST_F(ViewerPanel, TheBarIsLaidOutLeftToRightAndCentredVertically) {
  Load(65000, 0, true);
  TFrameControl* play = Panel->PlayButton();
  TFrameControl* stop = Panel->StopButton();
  TFrameCaption* time = Panel->TimeCaption();
  TFrameControl* slider = Panel->PositionSlider();
  TFrameCaption* duration = Panel->DurationCaption();
  // The media buttons keep their glyph strip's frame, whatever is asked.
  const int32_t buttonWidth = play->Width();
  EXPECT_GT(buttonWidth, 0);
  EXPECT_EQ(stop->Width(), buttonWidth);
  EXPECT_EQ(play->GetPosition().X, 10);
  EXPECT_EQ(play->GetPosition().Y, (40 - play->Height()) / 2);
  EXPECT_EQ(stop->GetPosition().Y, (40 - stop->Height()) / 2);
  EXPECT_EQ(stop->GetPosition().X, 10 + buttonWidth + 3);
  EXPECT_EQ(time->GetPosition().X, 10 + buttonWidth + 3 + buttonWidth + 10);
  EXPECT_EQ(time->GetPosition().Y, (40 - time->Height()) / 2);
  EXPECT_EQ(time->Width(), time->GetWidth());
  EXPECT_EQ(duration->Width(), duration->GetWidth());
  EXPECT_EQ(duration->GetPosition().X, 640 - 10 - duration->Width());
  EXPECT_EQ(slider->GetPosition().X, time->GetPosition().X + time->Width() + 10);
  EXPECT_EQ(slider->GetPosition().X + slider->Width(), duration->GetPosition().X - 6);
  EXPECT_EQ(slider->GetPosition().Y, (40 - slider->Height()) / 2);
  // A longer time text widens its caption and moves the slider.
  const int32_t before = time->Width();
  Load(4000 * 1000, 0, true);
  EXPECT_EQ(DurationText(), "1:06:40");
  EXPECT_GT(duration->Width(), 0);
  EXPECT_EQ(duration->GetPosition().X, 640 - 10 - duration->Width());
  EXPECT_EQ(slider->GetPosition().X + slider->Width(), duration->GetPosition().X - 6);
  EXPECT_EQ(time->Width(), before);
}

TEST_F(ViewerPanel, DraggingTheSliderSeeksPausedAndResumesOnlyAShowThatPlayed) {
  for (const bool played : {false, true}) {
    SCOPED_TRACE(played ? "playing" : "stopped");
    Load(10000, 0, !played);
    TFrameMediaTracker* slider = Panel->PositionSlider();
    // An even width puts the middle pixel at exactly half the travel.
    if (slider->Width() % 2 != 0) Panel->SetSize(641, 400);
    ASSERT_EQ(slider->Width() % 2, 0);
    const int32_t middle = slider->Width() / 2;
    SendMouse(slider, kxDrawFrameUtils::kMouseDown, middle, slider->Height() / 2);
    EXPECT_TRUE(slider->Dragging());
    EXPECT_FLOAT_EQ(slider->Position(), 0.5f);
    EXPECT_EQ(Viewer()->Engine()->LoaderTime(), 5000);
    EXPECT_TRUE(Viewer()->Paused());
    ASSERT_TRUE(PassUntil([&] { return Panel->CurrentPosition() == 5000; }));
    EXPECT_EQ(TimeText(), "00:05.000");
    // The glyph stays while the thumb is held.
    EXPECT_EQ(Panel->IsStopped(), !played);
    SendMouse(slider, kxDrawFrameUtils::kMouseUp, middle, slider->Height() / 2);
    EXPECT_FALSE(slider->Dragging());
    EXPECT_EQ(Viewer()->Paused(), !played);
    EXPECT_EQ(Panel->IsStopped(), !played);
    if (played) {
      ASSERT_TRUE(PlayTo(6000));
    }
  }
}

TEST_F(ViewerPanel, StopAfterPlayingReturnsToTheStartPausedAndKeepsIt) {
  Load(10000, 2000, false);
  EXPECT_FALSE(Panel->IsStopped());
  EXPECT_FALSE(Viewer()->Paused());
  ASSERT_TRUE(PlayTo(3500));
  Panel->PressStop();
  EXPECT_EQ(Viewer()->Engine()->LoaderTime(), 2000);
  EXPECT_TRUE(Viewer()->Paused());
  EXPECT_TRUE(Panel->IsStopped());
  EXPECT_EQ(Panel->StartPosition(), 2000);
  ASSERT_TRUE(PassUntil([&] { return Panel->CurrentPosition() == 2000; }));
  EXPECT_EQ(TimeText(), "00:02.000");
  // Played again and stopped again, it returns to 2 s once more.
  Panel->PlayButton()->Click();
  ASSERT_TRUE(PlayTo(4000));
  Panel->PressStop();
  EXPECT_EQ(Viewer()->Engine()->LoaderTime(), 2000);
  EXPECT_EQ(Panel->StartPosition(), 2000);
  // A show loaded stopped starts from its own start, not from where the
  // previous one was, before its first report arrives.
  TRef<TIniFile> next = TwoSlideShow(10000);
  Panel->LoadProject(nullptr, next.Get(), 5000, true);
  EXPECT_EQ(Panel->StartPosition(), 5000);
  Panel->PressStop();
  EXPECT_EQ(Viewer()->Engine()->LoaderTime(), 5000);
}

TEST_F(ViewerPanel, TheEndStopsWithThePlayGlyphAndTheEndAsStart) {
  Load(2000, 0, false);
  ASSERT_TRUE(PlayTo(2000));
  ASSERT_TRUE(PassUntil([&] { return Panel->IsStopped(); }));
  EXPECT_EQ(Panel->CurrentPosition(), 2000);
  EXPECT_TRUE(Viewer()->Paused());
  EXPECT_EQ(Panel->StartPosition(), 2000);
  EXPECT_EQ(TimeText(), "00:02.000");
  EXPECT_FLOAT_EQ(Panel->PositionSlider()->Position(), 1.0f);
}

TEST_F(ViewerPanel, ClickingTheTimeJumpsToTheStartKeepingThePlayState) {
  for (const bool played : {true, false}) {
    SCOPED_TRACE(played ? "playing" : "stopped");
    Load(10000, 3000, !played);
    Panel->TimeCaption()->Click();
    EXPECT_EQ(Viewer()->Engine()->LoaderTime(), 0);
    EXPECT_EQ(Viewer()->Paused(), !played);
    EXPECT_EQ(Panel->IsStopped(), !played);
    ASSERT_TRUE(PassUntil([&] { return Panel->CurrentPosition() < 3000; }));
    if (played) {
      EXPECT_TRUE(PlayTo(500));
      EXPECT_FALSE(Panel->IsStopped());
    }
  }
}

TEST_F(ViewerPanel, ThePlayButtonAndAPressOnTheViewerToggle) {
  Load(10000, 0, true);
  struct TCase {
    const char* Action;
    std::function<void()> Run;
  };
  const TCase actions[] = {
      {"play button", [&] { Panel->PlayButton()->Click(); }},
      {"press on the viewer", [&] { SendMouse(Viewer(), kxDrawFrameUtils::kMouseDown, 100, 100); }},
  };
  for (const TCase& c : actions) {
    SCOPED_TRACE(c.Action);
    c.Run();
    EXPECT_FALSE(Panel->IsStopped());
    EXPECT_FALSE(Viewer()->Paused());
    EXPECT_EQ(Panel->PlayButton()->Glyph(), kMediaGlyphPause);
    ASSERT_TRUE(PlayTo(Panel->CurrentPosition() + 300));
    c.Run();
    EXPECT_TRUE(Panel->IsStopped());
    EXPECT_TRUE(Viewer()->Paused());
    // Pausing is no stop: the start position stays where it was.
    EXPECT_EQ(Panel->StartPosition(), Panel->CurrentPosition());
  }
}

TEST_F(ViewerPanel, TheViewerBackgroundIsTheTextBackgroundWhenDarkElseLightGrey) {
  ASSERT_FALSE(Panel->GetStyles()->IsDarkTheme());
  EXPECT_EQ(Viewer()->BackColor(), 0xDCDCDCu);
  MakePanel(1);
  TControlStyles* styles = Panel->GetStyles();
  ASSERT_TRUE(styles->IsDarkTheme());
  EXPECT_EQ(Viewer()->BackColor(), StripColorAlpha(styles->TextBackground));
  EXPECT_NE(Viewer()->BackColor(), 0xDCDCDCu);
}

TEST_F(ViewerPanel, PreviewingAFileFillsTheOneSlideProjectAndLoadsItStopped) {
  const UString threeSeconds = Clip("viewer-panel-3s.mp4", 3);
  const UString twoSeconds = Clip("viewer-panel-2s.mp4", 2);
  ASSERT_FALSE(threeSeconds.empty());
  ASSERT_FALSE(twoSeconds.empty());
  Panel->PreviewFile(threeSeconds);
  TIniFile* document = Panel->SingleFileDocument();
  ASSERT_NE(document, nullptr);
  TIniList* slide = IniFindSection(document, u"Slide1");
  ASSERT_NE(slide, nullptr);
  EXPECT_TRUE(IniReadString(slide, u"SlideID", UString()) == u"\u0421\u043B\u0430\u0439\u0434");
  TIniObject* video = IniFindObject(IniFindObject(slide, u"Container"), u"MainVideo");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(IniReadString(video, u"FileName", UString()), threeSeconds);
  EXPECT_EQ(Narrow(IniReadString(video, u"Duration", UString())), "3000");
  EXPECT_EQ(Narrow(IniReadSectionString(document, u"Times", u"opt_synchpos1", UString())), "3000");
  EXPECT_EQ(Narrow(IniReadSectionString(document, u"Main", u"opt_repeat", UString())), "Close");
  EXPECT_TRUE(Panel->Loaded());
  EXPECT_TRUE(Panel->IsStopped());
  ASSERT_TRUE(PassUntil([&] { return Viewer()->Duration == 3000; }));
  EXPECT_EQ(DurationText(), "00:03");

  // The next file changes the same document in place.
  Panel->PreviewFile(twoSeconds);
  EXPECT_EQ(Panel->SingleFileDocument(), document);
  EXPECT_EQ(IniReadString(video, u"FileName", UString()), twoSeconds);
  EXPECT_EQ(Narrow(IniReadString(video, u"Duration", UString())), "2000");
  EXPECT_EQ(Narrow(IniReadSectionString(document, u"Times", u"opt_synchpos1", UString())), "2000");
}

TEST_F(ViewerPanel, AFileWhoseParametersCannotBeReadIsNotPreviewed) {
  EXPECT_THROW(Panel->PreviewFile(u"/no/such/folder/clip.mp4"), EPreviewFileError);
  EXPECT_FALSE(Panel->Loaded());
  EXPECT_EQ(Viewer()->Engine(), nullptr);
}


// The converter's project of a clip repeats unless it says otherwise, as
// the shipped preset's does; the preview still plays it once, as the
// conversion renders it, and stops at the clip's end or the trim's.
TEST_F(ViewerPanel, AConvertersClipPlaysToItsEndOrItsTrimsEndAndStopsThere) {
  const UString clip = Clip("viewer-panel-2s.mp4", 2);
  ASSERT_FALSE(clip.empty());
  for (const TTrimCase& c : kTrimCases) {
    SCOPED_TRACE(c.Name);
    TRef<TIniFile> project =
        ConverterProject(clip, {{u"Trimming:StartTime", c.Start}, {u"Trimming:Duration", c.Duration}});
    ASSERT_TRUE(project);
    Panel->LoadProject(DefaultAccessor(), project.Get(), 0, false);
    ASSERT_TRUE(Panel->Loaded());
    ASSERT_TRUE(PassUntil([&] { return Viewer()->Duration == c.End; })) << Viewer()->Duration;
    EXPECT_FALSE(Panel->IsStopped());
    // Played on until it stops; no report goes past the end on the way.
    for (int i = 0; i < 4000 && !Panel->IsStopped(); ++i) {
      Pass(100);
      ASSERT_LE(Panel->CurrentPosition(), c.End);
      SleepMs(5);
    }
    ASSERT_TRUE(Panel->IsStopped()) << "still playing at " << Panel->CurrentPosition();
    EXPECT_EQ(Panel->CurrentPosition(), c.End);
    EXPECT_EQ(Viewer()->Engine()->LoaderTime(), c.End);
    EXPECT_TRUE(Viewer()->Paused());
    EXPECT_EQ(Panel->PlayButton()->Glyph(), kMediaGlyphPlay);
    EXPECT_EQ(TimeText(), Narrow(ViewerMillisecondsText(c.End)));
    EXPECT_EQ(DurationText(), Narrow(ViewerSecondsText(c.End / 1000)));
    EXPECT_FLOAT_EQ(Panel->PositionSlider()->Position(), 1.0f);
    EXPECT_EQ(Panel->StartPosition(), c.End);
  }
}

// A converter's clip played to its end stands there; Play, by the button
// or by a press on the viewer, plays it again from the show's start (for a
// trimmed clip that is the trim's start), and Stop then returns there.
TEST_F(ViewerPanel, PlayAtTheEndPlaysAgainFromTheStart) {
  const UString clip = Clip("viewer-panel-2s.mp4", 2);
  ASSERT_FALSE(clip.empty());
  struct TAction {
    const char* Name;
    std::function<void()> Run;
  };
  const TAction actions[] = {
      {"play button", [&] { Panel->PlayButton()->Click(); }},
      {"press on the viewer", [&] { SendMouse(Viewer(), kxDrawFrameUtils::kMouseDown, 100, 100); }},
  };
  for (const TTrimCase& c : kTrimCases)
    for (const TAction& action : actions) {
      SCOPED_TRACE(std::string(c.Name) + ", " + action.Name);
      TRef<TIniFile> project;
      ASSERT_NO_FATAL_FAILURE(PlayTrimmedToTheEnd(clip, c, project));

      action.Run();
      EXPECT_EQ(Viewer()->Engine()->LoaderTime(), 0);
      EXPECT_FALSE(Panel->IsStopped());
      EXPECT_FALSE(Viewer()->Paused());
      EXPECT_EQ(Panel->PlayButton()->Glyph(), kMediaGlyphPause);
      ASSERT_TRUE(PassUntil([&] { return Panel->CurrentPosition() < c.End; })) << Panel->CurrentPosition();
      ASSERT_TRUE(PlayTo(c.End / 2));
      EXPECT_FALSE(Panel->IsStopped());
      Panel->PressStop();
      EXPECT_EQ(Viewer()->Engine()->LoaderTime(), 0);
      EXPECT_EQ(Panel->StartPosition(), 0);
      EXPECT_TRUE(Panel->IsStopped());
    }
}

// Round after round a converter's clip plays to its end, whether the
// engine reported its arrival there as a move or its last move fell a few
// ms short. Each time the panel stops at the end with the play glyph; Play,
// by the button or by a press on the viewer, plays again from the show's
// start (the trim's start for a trimmed clip), and Stop there returns to it.
TEST_F(ViewerPanel, EveryRoundOfPlayStopsAtTheEndAndPlaysAgainFromTheStart) {
  const UString clip = Clip("viewer-panel-2s.mp4", 2);
  ASSERT_FALSE(clip.empty());
  const std::function<void()> playButton = [&] { Panel->PlayButton()->Click(); };
  const std::function<void()> press = [&] { SendMouse(Viewer(), kxDrawFrameUtils::kMouseDown, 100, 100); };
  struct TRound {
    int32_t StepMs;  // the clock's step towards the end, see PlayToTheEnd
    bool Stop;       // Stop at the end before playing again
    const std::function<void()>* Play;
  };
  const TRound rounds[] = {{1000, false, &playButton}, {3, false, &press}, {6, false, &press},
                           {5, false, &playButton},    {8, true, &playButton}, {7, true, &press}};
  // A small viewer: the rounds draw many frames.
  Panel->SetBoundsRect({0, 0, 200, 190});
  for (const TTrimCase& c : kTrimCases) {
    TRef<TIniFile> project =
        ConverterProject(clip, {{u"Trimming:StartTime", c.Start}, {u"Trimming:Duration", c.Duration}});
    ASSERT_TRUE(project);
    UseFakePlayClock();
    Panel->LoadProject(DefaultAccessor(), project.Get(), 0, true);
    ASSERT_TRUE(Panel->Loaded());
    ASSERT_TRUE(PassUntil([&] { return Viewer()->Duration == c.End; })) << Viewer()->Duration;
    playButton();
    int arrivalsReported = 0, lastMovesShort = 0;
    for (std::size_t i = 0; i < std::size(rounds); ++i) {
      const TRound& round = rounds[i];
      const int32_t lastMove = PlayToTheEnd(c.End, round.StepMs);
      SCOPED_TRACE(std::string(c.Name) + ", round " + std::to_string(i + 1) + ", the last move reported at " +
                   std::to_string(lastMove));
      if (c.End - lastMove > 20)
        ++arrivalsReported;
      else
        ++lastMovesShort;
      ASSERT_TRUE(Panel->IsStopped()) << "still playing at " << Panel->CurrentPosition();
      EXPECT_EQ(Panel->PlayButton()->Glyph(), kMediaGlyphPlay);
      EXPECT_TRUE(Viewer()->Paused());
      EXPECT_EQ(Viewer()->Engine()->LoaderTime(), c.End);
      EXPECT_EQ(Panel->CurrentPosition(), c.End);
      EXPECT_EQ(TimeText(), Narrow(ViewerMillisecondsText(c.End)));
      EXPECT_FLOAT_EQ(Panel->PositionSlider()->Position(), 1.0f);
      if (round.Stop) {
        Panel->PressStop();
        EXPECT_EQ(Viewer()->Engine()->LoaderTime(), 0);
        EXPECT_EQ(Panel->StartPosition(), 0);
        EXPECT_TRUE(Panel->IsStopped());
        EXPECT_TRUE(Viewer()->Paused());
        ASSERT_TRUE(PassUntil([&] { return Panel->CurrentPosition() == 0; })) << Panel->CurrentPosition();
        EXPECT_EQ(TimeText(), "00:00.000");
      }
      (*round.Play)();
      EXPECT_EQ(Viewer()->Engine()->LoaderTime(), 0);
      EXPECT_EQ(Panel->StartPosition(), 0);
      EXPECT_FALSE(Panel->IsStopped());
      EXPECT_FALSE(Viewer()->Paused());
      EXPECT_EQ(Panel->PlayButton()->Glyph(), kMediaGlyphPause);
      ASSERT_TRUE(PassUntil([&] { return Panel->CurrentPosition() < c.End; })) << Panel->CurrentPosition();
    }
    // The steps made both kinds of end.
    EXPECT_GT(arrivalsReported, 0) << c.Name;
    EXPECT_GT(lastMovesShort, 0) << c.Name;
    // Stopped at the start: the next show opens paused.
    Panel->PressStop();
  }
}

// A converter's clip stopped at its end, then moved while stopped: a click
// on the time takes it to the show's start, a drag of the slider to its
// middle. The move is where the next play starts, and Stop after that play
// returns there, never to the end it left.
TEST_F(ViewerPanel, StopAfterASeekFromTheEndReturnsToWhereThePlayStarted) {
  const UString clip = Clip("viewer-panel-2s.mp4", 2);
  ASSERT_FALSE(clip.empty());
  TFrameMediaTracker* slider = Panel->PositionSlider();
  // An even width puts the middle pixel at exactly half the travel.
  if (slider->Width() % 2 != 0) Panel->SetSize(641, 400);
  ASSERT_EQ(slider->Width() % 2, 0);
  const auto dragToTheMiddle = [&] {
    for (uint8_t kind : {kxDrawFrameUtils::kMouseDown, kxDrawFrameUtils::kMouseUp})
      SendMouse(slider, kind, slider->Width() / 2, slider->Height() / 2);
  };
  struct TSeek {
    const char* Name;
    std::function<void()> Run;
    bool ToTheMiddle;  // else to the start
  };
  const TSeek seeks[] = {{"time click", [&] { Panel->TimeCaption()->Click(); }, false},
                         {"slider drag", dragToTheMiddle, true}};
  for (const TTrimCase& c : kTrimCases)
    for (const TSeek& seek : seeks) {
      SCOPED_TRACE(std::string(c.Name) + ", " + seek.Name);
      TRef<TIniFile> project;
      ASSERT_NO_FATAL_FAILURE(PlayTrimmedToTheEnd(clip, c, project));

      const int32_t target = seek.ToTheMiddle ? c.End / 2 : 0;
      seek.Run();
      EXPECT_EQ(Viewer()->Engine()->LoaderTime(), target);
      EXPECT_EQ(Panel->StartPosition(), target);
      EXPECT_TRUE(Panel->IsStopped());
      EXPECT_TRUE(Viewer()->Paused());
      ASSERT_TRUE(PassUntil([&] { return Panel->CurrentPosition() == target; })) << Panel->CurrentPosition();

      Panel->PlayButton()->Click();
      EXPECT_EQ(Viewer()->Engine()->LoaderTime(), target);
      EXPECT_FALSE(Viewer()->Paused());
      ASSERT_TRUE(PlayTo(target + 300));
      ASSERT_FALSE(Panel->IsStopped());
      Panel->PressStop();
      EXPECT_EQ(Viewer()->Engine()->LoaderTime(), target);
      EXPECT_EQ(Panel->StartPosition(), target);
      EXPECT_TRUE(Panel->IsStopped());
      EXPECT_TRUE(Viewer()->Paused());
      ASSERT_TRUE(PassUntil([&] { return Panel->CurrentPosition() == target; })) << Panel->CurrentPosition();
      EXPECT_EQ(TimeText(), Narrow(ViewerMillisecondsText(target)));
    }
}

// A 4:3 clip converted to 1280x720: fitted, the frame has black bands
// left and right of it; filled, the clip covers the frame, cropped. The
// frame itself is fitted into the viewer whatever the viewer's shape, the
// viewer's background around it and nothing of the clip there.
TEST_F(ViewerPanel, AClipShowsInTheOutputsFrameFittedWithBandsOrFilledAndCropped) {
  const UString clip = SolidClip("viewer-panel-orange-4x3.mp4", "0xE08020", 160, 120, 1);
  ASSERT_FALSE(clip.empty());
  const TRgb source = SourceColour(clip);
  ASSERT_GE(source.R, 0);
  const TRgb black{0, 0, 0}, background{0xDC, 0xDC, 0xDC};
  struct TCase {
    int32_t Width, Height;  // the viewer's
    const char16_t* FitMode;
  };
  for (const TCase& c : {TCase{640, 360, u"fit"}, TCase{480, 360, u"fit"}, TCase{640, 300, u"fit"},
                         TCase{480, 360, u"fill"}, TCase{640, 300, u"fill"}}) {
    const bool fill = UString(c.FitMode) == u"fill";
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + (fill ? " filled" : " fitted"));
    Panel->SetBoundsRect({0, 0, c.Width, c.Height + 40});
    ASSERT_EQ(Viewer()->Width(), c.Width);
    ASSERT_EQ(Viewer()->Height(), c.Height);
    TRef<TIniFile> project = ConverterProject(clip, {{u"Resolution", u"1280x720"}, {u"FitMode", c.FitMode}});
    ASSERT_TRUE(project);
    Panel->LoadProject(DefaultAccessor(), project.Get(), 0, true);
    ASSERT_TRUE(Panel->Loaded());
    CaptureFrames();
    // The frame: 16:9 inside the viewer, centred; a fitted clip: 4:3 inside it.
    const int32_t frameW = std::min(c.Width, c.Height * 16 / 9), frameH = frameW * 9 / 16;
    const int32_t frameTop = (c.Height - frameH) / 2, frameLeft = (c.Width - frameW) / 2;
    const int32_t clipW = frameH * 4 / 3, clipLeft = frameLeft + (frameW - clipW) / 2;
    const int32_t middleY = frameTop + frameH / 2;
    TRef<TSysBitmap> picture;
    ASSERT_TRUE(PassUntil([&] {
      picture = Picture();
      return picture && Near(PixelOf(picture.Get(), c.Width / 2, middleY), source, 12);
    })) << Near(PixelOf(picture.Get(), c.Width / 2, middleY), source, 12).message();
    const int32_t band = clipLeft - frameLeft;
    ASSERT_GT(band, 8);
    for (int32_t y : {frameTop + 4, middleY, frameTop + frameH - 5}) {
      SCOPED_TRACE(y);
      EXPECT_TRUE(Near(PixelOf(picture.Get(), frameLeft + band / 2, y), fill ? source : black, fill ? 12 : 8));
      EXPECT_TRUE(Near(PixelOf(picture.Get(), frameLeft + frameW - band / 2, y), fill ? source : black, fill ? 12 : 8));
      EXPECT_TRUE(Near(PixelOf(picture.Get(), clipLeft + 4, y), source, 12));
      EXPECT_TRUE(Near(PixelOf(picture.Get(), clipLeft + clipW - 5, y), source, 12));
    }
    // Around the frame, where the viewer is of another shape.
    if (frameTop > 4) {
      EXPECT_TRUE(Near(PixelOf(picture.Get(), c.Width / 2, frameTop / 2), background, 2));
      EXPECT_TRUE(Near(PixelOf(picture.Get(), c.Width / 2, c.Height - frameTop / 2), background, 2));
    }
    if (frameLeft > 4) {
      EXPECT_TRUE(Near(PixelOf(picture.Get(), frameLeft / 2, middleY), background, 2));
      EXPECT_TRUE(Near(PixelOf(picture.Get(), c.Width - frameLeft / 2, middleY), background, 2));
    }
  }
}

// The converter's background colour fills the bands beside a fitted clip
// up to the frame's edges and no further, under the clip, whatever size
// the frame is shown at.
TEST_F(ViewerPanel, TheBandsOfAFittedClipShowTheChosenBackgroundColour) {
  const UString clip = SolidClip("viewer-panel-orange-4x3.mp4", "0xE08020", 160, 120, 1);
  ASSERT_FALSE(clip.empty());
  const TRgb source = SourceColour(clip);
  ASSERT_GE(source.R, 0);
  const TRgb background{0xDC, 0xDC, 0xDC};
  struct TCase {
    const char16_t* BackColor;
    TRgb Colour;
    int32_t Width, Height;  // the viewer's
  };
  for (const TCase& c : {TCase{u"128,128,128,255", {128, 128, 128}, 640, 360},
                         TCase{u"128,128,128,255", {128, 128, 128}, 480, 360},
                         TCase{u"255,0,0,255", {255, 0, 0}, 480, 360}}) {
    SCOPED_TRACE(Narrow(c.BackColor) + " in " + std::to_string(c.Width) + "x" + std::to_string(c.Height));
    Panel->SetBoundsRect({0, 0, c.Width, c.Height + 40});
    ASSERT_EQ(Viewer()->Width(), c.Width);
    ASSERT_EQ(Viewer()->Height(), c.Height);
    TRef<TIniFile> project =
        ConverterProject(clip, {{u"Resolution", u"1280x720"}, {u"FitMode", u"fit"}, {u"BackColor", c.BackColor}});
    ASSERT_TRUE(project);
    Panel->LoadProject(DefaultAccessor(), project.Get(), 0, true);
    ASSERT_TRUE(Panel->Loaded());
    CaptureFrames();
    const int32_t frameW = std::min(c.Width, c.Height * 16 / 9), frameH = frameW * 9 / 16;
    const int32_t frameTop = (c.Height - frameH) / 2, frameLeft = (c.Width - frameW) / 2;
    const int32_t clipW = frameH * 4 / 3, clipLeft = frameLeft + (frameW - clipW) / 2;
    const int32_t frameRight = frameLeft + frameW - 1, frameBottom = frameTop + frameH - 1;
    const int32_t middleY = frameTop + frameH / 2, band = clipLeft - frameLeft;
    TRef<TSysBitmap> picture;
    ASSERT_TRUE(PassUntil([&] {
      picture = Picture();
      return picture && Near(PixelOf(picture.Get(), c.Width / 2, middleY), source, 12) &&
             Near(PixelOf(picture.Get(), frameLeft + band / 2, middleY), c.Colour, 2);
    })) << Near(PixelOf(picture.Get(), frameLeft + band / 2, middleY), c.Colour, 2).message();
    // The bands to the frame's outermost pixels, the clip between them.
    for (int32_t y : {frameTop, frameTop + 4, middleY, frameBottom - 4, frameBottom}) {
      SCOPED_TRACE(y);
      for (int32_t x : {frameLeft, frameLeft + band / 2, clipLeft - 3, clipLeft + clipW + 2, frameRight - band / 2,
                        frameRight})
        EXPECT_TRUE(Near(PixelOf(picture.Get(), x, y), c.Colour, 2)) << x;
      EXPECT_TRUE(Near(PixelOf(picture.Get(), clipLeft + 4, y), source, 12));
      EXPECT_TRUE(Near(PixelOf(picture.Get(), clipLeft + clipW - 5, y), source, 12));
    }
    // Around the frame the viewer's own background.
    if (frameTop > 0)
      for (int32_t x : {frameLeft + band / 2, frameRight - band / 2}) {
        EXPECT_TRUE(Near(PixelOf(picture.Get(), x, frameTop - 1), background, 2)) << x;
        EXPECT_TRUE(Near(PixelOf(picture.Get(), x, frameBottom + 1), background, 2)) << x;
      }
  }
}

}  // namespace
}  // namespace tamrel
