// Form services over a window double on the fake displays: placement,
// placement texts, keeping windows on the displays, modal runs, the root
// tag, creation through the factory, menus from texts, and the form
// component that fills its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/fakeplatform/FakePlatform.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/menus/kxMenuServices.h"
#include "ui/services/kxFormServices.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {
namespace {

// A window that is only its state: bounds, states and the bounds it had
// before it was maximised (which maximising sets to the main display).
class TTestServices : public TFormServices {
public:
  explicit TTestServices(uint8_t kind = kWindowKindDefault) : TFormServices(kind) {}

  UString GetCaption() override { return Caption; }
  void SetCaption(const UString& text) override { Caption = text; }
  bool GetState(int32_t index) override { return States[index]; }
  void SetState(int32_t index, bool flag) override {
    // Maximising with the state already set, or clearing it when already clear, changes no bounds.
    // So the saved Normal rectangle is not overwritten by the screen rectangle on a repeated call.
    if (index == kServicesMaximized && flag != States[index]) {
      if (flag) {
        Normal = Bounds;
        // The screen rectangle here is the fake main display, which the tests expect to be 0, 0,
        // 1920, 1080.
        Bounds = ScreenInstance()->PixelRect();
      } else {
        Bounds = Normal;
      }
    }
    // The index is used unchecked, so only the first five state indices fit the States array.
    States[index] = flag;
  }
  TRect GetBounds() override { return Bounds; }
  void SetBounds(TPoint topLeft, TPoint bottomRight) override {
    Bounds = {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
    // Counting every SetBounds call lets a test prove that an operation changed nothing: the count
    // stays the same when the bounds were already right.
    ++BoundsSets;
  }
  bool IsActive() override { return false; }
  TMenuServices* GetMenuServices() override { return Menus.Get(); }
  // Without a Modal function the run returns 0 at once. With one, the run can report a result,
  // inspect the services mid-run or throw.
  uint8_t RunModal(TFormServices* owner) override { return Modal ? Modal(owner) : 0; }
  void Flush() override {}
  void ShowOwned(TFormServices*) override {}
  void EndModal(uint8_t) override {}
  // While maximised, the bounds from before maximising are reported, as placement texts need.
  // Otherwise the current bounds are reported.
  TRect GetRestoredBounds() override { return States[kServicesMaximized] ? Normal : Bounds; }
  bool ShowEffectImage(TImage*, double, bool) override { return false; }

  UString Caption;
  bool States[5] = {};
  TRect Bounds{100, 100, 500, 400};
  TRect Normal{};
  int32_t BoundsSets = 0;
  // Stands in for the platform's modal loop. It receives the owner that ExecuteModal was given.
  std::function<uint8_t(TFormServices*)> Modal;
  TRef<TMenuServices> Menus;
};

// Compares field by field, so the test does not rely on any equality operator for TRect.
bool SameBounds(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// On failure, the message streams the actual rectangle, so a wrong case shows the bounds it
// produced.
#define EXPECT_BOUNDS(actual, l, t, r, b)                                                                     \
  EXPECT_TRUE(SameBounds((actual), TRect{l, t, r, b}))                                                         \
      << "(" << (actual).Left << ", " << (actual).Top << ", " << (actual).Right << ", " << (actual).Bottom << ")"

// Keeps only the low byte of each UTF-16 unit. That is enough for the ASCII placement texts and
// menu names compared here.
std::string Ansi(const UString& text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c);
  return out;
}

class FormServicesTest : public ::testing::Test {
protected:
  // Declared before services, so the fake platform is built first and destroyed last. The
  // services' screen queries always find it.
  TFakePlatform platform;
  TRef<TTestServices> services = MakeRef<TTestServices>();
};

TEST_F(FormServicesTest, DefaultPlacementIsSeventyByEightyPercentCentred) {
  services->SetDefaultPlacement();
  // 70% of 1920 is 1344 and 80% of 1080 is 864, so centring on the whole display gives left (1920
  // - 1344) / 2 = 288 and top (1080 - 864) / 2 = 108.
  EXPECT_BOUNDS(services->Bounds, 288, 108, 1632, 972);
}

TEST_F(FormServicesTest, CenteringTruncatesTowardZeroAndAnEmptyRectMeansTheScreen) {
  services->Bounds = {0, 0, 101, 51};
  // The vertical case truncates the same way: (-10 + 0 - 51) / 2 = -30, where flooring would give
  // -31.
  services->CenterInRect({-10, -10, 0, 0});
  EXPECT_BOUNDS(services->Bounds, -55, -30, 46, 21);  // (-10 + 0 - 101) / 2 = -55
  services->CenterInRect({5, 5, 5, 5});
  // The empty rect falls back to the 1920 x 1080 screen: (1920 - 101) / 2 = 909.5 truncates to
  // 909, and (1080 - 51) / 2 = 514.5 truncates to 514.
  EXPECT_BOUNDS(services->Bounds, 909, 514, 1010, 565);
  services->SetPosition(7, 8);
  // SetPosition keeps the 101 x 51 size, and SetSize below keeps the 7, 8 corner.
  EXPECT_BOUNDS(services->Bounds, 7, 8, 108, 59);
  services->SetSize(20, 30);
  EXPECT_BOUNDS(services->Bounds, 7, 8, 27, 38);
}

struct TRestoreCase {
  const char16_t* Text;
  TRect Expected;
  bool Maximized;
};

TEST_F(FormServicesTest, PlacementTextsRestoreAgainstTheWorkAreaAndBadFieldsTakeDefaults) {
  // The first two fields offset the window's centre from the area's centre (960, 540), and the
  // next two are width and height. For example, 100,-50,400,300 centres at (1060, 490), giving
  // left 1060 - 200 = 860 and top 490 - 150 = 340. An unreadable x or y becomes 0. An unreadable
  // or non-positive width or height takes the default size. Only a fifth field of exactly 1
  // maximises.
  const TRestoreCase cases[] = {
      {u"0,0,800,600", {560, 240, 1360, 840}, false},
      {u"0,0,800,600,1", {560, 240, 1360, 840}, true},
      {u"0,0,800,600,0", {560, 240, 1360, 840}, false},
      {u"0,0,800,600,1x", {560, 240, 1360, 840}, false},
      {u"100,-50,400,300", {860, 340, 1260, 640}, false},
      {u"", {640, 300, 1280, 780}, false},                        // defaults 640 x 480
      {u"a,b,c,d", {640, 300, 1280, 780}, false},
      {u"10,,800", {570, 300, 1370, 780}, false},
      {u"0,0,-800,0", {640, 300, 1280, 780}, false},               // no size below 1
      {u"99999999999,0,800,600", {560, 240, 1360, 840}, false},    // out of 32 bits
      {u" 1,0,800,600", {560, 240, 1360, 840}, false},             // strict numbers
  };
  for (const TRestoreCase& c : cases) {
    // A fresh window per case keeps one case's maximised state or saved bounds from leaking into
    // the next.
    auto window = MakeRef<TTestServices>();
    window->RestorePlacement(c.Text, {0, 0}, {1920, 1080}, 640, 480);
    EXPECT_BOUNDS(window->GetRestoredBounds(), c.Expected.Left, c.Expected.Top, c.Expected.Right,
                  c.Expected.Bottom)
        << Ansi(c.Text);
    EXPECT_EQ(window->IsMaximized(), c.Maximized) << Ansi(c.Text);
  }
}

TEST_F(FormServicesTest, AWindowRestoredOutsideEveryDisplayIsCentredInTheMainOnesWorkArea) {
  // The work area leaves out a bar of 32 at the top. The largest offsets
  // must not overflow on their way to the rectangle.
  for (const char16_t* text : {u"5000,5000,800,600", u"2147483647,-2147483648,800,600"}) {
    // Both texts put the window on no display, so it is centred in the main work area 0, 32, 1920,
    // 1080. The top is 32 + (1048 - 600) / 2 = 256.
    services->RestorePlacement(text, {0, 0}, {0, 0}, 640, 480);
    EXPECT_BOUNDS(services->Bounds, 560, 256, 1360, 856) << Ansi(text);
  }
  // Larger than the work area: fitted to it.
  services->RestorePlacement(u"5000,5000,2000,1200", {0, 0}, {0, 0}, 640, 480);
  // 2000 x 1200 exceeds the 1920 x 1048 work area in both directions, so the window takes the
  // whole work area.
  EXPECT_BOUNDS(services->Bounds, 0, 32, 1920, 1080);
}

TEST_F(FormServicesTest, PlacementTextUsesTheRestoredBoundsAndMarksAMaximisedWindow) {
  services->Bounds = {560, 240, 1360, 840};
  // Centre (960, 540) minus the reference centre (960, 540) gives offsets 0,0, followed by the 800
  // x 600 size.
  EXPECT_EQ(Ansi(FormPlacementToText(services.Get(), {0, 0}, {1920, 1080})), "0,0,800,600");
  services->SetMaximized(true);
  EXPECT_BOUNDS(services->Bounds, 0, 0, 1920, 1080);
  // Although the window now covers the screen, the text comes from the bounds it had before
  // maximising, with a trailing 1 for the maximised state.
  EXPECT_EQ(Ansi(FormPlacementToText(services.Get(), {0, 0}, {0, 0})), "0,0,800,600,1");
  // Midpoints truncate toward zero on both sides.
  services->SetMaximized(false);
  services->Bounds = {-1001, -3, 0, 0};
  // The x midpoint is -1001 / 2 = -500, so -500 - 960 = -1460. The y midpoint is -3 / 2 = -1, so
  // -1 - 540 = -541. The size is 1001 x 3.
  EXPECT_EQ(Ansi(FormPlacementToText(services.Get(), {0, 0}, {1920, 1080})), "-1460,-541,1001,3");
  // Without services there is nothing to describe, so the text is empty.
  EXPECT_EQ(Ansi(FormPlacementToText(nullptr, {0, 0}, {0, 0})), "");

  // The text restores the window it was made from.
  auto restored = MakeRef<TTestServices>();
  services->Bounds = {300, 200, 1100, 700};
  // Zero reference sizes on both the saving and the restoring side give the same reference, so the
  // text round-trips exactly. Its own size fields also override the 10 x 10 default.
  restored->RestorePlacement(FormPlacementToText(services.Get(), {0, 0}, {0, 0}), {0, 0}, {0, 0}, 10, 10);
  EXPECT_BOUNDS(restored->Bounds, 300, 200, 1100, 700);
}

TEST_F(FormServicesTest, PlacementOfAWindowGoneIsTheLastItHad) {
  // Windows save their placement as their services go, when the window
  // itself no longer answers its bounds.
  TControlWindow window;
  services->SetRootControl(window.Root.Get());
  services->Bounds = {300, 200, 1100, 700};
  window.Root->SetSize(800, 500);
  services->Bounds = {};
  // With the window's bounds cleared, the text is still built from the last bounds seen, 300, 200,
  // 1100, 700, whose centre (700, 450) gives offsets -260, -90.
  EXPECT_EQ(Ansi(FormPlacementToText(services.Get(), {0, 0}, {1920, 1080})), "-260,-90,800,500");
  // Unlinks the root before the window is destroyed at the end of the scope.
  services->SetRootControl(nullptr);
}

TEST_F(FormServicesTest, ARestoredWindowLargerThanItsDisplayIsFittedToIt) {
  // A 1280 x 800 display with a bar of 32 at the top.
  platform.Screen->Displays.front()->Bounds = {0, 0, 1280, 800};
  platform.Screen->Displays.front()->Available = {0, 32, 1280, 800};
  services->RestorePlacement(u"0,0,1400,960", {0, 0}, {0, 0}, 640, 480);
  // The text asks for 1400 x 960 on a 1280 x 768 work area, so the window is fitted to the whole
  // work area.
  EXPECT_BOUNDS(services->Bounds, 0, 32, 1280, 800);
  services->RestorePlacement(u"", {0, 0}, {0, 0}, 1400, 960);
  // The same fitting applies when the size comes from the defaults rather than from the text.
  EXPECT_BOUNDS(services->Bounds, 0, 32, 1280, 800);
}

struct TKeepCase {
  TRect Start;
  bool Fit;
  TRect Expected;
};

TEST_F(FormServicesTest, KeepOnScreenMovesWindowsOntoTheDisplayTheyOverlapMost) {
  // A second display to the right of the main one, its work area the whole.
  platform.Screen->AddDisplay({1920, 0, 3840, 1080}, {1920, 0, 3840, 1080});
  // The first case overlaps the main display by 220 and the second by 580, so it moves right onto
  // the second. The second case overlaps the main by 220 and the second by 80, so it moves left
  // onto the main. With Fit set, the third case, mostly on the second display, is centred there:
  // 2880 - 300 = 2580 and 540 - 150 = 390. The off-screen case is centred in the main work area,
  // with top 32 + (1048 - 800) / 2 = 156.
  const TKeepCase cases[] = {
      {{1700, 100, 2500, 500}, false, {1920, 100, 2720, 500}},  // mostly on the second
      {{1700, 100, 2000, 500}, false, {1620, 100, 1920, 500}},  // half off the main's right edge
      {{1800, 100, 2400, 400}, true, {2580, 390, 3180, 690}},
      {{100, 0, 500, 300}, false, {100, 32, 500, 332}},          // under the main's bar
      {{-100, 500, 2100, 700}, false, {0, 500, 1920, 700}},      // wider than the display: fitted
      {{100, -100, 500, 1200}, false, {100, 32, 500, 1080}},     // taller than the work area: fitted
      {{-900, -900, -100, -100}, false, {560, 156, 1360, 956}},  // on no display: the main work area
  };
  for (const TKeepCase& c : cases) {
    services->Bounds = c.Start;
    services->KeepOnScreen(c.Fit);
    EXPECT_BOUNDS(services->Bounds, c.Expected.Left, c.Expected.Top, c.Expected.Right, c.Expected.Bottom)
        << c.Start.Left << "," << c.Start.Top;
  }
  // A window wholly on a display is left alone.
  services->Bounds = {2000, 100, 2500, 400};
  services->BoundsSets = 0;
  // Even with Fit set, a window that is already wholly on a display is not centred again.
  services->KeepOnScreen(true);
  EXPECT_EQ(services->BoundsSets, 0);
}

TEST_F(FormServicesTest, ExecuteModalRaisesTheOwnersCountAndRestoresItAfterAnException) {
  auto owner = MakeRef<TTestServices>();
  auto earlier = MakeRef<TTestServices>();
  int32_t countDuringRun = -1;
  TFormServices* ownerDuringRun = nullptr;
  services->Modal = [&](TFormServices* given) {
    // Captured from inside the run, because the count and owner are only raised while the modal
    // function is running.
    countDuringRun = owner->ModalCount();
    ownerDuringRun = services->ModalOwner();
    EXPECT_EQ(given, owner.Get());
    EXPECT_TRUE(owner->IsBusy());
    return uint8_t{2};
  };
  EXPECT_EQ(services->ExecuteModal(owner.Get()), 2);
  EXPECT_EQ(countDuringRun, 1);
  EXPECT_EQ(ownerDuringRun, owner.Get());
  EXPECT_EQ(owner->ModalCount(), 0);
  EXPECT_FALSE(owner->IsBusy());

  services->Modal = nullptr;
  // With no Modal function the run returns at once, and the owner link is still cleared
  // afterwards.
  services->ExecuteModal(earlier.Get());  // leaves no owner behind
  EXPECT_EQ(services->ModalOwner(), nullptr);
  services->Modal = [](TFormServices*) -> uint8_t { throw std::runtime_error("run failed"); };
  // The exception passes through ExecuteModal unchanged. The owner's count and the modal owner are
  // put back anyway.
  EXPECT_THROW(services->ExecuteModal(owner.Get()), std::runtime_error);
  EXPECT_EQ(owner->ModalCount(), 0);
  EXPECT_EQ(services->ModalOwner(), nullptr);
}

class TOpenMenuServices : public TMenuServices {
public:
  TRef<TMainMenuItem> NewMainMenuItem(TMainMenuItem*, const UString&, bool) override { return nullptr; }
  void ShowPopupMenu(int32_t, int32_t, TMenuDesc*) override {}
  bool IsPopupOpen() override { return Open; }
  bool Open = false;
};

TEST_F(FormServicesTest, AnOpenMenuMakesTheWindowBusy) {
  auto menus = MakeRef<TOpenMenuServices>();
  services->Menus = menus;
  EXPECT_FALSE(services->IsBusy());
  menus->Open = true;
  // An open popup counts as busy even though no modal run is in progress.
  EXPECT_TRUE(services->IsBusy());
}

TEST(FormServicesLifeTest, OnlyTheFirstServicesOfTheProcessCloseWithTheirWindow) {
  // A plain TEST with no fixture, so no other services exist. The process-wide count must start at
  // zero for "first" to be meaningful.
  ASSERT_EQ(FormServicesCount(), 0);
  auto first = MakeRef<TTestServices>();
  auto second = MakeRef<TTestServices>();
  // Only the services created first in the process free themselves when their window closes.
  EXPECT_TRUE(first->FreeOnClose());
  EXPECT_FALSE(second->FreeOnClose());
  EXPECT_TRUE(first->InputEnabled());
  EXPECT_EQ(FormServicesCount(), 2);

  struct TProbe : TEventHandler {
    void HandleEvent(TRefObject*, int32_t eventId, TRefObject*) override {
      Seen.push_back(eventId);
      if (Raise) throw std::runtime_error("handler failed");
    }
    std::vector<int32_t> Seen;
    bool Raise = false;
  };
  auto probe = MakeRef<TProbe>();
  first->Events()->Subscribe(kServicesDestroying, probe.Get());
  // Dropping the last reference destroys the services, which raises kServicesDestroying to
  // subscribers before the count falls.
  first.Reset();
  EXPECT_EQ(probe->Seen, (std::vector<int32_t>{kServicesDestroying}));
  EXPECT_EQ(FormServicesCount(), 1);

  // A failing clean-up still leaves the count.
  probe->Raise = true;
  second->Events()->Subscribe(kServicesDestroying, probe.Get());
  // Detached so the final release can run inside EXPECT_THROW without a TRef destructor releasing
  // it a second time.
  TFormServices* raw = second.Detach();
  // The handler's exception escapes the destruction, but the count is still decremented.
  EXPECT_THROW(TRefObject::DropReference(raw), std::runtime_error);
  EXPECT_EQ(FormServicesCount(), 0);
}

TEST_F(FormServicesTest, TheRootTagLinksEveryControlOfTheTreeToItsServices) {
  TControlWindow window;
  TFrameControl* panel = window.Add(window.Root.Get(), "panel");
  TFrameControl* button = window.Add(panel, "button");
  // Before any services are linked, the lookup from a nested control finds no root tag and returns
  // null.
  EXPECT_EQ(FormServicesOfControl(button), nullptr);

  services->SetRootControl(window.Root.Get());
  // A control deep in the tree resolves its services through the tag held by its root.
  EXPECT_EQ(FormServicesOfControl(button), services.Get());
  EXPECT_EQ(FormServicesOfControl(window.Root.Get()), services.Get());
  EXPECT_EQ(services->RootControl(), window.Root.Get());

  // Moving to another root leaves no tag on the old one.
  TControlWindow other;
  services->SetRootControl(other.Root.Get());
  EXPECT_EQ(FormServicesOfControl(button), nullptr);
  // Relinking removes the TRootTag from the old root, so its whole tree no longer resolves.
  EXPECT_EQ(window.Root->FindTagOfClass<TRootTag>(), nullptr);
  EXPECT_EQ(FormServicesOfControl(other.Root.Get()), services.Get());

  services->SetRootControl(nullptr);
  EXPECT_EQ(services->RootTag(), nullptr);
  EXPECT_EQ(FormServicesOfControl(other.Root.Get()), nullptr);
  // Looking up a null control returns null rather than failing.
  EXPECT_EQ(FormServicesOfControl(nullptr), nullptr);
}

TEST_F(FormServicesTest, EitherSideOfTheRootLinkMayGoFirst) {
  {
    TControlWindow window;
    services->SetRootControl(window.Root.Get());
  }
  // The root control went: the services forgot it.
  EXPECT_EQ(services->RootControl(), nullptr);
  services->SetRootControl(nullptr);

  TControlWindow window;
  services->SetRootControl(window.Root.Get());
  services.Reset();
  // Destroying the services removes the tag, so the still-living root no longer resolves to them.
  EXPECT_EQ(FormServicesOfControl(window.Root.Get()), nullptr);
}

TEST_F(FormServicesTest, SetClientSizeGrowsTheWindowByTheRootsDifference) {
  TControlWindow window;  // a 400 x 300 root
  services->SetRootControl(window.Root.Get());
  services->Bounds = {10, 20, 420, 350};
  // Bounds of 410 x 330 around a 400 x 300 root mean a frame of 10 x 30. Asking for a 500 x 200
  // client area gives 510 x 230 bounds from the same corner.
  services->SetClientSize(500, 200);
  EXPECT_BOUNDS(services->Bounds, 10, 20, 520, 250);
}

// ---- creation ----

struct TFactoryLog {
  std::vector<uint8_t> Kinds;
  std::vector<TColor> Backgrounds;
  std::vector<uint8_t> Themes;
  bool Raise = false;
};
// Global because the hook is built from a plain function address, so MakeTestServices has no other
// way to reach the fixture's log.
TFactoryLog* gFactoryLog = nullptr;

TRef<TFormServices> MakeTestServices(uint8_t kind, TColor background) {
  gFactoryLog->Kinds.push_back(kind);
  gFactoryLog->Backgrounds.push_back(background);
  // Records the theme active during the call, to show that a themed creation switches ThemeKind
  // around the factory call.
  gFactoryLog->Themes.push_back(ThemeKind);
  if (gFactoryLog->Raise) throw std::runtime_error("no window");
  return MakeRef<TTestServices>(kind);
}

class FormServicesFactoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    gFactoryLog = &log;
    // InstallHook hands back the previous factory, which TearDown puts back so later tests see the
    // real hook.
    previous = InstallHook(FormServicesFactory, TFormServicesFactory::Of<&MakeTestServices>());
  }
  void TearDown() override {
    FormServicesFactory = previous;
    gFactoryLog = nullptr;
  }
  TFakePlatform platform;
  TFactoryLog log;
  TFormServicesFactory previous;
};

TEST_F(FormServicesFactoryTest, ServicesComeFromTheFactoryOnTheThemesBackground) {
  const uint8_t theme = ThemeKind;
  TRef<TFormServices> made = CreateFormServices(kWindowKindDialog, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Kind(), kWindowKindDialog);
  // Passing true applies the default placement. The themed call below passes false and keeps the
  // test double's 100, 100, 500, 400.
  EXPECT_BOUNDS(made->GetBounds(), 288, 108, 1632, 972);
  // The factory receives the background colour at position 0.0 of the current style's ramp.
  EXPECT_EQ(log.Backgrounds, (std::vector<TColor>{CurrentStylesStore()->RampColor(0.0f)}));

  TRef<TFormServices> light = CreateFormServicesThemed(0, kWindowKindDefault, false);
  EXPECT_BOUNDS(light->GetBounds(), 100, 100, 500, 400);
  EXPECT_EQ(log.Themes.back(), 0);
  EXPECT_EQ(log.Backgrounds.back(), GetStylesStore(0)->RampColor(0.0f));
  // The themed creation switched ThemeKind only for the factory call, and put it back afterwards.
  EXPECT_EQ(ThemeKind, theme);

  log.Raise = true;
  // The requested theme differs from the current one, so the restore after the factory throws is
  // actually exercised.
  EXPECT_THROW(CreateFormServicesThemed(theme == 0 ? 1 : 0, kWindowKindDefault, false), std::runtime_error);
  EXPECT_EQ(ThemeKind, theme);

  FormServicesFactory = {};
  // With no factory installed, creation returns null rather than throwing.
  EXPECT_EQ(CreateFormServices(kWindowKindDefault, true), nullptr);
}

// ---- menus ----

TEST(MenuFromTextTest, EntriesGiveCaptionNameAndShortcut) {
  // Entries are separated by commas, and fields within an entry by bars: caption, name, shortcut.
  // The empty entry between the two commas is skipped, leaving four entries.
  TRef<TMenuDesc> desc = MenuDescFromText(u"ctx", u"Open|open|Ctrl+O,Quit|quit,Odd|odd|Ctrl+Nothing,,Bare");
  EXPECT_EQ(desc->Title(), u"ctx");
  ASSERT_EQ(desc->Count(), 4);
  EXPECT_EQ(desc->Item(0).Caption, u"Open");
  EXPECT_EQ(desc->Item(0).Name.ToAnsi(), "open");
  EXPECT_EQ(desc->Item(0).Shortcut, MakeShortcut('O', kModifierCtrl, kModifierMask));
  EXPECT_EQ(desc->Item(1).Caption, u"Quit");
  EXPECT_EQ(desc->Item(1).Shortcut, 0u);
  // An unrecognised key name gives no shortcut rather than an error.
  EXPECT_EQ(desc->Item(2).Shortcut, 0u);
  EXPECT_EQ(desc->Item(3).Caption, u"Bare");
  // An entry with only a caption has an empty name.
  EXPECT_EQ(desc->Item(3).Name.ToAnsi(), "");
  EXPECT_EQ(MenuDescFromText(u"", u"")->Count(), 0);
}

class TRecordingMenus : public TMenuServices {
public:
  TRef<TMainMenuItem> NewMainMenuItem(TMainMenuItem*, const UString&, bool) override { return nullptr; }
  void ShowPopupMenu(int32_t x, int32_t, TMenuDesc*) override { Shown.push_back(x); }
  std::vector<int32_t> Shown;
};

TEST_F(FormServicesTest, PopupMenuReachesTheMenuServicesOrReleasesAnOwnedDescription) {
  struct TReleased : TEventHandler {
    void HandleEvent(TRefObject*, int32_t, TRefObject*) override { Released = true; }
    bool Released = false;
  };
  auto desc = MakeRef<TMenuDesc>(u"ctx");
  desc->AddItem(u"Copy", u"copy");
  auto released = MakeRef<TReleased>();
  desc->Subscribe(kMenuDestroying, released.Get());

  // Without menu services nothing shows; the caller's reference is kept
  // unless it was handed over.
  PopupMenu(services.Get(), desc.Get(), 1, 1, false);
  EXPECT_FALSE(released->Released);
  PopupMenu(nullptr, desc.Get(), 1, 1, false);
  EXPECT_FALSE(released->Released);

  auto menus = MakeRef<TRecordingMenus>();
  services->Menus = menus;
  PopupMenu(services.Get(), desc.Get(), 7, 1, false);
  // Showing is deferred until the application's queue is pumped, so the recorded call only appears
  // after Pump.
  platform.App->Pump();
  EXPECT_EQ(menus->Shown, (std::vector<int32_t>{7}));

  // With ownership handed over (the last argument), the description is released even though there
  // are no services to show it.
  PopupMenu(nullptr, desc.Detach(), 1, 1, true);
  EXPECT_TRUE(released->Released);
}

// ---- form component ----

class TCountingComponent : public TFormComponent {
public:
  using TFormComponent::TFormComponent;
  void Init() override { ++Inits; }
  int32_t Inits = 0;
};

TEST_F(FormServicesTest, AFormComponentFillsItsOwnerInsideItsMargins) {
  TControlWindow window;
  services->SetRootControl(window.Root.Get());
  TRef<TCountingComponent> component =
      TFormComponent::Create<TCountingComponent>(window.Root.Get(), true, true, true);
  // With its first flag set, Create calls Init once. The quiet component below, with all flags
  // false, never calls Init.
  EXPECT_EQ(component->Inits, 1);
  EXPECT_EQ(component->Parent(), window.Root.Get());
  EXPECT_EQ(component->Owner(), window.Root.Get());
  EXPECT_EQ(component->FormServices(), services.Get());
  EXPECT_EQ(window.Root->FocusedChild(), component.Get());
  // With no margins set, the component covers the whole 400 x 300 owner.
  EXPECT_BOUNDS(component->GetBounds(), 0, 0, 400, 300);

  component->SetMarginsLTRB(5, 6, 7, 8);
  // The margins are inset from each side: 400 - 7 = 393 and 300 - 8 = 292.
  EXPECT_BOUNDS(component->GetBounds(), 5, 6, 393, 292);
  window.Root->SetSize(200, 100);
  // Resizing the owner refits the component while it follows its owner.
  EXPECT_BOUNDS(component->GetBounds(), 5, 6, 193, 92);

  component->SetFollowOwner(false);
  window.Root->SetSize(300, 300);
  // Once following is off, owner resizes leave the bounds from the last fit.
  EXPECT_BOUNDS(component->GetBounds(), 5, 6, 193, 92);

  TRef<TCountingComponent> quiet = TFormComponent::Create<TCountingComponent>(window.Root.Get(), false, false, false);
  EXPECT_EQ(quiet->Inits, 0);
  // Creating without the focus flag leaves the earlier component focused.
  EXPECT_EQ(window.Root->FocusedChild(), component.Get());
}

TEST_F(FormServicesTest, AComponentForgetsAnOwnerThatWent) {
  TRef<TCountingComponent> component;
  {
    TControlWindow window;
    component = TFormComponent::Create<TCountingComponent>(window.Root.Get(), true, false, false);
  }
  // The owner's destruction cleared the component's link, so the owner reads null.
  EXPECT_EQ(component->Owner(), nullptr);
  // Fitting and unfollowing without an owner must not touch the destroyed window.
  component->Fit();
  component->SetFollowOwner(false);
  component.Reset();
  // Runs any handler releases still pending, so the component leaves nothing behind after the
  // test.
  ReleasePendingHandlers();
}

TEST(FormServices, NextWindowStyleSwitchIsClearedForAScope) {
  // Starts from the process default of 1, which the scope must give back.
  ASSERT_EQ(NextWindowStyle, 1);
  {
    TNextWindowStyleOff outer;
    EXPECT_EQ(NextWindowStyle, 0);
    {
      TNextWindowStyleOff inner;
      EXPECT_EQ(NextWindowStyle, 0);
    }
    // The inner scope puts back what it found, not the start value.
    EXPECT_EQ(NextWindowStyle, 0);
  }
  // The outer scope restores the 1 it found on entry.
  EXPECT_EQ(NextWindowStyle, 1);
}


// A platform that cannot give a fixed window the client size asked (here
// it holds the client area to 350 x 250) is asked once each time the
// client area comes out smaller, never again from within that ask.
TEST_F(FormServicesTest, AFixedWindowThatCannotHaveItsClientSizeAsksForItOnce) {
  // Every SetBounds also resizes the root, capped at 350 x 250, imitating a platform that refuses
  // larger client areas.
  struct TCappedServices : TTestServices {
    TCappedServices() : TTestServices(kWindowKindDialog) {}
    void SetBounds(TPoint topLeft, TPoint bottomRight) override {
      TTestServices::SetBounds(topLeft, bottomRight);
      Root->SetSize(std::min(bottomRight.X - topLeft.X, 350), std::min(bottomRight.Y - topLeft.Y, 250));
    }
    TFrameControl* Root = nullptr;
  };
  TControlWindow window;  // a 400 x 300 root in 400 x 300 bounds
  auto capped = MakeRef<TCappedServices>();
  capped->Root = window.Root.Get();
  capped->Bounds = {0, 0, 400, 300};
  capped->SetRootControl(window.Root.Get());
  // The root is already 400 x 300, but the services still set bounds once. The capped resize then
  // leaves the root at 350 x 250.
  capped->SetClientSize(400, 300);
  EXPECT_EQ(capped->BoundsSets, 1);
  window.Root->SetSize(340, 240);
  // Shrinking the root below the requested size triggers exactly one more SetBounds. The 350 x 250
  // result is still too small, yet it triggers no further ask from within that call.
  EXPECT_EQ(capped->BoundsSets, 2);
  EXPECT_EQ(window.Root->Width(), 350);
  EXPECT_EQ(window.Root->Height(), 250);
  capped->SetRootControl(nullptr);
}

}  // namespace
}  // namespace tamrel
