// A show viewer in a real window on a private Xvfb (SDL's x11 driver,
// Mesa's GL): a two-slide project, red then blue with a 500 ms dissolve,
// sought while paused to 0.5 s, 1 s, 1.25 s and 2 s; the X server's screen
// shows red, red, the mix and blue inside the viewer and the viewer's
// background colour in the bars beside the show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "core/base/kpTime.h"
#include "core/events/kxApplication.h"
#include "engine/viewer/kxFrameShowViewer.h"
#include "platform/screen/X11ScreenPixels.h"
#include "tests/projectfiles/ProjectWriter.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {

bool XvfbStarted();

namespace {

constexpr int32_t kLeft = 100, kTop = 100, kWidth = 320, kHeight = 200, kBorder = 20;

int32_t Channel(TColor colour, int shift) { return static_cast<int32_t>((colour >> shift) & 0xFF); }

bool Near(TColor a, TColor b, int32_t tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
  return true;
}

class ShowViewerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XvfbStarted()) << "Xvfb did not start";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!Application.load()) ApplicationFactory();
    fApplication = Application.load();
    ASSERT_NE(fApplication, nullptr);
    fWindow = CreateFormServices(kWindowKindDefault, false);
    ASSERT_NE(dynamic_cast<TDrawFormServices*>(fWindow.Get()), nullptr);
    fWindow->SetBounds({kLeft, kTop}, {kLeft + kWidth, kTop + kHeight});
    fWindow->SetSurfaceEnabled(true);
    fViewer = TFormComponent::Create<TFrameShowViewer>(fWindow->RootControl(), true, false, false);
    fViewer->SetMarginsLTRB(kBorder, kBorder, kBorder, kBorder);
    fViewer->SetBackColor(0x336699);

    // 16:10 in a 7:4 viewport (280 x 160): bars of the background colour
    // left and right of the show.
    projectfiles::TProjectWriter show(160, 100);
    show.Option(u"opt_scr_full", u"0");
    show.LibraryEffect({.Name = u"dissolve", .Keys = {{u"key", u""}, {u"time", u"500"}}});
    show.Slide({.Duration = 1000, .Transition = projectfiles::TTransition{.Ref = u"quick", .Time = 0},
                .Keys = {{u"bstyle", u"1"}, {u"bcolor", u"255"}}});
    show.Slide({.Duration = 1000, .Transition = projectfiles::TTransition{.Ref = u"dissolve", .Time = 500},
                .Keys = {{u"bstyle", u"1"}, {u"bcolor", u"16711680"}}});
    fViewer->OpenShow(nullptr, show.Document(), 0);
    fWindow->Show();
  }
  void TearDown() override {
    fViewer.Reset();
    fWindow.Reset();
  }

  // The window's events are handled until the screen pixel at the
  // window-relative point satisfies the test; false after five seconds.
  bool PumpUntilPixel(int32_t x, int32_t y, const std::function<bool(TColor)>& ok, TColor& seen) {
    const int64_t started = MillisecondTicks();
    while (MillisecondTicks() - started < 5000) {
      fApplication->ProcessMessages();
      fViewer->RequestRedraw();
      fWindow->Flush();
      if (ReadX11ScreenPixel(kLeft + x, kTop + y, seen) && ok(seen)) return true;
      SleepMs(20);
    }
    return false;
  }
  void SeekAndExpect(int32_t ms, TColor expected, int32_t tolerance) {
    fViewer->SetPositionEx(ms, true);
    TColor seen = 0;
    EXPECT_TRUE(PumpUntilPixel(kWidth / 2, kHeight / 2, [&](TColor c) { return Near(c, expected, tolerance); }, seen))
        << ms << " ms: " << std::hex << seen;
    // The viewport's bars beside the show keep the background colour.
    EXPECT_TRUE(PumpUntilPixel(kBorder + 4, kHeight / 2, [](TColor c) { return Near(c, 0x336699, 2); }, seen))
        << ms << " ms border: " << std::hex << seen;
  }

  TApplication* fApplication = nullptr;
  TRef<TFormServices> fWindow;
  TRef<TFrameShowViewer> fViewer;
};

TEST_F(ShowViewerWindow, PaintsRedTheMixAndBlueInsideTheBackground) {
  SeekAndExpect(500, 0xFF0000, 2);
  SeekAndExpect(1000, 0xFF0000, 2);  // the dissolve starts here
  SeekAndExpect(1250, 0x800080, 40);
  SeekAndExpect(2000, 0x0000FF, 2);
  EXPECT_EQ(fViewer->Duration, 2000);
}

}  // namespace
}  // namespace tamrel
