/*
 * Tests for the tab list, its tab images and the scroll panel, built on a test window and checked
 * through positions, sizes, states, colours and logged events. The tab list fixture lays a 400 x
 * 29 horizontal list whose caption widths and heights come from measured text, so width checks use
 * ranges rather than fixed numbers. The scroll panel fixture builds its clock before the window,
 * and thumb fades move only when a test advances that clock. Selection, deletion and wrapping are
 * driven through the list's own calls, and mouse states through raw mouse records sent to a tab.
 */
#include "controls/options/kxTabOptionsList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "tests/core/ManualClock.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "text/elements/kxTextElement.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {
namespace {

// A horizontal list across a test window whose captions measure their text.
class TabListTest : public ::testing::Test {
protected:
  // Three fit-caption tabs, the middle one selected.
  void AddThree() {
    // Set before any tab is added, so each new tab is sized from its caption rather than given the
    // default width that the next test checks against.
    list->FitCaptions = true;
    for (const char16_t* text : {u"None", u"Hot", u"Pressed"}) list->AddTab(list->GetCount(), text);
  }
  static int32_t Bottom(TFrameControl* control) { return control->GetPosition().Y + control->Height(); }

  TControlWindow window;
  // A height of 29 is the default tab height that the height query test expects a 40-size caption
  // to exceed.
  TFrameTabList* list = window.Add<TFrameTabList>(window.Root.Get(), "tabs", false, {0, 0, 400, 29});
};

TEST_F(TabListTest, FitCaptionTabsSitSideBySide) {
  AddThree();
  ASSERT_EQ(list->GetCount(), 3);
  int32_t x = 0;
  for (int32_t i = 0; i < 3; ++i) {
    TFrameTab* tab = list->GetTab(i);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetPosition().X, x) << i;
    // The lower bound is the caption plus 24; the upper allows a caption 5/4 wider, so a 40-unit
    // caption gives a width between 64 and 74.
    EXPECT_GE(tab->Width(), tab->Caption()->GetWidth() + 24) << "caption plus 16 + 8 units";
    EXPECT_LE(tab->Width(), tab->Caption()->GetWidth() * 5 / 4 + 24) << "measured bold and italic";
    EXPECT_EQ(tab->GetIndex(), i);
    x += tab->Width();
  }
  EXPECT_LT(list->GetTab(1)->Width(), 110) << "not the default width";
  const int32_t widthBefore = list->GetTab(1)->Width();
  list->SetFocusedChild(list->GetTab(1));
  // The width already allows for the bold caption, so selecting the tab must not grow it or shift
  // the tabs after it.
  EXPECT_EQ(list->GetTab(1)->Width(), widthBefore) << "turning bold keeps the width";
  EXPECT_GT(list->GetTab(1)->Caption()->GetWidth(), 0);
}

TEST_F(TabListTest, SelectionMovesTheStepTheShadowAndTheBoldCaption) {
  AddThree();
  TFrameTab* first = list->GetTab(0);
  TFrameTab* second = list->GetTab(1);
  list->SetFocusedChild(first);
  EXPECT_EQ(first->State(), kTabStateSelected);
  // The selected tab is one pixel taller than the others, which is the step that moves with the
  // selection.
  EXPECT_EQ(first->Height(), second->Height() + 1);
  const int32_t captionY = second->Caption()->GetPosition().Y;

  list->SetFocusedChild(second);
  EXPECT_EQ(list->GetSelectedTab(), second);
  EXPECT_EQ(second->Height(), first->Height() + 1) << "the one-pixel step moved";
  EXPECT_EQ(first->State(), 0);
  EXPECT_EQ(second->State(), kTabStateSelected);
  EXPECT_NE(second->Caption()->Font().Style & FontStyleBit(fs_Bold), 0) << "bold when selected";
  EXPECT_EQ(first->Caption()->Font().Style & FontStyleBit(fs_Bold), 0);
  const int32_t captionHeight = second->Caption()->Height();
  // After the swap the first tab has the height the second had, so this checks that the unselected
  // caption sat one pixel below centre.
  EXPECT_EQ(captionY, (first->Height() - captionHeight) / 2 + 1);
  EXPECT_EQ(second->Caption()->GetPosition().Y, (second->Height() - captionHeight) / 2) << "lifted by one pixel";
  TShadowLayer* shadow = list->ShadowLayer();
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->GetPosition().X, second->GetPosition().X);
  EXPECT_EQ(shadow->Width(), second->Width());
  // The shadow must be the list's last child so it is drawn over every tab, including the one it
  // follows.
  EXPECT_EQ(shadow->IndexInParent(), list->ChildCount() - 1) << "above every tab";
  ASSERT_NE(second->Image(kTabImageOverlay), nullptr);
  // The overlay is 3 pixels taller than its tab so it can shade the strip below it.
  EXPECT_EQ(second->Image(kTabImageOverlay)->Params().Size.Y, second->Height() + 3);
}

TEST_F(TabListTest, HeightQueryMeasuresTheCaptionBoldAndItalic) {
  TFrameTab* tab = list->AddTab(0, u"Pressed");
  TFontParams font = tab->Caption()->Font();
  font.Size = 40;
  tab->SetFont(font);
  font.Style |= FontStyleBit(fs_Bold) | FontStyleBit(fs_Italic);
  kxTextElement::TFontSize widest{};
  // Metrics are taken with bold and italic both set, and the larger of that height and the plain
  // caption height is what the tab must fit.
  TDrawFrame::GetFontMetrics(tab->Caption()->Frame(), widest, font);
  const int32_t caption = std::max(tab->Caption()->GetHeight(), widest.Height);
  ASSERT_GT(caption + 16, 29) << "a caption taller than the default tab";
  EXPECT_EQ(tab->GetHeight(), caption + 16) << "caption plus 8 + 8 units";
}

// The selected tab's fill shows through its overlay; the overlays keep a
// left edge line and shade the strip below the tab.
TEST(TabImages, SelectedOverlaysAreNearlyTransparent) {
  // Both overlay kinds are checked at one size, 60 x 32: (30, 12) lies inside, (0, 12) on the left
  // edge and (30, 30) in the strip near the bottom.
  for (int32_t record : {kTabImageOverlay, kTabImageHotOverlay}) {
    TRef<TImage> overlay = MakeTabImage(nullptr, record, 60, 32);
    ASSERT_NE(overlay, nullptr) << record;
    const auto alphaAt = [&](int32_t x, int32_t y) { return overlay->DirectBitmap()->Row32(y)[x].A; };
    EXPECT_LT(alphaAt(30, 12), 40) << record << ": the inside";
    EXPECT_GT(alphaAt(0, 12), 150) << record << ": the left edge line";
    EXPECT_GT(alphaAt(30, 30), alphaAt(30, 12)) << record << ": the shadow below";
  }
}

TEST_F(TabListTest, DividersAreNeverSelected) {
  list->AddTab(0, u"A");
  list->AddDivider(1);
  list->AddTab(2, u"B");
  EXPECT_EQ(list->GetTab(1), nullptr);
  EXPECT_NE(list->ItemAt(1), nullptr);
  // With nothing selected, the first step forward selects the first tab.
  EXPECT_TRUE(list->SelectNext(false));
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(0));
  EXPECT_TRUE(list->SelectNext(false));
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(2)) << "the divider is skipped";
  // Stepping past the last tab without wrapping fails and keeps the selection.
  EXPECT_FALSE(list->SelectNext(false));
  EXPECT_TRUE(list->SelectNext(true));
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(0)) << "wraps to the first";
  EXPECT_TRUE(list->SelectPrevious(true));
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(2));
  // Setting a state on a divider has no effect; it stays at 0.
  list->ItemAt(1)->SetState(kTabStateSelected);
  EXPECT_EQ(list->ItemAt(1)->State(), 0);
  EXPECT_FALSE(list->DeleteTab(1)) << "a divider index is not deleted";
  EXPECT_FALSE(list->DeleteTab(7));
  EXPECT_EQ(list->GetCount(), 3);
}

TEST_F(TabListTest, DeletingTheSelectedTabSelectsANeighbour) {
  AddThree();
  list->SetFocusedChild(list->GetTab(1));
  EXPECT_TRUE(list->DeleteTab(1));
  EXPECT_EQ(list->GetCount(), 2);
  // Deleting index 1 shifts "Pressed" from index 2 to 1, and that tab takes the selection and
  // moves left to follow the first tab.
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(1)) << "the next one";
  EXPECT_EQ(list->GetTab(1)->GetText(), u"Pressed");
  EXPECT_EQ(list->GetTab(1)->GetPosition().X, list->GetTab(0)->Width());
  EXPECT_TRUE(list->DeleteTab(1));
  // With no tab after the deleted one, the selection falls back to the previous tab.
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(0)) << "else the previous one";
}

TEST_F(TabListTest, VerticalListStacksTabsAndFiresOrientationEvent) {
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(list, {kTabListOrientationChanged});
  list->SetOrientation(kTabListVertical);
  // Setting the same orientation twice must log one event, since only a real change fires.
  list->SetOrientation(kTabListVertical);
  EXPECT_EQ(log, (TLines{"tabs: 116"})) << "fired once, on the change";
  list->SetSize(150, 200);
  for (const char16_t* text : {u"One", u"Two"}) list->AddTab(list->GetCount(), text);
  TFrameTab* one = list->GetTab(0);
  TFrameTab* two = list->GetTab(1);
  EXPECT_EQ(one->Width(), 150);
  EXPECT_EQ(two->GetPosition().Y, one->Height());
  list->SetFocusedChild(one);
  // Once the first tab is selected, the second moves up one pixel so the selected tab's step
  // overlaps it.
  EXPECT_EQ(two->GetPosition().Y, one->Height() - 1) << "the selected tab overlaps the next by a pixel";
  EXPECT_TRUE(TDrawFrame::IsClipped(two->Frame())) << "the tab after the selected one clips its top";
  EXPECT_EQ(list->GetHeight(), one->Height() + two->Height());
}

TEST_F(TabListTest, MouseSelectsAndTracksHot) {
  AddThree();
  TFrameTab* tab = list->GetTab(2);
  auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
  mouse->Pos = {2, 2};
  tab->MouseEvent(mouse.Get());
  EXPECT_EQ(tab->State(), kTabStateHot);
  mouse->Kind = kxDrawFrameUtils::kMouseDown;
  mouse->Button = 1;
  mouse->Shift = 0x10;
  tab->MouseEvent(mouse.Get());
  EXPECT_EQ(list->GetSelectedTab(), tab);
  EXPECT_EQ(tab->State(), kTabStateSelected);
  mouse->Kind = kxDrawFrameUtils::kMouseUp;
  mouse->Shift = 0;
  tab->MouseEvent(mouse.Get());
  // Releasing the button over the tab keeps selection and adds the hot bit back, and leaving then
  // clears only the hot bit.
  EXPECT_EQ(tab->State(), kTabStateSelected | kTabStateHot);
  tab->MouseLeave();
  EXPECT_EQ(tab->State(), kTabStateSelected);
}

TEST(TabImageTest, UpdateKeepsReleasesOrRebuilds) {
  TRef<TImage> image;
  // A true result means a new image was built; the same size keeps the old object, and a zero
  // width releases it with a false result.
  EXPECT_TRUE(UpdateTabImage(nullptr, image, kTabImageHot, 40, 30));
  ASSERT_NE(image, nullptr);
  TImage* kept = image.Get();
  EXPECT_FALSE(UpdateTabImage(nullptr, image, kTabImageHot, 40, 30));
  EXPECT_EQ(image.Get(), kept);
  EXPECT_FALSE(UpdateTabImage(nullptr, image, kTabImageHot, 0, 30));
  EXPECT_EQ(image, nullptr);
  for (int32_t record : {kTabImageNormal, kTabImageHot, kTabImageOverlay, kTabImageHotOverlay})
    EXPECT_NE(MakeTabImage(nullptr, record, 60, 31), nullptr) << record;
}

// A 200 x 100 panel on the test window with a manual clock.
class ScrollPanelTest : public ::testing::Test {
protected:
  // A child of the given height at y.
  TFrameControl* AddChild(int32_t y, int32_t height) {
    auto* child = new TGroupControl(panel->NewChildFrame());
    // The child is used after this drop, so it must stay alive through the panel's frame that
    // created it.
    TRefObject::DropReference(child);
    child->SetBoundsRect(MakeRect(0, y, 50, y + height));
    return child;
  }
  void Wheel(int32_t steps) {
    auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
    mouse->Kind = kxDrawFrameUtils::kMouseWheel;
    mouse->Wheel.VertSteps = steps;
    panel->MouseEvent(mouse.Get());
  }

  TManualClock clock;
  TControlWindow window;
  TFrameScrollPanel* panel = window.Add<TFrameScrollPanel>(window.Root.Get(), "panel", false, {0, 0, 200, 100});
};

TEST_F(ScrollPanelTest, ContentThatFitsShowsNoBar) {
  AddChild(10, 60);
  ASSERT_NE(panel->Container(), nullptr);
  EXPECT_EQ(panel->Container()->Parent(), panel);
  // The container spans its children's bounding box from its own top, so a child at 10 with height
  // 60 gives 70.
  EXPECT_EQ(panel->Container()->Height(), 70) << "the bounding box of its children";
  // The width leaves 10 units for the bar even when none is shown, matching the 190-wide client
  // rect.
  EXPECT_EQ(panel->Container()->Width(), 190) << "room for the bar";
  EXPECT_EQ(panel->ScrollBar(), nullptr);
  EXPECT_EQ(panel->Container()->GetPosition().Y, 0);
  EXPECT_EQ(RectText(panel->GetClientRect()), "0,0,190,100");
}

TEST_F(ScrollPanelTest, TallContentScrollsByBarWheelAndIntoView) {
  TFrameControl* child = AddChild(0, 400);
  TFrameVTabScrollBar* bar = panel->ScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_EQ(bar->GetPosition().X, 190);
  // 400 units of content in a 100-unit view give a page of 100/400 = 0.25 and a step of 0.25 /
  // 0.75, one view over the 300 units of travel.
  EXPECT_DOUBLE_EQ(bar->Page(), 0.25);
  EXPECT_DOUBLE_EQ(bar->Step(), 0.25 / 0.75);
  EXPECT_DOUBLE_EQ(bar->Position(), 0);
  panel->ScrollTo(0.5);
  // Position 0.5 of the 300 units of travel puts the container at -150; one wheel step of 30 then
  // brings it to -120.
  EXPECT_EQ(panel->Container()->GetPosition().Y, -150);
  EXPECT_DOUBLE_EQ(bar->Position(), 0.5);
  panel->WheelStep = 30;
  Wheel(1);
  EXPECT_EQ(panel->Container()->GetPosition().Y, -120) << "a positive turn moves toward the top";
  EXPECT_TRUE(panel->ScrollIntoView(MakeRect(0, 350, 10, 380)));
  // The rect's bottom at 380 is brought to the view's bottom at 100, so the container moves to
  // -(380 - 100) = -280.
  EXPECT_EQ(panel->Container()->GetPosition().Y, -280);
  EXPECT_FALSE(panel->ScrollIntoView(MakeRect(0, 300, 10, 310))) << "already in view";
  // Shrinking the content pulls it down, then back to the top.
  child->SetSize(50, 300);
  // With 300 units of content, travel shrinks to 200 and the offset of -280 is clamped to -200.
  EXPECT_EQ(panel->Container()->GetPosition().Y, -200) << "no gap below the content";
  child->SetSize(50, 80);
  EXPECT_EQ(panel->Container()->GetPosition().Y, 0);
  EXPECT_FALSE(bar->IsVisible());
}

TEST_F(ScrollPanelTest, ThumbFadesAndTurnsRoundMidway) {
  AddChild(0, 400);
  TVerticalScroll* thumb = panel->Thumb();
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(ColorAlpha(thumb->NormalColor), 64);
  EXPECT_EQ(ColorAlpha(thumb->HotColor), 255);
  EXPECT_EQ(thumb->CurrentColor(), thumb->NormalColor);
  // The thumb is the bar's 10 width by a quarter of the 100-unit height, from the page of 0.25.
  EXPECT_EQ(RectText(thumb->ThumbRect()), "0,0,10,25");
  thumb->SetHot(true);
  EXPECT_EQ(thumb->CurrentColor(), thumb->NormalColor) << "the fade starts at the old colour";
  clock.Advance(150);
  const TColor halfway = thumb->CurrentColor();
  // 150 ms is half the fade from alpha 64 to 255, so the alpha is 159.5, rounded to 160.
  EXPECT_EQ(ColorAlpha(halfway), 160) << "64 + (255 - 64) / 2, rounded";
  thumb->SetHot(false);
  EXPECT_EQ(thumb->CurrentColor(), halfway) << "turned round at the same point";
  clock.Advance(75);
  // The return starts at 160 and moves 96 back to 64 in the same time the 150 ms took going up; 75
  // ms covers half, giving 112, and 75 more reach the normal colour.
  EXPECT_EQ(ColorAlpha(thumb->CurrentColor()), 112);
  clock.Advance(75);
  EXPECT_EQ(thumb->CurrentColor(), thumb->NormalColor);
  clock.Advance(kThumbFadeMs);
  // Only a frame tick after the fade's full length ends the fading state.
  thumb->FrameTick();
  EXPECT_FALSE(thumb->Fading());
}

}  // namespace
}  // namespace tamrel
