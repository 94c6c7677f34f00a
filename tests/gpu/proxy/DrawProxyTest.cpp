// The draw proxy on the GL engine's off-screen devices, without any display.
#include <gtest/gtest.h>

#include "gpu/proxy/ConversionWrapper.h"
#include "gpu/proxy/DrawProxy.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/proxy/ProxyDoubles.h"

namespace tamrel::proxy_test {
namespace {

// Opaque red and blue, alpha in the top byte.
constexpr uint32_t kProxyRed = 0xFFFF0000u, kProxyBlue = 0xFF0000FFu;
constexpr TPoint kProxyOrigin{0, 0}, kProxyFrame{16, 16};

// What the encoder's video transform does with a proxy: set up (resizing
// when asked), render, and on failure set up and render once more.
struct TVideoDriver {
  // Not owned; the test keeps the proxy alive.
  TDrawProxy* Proxy;
  TPoint Size;
  // Counts the real resizes, so a test can tell whether a retry needed a new device.
  int Resizes = 0;

  // Resizes and sets up the wrapper only when the proxy reports a new size is needed, with all
  // conversion flags off. The read-back mode is set on every call, and the results of Resize and
  // Setup are not checked.
  void Setup() {
    if (Proxy->NeedsResize(kProxyOrigin, Size)) {
      ++Resizes;
      Proxy->Resize(kProxyOrigin, Size, PlainState(Size.X, Size.Y));
      Proxy->Wrapper()->Setup(Size, false, false, false, false, false);
    }
    Proxy->Wrapper()->SetReadBack(TCustom3DDrawer::kReadBackFrame);
  }
  // Bitmap and pass are set before each render. A failed render gets exactly one Setup and one
  // more render; Setup resizes again only if NeedsResize still asks for it.
  bool Frame(TBitmap* bitmap, std::span<TRefObject* const> containers) {
    Proxy->Wrapper()->SetTargetBitmap(bitmap);
    Proxy->Wrapper()->SetPass(TDeviceWrapper::kPassFrame);
    if (Proxy->Render(containers, nullptr)) return true;
    Setup();
    return Proxy->Render(containers, nullptr);
  }
};

class DrawProxyTest : public ProxyTest {
 protected:
  // A proxy on the plain wrapper, without the conversion programs.
  TRef<TDrawProxy> MakeSimpleProxy() { return MakeRef<TDrawProxy>(MakeRef<TSimpleWrapper>()); }
  TRef<TSysBitmap> NewFrame() { return NewSysDirectWrapper(kProxyFrame.X, kProxyFrame.Y, FormatA8R8G8B8); }

  TRefObject* fContainer = MakeRef<TTestRoot>().Detach();  // any object stands for a container
  // Holds the same raw pointer as fContainer without owning it; only TearDown frees it.
  std::vector<TRefObject*> fContainers{fContainer};
  void TearDown() override {
    TRefObject::Free(fContainer);
    ProxyTest::TearDown();
  }
};

TEST_F(DrawProxyTest, AResizeMakesAReadyDeviceAndTheSameSizeNeedsNoOther) {
  auto proxy = MakeSimpleProxy();
  EXPECT_TRUE(proxy->NeedsResize(kProxyOrigin, kProxyFrame));
  TDrawState state = PlainState(16, 16);
  // A non-zero origin shows the state given to Resize reaching the wrapper, checked below.
  state.PixelOrigin = {1, 2};
  ASSERT_TRUE(proxy->Resize(kProxyOrigin, kProxyFrame, state));
  ASSERT_NE(proxy->Device(), nullptr);
  // Making the device made one drawer, whose shaders were initialised once.
  EXPECT_EQ(gLastDrawer->ShaderInits, 1);
  EXPECT_FALSE(proxy->NeedsResize(kProxyOrigin, kProxyFrame));
  EXPECT_TRUE(proxy->NeedsResize(kProxyOrigin, {16, 8}));
  EXPECT_EQ(proxy->Wrapper()->State().PixelOrigin.Y, 2.0f);
  // The wrapper's screen has a renderer without any display.
  auto* wrapper = static_cast<TSimpleWrapper*>(proxy->Wrapper());
  EXPECT_NE(wrapper->Screen()->Renderer(), nullptr);

  TRendererDevice* first = proxy->Device();
  ASSERT_TRUE(proxy->Resize(kProxyOrigin, {32, 16}, PlainState(32, 16)));
  EXPECT_NE(proxy->Device(), first);  // a new device every time
  // With origin 0 the right edge equals the new width.
  EXPECT_EQ(proxy->FrameRect().Right, 32);
}

TEST_F(DrawProxyTest, ADeviceWhoseDrawerCannotBecomeReadyKeepsTheOldRectangleAndState) {
  auto proxy = MakeSimpleProxy();
  ASSERT_TRUE(proxy->Resize(kProxyOrigin, kProxyFrame, PlainState(16, 16)));
  TDrawState other = PlainState(16, 16);
  other.PixelOrigin = {5, 5};
  // An empty target gives a screen that is never ready.
  EXPECT_FALSE(proxy->Resize(kProxyOrigin, kProxyOrigin, other));
  EXPECT_EQ(proxy->FrameRect().Right, 16);
  EXPECT_EQ(proxy->State().PixelOrigin.X, 0.0f);
  EXPECT_TRUE(proxy->NeedsResize(kProxyOrigin, kProxyFrame));
  EXPECT_FALSE(proxy->Render(fContainers, nullptr));
  // Render fails before the root is asked to select anything.
  EXPECT_EQ(gLastRoot->Selections, 0);
}

TEST_F(DrawProxyTest, WithoutTheEngineHooksNothingBecomesReady) {
  // Emptied here; ProxyTest::TearDown puts the previous hooks back.
  DrawerFactoryHook = {};
  RootItemFactoryHook = {};
  auto proxy = MakeSimpleProxy();
  EXPECT_EQ(proxy->Root(), nullptr);
  EXPECT_FALSE(proxy->Resize(kProxyOrigin, kProxyFrame, PlainState(16, 16)));
  EXPECT_TRUE(proxy->NeedsResize(kProxyOrigin, kProxyFrame));
  EXPECT_FALSE(proxy->Render(fContainers, nullptr));
}

TEST_F(DrawProxyTest, RenderDrawsTheSelectionWithTheProxyStateAndReadsItBack) {
  auto proxy = MakeSimpleProxy();
  TVideoDriver driver{proxy.Get(), kProxyFrame};
  driver.Setup();
  gLastRoot->Painter = Flat(kProxyRed);
  auto frame = NewFrame();
  ASSERT_TRUE(driver.Frame(frame.Get(), fContainers));
  // One container reached the root's selection, and both root and drawer saw the 16 x 16 viewport
  // from PlainState.
  EXPECT_EQ(gLastRoot->LastCount, 1);
  EXPECT_EQ(gLastRoot->FrameState.Viewport.Right, 16);
  EXPECT_EQ(gLastDrawer->LastState.Viewport.Bottom, 16);
  EXPECT_TRUE(PixelNear(frame.Get(), 0, 0, kProxyRed, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), 15, 15, kProxyRed, 0));
}

TEST_F(DrawProxyTest, NoSelectedSlideAnswersFalseAndTheDriverRetriesOnceOnTheSameDevice) {
  auto proxy = MakeSimpleProxy();
  TVideoDriver driver{proxy.Get(), kProxyFrame};
  driver.Setup();
  gLastRoot->Painter = Flat(kProxyBlue);
  auto frame = NewFrame();
  // With no containers TTestRoot answers false, and the drawer is never called.
  EXPECT_FALSE(proxy->Render({}, nullptr));
  EXPECT_EQ(gLastDrawer->Draws, 0);

  // The first selection fails and the second succeeds. Resizes stays at the 1 from driver.Setup
  // because the size has not changed.
  gLastRoot->Answers = {false, true};
  ASSERT_TRUE(driver.Frame(frame.Get(), fContainers));
  EXPECT_EQ(driver.Resizes, 1);  // the retry needed no new device
  EXPECT_EQ(gLastDrawer->Draws, 1);
  EXPECT_TRUE(PixelNear(frame.Get(), 8, 8, kProxyBlue, 0));

  // Both the first try and the retry fail, so the drawer count stays at 1.
  gLastRoot->Answers = {false, false};
  EXPECT_FALSE(driver.Frame(frame.Get(), fContainers));  // the frame is skipped
  EXPECT_EQ(gLastDrawer->Draws, 1);
}

TEST_F(DrawProxyTest, TheFactoryMakesAConversionProxy) {
  ASSERT_TRUE(DrawProxyFactory);
  // The global factory, when set, gives a proxy on the conversion wrapper with a root already
  // made.
  TRef<TDrawProxy> proxy = DrawProxyFactory();
  ASSERT_TRUE(proxy);
  EXPECT_NE(dynamic_cast<T3DWrapper*>(proxy->Wrapper()), nullptr);
  EXPECT_NE(proxy->Root(), nullptr);
}

}  // namespace
}  // namespace tamrel::proxy_test
