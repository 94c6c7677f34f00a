/*
 * Defines the three dialog factory hooks, left unset, and the dialogs' shared parts: ExecuteOpen
 * clears Files, runs the platform's Execute and takes the first file as FileName, and the two Run
 * helpers call Execute with the dialog's stored owner control.
 */
#include "ui/dialogs/kxFrameDialogs.h"

#include "core/text/kxStrings.h"

namespace tamrel {

TOpenDialogFactory OpenDialogFactory;
TSaveDialogFactory SaveDialogFactory;
TFolderDialogFactory FolderDialogFactory;

TFrameFormOpenDialog::TFrameFormOpenDialog(TFormServices* owner, TFrameControl* ownerControl)
    : Owner(owner), OwnerControl(ownerControl), Files(MakeRef<TStringList>()) {}

bool TFrameFormOpenDialog::ExecuteOpen() {
  Files->ReleaseItems();
  // The count check turns a confirmed run that added no file into false, which leaves FileName
  // empty.
  const bool confirmed = Execute(OwnerControl) && Files->ItemCount() > 0;
  FileName = confirmed ? Files->TextAt(0) : UString();
  return confirmed;
}

void TFrameFormOpenDialog::Cleanup() {
  Files.Reset();
  TRefObject::Cleanup();
}

TFrameFormSaveDialog::TFrameFormSaveDialog(TFormServices* owner, TFrameControl* ownerControl)
    : Owner(owner), OwnerControl(ownerControl) {}

TFrameFormFolderDialog::TFrameFormFolderDialog(TFormServices* owner, TFrameControl* ownerControl)
    : Owner(owner), OwnerControl(ownerControl) {}

bool RunFrameFormDialog(TFrameFormSaveDialog* dialog) {
  return dialog && dialog->Execute(dialog->OwnerControl);
}

bool RunFolderDialog(TFrameFormFolderDialog* dialog) { return dialog && dialog->Execute(dialog->OwnerControl); }

}  // namespace tamrel
