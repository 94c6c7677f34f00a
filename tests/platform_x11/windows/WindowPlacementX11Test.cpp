// Windows of the draw-form services on a real X server, with and without a
// window manager: a placement comes back unchanged after each close and
// reopen, a restore from the maximised state fits the screen, a window
// the window manager maximises as it maps it is laid out for the client
// area it really has before the user clicks in it, and the click that
// activates a window acts in it. The window manager knows a window's least
// size, and another client's moves and resizes of a placed window hold no
// server still. A dialog keeps the client area its layout asked for.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "core/screen/kxScreen.h"
#include "tests/kits/forms/PlacementSaver.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers
// above.
#include "tests/platform_x11/windows/DrawWindowsX11Fixture.h"
#include "tests/platform_x11/X11RequestCounter.h"

namespace tamrel {

namespace {

using namespace std::chrono_literals;

std::string Narrow(const UString& text) { return std::string(text.begin(), text.end()); }

// A placement text marks a maximised window with a fifth field "1".
bool SavedMaximized(const UString& text) {
  return std::count(text.begin(), text.end(), u',') == 4 && text.ends_with(u",1");
}

class WindowPlacementX11Test : public TDrawWindowsX11Fixture {};

// Three rounds of open, measure, save and close: the text saved is the
// text read, and the window stands where it stood, as large and as
// maximised, every time.
TEST_P(WindowPlacementX11Test, APlacementComesBackUnchangedAfterEachCloseAndReopen) {
  struct TCase {
    const char16_t* Stored;
    bool Maximized;
  };
  for (const TCase& c : {TCase{u"-20,10,200,150", false}, TCase{u"30,-20,160,120,1", true}}) {
    SCOPED_TRACE(Narrow(c.Stored));
    std::optional<TXClient> first;
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      TDrawFormServices* window = Open(c.Stored, 100, 100);
      ASSERT_NE(window, nullptr);
      std::optional<TXClient> client;
      // Under a window manager the maximised window takes the screen.
      const auto done = [&] {
        client = Settled(window);
        // The frame, not the client area, has the bounds of the text;
        // maximised, it covers the screen.
        return client && client->Maximized == c.Maximized &&
               FormPlacementToText(window, {0, 0}, {0, 0}) == UString(c.Stored) &&
               RectsEqual(FrameOf(*client),
                          Managed() && c.Maximized ? ScreenRect(fDisplay.get()) : window->GetBounds());
      };
      ASSERT_TRUE(PumpUntil(done)) << ReadClient(fDisplay.get(), XWindowOf(window)).Text() << ", laid out "
                                   << window->RootControl()->Width() << " x " << window->RootControl()->Height()
                                   << ", bounds " << window->GetBounds().Left << "," << window->GetBounds().Top
                                   << "," << window->GetBounds().Right << "," << window->GetBounds().Bottom
                                   << ", saved " << Narrow(FormPlacementToText(window, {0, 0}, {0, 0}));
      EXPECT_EQ(window->IsMaximized(), c.Maximized);
      if (!first) first = client;
      EXPECT_TRUE(RectsEqual(client->Rect, first->Rect)) << client->Text() << ", first " << first->Text();
      fWindow.Reset();
      fApp->ProcessMessages();
    }
  }
}

// The normal bounds of a window maximised from the start are kept: a
// restore by the window manager brings a window that fits the screen and
// is laid out for its client area, and its placement is no longer
// maximised.
// Only a window manager restores a window, or resizes one as it maps it.
using WindowManagerPlacementX11Test = WindowPlacementX11Test;

TEST_P(WindowManagerPlacementX11Test, ARestoreFromTheMaximisedStartFitsTheScreen) {
  // No size stored, and a default larger than the screen.
  TDrawFormServices* window = Open(u"0,0,,,1", 1400, 960);
  ASSERT_NE(window, nullptr);
  std::optional<TXClient> client;
  ASSERT_TRUE(PumpUntil([&] { return (client = Settled(window)) && client->Maximized; }));
  AskWindowManagerToMaximize(fDisplay.get(), XWindowOf(window), false);
  const TRect screen = ScreenRect(fDisplay.get());
  ASSERT_TRUE(PumpUntil([&] {
    client = Settled(window);
    return client && !client->Maximized && !window->IsMaximized() && Inside(FrameOf(*client), screen) &&
           RectsEqual(FrameOf(*client), window->GetBounds());
  })) << (client ? client->Text() : "not shown") << (window->IsMaximized() ? ", maximised form" : "")
      << ", bounds " << window->GetBounds().Left << "," << window->GetBounds().Top << ","
      << window->GetBounds().Right << "," << window->GetBounds().Bottom;
  const UString saved = FormPlacementToText(window, {0, 0}, {0, 0});
  EXPECT_FALSE(SavedMaximized(saved)) << Narrow(saved);

  // The user then places it: the place stays, and is what the text saves.
  const Window x = XWindowOf(window);
  XMoveResizeWindow(fDisplay.get(), x, 20, 10, 200, 150);
  XSync(fDisplay.get(), False);
  ASSERT_TRUE(PumpUntil([&] {
    client = Settled(window);
    return client && client->Rect.Left == 20 + client->Extents[0] && RectWidth(client->Rect) == 200 &&
           RectHeight(client->Rect) == 150 && RectsEqual(FrameOf(*client), window->GetBounds());
  })) << (client ? client->Text() : "not shown");
  EXPECT_TRUE(RectsEqual(window->GetRestoredBounds(), FrameOf(*client))) << client->Text();
}

// Three rounds of open, maximise and restore by the window manager, move
// and resize, close and reopen: the window comes back where the user left
// it, as large and not maximised. The first round starts maximised, with
// a default larger than the screen. The placement is saved as the window
// is torn down, when only what the window noted last is left to save.
TEST_P(WindowManagerPlacementX11Test, AWindowMovedAndResizedAfterARestoreComesBackSoAfterClosing) {
  UString stored = u"0,0,,,1";
  std::optional<TRect> left;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", stored " + Narrow(stored));
    TDrawFormServices* window = Open(stored, 1400, 960);
    ASSERT_NE(window, nullptr);
    UString saved;
    TRef<TPlacementSaver> saver =
        TFormComponent::Create<TPlacementSaver>(window->RootControl(), true, false, false, &saved);
    const Window x = XWindowOf(window);
    std::optional<TXClient> client;
    const auto text = [&] { return client ? client->Text() : std::string("not shown"); };
    if (left) {
      ASSERT_TRUE(PumpUntil([&] {
        return (client = Settled(window)) && !client->Maximized && RectsEqual(FrameOf(*client), *left);
      })) << text();
      AskWindowManagerToMaximize(fDisplay.get(), x, true);
    }
    ASSERT_TRUE(PumpUntil([&] { return (client = Settled(window)) && client->Maximized && window->IsMaximized(); }))
        << text();
    AskWindowManagerToMaximize(fDisplay.get(), x, false);
    ASSERT_TRUE(PumpUntil([&] {
      client = Settled(window);
      return client && !client->Maximized && !window->IsMaximized() &&
             RectsEqual(FrameOf(*client), window->GetBounds());
    })) << text();
    // The user's drag: a new place and a new size at once.
    const int32_t width = 180 - 12 * round;
    const int32_t height = 130 - 8 * round;
    XMoveResizeWindow(fDisplay.get(), x, 30 + 7 * round, 20 + 5 * round, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XSync(fDisplay.get(), False);
    ASSERT_TRUE(PumpUntil([&] {
      client = Settled(window);
      return client && RectWidth(client->Rect) == width && RectHeight(client->Rect) == height &&
             RectsEqual(FrameOf(*client), window->GetBounds());
    })) << text();
    left = FrameOf(*client);
    SendCloseMessage(fDisplay.get(), x);
    ASSERT_TRUE(PumpUntil([&] { return !window->IsVisible(); }));
    saver.Reset();
    fWindow.Reset();
    fApp->ProcessMessages();
    ASSERT_FALSE(saved.empty());
    EXPECT_FALSE(SavedMaximized(saved)) << Narrow(saved);
    stored = saved;
  }
}

// Under a panel the window manager takes off the work area, a window
// keeps to the rest: one larger than the screen is fitted to the work
// area, one reaching up under the panel comes down below it, and each
// comes back there from its placement text.
TEST_P(WindowManagerPlacementX11Test, AWindowKeepsToTheWorkAreaBesideAPanel) {
  constexpr int32_t kPanelHeight = 30;
  TXTopPanel panel(fDisplay.get(), kPanelHeight);
  const TRect screen = ScreenRect(fDisplay.get());
  const TRect work{0, kPanelHeight, screen.Right, screen.Bottom};
  ASSERT_TRUE(PumpUntil([&] { return RectsEqual(WorkArea(fDisplay.get()), work); }));
  TScreen* displays = ScreenInstance();
  ASSERT_GT(displays->DisplayCount(), 0);
  EXPECT_TRUE(RectsEqual(displays->DisplayAt(0)->AvailableBounds(), work));
  EXPECT_TRUE(RectsEqual(displays->DisplayAt(0)->PixelBounds(), screen));

  struct TCase {
    const char16_t* Stored;
    TRect Frame;
  };
  // The screen is 320 x 240; a stored centre is relative to the screen's.
  const TCase cases[] = {
      {u"0,0,400,300", work},
      {u"0,-100,200,100", {60, kPanelHeight, 260, kPanelHeight + 100}},
  };
  for (const TCase& c : cases) {
    UString stored = c.Stored;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(Narrow(c.Stored) + ", round " + std::to_string(round));
      TDrawFormServices* window = Open(stored, 100, 100);
      ASSERT_NE(window, nullptr);
      std::optional<TXClient> client;
      ASSERT_TRUE(PumpUntil([&] {
        client = Settled(window);
        return client && RectsEqual(FrameOf(*client), c.Frame) && RectsEqual(window->GetBounds(), c.Frame);
      })) << (client ? client->Text() : "not shown");
      stored = FormPlacementToText(window, {0, 0}, {0, 0});
      fWindow.Reset();
      fApp->ProcessMessages();
    }
  }
}

// A control that counts the presses of the left button on it.
class TPressCounter : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override {
    if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseDown) ++Presses;
    TFrameControl::MouseEvent(mouse);
  }
  int32_t Presses = 0;
};

// A strip along the bottom of a window's client area, laid out whenever
// the window's root control changes size.
class TBottomStrip : public TFormComponent {
public:
  TBottomStrip(TFrameControl* owner, bool followOwner) : TFormComponent(owner, followOwner) {}
  void Init() override {
    Strip = new TPressCounter(NewChildFrame());
    TRefObject::DropReference(Strip);  // the component's list holds it
    Resized();
  }
  void Resized() override {
    TFormComponent::Resized();
    if (Strip) Strip->SetBoundsRect({0, Height() - kStripHeight, Width(), Height()});
  }

  static constexpr int32_t kStripHeight = 12;
  TPressCounter* Strip = nullptr;
};

// Clicked the moment it shows maximised, a window takes the click where the
// user sees its bottom strip: it is laid out for the client area the window
// manager gave it, and a press that comes just after the focus still counts.
TEST_P(WindowManagerPlacementX11Test, AWindowMaximisedAsItMapsTakesTheFirstClickAtItsBottom) {
  TDrawFormServices* window = Open(u"0,0,200,150,1", 100, 100);
  ASSERT_NE(window, nullptr);
  TRef<TBottomStrip> strip = TFormComponent::Create<TBottomStrip>(window->RootControl(), true, true, false);
  std::optional<TXClient> client;
  ASSERT_TRUE(PumpUntil([&] { return (client = Settled(window)) && (!Managed() || client->Maximized); }))
      << (client ? client->Text() : "not shown");
  // Right away, where the user sees the strip: just above the client
  // area's bottom edge.
  ClickAt(fDisplay.get(), client->Rect.Left + 20, client->Rect.Bottom - TBottomStrip::kStripHeight / 2);
  EXPECT_TRUE(PumpUntil([&] { return strip->Strip->Presses == 1; }))
      << client->Text() << ", laid out " << window->RootControl()->Height();
  strip.Reset();
}

// Openbox focuses a window on the press of a click in it and then lets the
// press through: the click that activates a window acts in it as well.
TEST_P(WindowManagerPlacementX11Test, AClickThatActivatesAWindowActsInIt) {
  TDrawFormServices* window = Open(u"10,10,180,150", 100, 100);
  ASSERT_NE(window, nullptr);
  TRef<TBottomStrip> strip = TFormComponent::Create<TBottomStrip>(window->RootControl(), true, true, false);
  std::optional<TXClient> client;
  // Where the user sees it: placed as asked.
  const auto placed = [&](TDrawFormServices* shown) {
    const std::optional<TXClient> now = Settled(shown);
    return now && RectsEqual(FrameOf(*now), shown->GetBounds()) ? now : std::nullopt;
  };
  ASSERT_TRUE(PumpUntil([&] { return (client = placed(window)).has_value(); }));
  // Another window takes the focus.
  TRef<TFormServices> otherHolder;
  TDrawFormServices* other = OpenInto(otherHolder, u"210,10,100,100", 100, 100);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return placed(other) && FocusedWindow(fDisplay.get()) == XWindowOf(other); }))
      << "focus on " << FocusedWindow(fDisplay.get());

  // On the strip, beside the other window wherever the two stand.
  const TRect otherFrame = FrameOf(ReadClient(fDisplay.get(), XWindowOf(other)));
  const int32_t y = client->Rect.Bottom - TBottomStrip::kStripHeight / 2;
  int32_t x = client->Rect.Left + 2;
  if (PointInRect(otherFrame, {x, y})) x = client->Rect.Right - 3;
  ASSERT_FALSE(PointInRect(otherFrame, {x, y})) << "the other window covers the strip";
  ClickAt(fDisplay.get(), x, y);
  EXPECT_TRUE(PumpUntil([&] { return strip->Strip->Presses == 1; }))
      << client->Text() << ", other " << ReadClient(fDisplay.get(), XWindowOf(other)).Text();
  EXPECT_TRUE(PumpUntil([&] { return FocusedWindow(fDisplay.get()) == XWindowOf(window); }));
  strip.Reset();
  otherHolder.Reset();
}

// The window's least size less its frame's edges is the least client size
// the window manager knows, from the first placement on and after a change
// of the least size; a stored placement below the least size opens at it,
// and a user's resize below it stops there.
TEST_P(WindowPlacementX11Test, TheWindowManagerKnowsTheLeastClientSize) {
  TDrawFormServices* window = Open(u"-20,10,100,80", 100, 100, kWindowKindDefault, {160, 120});
  ASSERT_NE(window, nullptr);
  const Window x = XWindowOf(window);
  std::optional<TXClient> client;
  ASSERT_TRUE(PumpUntil([&] { return (client = Placed(window)).has_value(); }))
      << ReadClient(fDisplay.get(), x).Text();
  const auto leastClient = [&](TPoint least) {
    return TPoint{least.X - static_cast<int32_t>(client->Extents[0] + client->Extents[1]),
                  least.Y - static_cast<int32_t>(client->Extents[2] + client->Extents[3])};
  };
  EXPECT_EQ(RectWidth(FrameOf(*client)), 160) << client->Text();
  EXPECT_EQ(RectHeight(FrameOf(*client)), 120) << client->Text();
  TPoint hint = LeastClientSizeHint(fDisplay.get(), x);
  EXPECT_EQ(hint.X, leastClient({160, 120}).X) << client->Text();
  EXPECT_EQ(hint.Y, leastClient({160, 120}).Y) << client->Text();

  window->SetMinSize({200, 150});
  ASSERT_TRUE(PumpUntil([&] {
    hint = LeastClientSizeHint(fDisplay.get(), x);
    return hint.X == leastClient({200, 150}).X && hint.Y == leastClient({200, 150}).Y;
  })) << "told " << hint.X << " x " << hint.Y << ", " << client->Text();

  if (!Managed()) return;
  // The user drags the window smaller than its least size: the window
  // manager holds it there.
  XResizeWindow(fDisplay.get(), x, 40, 30);
  XSync(fDisplay.get(), False);
  ASSERT_TRUE(PumpUntil([&] {
    client = Settled(window);
    return client && RectWidth(FrameOf(*client)) == 200 && RectHeight(FrameOf(*client)) == 150 &&
           RectsEqual(FrameOf(*client), window->GetBounds());
  })) << ReadClient(fDisplay.get(), x).Text();
}


// Another client moves and resizes a placed window a hundred times, the
// program following each step: its reads of the window's bounds hold the
// server still not once (a drag would freeze every other client, the
// window manager included). A titled window, and a borderless pop-up of a
// fixed size, such as a menu or a hint, whose frame has no edges. One grab
// on the program's connection at the end shows that the count sees grabs.
TEST_P(WindowPlacementX11Test, AnotherClientsMovesOfAPlacedWindowHoldNoServerStill) {
  struct TCase {
    const char* Name;
    uint8_t Kind;
    bool Resizable;
  };
  for (const TCase& c : {TCase{"titled", kWindowKindDefault, true}, TCase{"pop-up", kWindowKindPopup, false}}) {
    SCOPED_TRACE(c.Name);
    TDrawFormServices* window = Open(u"10,10,180,150", 100, 100, c.Kind);
    ASSERT_NE(window, nullptr);
    const Window x = XWindowOf(window);
    std::optional<TXClient> client;
    ASSERT_TRUE(PumpUntil([&] { return (client = Placed(window)).has_value(); }))
        << ReadClient(fDisplay.get(), x).Text();
    const TRect placed = client->Rect;
    TXRequestCounter grabs(x, X_GrabServer);
    ASSERT_TRUE(grabs.Recording()) << "the X server records no requests";
    for (int step = 0; step < 100; ++step) {
      // A framed client's requested position is where its frame goes.
      const TPoint place{20 + step % 40, 15 + step % 30};
      const TPoint size = c.Resizable ? TPoint{120 + step % 50, 90 + step % 37}
                                      : TPoint{RectWidth(placed), RectHeight(placed)};
      XMoveResizeWindow(fDisplay.get(), x, place.X, place.Y, static_cast<unsigned>(size.X),
                        static_cast<unsigned>(size.Y));
      XSync(fDisplay.get(), False);
      ASSERT_TRUE(PumpUntil([&] {
        const TXClient now = ReadClient(fDisplay.get(), x);
        const TRect frame = FrameOf(now);
        const TFrameControl* root = window->RootControl();
        return frame.Left == place.X && frame.Top == place.Y && RectWidth(now.Rect) == size.X &&
               RectHeight(now.Rect) == size.Y && root->Width() == size.X && root->Height() == size.Y &&
               RectsEqual(frame, window->GetBounds());
      })) << "step " << step << ": " << ReadClient(fDisplay.get(), x).Text();
    }
    EXPECT_FALSE(ControllerOf(window)->PlacementPending());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(ControllerOf(window)->ViewWrapper()->Window(), &info));
    XGrabServer(info.info.x11.display);
    XUngrabServer(info.info.x11.display);
    XSync(info.info.x11.display, False);
    ASSERT_TRUE(PumpUntil([&] { return grabs.Count() > 0; }));
    EXPECT_EQ(grabs.Count(), 1);
    fWindow.Reset();
    fApp->ProcessMessages();
  }
}

// A dialog laid out for its client area keeps that area once it is shown:
// a window manager that tells the frame's edges only after mapping the
// window takes them from the client area, and the dialog asks again.
TEST_P(WindowPlacementX11Test, ADialogKeepsTheClientSizeItAskedForOnceItsFrameIsKnown) {
  constexpr TPoint kClient{300, 159};
  fWindow = CreateFormServices(kWindowKindDialog, false);
  auto* window = dynamic_cast<TDrawFormServices*>(fWindow.Get());
  ASSERT_NE(window, nullptr);
  window->SetFreeOnClose(false);
  window->SetClientSize(kClient.X, kClient.Y);
  window->CenterOnScreen();
  window->Show();
  std::optional<TXClient> client;
  ASSERT_TRUE(PumpUntil([&] {
    client = Placed(window);
    return client && RectWidth(client->Rect) == kClient.X && RectHeight(client->Rect) == kClient.Y;
  })) << "client area " << window->RootControl()->Width() << " x " << window->RootControl()->Height() << ", "
      << ReadClient(fDisplay.get(), XWindowOf(window)).Text();
  // Settled: later passes of the loop keep it.
  for (int i = 0; i < 20; ++i) fApp->ProcessMessages();
  EXPECT_EQ(window->RootControl()->Width(), kClient.X);
  EXPECT_EQ(window->RootControl()->Height(), kClient.Y);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, WindowPlacementX11Test, ::testing::Values(false, true),
                         &WindowManagerName);
INSTANTIATE_TEST_SUITE_P(WithWindowManager, WindowManagerPlacementX11Test, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("Openbox"); });

}  // namespace
}  // namespace tamrel
