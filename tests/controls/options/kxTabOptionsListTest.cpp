#include "controls/options/kxTabOptionsList.h"

#include <gtest/gtest.h>

#include "imaging/images/kxImage.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {
namespace {

// A horizontal list across a test window whose captions measure their text.
class TabListTest : public ::testing::Test {
protected:
  // Three fit-caption tabs, the middle one selected.
  void AddThree() {
    list->FitCaptions = true;
    for (const char16_t* text : {u"None", u"Hot", u"Pressed"}) list->AddTab(list->GetCount(), text);
  }
  static int32_t Bottom(TFrameControl* control) { return control->GetPosition().Y + control->Height(); }

  TControlWindow window;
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
    EXPECT_EQ(tab->Width(), tab->Caption()->GetWidth() + 24) << "caption plus 16 + 8 units";
    EXPECT_EQ(tab->GetIndex(), i);
    x += tab->Width();
  }
  EXPECT_LT(list->GetTab(1)->Width(), 110) << "not the default width";
  EXPECT_GT(list->GetTab(1)->Caption()->GetWidth(), 0);
}

TEST_F(TabListTest, SelectionMovesTheStepTheShadowAndTheBoldCaption) {
  AddThree();
  TFrameTab* first = list->GetTab(0);
  TFrameTab* second = list->GetTab(1);
  list->SetFocusedChild(first);
  EXPECT_EQ(first->State(), kTabStateSelected);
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
  EXPECT_EQ(captionY, (first->Height() - captionHeight) / 2 + 1);
  EXPECT_EQ(second->Caption()->GetPosition().Y, (second->Height() - captionHeight) / 2) << "lifted by one pixel";
  TShadowLayer* shadow = list->ShadowLayer();
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->GetPosition().X, second->GetPosition().X);
  EXPECT_EQ(shadow->Width(), second->Width());
  EXPECT_EQ(shadow->IndexInParent(), list->ChildCount() - 1) << "above every tab";
  ASSERT_NE(second->Image(kTabImageOverlay), nullptr);
  EXPECT_EQ(second->Image(kTabImageOverlay)->Params().Size.Y, second->Height() + 3);
}

TEST_F(TabListTest, DividersAreNeverSelected) {
  list->AddTab(0, u"A");
  list->AddDivider(1);
  list->AddTab(2, u"B");
  EXPECT_EQ(list->GetTab(1), nullptr);
  EXPECT_NE(list->ItemAt(1), nullptr);
  EXPECT_TRUE(list->SelectNext(false));
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(0));
  EXPECT_TRUE(list->SelectNext(false));
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(2)) << "the divider is skipped";
  EXPECT_FALSE(list->SelectNext(false));
  EXPECT_TRUE(list->SelectNext(true));
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(0)) << "wraps to the first";
  EXPECT_TRUE(list->SelectPrevious(true));
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(2));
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
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(1)) << "the next one";
  EXPECT_EQ(list->GetTab(1)->GetText(), u"Pressed");
  EXPECT_EQ(list->GetTab(1)->GetPosition().X, list->GetTab(0)->Width());
  EXPECT_TRUE(list->DeleteTab(1));
  EXPECT_EQ(list->GetSelectedTab(), list->GetTab(0)) << "else the previous one";
}

TEST_F(TabListTest, VerticalListStacksTabsAndFiresOrientationEvent) {
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(list, {kTabListOrientationChanged});
  list->SetOrientation(kTabListVertical);
  list->SetOrientation(kTabListVertical);
  EXPECT_EQ(log, (TLines{"tabs: 116"})) << "fired once, on the change";
  list->SetSize(150, 200);
  for (const char16_t* text : {u"One", u"Two"}) list->AddTab(list->GetCount(), text);
  TFrameTab* one = list->GetTab(0);
  TFrameTab* two = list->GetTab(1);
  EXPECT_EQ(one->Width(), 150);
  EXPECT_EQ(two->GetPosition().Y, one->Height());
  list->SetFocusedChild(one);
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
  EXPECT_EQ(tab->State(), kTabStateSelected | kTabStateHot);
  tab->MouseLeave();
  EXPECT_EQ(tab->State(), kTabStateSelected);
}

TEST(TabImageTest, UpdateKeepsReleasesOrRebuilds) {
  TRef<TImage> image;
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

}  // namespace
}  // namespace tamrel
