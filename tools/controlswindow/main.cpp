// Shows a window of the standard controls, each made through its factory
// hook as the program's windows make them: push buttons in their rest,
// default (drawn active while no push button has the focus), pressed and
// disabled looks, and a flat and a framed tool button with a drop-down
// part; the argument "selection" shows that page instead. Prints
// "tamrel-controls-window: painted" once the window has been presented,
// then runs until the window is closed or the process stopped.
#include <cstdio>
#include <string>

#include "controls/ControlsInit.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/base/SysObj.h"
#include "core/events/kxApplication.h"
#include "platform/windows/SDLVideo.h"
#include "tools/WindowToolMain.h"
#include "tools/controlswindow/SelectionPage.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/styles/kxControlStyles.h"

namespace {

using namespace tamrel;

// The page named on the command line; empty for the standard controls.
std::string gPage;

// The screenshot test finds the window by this colour between the controls.
constexpr TColor kContentColor = 0xFF2E8B57u;

class TContent : public TFormComponent {
public:
  using TFormComponent::TFormComponent;
  void GetPaintRect(TRect& rect) override { ExtendRect(rect, MakeRect(0, 0, Width(), Height())); }
  void Paint(TDrawSurface* surface) override { surface->FillRect({0, 0}, {Width(), Height()}, kContentColor); }
};

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

TFrameButton* AddButton(TFrameControl* parent, const char16_t* caption, int32_t x, int32_t y) {
  TFrameButton* button = NewButton(parent->NewChildFrame(), NameOf(caption));
  if (!button) return nullptr;
  // The parent's list holds the button.
  TRefObject::DropReference(button);
  button->GetCaption()->SetText(caption);
  button->SetPosition(x, y);
  return button;
}

TFrameSpeedButton* AddSpeedButton(TFrameControl* parent, const char16_t* caption, bool flat, int32_t x,
                                  int32_t y) {
  TFrameSpeedButton* button = NewSpeedButton(parent->NewChildFrame(), NameOf(caption));
  if (!button) return nullptr;
  TRefObject::DropReference(button);
  button->SetFlat(flat);
  button->SetDropDown(true);
  button->SetAutoWidth(true);
  button->GetCaption()->SetText(caption);
  button->SetPosition(x, y);
  return button;
}

bool BuildControls(TFrameControl* content) {
  TFrameButton* normal = AddButton(content, u"&Normal", 20, 20);
  TFrameButton* primary = AddButton(content, u"&Default", 120, 20);
  TFrameButton* pressed = AddButton(content, u"&Pressed", 220, 20);
  TFrameButton* disabled = AddButton(content, u"D&isabled", 320, 20);
  TFrameSpeedButton* flat = AddSpeedButton(content, u"Flat", true, 20, 80);
  TFrameSpeedButton* framed = AddSpeedButton(content, u"Framed", false, 120, 80);
  if (!normal || !primary || !pressed || !disabled || !flat || !framed) return false;
  primary->SetDefault(true);
  pressed->SetDown(true);
  disabled->SetEnabled(false);
  return true;
}

// The window's close ends the program.
bool CloseEndsProgram(TFormServices*) {
  if (TApplication* application = Application.load()) application->Terminate();
  return true;
}

int RunControlsWindow() {
  if (!ApplicationFactory) return 1;
  InitializeControls();
  int code = 1;
  try {
    ApplicationFactory();
    TApplication* application = Application.load();
    // The selection page shows the light sheet's list theme.
    const bool selectionPage = gPage == "selection";
    if (selectionPage) ThemeKind = 0;
    TRef<TFormServices> window = application ? CreateFormServices(kWindowKindDefault, false) : TRef<TFormServices>();
    if (window && ServicesForm(window.Get())) {
      window->SetCaption(u"tamrel controls window");
      window->SetBounds({100, 100}, selectionPage ? TPoint{680, 320} : TPoint{560, 260});
      window->SetSurfaceEnabled(true);
      window->OnCloseQuery = TCloseQueryProc::Of<&CloseEndsProgram>();
      TRef<TContent> content = TFormComponent::Create<TContent>(window->RootControl(), true, false, false);
      content->Fit();
      const bool built = selectionPage ? BuildSelectionPage(content.Get()) : BuildControls(content.Get());
      if (built) {
        window->Show();
        ServicesForm(window.Get())->Paint();
        std::printf("tamrel-controls-window: painted\n");
        std::fflush(stdout);
        application->Run();
        code = 0;
      } else {
        std::printf("tamrel-controls-window: a control hook is missing\n");
      }
      content.Reset();
    }
  } catch (const ESDLError& error) {
    std::printf("tamrel-controls-window: %s\n", error.what());
  }
  FinalizeControls();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) gPage = argv[1];
  return tamrel::WindowToolMain(&RunControlsWindow);
}
