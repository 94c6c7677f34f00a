// Shows a window of the UI core with a menu bar of four titles and opens
// the first title's menu, one item highlighted. Prints
// "tamrel-menu-window: painted" once the window and the menu have been
// presented, then keeps the menu open until the process is stopped.
#include <cstdio>

#include "core/base/SysObj.h"
#include "core/events/kxApplication.h"
#include "platform/menus/DrawnMenus.h"
#include "platform/menus/linuxMenuServices.h"
#include "platform/windows/SDLVideo.h"
#include "tools/WindowToolMain.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/input/kxInputTypes.h"
#include "ui/services/kxDrawFormServices.h"

namespace {

using namespace tamrel;

// The screenshot test looks for this colour below the menu.
constexpr TColor kContentColor = 0xFF2E8B57u;

// Fills its whole area with kContentColor. GetPaintRect widens the given rectangle to that full
// area, so all of it is repainted.
class TContent : public TFormComponent {
public:
  using TFormComponent::TFormComponent;
  void GetPaintRect(TRect& rect) override { ExtendRect(rect, MakeRect(0, 0, Width(), Height())); }
  void Paint(TDrawSurface* surface) override { surface->FillRect({0, 0}, {Width(), Height()}, kContentColor); }
};

// A caption equal to kMenuSeparatorCaption becomes a separator; any other becomes an item whose
// second argument is the caption again. Separators count in the item indices used below.
TRef<TMenuDesc> MenuOf(std::initializer_list<const char16_t*> captions) {
  auto desc = MakeRef<TMenuDesc>();
  for (const char16_t* caption : captions) {
    if (UString(caption) == kMenuSeparatorCaption)
      desc->AddSeparator();
    else
      desc->AddItem(caption, UString(caption));
  }
  return desc;
}

// Shared between RunMenuWindow and the MenuOpen hook, which runs on menu session steps.
TServiceForm* gOwnerForm = nullptr;
bool gPainted = false;

void MenuOpen(TMenuSession* session) {
  // Acts once only: it returns after the first paint, or while the session has no menu level yet.
  if (gPainted || session->LevelCount() == 0) return;
  // Highlights row 1 of the first level, "Add &Folder..." in the File menu.
  session->LevelList(0)->SetHotRow(1);
  // The window is painted first, then the menu's own window, so both are shown before the message
  // is printed.
  if (gOwnerForm) gOwnerForm->Paint();
  if (TServiceForm* form = ServicesForm(session->LevelWindow(0))) form->Paint();
  gPainted = true;
  std::printf("tamrel-menu-window: painted\n");
  std::fflush(stdout);
}

void OpenFirstTitle(TRefObject* sender, int32_t, TRefObject*) {
  // The sender is the menus object given to PostCall; title 0 is File.
  if (auto* menus = dynamic_cast<TLinuxMenuServices*>(sender)) menus->OpenTitle(0);
}

// The window's close ends the program.
bool CloseEndsProgram(TFormServices*) {
  if (TApplication* application = Application.load()) application->Terminate();
  // Returning true lets the close go ahead.
  return true;
}

int RunMenuWindow() {
  if (!ApplicationFactory) return 1;
  try {
    ApplicationFactory();
    TApplication* application = Application.load();
    if (!application) return 1;
    TRef<TFormServices> window = CreateFormServices(kWindowKindDefault, false);
    if (!window || !ServicesForm(window.Get())) return 1;
    window->SetCaption(u"tamrel menu window");
    window->SetBounds({100, 100}, {500, 400});
    window->SetSurfaceEnabled(true);
    window->OnCloseQuery = TCloseQueryProc::Of<&CloseEndsProgram>();
    TRef<TContent> content = TFormComponent::Create<TContent>(window->RootControl(), true, false, false);
    content->Fit();
    auto* menus = dynamic_cast<TLinuxMenuServices*>(window->GetMenuServices());
    if (!menus) {
      std::printf("tamrel-menu-window: no menu services\n");
      return 1;
    }
    // Indices count separators: 0 and 1 get Ctrl+O and Ctrl+Shift+O, "&Presets" at 3 gets the
    // submenu, and "&Quit" at 5 gets Ctrl+Q.
    TRef<TMenuDesc> file = MenuOf({u"&Add Files...", u"Add &Folder...", u"-", u"&Presets", u"-", u"&Quit"});
    file->SetShortcut('O', kModifierCtrl, 0);
    file->SetShortcut('O', kModifierCtrl | kModifierShift, 1);
    file->SetSubMenu(MenuOf({u"Phone", u"Web", u"Archive"}), 3);
    file->SetShortcut('Q', kModifierCtrl, 5);
    TRef<TMenuDesc> edit = MenuOf({u"&Undo", u"&Redo", u"-", u"Select &All"});
    edit->SetShortcut('Z', kModifierCtrl, 0);
    // Disables index 1, "&Redo".
    edit->SetEnabled(false, 1);
    edit->SetShortcut('A', kModifierCtrl, 3);
    TRef<TMenuDesc> tasks = MenuOf({u"&Convert", u"Show &Task List"});
    tasks->SetChecked(1, true, false);
    TRef<TMenuDesc> help = MenuOf({u"&About"});
    // The four titles are added between BeginUpdate and EndUpdate.
    menus->BeginUpdate();
    menus->AddMainMenuItem(u"&File", file.Get(), false);
    menus->AddMainMenuItem(u"&Edit", edit.Get(), false);
    menus->AddMainMenuItem(u"&Tasks", tasks.Get(), false);
    menus->AddMainMenuItem(u"&Help", help.Get(), false);
    menus->EndUpdate();
    // Set before the hook is installed, so MenuOpen can paint the window.
    gOwnerForm = ServicesForm(window.Get());
    window->Show();
    gOwnerForm->Paint();
    // Installed before Run, so the posted call that opens the menu already meets the hook.
    TMenuSession::OnStep = TMethod<void(TMenuSession*)>::Of<&MenuOpen>();
    // The title opens from inside the event loop, once Run has started; open holds the call's
    // handle until the function returns.
    TRef<TCallHandle> open = application->PostCall(TCallProc::Of<&OpenFirstTitle>(), menus, 0);
    application->Run();
    // The hook and the global are cleared before the content and the window are released.
    TMenuSession::OnStep = {};
    gOwnerForm = nullptr;
    content.Reset();
    window.Reset();
    // Returns 1 when the loop ended without the menu ever being painted.
    return gPainted ? 0 : 1;
  } catch (const ESDLError& error) {
    std::printf("tamrel-menu-window: %s\n", error.what());
    return 1;
  }
}

}  // namespace

int main() { return tamrel::WindowToolMain(&RunMenuWindow); }
