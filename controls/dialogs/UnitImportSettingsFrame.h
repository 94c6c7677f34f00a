// The window of the import settings dialog: the user picks the earlier
// version whose settings the new version folder receives. The project
// library asks for it through ImportSettingsDialogHook, which the start-up
// below installs. The dialog does not block: it returns at once, and the
// completion runs exactly once, when the frame is released (OK, Cancel or
// the window closed). Main thread only.
#pragma once

#include <cstdint>

#include "controls/dialogs/kxFrameDialogForm.h"
#include "project/dialogs/UnitImportSettings.h"

namespace tamrel {

class TFrameOptionsList;
class TOptionsProp;
class TStringList;

class TZylImportSettingsFrame : public TFrameDialogForm {
public:
  // folders: the candidate version folders, oldest first (copied).
  TZylImportSettingsFrame(TFrameControl* owner, bool followOwner, TStringList* folders,
                          TImportSettingsClosed onClose);
  // Releases Folders, then hands ChosenFolder to OnClose.
  void Cleanup() override;
  // After the base: the list's resize lays it out again; OK picks the
  // drop-down's folder.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // Builds the list, its lines and the buttons; the newest folder is
  // preselected.
  void Init() override;

  // The height the client panel needs for the whole list.
  int32_t ContentHeight();

  TFrameOptionsList* OptionsList() const noexcept { return fOptionsList; }
  TOptionsProp* VersionCombo() const noexcept { return fVersionCombo; }
  TFrameButton* OkButton() const noexcept { return fOkButton; }
  TFrameButton* CancelButton() const noexcept { return fCancelButton; }
  TStringList* Folders() const noexcept { return fFolders.Get(); }
  const UString& ChosenFolder() const noexcept { return fChosenFolder; }

private:
  TFrameOptionsList* fOptionsList = nullptr;  // below the client panel
  TOptionsProp* fVersionCombo = nullptr;      // a property of the list
  TFrameButton* fOkButton = nullptr;          // children of the buttons panel
  TFrameButton* fCancelButton = nullptr;
  TRef<TStringList> fFolders;
  UString fChosenFolder;
  TImportSettingsClosed fOnClose;
};

// Opens the dialog in a window of its own, sized, centred and shown; the
// window is freed when it closes. Nil (and onClose not called) when no
// window could be made.
TZylImportSettingsFrame* OpenImportSettingsFrame(TStringList* folders, TImportSettingsClosed onClose);

// Installs ImportSettingsDialogHook; the shut-down puts the previous back.
void InitializeImportSettingsFrame();
void FinalizeImportSettingsFrame();

}  // namespace tamrel
