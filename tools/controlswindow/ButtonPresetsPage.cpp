#include "tools/controlswindow/ButtonPresetsPage.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "controls/options/kxBtnWizzard.h"
#include "controls/popup/kxPopupForm.h"
#include "core/events/kxApplication.h"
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
TRef<TCallHandle> gPopupCall;
std::filesystem::path gFolder;

std::string Block(const std::string& name, const std::string& color) {
  return "object button:description\n  Value={Name:\"" + name + "\",None:{FillColor:{FillType:0,Color1:\"" + color +
         "\"},Border:{Radius:0.3,Width:0.1,Color:\"FF202020\"}}}\nend\n";
}

bool WriteTheme(const std::filesystem::path& themeFolder, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(themeFolder / "ButtonThemes", error);
  std::ofstream out(themeFolder / "ButtonThemes" / "ButtonTheme.ini", std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

void ShowPresets(TRefObject*, int32_t, TRefObject*) {
  TButtonPresetManager* manager = gDialog ? gDialog->ModalHelper()->PresetManager() : nullptr;
  TServiceForm* form = gDialog ? ServicesForm(gDialog->Window()) : nullptr;
  if (!manager || !form || !form->Controller() || !gDialog->Window()->IsVisible()) {
    // The wizard is not up yet: ask again on the next pass of its loop.
    if (TApplication* application = Application.load())
      gPopupCall = application->PostCall(TCallProc::Of<&ShowPresets>(), nullptr, 0);
    return;
  }
  manager->ShowPopup();
  manager->OpenSubList(0);
  // A posted call is no dispatch of the window: paint it now.
  form->Paint();
  if (TPopupForm* popup = manager->Popup())
    if (TServiceForm* popupForm = ServicesForm(popup->Window())) popupForm->Paint();
}

void RunWizard(TRefObject*, int32_t, TRefObject*) {
  TFormServices* window = gPanel ? FormServicesOfControl(gPanel) : nullptr;
  if (!window) return;
  auto dialog = MakeRef<TButtonGenerationDialog>(window);
  gDialog = dialog.Get();
  if (TApplication* application = Application.load())
    gPopupCall = application->PostCall(TCallProc::Of<&ShowPresets>(), nullptr, 0);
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
