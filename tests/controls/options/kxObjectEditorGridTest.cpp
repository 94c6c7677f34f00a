#include "controls/options/kxObjectEditorGrid.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "formats/objtext/kxIni.h"
#include "formats/options/kxFrameOptionsUtils.h"
#include "slides/keyframes/kxZylParams.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel {
namespace {

using namespace testing;

TEST(GridSettingsTest, DefaultsWithAndWithoutStore) {
  TGridSettings settings{};
  ReadGridSettings(settings, nullptr);
  EXPECT_EQ(settings.Cell, 50);
  EXPECT_EQ(settings.Color, 0xFFFFFF00u);
  EXPECT_EQ(settings.Color2, 0xFFFF8040u);
  EXPECT_EQ(settings.OffsetX, 0);
  EXPECT_EQ(settings.OffsetY, 0);
  EXPECT_TRUE(settings.Magnetism);
  EXPECT_TRUE(settings.SizeInPixels);
  EXPECT_EQ(settings.HorCellNumber, 10);
  EXPECT_EQ(settings.VertCellNumber, 10);

  auto store = MakeRef<TIniOptionsStore>(MakeRef<TIniFile>());
  TGridSettings read{};
  ReadGridSettings(read, store.Get());
  EXPECT_EQ(read.Color, 0xFF00FFFFu);  // cyan from a store without the key
  EXPECT_EQ(read.Color2, 0xFFFF8040u);
  EXPECT_EQ(read.Cell, 50);
  EXPECT_TRUE(read.Magnetism && read.SizeInPixels);
  EXPECT_EQ(read.HorCellNumber, 10);
}

TEST(GridSettingsTest, WriteAndReadBack) {
  auto store = MakeRef<TIniOptionsStore>(MakeRef<TIniFile>());
  TGridSettings written{12.5f, 0x80123456u, 0xFF00FF00u, 25, -12.5f, false, false, 0, -3};
  WriteGridSettings(store.Get(), written);
  EXPECT_EQ(store->ReadString(u":ObjectEditor:Grid_Color"), u"#123456,128");
  EXPECT_EQ(store->ReadString(u":ObjectEditor:Grid_Color2"), u"#00FF00");
  EXPECT_EQ(store->ReadString(u":ObjectEditor:Grid_Cell"), u"12.5");
  TGridSettings read{};
  ReadGridSettings(read, store.Get());
  EXPECT_EQ(read.Cell, 12.5f);
  EXPECT_EQ(read.Color, 0x80123456u);
  EXPECT_EQ(read.Color2, 0xFF00FF00u);
  EXPECT_EQ(read.OffsetX, 25);
  EXPECT_EQ(read.OffsetY, -12.5f);
  EXPECT_FALSE(read.Magnetism);
  EXPECT_FALSE(read.SizeInPixels);
  // Counts below 1 read 1.
  EXPECT_EQ(read.HorCellNumber, 1);
  EXPECT_EQ(read.VertCellNumber, 1);

  store->WriteString(u":ObjectEditor:Grid_Cell", u"wide");
  ReadGridSettings(read, store.Get());
  EXPECT_EQ(read.Cell, 0);
}

// A 1920 x 1080 slide whose one box (192 x 108 on the slide: its own size
// fitted into the slide and scaled to 10 %) sits at the position given.
class SnapObjectsTest : public ::testing::Test {
protected:
  TZylObject* LoadBox(const char* posMode, const std::string& position) {
    TSlideDocumentText text;
    text.Objects = {Object("Box", 1).Key("Size", "1920,1080").Key("PosMode", posMode).Add(
        KeyPoint("0").Key("Position", position).Key("ScaleX", "10").Key("ScaleY", "10"))};
    fDocument = std::make_unique<TSlideDocument>(text);
    fSlide = LoadSlide(*fDocument);
    fSlide->SetTime(true, 0);
    return fSlide->GetChild(0);
  }
  static TZylKeyFrame* KeyFrameOf(TZylObject* object) { return object->Props()->KeyFrames().At(0); }
  static TFloatPoint PositionOf(TZylKeyFrame* keyFrame) {
    float x = 0, y = 0;
    TZylKeyFrame::GetValue(keyFrame, kParamPosX, x);
    TZylKeyFrame::GetValue(keyFrame, kParamPosY, y);
    return {x, y};
  }
  bool Snap(TZylObject* object, bool grid, bool edges, const TGridSettings& settings) {
    TZylObject* const objects[] = {object};
    TZylKeyFrame* const keyFrames[] = {KeyFrameOf(object)};
    return SnapObjects(objects, keyFrames, grid, edges, settings);
  }

  // Cells of 120 x 108 (16 across, 10 down); vertical lines at 120 k + 0.5.
  TGridSettings fCounted{50, 0, 0, 0, 0, true, false, 16, 10};
  std::unique_ptr<TSlideDocument> fDocument;
  TRef<TZylSlide> fSlide;
};

TEST_F(SnapObjectsTest, GridOnlyMovesOntoTheNearestVerticalLine) {
  // Corners at x 836.5 (4 left of the line at 840.5) and 1028.5 (52 from
  // the next), y 486 and 594: 53.5 and 54.5 from the horizontal lines.
  TZylObject* box = LoadBox("Absolute", "-27.5,0");
  TFloatPoint corners[4];
  box->GetScreenCorners(corners, 0);
  ASSERT_FLOAT_EQ(corners[0].X, 836.5f);
  ASSERT_FLOAT_EQ(corners[0].Y, 486);
  ASSERT_TRUE(Snap(box, true, false, fCounted));
  const TFloatPoint moved = PositionOf(KeyFrameOf(box));
  EXPECT_NEAR(moved.X, -23.5, 1e-4);
  EXPECT_EQ(moved.Y, 0);
}

TEST_F(SnapObjectsTest, CellsSizedInPixelsAreSquareWhateverTheVerticalScale) {
  // Cells of 56: the vertical line at 840.5 pulls 4, the horizontal lines
  // (448.5, 504.5, 560.5, 616.5) 18.5 or more. Cells 28 high, from the
  // vertical scale, would pull 5.5 up instead.
  TZylObject* box = LoadBox("Absolute", "-27.5,0");
  fSlide->Props()->SetValue(kParamScaleY, fSlide->CurrentScaleX() / 2);
  TFloatPoint corners[4];
  box->GetScreenCorners(corners, 0);
  ASSERT_FLOAT_EQ(corners[0].Y, 486);
  TGridSettings pixels = fCounted;
  pixels.SizeInPixels = true;
  pixels.Cell = 56;
  ASSERT_TRUE(Snap(box, true, false, pixels));
  const TFloatPoint moved = PositionOf(KeyFrameOf(box));
  EXPECT_NEAR(moved.X, -23.5, 1e-4);
  EXPECT_EQ(moved.Y, 0);
}

TEST_F(SnapObjectsTest, PercentPositionsScaleTheMoveToTheParent) {
  // The same place in percent of half the slide: 9.6 units a percent.
  const double start = -27.5 / 9.6;
  TZylObject* box = LoadBox("Percent", std::to_string(start) + ",0");
  ASSERT_TRUE(Snap(box, true, false, fCounted));
  const TFloatPoint moved = PositionOf(KeyFrameOf(box));
  EXPECT_NEAR(moved.X, start + 4 * 200.0 / 1920, 1e-4);
  EXPECT_EQ(moved.Y, 0);
}

TEST_F(SnapObjectsTest, NothingMovesWithoutSwitchesOrOutOfReach) {
  TZylObject* box = LoadBox("Absolute", "-27.5,0");
  EXPECT_FALSE(Snap(box, false, false, fCounted));
  // Both axes beyond the distance: 20 cells of 96 put the nearest vertical
  // line 16.5 away, the horizontal ones 53.5.
  TGridSettings far = fCounted;
  far.HorCellNumber = 20;
  far.VertCellNumber = 10;
  EXPECT_FALSE(Snap(LoadBox("Absolute", "-16,0"), true, false, far));
  EXPECT_EQ(PositionOf(KeyFrameOf(fSlide->GetChild(0))).X, -16);
}

TEST_F(SnapObjectsTest, SlideEdgesPullWithinReach) {
  // Left edge at x 6 and top edge at y 3 from the slide's corner (0, 0).
  TZylObject* box = LoadBox("Absolute", "-858,-483");
  ASSERT_TRUE(Snap(box, false, true, fCounted));
  const TFloatPoint moved = PositionOf(KeyFrameOf(box));
  EXPECT_NEAR(moved.X, -864, 1e-3);
  EXPECT_NEAR(moved.Y, -486, 1e-3);
}

TEST_F(SnapObjectsTest, ReferenceOutsideASlideMovesNothing) {
  TZylObject* box = LoadBox("Absolute", "-27.5,0");
  TZylKeyFrame* keyFrame = KeyFrameOf(box);
  // A tree whose root is no slide.
  const auto rootProps = MakeRef<TZylObjectProps>(), props = MakeRef<TZylObjectProps>();
  auto orphanRoot = MakeRef<TZylObject>(nullptr, rootProps.Get());
  auto orphan = MakeRef<TZylObject>(orphanRoot.Get(), props.Get());
  TZylObject* const objects[] = {orphan.Get()};
  TZylKeyFrame* const keyFrames[] = {keyFrame};
  EXPECT_FALSE(SnapObjects(objects, keyFrames, true, true, fCounted));
  EXPECT_EQ(PositionOf(keyFrame).X, -27.5f);
  EXPECT_FALSE(SnapObjects({}, {}, true, true, fCounted));
}

}  // namespace
}  // namespace tamrel
