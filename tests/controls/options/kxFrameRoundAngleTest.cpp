/*
 * Tests for the round angle dial, its property and the exponential scale. The fixture puts a dial
 * at the origin of a child frame and points OnChange at Record, which counts the calls and keeps
 * the last angle. Send feeds a mouse event straight to the dial, pressing button 1 for downs and
 * ups and no button for moves. Angles are in radians from the positive x axis, with y growing
 * downwards, so a point below the centre lies at pi / 2.
 */
#include "controls/options/kxFrameRoundAngle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "formats/local/kxLocal.h"
#include "imaging/images/kxImage.h"
#include "tests/controls/popup/PopupTestKit.h"

namespace tamrel {
namespace {

constexpr double kPi = std::numbers::pi;

class RoundAngleTest : public PopupWindowTest {
protected:
  void SetUp() override {
    PopupWindowTest::SetUp();
    // Adopt takes over the reference that NewFrameRoundAngle hands back, so TearDown's Reset is
    // what releases the dial.
    dial = TRef<TFrameRoundAngle>::Adopt(NewFrameRoundAngle(owner->RootControl()->NewChildFrame()));
    dial->SetPosition(0, 0);
    // Record is static; binding it with this gives it the fixture back as its self argument.
    dial->OnChange = TAngleChangeProc::Of<&Record>(this);
  }
  void TearDown() override {
    dial.Reset();
    PopupWindowTest::TearDown();
  }
  static void Record(void* self, double angle) {
    auto* test = static_cast<RoundAngleTest*>(self);
    ++test->changes;
    test->lastAngle = angle;
  }
  void Send(uint8_t kind, int32_t x, int32_t y) {
    auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
    mouse->Kind = kind;
    // Moves carry no button; downs and ups carry button 1.
    mouse->Button = kind == kxDrawFrameUtils::kMouseMove ? 0 : 1;
    mouse->Pos = {x, y};
    dial->MouseEvent(mouse.Get());
  }
  // The centre in the dial's own coordinates, which is how Send's positions are taken.
  TPoint Centre() const { return {dial->Width() / 2, dial->Height() / 2}; }

  TRef<TFrameRoundAngle> dial;
  int32_t changes = 0;
  // Starts at -1, outside every angle the cases expect, so a missing callback shows up as a
  // mismatch.
  double lastAngle = -1;
};

TEST_F(RoundAngleTest, TakesTheRingSizeAndSharesTheRing) {
  ASSERT_NE(dial->DialImage(), nullptr);
  EXPECT_GT(dial->Width(), 0);
  EXPECT_EQ(dial->Width(), dial->DialImage()->Params().Size.X);
  auto second = TRef<TFrameRoundAngle>::Adopt(NewFrameRoundAngle(owner->RootControl()->NewChildFrame()));
  EXPECT_EQ(second->DialImage(), dial->DialImage()) << "one ring for the whole run";
  EXPECT_NE(second->NeedleImage(), dial->NeedleImage()) << "each dial has its own needle";
}

TEST_F(RoundAngleTest, PressPointsTheNeedleAtTheMouse) {
  struct Case {
    int32_t dx, dy;
    double angle;
  } cases[] = {{0, 10, kPi / 2}, {0, -10, 3 * kPi / 2}, {10, 0, 2 * kPi}, {-10, 0, kPi}, {10, 10, kPi / 4}};
  for (const Case& c : cases) {
    const TPoint centre = Centre();
    Send(kxDrawFrameUtils::kMouseDown, centre.X + c.dx, centre.Y + c.dy);
    EXPECT_NEAR(dial->Angle(), c.angle, 1e-9) << c.dx << "," << c.dy;
    EXPECT_NEAR(lastAngle, c.angle, 1e-9);
    Send(kxDrawFrameUtils::kMouseUp, centre.X + c.dx, centre.Y + c.dy);
  }
}

TEST_F(RoundAngleTest, DragOutsideTheRingUpdatesUntilTheRelease) {
  const TPoint centre = Centre();
  Send(kxDrawFrameUtils::kMouseDown, centre.X + 5, centre.Y);
  // During a drag a point far outside the ring still turns the needle: straight below the centre
  // gives pi / 2.
  Send(kxDrawFrameUtils::kMouseMove, centre.X, centre.Y + 500);
  EXPECT_TRUE(dial->Dragging());
  EXPECT_NEAR(dial->Angle(), kPi / 2, 1e-9);
  Send(kxDrawFrameUtils::kMouseUp, centre.X - 500, centre.Y);
  EXPECT_NEAR(dial->Angle(), kPi / 2, 1e-9) << "the release itself does not move the needle";
  const int32_t before = changes;
  // Once released, a move no longer reaches OnChange or the needle.
  Send(kxDrawFrameUtils::kMouseMove, centre.X, centre.Y - 10);
  EXPECT_EQ(changes, before) << "moves after the release change nothing";
  EXPECT_NEAR(dial->Angle(), kPi / 2, 1e-9);
}

TEST_F(RoundAngleTest, SetAngleCallsNothingAndRotatesTheNeedle) {
  dial->SetAngle(kPi / 2);
  // Only the mouse calls OnChange; SetAngle does not.
  EXPECT_EQ(changes, 0);
  const TDrawTransform& t = dial->NeedleTransform();
  // The bar's x axis points straight down; its origin half a thickness left of the ray.
  EXPECT_NEAR(t.Matrix.M11, 0, 1e-6);
  EXPECT_NEAR(t.Matrix.M12, 1, 1e-6);
  const double thickness = dial->NeedleImage()->Params().Size.Y;
  EXPECT_NEAR(t.Offset.X, dial->Width() * 0.5 + 0.5 * thickness, 1e-4);
  EXPECT_NEAR(t.Offset.Y, dial->Height() * 0.5, 1e-4);
}

TEST_F(RoundAngleTest, PropertyShowsTheDialWithoutValue) {
  TRef<TFrameOptionsList> list = NewFrameOptionsList(owner->RootControl());
  const int32_t columns[] = {12, 150};
  list->GetLineFormat(1)->AddColumns(columns, 2);
  // A value of "1" is given, yet the dial property keeps none of it.
  TOptionsProp* prop = list->AddLine(1)->AddProp(&NewRoundAngleProp, std::nullopt, UString(u"1"));
  list->Realign(0);
  auto* editor = dynamic_cast<TFrameRoundAngle*>(prop->Control());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(prop->GetValue(), u"") << "owners read the angle directly";
  EXPECT_FALSE(prop->HoldsValue());
  // The editor is at least as wide as the ring image and exactly as high.
  EXPECT_GE(editor->Width(), editor->DialImage()->Params().Size.X);
  EXPECT_EQ(editor->Height(), editor->DialImage()->Params().Size.Y);
  EXPECT_TRUE(editor->IsVisible());
  EXPECT_GE(prop->Height(), editor->Height()) << prop->GetPosition().Y;
}

TEST(ExpScaleTest, MapsPositionsOntoExponentialValuesAndBack) {
  TExpScale scale;
  // Init takes the curve, the smallest and largest value, and the number of positions; position 0
  // gives 0 and position 100 gives 1000, while the middle gives only about 24, far below a
  // straight line's 500.
  scale.Init(7.3890461584, 0, 1000, 100);
  EXPECT_NEAR(scale.PositionToValue(0), 0, 1e-9);
  EXPECT_NEAR(scale.PositionToValue(100), 1000, 1e-6);
  EXPECT_NEAR(scale.PositionToValue(50), 24.26, 0.01);
  // Converting a position to a value and back returns the same position across the whole range.
  for (double x : {0.0, 1.0, 12.5, 50.0, 99.0, 100.0}) EXPECT_NEAR(scale.ValueToPosition(scale.PositionToValue(x)), x, 1e-9);
  // Above MaxValue the position lies beyond the range, finite.
  EXPECT_TRUE(std::isfinite(scale.ValueToPosition(1500)));
  EXPECT_GT(scale.ValueToPosition(1500), 100);

  TExpScale sizes;
  sizes.Init(2.71828, 0, 100, 100);
  EXPECT_NEAR(sizes.PositionToValue(100), 100, 1e-9);
  // These decimal counts are the ones Init chooses by itself for this range.
  EXPECT_EQ(sizes.ValueDecimals, 1);
  EXPECT_EQ(sizes.PositionDecimals, 7);
}

TEST(ExpScaleTest, TextsConvertWithDefaultsForMalformedInput) {
  const char16_t saved = DecimalSeparator();
  // Only EXPECT checks follow, so the restore of the separator at the end always runs.
  SetDecimalSeparator(u',');
  TExpScale scale;
  scale.Init(7.3890461584, 10, 1000, 100);
  EXPECT_EQ(scale.PositionTextToValueText(u"100"), u"1000");
  EXPECT_EQ(scale.PositionTextToValueText(u"50"), FloatToTextSep(1, u',', scale.PositionToValue(50)));
  // "abc" counts as position 0, whose value is the minimum 10.
  EXPECT_EQ(scale.PositionTextToValueText(u"abc"), u"10") << "the value of position 0";
  EXPECT_EQ(scale.ValueTextToPositionText(u"abc"), u"0");
  EXPECT_EQ(scale.ValueTextToPositionText(u"1000"), u"100");
  scale.SetDecimals(2, 3);
  // The value text "24,5" is read with the locale's comma; the position text is written with a
  // point and the three position decimals set just before.
  EXPECT_EQ(scale.ValueTextToPositionText(u"24,5"), FloatToTextSep(3, u'.', scale.ValueToPosition(24.5)));
  SetDecimalSeparator(saved);
}

// Values below MinValue and empty ranges would give "nan" in the edits.
TEST(ExpScaleTest, ValuesBelowTheMinimumAndEmptyRangesStayFinite) {
  TExpScale scale;
  scale.Init(7.3890461584, 0, 1000, 100);
  EXPECT_EQ(scale.ValueToPosition(-5), 0);
  EXPECT_EQ(scale.ValueTextToPositionText(u"-5"), u"0");
  struct Case {
    double curve, minValue, maxValue, range;
  } degenerate[] = {{7.39, 5, 5, 100}, {7.39, 0, 1000, 0}, {0, 0, 1000, 100}};
  for (const Case& c : degenerate) {
    TExpScale s;
    s.Init(c.curve, c.minValue, c.maxValue, c.range);
    EXPECT_EQ(s.PositionToValue(50), c.minValue);
    EXPECT_EQ(s.ValueToPosition(500), 0);
    // Separator 0 is passed here, so the expected text depends on no locale.
    EXPECT_EQ(s.PositionTextToValueText(u"50"), FloatToTextSep(1, 0, c.minValue));
    EXPECT_EQ(s.ValueTextToPositionText(u"500"), u"0");
  }
}

}  // namespace
}  // namespace tamrel
