// A window renderer under SDL's off-screen driver (the suite's environment):
// the frame is composed into the window's framebuffer upright and swapped.
#include <GL/gl.h>
#include <GL/glext.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "GLRendererTestSupport.h"
#include "gpu/gl/GLEngine.h"
#include "gpu/gl/GLRenderer.h"
#include "gpu/gl/GLTextures.h"
#include "platform/windows/SDLFormManager.h"
#include "platform/windows/SDLWindowDrawable.h"

namespace tamrel {
namespace {

class GLWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    fPrevious = WindowDrawableFactory;
    InitializeSDLWindowDrawable();
    fWrapper = CreateFormWindow({}, {}, {}, {}, true);
    ASSERT_TRUE(fWrapper);
    ASSERT_TRUE(fWrapper->GLContext()) << "no GL context for the window: " << SDL_GetError();
    fDevice = MakeRef<TDrawDevice>(fWrapper->Index());
    fRenderer = fEngine->CreateRenderer(fDevice.Get(), {});
    ASSERT_TRUE(fRenderer);
  }
  void TearDown() override {
    fRenderer.Reset();
    fDevice.Reset();
    if (fWrapper) fWrapper->ReleaseWindow();
    WindowDrawableFactory = fPrevious;
  }

  // The window framebuffer's pixels as GL reads them: row 0 at the bottom.
  std::vector<uint32_t> ReadWindow(int32_t width, int32_t height) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  TWindowDrawableFactory fPrevious;
  TViewWrapper* fWrapper = nullptr;
  TRef<TGLEngine> fEngine = MakeRef<TGLEngine>();
  TRef<TDrawDevice> fDevice;
  TRef<T3DRenderer> fRenderer;
};

TEST_F(GLWindow, TheFrameIsComposedUprightAndPresented) {
  auto* renderer = static_cast<TGLRenderer*>(fRenderer.Get());
  EXPECT_TRUE(renderer->IsWindow());
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(fWrapper->Window(), &width, &height);
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  ASSERT_TRUE(fRenderer->BeginScene());
  EXPECT_EQ(renderer->BackTexture()->Size().X, width);
  EXPECT_EQ(renderer->BackTexture()->Size().Y, height);
  fRenderer->SetViewport({0, 0, width, height}, 0, 1);
  const TRect top{0, 0, width, height / 2}, bottom{0, height / 2, width, height};
  fRenderer->Clear({&top, 1}, 0xFFFF0000, 1, 0);
  fRenderer->Clear({&bottom, 1}, 0xFF0000FF, 1, 0);
  ASSERT_TRUE(fRenderer->EndScene());
  std::vector<uint32_t> pixels = ReadWindow(width, height);
  EXPECT_EQ(pixels[static_cast<std::size_t>(height - 2) * width + 4] | 0xFF000000, 0xFFFF0000u);  // top row
  EXPECT_EQ(pixels[static_cast<std::size_t>(1) * width + 4] | 0xFF000000, 0xFF0000FFu);           // bottom row
  EXPECT_TRUE(fRenderer->Present({0, 0, width, height}, {0, 0, width, height}));
}

TEST_F(GLWindow, ATranslucentFrameIsComposedOverWhite) {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(fWrapper->Window(), &width, &height);
  ASSERT_TRUE(fRenderer->BeginScene());
  fRenderer->SetViewport({0, 0, width, height}, 0, 1);
  auto* renderer = static_cast<TGLRenderer*>(fRenderer.Get());
  // Half-transparent black written straight into the back texture.
  FillSurface(renderer->BackTexture()->GetSurface(0), 0x80000000);
  ASSERT_TRUE(fRenderer->EndScene());
  std::vector<uint32_t> pixels = ReadWindow(width, height);
  uint32_t red = (pixels[static_cast<std::size_t>(height / 2) * width + width / 2] >> 16) & 255;
  EXPECT_NEAR(static_cast<int>(red), 127, 2);
}

TEST_F(GLWindow, AResizedWindowGetsANewBackTextureAtTheNextFrame) {
  auto* renderer = static_cast<TGLRenderer*>(fRenderer.Get());
  ASSERT_TRUE(fRenderer->BeginScene());
  ASSERT_TRUE(fRenderer->EndScene());
  SDL_SetWindowSize(fWrapper->Window(), 160, 90);
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(fWrapper->Window(), &width, &height);
  ASSERT_TRUE(fRenderer->BeginScene());
  EXPECT_EQ(renderer->BackTexture()->Size().X, width);
  EXPECT_EQ(renderer->BackTexture()->Size().Y, height);
  ASSERT_TRUE(fRenderer->EndScene());
}

// A swap leaves the window's back buffer undefined; an uncovered window is
// shown again by a present without a new frame, which composes the kept
// picture again. Without a picture of the window's size there is nothing
// to show, and the caller is to paint.
TEST_F(GLWindow, APresentWithoutANewFrameComposesTheKeptPictureAgain) {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(fWrapper->Window(), &width, &height);
  const TRect whole{0, 0, width, height};
  EXPECT_FALSE(fRenderer->Present(whole, whole)) << "no frame was drawn yet";

  ASSERT_TRUE(fRenderer->BeginScene());
  fRenderer->SetViewport(whole, 0, 1);
  fRenderer->Clear({&whole, 1}, 0xFFFF0000, 1, 0);
  ASSERT_TRUE(fRenderer->EndScene());
  ASSERT_TRUE(fRenderer->Present(whole, whole));
  // Whatever the back buffer holds now: here blue.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(fRenderer->Present(whole, whole));
  std::vector<uint32_t> pixels = ReadWindow(width, height);
  EXPECT_EQ(pixels[static_cast<std::size_t>(height / 2) * width + width / 2] | 0xFF000000, 0xFFFF0000u);

  SDL_SetWindowSize(fWrapper->Window(), 160, 90);
  EXPECT_FALSE(fRenderer->Present(whole, whole)) << "the kept picture has the old size";
}

TEST_F(GLWindow, AWindowWithoutAContextHasNoRenderer) {
  TViewWrapper* bare = CreateFormWindow({}, {}, {}, {}, false);
  TRef<TDrawDevice> device = MakeRef<TDrawDevice>(bare->Index());
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(fEngine->CreateRenderer(device.Get(), {}), EGLFatal);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "no gpu device found.\n");
  bare->ReleaseWindow();
}

}  // namespace
}  // namespace tamrel
