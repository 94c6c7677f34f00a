// The system's file dialogs as the rest of the program sees them: open, save
// and choose a folder. Callers make one through the factory for a window,
// fill its fields, run it and read the result; the platform derives the real
// dialogs and installs the three factories at start-up. Main thread only:
// Execute is modal and keeps the application's posted items flowing.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TFormServices;
class TFrameControl;
class TStringList;

// Options bit of the open dialog: more than one file may be chosen.
inline constexpr int32_t kOpenAllowMultiSelect = 1;

// Filter texts: pairs of a description and a pattern list, all separated by
// '|' ("Sound (*.wav)|*.wav"); the patterns of a list are separated by ';'.
// The platform offers the extensions of the patterns (each pattern without
// its leading '*' and '.'); only the first pair is read. A first pattern of
// "*" (or "*.*") allows every file type.

class TFrameFormOpenDialog : public TRefObject {
public:
  // Files is made here and released with the dialog.
  TFrameFormOpenDialog(TFormServices* owner, TFrameControl* ownerControl);

  // Runs the dialog modally; true when the user confirmed. The chosen files
  // are appended to Files in the platform's order; a cancelled run changes
  // nothing.
  virtual bool Execute(TFrameControl* ownerControl) = 0;

  // Files emptied, then Execute: true only when confirmed with at least one
  // file; FileName is then the first file, else empty.
  bool ExecuteOpen();

  void Cleanup() override;

  TFormServices* Owner;         // the window's services, not owned
  TFrameControl* OwnerControl;  // the window's root control, not owned
  TRef<TStringList> Files;
  int32_t Options = 0;
  UString FileName;  // shown before the run, the first chosen file after ExecuteOpen
  UString InitialDir;
  UString Filter;
  int32_t FilterIndex = 0;  // kept for callers; the platform does not read it
};

class TFrameFormSaveDialog : public TRefObject {
public:
  TFrameFormSaveDialog(TFormServices* owner, TFrameControl* ownerControl);

  // Shows FileName's folder and name; after confirmation FileName is the
  // chosen local path, DefaultExt appended when its name has no extension.
  // A cancelled run changes nothing.
  virtual bool Execute(TFrameControl* ownerControl) = 0;

  TFormServices* Owner;
  TFrameControl* OwnerControl;
  UString FileName;
  int32_t Options = 0;
  UString Filter;
  UString InitialDir;  // shown when FileName names no folder
  UString Title;       // kept for callers; the platform does not read it
  UString DefaultExt;  // without the dot
};

class TFrameFormFolderDialog : public TRefObject {
public:
  TFrameFormFolderDialog(TFormServices* owner, TFrameControl* ownerControl);

  // Folder is shown first and is the chosen folder after confirmation.
  virtual bool Execute(TFrameControl* ownerControl) = 0;

  TFormServices* Owner;
  TFrameControl* OwnerControl;
  UString Folder;
};

using TOpenDialogFactory = TMethod<TRef<TFrameFormOpenDialog>(TFormServices* owner)>;
using TSaveDialogFactory = TMethod<TRef<TFrameFormSaveDialog>(TFormServices* owner)>;
using TFolderDialogFactory = TMethod<TRef<TFrameFormFolderDialog>(TFormServices* owner)>;

// Installed by the platform's dialog unit (a fake in tests); unset until then.
extern TOpenDialogFactory OpenDialogFactory;
extern TSaveDialogFactory SaveDialogFactory;
extern TFolderDialogFactory FolderDialogFactory;

// Execute with the dialog's own OwnerControl; false for nil.
bool RunFrameFormDialog(TFrameFormSaveDialog* dialog);
bool RunFolderDialog(TFrameFormFolderDialog* dialog);

}  // namespace tamrel
