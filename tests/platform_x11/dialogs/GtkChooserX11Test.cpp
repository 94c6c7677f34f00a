// The GTK file chooser itself on the suite's private Xvfb (no window
// manager runs there), answered from GLib timeouts the way a user would:
// cancel, or type a name and save, also with the keyboard; its own texts in
// the shipped language documents.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/events/kxApplication.h"
#include "core/text/macStringUtils.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "platform/app/SDLApplication.h"
#include "platform/dialogs/GtkFrameDialogs.h"
#include "tests/core/TestFolder.h"

// Last: Xlib's macros would clash with the headers above.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tamrel {

bool XvfbStarted();

namespace {

// What the timeouts do to the shown chooser.
struct TChooserScript {
  GtkWidget* Dialog = nullptr;
  const char* TypedName = nullptr;  // nil: cancel
  // Set by a worker once the main thread handled its sent event.
  std::atomic<bool>* WorkerServed = nullptr;
  // Set: the name is typed on the keyboard, as the user types it, once the
  // chooser has the keyboard, and Return saves it.
  Display* Keyboard = nullptr;
  int Ticks = 0;
  bool NameTyped = false;
  guint Source = 0;  // the answering timeout while it runs
  // What the shown chooser said: its title and its buttons' labels.
  std::string Title;
  std::string CancelLabel;
  std::string AcceptLabel;
};

Window FocusedWindow(Display* display) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

void TypeKey(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
}

// Types the name once the chooser has the keyboard, and Return; cancels
// when it never gets it (a hang guard of about 30 s, not a timing). Like
// the button, Return saves only once the chooser has looked at its folder,
// which it does in the background: it is pressed again until the chooser
// closes.
gboolean TypeIntoChooser(TChooserScript* script) {
  if (!script->NameTyped) {
    const Window chooser = gdk_x11_window_get_xid(gtk_widget_get_window(script->Dialog));
    if (FocusedWindow(script->Keyboard) != chooser) {
      if (++script->Ticks < 3000) return G_SOURCE_CONTINUE;
      gtk_dialog_response(GTK_DIALOG(script->Dialog), GTK_RESPONSE_CANCEL);
      script->Source = 0;
      return G_SOURCE_REMOVE;
    }
    for (const char* c = script->TypedName; *c; ++c) TypeKey(script->Keyboard, static_cast<KeySym>(*c));
    script->NameTyped = true;
  }
  TypeKey(script->Keyboard, XK_Return);
  return G_SOURCE_CONTINUE;
}

gboolean AnswerChooser(gpointer data) {
  auto* script = static_cast<TChooserScript*>(data);
  if (script->Keyboard) return TypeIntoChooser(script);
  // The worker's event is waited for (a hang guard of about 30 s, not a
  // timing): the chooser must keep posted items flowing.
  if (script->WorkerServed && !script->WorkerServed->load() && ++script->Ticks < 3000) return G_SOURCE_CONTINUE;
  if (!script->TypedName) {
    gtk_dialog_response(GTK_DIALOG(script->Dialog), GTK_RESPONSE_CANCEL);
    script->Source = 0;
    return G_SOURCE_REMOVE;
  }
  // A save is accepted once the chooser has looked at its folder, which it
  // does in the background: the button is pressed again until it closes.
  if (!script->NameTyped) {
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(script->Dialog), script->TypedName);
    script->NameTyped = true;
  }
  gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(script->Dialog), GTK_RESPONSE_ACCEPT)));
  return G_SOURCE_CONTINUE;
}

void Noop(TRefObject*, uint32_t, TRefObject*) {}

std::string ResponseLabel(GtkWidget* dialog, gint response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  const char* label = GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
  return label ? label : "<none>";
}

void ChooserShown(TChooserScript* script, void* dialog) {
  script->Dialog = static_cast<GtkWidget*>(dialog);
  const char* title = gtk_window_get_title(GTK_WINDOW(script->Dialog));
  script->Title = title ? title : "<none>";
  script->CancelLabel = ResponseLabel(script->Dialog, GTK_RESPONSE_CANCEL);
  script->AcceptLabel = ResponseLabel(script->Dialog, GTK_RESPONSE_ACCEPT);
  script->Source = g_timeout_add(10, &AnswerChooser, script);
}

class GtkChooserX11 : public TestFolder {
protected:
  void SetUp() override {
    ASSERT_TRUE(XvfbStarted()) << "Xvfb did not start";
    TestFolder::SetUp();
    ChooserShownHook = TChooserShownHook::Of<&ChooserShown>(&fScript);
  }
  void TearDown() override {
    if (fScript.Source != 0) g_source_remove(fScript.Source);
    ChooserShownHook = {};
    TestFolder::TearDown();
  }
  TChooserScript fScript;
};

TEST_F(GtkChooserX11, CancelledChooserAnswersFalse) {
  TFileChooserRequest request;
  request.Action = TChooserAction::Open;
  request.Folder = Path("");
  request.Extensions = {u"mov"};
  std::vector<UString> chosen;
  EXPECT_FALSE(RunGtkFileChooser(request, chosen));
  EXPECT_NE(fScript.Dialog, nullptr);
  EXPECT_TRUE(chosen.empty());
}

// Translates through a shipped language document while it lives.
class TShippedLanguageTexts {
public:
  explicit TShippedLanguageTexts(const std::string& language)
      : fDocument(IniLoadFileObject(AnsiToText(std::string(TAMREL_LANGUAGE_DOCS_FOLDER "/") + language + ".ini"))),
        fPrevious(InstallTranslator(TTranslateProc::Of<&TShippedLanguageTexts::Lookup>(this))) {}
  ~TShippedLanguageTexts() { InstallTranslator(fPrevious); }
  TShippedLanguageTexts(const TShippedLanguageTexts&) = delete;
  TShippedLanguageTexts& operator=(const TShippedLanguageTexts&) = delete;
  bool Loaded() const { return fDocument != nullptr; }

private:
  static void Lookup(TShippedLanguageTexts* self, UString& result, const UString& section, const UString& key,
                     const UString& defaultText) {
    result = IniReadSectionString(self->fDocument.Get(), section, key, defaultText);
  }

  TRef<TIniFile> fDocument;
  TTranslateProc fPrevious;
};

// The title and the two buttons are the program's, in the user's language,
// with GTK's mnemonic marks kept.
TEST_F(GtkChooserX11, TheChoosersTitleAndButtonsSpeakTheUsersLanguage) {
  const struct {
    const char* Language;
    TChooserAction Action;
    const char* Title;
    const char* Cancel;
    const char* Accept;
  } cases[] = {
      {"English", TChooserAction::Open, "Open File", "_Cancel", "_Open"},
      {"English", TChooserAction::Save, "Save File", "_Cancel", "_Save"},
      {"English", TChooserAction::Folder, "Select Folder", "_Cancel", "_Select"},
      {"Russian", TChooserAction::Open, "Открыть файл", "_Отмена", "_Открыть"},
      {"Russian", TChooserAction::Save, "Сохранить файл", "_Отмена", "_Сохранить"},
      {"Russian", TChooserAction::Folder, "Выбрать папку", "_Отмена", "_Выбрать"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " " + c.Title);
    TShippedLanguageTexts texts(c.Language);
    ASSERT_TRUE(texts.Loaded());
    fScript = TChooserScript{};
    TFileChooserRequest request;
    request.Action = c.Action;
    request.Folder = Path("");
    std::vector<UString> chosen;
    EXPECT_FALSE(RunGtkFileChooser(request, chosen));
    ASSERT_NE(fScript.Dialog, nullptr) << "the chooser was never shown";
    EXPECT_EQ(fScript.Title, c.Title);
    EXPECT_EQ(fScript.CancelLabel, c.Cancel);
    EXPECT_EQ(fScript.AcceptLabel, c.Accept);
  }
}

TEST_F(GtkChooserX11, SavedNameComesBackAsTypedWhileWorkersAreServed) {
  auto app = MakeRef<TSDLApplication>();
  app->Initialize();
  const uint32_t eventId = app->NewEventId();
  std::atomic<bool> served{false};
  app->AddHandler(eventId, TEventCallBack::Of<&Noop>());
  fScript.WorkerServed = &served;
  fScript.TypedName = "100% r\xC3\xA9sum\xC3\xA9%41";
  std::thread worker([&] {
    app->SendEvent(eventId, nullptr);  // waits until the main thread handled it
    served = true;
  });

  TFileChooserRequest request;
  request.Action = TChooserAction::Save;
  request.Folder = Path("");
  std::vector<UString> chosen;
  const bool confirmed = RunGtkFileChooser(request, chosen);
  worker.join();
  app->RemoveHandler(eventId, TEventCallBack::Of<&Noop>());
  app->Terminate();

  EXPECT_TRUE(served);
  ASSERT_TRUE(confirmed);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], Path("100% r\xC3\xA9sum\xC3\xA9%41"));
}

// No window manager hands the keyboard around: the chooser takes it from
// the window that had it, takes a name typed on the keyboard, and gives the
// keyboard back when it closes.
TEST_F(GtkChooserX11, TheChooserHasTheKeyboardWhileItIsOpen) {
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), &XCloseDisplay);
  ASSERT_TRUE(display);
  // The window the user was typing in.
  const Window before = XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 50, 50, 0, 0, 0);
  XSelectInput(display.get(), before, StructureNotifyMask);
  XMapWindow(display.get(), before);
  for (XEvent event; !(XWindowEvent(display.get(), before, StructureNotifyMask, &event), event.type == MapNotify);) {
  }
  XSetInputFocus(display.get(), before, RevertToParent, CurrentTime);
  XSync(display.get(), False);
  fScript.Keyboard = display.get();
  fScript.TypedName = "typed";

  TFileChooserRequest request;
  request.Action = TChooserAction::Save;
  request.Folder = Path("");
  std::vector<UString> chosen;
  const bool confirmed = RunGtkFileChooser(request, chosen);
  EXPECT_TRUE(fScript.NameTyped) << "the chooser never had the keyboard";
  ASSERT_TRUE(confirmed);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], Path("typed"));
  // GTK's connection has sent the change; the server serves its clients
  // in turn (a hang guard of about 30 s, not a timing).
  for (int tries = 0; FocusedWindow(display.get()) != before && tries < 3000; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(FocusedWindow(display.get()), before);
  XDestroyWindow(display.get(), before);
}

}  // namespace
}  // namespace tamrel
