/*
 * Tests the SDL form manager: making form windows with or without a GL view, the list of view
 * wrappers and lookups into it, and how RouteWindowEvent turns SDL events into calls of a window's
 * mouse, key, close and notify handlers. A recorder binds its own members as those handlers and
 * logs each call as a TCall. A test then takes the log and compares it with the calls it expects.
 * Each test releases its windows with ReleaseWindow. Released wrappers stay in the list, so a test
 * takes its starting index from the list's size.
 */
#include "platform/windows/SDLFormManager.h"

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <ostream>
#include <utility>
#include <vector>

#include "tests/platform/input/SDLTestEvents.h"

namespace tamrel {
namespace {

// What the four handlers of a window received, in order.
struct TCall {
  char Kind;  // 'm' mouse, 'k' key, 'c' close, 'n' notification (its kind as the button)
  int32_t Button;
  int32_t Action;  // mouse action, or key down
  // The defaulted comparison lets EXPECT_EQ compare vectors of calls, and operator<< prints them
  // when they differ.
  friend bool operator==(const TCall&, const TCall&) = default;
};

std::ostream& operator<<(std::ostream& out, const TCall& call) {
  return out << call.Kind << "(" << call.Button << ", " << call.Action << ")";
}

class TRecorder {
public:
  void Mouse(const SDL_Event&, int32_t button, uint8_t action) { Calls.push_back({'m', button, action}); }
  void Key(const SDL_Event&, uint8_t down) { Calls.push_back({'k', 0, down}); }
  void Close() { Calls.push_back({'c', 0, 0}); }
  // Refresh is logged as 'r'; no case here expects it.
  void Refresh(const TRect&) { Calls.push_back({'r', 0, 0}); }
  void Notify(uint8_t kind) { Calls.push_back({'n', kind, 0}); }

  // All four handlers are passed either way, but a bare window forwards none of them. DoNotify is
  // bound only for a window with a view.
  TViewWrapper* MakeWindow(bool makeView) {
    TViewWrapper* wrapper =
        CreateFormWindow(TNativeMouseProc::Bind<&TRecorder::Mouse>(this), TNativeKeyProc::Bind<&TRecorder::Key>(this),
                         TNativeCloseProc::Bind<&TRecorder::Close>(this),
                         TNativeRefreshProc::Bind<&TRecorder::Refresh>(this), makeView);
    // As the form controller does once the window is made.
    if (wrapper && makeView) wrapper->DoNotify = TNativeNotifyProc::Bind<&TRecorder::Notify>(this);
    return wrapper;
  }
  // The calls so far, which are then forgotten.
  std::vector<TCall> Take() { return std::exchange(Calls, {}); }

  std::vector<TCall> Calls;
};

// One wheel step upward for the window, with both the integral and the precise delta set to 1.
SDL_Event Wheel(uint32_t window) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.windowID = window;
  event.wheel.y = 1;
  event.wheel.preciseY = 1;
  return event;
}

// A window event of the given kind for the window id.
SDL_Event WindowEvent(uint32_t window, uint8_t kind) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = window;
  event.window.event = kind;
  return event;
}

TEST(CreateFormWindow, WithAndWithoutAView) {
  TRecorder recorder;
  const auto before = static_cast<int32_t>(ViewWrapperList().size());

  TViewWrapper* bare = recorder.MakeWindow(false);
  ASSERT_NE(bare, nullptr);
  // A new wrapper takes the next index, starting at the list's size before this test.
  EXPECT_EQ(bare->Index(), before);
  EXPECT_FALSE(bare->HasView());
  EXPECT_EQ(bare->GLContext(), nullptr);
  // Without a view there is no GL context, and both backing scales are 0.
  EXPECT_EQ(bare->BackingScaleX(), 0);
  EXPECT_EQ(bare->BackingScaleY(), 0);
  ASSERT_NE(bare->Window(), nullptr);
  EXPECT_FALSE(bare->DoMouse);  // a window without a view forwards nothing

  TViewWrapper* form = recorder.MakeWindow(true);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Index(), before + 1);
  EXPECT_TRUE(form->HasView());
  EXPECT_NE(form->GLContext(), nullptr);
  EXPECT_EQ(form->BackingScaleX(), 1.0);  // the off-screen driver has no high-DPI displays
  EXPECT_EQ(form->BackingScaleY(), 1.0);
  // Made hidden, titled, resizable, 100 x 100, for GL; the caller's GL state
  // is left as it was.
  const uint32_t flags = SDL_GetWindowFlags(form->Window());
  EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
  EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
  EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
  EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(form->Window(), &width, &height);
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 100);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);

  ASSERT_EQ(static_cast<int32_t>(ViewWrapperList().size()), before + 2);
  EXPECT_EQ(ViewWrapperAt(before), bare);
  EXPECT_EQ(ViewWrapperAt(before + 1), form);
  // Indices past the end or below 0 give null.
  EXPECT_EQ(ViewWrapperAt(before + 2), nullptr);
  EXPECT_EQ(ViewWrapperAt(-1), nullptr);
  // The main wrapper is the one at index 0, whichever test made it.
  EXPECT_EQ(MainViewWrapper(), ViewWrapperAt(0));
  EXPECT_EQ(FindViewWrapper(form->WindowId()), form);
  EXPECT_EQ(FindViewWrapper(bare->WindowId()), bare);
  // Window id 0 finds no wrapper.
  EXPECT_EQ(FindViewWrapper(0), nullptr);
  form->ReleaseWindow();
  bare->ReleaseWindow();
}

TEST(CreateFormWindow, TheViewContextRunsOpenGL45Core) {
  TRecorder recorder;
  TViewWrapper* form = recorder.MakeWindow(true);
  ASSERT_NE(form->GLContext(), nullptr);
  ASSERT_EQ(SDL_GL_MakeCurrent(form->Window(), form->GLContext()), 0) << SDL_GetError();
  int major = 0;
  int minor = 0;
  int profile = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
  // Version as major * 10 + minor, so 4.5 gives 45 and 4.6 gives 46.
  EXPECT_GE(major * 10 + minor, 45);
  EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
  form->ReleaseWindow();  // also lets go of the current context
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
}

// Motion picks the button from the held mask: left is 1 and wins over right, right is 4, middle is
// 5. Actions are 0 for a move, 1 for a press, 2 for a release, 3 for a left double press and 4 for
// the wheel. Other buttons and the wheel report as 5. Leaving sends button -1, and entering sends
// nothing. Shown and exposed both notify exposed.
TEST(RouteWindowEvent, TheEventTable) {
  TRecorder recorder;
  TViewWrapper* form = recorder.MakeWindow(true);
  const uint32_t id = form->WindowId();
  struct Case {
    const char* name;
    SDL_Event event;
    std::vector<TCall> calls;
  };
  const Case cases[] = {
      {"move", MouseMotion(id, 3, 4, 0), {{'m', 0, 0}}},
      {"left drag", MouseMotion(id, 3, 4, SDL_BUTTON_LMASK), {{'m', 1, 0}}},
      {"left and right drag", MouseMotion(id, 3, 4, SDL_BUTTON_LMASK | SDL_BUTTON_RMASK), {{'m', 1, 0}}},
      {"right drag", MouseMotion(id, 3, 4, SDL_BUTTON_RMASK), {{'m', 4, 0}}},
      {"middle drag", MouseMotion(id, 3, 4, SDL_BUTTON_MMASK), {{'m', 5, 0}}},
      {"left press", MouseButton(id, true, SDL_BUTTON_LEFT, 5, 6, 1), {{'m', 1, 1}}},
      {"left double", MouseButton(id, true, SDL_BUTTON_LEFT, 5, 6, 2), {{'m', 1, 3}}},
      {"left third", MouseButton(id, true, SDL_BUTTON_LEFT, 5, 6, 3), {{'m', 1, 1}}},
      {"left release", MouseButton(id, false, SDL_BUTTON_LEFT, 5, 6, 2), {{'m', 1, 2}}},
      {"right double", MouseButton(id, true, SDL_BUTTON_RIGHT, 5, 6, 2), {{'m', 4, 1}}},
      {"right release", MouseButton(id, false, SDL_BUTTON_RIGHT, 5, 6, 1), {{'m', 4, 2}}},
      {"middle double", MouseButton(id, true, SDL_BUTTON_MIDDLE, 5, 6, 2), {{'m', 5, 1}}},
      {"middle release", MouseButton(id, false, SDL_BUTTON_MIDDLE, 5, 6, 1), {{'m', 5, 2}}},
      {"extra button", MouseButton(id, true, SDL_BUTTON_X1, 5, 6, 1), {{'m', 5, 1}}},
      {"wheel", Wheel(id), {{'m', 5, 4}}},
      {"leaving", WindowEvent(id, SDL_WINDOWEVENT_LEAVE), {{'m', -1, 0}}},
      {"entering", WindowEvent(id, SDL_WINDOWEVENT_ENTER), {}},
      {"exposed", WindowEvent(id, SDL_WINDOWEVENT_EXPOSED), {{'n', kNativeNotifyExposed, 0}}},
      {"shown", WindowEvent(id, SDL_WINDOWEVENT_SHOWN), {{'n', kNativeNotifyExposed, 0}}},
      {"hidden", WindowEvent(id, SDL_WINDOWEVENT_HIDDEN), {{'n', kNativeNotifyHidden, 0}}},
      {"minimized", WindowEvent(id, SDL_WINDOWEVENT_MINIMIZED), {{'n', kNativeNotifyState, 0}}},
      {"restored", WindowEvent(id, SDL_WINDOWEVENT_RESTORED), {{'n', kNativeNotifyState, 0}}},
      {"maximized", WindowEvent(id, SDL_WINDOWEVENT_MAXIMIZED), {{'n', kNativeNotifyState, 0}}},
      {"focus gained", WindowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED), {{'n', kNativeNotifyFocusGained, 0}}},
      {"close", WindowEvent(id, SDL_WINDOWEVENT_CLOSE), {{'c', 0, 0}}},
      {"key down", Key(id, true, SDL_SCANCODE_A, KMOD_NONE), {{'k', 0, 1}}},
      {"key repeat", Key(id, true, SDL_SCANCODE_A, KMOD_NONE, true), {{'k', 0, 1}}},
      {"key up", Key(id, false, SDL_SCANCODE_A, KMOD_NONE), {{'k', 0, 0}}},
      {"key with Shift held", Key(id, true, SDL_SCANCODE_F5, KMOD_LSHIFT), {{'k', 0, 1}}},
  };
  for (const Case& c : cases) {
    // Every event of a known window answers true, even one that calls nothing.
    EXPECT_TRUE(RouteWindowEvent(c.event)) << c.name;
    EXPECT_EQ(recorder.Take(), c.calls) << c.name;
  }
  // The close request did not close anything: the form decides.
  EXPECT_NE(form->Window(), nullptr);
  EXPECT_EQ(FindViewWrapper(id), form);
  form->ReleaseWindow();
}

// Click counts 1, 2 and 3 give press, double, press. Only a count of exactly 2 turns a left press
// into a double.
TEST(RouteWindowEvent, ThreeQuickClicksPressDoubleClickPress) {
  TRecorder recorder;
  const uint32_t id = recorder.MakeWindow(true)->WindowId();
  for (uint8_t clicks = 1; clicks <= 3; ++clicks) {
    RouteWindowEvent(MouseButton(id, true, SDL_BUTTON_LEFT, 5, 6, clicks));
    RouteWindowEvent(MouseButton(id, false, SDL_BUTTON_LEFT, 5, 6, clicks));
  }
  EXPECT_EQ(recorder.Take(),
            (std::vector<TCall>{{'m', 1, 1}, {'m', 1, 2}, {'m', 1, 3}, {'m', 1, 2}, {'m', 1, 1}, {'m', 1, 2}}));
  FindViewWrapper(id)->ReleaseWindow();
}

// Shift, Ctrl, Alt and Super act as groups. An event presses once when a group first appears and
// releases once when it is gone, so left and right Shift count as one. Repeats and Caps Lock send
// nothing.
TEST(RouteWindowEvent, ModifierChangesPressAndReleaseOncePerEvent) {
  TRecorder recorder;
  TViewWrapper* form = recorder.MakeWindow(true);
  const uint32_t id = form->WindowId();
  struct Step {
    const char* name;
    SDL_Event event;
    std::vector<TCall> calls;
  };
  const Step steps[] = {
      {"Shift down", Key(id, true, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), {{'k', 0, 1}}},
      {"Shift repeats", Key(id, true, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), {}},
      {"Ctrl down with Shift held", Key(id, true, SDL_SCANCODE_LCTRL, KMOD_LSHIFT | KMOD_LCTRL), {{'k', 0, 1}}},
      {"right Shift joins the left", Key(id, true, SDL_SCANCODE_RSHIFT, KMOD_SHIFT | KMOD_LCTRL), {}},
      {"left Shift up, right still held", Key(id, false, SDL_SCANCODE_LSHIFT, KMOD_RSHIFT | KMOD_LCTRL), {}},
      {"right Shift up", Key(id, false, SDL_SCANCODE_RSHIFT, KMOD_LCTRL), {{'k', 0, 0}}},
      {"Caps Lock", Key(id, true, SDL_SCANCODE_CAPSLOCK, KMOD_LCTRL | KMOD_CAPS), {}},
      {"Caps Lock up", Key(id, false, SDL_SCANCODE_CAPSLOCK, KMOD_LCTRL | KMOD_CAPS), {}},
      // One event in which a group appears and another goes (a state that
      // was missed): one press, then one release.
      {"Alt replaces Ctrl", Key(id, true, SDL_SCANCODE_LALT, KMOD_LALT | KMOD_CAPS), {{'k', 0, 1}, {'k', 0, 0}}},
      {"Super down", Key(id, true, SDL_SCANCODE_LGUI, KMOD_LALT | KMOD_LGUI | KMOD_CAPS), {{'k', 0, 1}}},
      {"Alt up", Key(id, false, SDL_SCANCODE_LALT, KMOD_LGUI | KMOD_CAPS), {{'k', 0, 0}}},
      {"Super up", Key(id, false, SDL_SCANCODE_LGUI, KMOD_CAPS), {{'k', 0, 0}}},
  };
  // Each step sees only the calls its own event made, because Take clears the log.
  for (const Step& step : steps) {
    RouteWindowEvent(step.event);
    EXPECT_EQ(recorder.Take(), step.calls) << step.name;
  }
  form->ReleaseWindow();
}

TEST(RouteWindowEvent, UnknownWindowsAndClosedWrappersCallNothing) {
  TRecorder recorder;
  TViewWrapper* form = recorder.MakeWindow(true);
  const uint32_t id = form->WindowId();

  // An unknown id, id 0 and a non-window event all answer false and call nothing.
  EXPECT_FALSE(RouteWindowEvent(MouseButton(id + 1000, true, SDL_BUTTON_LEFT, 5, 6, 1)));
  EXPECT_FALSE(RouteWindowEvent(MouseButton(0, true, SDL_BUTTON_LEFT, 5, 6, 1)));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_FALSE(RouteWindowEvent(quit));
  EXPECT_TRUE(recorder.Calls.empty());

  // Handlers cleared (the form controller's clean-up): the window is still
  // known but calls nothing.
  form->ClearHandlers();
  // After ClearHandlers the window is still found, so events answer true, but no handler runs.
  EXPECT_TRUE(RouteWindowEvent(MouseButton(id, true, SDL_BUTTON_LEFT, 5, 6, 1)));
  EXPECT_TRUE(RouteWindowEvent(Key(id, true, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT)));
  EXPECT_TRUE(RouteWindowEvent(WindowEvent(id, SDL_WINDOWEVENT_CLOSE)));
  EXPECT_TRUE(recorder.Calls.empty());

  // Released: its events belong to no window any more.
  form->ReleaseWindow();
  EXPECT_EQ(form->Window(), nullptr);
  // After release the id belongs to no wrapper, so its events answer false.
  EXPECT_FALSE(RouteWindowEvent(MouseButton(id, true, SDL_BUTTON_LEFT, 5, 6, 1)));
  EXPECT_EQ(FindViewWrapper(id), nullptr);
  EXPECT_EQ(ViewWrapperAt(form->Index()), form);  // the list keeps it
}

TEST(RouteWindowEvent, AHandlerThatReleasesItsWindowEndsTheEvent) {
  struct TClosingRecorder : TRecorder {
    void KeyAndRelease(const SDL_Event& event, uint8_t down) {
      Key(event, down);
      Wrapper->ReleaseWindow();
    }
    TViewWrapper* Wrapper = nullptr;
  } recorder;
  recorder.Wrapper = recorder.MakeWindow(true);
  recorder.Wrapper->DoKey = TNativeKeyProc::Bind<&TClosingRecorder::KeyAndRelease>(&recorder);
  // With Ctrl as the previous modifiers, a lone Alt event both adds a group and drops one: a
  // press, then a release.
  recorder.Wrapper->PrevFlags = KMOD_LCTRL;
  // Press and release in one event: the release finds the handlers gone.
  RouteWindowEvent(Key(recorder.Wrapper->WindowId(), true, SDL_SCANCODE_LALT, KMOD_LALT));
  // The press handler released the window, so the release half was never delivered.
  EXPECT_EQ(recorder.Take(), (std::vector<TCall>{{'k', 0, 1}}));
}

TEST(RouteWindowEvent, RecordsThePointerOfMouseEvents) {
  TRecorder recorder;
  TViewWrapper* form = recorder.MakeWindow(true);
  // After a reset, no position is known and LastPointerPosition answers false.
  ResetLastPointerPosition();
  TPoint pointer{-1, -1};
  EXPECT_FALSE(LastPointerPosition(pointer));

  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(form->Window(), &x, &y);
  RouteWindowEvent(MouseMotion(form->WindowId(), 10, 20, 0));
  ASSERT_TRUE(LastPointerPosition(pointer));
  // The recorded position is the window's position plus the event's coordinates: x + 10, y + 20.
  EXPECT_EQ(pointer.X, x + 10);
  EXPECT_EQ(pointer.Y, y + 20);

  SDL_Event wheel = Wheel(form->WindowId());
  wheel.wheel.mouseX = 7;
  wheel.wheel.mouseY = 8;
  RouteWindowEvent(wheel);
  ASSERT_TRUE(LastPointerPosition(pointer));
  // Wheel events record their mouseX and mouseY the same way.
  EXPECT_EQ(pointer.X, x + 7);
  EXPECT_EQ(pointer.Y, y + 8);

  // Events of other windows record nothing.
  RouteWindowEvent(MouseMotion(form->WindowId() + 1000, 50, 50, 0));
  ASSERT_TRUE(LastPointerPosition(pointer));
  EXPECT_EQ(pointer.X, x + 7);
  form->ReleaseWindow();
}

}  // namespace
}  // namespace tamrel
