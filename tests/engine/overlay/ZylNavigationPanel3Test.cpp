// The navigation panel through the overlay that makes it: the bar from the
// factory with its design, layout and buttons, the navigation codes, the
// mapping of mouse events into the bar's pixels, and the bar-less panel.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/overlay/ZylNavigationPanel3.h"
#include "engine/overlay/ZylThirdSlide3.h"
#include "slides/objects/ZylPointerRouting.h"
#include "tests/engine/overlay/OverlayTestKit.h"

namespace tamrel {
namespace {

class NavPanelTest : public ::testing::Test {
 protected:
  NavPanelTest() {
    fAccessor->Streams[u"/shows/nav.ini"] = DesignBytes("Exit,Backward,Forward,Help,Pause,Print,Home");
  }

  // A 640 x 360 show with the bar at the bottom centre, 10 % of the show's
  // height, buttons "home", "Nope" (unknown to the design) and "exit".
  TRef<TThirdSlide> Overlay(const char16_t* design = u"/shows/nav.ini") {
    TRef<TIniFile> project = ProjectWith({{u"opt_fcp", u"1"},
                                          {u"opt_scr_width", u"640"},
                                          {u"opt_scr_height", u"360"},
                                          {u"opt_nav_inifile", design},
                                          {u"opt_nav_wndbottom", u"0"},
                                          {u"opt_nav_usevideoscale", u"1"},
                                          {u"opt_cp", u"bottom"},
                                          {u"opt_newnavbuttons_count", u"3"},
                                          {u"opt_newnavbutton1", u"home"},
                                          {u"opt_newnavbutton2", u"Nope"},
                                          {u"opt_newnavbutton3", u"exit"}});
    return CreateShowOverlay(fAccessor.Get(), project.Get(), {640, 360}, {}, false, 90000, 0.75, false, nullptr,
                             nullptr);
  }

  // One event through the overlay's routing; answers the action command.
  int32_t Event(TThirdSlide* overlay, int32_t x, int32_t y, uint8_t kind, bool* handled = nullptr) {
    TZylActionInfo action;
    TZylObject* object = nullptr;
    const bool h = overlay->MouseEvent(0, x, y, kMainPointerButton, kind, action, object);
    if (handled) *handled = h;
    return action.Command;
  }

  TTestBarFactory fFactory;
  TRef<TSlidesTestAccessor> fAccessor = MakeRef<TSlidesTestAccessor>();
};

TEST(NavCodeTest, ButtonNamesGiveTheirCodesInAnyLetterCase) {
  const std::vector<std::pair<UString, int32_t>> cases{
      {u"exit", kNavExit},   {u"Backward", kNavBackward}, {u"FORWARD", kNavForward}, {u"help", kNavHelp},
      {u"Pause", kNavPause}, {u"print", kNavPrint},       {u"Home", kNavHome},       {u"volume", kNavNone},
      {u"", kNavNone}};
  for (const auto& [name, code] : cases) EXPECT_EQ(NavCodeForButtonName(name), code);
}

TEST_F(NavPanelTest, TheBarIsSetUpFromTheDesignWithTheKnownButtonsInTheShowsOrder) {
  TRef<TThirdSlide> overlay = Overlay();
  ASSERT_TRUE(overlay->NavPanel);
  TTestNavBar* bar = fFactory.Last.Get();
  ASSERT_TRUE(bar);
  EXPECT_EQ(overlay->NavPanel->Bar.Get(), bar);
  EXPECT_EQ(bar->Kind, u"");
  EXPECT_EQ(bar->DesignFolder, u"/shows/");
  // "Nope" is skipped without shifting "exit".
  EXPECT_EQ(bar->ButtonIndices, (std::vector<int32_t>{6, 0}));
  EXPECT_EQ(bar->LayoutWidth, 640);
  EXPECT_EQ(bar->Height, 36);  // 10 % of the layout's height
  EXPECT_EQ(bar->Volume, 0.75);
  ASSERT_FALSE(bar->Times.empty());
  EXPECT_EQ(bar->Times.front(), 0);
  EXPECT_EQ(bar->OnGetShowLength(), 90000);
  EXPECT_FALSE(bar->OnPlaceClose);  // only video-style bars have their own close image

  // 30 x 10 bitmap drawn 108 x 36 at the bottom centre.
  const TRect& rect = overlay->NavPanel->BarRect;
  EXPECT_EQ(rect.Left, 266);
  EXPECT_EQ(rect.Top, 324);
  EXPECT_EQ(rect.Right, 374);
  EXPECT_EQ(rect.Bottom, 360);
  EXPECT_EQ(overlay->NavImage1, 0);
  EXPECT_EQ(overlay->NavBarPos.Left, 266);
  ASSERT_EQ(overlay->Images().size(), 1u);
  EXPECT_FLOAT_EQ(overlay->Images()[0].SX, 108.0f / 30);
}

TEST_F(NavPanelTest, ClicksOnTheButtonsGiveTheirCodesAndAnEmptyPartGivesTwenty) {
  TRef<TThirdSlide> overlay = Overlay();
  TTestNavBar* bar = fFactory.Last.Get();
  ASSERT_TRUE(bar);
  struct TCase {
    int32_t x;
    int32_t code;
    int32_t bitmapX;
  };
  // Button 0 ("Home" of the design) at bitmap x 5, button 1 ("Exit") at 15,
  // the empty end at 25.
  for (const TCase& c : {TCase{284, kActionGotoSlide, 5}, {320, kActionExit, 15}, {356, kNavOverPanel, 25}}) {
    bar->Events.clear();
    bool handled = false;
    Event(overlay.Get(), c.x, 340, kPointerPress, &handled);
    EXPECT_TRUE(handled);
    TZylActionInfo action;
    TZylObject* object = nullptr;
    EXPECT_TRUE(overlay->MouseEvent(0, c.x, 340, kMainPointerButton, kPointerRelease, action, object));
    EXPECT_EQ(overlay->NavPanel->Action.Code, c.code) << c.x;
    ASSERT_EQ(bar->Events.size(), 2u);
    EXPECT_EQ(bar->Events[1].X, c.bitmapX);
    EXPECT_EQ(bar->Events[1].Y, 4);  // nearest(10 x 16 / 36)
    EXPECT_EQ(bar->Events[1].State, kNavMouseUp);
    if (c.code != kNavOverPanel) {
      EXPECT_EQ(action.Command, c.code);
      EXPECT_EQ(action.Param, 0);  // home: the first slide
    }
  }
}

TEST_F(NavPanelTest, AMoveOverThePanelWithoutAButtonIsHandledWithNoAction) {
  TRef<TThirdSlide> overlay = Overlay();
  bool handled = false;
  EXPECT_EQ(Event(overlay.Get(), 356, 340, kPointerMove, &handled), kActionNone);
  EXPECT_TRUE(handled);
  EXPECT_EQ(overlay->NavHoverState(), 2);
  EXPECT_EQ(Event(overlay.Get(), 100, 100, kPointerMove, &handled), kActionNone);
  EXPECT_FALSE(handled);
  EXPECT_NE(overlay->NavHoverState(), 2);
}

TEST_F(NavPanelTest, AMouseUpOutsideAfterAPressStillReachesTheBar) {
  TRef<TThirdSlide> overlay = Overlay();
  TTestNavBar* bar = fFactory.Last.Get();
  ASSERT_TRUE(bar);
  Event(overlay.Get(), 284, 340, kPointerPress);
  EXPECT_TRUE(overlay->NavPanel->Pressed);
  Event(overlay.Get(), 100, 100, kPointerMove);  // Pressed keeps moves flowing too
  Event(overlay.Get(), 10, 10, kPointerRelease);
  ASSERT_EQ(bar->Events.size(), 3u);
  EXPECT_EQ(bar->Events[2].State, kNavMouseUp);
  EXPECT_LT(bar->Events[2].X, 0);
  EXPECT_FALSE(overlay->NavPanel->Pressed);
  EXPECT_FALSE(overlay->NavPanel->Hover);
  // Without the press an event outside never reaches the bar.
  Event(overlay.Get(), 10, 10, kPointerRelease);
  EXPECT_EQ(bar->Events.size(), 3u);
}

TEST_F(NavPanelTest, OnlyTheMainButtonPressesTheBar) {
  TRef<TThirdSlide> overlay = Overlay();
  TTestNavBar* bar = fFactory.Last.Get();
  TZylActionInfo action;
  TZylObject* object = nullptr;
  overlay->MouseEvent(0, 284, 340, 2, kPointerPress, action, object);
  EXPECT_TRUE(bar->Events.empty());
  EXPECT_FALSE(overlay->NavPanel->Pressed);
}

TEST_F(NavPanelTest, AVideoStyleBarGetsItsCloseImageAndItsPauseAndExitIndices) {
  fAccessor->Streams[u"/shows/video.ini"] = DesignBytes("Play,Exit", true);
  TRef<TThirdSlide> overlay = Overlay(u"/shows/video.ini");
  TTestNavBar* bar = fFactory.Last.Get();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->Kind, u"video");
  ASSERT_TRUE(bar->OnPlaceClose);
  ASSERT_TRUE(bar->OnIsUpperHalf);
  TNavPanel* panel = overlay->NavPanel.Get();
  // The bar at its own size at the bottom centre, the close image at the
  // top right.
  EXPECT_EQ(panel->BarRect.Right - panel->BarRect.Left, 20);
  EXPECT_EQ(panel->BarRect.Bottom, 360);
  EXPECT_EQ(panel->CloseRect.Left, 632);
  EXPECT_EQ(panel->CloseRect.Top, 0);
  EXPECT_EQ(overlay->NavImage2, 1);
  EXPECT_TRUE(panel->HitTest(635, 3));
  for (auto [index, code] : {std::pair{-1, kNavPause}, {-2, kNavExit}}) {
    panel->Action = {};
    panel->ButtonAction(index);
    EXPECT_EQ(panel->Action.Code, code);
  }
  // A point in the upper half goes to the close bitmap.
  bar->Events.clear();
  Event(overlay.Get(), 635, 3, kPointerMove);
  EXPECT_TRUE(panel->UpperHalf);
  ASSERT_EQ(bar->Events.size(), 1u);
  EXPECT_EQ(bar->Events[0].X, 3);
}

TEST_F(NavPanelTest, AMissingDesignLeavesAPanelWithoutBarThatOnlyTracksHover) {
  TRef<TThirdSlide> overlay = Overlay(u"/shows/missing.ini");
  ASSERT_TRUE(overlay->NavPanel);
  EXPECT_FALSE(overlay->NavPanel->Bar);
  EXPECT_EQ(fFactory.Last, nullptr);
  EXPECT_TRUE(overlay->Images().empty());
  for (auto [x, y] : {std::pair{320, 340}, {0, 0}}) {
    bool handled = true;
    EXPECT_EQ(Event(overlay.Get(), x, y, kPointerPress, &handled), kActionNone);
    EXPECT_FALSE(handled);
    EXPECT_FALSE(overlay->NavPanel->Hover);
  }
}

TEST(NavPanelWithoutFactoryTest, EveryPanelIsBarless) {
  auto accessor = MakeRef<TSlidesTestAccessor>();
  accessor->Streams[u"/nav.ini"] = DesignBytes("Exit");
  TRef<TIniFile> project = ProjectWith({{u"opt_fcp", u"1"}, {u"opt_nav_inifile", u"/nav.ini"}});
  TRef<TThirdSlide> overlay =
      CreateShowOverlay(accessor.Get(), project.Get(), {1920, 1080}, {}, false, 0, 0, false, nullptr, nullptr);
  ASSERT_TRUE(overlay->NavPanel);
  EXPECT_FALSE(overlay->NavPanel->Bar);
}

}  // namespace
}  // namespace tamrel
