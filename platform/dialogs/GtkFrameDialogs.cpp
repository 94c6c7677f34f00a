#include "platform/dialogs/GtkFrameDialogs.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "core/events/kxApplication.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "core/text/kxStrings.h"
#include "core/text/macStringUtils.h"
#include "formats/local/kxLocal.h"
#include "platform/app/SDLApplication.h"
#include "platform/dialogs/GtkSession.h"
#include "platform/windows/X11FrameExtents.h"
#include "ui/services/kxFormServices.h"

// Last: Xlib's macros would clash with the headers above.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

namespace tamrel {

TFileChooserRunner FileChooserRunner;
TChooserShownHook ChooserShownHook;

// ---- filters ----

UString NextFilterToken(const UString& text, int32_t& position, char16_t delimiter, bool trim) {
  const auto length = static_cast<int32_t>(text.size());
  if (position < 1) position = 1;
  if (trim)
    while (position <= length && text[position - 1] <= u' ') ++position;
  int32_t end = position;  // 1-based position of the delimiter, or length + 1
  while (end <= length && text[end - 1] != delimiter) ++end;
  int32_t last = end - 1;
  if (trim)
    while (last > position && text[last - 1] <= u' ') --last;
  UString token = position <= last ? text.substr(position - 1, last - position + 1) : UString();
  position = end <= length ? end + 1 : length + 1;
  return token;
}

TFilterItem ParseFilterItem(const UString& text, int32_t& position) {
  TFilterItem item;
  item.Description = NextFilterToken(text, position, u'|', true);
  const UString patterns = NextFilterToken(text, position, u'|', true);
  int32_t at = 1;
  while (at <= static_cast<int32_t>(patterns.size())) {
    UString pattern = NextFilterToken(patterns, at, u';', true);
    if (!pattern.empty() && pattern[0] == u'*') pattern.erase(0, 1);
    if (!pattern.empty() && pattern[0] == u'.') pattern.erase(0, 1);
    if (pattern.empty()) break;
    if (item.Count >= static_cast<int32_t>(item.Extensions.size()))
      item.Extensions.resize(item.Extensions.empty() ? 8 : static_cast<std::size_t>(item.Count) * 2);
    item.Extensions[static_cast<std::size_t>(item.Count++)] = std::move(pattern);
  }
  return item;
}

TFilterItem ParseFirstFilter(const UString& text) {
  int32_t position = 1;
  return ParseFilterItem(text, position);
}

bool FilterAcceptsName(const std::vector<UString>& extensions, const UString& name) {
  // Only a leading "*" opens the filter; a later one is just a pattern that names no real extension.
  if (extensions.empty() || extensions.front() == u"*") return true;
  for (const UString& extension : extensions) {
    if (name.size() <= extension.size()) continue;
    const std::size_t dot = name.size() - extension.size() - 1;
    if (name[dot] == u'.' && SameTextIgnoreCase(std::u16string_view(name).substr(dot + 1), extension)) return true;
  }
  return false;
}

UString WithDefaultExtension(const UString& path, const UString& defaultExt) {
  if (defaultExt.empty()) return path;
  const std::size_t slash = path.rfind(u'/');
  const std::size_t nameStart = slash == UString::npos ? 0 : slash + 1;
  if (path.find(u'.', nameStart) != UString::npos) return path;
  return defaultExt[0] == u'.' ? path + defaultExt : path + u'.' + defaultExt;
}

// ---- the GTK chooser ----

namespace {

constexpr guint kPumpIntervalMs = 20;
bool gChooserOpen = false;

// A dialog destroyed, and GTK given the chance to take it off the screen,
// whichever way the run ends.
class TChooserWidget {
public:
  explicit TChooserWidget(GtkWidget* widget) noexcept : fWidget(widget) {}
  ~TChooserWidget() {
    gtk_widget_destroy(fWidget);
    while (gtk_events_pending()) gtk_main_iteration();
  }
  TChooserWidget(const TChooserWidget&) = delete;
  TChooserWidget& operator=(const TChooserWidget&) = delete;
  GtkFileChooser* Chooser() const noexcept { return GTK_FILE_CHOOSER(fWidget); }
  GtkDialog* Dialog() const noexcept { return GTK_DIALOG(fWidget); }

private:
  GtkWidget* fWidget;
};

// A GLib source removed when the run ends.
class TSourceGuard {
public:
  explicit TSourceGuard(guint id) noexcept : fId(id) {}
  ~TSourceGuard() {
    if (fId != 0) g_source_remove(fId);
  }
  TSourceGuard(const TSourceGuard&) = delete;
  TSourceGuard& operator=(const TSourceGuard&) = delete;
  void Forget() noexcept { fId = 0; }

private:
  guint fId;
};

// Keeps posted items flowing while the chooser's loop runs, so workers that
// post or send to the main thread are not held up.
gboolean PumpPostedItems(gpointer) {
  try {
    if (TApplication* app = Application.load()) app->ProcessMessages();
  } catch (...) {
    // A failing handler must not unwind through GTK's C frames; the event
    // loop reports such failures, the chooser goes on.
  }
  return G_SOURCE_CONTINUE;
}

struct TShownCall {
  GtkWidget* Dialog;
  TSourceGuard* Guard;
};

gboolean AnnounceShown(gpointer data) {
  auto* call = static_cast<TShownCall*>(data);
  call->Guard->Forget();  // a one-shot source is removed by GLib itself
  if (ChooserShownHook) ChooserShownHook(call->Dialog);
  return G_SOURCE_REMOVE;
}

// Without a window manager nobody hands the keyboard around: the chooser
// takes it once it is on the screen, and the window that had it gets it
// back when the chooser has gone. Under a window manager the manager
// decides, as for every other window.
GdkDisplay* X11DisplayOfGtk() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

// The window may be gone meanwhile; GDK takes an X error it did not expect
// for fatal.
void GiveKeyboard(GdkDisplay* display, unsigned long window) {
  gdk_x11_display_error_trap_push(display);
  GiveX11KeyboardWithoutWindowManager(gdk_x11_display_get_xdisplay(display), window);
  gdk_x11_display_error_trap_pop_ignored(display);
}

gboolean TakeKeyboardWhenMapped(GtkWidget* widget, GdkEvent*, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (GdkDisplay* display = X11DisplayOfGtk(); display && window && GDK_IS_X11_WINDOW(window))
    GiveKeyboard(display, gdk_x11_window_get_xid(window));
  return FALSE;
}

class TKeyboardReturn {
public:
  TKeyboardReturn() : fDisplay(X11DisplayOfGtk()) {
    if (fDisplay) fWindow = X11FocusedWindow(gdk_x11_display_get_xdisplay(fDisplay));
  }
  ~TKeyboardReturn() {
    if (fDisplay) GiveKeyboard(fDisplay, fWindow);
  }
  TKeyboardReturn(const TKeyboardReturn&) = delete;
  TKeyboardReturn& operator=(const TKeyboardReturn&) = delete;

private:
  GdkDisplay* fDisplay;
  unsigned long fWindow = 0;
};

struct TFilterData {
  std::vector<UString> Extensions;
};

// GTK 3's patterns are case-sensitive; "*.MOV" must match "clip.mov" too.
gboolean AcceptFilterInfo(const GtkFileFilterInfo* info, gpointer data) {
  const char* name = info->display_name;
  if (!name) return TRUE;
  return FilterAcceptsName(static_cast<TFilterData*>(data)->Extensions, AnsiToText(name)) ? TRUE : FALSE;
}

void AddExtensionFilter(GtkFileChooser* chooser, const TFileChooserRequest& request) {
  if (request.Extensions.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
  UString label = request.FilterName;
  if (label.empty())
    for (const UString& extension : request.Extensions) label += (label.empty() ? u"*." : u";*.") + extension;
  gtk_file_filter_set_name(filter, TextToAnsi(label).c_str());
  gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, &AcceptFilterInfo,
                             new TFilterData{request.Extensions},
                             [](gpointer data) { delete static_cast<TFilterData*>(data); });
  gtk_file_chooser_add_filter(chooser, filter);
}

// The texts the program gives the chooser, looked up with their English
// defaults; '_' marks GTK's mnemonic.
struct TChooserKind {
  GtkFileChooserAction Action;
  const char16_t* TitleKey;
  const char16_t* Title;
  const char16_t* AcceptKey;
  const char16_t* Accept;
};

constexpr TChooserKind kOpenChooser{GTK_FILE_CHOOSER_ACTION_OPEN, u"OpenFileTitle", u"Open File", u"ChooserOpen",
                                    u"_Open"};
constexpr TChooserKind kSaveChooser{GTK_FILE_CHOOSER_ACTION_SAVE, u"SaveFileTitle", u"Save File", u"ChooserSave",
                                    u"_Save"};
constexpr TChooserKind kFolderChooser{GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, u"SelectFolderTitle", u"Select Folder",
                                      u"ChooserSelect", u"_Select"};

const TChooserKind& ChooserKindOf(TChooserAction action) {
  switch (action) {
    case TChooserAction::Save:
      return kSaveChooser;
    case TChooserAction::Folder:
      return kFolderChooser;
    case TChooserAction::Open:
    default:
      return kOpenChooser;
  }
}

std::string ChooserText(const char16_t* key, const char16_t* english) {
  return TextToAnsi(Translate(u"CommonDialogs", key, english));
}

GtkWidget* NewChooserDialog(TChooserAction action) {
  const TChooserKind& kind = ChooserKindOf(action);
  return gtk_file_chooser_dialog_new(ChooserText(kind.TitleKey, kind.Title).c_str(), nullptr, kind.Action,
                                     ChooserText(u"ChooserCancel", u"_Cancel").c_str(), GTK_RESPONSE_CANCEL,
                                     ChooserText(kind.AcceptKey, kind.Accept).c_str(), GTK_RESPONSE_ACCEPT, nullptr);
}

void Prepare(GtkFileChooser* chooser, const TFileChooserRequest& request) {
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.Action == TChooserAction::Open) gtk_file_chooser_set_select_multiple(chooser, request.Multiple);
  if (request.Action == TChooserAction::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!request.Folder.empty()) gtk_file_chooser_set_current_folder(chooser, TextToAnsi(request.Folder).c_str());
  if (!request.Name.empty()) {
    if (request.Action == TChooserAction::Save)
      gtk_file_chooser_set_current_name(chooser, TextToAnsi(request.Name).c_str());
    else if (request.Action == TChooserAction::Open && request.Name[0] == u'/')
      gtk_file_chooser_select_filename(chooser, TextToAnsi(request.Name).c_str());
  }
  AddExtensionFilter(chooser, request);
}

void CollectChosen(GtkFileChooser* chooser, std::vector<UString>& chosen) {
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* link = names; link; link = link->next) {
    chosen.push_back(AnsiToText(static_cast<const char*>(link->data)));
    g_free(link->data);
  }
  g_slist_free(names);
}

bool RunRequest(const TFileChooserRequest& request, std::vector<UString>& chosen) {
  return FileChooserRunner ? FileChooserRunner(request, chosen) : RunGtkFileChooser(request, chosen);
}

}  // namespace

bool RunGtkFileChooser(const TFileChooserRequest& request, std::vector<UString>& chosen) {
  // A second chooser from a handler that ran meanwhile would nest GTK's
  // modal loops; the first one stays the only one.
  if (gChooserOpen || !EnsureGtkSession()) return false;
  gChooserOpen = true;
  struct TOpenFlag {
    ~TOpenFlag() { gChooserOpen = false; }
  } openFlag;

  // Modal over the program's own windows too, not only GTK's.
  TSystemPanelScope panel;
  // Given back once the widget has gone.
  TKeyboardReturn keyboard;
  TChooserWidget widget(NewChooserDialog(request.Action));
  gtk_window_set_modal(GTK_WINDOW(widget.Dialog()), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(widget.Dialog()), TRUE);
  g_signal_connect(widget.Dialog(), "map-event", G_CALLBACK(&TakeKeyboardWhenMapped), nullptr);
  Prepare(widget.Chooser(), request);

  TSourceGuard pump(g_timeout_add(kPumpIntervalMs, &PumpPostedItems, nullptr));
  // The idle call runs once the dialog's loop has started, never before.
  TShownCall shown{GTK_WIDGET(widget.Dialog()), nullptr};
  TSourceGuard shownGuard(g_idle_add(&AnnounceShown, &shown));
  shown.Guard = &shownGuard;
  const gint response = gtk_dialog_run(widget.Dialog());
  if (response != GTK_RESPONSE_ACCEPT) return false;
  CollectChosen(widget.Chooser(), chosen);
  return !chosen.empty();
}

// ---- the dialogs ----

bool TGtkOpenDialog::Execute(TFrameControl*) {
  TFileChooserRequest request;
  request.Action = TChooserAction::Open;
  request.Multiple = (Options & kOpenAllowMultiSelect) != 0;
  request.Folder = InitialDir;
  request.Name = FileName;
  const TFilterItem filter = ParseFirstFilter(Filter);
  // A first pattern of "*.*" offers every file.
  if (filter.Count > 0 && filter.Extensions[0] != u"*") {
    request.Extensions.assign(filter.Extensions.begin(), filter.Extensions.begin() + filter.Count);
    request.FilterName = filter.Description;
  }
  std::vector<UString> chosen;
  if (!RunRequest(request, chosen)) return false;
  for (const UString& path : chosen) Files->AppendString(path);
  return true;
}

bool TGtkSaveDialog::Execute(TFrameControl*) {
  TFileChooserRequest request;
  request.Action = TChooserAction::Save;
  const std::size_t slash = FileName.rfind(u'/');
  if (slash == UString::npos) {
    request.Name = FileName;
  } else {
    request.Folder = slash == 0 ? UString(u"/") : FileName.substr(0, slash);
    request.Name = FileName.substr(slash + 1);
  }
  if (request.Folder.empty()) request.Folder = InitialDir;
  const TFilterItem filter = ParseFirstFilter(Filter);
  request.Extensions.assign(filter.Extensions.begin(), filter.Extensions.begin() + filter.Count);
  request.FilterName = filter.Description;
  std::vector<UString> chosen;
  if (!RunRequest(request, chosen) || chosen.empty()) return false;
  // GTK hands a local path, not a URL: nothing is unescaped, so a typed '%'
  // stays as it is.
  FileName = WithDefaultExtension(chosen.front(), DefaultExt);
  return true;
}

bool TGtkFolderDialog::Execute(TFrameControl*) {
  TFileChooserRequest request;
  request.Action = TChooserAction::Folder;
  request.Folder = Folder;
  std::vector<UString> chosen;
  if (!RunRequest(request, chosen) || chosen.empty()) return false;
  Folder = chosen.front();
  return true;
}

// ---- factories ----

namespace {

TOpenDialogFactory gPreviousOpen;
TSaveDialogFactory gPreviousSave;
TFolderDialogFactory gPreviousFolder;
bool gFrameDialogsInstalled = false;

TFrameControl* RootOf(TFormServices* owner) noexcept { return owner ? owner->RootControl() : nullptr; }

TRef<TFrameFormOpenDialog> CreateOpenDialog(TFormServices* owner) {
  return MakeRef<TGtkOpenDialog>(owner, RootOf(owner));
}
TRef<TFrameFormSaveDialog> CreateSaveDialog(TFormServices* owner) {
  return MakeRef<TGtkSaveDialog>(owner, RootOf(owner));
}
TRef<TFrameFormFolderDialog> CreateFolderDialog(TFormServices* owner) {
  return MakeRef<TGtkFolderDialog>(owner, RootOf(owner));
}

}  // namespace

void InitializeGtkFrameDialogs() {
  if (gFrameDialogsInstalled) return;
  gFrameDialogsInstalled = true;
  gPreviousOpen = InstallHook(OpenDialogFactory, TOpenDialogFactory::Of<&CreateOpenDialog>());
  gPreviousSave = InstallHook(SaveDialogFactory, TSaveDialogFactory::Of<&CreateSaveDialog>());
  gPreviousFolder = InstallHook(FolderDialogFactory, TFolderDialogFactory::Of<&CreateFolderDialog>());
}

void FinalizeGtkFrameDialogs() {
  if (!gFrameDialogsInstalled) return;
  gFrameDialogsInstalled = false;
  OpenDialogFactory = gPreviousOpen;
  SaveDialogFactory = gPreviousSave;
  FolderDialogFactory = gPreviousFolder;
}

}  // namespace tamrel
