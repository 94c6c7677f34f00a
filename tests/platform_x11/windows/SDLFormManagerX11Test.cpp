// A form window's GL view on a real X server: a window sized after it was
// made and painted once is painted to its lower-right corner.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <chrono>

#include "platform/screen/X11ScreenPixels.h"
#include "platform/windows/SDLFormManager.h"

namespace tamrel {

bool XvfbStarted();

namespace {

TEST(SDLFormManagerX11, OnePaintAfterSizingFillsTheWholeWindow) {
  ASSERT_TRUE(XvfbStarted()) << "Xvfb did not start";
  // As a dialog: made at 100 x 100, then sized and shown by its form, then
  // drawn once.
  TViewWrapper* form = CreateFormWindow({}, {}, {}, {}, true);
  ASSERT_NE(form, nullptr);
  SDL_SetWindowPosition(form->Window(), 20, 10);
  SDL_SetWindowSize(form->Window(), 260, 200);
  SDL_ShowWindow(form->Window());
  ASSERT_NE(form->GLContext(), nullptr);
  ASSERT_EQ(SDL_GL_MakeCurrent(form->Window(), form->GLContext()), 0) << SDL_GetError();
  using TClearColor = void (*)(float, float, float, float);
  using TClear = void (*)(unsigned);
  using TFinish = void (*)();
  reinterpret_cast<TClearColor>(SDL_GL_GetProcAddress("glClearColor"))(0.2f, 0.4f, 0.6f, 1);
  reinterpret_cast<TClear>(SDL_GL_GetProcAddress("glClear"))(0x00004000);  // GL_COLOR_BUFFER_BIT
  reinterpret_cast<TFinish>(SDL_GL_GetProcAddress("glFinish"))();
  SDL_GL_SwapWindow(form->Window());
  SDL_GL_MakeCurrent(form->Window(), nullptr);

  // The top-left corner shows first (the server handles the requests in
  // order); then the lower-right corner, beyond the first 100 x 100, must
  // show the same colour.
  TColor corner = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (corner != 0xFF336699u && std::chrono::steady_clock::now() < deadline) {
    SDL_PumpEvents();
    if (!ReadX11ScreenPixel(25, 15, corner) || corner != 0xFF336699u) SDL_Delay(10);
  }
  ASSERT_EQ(corner, 0xFF336699u);
  TColor lowerRight = 0;
  ASSERT_TRUE(ReadX11ScreenPixel(20 + 255, 10 + 195, lowerRight));
  EXPECT_EQ(lowerRight, 0xFF336699u);
  form->ReleaseWindow();
}

}  // namespace
}  // namespace tamrel
