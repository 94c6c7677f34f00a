#include "controls/dialogs/UnitImportSettingsFrame.h"

#include <array>
#include <utility>

#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxStrings.h"
#include "formats/local/kxLocal.h"

namespace tamrel {

namespace {

constexpr char16_t kWindowTitle[] = u"Import settings";
constexpr char16_t kSection[] = u"ImportSettings";
constexpr int32_t kImportDialogWidth = 350;
constexpr int32_t kListMargin = 15;
constexpr std::array<int32_t, 2> kNameColumns = {0, 113};
constexpr std::array<int32_t, 7> kWideColumns = {0, 113, 200, 220, 285, 300, 365};

TImportSettingsDialogProc gPreviousDialogHook;

// The shown names: each folder's last component, joined with '|'.
UString JoinedFolderNames(TStringList* folders) {
  UString names;
  for (int32_t i = 0; i < folders->ItemCount(); ++i) {
    if (i > 0) names += u'|';
    names += ExtractNamePart(folders->TextAt(i));
  }
  return names;
}

bool ShowImportSettingsFrame(TStringList* folders, TImportSettingsClosed onClose) {
  return OpenImportSettingsFrame(folders, onClose) != nullptr;
}

}  // namespace

TZylImportSettingsFrame::TZylImportSettingsFrame(TFrameControl* owner, bool followOwner, TStringList* folders,
                                                 TImportSettingsClosed onClose)
    : TFrameDialogForm(owner, followOwner), fFolders(MakeRef<TStringList>()), fOnClose(onClose) {
  if (folders) fFolders->CopyFrom(folders);
}

void TZylImportSettingsFrame::Init() {
  TFrameDialogForm::Init();
  TRef<TFrameOptionsList> list = NewFrameOptionsList(GetClientPanel());
  fOptionsList = list.Get();  // the client panel's child list holds it
  const int32_t margin = ScaleX(kListMargin);
  fOptionsList->MarginLeft = fOptionsList->MarginTop = fOptionsList->MarginRight = fOptionsList->MarginBottom = margin;

  std::array<int32_t, kWideColumns.size()> scaled{};
  for (std::size_t i = 0; i < kNameColumns.size(); ++i) scaled[i] = ScaleX(kNameColumns[i]);
  fOptionsList->GetLineFormat(1)->AddColumns(scaled, static_cast<int32_t>(kNameColumns.size()));
  for (std::size_t i = 0; i < kWideColumns.size(); ++i) scaled[i] = ScaleX(kWideColumns[i]);
  fOptionsList->GetLineFormat(2)->AddColumns(scaled, static_cast<int32_t>(kWideColumns.size()));

  // The label spans the list; the drop-down takes the name column.
  fOptionsList->AddLine(0)->AddProp(&NewMultilineProp, std::nullopt, Translate(kSection, u"Label1", UString()));
  fVersionCombo = fOptionsList->AddLine(1)->AddProp(&NewComboProp, JoinedFolderNames(fFolders.Get()));
  fOptionsList->AddLine(0)->AddProp(&NewSpacerProp);
  TFrameControl::GetEvents(fOptionsList)->Subscribe(kCtlResized, this);

  // Enter clicks OK, Escape Cancel (the base's button names).
  fOkButton = AddOkButton();
  fCancelButton = AddCancelButton();
  if (fVersionCombo) fVersionCombo->SetIntValue(fFolders->ItemCount() - 1);
  fOptionsList->Realign(0);
}

int32_t TZylImportSettingsFrame::ContentHeight() { return fOptionsList ? fOptionsList->Realign(0) : 0; }

void TZylImportSettingsFrame::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The choice is taken before the base closes the window.
  if (eventId == kCtlClick && sender == fOkButton && fVersionCombo) {
    const int32_t index = fVersionCombo->GetIntValue();
    // An index outside the list leaves the choice empty: a Cancel.
    fChosenFolder = index >= 0 && index < fFolders->ItemCount() ? fFolders->TextAt(index) : UString();
  }
  TFrameDialogForm::HandleEvent(sender, eventId, data);
  if (eventId == kCtlResized && fOptionsList && sender == fOptionsList) fOptionsList->Realign(0);
}

void TZylImportSettingsFrame::Cleanup() {
  if (fOptionsList) TFrameControl::GetEvents(fOptionsList)->UnsubscribeAll(this);
  fOptionsList = nullptr;
  fVersionCombo = nullptr;
  fFolders.Reset();
  // Exactly once, whichever way the dialog went.
  if (TImportSettingsClosed onClose = std::exchange(fOnClose, {})) onClose(fChosenFolder);
  TFrameDialogForm::Cleanup();
}

TZylImportSettingsFrame* OpenImportSettingsFrame(TStringList* folders, TImportSettingsClosed onClose) {
  TRef<TFormServices> window = CreateFormServices(kWindowKindDialog, false);
  if (!window || !window->RootControl()) return nullptr;
  // Closing frees the window and with it the frame, whose clean-up reports.
  window->SetFreeOnClose(true);
  window->SetCaption(kWindowTitle);
  TRef<TZylImportSettingsFrame> frame =
      TFormComponent::Create<TZylImportSettingsFrame>(window->RootControl(), true, true, false, folders, onClose);
  // A translated caption replaces the fixed title; a missing one keeps it.
  const UString caption = Translate(kSection, u"Caption", UString());
  if (!caption.empty()) window->SetCaption(caption);

  const int32_t width = frame->ScaleX(kImportDialogWidth);
  frame->SetSize(width, frame->Height());
  frame->SetClientSize(width, frame->ContentHeight());
  window->SetClientSize(width, frame->Height());
  window->CenterOnScreen();
  window->Show();
  // The window, freed on close, releases the services with it.
  TFormServices* services = window.Get();
  services->HandOverToWindow(std::move(window));
  return frame.Get();  // the root control's child list holds it
}

void InitializeImportSettingsFrame() {
  gPreviousDialogHook =
      InstallHook(ImportSettingsDialogHook, TImportSettingsDialogProc::Of<&ShowImportSettingsFrame>());
}

void FinalizeImportSettingsFrame() { ImportSettingsDialogHook = std::exchange(gPreviousDialogHook, {}); }

}  // namespace tamrel
