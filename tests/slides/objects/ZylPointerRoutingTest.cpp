// Pointer routing over a slide: hover and pressed looks of buttons and
// texts with actions, actions handed out on a release over the object that
// was pressed, click-transparent objects, the Shift filter and check boxes.
#include <gtest/gtest.h>

#include "slides/objects/ZylButtonObject.h"
#include "slides/objects/ZylPointerRouting.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/slides/generators/ButtonThemeKit.h"
#include "tests/slides/objects/HostedSlideTest.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel {
namespace {

using namespace testing;

// A box the routing knows by its class name.
class TZylCheckBox : public TZylBox {
public:
  using TZylBox::TZylBox;
};

TSlideObjectFactory gPreviousFactory;

// Boxes with "CheckBox" set become check boxes.
TZylObject* CreateWithCheckBoxes(uint8_t kind, TZylObject* parent, TZylObjectProps* props) {
  if (kind == kKindBox && IniGetBool(props->FindKey(u"CheckBox"), false)) return new TZylCheckBox(parent, props);
  return gPreviousFactory(kind, parent, props);
}

// The button covers x 854 .. 1066 around the centre, the box 516 .. 732
// and the text 1162 .. 1391, all at y 432 .. 648 or within.
constexpr float kCenterX = 960, kCenterY = 540;
constexpr float kBoxX = 600;
constexpr float kTextX = 1280;
constexpr float kEmptyX = 1500;

class ZylPointerRoutingTest : public HostedSlideTest {
protected:
  ZylPointerRoutingTest() : HostedSlideTest(u"/themes/") {}
  void SetUp() override {
    gPreviousFactory = InstallHook(SlideObjectFactory, TSlideObjectFactory::Of<&CreateWithCheckBoxes>());
    HostedSlideTest::SetUp();
    AddTheme(*fAccessor, u"/themes/", u"Test");
  }
  void TearDown() override {
    HostedSlideTest::TearDown();
    SlideObjectFactory = gPreviousFactory;
  }

  // A button in the middle with a caption, a box on the left and a text on
  // the right, each with the action given.
  void Load(const std::string& buttonAction, const std::string& boxAction = "nextslide",
            const std::string& textAction = "prevslide", std::vector<TBlockText> extra = {}) {
    TBlockText button =
        Object("Button", 1).Key("Theme", "Test").Add(KeyPoint("0").Key("ScaleX", "10").Key("ScaleY", "10"));
    button.Add(Object("Text", 11).Key("Text", "Go").Add(KeyPoint("0").Key("ScaleX", "80").Key("ScaleY", "80")));
    if (!buttonAction.empty()) button.Key("Action", buttonAction);
    TBlockText box = Object("Box", 2).Key("Size", "200,200").Add(
        KeyPoint("0").Key("Position", "-35,0").Key("ScaleX", "20").Key("ScaleY", "20"));
    if (!boxAction.empty()) box.Key("Action", boxAction);
    TBlockText text = Object("Text", 3).Key("Text", "More").Add(
        KeyPoint("0").Key("Position", "33,0").Key("ScaleX", "10").Key("ScaleY", "10"));
    if (!textAction.empty()) text.Key("Action", textAction);
    TSlideDocumentText document;
    document.Objects = {button, box, text};
    for (TBlockText& block : extra) document.Objects.push_back(std::move(block));
    LoadDocument(document);
  }
  TZylButton* Button() { return dynamic_cast<TZylButton*>(fSlide->GetChild(0)); }
  TZylObject* Box() { return fSlide->GetChild(1); }
  TZylText* Text() { return dynamic_cast<TZylText*>(fSlide->GetChild(2)); }

  TZylObject* Event(float x, uint8_t kind, uint8_t shift = 0, int32_t button = kMainPointerButton,
                    bool enabled = true) {
    return HandlePointerEvent(fSlide.Get(), shift, x, kCenterY, button, kind, fAction, enabled);
  }

  TZylActionInfo fAction;
};

TEST_F(ZylPointerRoutingTest, TheSlideIsLaidOutAsTheTestsAssume) {
  Load("nextslide");
  TFloatPoint at{0, 0};
  EXPECT_EQ(fSlide->FindObjectAt(at, THitFilter::Of<&AcceptsClicks>(), kCenterX, kCenterY), Button());
  EXPECT_EQ(fSlide->FindObjectAt(at, THitFilter::Of<&AcceptsClicks>(), kBoxX, kCenterY), Box());
  EXPECT_EQ(fSlide->FindObjectAt(at, THitFilter::Of<&AcceptsClicks>(), kTextX, kCenterY), Text());
  EXPECT_EQ(fSlide->FindObjectAt(at, THitFilter::Of<&AcceptsClicks>(), kEmptyX, kCenterY), nullptr);
  // The caption lies over the button but lets clicks through.
  EXPECT_EQ(fSlide->FindObjectAt(at, THitFilter(), kCenterX, kCenterY), Button()->Caption());
}

TEST_F(ZylPointerRoutingTest, ButtonsShowHoverAndPressedLooksAndActOnRelease) {
  Load("gotoslide(4)");
  TZylButton* button = Button();
  TZylText* caption = button->Caption();

  EXPECT_EQ(Event(kCenterX, kPointerMove), button);
  EXPECT_EQ(button->State, TZylButton::kStateHover);
  EXPECT_EQ(caption->ColorState, TZylText::kStateHover);
  EXPECT_EQ(button->Picture()->Params().Name, button->PictureName(TZylButton::kStateHover));
  EXPECT_FALSE(fAction.HasAction());

  // Moving with the main button held shows the pressed look.
  Event(kCenterX, kPointerMove, kShiftMainButtonHeld);
  EXPECT_EQ(button->State, TZylButton::kStatePressed);
  EXPECT_EQ(button->Picture()->Params().Name, button->PictureName(TZylButton::kStatePressed));

  Event(kCenterX, kPointerPress);
  EXPECT_EQ(button->State, TZylButton::kStatePressed);
  EXPECT_TRUE(button->Pressed);
  EXPECT_FALSE(fAction.HasAction());
  Event(kCenterX, kPointerRelease);
  EXPECT_EQ(button->State, TZylButton::kStateHover);
  EXPECT_FALSE(button->Pressed);
  EXPECT_EQ(fAction.Command, kActionGotoSlide);
  EXPECT_EQ(fAction.Param, 4);

  // Leaving puts everything back.
  EXPECT_EQ(Event(kEmptyX, kPointerMove), nullptr);
  EXPECT_EQ(button->State, TZylButton::kStateNormal);
  EXPECT_EQ(caption->ColorState, TZylText::kStateNormal);
  EXPECT_FALSE(fAction.HasAction());
}

TEST_F(ZylPointerRoutingTest, AReleaseOverAButtonPressedElsewhereGivesNoAction) {
  Load("nextslide", "");
  Event(kBoxX, kPointerPress);  // the box has no action
  Event(kCenterX, kPointerRelease);
  EXPECT_FALSE(fAction.HasAction());
  EXPECT_EQ(Button()->State, TZylButton::kStateHover);
  // Other buttons than the main one neither press nor act.
  Event(kCenterX, kPointerPress, 0, 2);
  EXPECT_EQ(Button()->State, TZylButton::kStateNormal);
  EXPECT_FALSE(Button()->Pressed);
  Event(kCenterX, kPointerRelease);
  EXPECT_FALSE(fAction.HasAction());
}

TEST_F(ZylPointerRoutingTest, OtherShiftBitsAndDisabledRoutingRouteNothing) {
  Load("nextslide");
  Event(kCenterX, kPointerMove);
  ASSERT_EQ(Button()->State, TZylButton::kStateHover);
  for (uint8_t shift : {uint8_t{1}, uint8_t{17}, uint8_t{32}}) {
    EXPECT_EQ(Event(kCenterX, kPointerPress, shift), nullptr);
    EXPECT_EQ(Button()->State, TZylButton::kStateNormal);
    EXPECT_FALSE(Button()->Pressed);
  }
  Event(kTextX, kPointerMove);
  ASSERT_EQ(Text()->ColorState, TZylText::kStateHover);
  EXPECT_EQ(Event(kCenterX, kPointerPress, 0, kMainPointerButton, false), nullptr);
  EXPECT_EQ(Text()->ColorState, TZylText::kStateNormal);
  TZylActionInfo action;
  EXPECT_EQ(HandlePointerEvent(nullptr, 0, kCenterX, kCenterY, 1, kPointerMove, action, true), nullptr);
}

TEST_F(ZylPointerRoutingTest, ClickTransparentObjectsLetTheEventThrough) {
  // A picture-less box over the whole slide that clicks pass.
  Load("nextslide", "nextslide", "prevslide",
       {Object("Box", 9).Key("Size", "1920,1080").Key("TranspForClick", "1").Key("Action", "exit")});
  EXPECT_EQ(Event(kCenterX, kPointerPress), Button());
  EXPECT_EQ(Event(kCenterX, kPointerRelease), Button());
  EXPECT_EQ(fAction.Command, kActionNextSlide);
  EXPECT_EQ(Event(kEmptyX, kPointerMove), nullptr);
  EXPECT_FALSE(AcceptsClicks(fSlide->GetChild(3)));
  EXPECT_TRUE(AcceptsClicks(Box()));
}

TEST_F(ZylPointerRoutingTest, TextsWithActionsChangeTheirColourState) {
  Load("", "nextslide", "prevslide");
  Event(kTextX, kPointerMove);
  EXPECT_EQ(Text()->ColorState, TZylText::kStateHover);
  Event(kTextX, kPointerPress);
  EXPECT_EQ(Text()->ColorState, TZylText::kStateClick);
  Event(kTextX, kPointerRelease);
  EXPECT_EQ(Text()->ColorState, TZylText::kStateHover);
  EXPECT_EQ(fAction.Command, kActionPrevSlide);

  // A button without an action is any other object: no look, and its
  // release hands out its (empty) action.
  Event(kCenterX, kPointerMove);
  EXPECT_EQ(Button()->State, TZylButton::kStateNormal);
  Event(kCenterX, kPointerPress);
  EXPECT_TRUE(Button()->Pressed);
  EXPECT_EQ(Button()->State, TZylButton::kStateNormal);
  Event(kCenterX, kPointerRelease);
  EXPECT_FALSE(Button()->Pressed);
  EXPECT_FALSE(fAction.HasAction());

  // A plain object with an action acts on press and release.
  Event(kBoxX, kPointerPress);
  EXPECT_TRUE(Box()->Pressed);
  Event(kBoxX, kPointerRelease);
  EXPECT_EQ(fAction.Command, kActionNextSlide);
  EXPECT_FALSE(Box()->Pressed);
}

TEST_F(ZylPointerRoutingTest, TextsWithoutActionsActLikeAnyObject) {
  Load("nextslide", "", "");
  Event(kTextX, kPointerMove);
  EXPECT_EQ(Text()->ColorState, TZylText::kStateNormal);
  Event(kTextX, kPointerPress);
  EXPECT_EQ(Text()->ColorState, TZylText::kStateNormal);
  EXPECT_TRUE(Text()->Pressed);
  Event(kTextX, kPointerRelease);
  EXPECT_FALSE(Text()->Pressed);
  EXPECT_FALSE(fAction.HasAction());
}

TEST_F(ZylPointerRoutingTest, CheckBoxesArePressedByTheRelease) {
  Load("nextslide", "", "",
       {Object("Box", 8).Key("CheckBox", "1").Key("Size", "200,200").Key("Action", "nextslide").Add(
           KeyPoint("0").Key("Position", "-35,-35").Key("ScaleX", "20").Key("ScaleY", "20"))});
  TZylObject* check = fSlide->GetChild(3);
  ASSERT_EQ(check->ClassName(), "TZylCheckBox");
  // Above the plain box.
  const float x = 600, y = 300;
  TFloatPoint at{0, 0};
  ASSERT_EQ(fSlide->FindObjectAt(at, THitFilter::Of<&AcceptsClicks>(), x, y), check);
  HandlePointerEvent(fSlide.Get(), 0, x, y, 1, kPointerPress, fAction, true);
  EXPECT_FALSE(check->Pressed);
  HandlePointerEvent(fSlide.Get(), 0, x, y, 1, kPointerRelease, fAction, true);
  EXPECT_TRUE(check->Pressed);
  EXPECT_FALSE(fAction.HasAction());
}

}  // namespace
}  // namespace tamrel
