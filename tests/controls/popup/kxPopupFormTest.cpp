/*
 * Tests for TPopupForm and TPopupMenu. They check where a pop-up lands next to a control and how
 * it is kept on the display, which colour set it is built with, when showing is refused, and which
 * owner events close it. The menu tests check the list box framed by one pixel on each side,
 * choosing and cancelling rows, and the scroll bar a menu gets once it outgrows the display.
 * TCloseCounter records how many times OnClosed fires and the last reason it gives.
 */
#include "controls/popup/kxPopupForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/options/kxFrameListBox.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"
#include "ui/controls/kxFrameScrollBar.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {
namespace {

class PopupFormTest : public PopupWindowTest {};

struct TPlacementCase {
  const char* Name;
  TPoint OwnerAt;       // the owner window's top left
  TRect ControlBounds;  // in the owner's root
  bool Above;
  bool AlignRight;
  TPoint Expected;      // the pop-up's top left
};

TEST_F(PopupFormTest, PlacementClampsOnlyTheSideThePopupGrowsTowards) {
  // A 200 x 300 pop-up on the 1920 x 1080 display.
  const TPlacementCase cases[] = {
      {"below near the bottom moves up to the bottom edge", {100, 700}, {10, 200, 110, 220}, false, false, {110, 780}},
      {"left-aligned near the right edge stays", {1700, 100}, {100, 10, 200, 30}, false, false, {1800, 130}},
      {"above near the top moves down to the top edge", {100, 0}, {10, 100, 110, 120}, true, false, {110, 0}},
      {"right-aligned near the left edge stays", {0, 100}, {10, 10, 110, 30}, false, true, {-90, 130}},
      {"right-aligned past the right edge moves in", {1850, 100}, {10, 10, 110, 30}, false, true, {1720, 130}},
      {"below in the middle is not moved", {300, 300}, {10, 10, 110, 30}, false, false, {310, 330}},
  };
  for (const TPlacementCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MoveOwner(c.OwnerAt);
    TFrameControl* control = Panel(c.ControlBounds);
    TRef<TPopupForm> popup = Keep(TPopupForm::CreatePopup(pdm_Light));
    ASSERT_TRUE(popup);
    popup->SetSize(200, 300);
    ASSERT_TRUE(popup->PopupAtControl(control, c.Above, c.AlignRight));
    const TRect bounds = popup->Window()->GetBounds();
    EXPECT_EQ(bounds.Left, c.Expected.X);
    EXPECT_EQ(bounds.Top, c.Expected.Y);
    EXPECT_EQ(RectWidth(bounds), 200);
    EXPECT_EQ(RectHeight(bounds), 300);
    popup->FreeWindow();
  }
}

TEST_F(PopupFormTest, TheColourSetIsChosenForTheCreationOnly) {
  struct TModeCase {
    TPopupDarkMode Mode;
    bool DefaultDark;
    uint8_t Theme;
  };
  // pdm_Light and pdm_Dark pick themes 0 and 1 whatever DefaultPopupDark says, pdm_Default follows
  // DefaultPopupDark, and every case runs under both ThemeKind values.
  const TModeCase cases[] = {{pdm_Light, true, 0}, {pdm_Dark, false, 1}, {pdm_Default, false, 0}, {pdm_Default, true, 1}};
  const uint8_t savedTheme = ThemeKind;
  const bool savedDefault = DefaultPopupDark;
  for (const uint8_t theme : {uint8_t{0}, uint8_t{1}}) {
    ThemeKind = theme;
    for (const TModeCase& c : cases) {
      DefaultPopupDark = c.DefaultDark;
      TRef<TPopupForm> popup = Keep(TPopupForm::CreatePopup(c.Mode));
      ASSERT_TRUE(popup);
      auto* root = dynamic_cast<TRootControl*>(popup->Window()->RootControl());
      ASSERT_NE(root, nullptr);
      EXPECT_EQ(root->Theme(), c.Theme);
      EXPECT_EQ(ThemeKind, theme) << "the theme of later windows is back";
      EXPECT_EQ(NextWindowStyle, 1) << "the window style switch is back";
      EXPECT_TRUE(popup->Focused() || root->FocusedChild() == popup.Get());
    }
  }
  // The globals are restored so that later tests see their own settings.
  ThemeKind = savedTheme;
  DefaultPopupDark = savedDefault;
}

TEST_F(PopupFormTest, ShowingIsRefusedWithoutAWindowOrWhileShown) {
  TRef<TPopupForm> popup = Keep(TPopupForm::CreatePopup(pdm_Dark));
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->Window()->Kind(), kPopupWindowKind);
  EXPECT_FALSE(popup->Window()->FreeOnClose());
  // Without an owner window the showing is refused.
  EXPECT_FALSE(popup->ShowAt(nullptr, {0, 0}));
  // A control in no window.
  TRef<TFrameControl> loose = MakeRef<TFrameControl>(nullptr);
  EXPECT_FALSE(popup->PopupAtControl(loose.Get(), false, false));
  TFrameControl* control = Panel({10, 10, 60, 30});
  ASSERT_TRUE(popup->PopupAtControl(control, false, false));
  const TRect shown = popup->Window()->GetBounds();
  // While the pop-up is shown, a second showing is refused and leaves the bounds and the owner
  // window as they were.
  EXPECT_FALSE(popup->PopupAtControl(control, true, true));
  EXPECT_FALSE(popup->ShowAt(owner.Get(), {5, 5}));
  EXPECT_TRUE(RectsEqual(popup->Window()->GetBounds(), shown));
  EXPECT_EQ(popup->OwnerWindow(), owner.Get());
}

TEST_F(PopupFormTest, MovingOrResizingTheOwnerClosesThePopupOnce) {
  TFrameControl* control = Panel({10, 10, 60, 30});
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "move" : "resize");
    TRef<TPopupForm> popup = Keep(TPopupForm::CreatePopup(pdm_Light));
    TCloseCounter closes;
    popup->OnClosed = TPopupFormClosedProc::Bind<&TCloseCounter::Closed>(&closes);
    ASSERT_TRUE(popup->PopupAtControl(control, false, false));
    EXPECT_TRUE(popup->Window()->IsVisible());
    const TRect b = owner->GetBounds();
    if (pass == 0)
      OwnerController()->UserMove(b.Left + 15, b.Top + 5);
    else
      OwnerController()->UserResize(RectWidth(b) + 20, RectHeight(b));
    // Exactly one close, with kPopupClosedByCall, and the owner link is dropped, so the move back
    // reaches nothing.
    EXPECT_EQ(closes.Count, 1);
    EXPECT_EQ(closes.Reason, kPopupClosedByCall);
    EXPECT_FALSE(popup->Window()->IsVisible());
    EXPECT_EQ(popup->OwnerWindow(), nullptr);
    // Later moves reach nothing.
    OwnerController()->UserMove(b.Left, b.Top);
    EXPECT_EQ(closes.Count, 1);
    // A closed pop-up shows again.
    EXPECT_TRUE(popup->PopupAtControl(control, false, false));
    popup->FreeWindow();
    // FreeWindow on a shown pop-up also closes it, which counts a second close.
    EXPECT_EQ(closes.Count, 2);
  }
}

TEST_F(PopupFormTest, APressInTheOwnerClosesThroughTheHook) {
  TFrameControl* control = Panel({10, 10, 60, 30});
  TRef<TPopupForm> popup = Keep(TPopupForm::CreatePopup(pdm_Light));
  TCloseCounter closes;
  popup->OnClosed = TPopupFormClosedProc::Bind<&TCloseCounter::Closed>(&closes);
  ASSERT_TRUE(popup->PopupAtControl(control, false, false));
  OwnerController()->Mouse(kMouseLeftBit, 200, 200, kMouseButtonLeft, kMouseEventDown);
  OwnerController()->Mouse(0, 200, 200, kMouseButtonLeft, kMouseEventUp);
  EXPECT_EQ(closes.Count, 1);
  // A press elsewhere in the owner closes the pop-up with kPopupClosedByWindow rather than by
  // call.
  EXPECT_EQ(closes.Reason, kPopupClosedByWindow);
  EXPECT_FALSE(popup->IsShown());
}

// Two items around a divider make three rows, sized to at least 120 wide.
TRef<TPopupMenu> ThreeRowMenu(PopupWindowTest& test) {
  TRef<TPopupMenu> menu = test.Keep(TPopupMenu::CreateMenu(nullptr, pdm_Light));
  menu->AddItem(u"One");
  menu->AddDivider();
  menu->AddItem(u"Two");
  menu->AdjustSize(120);
  return menu;
}

TEST_F(PopupFormTest, TheMenuIsAListBoxInsideAOnePixelFrame) {
  TRef<TPopupMenu> menu = ThreeRowMenu(*this);
  ASSERT_NE(menu->ListBox(), nullptr);
  EXPECT_EQ(menu->ListBox()->Name().ToAnsi(), "MenuListBox");
  EXPECT_EQ(menu->List()->Name().ToAnsi(), "MenuList");
  EXPECT_TRUE(menu->List()->HoverTracking);
  EXPECT_FALSE(menu->List()->Wrap);
  // The divider counts as a row, so two items give 3.
  EXPECT_EQ(menu->List()->Count(), 3);
  // MaxHeight is the 1080 display height less the two frame pixels.
  EXPECT_EQ(menu->MaxHeight, 1078);
  EXPECT_EQ(menu->ListBox()->GetPosition().X, 1);
  EXPECT_EQ(menu->ListBox()->GetPosition().Y, 1);
  EXPECT_EQ(menu->Width(), 120) << "at least as wide as asked";
  // One pixel on each side gives 120 - 2 = 118, and the height is likewise two more than the list
  // box's.
  EXPECT_EQ(menu->ListBox()->Width(), 118);
  EXPECT_EQ(menu->Height(), menu->ListBox()->Height() + 2);
  EXPECT_EQ(RectWidth(menu->Window()->GetBounds()), 120);
  EXPECT_EQ(RectHeight(menu->Window()->GetBounds()), menu->Height());
}

TEST_F(PopupFormTest, EscapeCancelsAndAClickChoosesTheRow) {
  TFrameControl* control = Panel({10, 10, 110, 30});
  TRef<TPopupMenu> menu = ThreeRowMenu(*this);
  TCloseCounter closes;
  menu->OnClosed = TPopupFormClosedProc::Bind<&TCloseCounter::Closed>(&closes);
  ASSERT_TRUE(menu->PopupAtControl(control, false, false));
  // The owner's keys go to its open pop-up.
  OwnerController()->Key(0, kKeyEscape, kKeyboardDown);
  EXPECT_EQ(closes.Count, 1);
  EXPECT_TRUE(menu->Cancelled);
  EXPECT_EQ(menu->ChosenItem(), nullptr);

  ASSERT_TRUE(menu->PopupAtControl(control, false, false));
  // Row 2 is the second item, past the divider at row 1.
  ClickRow(menu.Get(), 2);
  EXPECT_EQ(closes.Count, 2);
  EXPECT_FALSE(menu->Cancelled);
  EXPECT_EQ(menu->GetChosenIndex(), 2);
  EXPECT_EQ(menu->ChosenItem(), menu->List()->ItemAt(2));
  EXPECT_FALSE(menu->Window()->IsVisible());

  // The divider is never the choice.
  menu->List()->FocusItem(menu->List()->ItemAt(1));
  // With the divider focused there is no chosen index.
  EXPECT_EQ(menu->GetChosenIndex(), -1);

  // The choice of an earlier showing does not turn a later Escape into one.
  ASSERT_TRUE(menu->PopupAtControl(control, false, false));
  OwnerController()->Key(0, kKeyEscape, kKeyboardDown);
  EXPECT_EQ(closes.Count, 3);
  EXPECT_TRUE(menu->Cancelled);
  EXPECT_EQ(menu->ChosenItem(), nullptr);
}

TEST_F(PopupFormTest, AChosenRowThatIsDestroyedIsForgotten) {
  TFrameControl* control = Panel({10, 10, 110, 30});
  TRef<TPopupMenu> menu = ThreeRowMenu(*this);
  ASSERT_TRUE(menu->PopupAtControl(control, false, false));
  ClickRow(menu.Get(), 0);
  ASSERT_NE(menu->ChosenItem(), nullptr);
  menu->List()->Clear();
  // Clearing the list destroys its rows, and ChosenItem then returns no row.
  EXPECT_EQ(menu->ChosenItem(), nullptr);
}

TEST_F(PopupFormTest, AMenuTallerThanTheDisplayGetsABarAndIsWidenedByIt) {
  TRef<TPopupMenu> menu = Keep(TPopupMenu::CreateMenu(nullptr, pdm_Light));
  {
    TFrameList::TUpdateHold hold(menu->List());
    for (int i = 0; i < 200; ++i) menu->AddItem(u"Row " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
  }
  menu->AdjustSize(150);
  const int32_t listWidth = 148;
  // 200 rows pass the 1078 cap, so the list box stops there and the menu is 1080 with its frame.
  EXPECT_EQ(menu->ListBox()->Height(), 1078);
  EXPECT_EQ(menu->Height(), 1080);
  ASSERT_NE(menu->ListBox()->VertBar(), nullptr);
  EXPECT_TRUE(menu->ListBox()->VertBar()->IsVisible());
  const int32_t barWidth = menu->ListBox()->Width() - menu->ListBox()->Viewport()->Width();
  EXPECT_GT(barWidth, 0);
  // The list box widens by the bar, so the viewport keeps 150 - 2 = 148.
  EXPECT_EQ(menu->ListBox()->Viewport()->Width(), listWidth) << "the rows keep their width beside the bar";
}

}  // namespace
}  // namespace tamrel
