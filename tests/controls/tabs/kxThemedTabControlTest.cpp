/*
 * Exercises the themed tab control from end to end. The tests cover creation through NewTabControl
 * with the shared simple theme, page and tab layout with edge kinds, scrolling with arrows, shared
 * and fixed-width layouts, activation and focus, Ctrl+Tab switching, arrow auto-repeat on a manual
 * clock, auto-size and paint order. TTabFixture places one control on a test window, logs its
 * changed and click events as text lines, and counts them by matching those lines; tabs are read
 * back through each page's tab button. Tab widths come from the simple theme's metrics, so a
 * two-character caption gives a 34-pixel tab.
 */
#include "controls/tabs/kxThemedTabControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/tabs/kxSimpleTabControlTheme.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {
namespace {

// A tab control on the test window with its own counters of event 1 and 13.
struct TTabFixture {
  // The default 300 by 200 bounds give the page rect and strip numbers that the theme test
  // expects.
  explicit TTabFixture(TRect bounds = {0, 0, 300, 200}) {
    Tabs = dynamic_cast<TThemedTabControl*>(NewTabControl(Window.Root->NewChildFrame()));
    // The root's list holds the control.
    TRefObject::DropReference(Tabs);
    Tabs->SetBoundsRect(bounds);
    // Events are logged under the name "tabs", and the counters below match on that name.
    Log.Follow(Tabs, {kCtlChanged, kCtlClick});
    Tabs->SetNameText(NameOf("tabs"));
  }
  TThemedPage* Add(const char* caption) {
    auto* page = static_cast<TThemedPage*>(Tabs->AddPage());
    UString text;
    // Each byte is widened to one UTF-16 unit, which is correct for the ASCII captions used here.
    for (const char* c = caption; *c; ++c) text.push_back(static_cast<char16_t>(*c));
    page->GetCaption()->SetText(text);
    return page;
  }
  // Pages "P1".."Pn": tabs of 2 x 10 + 14 = 34 pixels.
  void AddPages(int32_t count) {
    for (int32_t i = 1; i <= count; ++i) Add(("P" + std::to_string(i)).c_str());
  }
  TThemedTabButton* Tab(int32_t index) { return Tabs->PageAt(index)->TabButton(); }
  TRect TabRect(int32_t index) { return Tab(index)->GetBounds(); }
  // The strip's extent depends on whether arrows take room from it, so the current arrow state is
  // passed in.
  TRect Strip() { return Tabs->StripRect(Tabs->ArrowsShown()); }
  int32_t Changes() const {
    int32_t n = 0;
    for (const std::string& line : Lines) n += line == "tabs: 1" ? 1 : 0;
    return n;
  }
  int32_t Clicks() const {
    int32_t n = 0;
    for (const std::string& line : Lines) n += line == "tabs: 13" ? 1 : 0;
    return n;
  }
  void SendKey(uint16_t key, uint8_t shift) {
    TRef<TKeyboardData> record = KeyRecord(kKeyboardChar, key, shift);
    DeliverKey(Window.Root.Get(), record.Get());
    // Handled records whether any control consumed the key.
    Handled = record->Handled != 0;
  }

  // The clock starts at 1000 ms and moves only when the repeat test advances it.
  TManualClock Clock{1000};
  TControlWindow Window;
  TMouseDriver Mouse{Window};
  TThemedTabControl* Tabs = nullptr;
  TLines Lines;
  TEventLogger Log{&Lines};
  bool Handled = false;
};

// Returns the page's position among the control's pages, or -1 when it is not one of them, for
// example when there is no active page.
int32_t Index(TThemedTabControl* tabs, TFramePage* page) {
  for (int32_t i = 0; i < tabs->GetPageCount(); ++i)
    if (tabs->GetPage(i) == page) return i;
  return -1;
}

TEST(ThemedTabControl, IsMadeThroughTheHookWithTheSharedSimpleTheme) {
  TTabFixture f;
  ASSERT_NE(f.Tabs, nullptr);
  EXPECT_NE(dynamic_cast<TSimpleTabControlTheme*>(f.Tabs->Theme()), nullptr);
  TTabFixture other;
  // One theme per style section and window styles.
  EXPECT_NE(other.Tabs->Theme(), nullptr);
  // A second control on the same window shares the first control's theme object.
  auto* second = NewTabControl(f.Window.Root->NewChildFrame());
  TRefObject::DropReference(second);
  EXPECT_EQ(static_cast<TThemedTabControl*>(second)->Theme(), f.Tabs->Theme());
  EXPECT_EQ(f.Tabs->GetTabAlignment(), kTabAlignLeft);
  EXPECT_EQ(f.Tabs->GetActivePage(), nullptr);
  EXPECT_NE(f.Tabs->GetCommonPage(), nullptr);
  // The common page fills the page rect 6,26,294,194 even when there are no pages.
  EXPECT_EQ(RectText(f.Tabs->GetCommonPage()->GetBounds()), RectText(TRect{6, 26, 294, 194}));
  EXPECT_FALSE(f.Tabs->ArrowsShown());
}

TEST(ThemedTabControl, NewPagesAreInactiveAndFillThePageArea) {
  TTabFixture f;
  f.AddPages(2);
  TThemedPage* page = f.Tabs->PageAt(0);
  // New pages start hidden and disabled until they are activated.
  EXPECT_FALSE(page->IsVisible());
  EXPECT_FALSE(page->IsEnabled());
  EXPECT_EQ(RectText(page->GetBounds()), RectText(TRect{6, 26, 294, 194}));
  // The strip is the tab height + 2 high; tabs stand on its bottom.
  const int32_t tabHeight = f.Tabs->Theme()->GetTabHeight(f.Tabs->Frame());
  EXPECT_EQ(RectText(f.TabRect(0)), RectText(TRect{0, 2, 34, 2 + tabHeight}));
  EXPECT_EQ(RectText(f.TabRect(1)), RectText(TRect{34, 2, 68, 2 + tabHeight}));
  // With left alignment the first tab touches the strip start (FirstAtEnd), but the last tab stops
  // short of the strip end, so it gets the plain Last kind.
  EXPECT_EQ(f.Tab(0)->EdgeKind(), kTabEdgeFirstAtEnd);
  EXPECT_EQ(f.Tab(1)->EdgeKind(), kTabEdgeLast);
  // A caption whose text grows widens its tab.
  page->GetCaption()->SetText(u"Longer");
  // "Longer" has 6 characters: 6 x 10 + 14 = 74, and the next tab moves to start at 74.
  EXPECT_EQ(f.TabRect(0).Right, 6 * 10 + 14);
  EXPECT_EQ(f.TabRect(1).Left, 6 * 10 + 14);
}

TEST(ThemedTabControl, TabsThatDoNotFitShowArrowsAndScrollActivatedTabsIntoView) {
  TTabFixture f;
  f.AddPages(12);  // 12 x 34 = 408 pixels on 300
  ASSERT_TRUE(f.Tabs->ArrowsShown());
  const TRect strip = f.Strip();
  const int32_t g = f.Tabs->Theme()->GetTabHeight(f.Tabs->Frame());
  // Two g-wide arrow squares take the right end of the strip, which leaves it 300 - 2g wide.
  EXPECT_EQ(strip.Right, 300 - 2 * g);
  EXPECT_EQ(RectText(f.Tabs->Arrow(0)->GetBounds()), RectText(TRect{300 - g, 0, 300, g}));
  EXPECT_EQ(RectText(f.Tabs->Arrow(1)->GetBounds()), RectText(TRect{300 - 2 * g, 0, 300 - g, g}));
  // The tab at the strip's right end is cut; those beyond are hidden.
  int32_t cut = -1;
  for (int32_t i = 0; i < 12; ++i)
    if (f.Tab(i)->CutFlags() == kTabCutRight) cut = i;
  // Requiring cut > 0 also proves that a cut tab was found, since -1 would fail.
  ASSERT_GT(cut, 0);
  EXPECT_LT(f.TabRect(cut).Left, strip.Right);
  EXPECT_GT(f.TabRect(cut).Right, strip.Right);
  EXPECT_TRUE(f.Tabs->PageAt(cut + 1)->Hidden());

  // A cut middle tab scrolls until its end lies 12 pixels inside.
  f.Tabs->SetActivePage(f.Tabs->PageAt(cut));
  EXPECT_EQ(f.TabRect(cut).Right, strip.Right - kTabScrollMargin);
  // Once fully in view, the tab is no longer cut.
  EXPECT_EQ(f.Tab(cut)->CutFlags(), 0);
  // The last tab scrolls until its end meets the strip's end.
  f.Tabs->SetActivePage(f.Tabs->PageAt(11));
  // The last tab ends exactly at the strip's end rather than a margin inside it, which scrolls the
  // first tab out of view.
  EXPECT_EQ(f.TabRect(11).Right, strip.Right);
  EXPECT_FALSE(f.Tabs->PageAt(11)->Hidden());
  EXPECT_TRUE(f.Tabs->PageAt(0)->Hidden());
  // Back to the first tab: the row starts at the strip's left again.
  f.Tabs->SetActivePage(f.Tabs->PageAt(0));
  EXPECT_EQ(f.Tabs->ScrollOffset(), 0);
  EXPECT_EQ(f.TabRect(0).Left, 0);
}

TEST(ThemedTabControl, ACaptionChangedOutOfViewStillWidensItsTab) {
  TTabFixture f;
  f.AddPages(12);
  ASSERT_TRUE(f.Tabs->PageAt(11)->Hidden());
  // The new width applies even to a hidden tab, so activating it then scrolls by its new 74-pixel
  // width.
  f.Tabs->PageAt(11)->GetCaption()->SetText(u"Longer");
  f.Tabs->SetActivePage(f.Tabs->PageAt(11));
  EXPECT_EQ(RectWidth(f.TabRect(11)), 6 * 10 + 14);
  EXPECT_EQ(f.TabRect(11).Right, f.Strip().Right);
}

TEST(ThemedTabControl, CentredTabsCentreWhenTheyFitAndStartLeftWhenNot) {
  TTabFixture f;
  f.Tabs->SetTabAlignment(kTabAlignCentre);
  f.AddPages(3);  // 102 pixels on 300
  // Three 34-pixel tabs are 102 wide, so (300 - 102) / 2 = 99.
  EXPECT_EQ(f.TabRect(0).Left, (300 - 102) / 2);
  EXPECT_FALSE(f.Tabs->ArrowsShown());
  // Neither end touches the strip: plain first and last kinds.
  EXPECT_EQ(f.Tab(0)->EdgeKind(), kTabEdgeFirst);
  EXPECT_EQ(f.Tab(1)->EdgeKind(), kTabEdgeMiddle);
  // Twelve tabs (408 pixels) overflow the strip, so centring gives way to a left start and arrows.
  f.AddPages(9);
  EXPECT_TRUE(f.Tabs->ArrowsShown());
  EXPECT_EQ(f.TabRect(0).Left, 0);
  f.Tabs->SetActivePage(f.Tabs->PageAt(11));
  EXPECT_EQ(f.TabRect(11).Right, f.Strip().Right);
}

TEST(ThemedTabControl, SharedLayoutSplitsTheStripWithoutGaps) {
  // At 100 wide, three 34-pixel tabs (102) do not fit. Shared layout splits the 100 pixels into
  // 33, 33 and the remaining 34 instead of showing arrows.
  TTabFixture f({0, 0, 100, 80});
  f.Tabs->SetLayoutMode(kTabLayoutShared);
  f.AddPages(3);
  EXPECT_FALSE(f.Tabs->ArrowsShown());
  EXPECT_EQ(f.TabRect(0).Left, 0);
  EXPECT_EQ(RectWidth(f.TabRect(0)), 33);
  EXPECT_EQ(f.TabRect(1).Left, 33);
  EXPECT_EQ(RectWidth(f.TabRect(1)), 33);
  EXPECT_EQ(f.TabRect(2).Left, 66);
  EXPECT_EQ(RectWidth(f.TabRect(2)), 34);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(f.Tab(i)->CutFlags(), 0);
  // Tabs that fit keep their wanted widths.
  f.Tabs->SetSize(300, 80);
  EXPECT_EQ(RectWidth(f.TabRect(0)), 34);
  EXPECT_EQ(f.TabRect(2).Left, 68);
}

TEST(ThemedTabControl, FixedTabWidthAndInvisibleTabs) {
  TTabFixture f;
  f.AddPages(3);
  // Every tab becomes 50 wide, so tab 1 spans 50 to 100.
  f.Tabs->SetFixedTabWidth(50);
  EXPECT_EQ(RectText(f.TabRect(1)), RectText(TRect{50, 2, 100, f.TabRect(1).Bottom}));
  // Hiding tab 1 closes the gap: tab 2 moves to 50 and, as the last visible tab, takes the Last
  // kind.
  f.Tabs->PageAt(1)->SetTabVisible(false);
  EXPECT_EQ(f.TabRect(2).Left, 50);
  EXPECT_EQ(f.Tab(2)->EdgeKind(), kTabEdgeLast);
  // An invisible tab's caption is clipped away and the tab takes no mouse.
  EXPECT_TRUE(TDrawFrame::IsClipped(f.Tab(1)->Frame()));
  EXPECT_FALSE(f.Tab(1)->ContainsPoint(5, 5));
  // With only tab 2 visible, it is both first and last, so its kind is Single.
  f.Tabs->PageAt(0)->SetTabVisible(false);
  EXPECT_EQ(f.Tab(2)->EdgeKind(), kTabEdgeSingle);
}

TEST(ThemedTabControl, AControlNarrowerThanItsArrowsKeepsAnEmptyStrip) {
  // A 20-pixel width is less than the two arrow squares, so the strip comes out with zero width.
  TTabFixture f({0, 0, 20, 120});
  f.AddPages(3);
  ASSERT_TRUE(f.Tabs->ArrowsShown());
  const TRect strip = f.Strip();
  EXPECT_EQ(strip.Right, strip.Left);
  // No tab can fit, so each one is either hidden or cut.
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(f.Tabs->PageAt(i)->Hidden() || f.Tab(i)->CutFlags() != 0);
  // Activating and painting still work.
  f.Tabs->SetActivePage(f.Tabs->PageAt(2));
  auto surface = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(20, 120));
  // There are no expectations here; the paint must only complete on the empty strip.
  f.Tabs->Paint(surface.Get());
}

TEST(ThemedTabControl, ActivationFiresChangedAndIgnoresForeignPages) {
  TTabFixture f;
  f.AddPages(3);
  TTabFixture other;
  other.AddPages(1);
  // A page of another control, the common page and null are all ignored and fire no changed event.
  f.Tabs->SetActivePage(other.Tabs->PageAt(0));
  f.Tabs->SetActivePage(f.Tabs->GetCommonPage());
  f.Tabs->SetActivePage(nullptr);
  EXPECT_EQ(f.Tabs->GetActivePage(), nullptr);
  EXPECT_EQ(f.Changes(), 0);

  f.Tabs->SetActivePage(f.Tabs->PageAt(1));
  EXPECT_EQ(f.Tabs->GetActivePage(), f.Tabs->PageAt(1));
  EXPECT_TRUE(f.Tabs->PageAt(1)->IsVisible());
  EXPECT_TRUE(f.Tabs->PageAt(1)->IsEnabled());
  // Activating the page that is already active fires nothing, so the count stays at 1.
  f.Tabs->SetActivePage(f.Tabs->PageAt(1));
  EXPECT_EQ(f.Changes(), 1);
  f.Tabs->SetActivePage(f.Tabs->PageAt(2));
  EXPECT_FALSE(f.Tabs->PageAt(1)->IsVisible());
  EXPECT_FALSE(f.Tabs->PageAt(1)->Active());
  EXPECT_EQ(f.Changes(), 2);
  // The active tab's caption is raised by two pixels.
  EXPECT_EQ(f.Tab(2)->Caption()->GetPosition().Y, 0);
  EXPECT_EQ(f.Tab(1)->Caption()->GetPosition().Y, 2);
}

TEST(ThemedTabControl, APressActivatesAndTheFocusMovesWithThePage) {
  TTabFixture f;
  f.AddPages(3);
  // A focusable field on page 0 gives the focus a place inside that page.
  TFrameControl* field = f.Window.Add(f.Tabs->PageAt(0), "field", true, {0, 0, 40, 20});
  f.Tabs->SetActivePage(f.Tabs->PageAt(0));
  field->TakeFocus();
  // The control's focused child is the page that holds the focused field.
  ASSERT_EQ(f.Tabs->FocusedChild(), f.Tabs->PageAt(0));
  const TRect tab = f.TabRect(2);
  f.Mouse.Move(tab.Left + 5, tab.Top + 5);
  f.Mouse.Press(tab.Left + 5, tab.Top + 5);
  // On the press, before the release.
  EXPECT_EQ(f.Tabs->GetActivePage(), f.Tabs->PageAt(2));
  EXPECT_EQ(f.Tabs->FocusedChild(), f.Tabs->PageAt(2));
  f.Mouse.Release(tab.Left + 5, tab.Top + 5);
  // The two changes are the activation of page 0 and the press on tab 2; the release adds none.
  EXPECT_EQ(f.Changes(), 2);

  // Without the focus on a page it stays where it is, unless asked.
  f.Window.Root->SetFocusedChild(nullptr);
  f.Tabs->SetFocusedChild(nullptr);
  f.Tabs->SetActivePage(f.Tabs->PageAt(1));
  EXPECT_EQ(f.Tabs->FocusedChild(), nullptr);
  // With FocusActivePage set, activation moves the focus onto the new page even though no page had
  // it.
  f.Tabs->FocusActivePage = 1;
  f.Tabs->SetActivePage(f.Tabs->PageAt(0));
  EXPECT_EQ(f.Tabs->FocusedChild(), f.Tabs->PageAt(0));
}

TEST(ThemedTabControl, CtrlTabSwitchesPagesWrappingAndSkippingInvisibleTabs) {
  TTabFixture f;
  f.AddPages(4);
  f.Tabs->PageAt(2)->SetTabVisible(false);
  f.Tabs->TakeFocus();
  // Without an active page the first visible one is taken.
  f.SendKey(kKeyTab, kModifierCtrl);
  EXPECT_TRUE(f.Handled);
  EXPECT_EQ(Index(f.Tabs, f.Tabs->GetActivePage()), 0);
  struct TStep {
    uint8_t Shift;
    int32_t Expected;
  };
  // Ctrl walks forward, skipping the invisible tab 2 and wrapping from 3 to 0; Ctrl+Shift walks
  // back the same way.
  const TStep steps[] = {{kModifierCtrl, 1},
                         {kModifierCtrl, 3},
                         {kModifierCtrl, 0},
                         {kModifierCtrl | kModifierShift, 3},
                         {kModifierCtrl | kModifierShift, 1}};
  for (const TStep& step : steps) {
    f.SendKey(kKeyTab, step.Shift);
    EXPECT_EQ(Index(f.Tabs, f.Tabs->GetActivePage()), step.Expected);
  }
  // Other modifiers and key downs are not page switches.
  f.SendKey(kKeyTab, kModifierCtrl | kModifierAlt);
  EXPECT_EQ(Index(f.Tabs, f.Tabs->GetActivePage()), 1);
  TRef<TKeyboardData> down = KeyRecord(kKeyboardDown, kKeyTab, kModifierCtrl);
  DeliverKey(f.Window.Root.Get(), down.Get());
  EXPECT_EQ(Index(f.Tabs, f.Tabs->GetActivePage()), 1);
}

TEST(ThemedTabControl, CtrlTabWithAllTabsInvisibleDoesNothing) {
  TTabFixture f;
  f.AddPages(2);
  for (int32_t i = 0; i < 2; ++i) f.Tabs->PageAt(i)->SetTabVisible(false);
  f.Tabs->TakeFocus();
  f.SendKey(kKeyTab, kModifierCtrl);
  EXPECT_EQ(f.Tabs->GetActivePage(), nullptr);
  EXPECT_EQ(f.Changes(), 0);
}

TEST(ThemedTabControl, AHeldArrowRepeatsEvery120MsWithoutClicks) {
  TTabFixture f;
  // Twenty tabs make sure the arrows show and leave room to scroll several steps.
  f.AddPages(20);
  TThemedTabArrow* later = f.Tabs->Arrow(0);
  ASSERT_TRUE(later->Shown());
  const TRect arrow = later->GetBounds();
  const int32_t x = arrow.Left + 3;
  const int32_t y = arrow.Top + 3;
  f.Mouse.Move(x, y);
  f.Mouse.Press(x, y);
  EXPECT_TRUE(later->HeldDown());
  // The press itself scrolls once, before any repeat.
  const int32_t afterPress = f.Tabs->ScrollOffset();
  EXPECT_GT(afterPress, 0);
  const auto tick = [&](int64_t ms) {
    f.Clock.Advance(ms);
    f.Window.Device->RunFrameTicks();
    return f.Tabs->ScrollOffset();
  };
  // No repeat has fired at 119 ms. The first fires at 120, and the next comes 120 later, not 60.
  EXPECT_EQ(tick(119), afterPress);
  const int32_t first = tick(1);
  EXPECT_GT(first, afterPress);
  EXPECT_EQ(tick(60), first);
  const int32_t second = tick(60);
  EXPECT_GT(second, first);
  // The release acts once more over the arrow, then the repeat stops.
  f.Mouse.Release(x, y);
  const int32_t released = f.Tabs->ScrollOffset();
  EXPECT_GT(released, second);
  EXPECT_FALSE(later->HeldDown());
  EXPECT_EQ(tick(500), released);
  // Arrow presses never count as clicks of the control.
  EXPECT_EQ(f.Clicks(), 0);

  // The other arrow scrolls back to the start.
  const TRect back = f.Tabs->Arrow(1)->GetBounds();
  // Each press and release scrolls twice, once on the press and once on the release over the
  // arrow; 30 pairs bring the offset back to 0.
  for (int32_t i = 0; i < 30; ++i) {
    f.Mouse.Press(back.Left + 3, back.Top + 3);
    f.Mouse.Release(back.Left + 3, back.Top + 3);
  }
  EXPECT_EQ(f.Tabs->ScrollOffset(), 0);
  EXPECT_EQ(f.TabRect(0).Left, 0);
}

TEST(ThemedTabControl, AutoSizeFollowsThePagesContent) {
  TTabFixture f;
  f.AddPages(2);
  f.Window.Add(f.Tabs->PageAt(1), "content", false, {0, 0, 200, 120});
  f.Tabs->SetAutoSize(kTabAutoWidth | kTabAutoHeight);
  // With both auto flags on, the page rect takes the largest child size, 200 by 120 from page 1's
  // content, even though page 1 is not active.
  EXPECT_EQ(RectSize(f.Tabs->PageRect()).X, 200);
  EXPECT_EQ(RectSize(f.Tabs->PageRect()).Y, 120);
  // A child that grows grows the control.
  TFrameControl* wide = f.Window.Add(f.Tabs->GetCommonPage(), "wide", false, {0, 0, 250, 10});
  EXPECT_EQ(RectSize(f.Tabs->PageRect()).X, 250);
  wide->SetBoundsRect({0, 0, 5, 5});
  f.Tabs->PageAt(1)->ChildAt(0)->SetBoundsRect({0, 0, 5, 5});
  // Once every child shrinks to 5 by 5, the control stops at kTabMinAutoSize in both directions.
  EXPECT_EQ(f.Tabs->Width(), kTabMinAutoSize);
  EXPECT_EQ(f.Tabs->Height(), kTabMinAutoSize);
}

TEST(ThemedTabControl, PaintsThePageFrameThenTheTabsWithTheActiveOneLast) {
  TTabFixture f;
  f.AddPages(3);
  f.Tabs->SetActivePage(f.Tabs->PageAt(1));
  auto surface = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(300, 200));
  f.Tabs->Paint(surface.Get());
  // There are four images, the page frame and three tabs, and the active tab's image comes last so
  // that it overlaps its neighbours.
  ASSERT_EQ(surface->Images.size(), 4u);
  EXPECT_EQ(surface->Images[3], f.Tab(1)->Image());
  TColorStyles* colors = f.Window.Root->Styles.Get();
  // The active tab overlaps its neighbours by two pixels and rises above them.
  const TRect active = f.TabRect(1);
  EXPECT_EQ(surface->Pixel(active.Left - 2, active.Top + 4), colors->HiLight3D);
  EXPECT_EQ(surface->Pixel(active.Left, active.Top - 2), colors->HiLight3D);
  // The page frame: outer and inner edges, then the background.
  const int32_t strip = RectHeight(f.Strip());
  // The row strip + 10 lies below the strip, where the frame's side edges are plain.
  EXPECT_EQ(surface->Pixel(0, strip + 10), colors->HiLight3D);
  EXPECT_EQ(surface->Pixel(1, strip + 10), colors->Light3D);
  EXPECT_EQ(surface->Pixel(298, strip + 10), colors->Shadow3D);
  EXPECT_EQ(surface->Pixel(150, 100), colors->DefaultBackground);
}

}  // namespace
}  // namespace tamrel
