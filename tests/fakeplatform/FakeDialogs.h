// Scripted file dialogs for tests: installs the three dialog factories while
// it lives, and every dialog it makes answers the script instead of asking a
// user. Confirmed, an open dialog appends the paths to its files, a save
// dialog takes the first as its file name and a folder dialog as its folder;
// cancelled, nothing changes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/kpTypes.h"
#include "ui/dialogs/kxFrameDialogs.h"

namespace tamrel {

class TScriptedDialogs {
public:
  TScriptedDialogs();
  ~TScriptedDialogs();
  TScriptedDialogs(const TScriptedDialogs&) = delete;
  TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

  // The next runs confirm with the paths.
  void Confirm(std::vector<UString> paths);
  // The next runs are cancelled.
  void Cancel();

  bool Confirms = false;
  std::vector<UString> Paths;
  // What the dialogs saw.
  int32_t Runs = 0;
  TFormServices* LastOwner = nullptr;
  TFrameControl* LastControl = nullptr;

private:
  TRef<TFrameFormOpenDialog> CreateOpen(TFormServices* owner);
  TRef<TFrameFormSaveDialog> CreateSave(TFormServices* owner);
  TRef<TFrameFormFolderDialog> CreateFolder(TFormServices* owner);

  TOpenDialogFactory fPreviousOpen;
  TSaveDialogFactory fPreviousSave;
  TFolderDialogFactory fPreviousFolder;
};

}  // namespace tamrel
