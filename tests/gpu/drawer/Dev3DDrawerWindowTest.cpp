// Draw forms on real SDL windows under SDL's off-screen driver: what a form
// paints through the GPU drawer reaches the window's framebuffer upright,
// follows a resize, and two windows keep their own pictures. The off-screen
// driver keeps a window's GL surface at its creation size (100 x 100), so
// every window here stays within it. Under a display server (the x11
// driver) surfaces follow the window manager and the pictures do not hold,
// so the fixture asks for the off-screen driver itself and fails plainly if
// SDL video was already started with another one in this process.
#include <GL/gl.h>
#include <GL/glext.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "gpu/drawer/Dev3DDrawer.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "platform/forms/SDLFormController.h"
#include "platform/windows/SDLFormManager.h"
#include "platform/windows/SDLVideo.h"
#include "platform/windows/SDLWindowDrawable.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "ui/drawform/kxDrawForm.h"

namespace tamrel {
namespace {

class TPaintedForm : public TDrawForm {
 public:
  TPaintedForm() : TDrawForm(kDrawerGpu, TFormControllerFactory::Of<&CreateSDLFormController>()) {}
  void PaintTree(TDevDrawSurface* surface) override {
    if (OnPaint) OnPaint(surface);
  }
  TSDLFormController* SDL() const { return static_cast<TSDLFormController*>(Controller()); }
  std::function<void(TDevDrawSurface*)> OnPaint;
};

class Dev3DDrawerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    fPrevious = WindowDrawableFactory;
    if (!SDLVideoStarted())
      fForcedDriver = SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    EnsureSDLVideo();
    const char* driver = SDL_GetCurrentVideoDriver();
    ASSERT_STREQ(driver ? driver : "", "offscreen") << "these pictures hold only under SDL's off-screen driver";
    InitializeSDLWindowDrawable();
    fPlatform.emplace();
  }
  void TearDown() override {
    fPlatform.reset();
    WindowDrawableFactory = fPrevious;
    if (fForcedDriver) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }

  TRef<TPaintedForm> MakeForm(int32_t width, int32_t height) {
    auto form = MakeRef<TPaintedForm>();
    form->SetClientSize(width, height);
    form->ResizeSurface(false);
    return form;
  }

  // The framebuffer of the form's window, top row first.
  static std::vector<uint32_t> ReadWindow(TPaintedForm* form, int32_t& width, int32_t& height) {
    SDL_Window* window = form->SDL()->ViewWrapper()->Window();
    SDL_GL_GetDrawableSize(window, &width, &height);
    SDL_GL_MakeCurrent(window, form->SDL()->ViewWrapper()->GLContext());
    std::vector<uint32_t> rows(static_cast<std::size_t>(width) * height), upright(rows.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    for (int32_t y = 0; y < height; ++y)
      std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(height - 1 - y) * width, width,
                  upright.begin() + static_cast<std::ptrdiff_t>(y) * width);
    return upright;
  }

  TWindowDrawableFactory fPrevious;
  std::optional<TFakePlatform> fPlatform;
  bool fForcedDriver = false;
};

uint32_t At(const std::vector<uint32_t>& pixels, int32_t width, int32_t x, int32_t y) {
  return pixels[static_cast<std::size_t>(y) * width + x] | 0xFF000000u;
}

TEST_F(Dev3DDrawerWindow, FillsAndAnImageReachTheWindowUpright) {
  auto form = MakeForm(96, 80);
  ASSERT_NE(form->Surface(), nullptr);
  ASSERT_EQ(form->Surface()->Drawer()->Kind(), kDrawerGpu);

  auto* bitmap = new TDirectBitmap(8, 8, FormatA8R8G8B8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) bitmap->Row32(y)[x] = {0xFF, 0x00, 0xFF, 0xFF};  // blue, green, red, alpha
  TRef<TImage> image = ImageFromBitmap(bitmap, true, u"magenta");

  form->OnPaint = [&](TDevDrawSurface* surface) {
    surface->FillRect({0, 0}, {96, 80}, 0xFF0000FFu);  // blue background
    surface->FillRect({10, 5}, {30, 15}, 0xFFFF0000u);  // red near the top
    surface->DrawImage(image.Get(), {0, 0}, {96, 80}, 60, 50);
  };
  form->Paint();

  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels = ReadWindow(form.Get(), width, height);
  ASSERT_EQ(width, 96);
  ASSERT_EQ(height, 80);
  EXPECT_EQ(At(pixels, width, 2, 2), 0xFF0000FFu);
  EXPECT_EQ(At(pixels, width, 12, 6), 0xFFFF0000u);
  EXPECT_EQ(At(pixels, width, 29, 14), 0xFFFF0000u);
  EXPECT_EQ(At(pixels, width, 30, 15), 0xFF0000FFu);
  EXPECT_EQ(At(pixels, width, 63, 53), 0xFFFF00FFu);
  EXPECT_EQ(At(pixels, width, 67, 57), 0xFFFF00FFu);
  EXPECT_EQ(At(pixels, width, 68, 58), 0xFF0000FFu);
  EXPECT_EQ(At(pixels, width, 63, 20), 0xFF0000FFu);
}

// A picture at its size is drawn from a texture without levels, one
// reduced from its mip chain: both complete, so neither comes out black,
// also when one picture is drawn both ways in one paint.
TEST_F(Dev3DDrawerWindow, APictureShowsAtItsSizeAndReducedAlike) {
  auto form = MakeForm(96, 80);
  auto* bitmap = new TDirectBitmap(32, 32, FormatA8R8G8B8);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) bitmap->Row32(y)[x] = {0x00, 0xFF, 0xFF, 0xFF};  // blue, green, red, alpha
  TRef<TImage> image = ImageFromBitmap(bitmap, true, u"yellow");

  form->OnPaint = [&](TDevDrawSurface* surface) {
    surface->FillRect({0, 0}, {96, 80}, 0xFF0000FFu);
    surface->DrawImage(image.Get(), {0, 0}, {96, 80}, 4, 4);
    TDrawTransform half;
    InitDrawTransform(half);
    SetDrawTransformMatrix(half, {0.5f, 0}, {0, 0.5f});
    half.Offset = {60, 40};
    surface->DrawImageEx(image.Get(), {0, 0}, {96, 80}, half);
  };
  for (int paint = 0; paint < 2; ++paint) {
    SCOPED_TRACE(paint);
    form->Paint();
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels = ReadWindow(form.Get(), width, height);
    EXPECT_EQ(At(pixels, width, 20, 20), 0xFFFFFF00u) << "at its size";
    EXPECT_EQ(At(pixels, width, 68, 48), 0xFFFFFF00u) << "reduced";
    EXPECT_EQ(At(pixels, width, 80, 20), 0xFF0000FFu);
  }
}

TEST_F(Dev3DDrawerWindow, AResizedWindowIsPaintedAtItsNewSize) {
  auto form = MakeForm(60, 40);
  form->OnPaint = [](TDevDrawSurface* surface) {
    surface->FillRect({0, 0}, {1000, 1000}, 0xFF00FF00u);
  };
  form->Paint();
  form->SetClientSize(90, 70);
  form->ResizeSurface(false);
  form->Paint();
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels = ReadWindow(form.Get(), width, height);
  ASSERT_EQ(width, 90);
  ASSERT_EQ(height, 70);
  EXPECT_EQ(form->Surface()->Drawer()->Size().X, 90);
  EXPECT_EQ(At(pixels, width, 89, 69), 0xFF00FF00u);
  EXPECT_EQ(At(pixels, width, 70, 5), 0xFF00FF00u);
}

TEST_F(Dev3DDrawerWindow, TwoWindowsPaintIndependently) {
  auto first = MakeForm(64, 64), second = MakeForm(64, 64);
  first->OnPaint = [](TDevDrawSurface* surface) { surface->FillRect({0, 0}, {64, 64}, 0xFFFF0000u); };
  second->OnPaint = [](TDevDrawSurface* surface) { surface->FillRect({0, 0}, {64, 64}, 0xFF00FF00u); };
  first->Paint();
  second->Paint();
  int32_t width = 0, height = 0;
  std::vector<uint32_t> a = ReadWindow(first.Get(), width, height);
  EXPECT_EQ(At(a, width, 32, 32), 0xFFFF0000u);
  std::vector<uint32_t> b = ReadWindow(second.Get(), width, height);
  EXPECT_EQ(At(b, width, 32, 32), 0xFF00FF00u);
}

}  // namespace
}  // namespace tamrel
