// Image objects: reading their keys, resolving and laying out the picture,
// sprite-sheet cells over time, drawing through the recording drawer, the
// colour lookup of tagged pictures and the picture look-ups.
#include <gtest/gtest.h>

#include <limits>

#include "imaging/color/kxColorProfile.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/slides/objects/HostedSlideTest.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel {
namespace {

using namespace testing;

bool SameRect(const TFloatRect& a, const TFloatRect& b) {
  // The fields are compared exactly, for rectangles whose values are expected to come out exact.
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}
bool SamePoint(TPoint a, TPoint b) { return a.X == b.X && a.Y == b.Y; }

// Records borders besides pictures.
class TBorderDrawer : public TTreeDrawer {
public:
  struct TBorderCall {
    TFloatPoint Pivot, Border;
    TFloatSize Size;
    TColor Color;
    float Opacity;
  };
  using TTreeDrawer::TTreeDrawer;
  void DrawBorder(T3DPoint, T3DVector, T3DVector, TFloatPoint pivot, TFloatPoint border, TFloatSize size,
                  TColor color, uint8_t, float opacity) override {
    Borders.push_back({pivot, border, size, color, opacity});
  }
  std::vector<TBorderCall> Borders;
};

class ZylImageTest : public HostedSlideTest {
protected:
  // Registers a solid grey picture under the name, so an image that asks for it at load finds it.
  void AddPicture(const UString& name, int32_t width, int32_t height, TPixelFormat* format = FormatA8R8G8B8) {
    fAccessor->Images[name] = MakeSolidPicture(width, height, format, 0xFF808080, name);
  }
  // A slide holding the blocks, at time 0.
  TZylSlide* Load(std::vector<TBlockText> objects, std::vector<std::string> mainLines = {}) {
    TSlideDocumentText text;
    text.Objects = std::move(objects);
    text.MainLines = std::move(mainLines);
    return LoadDocument(text);
  }
  TZylImage* Image(int32_t index = 0) { return dynamic_cast<TZylImage*>(fSlide->GetChild(index)); }
  // An image block of the picture.
  static TBlockText ImageBlock(const std::string& picture, int32_t guid = 1) {
    return Object("Image", guid).Key("ImageName", picture);
  }
  // An animated image block on "sheet.png". Columns, rows and intervals are always set, but an
  // empty count leaves AnimCount out. The interval text may list one value per cell.
  static TBlockText Sheet(const std::string& columns, const std::string& rows, const std::string& count,
                          const std::string& interval) {
    TBlockText block = ImageBlock("sheet.png").Key("AnimEnable", "1").Key("AnimColumns", columns);
    block.Key("AnimRows", rows).Key("AnimInterval", interval);
    if (!count.empty()) block.Key("AnimCount", count);
    return block;
  }
  int32_t FrameAt(double time) {
    // Sets the slide's time, then reads the cell the image shows.
    fSlide->SetTime(true, time);
    return Image()->CurrentFrame();
  }
};

TEST_F(ZylImageTest, FactoryMakesImagesOfBothKinds) {
  AddPicture(u"a.png", 40, 30);
  // Both type names must yield a TZylImage; a null from the cast would fail the assertions below.
  Load({ImageBlock("a.png", 1), Object("AniImage", 2).Key("ImageName", "a.png")});
  ASSERT_NE(Image(0), nullptr);
  ASSERT_NE(Image(1), nullptr);
  EXPECT_TRUE(SamePoint(Image(0)->GetContentSize(), {40, 30}));
}

TEST_F(ZylImageTest, ReadsFilteringAndBiasWithDefaults) {
  struct TCase {
    const char* Value;
    uint8_t Expected;
  };
  // A missing value, "Default" and "Trilinear" read as 2, "bilinear" as 1 and "NEAREST" as 0, so
  // the names are matched whatever their case.
  for (const TCase& c : {TCase{nullptr, 2}, TCase{"bilinear", 1}, TCase{"NEAREST", 0}, TCase{"Default", 2},
                         TCase{"Trilinear", 2}}) {
    TBlockText block = ImageBlock("a.png");
    if (c.Value) block.Key("Filtering", c.Value);
    Load({block});
    EXPECT_EQ(Image()->Filtering, c.Expected) << (c.Value ? c.Value : "(missing)");
    // A new object starts at -0.5; the missing key still reads as 0.
    EXPECT_EQ(Image()->MipLodBias, 0.0f);
    EXPECT_EQ(Image()->ImageIndex, TZylImage::kNoImageIndex);
    EXPECT_TRUE(Image()->Antialiased);
  }
}

TEST_F(ZylImageTest, IntervalsFillTheCount) {
  Load({Sheet("3", "1", "3", "200")});
  // A single interval is repeated for each cell. An empty one gives 100 per cell, so at 150 the
  // first cell's 100 has run out and cell 1 shows.
  EXPECT_EQ(Image()->Animation.AnimInterval, (std::vector<int32_t>{200, 200, 200}));
  Load({Sheet("3", "1", "3", "")});
  EXPECT_EQ(Image()->Animation.AnimInterval, (std::vector<int32_t>{100, 100, 100}));
  EXPECT_EQ(FrameAt(150), 1);
}

TEST_F(ZylImageTest, WithoutACountTheSheetStaysOnItsFirstCell) {
  AddPicture(u"sheet.gif|framesatlas", 300, 100);
  // With no count the sheet never leaves cell 0, whatever the time.
  Load({Sheet("3", "1", "", "100")});
  for (double t : {0.0, 150.0, 250.0, 5000.0}) EXPECT_EQ(FrameAt(t), 0) << t;
}

TEST_F(ZylImageTest, CellsFollowTheWalkOverPassesAndRepeats) {
  Load({Sheet("3", "1", "3", "100").Key("AnimOffset", "1000")});
  struct TCase {
    double Time;
    int32_t Cell;
  };
  // Before the offset the first cell; a boundary belongs to the earlier cell.
  for (const TCase& c : {TCase{0, 0}, TCase{999, 0}, TCase{1100, 0}, TCase{1100.5, 1}, TCase{1250, 2},
                         TCase{1300, 2}, TCase{1300.5, 0}, TCase{1600, 2}, TCase{1600.5, 0},
                         TCase{1000 + 3e11 + 150, 1}})
    EXPECT_EQ(FrameAt(c.Time), c.Cell) << c.Time;

  // With AnimRepCount 2 the passes run from 0 to 300 and from 300 to 600, so 350 is cell 0 of the
  // second pass. After 600 the image holds the last cell.
  Load({Sheet("3", "1", "3", "100").Key("AnimRepCount", "2")});
  EXPECT_EQ(FrameAt(350), 0);  // second pass
  EXPECT_EQ(FrameAt(600), 2);
  EXPECT_EQ(FrameAt(601), 2);  // stopped on the last cell
  EXPECT_EQ(FrameAt(1e9), 2);
}

// Uneven intervals, zeros and a negative one: taking whole passes off at
// once gives the cell the frame-by-frame walk gives.
TEST_F(ZylImageTest, PassSkippingMatchesTheWalk) {
  const std::vector<int32_t> intervals{30, 0, -10, 50, 0, 20};
  Load({Sheet("3", "2", "6", "30,0,-10,50,0,20")});
  ASSERT_EQ(Image()->Animation.AnimInterval, intervals);
  // The walk advances a cell while the time is past the current cell's end. A zero interval is
  // passed straight over, and the −10 pulls the end back. Because a pass sums to 30 + 0 − 10 + 50
  // + 0 + 20 = 90 > 0, the loop always ends.
  const auto walk = [&](double t) {
    int32_t frame = 0;
    double end = intervals[0];
    while (t > end) {
      frame = frame == 5 ? 0 : frame + 1;
      end += intervals[static_cast<size_t>(frame)];
    }
    return frame;
  };
  for (double t = 0; t < 1000; t += 2.5) ASSERT_EQ(FrameAt(t), walk(t)) << t;
}

TEST_F(ZylImageTest, UnsafeGridValuesReadSafely) {
  AddPicture(u"sheet.gif|framesatlas", 300, 100);
  // Columns 0 and rows −4 read as 1, and then the count is held to that 1 x 1 grid. Time passing
  // keeps cell 0, and the image still draws once.
  Load({Sheet("0", "-4", "2147483647", "50")});
  const TZylImage* image = Image();
  EXPECT_EQ(image->Animation.AnimColumns, 1);
  EXPECT_EQ(image->Animation.AnimRows, 1);
  EXPECT_EQ(image->Animation.AnimCount, 1);
  EXPECT_EQ(FrameAt(500), 0);
  TBorderDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Images.size(), 1u);

  // A 1000 x 1000 grid would give far more cells than kMaxAnimCells, so the count stops there and
  // the interval list has one entry per kept cell. At 125 with intervals of 50, the time is past
  // 100, so cell 2 shows.
  Load({Sheet("1000", "1000", "2147483647", "50")});
  EXPECT_EQ(Image()->Animation.AnimCount, TZylImage::kMaxAnimCells);
  EXPECT_EQ(Image()->Animation.AnimInterval.size(), static_cast<size_t>(TZylImage::kMaxAnimCells));
  EXPECT_EQ(FrameAt(125), 2);
}

TEST_F(ZylImageTest, ResolvesTheNamesOfSheetsAndMasks) {
  struct TCase {
    TBlockText Block;
    const char16_t* Requested;
  };
  const TCase cases[] = {
      {Sheet("2", "1", "2", "100"), u"sheet.gif|framesatlas"},
      {ImageBlock("anim.gif").Key("AnimEnable", "1").Key("AnimColumns", "2"), u"anim.gif"},
      {ImageBlock("anim.GIF").Key("AnimEnable", "1").Key("AnimColumns", "2"), u"anim.gif|framesatlas"},
      {ImageBlock("logo.png").Key("RestoreAlpha", "1"), u"Mask: logo.png"},
      {ImageBlock("logo.png"), u"logo.png"},
  };
  // Requested is cleared per case so that each check sees only that load's requests. The resolved
  // ResourceName must also be among the names asked of the accessor. RestoreAlpha asks for a
  // "Mask: " name.
  for (const TCase& c : cases) {
    fAccessor->Requested.clear();
    Load({c.Block});
    EXPECT_EQ(Image()->ResourceName(), UString(c.Requested));
    EXPECT_NE(std::find(fAccessor->Requested.begin(), fAccessor->Requested.end(), UString(c.Requested)),
              fAccessor->Requested.end());
  }
}

TEST_F(ZylImageTest, MaskPicturesTellTheDrawer) {
  fAccessor->Images[u"Mask: logo.png"] = MakeSolidPicture(20, 20, FormatA8R8G8B8, 0xFFFFFFFF, u"Mask: logo.png");
  Load({ImageBlock("logo.png").Key("RestoreAlpha", "1")});
  TBorderDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Images.size(), 1u);
  // Drawing a mask picture sets MapKind 1 in the image call.
  EXPECT_EQ(drawer.Images[0].Params.MapKind, 1);
  EXPECT_EQ(drawer.Images[0].Params.Premultiplied, 1);  // the picture has alpha
}

TEST_F(ZylImageTest, BorderWidensTheContent) {
  AddPicture(u"p.jpg", 1000, 600, FormatR8G8B8);
  Load({ImageBlock("p.jpg").Key("EnableBorder", "1")});
  TZylImage* image = Image();
  // The border is 1.5 % of 600 rows, which is 9. The content grows by 2 × 9 to 1018 x 618, and the
  // object's size follows.
  EXPECT_EQ(image->BorderOffset.X, 9);
  EXPECT_EQ(image->ContentSize.Width, 1018);
  EXPECT_EQ(image->ContentSize.Height, 618);
  EXPECT_EQ(image->Size.Width, 1018);
}

TEST_F(ZylImageTest, CropBeyondTheWholeFallsBackToThePicture) {
  AddPicture(u"p.jpg", 1000, 600, FormatR8G8B8);
  // As the next test shows, CropRect is left, top, right and bottom as percentages. A left of 60
  // and a right of 50 overlap, and fewer than four values are also rejected; both cases keep the
  // whole picture as ContentRect.
  Load({ImageBlock("p.jpg").Key("EnableCrop", "1").Key("CropRect", "60,0,50,0")});
  const TFloatRect whole{0, 0, 1000, 600};
  EXPECT_TRUE(SameRect(Image()->ContentRect, whole));
  Load({ImageBlock("p.jpg").Key("EnableCrop", "1").Key("CropRect", "10,20")});  // three values missing
  EXPECT_TRUE(SameRect(Image()->ContentRect, whole));
}

// A cropped picture with a border: the source rectangle is the crop, and
// the pivot puts its top-left corner just inside the border.
TEST_F(ZylImageTest, DrawsACroppedBorderedPicture) {
  AddPicture(u"p.jpg", 1000, 600, FormatR8G8B8);
  Load({ImageBlock("p.jpg")
            .Key("EnableBorder", "1")
            .Key("BorderColor", "#FF00FF")
            .Key("EnableCrop", "1")
            .Key("CropRect", "10,0,10,50")});
  TZylImage* image = Image();
  TBorderDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Images.size(), 1u);
  ASSERT_EQ(drawer.Borders.size(), 1u);
  const TRecordingDrawer::TImageCall& call = drawer.Images[0];
  // A left of 10 % of 1000 gives 100, a right of 10 % gives 900, and a bottom of 50 % of 600 gives
  // 300.
  const TFloatRect crop{100, 0, 900, 300};
  EXPECT_TRUE(SameRect(call.Params.Crop, crop));
  // Border 1.5 % of the uncropped 600 rows.
  EXPECT_FLOAT_EQ(image->BorderOffset.X, 9);
  // sx and sy scale content units to object units. The image call's axes carry them, so the pivot
  // is in picture pixels: the crop's left edge minus the border-shifted origin divided by sx.
  const float sx = image->Size.Width / image->ContentSize.Width;
  const float sy = image->Size.Height / image->ContentSize.Height;
  EXPECT_FLOAT_EQ(call.XAxis.X, image->Basis.AxisX.X * sx);
  EXPECT_FLOAT_EQ(call.YAxis.Y, image->Basis.AxisY.Y * sy);
  EXPECT_FLOAT_EQ(call.Pivot.X, 100 - (image->RectOrigin.X + 9) / sx);
  EXPECT_FLOAT_EQ(call.Pivot.Y, 0 - (image->RectOrigin.Y + 9) / sy);
  // The crop's corner lands on the object's rectangle moved in by the border.
  const float landedX = (crop.Left - call.Pivot.X) * sx;
  EXPECT_NEAR(landedX, image->RectOrigin.X + 9, 1e-3);
  // The image call carries the border colour as ItemValue, and the border call gets the same
  // 9-pixel width and the negated rectangle origin as its pivot.
  EXPECT_EQ(call.Params.ItemValue, static_cast<int32_t>(image->BorderColorOut));
  EXPECT_EQ(drawer.Borders[0].Pivot.X, -image->RectOrigin.X);
  EXPECT_EQ(drawer.Borders[0].Border.X, 9);
  EXPECT_EQ(call.Params.Perspective, 1);
  EXPECT_EQ(call.Params.UseTint, 1);
}

TEST_F(ZylImageTest, DrawsASpriteCell) {
  AddPicture(u"sheet.gif|framesatlas", 200, 100);
  Load({Sheet("2", "2", "4", "100").Key("EnableBorder", "1")});
  // With intervals of 100, time 350 falls in cell 3, and on a 2 x 2 grid cell 3 is column 1 of row
  // 1. Each cell of the 200 x 100 sheet is 100 x 50, which becomes the object's size.
  fSlide->SetTime(true, 350);  // cell 3: column 1, row 1
  TZylImage* image = Image();
  EXPECT_EQ(image->Size.Width, 100);
  EXPECT_EQ(image->Size.Height, 50);
  TBorderDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Images.size(), 1u);
  EXPECT_TRUE(drawer.Borders.empty());  // sheets have no border
  const TRecordingDrawer::TImageCall& call = drawer.Images[0];
  const TFloatRect shifted{100 + 3, 50 + 3, 200 + 3, 100 + 3};
  EXPECT_TRUE(SameRect(call.Params.Crop, shifted));
  EXPECT_FLOAT_EQ(call.Pivot.X, 100 - image->RectOrigin.X);
  EXPECT_FLOAT_EQ(call.Pivot.Y, 50 - image->RectOrigin.Y);
  EXPECT_FLOAT_EQ(call.XAxis.X, image->Basis.AxisX.X);
  // Sprite-sheet calls carry the grid, turn perspective off and send −1 as ItemValue instead of a
  // border colour.
  EXPECT_EQ(call.Params.SpriteSheet, 1);
  EXPECT_EQ(call.Params.Columns, 2);
  EXPECT_EQ(call.Params.Rows, 2);
  EXPECT_EQ(call.Params.Perspective, 0);
  EXPECT_EQ(call.Params.ItemValue, -1);
  EXPECT_EQ(image->FrameIndex, 3);
}

TEST_F(ZylImageTest, ZeroOpacityDrawsNothing) {
  AddPicture(u"p.jpg", 100, 60);
  // The image has a border and a shadow and its key frame sets Opacity 0.
  Load({ImageBlock("p.jpg").Key("EnableBorder", "1").Key("ShadowEnable", "1").Add(KeyPoint("0").Key("Opacity", "0"))});
  ASSERT_EQ(Image()->GetOpacity(), 0);
  TBorderDrawer drawer;
  fSlide->Draw(&drawer);
  // At zero opacity neither the picture nor its border is drawn.
  EXPECT_TRUE(drawer.Images.empty());
  EXPECT_TRUE(drawer.Borders.empty());
}

TEST_F(ZylImageTest, ShadowIsPreparedAndDrawnUnderThePicture) {
  AddPicture(u"p.png", 100, 60);
  Load({ImageBlock("p.png").Key("ShadowEnable", "1")});
  TZylImage* image = Image();
  // The shadow is built during loading, and JustLoaded is already cleared.
  ASSERT_TRUE(image->PreparedShadow);
  EXPECT_FALSE(image->JustLoaded);
  ShadowGenerator2::TShadow* first = image->PreparedShadow.Get();
  fSlide->CalcGeometry(true);
  // Recomputing with the same parameters keeps the same shadow object.
  EXPECT_EQ(image->PreparedShadow.Get(), first);  // same parameters: kept
  TBorderDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_GE(drawer.Images.size(), 2u);
  // The picture is the last image recorded, so the shadow drawn before it lies underneath.
  EXPECT_EQ(drawer.Images.back().Image, image->Picture());
}

TEST_F(ZylImageTest, MissingPictureDrawsNothingAndIsRetried) {
  Load({ImageBlock("later.png").Key("ShadowEnable", "1")});
  TZylImage* image = Image();
  // The picture is not registered yet, so the content size is 0 x 0, no shadow is prepared and
  // nothing is drawn.
  EXPECT_EQ(image->Picture(), nullptr);
  EXPECT_TRUE(SamePoint(image->GetContentSize(), {0, 0}));
  EXPECT_FALSE(image->PreparedShadow);
  TBorderDrawer drawer;
  fSlide->Draw(&drawer);
  EXPECT_TRUE(drawer.Images.empty());
  AddPicture(u"later.png", 64, 32);
  // Once the picture exists, a geometry pass loads it again and the content size follows it.
  fSlide->CalcGeometry(true);
  ASSERT_NE(image->Picture(), nullptr);
  EXPECT_TRUE(SamePoint(image->GetContentSize(), {64, 32}));
}

TEST_F(ZylImageTest, PreviousPictureStaysUntilTheNextIsInPlace) {
  AddPicture(u"a.png", 10, 10);
  AddPicture(u"b.png", 20, 10);
  Load({ImageBlock("a.png")});
  TZylImage* image = Image();
  TImage* first = image->Picture();
  ASSERT_NE(first, nullptr);
  // Changing the name drops the current picture at once and marks the image changed, but keeps the
  // old one as PreviousPicture until LoadImage puts the new one in place.
  image->SetImageName(u"b.png");
  EXPECT_EQ(image->Picture(), nullptr);
  EXPECT_EQ(image->PreviousPicture(), first);
  EXPECT_TRUE(image->Changed);
  image->LoadImage();
  EXPECT_EQ(image->PreviousPicture(), nullptr);
  EXPECT_TRUE(SamePoint(image->PictureSize, {20, 10}));
  // Turning the sheet on changes the name as well.
  TImageAnimationParams anim = image->Animation;
  anim.AnimEnable = true;
  // Turning the sheet on changes the resource name, so the picture is dropped again.
  image->SetAnimationParams(anim);
  EXPECT_EQ(image->Picture(), nullptr);
}

TEST_F(ZylImageTest, MarksItsTextureAtItsLevel) {
  AddPicture(u"p.png", 100, 60);
  Load({ImageBlock("p.png")});
  TBorderDrawer drawer;
  // The first preparation marks one texture and records the level it was marked at.
  fSlide->PrepareTextures(&drawer);
  ASSERT_EQ(drawer.Marked.size(), 1u);
  EXPECT_EQ(Image()->MarkedLevel, Image()->SizeLevel);
  // Even with Ready false on the drawer, a second pass at an unchanged level marks nothing.
  drawer.Ready = false;
  drawer.Marked.clear();
  fSlide->PrepareTextures(&drawer);
  EXPECT_TRUE(drawer.Marked.empty());
}

TEST_F(ZylImageTest, PictureLookUpsAnswerPlainImagesWithAnIndex) {
  AddPicture(u"main.jpg", 30, 20);
  AddPicture(u"other.jpg", 40, 20);
  // The first block has no index. The main picture is the one with ImageIndex 0, and an index
  // look-up finds 7; 8 is held by no image, so it finds nothing.
  Load({ImageBlock("other.jpg", 1), ImageBlock("main.jpg", 2).Key("ImageIndex", "0"),
        ImageBlock("other.jpg", 3).Key("ImageIndex", "7")});
  UString name;
  TPoint size{0, 0};
  EXPECT_EQ(FindMainPictureHook(fSlide.Get(), name, size), Image(1));
  EXPECT_EQ(name, u"main.jpg");
  EXPECT_TRUE(SamePoint(size, {30, 20}));
  EXPECT_EQ(FindPictureByIndexHook(fSlide.Get(), 7, name, size), Image(2));
  EXPECT_EQ(FindPictureByIndexHook(fSlide.Get(), 8, name, size), nullptr);
}

// An inverting transform: any picture with a profile needs one.
struct TRedInvert : TColorTransform {
  TRedInvert() : TColorTransform(nullptr, nullptr) {}
  void Apply(TBitmap* bitmap) override {
    auto* sys = static_cast<TSysBitmap*>(bitmap);
    for (int32_t y = 0; y < sys->Height(); ++y)
      for (int32_t x = 0; x < sys->Width(); ++x) sys->Row24(y)[x].R = static_cast<uint8_t>(255 - sys->Row24(y)[x].R);
  }
};
TRef<TColorTransform> MakeRedInvert(TColorProfile*, TColorProfile*) { return MakeRef<TRedInvert>(); }

TEST_F(ZylImageTest, TaggedPictureGetsAColourLookup) {
  // The previous hook is saved and put back at the end, after fSlide is reset, so the slide is
  // released while the test's hook is still installed.
  const TGetColorTransformFunc saved = InstallHook(GetColorTransformHook, TGetColorTransformFunc::Of<&MakeRedInvert>());
  AddPicture(u"tagged.jpg", 64, 64, FormatR8G8B8);
  // A reference is taken on the shared profile before it is handed to the picture's store.
  TRefObject::AddReference(ProfileAdobeRGB);
  fAccessor->Images[u"tagged.jpg"]->Store()->SetColorProfile(ProfileAdobeRGB);
  // The main line turns colour management on for the show. Only with it on does the tagged picture
  // get a 32 x 1024 lookup in the picture's 24-bit format.
  Load({ImageBlock("tagged.jpg")}, {"ColorManagement=1"});
  TSysBitmap* lookup = Image()->ColorLookup.Get();
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookup->Width(), 32);
  EXPECT_EQ(lookup->Height(), 1024);
  EXPECT_EQ(lookup->PixelFormat(), FormatR8G8B8);
  EXPECT_EQ(lookup->Row24(0)[0].R, 255);  // the transform ran over the identity
  // The image's own colour grade is that lookup.
  EXPECT_EQ(Image()->OwnColorGrade(), lookup);
  // Without colour management for the show: no lookup.
  Load({ImageBlock("tagged.jpg")});
  EXPECT_EQ(Image()->ColorLookup.Get(), nullptr);
  fSlide.Reset();
  GetColorTransformHook = saved;
}

}  // namespace
}  // namespace tamrel
