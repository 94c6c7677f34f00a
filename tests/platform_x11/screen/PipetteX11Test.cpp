// The colour chooser's pipette sampling a real X11 screen: a window cleared
// to #3366CC on the suite's Xvfb, the pipette pressed and dragged over it.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <chrono>

#include "controls/color/kxFramePipette.h"
#include "platform/screen/SDLScreen.h"
#include "platform/windows/SDLFormManager.h"
#include "tests/ui/frames/FrameTestKit.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

bool XvfbStarted();

namespace {

// A shown window at (x, y), 100 x 100 or larger, cleared through its GL context.
TViewWrapper* WindowFilledWith(int x, int y, float red, float green, float blue) {
  TViewWrapper* form = CreateFormWindow({}, {}, {}, {}, true);
  if (!form || !form->GLContext()) return nullptr;
  SDL_SetWindowPosition(form->Window(), x, y);
  SDL_ShowWindow(form->Window());
  using TClearColor = void (*)(float, float, float, float);
  using TClear = void (*)(unsigned);
  using TFinish = void (*)();
  SDL_GL_MakeCurrent(form->Window(), form->GLContext());
  reinterpret_cast<TClearColor>(SDL_GL_GetProcAddress("glClearColor"))(red, green, blue, 1);
  reinterpret_cast<TClear>(SDL_GL_GetProcAddress("glClear"))(0x00004000);  // GL_COLOR_BUFFER_BIT
  reinterpret_cast<TFinish>(SDL_GL_GetProcAddress("glFinish"))();
  SDL_GL_SwapWindow(form->Window());
  SDL_GL_MakeCurrent(form->Window(), nullptr);
  return form;
}

class PipetteX11 : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(XvfbStarted()) << "Xvfb did not start";
    ResetScreenInstance();
    fSavedHook = PipetteCaptureHook;
    PipetteCaptureHook = &CaptureScreenColor;
    Device = TRef<TTestFrameDevice>::Adopt(new TTestFrameDevice());
    Root = TRef<TFramePanel>::Adopt(new TFramePanel(NewRootFrame(Device.Get()).Detach()));
    Root->SetSize(200, 200);
    Pipette = new TFramePipette(Root->NewChildFrame());
    TRefObject::DropReference(Pipette);
    Pipette->SetBoundsRect(MakeRect(0, 0, 30, 30));
    Other = new TFramePanel(Root->NewChildFrame());
    TRefObject::DropReference(Other);
    Other->SetBoundsRect(MakeRect(100, 100, 120, 120));
  }
  void TearDown() override {
    Root.Reset();
    ReleasePendingHandlers();
    PipetteCaptureHook = fSavedHook;
  }
  // A mouse event on the pipette (client (10, 10)) at a screen point.
  void Send(uint8_t kind, int32_t button, uint8_t shift, TPoint screen) {
    Device->DispatchMouse(Root->Frame(), {10, 10}, screen, shift, kind, button, true);
  }

  TRef<TTestFrameDevice> Device;
  TRef<TFramePanel> Root;
  TFramePipette* Pipette = nullptr;
  TFramePanel* Other = nullptr;

private:
  TScreenCaptureFunc fSavedHook = nullptr;
};

TEST_F(PipetteX11, SamplesTheWindowUnderThePointerWhileHeld) {
  TViewWrapper* form = WindowFilledWith(40, 30, 0.2f, 0.4f, 0.8f);
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(Pipette->Picture());
  Pipette->Register(Other);
  Send(kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, kMouseLeftBit, {300, 220});
  EXPECT_FALSE(Other->IsEnabled());
  // The server shows the window once it has handled the requests: move over
  // it until the sample arrives, for as long as a loaded machine may take.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Pipette->GetColor() != 0x3366CCu && std::chrono::steady_clock::now() < deadline) {
    SDL_PumpEvents();
    Send(kxDrawFrameUtils::kMouseMove, 0, kMouseLeftBit, {60, 50});
    if (Pipette->GetColor() != 0x3366CCu) SDL_Delay(10);
  }
  EXPECT_EQ(Pipette->GetColor(), 0x3366CCu);
  EXPECT_FALSE(Other->IsEnabled());
  Send(kxDrawFrameUtils::kMouseUp, kMouseButtonLeft, 0, {60, 50});
  EXPECT_TRUE(Other->IsEnabled());

  // A right press takes no sample.
  Send(kxDrawFrameUtils::kMouseMove, 0, 0, {300, 220});
  const TColor before = Pipette->GetColor();
  Send(kxDrawFrameUtils::kMouseDown, kMouseButtonRight, kMouseRightBit, {300, 220});
  EXPECT_EQ(Pipette->GetColor(), before);
  EXPECT_TRUE(Other->IsEnabled());
  Send(kxDrawFrameUtils::kMouseUp, kMouseButtonRight, 0, {300, 220});
  form->ReleaseWindow();
}

}  // namespace
}  // namespace tamrel
