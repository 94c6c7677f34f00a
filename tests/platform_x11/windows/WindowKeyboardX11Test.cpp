// Which window has the keyboard on a real X server. Without a window
// manager nobody moves the X input focus but the program: a click on a
// window gives it the keyboard, a dialog opened from a window takes it and
// gives it back when it closes. Under a window manager the manager does all
// of that, and the program sets the focus itself not once.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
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

// A window with its key counter.
struct TKeyWindow {
  TRef<TFormServices> Holder;
  TDrawFormServices* Window = nullptr;
  TRef<TKeyCounter> Keys;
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
  // A key typed now reaches the window and no other.
  void ExpectKeyReaches(TKeyWindow& window) {
    TKeyWindow* const all[] = {&fFirst, &fSecond, &fDialog};
    int32_t before[std::size(all)] = {};
    for (std::size_t i = 0; i < std::size(all); ++i) before[i] = all[i]->Keys ? all[i]->Keys->Presses : 0;
    const int32_t expected = window.Keys->Presses + 1;
    TypeKey(fDisplay.get(), XK_a);
    EXPECT_TRUE(PumpUntil([&] { return window.Keys->Presses == expected; }))
        << "focus on " << FocusedWindow(fDisplay.get());
    // Whatever the key did elsewhere has arrived by now.
    fApp->ProcessMessages();
    for (std::size_t i = 0; i < std::size(all); ++i)
      if (all[i] != &window && all[i]->Keys) {
        EXPECT_EQ(all[i]->Keys->Presses, before[i]) << "window " << i;
      }
  }
  // The window's client area's middle, on the screen.
  void ClickIn(TKeyWindow& window) {
    const TXClient client = ReadClient(fDisplay.get(), XWindowOf(window.Window));
    ClickAt(fDisplay.get(), (client.Rect.Left + client.Rect.Right) / 2, (client.Rect.Top + client.Rect.Bottom) / 2);
  }

  TKeyWindow fFirst;
  TKeyWindow fSecond;
  TKeyWindow fDialog;
};

// Two windows, the keyboard on the one shown last: a click on the other
// moves the keyboard there, and back again with a click on the first.
TEST_P(WindowKeyboardX11Test, AClickGivesTheWindowTheKeyboard) {
  OpenWithKeys(fFirst, u"10,10,140,100");
  OpenWithKeys(fSecond, u"170,10,140,100");
  ASSERT_TRUE(PumpUntil([&] { return HasKeyboard(fSecond); })) << "focus on " << FocusedWindow(fDisplay.get());
  ExpectKeyReaches(fSecond);
  TXRequestCounter focusRequests(XWindowOf(fFirst.Window), X_SetInputFocus);
  ASSERT_TRUE(focusRequests.Recording()) << "the X server records no requests";

  ClickIn(fFirst);
  EXPECT_TRUE(PumpUntil([&] { return HasKeyboard(fFirst); })) << "focus on " << FocusedWindow(fDisplay.get());
  EXPECT_FALSE(fSecond.Window->Form()->Active());
  ExpectKeyReaches(fFirst);
  ClickIn(fSecond);
  EXPECT_TRUE(PumpUntil([&] { return HasKeyboard(fSecond); })) << "focus on " << FocusedWindow(fDisplay.get());
  ExpectKeyReaches(fSecond);
  if (Managed()) {
    EXPECT_EQ(focusRequests.Count(), 0) << "the program took the focus from the window manager";
  }
}

// A dialog run modally from a window takes the keyboard while it runs; a
// click on its owner leaves the keyboard with the dialog; once the dialog
// closes, the owner has the keyboard again.
TEST_P(WindowKeyboardX11Test, ADialogTakesTheKeyboardFromItsOwnerAndGivesItBack) {
  OpenWithKeys(fFirst, u"10,10,200,150");
  ASSERT_TRUE(PumpUntil([&] { return HasKeyboard(fFirst); })) << "focus on " << FocusedWindow(fDisplay.get());
  OpenWithKeys(fDialog, u"150,100,140,100", false);

  // From the dialog's show on: SDL focuses every window it shows when it
  // found no window manager as it started, which it looks for only then.
  std::optional<TXRequestCounter> focusRequests;
  TPostedStep step;
  TRef<TCallHandle> call = step.Post([&] {
    EXPECT_TRUE(PumpUntil([&] { return Placed(fDialog.Window) && HasKeyboard(fDialog); }))
        << "focus on " << FocusedWindow(fDisplay.get());
    focusRequests.emplace(XWindowOf(fFirst.Window), X_SetInputFocus);
    ExpectKeyReaches(fDialog);
    // Where the dialog does not cover the owner.
    const TXClient owner = ReadClient(fDisplay.get(), XWindowOf(fFirst.Window));
    ClickAt(fDisplay.get(), owner.Rect.Left + 20, owner.Rect.Top + 20);
    EXPECT_TRUE(PumpUntil([&] { return HasKeyboard(fDialog); })) << "focus on " << FocusedWindow(fDisplay.get());
    ExpectKeyReaches(fDialog);
    fDialog.Window->EndModal(1);
  });
  fDialog.Window->RunModal(fFirst.Window);
  ASSERT_TRUE(focusRequests && focusRequests->Recording()) << "the X server records no requests";
  EXPECT_TRUE(PumpUntil([&] { return HasKeyboard(fFirst); })) << "focus on " << FocusedWindow(fDisplay.get());
  ExpectKeyReaches(fFirst);
  if (Managed()) {
    EXPECT_EQ(focusRequests->Count(), 0) << "the program took the focus from the window manager";
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, WindowKeyboardX11Test, ::testing::Values(false, true),
                         &WindowManagerName);

}  // namespace
}  // namespace tamrel
