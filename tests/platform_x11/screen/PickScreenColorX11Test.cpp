// Reading the screen under X11, with SDL on a private Xvfb. SDL starts once
// per process, so these tests sit in a program of their own.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <chrono>

#include "formats/services/ImagingServices.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "platform/screen/SDLScreen.h"
#include "platform/screen/X11ScreenPixels.h"
#include "platform/windows/SDLFormManager.h"

namespace tamrel {

// The suite's environment starts a private Xvfb and names it in $DISPLAY.
bool XvfbStarted();

namespace {

class PickScreenColorX11 : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(XvfbStarted()) << "Xvfb did not start";
    ResetScreenInstance();
    fPrevious = InstallHook(ImageFromBitmapHook, TImageFromBitmapHook::Of<&Keep>(this));
  }
  void TearDown() override { ImageFromBitmapHook = fPrevious; }

  static TRef<TImageRoot> Keep(PickScreenColorX11* test, TRef<TBitmapRoot> bitmap, const UString&) {
    test->fBitmap = std::move(bitmap);
    return {};
  }

  // The colour PickScreenColor put into its image.
  TColor Picked(const TRect& rect) {
    fBitmap.Reset();
    PickScreenColor(rect);
    auto* bitmap = dynamic_cast<TDirectBitmap*>(fBitmap.Get());
    if (!bitmap) return 0;
    const TFColorA pixel = bitmap->Row32(0)[0];
    return (TColor{pixel.A} << 24) | (TColor{pixel.R} << 16) | (TColor{pixel.G} << 8) | pixel.B;
  }

  // A shown window at (x, y) cleared to a colour through its GL context.
  TViewWrapper* PaintedWindow(int x, int y, float red, float green, float blue) {
    TViewWrapper* form = CreateFormWindow({}, {}, {}, {}, true);
    if (!form || !form->GLContext()) return nullptr;
    SDL_SetWindowPosition(form->Window(), x, y);
    SDL_ShowWindow(form->Window());
    using TClearColor = void (*)(float, float, float, float);
    using TClear = void (*)(unsigned);
    using TFinish = void (*)();
    SDL_GL_MakeCurrent(form->Window(), form->GLContext());
    auto clearColor = reinterpret_cast<TClearColor>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<TClear>(SDL_GL_GetProcAddress("glClear"));
    auto finish = reinterpret_cast<TFinish>(SDL_GL_GetProcAddress("glFinish"));
    clearColor(red, green, blue, 1);
    clear(0x00004000);  // GL_COLOR_BUFFER_BIT
    finish();
    SDL_GL_SwapWindow(form->Window());
    SDL_GL_MakeCurrent(form->Window(), nullptr);
    return form;
  }

  TImageFromBitmapHook fPrevious;
  TRef<TBitmapRoot> fBitmap;
};

TEST_F(PickScreenColorX11, TheColourOfAWindowUnderTheRectangle) {
  TViewWrapper* form = PaintedWindow(40, 30, 0.2f, 0.4f, 0.6f);
  ASSERT_NE(form, nullptr);
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  // The server shows the window once it has handled the requests: ask until
  // it does, for as long as a loaded machine may take.
  TColor colour = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (colour != 0xFF336699u && std::chrono::steady_clock::now() < deadline) {
    SDL_PumpEvents();
    colour = Picked({50, 40, 60, 50});
    if (colour != 0xFF336699u) SDL_Delay(10);
  }
  EXPECT_EQ(colour, 0xFF336699u);
  ASSERT_TRUE(fBitmap);
  EXPECT_EQ(fBitmap->Width(), 10);
  EXPECT_EQ(fBitmap->Height(), 10);
  // Beside the window the root's black background shows.
  EXPECT_EQ(Picked({300, 10, 310, 20}), 0xFF000000u);
  form->ReleaseWindow();
}

TEST_F(PickScreenColorX11, OutsideTheScreenIsOpaqueBlack) {
  TColor colour = 1;
  EXPECT_FALSE(ReadX11ScreenPixel(320, 0, colour));
  EXPECT_FALSE(ReadX11ScreenPixel(-1, 5, colour));
  EXPECT_EQ(colour, 1u);
  EXPECT_EQ(Picked({5000, 5000, 5010, 5010}), 0xFF000000u);
  EXPECT_EQ(Picked({-50, -50, -40, -40}), 0xFF000000u);
}

TEST_F(PickScreenColorX11, TheServersDisplay) {
  TSDLScreen* screen = SDLScreenInstance();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->DisplayCount(), 1);
  const TRect bounds = screen->SDLDisplayAt(0)->PixelBounds();
  EXPECT_EQ(bounds.Left, 0);
  EXPECT_EQ(bounds.Top, 0);
  EXPECT_EQ(bounds.Right, 320);
  EXPECT_EQ(bounds.Bottom, 240);
  EXPECT_EQ(screen->DisplayBitsPerPixel(), 24);
}

}  // namespace
}  // namespace tamrel
