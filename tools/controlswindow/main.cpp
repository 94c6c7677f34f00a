// Shows a window of the standard controls, each made through its factory
// hook as the program's windows make them: push buttons in their rest,
// default (drawn active while no push button has the focus), pressed and
// disabled looks, and a flat and a framed tool button with a drop-down
// part; a focused edit with part of its text selected, and a dialog form
// with OK and Cancel in a window of its own below. Prints "tamrel-controls-window: painted" once the window has been
// presented, then runs until the window is closed or the process stopped.
#include <cstdio>

#include "controls/ControlsInit.h"
#include "controls/dialogs/kxFrameDialogForm.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/base/SysObj.h"
#include "core/events/kxApplication.h"
#include "platform/windows/SDLVideo.h"
#include "tools/WindowToolMain.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/services/kxDrawFormServices.h"

namespace {

using namespace tamrel;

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

// A focused edit showing its selection (the "txt"/"sel" colours).
bool BuildEdit(TFrameControl* content) {
  TFrameEditText* edit = NewFrameEditText(content->NewChildFrame(), NameOf(u"edit"));
  if (!edit) return false;
  TRefObject::DropReference(edit);
  edit->SetBoundsRect(MakeRect(240, 84, 440, 84 + edit->GetHeight()));
  edit->SetText(u"Edit me: selected");
  edit->TakeFocus();
  edit->SetSelection(17, 9);
  return true;
}

// A dialog form with OK and Cancel, in a window of its own.
TRef<TFormServices> ShowDialog() {
  TRef<TFormServices> dialog = CreateFormServices(kWindowKindDialog, false);
  if (!dialog || !ServicesForm(dialog.Get())) return {};
  dialog->SetCaption(u"tamrel dialog form");
  dialog->SetBounds({100, 300}, {420, 420});
  dialog->SetSurfaceEnabled(true);
  TRef<TFrameDialogForm> form = TFormComponent::Create<TFrameDialogForm>(dialog->RootControl(), true, false, false);
  form->GetClientPanel();
  if (!form->AddOkButton() || !form->AddCancelButton()) return {};
  dialog->Show();
  ServicesForm(dialog.Get())->Paint();
  return dialog;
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
    TRef<TFormServices> window = application ? CreateFormServices(kWindowKindDefault, false) : TRef<TFormServices>();
    if (window && ServicesForm(window.Get())) {
      window->SetCaption(u"tamrel controls window");
      window->SetBounds({100, 100}, {560, 260});
      window->SetSurfaceEnabled(true);
      window->OnCloseQuery = TCloseQueryProc::Of<&CloseEndsProgram>();
      TRef<TContent> content = TFormComponent::Create<TContent>(window->RootControl(), true, false, false);
      content->Fit();
      if (BuildControls(content.Get()) && BuildEdit(content.Get())) {
        window->Show();
        ServicesForm(window.Get())->Paint();
        TRef<TFormServices> dialog = ShowDialog();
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

int main() { return tamrel::WindowToolMain(&RunControlsWindow); }
