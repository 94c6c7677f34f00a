/*
 * Prepares and opens the shadow dialog over the window. BuildShadowDialogPage first calls
 * WritePresets, which writes a texts file and a presets file into a temporary folder, loads the
 * texts, installs TranslateText and makes that folder the working directory. It then fills an
 * in-memory "object" section in gSettings and builds a captioned panel, which it keeps in gPage.
 * OpenShadowDialogPageDialog posts OpenDialog, which posts PaintDialog and then blocks in
 * ShowShadowDialog on that section. PaintDialog paints and reports the dialog through
 * PaintModalChildWhenUp, posting itself again until the dialog is up. OpenDialog does nothing
 * unless both gPage and gSettings are set.
 */
#include "tools/controlswindow/ShadowDialogPage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "controls/shadow/ZylShadowFrame.h"
#include "core/events/kxApplication.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "tools/controlswindow/ModalChildForm.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

TFrameControl* gPage = nullptr;  // a child of the window's content
// The demo object's shadow settings, whose "object" section is what the dialog edits.
TRef<TIniFile> gSettings;
// The texts loaded from the written file; TranslateText reads from it.
TRef<TIniFile> gTexts;
TRef<TCallHandle> gOpenCall;
TRef<TCallHandle> gPaintCall;

// The texts the slide editor's language file gives the dialog.
constexpr char kTexts[] =
    "[Common]\nBtnOK=OK\nBtnCancel=Cancel\n"
    "[Objects]\nM_Obj_ShadowCaption=Shadow\nM_Obj_3DShadow=3D shadow\n"
    "[DropShadowFrame]\n1=Colour\n7=Opacity, %\n2=Angle\n3=Distance\n5=Size\n"
    "[DropShadowPreset]\n0=Save as preset...\n2=Save preset\n3=Name:\n4=Presets\n6=Delete\n"
    "[Spreads]\n0=Linear\n1=Soft\n2=Softer\n3=Smooth\n4=Glow\n5=Hard\n6=Harder\n7=Ring\n8=Double ring\n"
    "9=Edge\n";

// Looks the key up in the loaded texts and gives defaultText when no texts are loaded.
void TranslateText(UString& result, const UString& section, const UString& key, const UString& defaultText) {
  result = gTexts ? IniReadSectionString(gTexts.Get(), section, key, defaultText) : defaultText;
}

// Two presets beside the program's working folder: the dialog reads the
// bare "ovr_shadows.ini" until the program's settings name their own.
void WritePresets() {
  // create_directories is harmless when the folder already exists from an earlier run, and both
  // calls throw on a file system error.
  const auto folder = std::filesystem::temp_directory_path() / "tamrel-controls-window-shadows";
  std::filesystem::create_directories(folder);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // IniLoadFileObject reads it.
  std::ofstream(folder / "texts.ini") << kTexts;
  gTexts = IniLoadFileObject((folder / "texts.ini").u16string());
  // The translator is installed only after gTexts is loaded, so its first lookups already see the
  // texts.
  InstallTranslator(TTranslateProc::Of<&TranslateText>());
  // As with the texts file, the presets file is written completely before the dialog can read it.
  std::ofstream(folder / "ovr_shadows.ini") << "[General]\nCount=2\nItemsCount=10\n"
                                               "[0]\nName=Soft glow\nColor=-1728053248\nAngle=45\nDistance=8\n"
                                               "Size=24\ncdCount=-1\ncdIndex=4\n"
                                               "[1]\nName=Hard drop\nColor=-16777216\nAngle=135\nDistance=20\n"
                                               "Size=2\ncdCount=-1\ncdIndex=0\n";
  // Changing the working directory lets the dialog's bare "ovr_shadows.ini" resolve to this
  // folder. It also affects every relative path the process opens afterwards.
  std::filesystem::current_path(folder);
}

void PaintDialog(TRefObject*, int32_t, TRefObject*) {
  PaintModalChildWhenUp(gPage, "shadow dialog", TCallProc::Of<&PaintDialog>(), gPaintCall);
}

void OpenDialog(TRefObject*, int32_t, TRefObject*) {
  TApplication* application = Application.load();
  if (!application || !gPage || !gSettings) return;
  // The paint call is queued before ShowShadowDialog, because that call does not return until the
  // dialog is closed.
  gPaintCall = application->PostCall(TCallProc::Of<&PaintDialog>(), nullptr, 0);
  // Runs until the dialog is closed.
  ShowShadowDialog(FormServicesOfControl(gPage), sdkObject, IniFindSection(gSettings.Get(), u"object"),
                   TShadowLiveProc());
}

}  // namespace

bool BuildShadowDialogPage(TFrameControl* window) {
  WritePresets();
  // A fresh settings object replaces any earlier one on each build.
  gSettings = MakeRef<TIniFile>();
  TIniList* object = IniAddSection(gSettings.Get(), u"object");
  // All seven values are written as strings, including the fractional distance "1.5".
  for (auto [key, value] : {std::pair{u"ShadowColor", u"40,60,200"}, std::pair{u"ShadowOpacity", u"70"},
                            std::pair{u"ShadowAngle", u"135"}, std::pair{u"ShadowDistance", u"1.5"},
                            std::pair{u"ShadowSize", u"12"}, std::pair{u"ShadowSpreadIndex", u"3"},
                            std::pair{u"3DShadow", u"1"}})
    IniWriteString(object, key, value);
  TFramePanel* content = NewFramePanel(window->NewChildFrame(), TByteString::FromText(u"shadowdialog"));
  if (!content) return false;
  TRefObject::DropReference(content);
  content->SetBoundsRect({20, 20, 300, 120});
  if (TControlStyles* styles = content->GetStyles()) content->SetColor(styles->DefaultBackground);
  TFrameCaption* caption = NewFrameCaption(content->NewChildFrame(), TByteString::FromText(u"caption"));
  TRefObject::DropReference(caption);
  caption->SetText(u"The slide editor");
  caption->SetBoundsRect({20, 20, 260, 40});
  // gPage is set only after the panel and caption are built.
  gPage = content;
  return true;
}

void OpenShadowDialogPageDialog() {
  if (TApplication* application = Application.load())
    gOpenCall = application->PostCall(TCallProc::Of<&OpenDialog>(), nullptr, 0);
}

}  // namespace tamrel
