/*
 * Builds a panel filling the window and writes two theme files into a temporary folder named after
 * the process: one for the built-in theme folder and one for the user theme folder. It then points
 * the global theme folder settings at them. Opening posts RunWizard on the application's loop.
 * RunWizard runs the button generation dialog over the panel's window and hands HoldState a check
 * and an action that keep the dialog's preset popup and first sub-list open. gDialog is set only
 * while the dialog runs, and Presets and ShowPresets go by it. The build must come first, since
 * RunWizard needs gPanel and deletes gFolder once the dialog closes.
 */
#include "tools/controlswindow/ButtonPresetsPage.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "controls/options/kxBtnWizzard.h"
#include "controls/options/kxFrameListBox.h"
#include "controls/popup/kxPopupForm.h"
#include "core/events/kxApplication.h"
#include "tools/controlswindow/HeldState.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

TFramePanel* gPanel = nullptr;  // a child of the window's content
TButtonGenerationDialog* gDialog = nullptr;  // while it runs
TRef<TCallHandle> gOpenCall;
std::filesystem::path gFolder;

// One ini section for a style named name, with the given fill colour and the same border for every
// style; a file holding several styles is just these blocks put end to end.
std::string Block(const std::string& name, const std::string& color) {
  return "object button:description\n  Value={Name:\"" + name + "\",None:{FillColor:{FillType:0,Color1:\"" + color +
         "\"},Border:{Radius:0.3,Width:0.1,Color:\"FF202020\"}}}\nend\n";
}

// Folder errors go to error rather than throwing; a folder that could not be made shows up as a
// stream that failed to open, so the result is false.
bool WriteTheme(const std::filesystem::path& themeFolder, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(themeFolder / "ButtonThemes", error);
  std::ofstream out(themeFolder / "ButtonThemes" / "ButtonTheme.ini", std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

TButtonPresetManager* Presets() { return gDialog ? gDialog->ModalHelper()->PresetManager() : nullptr; }

bool PresetsShown() {
  TButtonPresetManager* manager = Presets();
  TPopupForm* popup = manager ? manager->Popup() : nullptr;
  return popup && popup->IsShown() && manager->SubList() && manager->SubList()->IsVisible();
}

void ShowPresets() {
  TButtonPresetManager* manager = Presets();
  TServiceForm* form = gDialog ? ServicesForm(gDialog->Window()) : nullptr;
  // Until the wizard is up, the next check asks again.
  if (!manager || !form || !form->Controller() || !gDialog->Window()->IsVisible()) return;
  TPopupForm* popup = manager->Popup();
  if (!popup || !popup->IsShown()) manager->ShowPopup();
  manager->OpenSubList(0);
  // A timer's call is no dispatch of the window: paint it now.
  form->Paint();
  if (TPopupForm* shown = manager->Popup())
    if (TServiceForm* popupForm = ServicesForm(shown->Window())) popupForm->Paint();
}

void RunWizard(TRefObject*, int32_t, TRefObject*) {
  TFormServices* window = gPanel ? FormServicesOfControl(gPanel) : nullptr;
  if (!window) return;
  auto dialog = MakeRef<TButtonGenerationDialog>(window);
  gDialog = dialog.Get();
  HoldState(&PresetsShown, &ShowPresets);
  // Runs until the dialog is closed.
  dialog->Execute();
  gDialog = nullptr;
  std::error_code error;
  std::filesystem::remove_all(gFolder, error);
}

}  // namespace

bool BuildButtonPresetsPage(TFrameControl* window) {
  gPanel = NewFramePanel(window->NewChildFrame(), TByteString::FromText(u"presetsowner"));
  if (!gPanel) return false;
  TRefObject::DropReference(gPanel);
  gPanel->SetBoundsRect({0, 0, window->Width(), window->Height()});
  if (TControlStyles* styles = gPanel->GetStyles()) gPanel->SetColor(styles->DefaultBackground);
  gFolder = std::filesystem::temp_directory_path() / ("tamrel-buttonpresets-" + std::to_string(getpid()));
  // The && stops at the first file that fails, yet the folder settings below are set either way.
  const bool written =
      WriteTheme(gFolder / "builtin", Block("Blue", "FFC06010") + Block("Green", "FF30A030") + Block("Plum", "FF802080")) &&
      WriteTheme(gFolder / "user", Block("Mine", "FF10A0E0") + Block("Yours", "FF2020C0"));
  BuiltInButtonThemeFolder = (gFolder / "builtin").u16string();
  UserButtonThemeFolder = (gFolder / "user").u16string();
  return written;
}

void OpenButtonPresetsPageDialog() {
  if (TApplication* application = Application.load())
    gOpenCall = application->PostCall(TCallProc::Of<&RunWizard>(), nullptr, 0);
}

}  // namespace tamrel
