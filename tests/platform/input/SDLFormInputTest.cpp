/*
 * Drives SDL events for one form's window through RouteWindowEvent and the application loop, and
 * checks what the form, its controller's input session and a string-backed text client receive.
 * TInputForm records every key, mouse, wheel and close call and can offer presses to a client,
 * consume keys or claim wheel records. TStringClient records the notifications that reach its own
 * handler. Each test gets a fresh application and form, and SetUp empties SDL's queue because the
 * key helpers inspect what SDL queued behind a key. SDLTextInputTest also attaches the client to
 * both the form and the controller, and detaches it before either is released.
 */
#include "platform/input/SDLFormInput.h"

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/app/SDLApplication.h"
#include "platform/forms/SDLFormController.h"
#include "platform/input/SDLInputSession.h"
#include "platform/windows/SDLFormManager.h"
#include "tests/platform/input/SDLTestEvents.h"

namespace tamrel {
namespace {

// One recorded KeyEvent call. Kind reads 1 for the press, 2 for the character phase and 0 for the
// release, as the expectations use it.
struct TKeyCall {
  uint8_t Shift;
  uint16_t Key;
  uint8_t Kind;
  friend bool operator==(const TKeyCall&, const TKeyCall&) = default;
};

// Gives gtest a readable form of a call, so a failed vector comparison shows its elements.
std::ostream& operator<<(std::ostream& out, const TKeyCall& call) {
  return out << "(" << int(call.Shift) << ", " << call.Key << ", " << int(call.Kind) << ")";
}

// One recorded MouseEvent call. Button holds the form's button code (1, 4 or 5 in these tests),
// not SDL's button number.
struct TMouseCall {
  uint8_t State;
  int32_t X, Y, Button;
  uint8_t Kind;
  friend bool operator==(const TMouseCall&, const TMouseCall&) = default;
};

std::ostream& operator<<(std::ostream& out, const TMouseCall& call) {
  return out << "(" << int(call.State) << ", " << call.X << ", " << call.Y << ", " << call.Button << ", "
             << int(call.Kind) << ")";
}

// A client over a string, as the edit controls will be; it records the
// notifications that reach the handler it had before the controller.
class TStringClient : public TTextInputClient {
public:
  // Installs the recording handler in the constructor, before the controller can install its own,
  // so Codes shows what the controller passes on to it.
  TStringClient() { InstallHandler(TTextInputHandler::Bind<&TStringClient::Handle>(this)); }
  // start and length count UTF-16 units of Text. Returning true reports the replacement as done.
  bool ReplaceText(const UString& text, int32_t start, int32_t length) override {
    Text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(length), text);
    return true;
  }
  // The session's candidate rectangle is taken from this value (see
  // TheCandidateWindowGoesOverTheControl).
  TRect InputRect() override { return Rect; }
  void Handle(TTextInputClient*, int32_t code, TRefObject*) { Codes.push_back(code); }

  UString Text;
  std::vector<int32_t> Codes;
  TRect Rect{0, 0, 0, 0};
};

// A form that records its input; as an edit control would, it can offer
// pressed keys to a client and consume the ones the input method took.
class TInputForm : public TKxForm {
public:
  // Uses the SDL controller, so SDLController's static_cast below matches the real controller
  // type.
  TInputForm() : TKxForm(TFormControllerFactory::Of<&CreateSDLFormController>()) {}

  // The call is recorded before key may be zeroed, so Keys shows what the form was given. A zero
  // key tells the caller the press was consumed, and a consumed press then gets no character
  // phase.
  void KeyEvent(uint8_t shift, uint16_t& key, uint8_t kind) override {
    Keys.push_back({shift, key, kind});
    // Only presses are offered to the client. When it takes one as text, the press counts as
    // consumed.
    if (Client && kind == kKeyEventDown && TryKeyAsText(Client, key, shift)) key = 0;
    if (ConsumeKeys) key = 0;
  }
  void MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t button, uint8_t kind) override {
    Mouse.push_back({state, x, y, button, kind});
  }
  // Records the state separately, which lets the Shift test check the modifier without unpacking
  // the record.
  void MouseWheel(uint8_t state, int32_t /*x*/, int32_t /*y*/, TMouseWheelRecord& wheel) override {
    Wheels.push_back(wheel);
    WheelStates.push_back(state);
    // Claiming a record makes the claimer the claimant of later records in the same precise
    // gesture.
    if (Claimer) ClaimWheel(wheel, Claimer);
  }
  // Counts queries and always refuses to close, so a Ctrl+Q shortcut cannot destroy the form
  // mid-test.
  void CloseQuery(uint8_t& action) override {
    ++CloseQueries;
    action = kCloseIgnore;
  }

  TSDLFormController* SDLController() const { return static_cast<TSDLFormController*>(Controller()); }
  // The SDL window id of the form, which every synthetic event targets.
  uint32_t WindowId() const { return SDLController()->ViewWrapper()->WindowId(); }
  // Returns the recorded keys and leaves the list empty, so each expectation covers only the calls
  // since the last take.
  std::vector<TKeyCall> TakeKeys() { return std::exchange(Keys, {}); }

  std::vector<TKeyCall> Keys;
  std::vector<TMouseCall> Mouse;
  std::vector<TMouseWheelRecord> Wheels;
  std::vector<uint8_t> WheelStates;
  TTextInputClient* Client = nullptr;
  TRefObject* Claimer = nullptr;
  bool ConsumeKeys = false;
  int CloseQueries = 0;
};

// Builds an SDL_TEXTINPUT event, or an SDL_TEXTEDITING composition when editing is set. The event
// is zero-filled and strncpy copies at most size - 1 bytes, so the text stays NUL-terminated even
// when it is cut.
SDL_Event Text(uint32_t window, const char* utf8, bool editing = false) {
  SDL_Event event{};
  event.type = editing ? SDL_TEXTEDITING : SDL_TEXTINPUT;
  if (editing) {
    event.edit.windowID = window;
    std::strncpy(event.edit.text, utf8, sizeof(event.edit.text) - 1);
  } else {
    event.text.windowID = window;
    std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
  }
  return event;
}

// Fills only the precise wheel fields, leaving the integer x and y at zero. The timestamp is given
// in milliseconds, and the gesture test depends on the gaps between timestamps. The pointer
// position is fixed at (7, 9).
SDL_Event Wheel(uint32_t window, float x, float y, uint32_t time) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.windowID = window;
  event.wheel.preciseX = x;
  event.wheel.preciseY = y;
  event.wheel.timestamp = time;
  event.wheel.mouseX = 7;
  event.wheel.mouseY = 9;
  return event;
}

class SDLFormInputTest : public ::testing::Test {
protected:
  // The form must exist before WindowId can be read. Pumping and then flushing drops any window
  // events SDL queued while creating the window. Clearing the modifier state stops one test's
  // modifiers leaking into the next.
  void SetUp() override {
    fApp = MakeRef<TSDLApplication>();
    fApp->Initialize();
    form = MakeRef<TInputForm>();
    id = form->WindowId();
    // The key tests look at what SDL has queued behind a key.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_USEREVENT - 1);
    SDL_SetModState(KMOD_NONE);
  }
  // Releases the form before the application that owns the SDL state.
  void TearDown() override {
    SDL_SetModState(KMOD_NONE);
    form.Reset();
    fApp.Reset();
  }

  // A key press as SDL gives it: the text event waits in the queue behind
  // the key event.
  void Press(uint32_t scancode, const char* text = nullptr, uint16_t mod = KMOD_NONE) {
    // The text is pushed before the key is routed, mirroring SDL's order. The key handler must
    // find this event in the queue and take it as its character.
    if (text) {
      SDL_Event textEvent = Text(id, text);
      ASSERT_EQ(SDL_PushEvent(&textEvent), 1);
    }
    RouteWindowEvent(Key(id, true, scancode, mod));
    if (text) {
      // The key took its text: nothing is left for the loop.
      SDL_Event left;
      // Peeks rather than takes, so a failure leaves the queue unchanged.
      EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT), 0);
    }
  }
  // The session belongs to the controller's input object. In the client tests it is expected to be
  // non-null while a client is set.
  TSDLInputSession* Session() { return form->SDLController()->Input().Session(); }

  TRef<TSDLApplication> fApp;
  TRef<TInputForm> form;
  uint32_t id = 0;
};

// ---- mouse ----

TEST_F(SDLFormInputTest, LeavingResetsTheCursorAndTellsTheFormNothing) {
  // Sets a non-arrow cursor first, so the reset on leaving is observable.
  form->SetCursor(kCursorIBeam);
  // The motion puts the pointer inside the window before it leaves. The call it records is
  // cleared, so only calls caused by the leave are checked.
  RouteWindowEvent(MouseMotion(id, 3, 4, 0));
  form->Mouse.clear();
  SDL_Event leave{};
  leave.type = SDL_WINDOWEVENT;
  leave.window.windowID = id;
  leave.window.event = SDL_WINDOWEVENT_LEAVE;
  RouteWindowEvent(leave);
  EXPECT_EQ(form->Cursor(), kCursorArrow);
  EXPECT_EQ(ShownCursor().SystemCursor, SDL_SYSTEM_CURSOR_ARROW);
  EXPECT_TRUE(form->Mouse.empty());
  EXPECT_TRUE(form->Wheels.empty());
}

TEST_F(SDLFormInputTest, ButtonsActionsPositionsAndShiftState) {
  // With a scale of 1, window pixels reach the form unchanged, so expected positions equal the
  // event's.
  ASSERT_EQ(form->SDLController()->ScaleX(), 1.0);
  struct Case {
    const char* Name;
    SDL_Event Event;
    uint16_t Mod;
    TMouseCall Expected;
  };
  const Case cases[] = {
      {"move", MouseMotion(id, 3, 4, 0), KMOD_NONE, {0, 3, 4, 0, kMouseEventMove}},
      {"top left", MouseMotion(id, 0, 0, 0), KMOD_NONE, {0, 0, 0, 0, kMouseEventMove}},
      {"left drag with Shift", MouseMotion(id, 10, 20, SDL_BUTTON_LMASK), KMOD_LSHIFT,
       {kModifierShift | kMouseLeftBit, 10, 20, 1, kMouseEventMove}},
      {"right drag with Alt", MouseMotion(id, 1, 2, SDL_BUTTON_RMASK), KMOD_RALT,
       {kModifierAlt | kMouseRightBit, 1, 2, 4, kMouseEventMove}},
      {"middle and X2 drag", MouseMotion(id, 1, 2, SDL_BUTTON_MMASK | SDL_BUTTON_X2MASK), KMOD_NONE,
       {kMouseMiddleBit, 1, 2, 5, kMouseEventMove}},
      // Control-click stays a left click with Ctrl (the Command role) held.
      {"Ctrl and left press", MouseButton(id, true, SDL_BUTTON_LEFT, 5, 6), KMOD_LCTRL,
       {kModifierCtrl, 5, 6, 1, kMouseEventDown}},
      {"Super and left release", MouseButton(id, false, SDL_BUTTON_LEFT, 5, 6), KMOD_LGUI,
       {kModifierCmd, 5, 6, 1, kMouseEventUp}},
      {"right press", MouseButton(id, true, SDL_BUTTON_RIGHT, 8, 9), KMOD_NONE, {0, 8, 9, 4, kMouseEventDown}},
  };
  // SDL's modifier state is set before each event, because the shift state is read from SDL, not
  // from the mouse event. In the "middle and X2 drag" case only kMouseMiddleBit appears, with
  // button code 5.
  for (const Case& c : cases) {
    SDL_SetModState(static_cast<SDL_Keymod>(c.Mod));
    form->Mouse.clear();
    RouteWindowEvent(c.Event);
    ASSERT_EQ(form->Mouse.size(), 1u) << c.Name;
    EXPECT_EQ(form->Mouse[0], c.Expected) << c.Name;
  }
}

// ---- wheel ----

TEST_F(SDLFormInputTest, NotchesGiveAStepEachAndGatherTheRest) {
  // The accumulator holds the sub-step wheel remainder between events. After one notch of 1 it
  // holds 0.25.
  TSDLFormInput& input = form->SDLController()->Input();
  RouteWindowEvent(Wheel(id, 0, 1, 100));
  ASSERT_EQ(form->Wheels.size(), 1u);
  EXPECT_EQ(form->Wheels[0].VertSteps, 1);
  EXPECT_EQ(form->Wheels[0].HorzSteps, 0);
  EXPECT_EQ(form->Wheels[0].Precise, 0);
  EXPECT_EQ(form->Wheels[0].VertDelta, 1.0f);
  EXPECT_FLOAT_EQ(input.WheelAccumulatorY(), 0.25f);
  // Three more notches: one step each, and the fourth empties the store.
  for (int notch = 0; notch < 3; ++notch) RouteWindowEvent(Wheel(id, 0, 1, 200));
  ASSERT_EQ(form->Wheels.size(), 4u);
  for (const TMouseWheelRecord& wheel : form->Wheels) EXPECT_EQ(wheel.VertSteps, 1);
  EXPECT_EQ(input.WheelAccumulatorY(), 0.0f);

  form->Wheels.clear();
  // A notch of -8 gives -2 steps and leaves nothing stored.
  RouteWindowEvent(Wheel(id, 0, -8, 300));
  ASSERT_EQ(form->Wheels.size(), 1u);
  EXPECT_EQ(form->Wheels[0].VertSteps, -2);
  EXPECT_EQ(input.WheelAccumulatorY(), 0.0f);
  // The wheel's position is the pointer's, in pixels.
  EXPECT_EQ(form->Mouse.size(), 0u);

  // A notch to the right is a step to the left of the record's axis.
  form->Wheels.clear();
  // The horizontal step is the negated x. The tiny precise case below shows the same for
  // HorzDelta.
  RouteWindowEvent(Wheel(id, 1, 0, 400));
  ASSERT_EQ(form->Wheels.size(), 1u);
  EXPECT_EQ(form->Wheels[0].HorzSteps, -1);
  EXPECT_EQ(form->Wheels[0].VertSteps, 0);

  // An event that moves nothing is swallowed.
  form->Wheels.clear();
  RouteWindowEvent(Wheel(id, 0, 0, 500));
  EXPECT_TRUE(form->Wheels.empty());
}

TEST_F(SDLFormInputTest, PreciseEventsAlwaysReachTheFormWithPixelDeltas) {
  // A fractional value marks a precise event, with Precise 1 and deltas in pixels (value times
  // kWheelPixelsPerUnit). 0.01 still gives one step from its sign.
  RouteWindowEvent(Wheel(id, 0, 0.01f, 100));
  ASSERT_EQ(form->Wheels.size(), 1u);
  const TMouseWheelRecord& tiny = form->Wheels[0];
  EXPECT_EQ(tiny.VertSteps, 1);  // the sign gives one step at least
  EXPECT_EQ(tiny.Precise, 1);
  EXPECT_FLOAT_EQ(tiny.VertDelta, 0.01f * kWheelPixelsPerUnit);

  // Below the threshold of a sign there are no steps, but the deltas come.
  form->Wheels.clear();
  // 0.0005 is below the sign threshold, so no steps are given, but the record still reaches the
  // form. HorzDelta is negated like the horizontal steps.
  RouteWindowEvent(Wheel(id, 0.0005f, 0.0005f, 110));
  ASSERT_EQ(form->Wheels.size(), 1u);
  EXPECT_EQ(form->Wheels[0].VertSteps, 0);
  EXPECT_EQ(form->Wheels[0].HorzSteps, 0);
  EXPECT_EQ(form->Wheels[0].Precise, 1);
  EXPECT_FLOAT_EQ(form->Wheels[0].VertDelta, 0.0005f * kWheelPixelsPerUnit);
  EXPECT_FLOAT_EQ(form->Wheels[0].HorzDelta, -0.0005f * kWheelPixelsPerUnit);
}

TEST_F(SDLFormInputTest, ShiftExchangesStepsButNotPixelDeltas) {
  // With Shift held, the vertical notch becomes a horizontal step of +1, without the negation
  // applied to real horizontal input.
  SDL_SetModState(KMOD_LSHIFT);
  RouteWindowEvent(Wheel(id, 0, 1, 100));
  ASSERT_EQ(form->Wheels.size(), 1u);
  EXPECT_EQ(form->Wheels[0].VertSteps, 0);
  EXPECT_EQ(form->Wheels[0].HorzSteps, 1);
  EXPECT_EQ(form->WheelStates[0], kModifierShift);

  form->Wheels.clear();
  // The step moves to the horizontal axis, while the pixel delta stays vertical and HorzDelta
  // stays zero.
  RouteWindowEvent(Wheel(id, 0, 20.5f, 200));  // 20.5 x 0.0625: one whole step
  ASSERT_EQ(form->Wheels.size(), 1u);
  EXPECT_EQ(form->Wheels[0].VertSteps, 0);
  EXPECT_EQ(form->Wheels[0].HorzSteps, 1);
  EXPECT_FLOAT_EQ(form->Wheels[0].VertDelta, 20.5f * kWheelPixelsPerUnit);
  EXPECT_EQ(form->Wheels[0].HorzDelta, 0.0f);
}

TEST_F(SDLFormInputTest, APreciseGestureKeepsItsClaimantUntilANotchOrAPause) {
  // Setting Claimer makes the form claim every record it gets. Later records of the same gesture
  // then carry the claimer as Claimant, while the gesture's first record carries none.
  auto scroller = MakeRef<TRefObject>();
  form->Claimer = scroller.Get();
  auto claimants = [&] {
    std::vector<TRefObject*> seen;
    for (const TMouseWheelRecord& wheel : form->Wheels) seen.push_back(wheel.Claimant);
    form->Wheels.clear();
    return seen;
  };
  RouteWindowEvent(Wheel(id, 0, 0.5f, 1000));
  RouteWindowEvent(Wheel(id, 0, 0.5f, 1100));
  // A gap of exactly 300 ms keeps the gesture. The next event's gap of 301 ms ends it.
  RouteWindowEvent(Wheel(id, 0, 0.5f, 1400));  // 300 ms: still the gesture
  EXPECT_EQ(claimants(), (std::vector<TRefObject*>{nullptr, scroller.Get(), scroller.Get()}));
  // A pause of more than 300 ms starts a new gesture.
  RouteWindowEvent(Wheel(id, 0, 0.5f, 1701));
  RouteWindowEvent(Wheel(id, 0, 0.5f, 1750));
  EXPECT_EQ(claimants(), (std::vector<TRefObject*>{nullptr, scroller.Get()}));
  // A notch releases it, and claims nothing for the precise events after it.
  RouteWindowEvent(Wheel(id, 0, 1, 1760));
  RouteWindowEvent(Wheel(id, 0, 0.5f, 1770));
  EXPECT_EQ(claimants(), (std::vector<TRefObject*>{nullptr, nullptr}));
  // Cleared before the scroller goes out of scope, so the form holds no dangling pointer.
  form->Claimer = nullptr;
}

// ---- keys ----

TEST_F(SDLFormInputTest, APressGivesTheKeyThenItsCharacterAndTheReleaseTheKey) {
  // The press gives key code 65, the character phase gives 97 from the text "a", and the release
  // gives 65 again.
  Press(SDL_SCANCODE_A, "a");
  RouteWindowEvent(Key(id, false, SDL_SCANCODE_A));
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{0, 65, 1}, {0, 97, 2}, {0, 65, 0}}));
  // Shift: the character is the layout's.
  Press(SDL_SCANCODE_A, "A", KMOD_LSHIFT);
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{2, 65, 1}, {2, 65, 2}}));
  Press(SDL_SCANCODE_5, "%", KMOD_LSHIFT);
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{2, '5', 1}, {2, '%', 2}}));
  // A text of more than one unit leaves the key code.
  Press(SDL_SCANCODE_E, "\xF0\x9F\x98\x80");
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{0, 'E', 1}, {0, 'E', 2}}));
}

TEST_F(SDLFormInputTest, TheEventLoopHandsAKeyItsText) {
  // All three events are queued before the loop runs. The loop's key handling must take the queued
  // text as the press's character.
  SDL_Event events[] = {Key(id, true, SDL_SCANCODE_S), Text(id, "s"), Key(id, false, SDL_SCANCODE_S)};
  for (SDL_Event& event : events) ASSERT_EQ(SDL_PushEvent(&event), 1);
  // Runs the loop until three calls arrive, giving up after 100 passes so a broken route cannot
  // hang the test.
  for (int pass = 0; pass < 100 && form->Keys.size() < 3; ++pass) fApp->ProcessMessages();
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{0, 'S', 1}, {0, 's', 2}, {0, 'S', 0}}));
}

TEST_F(SDLFormInputTest, WhichKeysGetACharacterPhase) {
  struct Case {
    const char* Name;
    uint32_t Scancode;
    const char* Text;
    uint16_t Mod;
    std::vector<TKeyCall> Expected;
  };
  const Case cases[] = {
      {"Tab", SDL_SCANCODE_TAB, nullptr, KMOD_NONE, {{0, 9, 1}, {0, 9, 2}}},
      {"Return", SDL_SCANCODE_RETURN, nullptr, KMOD_NONE, {{0, 13, 1}, {0, 13, 2}}},
      {"Escape", SDL_SCANCODE_ESCAPE, nullptr, KMOD_NONE, {{0, 27, 1}, {0, 27, 2}}},
      {"Space", SDL_SCANCODE_SPACE, " ", KMOD_NONE, {{0, 32, 1}, {0, 32, 2}}},
      {"Backspace", SDL_SCANCODE_BACKSPACE, nullptr, KMOD_NONE, {{0, 8, 1}}},
      {"Ctrl+A", SDL_SCANCODE_A, nullptr, KMOD_LCTRL, {{8, 65, 1}}},
      {"Ctrl+Tab", SDL_SCANCODE_TAB, nullptr, KMOD_LCTRL, {{8, 9, 1}, {8, 9, 2}}},
      {"Ctrl+Shift+Tab", SDL_SCANCODE_TAB, nullptr, KMOD_LCTRL | KMOD_LSHIFT, {{10, 9, 1}, {10, 9, 2}}},
      {"Right arrow", SDL_SCANCODE_RIGHT, nullptr, KMOD_NONE, {{0, 39, 1}}},
      {"Delete", SDL_SCANCODE_DELETE, nullptr, KMOD_NONE, {{0, 46, 1}}},
      {"F5", SDL_SCANCODE_F5, nullptr, KMOD_NONE, {{0, 116, 1}}},
      {"Alt+E", SDL_SCANCODE_E, "\xC3\xA9", KMOD_LALT, {{4, 'E', 1}, {4, 0xE9, 2}}},
      // Native codes above 255 have no key code and, without text, nothing
      // more.
      {"a media key", SDL_SCANCODE_AUDIONEXT, nullptr, KMOD_NONE, {{0, 0, 1}}},
      // A key the map does not know still types its character.
      {"the ISO key", SDL_SCANCODE_NONUSBACKSLASH, "<", KMOD_NONE, {{0, 0, 1}, {0, '<', 2}}},
  };
  // Tab, Return, Escape and Ctrl+Tab get a character phase with no text. Backspace, arrows,
  // Delete, F5 and Ctrl+A get only the press. Alt+E takes its character (0xE9) from the text.
  for (const Case& c : cases) {
    Press(c.Scancode, c.Text, c.Mod);
    EXPECT_EQ(form->TakeKeys(), c.Expected) << c.Name;
  }
  // A press the form consumed gets no character phase.
  form->ConsumeKeys = true;
  Press(SDL_SCANCODE_B, "b");
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{0, 66, 1}}));
}

TEST_F(SDLFormInputTest, ModifierKeysGiveKeyCodeZeroAndNoCharacter) {
  // The mod field is SDL's state after the change. The press therefore carries Shift, and the
  // release carries no modifier.
  RouteWindowEvent(Key(id, true, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT));
  RouteWindowEvent(Key(id, false, SDL_SCANCODE_LSHIFT, KMOD_NONE));
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{2, 0, 1}, {0, 0, 0}}));
}

TEST_F(SDLFormInputTest, TheWindowShortcutsNeverReachTheForm) {
  // Shown, so that the close shortcut reaches CloseQuery and full screen can be toggled.
  form->Show();
  // Ctrl+Q asks the form to close once. CloseQuery refuses, so the form survives.
  Press(SDL_SCANCODE_Q, nullptr, KMOD_LCTRL);
  EXPECT_EQ(form->CloseQueries, 1);
  // Its repeats and its release belong to the shortcut as well.
  RouteWindowEvent(Key(id, true, SDL_SCANCODE_Q, KMOD_LCTRL, true));
  RouteWindowEvent(Key(id, false, SDL_SCANCODE_Q, KMOD_LCTRL));
  EXPECT_EQ(form->CloseQueries, 1);
  // With another modifier it is an ordinary key.
  Press(SDL_SCANCODE_Q, nullptr, KMOD_LCTRL | KMOD_LSHIFT);
  EXPECT_EQ(form->CloseQueries, 1);
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{10, 'Q', 1}}));

  ASSERT_FALSE(form->IsFullScreen());
  // Ctrl+Super+F toggles full screen. Its repeat and release do not toggle again, and the
  // right-hand modifiers toggle it back.
  Press(SDL_SCANCODE_F, nullptr, KMOD_LCTRL | KMOD_LGUI);
  EXPECT_TRUE(form->IsFullScreen());
  RouteWindowEvent(Key(id, true, SDL_SCANCODE_F, KMOD_LCTRL | KMOD_LGUI, true));
  RouteWindowEvent(Key(id, false, SDL_SCANCODE_F, KMOD_LCTRL | KMOD_LGUI));
  EXPECT_TRUE(form->IsFullScreen());
  Press(SDL_SCANCODE_F, nullptr, KMOD_RCTRL | KMOD_RGUI);
  EXPECT_FALSE(form->IsFullScreen());
  // None of the F shortcut's events reached the form.
  EXPECT_TRUE(form->TakeKeys().empty());
}

TEST_F(SDLFormInputTest, TextWithoutAKeyReachesAFormWithoutClientAsCharacters) {
  // Each code point of a text with no key becomes its own character call, with shift 0 and the
  // code point as key.
  RouteWindowEvent(Text(id, "\xC3\xA9\xE2\x82\xAC"));  // "é€"
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{0, 0xE9, 2}, {0, 0x20AC, 2}}));
  // A composition without a client goes nowhere.
  RouteWindowEvent(Text(id, "ni", true));
  EXPECT_TRUE(form->TakeKeys().empty());
}

// ---- the text-input client ----

class SDLTextInputTest : public SDLFormInputTest {
protected:
  // The client starts as "ab" with the caret at 2. It is set on the form for key offers and on the
  // controller for the session.
  void SetUp() override {
    SDLFormInputTest::SetUp();
    client = MakeRef<TStringClient>();
    client->Text = u"ab";
    client->StoreSelection(MakeTextRange(2, 2));
    form->Client = client.Get();
    form->SDLController()->SetInputClient(client.Get());
  }
  void TearDown() override {
    // The controller forgets the client before the client is released.
    form->SDLController()->SetInputClient(nullptr);
    form->Client = nullptr;
    client.Reset();
    SDLFormInputTest::TearDown();
  }
  void Compose(const char* text) { RouteWindowEvent(Text(id, text, true)); }
  void Commit(const char* text) { RouteWindowEvent(Text(id, text)); }

  TRef<TStringClient> client;
};

TEST_F(SDLTextInputTest, TheSessionFollowsTheClient) {
  ASSERT_NE(Session(), nullptr);
  EXPECT_EQ(Session()->Client(), client.Get());
  EXPECT_TRUE(SDL_IsTextInputActive());
  EXPECT_TRUE(TextRangeEquals(Session()->SelectedRange(), MakeTextRange(2, 2)));
  // The control's selection reaches the session.
  client->SetSelection(MakeTextRange(2, 0));
  EXPECT_TRUE(TextRangeEquals(Session()->SelectedRange(), MakeTextRange(0, 2)));
  // Clearing the client keeps the session object but empties its client.
  form->SDLController()->SetInputClient(nullptr);
  EXPECT_EQ(Session()->Client(), nullptr);
  // Text input stays on: keys without a text control still give characters.
  EXPECT_TRUE(SDL_IsTextInputActive());
}

TEST_F(SDLTextInputTest, ComposingWritesTheTextMarksItAndCommittingReplacesIt) {
  // The composition is inserted at the caret and marked as 2..4, and the caret goes after it.
  Compose("\xE3\x81\xAB\xE3\x81\xBB");  // "にほ"
  EXPECT_EQ(client->Text, u"ab\u306B\u307B");
  EXPECT_TRUE(TextRangeEquals(client->Selection(), MakeTextRange(4, 4)));
  ASSERT_TRUE(Session()->HasMarkedText());
  EXPECT_TRUE(TextRangeEquals(Session()->MarkedRange(), MakeTextRange(2, 4)));
  // The change is bracketed; the selection change comes inside.
  EXPECT_EQ(client->Codes, (std::vector<int32_t>{kTextInputCompositionBegins, kTextInputSelectionChanged,
                                                 kTextInputCompositionEnds}));

  // A new composition replaces the marked range, which grows to 2..5.
  Compose("\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93");  // "にほん" replaces the mark
  EXPECT_EQ(client->Text, u"ab\u306B\u307B\u3093");
  EXPECT_TRUE(TextRangeEquals(Session()->MarkedRange(), MakeTextRange(2, 5)));

  // Committed text replaces the marked text and removes the mark, with the caret after it. No key
  // calls reach the form.
  Commit("\xE6\x97\xA5\xE6\x9C\xAC");  // "日本"
  EXPECT_EQ(client->Text, u"ab\u65E5\u672C");
  EXPECT_FALSE(Session()->HasMarkedText());
  EXPECT_TRUE(TextRangeEquals(client->Selection(), MakeTextRange(4, 4)));
  EXPECT_TRUE(form->TakeKeys().empty());
}

TEST_F(SDLTextInputTest, AnEmptyCompositionRemovesTheMarkAndOnlyIt) {
  // Composing "x" marks 2..3. The empty composition then deletes exactly those units.
  Compose("x");
  EXPECT_EQ(client->Text, u"abx");
  Compose("");
  EXPECT_EQ(client->Text, u"ab");
  EXPECT_FALSE(Session()->HasMarkedText());
  // With nothing marked an empty composition leaves the selected text.
  client->SetSelection(MakeTextRange(0, 2));
  Compose("");
  EXPECT_EQ(client->Text, u"ab");
  EXPECT_TRUE(TextRangeEquals(client->Selection(), MakeTextRange(0, 2)));
  // Committed text replaces the selection.
  Commit("Z");
  EXPECT_EQ(client->Text, u"Z");
}

TEST_F(SDLTextInputTest, TheControlMovingItsCaretEndsTheComposition) {
  Compose("x");
  ASSERT_TRUE(Session()->HasMarkedText());
  // Moving the caret keeps "x" as plain text and drops the mark, so the commit inserts at 0.
  client->SetSelection(MakeTextRange(0, 0));
  EXPECT_FALSE(Session()->HasMarkedText());
  Commit("y");
  EXPECT_EQ(client->Text, u"yabx");
}

TEST_F(SDLTextInputTest, TypedKeysGoThroughTheInputMethod) {
  client->Codes.clear();
  // The press is offered to the client, which inserts "c" itself. The form then sees only the
  // press, because the offer zeroed the key.
  Press(SDL_SCANCODE_C, "c");
  EXPECT_EQ(client->Text, u"abc");
  EXPECT_TRUE(TextRangeEquals(client->Selection(), MakeTextRange(3, 3)));
  EXPECT_TRUE(client->KeyHandled());
  // The controller inserts the text before the offer reaches the handler
  // the client had before it.
  EXPECT_EQ(client->Codes, (std::vector<int32_t>{kTextInputCompositionBegins, kTextInputSelectionChanged,
                                                 kTextInputCompositionEnds, kTextInputKeyOffered}));
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{0, 'C', 1}}));

  // Keys that are not offered reach the form as before, with no text.
  Press(SDL_SCANCODE_A, nullptr, KMOD_LCTRL);
  Press(SDL_SCANCODE_LEFT);
  Press(SDL_SCANCODE_TAB);
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{8, 'A', 1}, {0, 37, 1}, {0, 9, 1}, {0, 9, 2}}));
  EXPECT_EQ(client->Text, u"abc");

  // An offered key without text is left to the control.
  Press(SDL_SCANCODE_DELETE);
  EXPECT_FALSE(client->KeyHandled());
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{0, 46, 1}}));
}

TEST_F(SDLTextInputTest, DuringACompositionOfferedKeysBelongToTheInputMethod) {
  // The composition marks "k". The press has no text, yet the input method takes it, and the text
  // and mark stay as they were.
  Compose("k");
  Press(SDL_SCANCODE_K);
  EXPECT_TRUE(client->KeyHandled());
  EXPECT_EQ(form->TakeKeys(), (std::vector<TKeyCall>{{0, 'K', 1}}));
  EXPECT_EQ(client->Text, u"abk");
  EXPECT_TRUE(Session()->HasMarkedText());
}

TEST_F(SDLTextInputTest, TheCandidateWindowGoesOverTheControl) {
  // The client reports its input rectangle. After the selection moves, the session's candidate
  // rectangle equals it exactly.
  client->Rect = {10, 20, 110, 44};
  client->SetSelection(MakeTextRange(1, 1));
  const TRect rect = Session()->CandidateRect();
  EXPECT_EQ(rect.Left, 10);
  EXPECT_EQ(rect.Top, 20);
  EXPECT_EQ(rect.Right, 110);
  EXPECT_EQ(rect.Bottom, 44);
}

}  // namespace
}  // namespace tamrel
