// Which window has the keyboard on a real X server. Without a window
// manager nobody moves the X input focus but the program: a click on a
// window gives it the keyboard, a dialog opened from a window takes it and
// gives it back when it closes (the owner, brought forward, takes it: no
// click needed). Under a window manager the manager does all of that, and
// the program sets the focus itself not once. The keyboard moves within a
// moment or not at all: each wait for it is short, so a missing rule fails
// an assertion that says where the focus is.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "core/events/kxApplication.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers
// above.
#include "tests/platform_x11/windows/DrawWindowsX11Fixture.h"
#include "tests/platform_x11/X11RequestCounter.h"
#include <X11/keysym.h>

namespace tamrel {

namespace {

// The window's focused control: counts the key presses that reach it.
class TKeyCounter : public TFormComponent {
public:
  using TFormComponent::TFormComponent;
  void KeyToFocused(TKeyboardData* key) override {
    if (key && key->Kind == kKeyboardDown) ++Presses;
    TFormComponent::KeyToFocused(key);
  }
  int32_t Presses = 0;
};

// How long the keyboard and a typed key may take to arrive.
constexpr std::chrono::seconds kKeyboardWait{5};

// A window with its key counter.
struct TKeyWindow {
  const char* Name;
  TRef<TFormServices> Holder{};
  TDrawFormServices* Window = nullptr;
  TRef<TKeyCounter> Keys{};
};

// Runs a procedure as a posted call, so that the test acts inside a modal
// run.
struct TPostedStep {
  std::function<void()> Step;
  void Run(TRefObject*, int32_t, TRefObject*) { Step(); }
  TRef<TCallHandle> Post(std::function<void()> step) {
    Step = std::move(step);
    return Application.load()->PostCall(TCallProc::Bind<&TPostedStep::Run>(this), nullptr, 0);
  }
};

// A key pressed and released as the user types it: it goes wherever the X
// server has the keyboard.
void TypeKey(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
}

class WindowKeyboardX11Test : public TDrawWindowsX11Fixture {
protected:
  void TearDown() override {
    fOwnerFocusRequests.reset();
    for (TKeyWindow* window : {&fFirst, &fSecond, &fDialog}) {
      window->Keys.Reset();
      window->Holder.Reset();
    }
    TDrawWindowsX11Fixture::TearDown();
  }

  // Opens the window with a key counter holding its focus, and waits until
  // it stands where it was placed.
  void OpenWithKeys(TKeyWindow& window, const UString& placement, bool show = true) {
    window.Holder = CreateFormServices(kWindowKindDefault, false);
    window.Window = dynamic_cast<TDrawFormServices*>(window.Holder.Get());
    ASSERT_NE(window.Window, nullptr);
    window.Window->SetFreeOnClose(false);
    window.Window->RestorePlacement(placement, {0, 0}, {0, 0}, 100, 100);
    window.Keys = TFormComponent::Create<TKeyCounter>(window.Window->RootControl(), true, true, true);
    if (!show) return;
    window.Window->Show();
    ASSERT_TRUE(PumpUntil([&] { return Placed(window.Window).has_value(); }));
  }
  // The keyboard is the window's, as the server has it and as the program
  // follows it.
  bool HasKeyboard(TKeyWindow& window) {
    return FocusedWindow(fDisplay.get()) == XWindowOf(window.Window) && window.Window->Form()->Active();
  }
  // The window gets the keyboard within the wait; after names what should
  // have given it.
  ::testing::AssertionResult KeyboardComesTo(TKeyWindow& window, const char* after) {
    if (PumpUntil([&] { return HasKeyboard(window); }, kKeyboardWait)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the " << window.Name << " has no keyboard " << kKeyboardWait.count()
                                         << " s after " << after << ": " << WhereTheKeyboardIs();
  }
  std::string WhereTheKeyboardIs() {
    const Window focused = FocusedWindow(fDisplay.get());
    std::string text = "the X input focus is on ";
    text += focused == None ? "none" : focused == PointerRoot ? "the pointer's window" : std::to_string(focused);
    for (TKeyWindow* window : {&fFirst, &fSecond, &fDialog})
      if (window->Window) {
        text += std::string(", the ") + window->Name + " is " + std::to_string(XWindowOf(window->Window)) +
                (window->Window->Form()->Active() ? " (active)" : "");
      }
    return text;
  }
  // The window's focus changes reach the test's connection from now on.
  void WatchFocus(TKeyWindow& window) {
    XSelectInput(fDisplay.get(), XWindowOf(window.Window), FocusChangeMask);
    XSync(fDisplay.get(), False);
  }
  // The watched window took the X input focus since it was watched, whether
  // it still has it or not.
  bool TookFocus(TKeyWindow& window) {
    XEvent event;
    while (XCheckTypedWindowEvent(fDisplay.get(), XWindowOf(window.Window), FocusIn, &event))
      if (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) return true;
    return false;
  }
  // A key typed now reaches the window and no other; after names what gave
  // the window the keyboard.
  void ExpectKeyReaches(TKeyWindow& window, const char* after) {
    TKeyWindow* const all[] = {&fFirst, &fSecond, &fDialog};
    int32_t before[std::size(all)] = {};
    for (std::size_t i = 0; i < std::size(all); ++i) before[i] = all[i]->Keys ? all[i]->Keys->Presses : 0;
    const int32_t expected = window.Keys->Presses + 1;
    TypeKey(fDisplay.get(), XK_a);
    EXPECT_TRUE(PumpUntil([&] { return window.Keys->Presses == expected; }, kKeyboardWait))
        << "a key typed after " << after << " did not reach the " << window.Name << ": " << WhereTheKeyboardIs();
    // Whatever the key did elsewhere has arrived by now.
    fApp->ProcessMessages();
    for (std::size_t i = 0; i < std::size(all); ++i)
      if (all[i] != &window && all[i]->Keys) {
        EXPECT_EQ(all[i]->Keys->Presses, before[i])
            << "a key typed after " << after << " reached the " << all[i]->Name << ", not the " << window.Name;
      }
  }
  // Runs the dialog modally from the first window: once it has the keyboard
  // and a typed key reached it, meanwhile runs and the dialog closes. The
  // program's focus requests on the owner are counted from then on.
  void RunDialog(const std::function<void()>& meanwhile) {
    OpenWithKeys(fDialog, u"150,100,140,100", false);
    // From the dialog's show on: SDL focuses every window it shows when it
    // found no window manager as it started, which it looks for only then.
    // Inside the modal run a failure must not return before the dialog
    // closes.
    TPostedStep step;
    TRef<TCallHandle> call = step.Post([&] {
      EXPECT_TRUE(PumpUntil([&] { return Placed(fDialog.Window).has_value(); }));
      EXPECT_TRUE(KeyboardComesTo(fDialog, "its show"));
      fOwnerFocusRequests.emplace(XWindowOf(fFirst.Window), X_SetInputFocus);
      ExpectKeyReaches(fDialog, "its show");
      meanwhile();
      fDialog.Window->EndModal(1);
    });
    fDialog.Window->RunModal(fFirst.Window);
    ASSERT_TRUE(fOwnerFocusRequests && fOwnerFocusRequests->Recording()) << "the X server records no requests";
  }
  void ExpectNoFocusRequestUnderAManager(TXRequestCounter& requests) {
    if (Managed()) {
      EXPECT_EQ(requests.Count(), 0) << "the program took the focus from the window manager";
    }
  }
  // The window's client area's middle, on the screen.
  void ClickIn(TKeyWindow& window) {
    const TXClient client = ReadClient(fDisplay.get(), XWindowOf(window.Window));
    ClickAt(fDisplay.get(), (client.Rect.Left + client.Rect.Right) / 2, (client.Rect.Top + client.Rect.Bottom) / 2);
  }

  TKeyWindow fFirst{.Name = "first window"};
  TKeyWindow fSecond{.Name = "second window"};
  TKeyWindow fDialog{.Name = "dialog"};
  std::optional<TXRequestCounter> fOwnerFocusRequests;
};

// Two windows, the keyboard on the one shown last: a click on the other
// moves the keyboard there, and back again with a click on the first.
TEST_P(WindowKeyboardX11Test, AClickGivesTheWindowTheKeyboard) {
  OpenWithKeys(fFirst, u"10,10,140,100");
  OpenWithKeys(fSecond, u"170,10,140,100");
  ASSERT_TRUE(KeyboardComesTo(fSecond, "its show"));
  ExpectKeyReaches(fSecond, "its show");
  TXRequestCounter focusRequests(XWindowOf(fFirst.Window), X_SetInputFocus);
  ASSERT_TRUE(focusRequests.Recording()) << "the X server records no requests";

  ClickIn(fFirst);
  ASSERT_TRUE(KeyboardComesTo(fFirst, "a click in it"));
  EXPECT_FALSE(fSecond.Window->Form()->Active());
  ExpectKeyReaches(fFirst, "a click in it");
  ClickIn(fSecond);
  ASSERT_TRUE(KeyboardComesTo(fSecond, "a click in it"));
  ExpectKeyReaches(fSecond, "a click in it");
  ExpectNoFocusRequestUnderAManager(focusRequests);
}

// A dialog run modally from a window takes the keyboard while it runs; a
// click on its owner leaves the keyboard with the dialog; once the dialog
// closes, the owner has the keyboard again.
TEST_P(WindowKeyboardX11Test, ADialogTakesTheKeyboardFromItsOwnerAndGivesItBack) {
  OpenWithKeys(fFirst, u"10,10,200,150");
  ASSERT_TRUE(KeyboardComesTo(fFirst, "its show"));
  ASSERT_NO_FATAL_FAILURE(RunDialog([&] {
    // Where the dialog does not cover the owner.
    const TXClient owner = ReadClient(fDisplay.get(), XWindowOf(fFirst.Window));
    WatchFocus(fFirst);
    ClickAt(fDisplay.get(), owner.Rect.Left + 20, owner.Rect.Top + 20);
    // The click gives the owner the focus, and the owner hands it on to its
    // dialog: a key typed in between would go to the owner, which takes no
    // keys while the dialog runs. The dialog's keyboard counts once the
    // round is over.
    EXPECT_TRUE(PumpUntil([&] { return TookFocus(fFirst); }, kKeyboardWait))
        << "the click in the owner did not give it the X input focus: " << WhereTheKeyboardIs();
    EXPECT_TRUE(KeyboardComesTo(fDialog, "a click in its owner"));
    ExpectKeyReaches(fDialog, "a click in its owner");
  }));
  ASSERT_TRUE(KeyboardComesTo(fFirst, "its dialog closed"));
  ExpectKeyReaches(fFirst, "its dialog closed");
  ExpectNoFocusRequestUnderAManager(*fOwnerFocusRequests);
}

// The owner gets the keyboard back from a closed dialog by being brought
// forward, not by a click: here nothing is clicked, and the pointer rests
// outside every window, so that a focus left at the root would bring it no
// keys either.
TEST_P(WindowKeyboardX11Test, ADialogClosedWithoutAClickGivesItsOwnerTheKeyboard) {
  Display* display = fDisplay.get();
  XTestFakeMotionEvent(display, -1, DisplayWidth(display, DefaultScreen(display)) - 2,
                       DisplayHeight(display, DefaultScreen(display)) - 2, CurrentTime);
  XSync(display, False);
  OpenWithKeys(fFirst, u"10,10,200,150");
  ASSERT_TRUE(KeyboardComesTo(fFirst, "its show"));
  ASSERT_NO_FATAL_FAILURE(RunDialog([] {}));
  ASSERT_TRUE(KeyboardComesTo(fFirst, "its dialog closed"));
  ExpectKeyReaches(fFirst, "its dialog closed");
  ExpectNoFocusRequestUnderAManager(*fOwnerFocusRequests);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, WindowKeyboardX11Test, ::testing::Values(false, true),
                         &WindowManagerName);

}  // namespace
}  // namespace tamrel
