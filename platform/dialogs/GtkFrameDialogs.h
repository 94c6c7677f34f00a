// The file dialogs on Linux: the UI core's open, save and folder dialogs run
// a GTK 3 file chooser, modal on the main thread. The dialogs turn their
// fields into a chooser request and the chosen paths back into their
// fields; FileChooserRunner runs the request (GTK's chooser unless a test
// replaces it). GTK serves these dialogs (and the clipboard's pictures)
// only: the windows, events and drawing stay SDL's.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "ui/dialogs/kxFrameDialogs.h"

namespace tamrel {

// The first pair of a filter text: its description and the extensions of
// its patterns (each without its leading '*' and '.'). Extensions grows to
// 8 slots first, then to twice the count reached; Count tells how many
// are used.
struct TFilterItem {
  std::vector<UString> Extensions;
  int32_t Count = 0;
  UString Description;
};

// One token from position (1-based) up to the delimiter or the end; the
// position moves past the delimiter. With trim, characters up to U+0020 go
// from the front (the position moves over them) and from the end.
UString NextFilterToken(const UString& text, int32_t& position, char16_t delimiter, bool trim);
// The description and pattern list at position; the walk over the patterns
// stops at the first that is empty once its '*' and '.' are gone.
TFilterItem ParseFilterItem(const UString& text, int32_t& position);
TFilterItem ParseFirstFilter(const UString& text);
// Whether a file name passes the extensions, compared without regard to
// case; "*" passes every name, and no extensions pass every name too.
bool FilterAcceptsName(const std::vector<UString>& extensions, const UString& name);

enum class TChooserAction : uint8_t { Open, Save, Folder };

struct TFileChooserRequest {
  TChooserAction Action = TChooserAction::Open;
  bool Multiple = false;
  UString Folder;  // shown first; empty: the chooser's own choice
  UString Name;    // the name field of a save, the file selected on open
  UString FilterName;
  // Empty: every file is offered.
  std::vector<UString> Extensions;
};

// Runs the request modally; true with the chosen paths (in the chooser's
// order) when the user confirmed.
using TFileChooserRunner = TMethod<bool(const TFileChooserRequest& request, std::vector<UString>& chosen)>;
// Unset: RunGtkFileChooser.
extern TFileChooserRunner FileChooserRunner;

// The GTK chooser: initialises GTK on first use (false when it cannot),
// keeps the application's posted items dispatched while it runs, and
// refuses (false) while another chooser is open.
bool RunGtkFileChooser(const TFileChooserRequest& request, std::vector<UString>& chosen);
// Called once a running GTK chooser is shown (tests answer it from here).
using TChooserShownHook = TMethod<void(void* gtkDialog)>;
extern TChooserShownHook ChooserShownHook;

class TGtkOpenDialog : public TFrameFormOpenDialog {
public:
  using TFrameFormOpenDialog::TFrameFormOpenDialog;
  // Confirmed, the chosen paths are appended to Files.
  bool Execute(TFrameControl* ownerControl) override;
};

class TGtkSaveDialog : public TFrameFormSaveDialog {
public:
  using TFrameFormSaveDialog::TFrameFormSaveDialog;
  // FileName's folder (else InitialDir) and name are shown; confirmed,
  // FileName is the chosen path exactly as typed, with DefaultExt appended
  // when the name has no extension.
  bool Execute(TFrameControl* ownerControl) override;
};

class TGtkFolderDialog : public TFrameFormFolderDialog {
public:
  using TFrameFormFolderDialog::TFrameFormFolderDialog;
  bool Execute(TFrameControl* ownerControl) override;
};

// The path with the default extension added when its name (after the last
// '/') has no '.'; a dot is put before an extension that lacks one.
UString WithDefaultExtension(const UString& path, const UString& defaultExt);

// Installs the three dialog factories; the finalisation puts the previous
// ones back.
void InitializeGtkFrameDialogs();
void FinalizeGtkFrameDialogs();

}  // namespace tamrel
