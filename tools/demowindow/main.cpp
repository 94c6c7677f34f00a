// Shows one draw frame form painted by OpenGL: a window-filling panel in
// the demo colour with a caption. Prints "tamrel-demo-window: painted" once
// the first frame has been presented (the X server may show it a moment
// later), then runs the event loop until the window is closed or the
// process is stopped.
#include <cstdio>

#include "core/base/SysObj.h"
#include "core/events/kxApplication.h"
#include "platform/forms/SDLFormController.h"
#include "platform/windows/SDLVideo.h"
#include "tools/WindowToolMain.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/drawform/kxDevDrawer.h"
#include "ui/drawform/kxDrawFrameForm.h"

namespace {

// The screenshot test looks for this colour inside the window.
constexpr tamrel::TColor kPanelColor = 0xFF2E8B57u;

class TDemoForm : public tamrel::TDrawFrameForm {
 public:
  TDemoForm()
      : TDrawFrameForm(tamrel::kDrawerGpu,
                       tamrel::TFormControllerFactory::Of<&tamrel::CreateSDLFormController>()) {}

  void CloseQuery(uint8_t& action) override {
    action = tamrel::kCloseHide;
    if (tamrel::TApplication* application = tamrel::Application.load()) application->Terminate();
  }
};

bool UsesGpuDrawer(tamrel::TDrawForm* form) {
  return form->Surface() && form->Surface()->Drawer() && form->Surface()->Drawer()->Kind() == tamrel::kDrawerGpu;
}

int RunDemo() {
  using namespace tamrel;
  if (!ApplicationFactory) return 1;
  try {
    ApplicationFactory();
    TApplication* application = Application.load();
    if (!application) return 1;
    TRef<TDemoForm> form = MakeRef<TDemoForm>();
    if (!UsesGpuDrawer(form.Get())) {
      std::printf("tamrel-demo-window: no OpenGL drawer for the window\n");
      return 1;
    }
    form->SetCaption(u"tamrel demo window");
    form->SetBoundsXYWH(100, 100, 400, 300);
    TRef<TFramePanel> panel = MakeRef<TFramePanel>(TDrawFrame::InsertChildFrameAfter(form->RootFrame(), nullptr));
    panel->SetBoundsRect({0, 0, 400, 300});
    panel->SetColor(kPanelColor);
    panel->SetText(u"Painted by OpenGL");
    form->Show();
    // Painting presents the frame before it returns.
    form->Paint();
    std::printf("tamrel-demo-window: painted\n");
    std::fflush(stdout);
    application->Run();
    panel.Reset();
    form.Reset();
    return 0;
  } catch (const ESDLError& error) {
    std::printf("tamrel-demo-window: %s\n", error.what());
    return 1;
  }
}

}  // namespace

int main() { return tamrel::WindowToolMain(&RunDemo); }
