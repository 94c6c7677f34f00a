/*
 * Swaps the process's open, save and folder dialog factories for ones that build scripted dialogs
 * for as long as a TScriptedDialogs lives. Confirm or Cancel sets the answer before a dialog runs.
 * Execute counts the run, records the owner control and, when confirmed, copies the scripted paths
 * into the dialog's result. The destructor puts the previous factories back.
 */
#include "tests/fakeplatform/FakeDialogs.h"

#include <utility>

#include "core/text/kxStrings.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

// Counts the run and answers whether the script confirms it.
bool ScriptedRun(TScriptedDialogs& script, TFrameControl* control) {
  ++script.Runs;
  // This is recorded even on cancel, so a test can check which control a cancelled dialog ran
  // against.
  script.LastControl = control;
  return script.Confirms;
}

class TScriptedOpenDialog : public TFrameFormOpenDialog {
public:
  // A null owner passes a null root control to the base instead of dereferencing it.
  TScriptedOpenDialog(TScriptedDialogs& script, TFormServices* owner)
      : TFrameFormOpenDialog(owner, owner ? owner->RootControl() : nullptr), fScript(script) {}
  bool Execute(TFrameControl* ownerControl) override {
    if (!ScriptedRun(fScript, ownerControl)) return false;
    // Every scripted path is appended, so a confirm with several paths yields several files, and
    // an empty list confirms with no files.
    for (const UString& path : fScript.Paths) Files->AppendString(path);
    return true;
  }

private:
  // Held by reference, so the script must outlive every dialog it creates.
  TScriptedDialogs& fScript;
};

class TScriptedSaveDialog : public TFrameFormSaveDialog {
public:
  TScriptedSaveDialog(TScriptedDialogs& script, TFormServices* owner)
      : TFrameFormSaveDialog(owner, owner ? owner->RootControl() : nullptr), fScript(script) {}
  bool Execute(TFrameControl* ownerControl) override {
    if (!ScriptedRun(fScript, ownerControl)) return false;
    // Only the first path is used; with none, FileName keeps whatever it already held.
    if (!fScript.Paths.empty()) FileName = fScript.Paths.front();
    return true;
  }

private:
  TScriptedDialogs& fScript;
};

class TScriptedFolderDialog : public TFrameFormFolderDialog {
public:
  TScriptedFolderDialog(TScriptedDialogs& script, TFormServices* owner)
      : TFrameFormFolderDialog(owner, owner ? owner->RootControl() : nullptr), fScript(script) {}
  bool Execute(TFrameControl* ownerControl) override {
    if (!ScriptedRun(fScript, ownerControl)) return false;
    if (!fScript.Paths.empty()) Folder = fScript.Paths.front();
    return true;
  }

private:
  TScriptedDialogs& fScript;
};

}  // namespace

TScriptedDialogs::TScriptedDialogs()
    : fPreviousOpen(InstallHook(OpenDialogFactory, TOpenDialogFactory::Bind<&TScriptedDialogs::CreateOpen>(this))),
      fPreviousSave(InstallHook(SaveDialogFactory, TSaveDialogFactory::Bind<&TScriptedDialogs::CreateSave>(this))),
      fPreviousFolder(
          InstallHook(FolderDialogFactory, TFolderDialogFactory::Bind<&TScriptedDialogs::CreateFolder>(this))) {}

// The restore is unconditional, so a factory installed after this object was made is also
// replaced.
TScriptedDialogs::~TScriptedDialogs() {
  OpenDialogFactory = fPreviousOpen;
  SaveDialogFactory = fPreviousSave;
  FolderDialogFactory = fPreviousFolder;
}

void TScriptedDialogs::Confirm(std::vector<UString> paths) {
  Confirms = true;
  Paths = std::move(paths);
}

void TScriptedDialogs::Cancel() {
  Confirms = false;
  Paths.clear();
}

TRef<TFrameFormOpenDialog> TScriptedDialogs::CreateOpen(TFormServices* owner) {
  LastOwner = owner;
  return MakeRef<TScriptedOpenDialog>(*this, owner);
}

TRef<TFrameFormSaveDialog> TScriptedDialogs::CreateSave(TFormServices* owner) {
  LastOwner = owner;
  return MakeRef<TScriptedSaveDialog>(*this, owner);
}

TRef<TFrameFormFolderDialog> TScriptedDialogs::CreateFolder(TFormServices* owner) {
  LastOwner = owner;
  return MakeRef<TScriptedFolderDialog>(*this, owner);
}

}  // namespace tamrel
