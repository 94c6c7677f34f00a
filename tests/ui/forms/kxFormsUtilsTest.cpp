/*
 * Tests the position helper that a form keeps among its attachments. It remembers the form's
 * normal, unmaximised bounds from the user moves and resizes reported through the fake controller,
 * and brings them back on Restore. It also writes and reads them as placement text
 * "left,top,width,height,maximised". The fixture builds one form on a fake platform and takes its
 * helper once. The tests then drive the form only through controller moves and Maximize/Restore,
 * so the helper sees what a window manager would report.
 */
#include "ui/forms/kxFormsUtils.h"

#include <gtest/gtest.h>

#include "core/containers/kxLists.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "ui/forms/kxForms.h"

namespace tamrel {
namespace {

// Compares field by field, so a failure names the edge that differs.
void ExpectRect(const TRect& actual, const TRect& expected) {
  EXPECT_EQ(actual.Left, expected.Left);
  EXPECT_EQ(actual.Top, expected.Top);
  EXPECT_EQ(actual.Right, expected.Right);
  EXPECT_EQ(actual.Bottom, expected.Bottom);
}

struct PosHelperFixture : ::testing::Test {
  TFakePlatform platform;
  TRef<TKxForm> form = MakeRef<TKxForm>();
  TFakeFormController* controller = TFakeFormController::Of(form.Get());
  // Taken before any test body runs; the first test checks that a second lookup returns the same
  // helper and adds no second attachment.
  TFormPosHelper* helper = GetPositionHelper(form.Get());

  // What a window manager does: the maximised bit, then the display's area.
  void MaximizeOntoScreen() {
    form->Maximize();
    // The screen-sized move comes after the maximised bit, so the helper does not take it as new
    // normal bounds; the expectation on NormalBounds below relies on this order.
    controller->UserMoveResize(platform.Screen->PixelRect());
  }
};

TEST_F(PosHelperFixture, IsKeptInTheFormsAttachmentsOnce) {
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(GetPositionHelper(form.Get()), helper);
  EXPECT_EQ(form->Attachments()->Count(), 1);
  // A nil form has no helper.
  EXPECT_EQ(GetPositionHelper(nullptr), nullptr);
}

TEST_F(PosHelperFixture, RestoringAfterMaximisingBringsTheEarlierBoundsBack) {
  controller->UserMoveResize({40, 50, 640, 530});
  MaximizeOntoScreen();
  ExpectRect(form->BoundsRect(), {0, 0, 1920, 1080});
  ExpectRect(helper->NormalBounds(), {40, 50, 640, 530});

  form->Restore();
  EXPECT_EQ(form->WindowState(), 0);
  ExpectRect(form->BoundsRect(), {40, 50, 640, 530});
  // Later moves are remembered again.
  controller->UserMove(70, 80);
  // The move keeps the 600 x 480 size: 70 + 600 = 670 and 80 + 480 = 560.
  ExpectRect(helper->NormalBounds(), {70, 80, 670, 560});
}

TEST_F(PosHelperFixture, PlacementTextOfAMaximisedWindowDescribesItsNormalBounds) {
  controller->UserMoveResize({10, 20, 810, 620});
  // The text holds width and height, not right and bottom: 810 - 10 = 800 and 620 - 20 = 600; the
  // last field 0 means not maximised.
  EXPECT_EQ(helper->GetPlacementText(), u"10,20,800,600,0");
  MaximizeOntoScreen();
  EXPECT_EQ(helper->GetPlacementText(), u"10,20,800,600,1");
}

TEST_F(PosHelperFixture, PlacementTextWithMaximisedFieldPlacesTheNormalBoundsThenMaximises) {
  helper->SetPlacementText(u"30,40,500,400,1");
  EXPECT_NE(form->WindowState() & kWindowMaximized, 0);
  // The platform window had the normal bounds when it was maximised, so
  // that a restore by the window manager brings them back, not the screen.
  ExpectRect(form->BoundsRect(), {30, 40, 530, 440});
  // SetWindowState is the last call, so the bounds were applied to the platform window before
  // maximising.
  EXPECT_EQ(controller->Calls.back(), "SetWindowState");
  ExpectRect(helper->NormalBounds(), {30, 40, 530, 440});
  // The window manager's screen-sized answer leaves the saved normal bounds, and so the text,
  // unchanged.
  controller->UserMoveResize(platform.Screen->PixelRect());
  EXPECT_EQ(helper->GetPlacementText(), u"30,40,500,400,1");

  form->Restore();
  ExpectRect(form->BoundsRect(), {30, 40, 530, 440});
}

TEST_F(PosHelperFixture, PlacementTextFieldsThatCannotBeReadKeepThePresentValues) {
  // The form starts at (100, 100, 500, 400).
  struct Case {
    const char16_t* text;
    TRect bounds;
    bool maximized;
  };
  // Each field is read on its own. "5,6" keeps the 400 x 300 size, giving (5, 6, 405, 306). In
  // "x,6,3e2,200" only top and height are read, so right is 100 + 400 = 500. "99999999999" does
  // not fit the integer and keeps left at 100, so right is 400. A left near the integer limit
  // still takes width 1000, giving right 2147483400. Only a plain "1" maximises.
  const Case cases[] = {
      {u"5,6,300,200", {5, 6, 305, 206}, false},
      {u"5,6", {5, 6, 405, 306}, false},
      {u"", {100, 100, 500, 400}, false},
      {u"x,6,3e2,200", {100, 6, 500, 206}, false},
      {u"5,6,-10,-20", {5, 6, 405, 306}, false},
      {u"99999999999,6,300,200", {100, 6, 400, 206}, false},
      {u"2147483000,0,1000,10", {2147483000, 0, 2147483400, 10}, false},
      {u"5,6,300,200,0", {5, 6, 305, 206}, false},
      {u"5,6,300,200,2", {5, 6, 305, 206}, false},
      {u"5,6,300,200,1x", {5, 6, 305, 206}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    // Reset each round, because every case moves the form.
    form->SetBounds({100, 100}, {500, 400});
    helper->SetPlacementText(c.text);
    ExpectRect(form->BoundsRect(), c.bounds);
    ExpectRect(helper->NormalBounds(), c.bounds);
    EXPECT_EQ(form->WindowState() & kWindowMaximized, 0);
  }
}

TEST_F(PosHelperFixture, PlainPlacementTextLeavesTheMaximisedState) {
  MaximizeOntoScreen();
  // A maximised field of 0 takes the form out of the maximised state before the bounds apply.
  helper->SetPlacementText(u"1,2,300,200,0");
  EXPECT_EQ(form->WindowState() & kWindowMaximized, 0);
  ExpectRect(form->BoundsRect(), {1, 2, 301, 202});
}

TEST_F(PosHelperFixture, ForgetsTheFormWhenItIsDestroyed) {
  // The shared reference keeps the helper alive after the form is gone.
  TRef<TFormPosHelper> kept = TRef<TFormPosHelper>::Share(helper);
  controller->UserMoveResize({10, 20, 110, 220});
  form.Reset();
  EXPECT_EQ(kept->Form(), nullptr);
  // Still built from the bounds remembered before the form was destroyed.
  EXPECT_EQ(kept->GetPlacementText(), u"10,20,100,200,0");
  kept->SetPlacementText(u"1,2,3,4,1");  // no form to move: remembered only
  EXPECT_EQ(kept->GetPlacementText(), u"1,2,3,4,1");
}

}  // namespace
}  // namespace tamrel
