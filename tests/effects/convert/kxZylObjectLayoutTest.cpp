// Pixel sizes, path repair, and the layout and button-scale steps of old
// slides, on sections written here with pictures and button themes in a
// temporary folder.
#include "effects/convert/kxZylObjectLayout.h"

#include <gtest/gtest.h>

#include <string>

#include "effects/convert/ZylProjectConverter1.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/TestFolder.h"
#include "tests/effects/convert/ConvertTestKit.h"

namespace tamrel {
namespace {

using converttest::ObjectAt;
using converttest::Section;
using converttest::U;
using converttest::Value;
using converttest::WritePngHeader;

// A project at <folder>/New/Show/x.zyl whose button themes lie in
// <folder>/Buttons/.
class ObjectLayoutTest : public TestFolder {
protected:
  // Creates the project folder New/Show and the aqua theme folder before the converter is built on
  // New/Show/x.zyl; ButtonsPath points it at Buttons/, where each theme's btn.ini is looked for in
  // a folder named after the theme.
  void SetUp() override {
    TestFolder::SetUp();
    std::filesystem::create_directories(Native("New/Show"));
    std::filesystem::create_directories(Native("Buttons/aqua"));
    fConverter = MakeRef<TZylConverter1>(nullptr, Path("New/Show/x.zyl"), 448);
    fConverter->ButtonsPath = Path("Buttons/");
  }

  // Writes Buttons/<theme>/btn.ini with a 10 by 10 LeftTop part and the given RightBottom entry;
  // the expectations read the last number of "rb,0,0,80,40" as the theme height 40, while
  // "rb,0,0,80" yields no height.
  void WriteTheme(const std::string& theme, const std::string& rightBottom) {
    std::filesystem::create_directories(Native("Buttons/" + theme));
    MakeFile("Buttons/" + theme + "/btn.ini", "[NormalState]\nLeftTop=lt,0,0,10,10\nRightBottom=" + rightBottom + "\n");
  }

  // Shared by every test of the fixture; the size and layout helpers resolve files against its
  // project path, and the layout step sets FixedSizeNeeded on it.
  TRef<TZylConverter1> fConverter;
};

// A drive letter becomes a leading folder and backslashes become slashes, so "C:\Media\a.jpg"
// turns into "/C/Media/a.jpg"; paths without a drive keep their form, relative ones stay relative
// and an empty path stays empty.
TEST(NormalizeFilePath, DrivesBecomeFolders) {
  const struct {
    const char* Path;
    const char* Normalized;
  } cases[] = {{"C:\\Media\\a.jpg", "/C/Media/a.jpg"},
               {"C:/Media/a.jpg", "/C/Media/a.jpg"},
               {"/home/a.jpg", "/home/a.jpg"},
               {"pics\\a.jpg", "pics/a.jpg"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(NormalizeFilePath(U(c.Path)), U(c.Normalized)) << c.Path;
}

// Files are made beside the project, in a subfolder of it and at the folder root, so each step of
// the search can be hit on its own.
TEST_F(ObjectLayoutTest, FilesAreLookedForBesideTheProject) {
  MakeFile("New/Show/pic.jpg");
  std::filesystem::create_directories(Native("New/Show/sub"));
  MakeFile("New/Show/sub/deep.jpg");
  MakeFile("here.jpg");
  const UString project = Path("New/Show/x.zyl");
  // Beside the project by name first.
  EXPECT_EQ(ResolveFilePath(u"C:\\Shows\\pic.jpg", project, u"/Old/Show/"), Path("New/Show/pic.jpg"));
  // Then by the path below the old project folder, itself written on a
  // drive.
  EXPECT_EQ(ResolveFilePath(u"C:\\Shows\\sub\\deep.jpg", project, u"C:\\Shows\\"), Path("New/Show/sub/deep.jpg"));
  // A file that exists is kept; one found nowhere keeps its normalized path.
  EXPECT_EQ(ResolveFilePath(Path("here.jpg"), project, u""), Path("here.jpg"));
  // none.jpg exists in none of the places searched, and the old folder "/Old/Show/" does not
  // contain the given path, so nothing is found.
  EXPECT_EQ(ResolveFilePath(u"C:\\Shows\\none.jpg", project, u"/Old/Show/"), u"/C/Shows/none.jpg");
  // Names compare as the file system does.
  EXPECT_EQ(ResolveFilePath(u"C:\\Shows\\PIC.jpg", project, u"/Old/Show/"), u"/C/Shows/PIC.jpg");
}

// The width is the larger of two terms, a minimum of BtnMinWidth × theme height / 100 (300 × 40 /
// 100 = 120, 400 × 40 / 100 = 160) and the caption's text term (140 for a 100 by 20 caption), so
// the second case takes 160 over 140; the height is the theme height, 40.
TEST_F(ObjectLayoutTest, ButtonWidthFromThemeAndCaption) {
  WriteTheme("aqua", "rb,0,0,80,40");
  WriteTheme("broken", "rb,0,0,80");
  const struct {
    const char* Keys;
    const char* Caption;
    TPoint Size;
  } cases[] = {
      // MinW 120, TextW 40 + (40 - 20) x 100 / 20 = 140.
      {"BtnMinWidth=300\n", "BitmapSize=100,20\n", {140, 40}},
      {"BtnMinWidth=400\n", "BitmapSize=100,20\n", {160, 40}},
      {"BtnOffsetX=0\n", "BitmapSize=10,20\n", {40, 40}},
      // A caption without height gives no text term.
      {"BtnMinWidth=300\n", "BitmapSize=100,0\n", {120, 40}},
      // No theme height: nothing but the text term, which is 0.
      {"Theme=broken\nBtnMinWidth=300\n", "BitmapSize=100,20\n", {0, 0}},
      {"Theme=missing\n", "BitmapSize=100,20\n", {0, 0}},
  };
  // Each slide puts caption T, with a key point of its own, inside button B, so the caption is a
  // child text object rather than a key on the button.
  for (const auto& c : cases) {
    TRef<TIniSection> slide = Section((std::string("object B:button\n") + c.Keys + "object T:text\n" + c.Caption +
                                       "object K:keypoint\nScaleX=50\nend\nend\nend\n")
                                          .c_str());
    // Cases without a Theme key expect the sizes of the aqua theme written above.
    const TPoint size = ButtonPixelSize(fConverter.Get(), ObjectAt(slide.Get(), "B"));
    EXPECT_EQ(size.X, c.Size.X) << c.Keys << c.Caption;
    EXPECT_EQ(size.Y, c.Size.Y) << c.Keys << c.Caption;
  }
}

// Each class takes its size from a different source: Size for the box, BitmapSize for the
// TextComment, the picture's header for the image, where C:\old\pic.png is found by name beside
// the project and read as 400 by 300; the Frame with a three-field Size and the video whose file
// exists nowhere both give 0 by 0.
TEST_F(ObjectLayoutTest, PixelSizesByClass) {
  WritePngHeader(Native("New/Show/pic.png"), 400, 300);
  TRef<TIniSection> slide = Section(
      "object A:box\nSize=30,40\nend\nobject B:Frame\nSize=1,2,3\nend\nobject C:TextComment\nBitmapSize=50,60\nend\n"
      "object D:image\nImageName=C:\\old\\pic.png\nend\nobject E:video\nImageName=/nowhere.png\nend\n");
  const struct {
    const char* Name;
    TPoint Size;
  } cases[] = {{"A", {30, 40}}, {"B", {0, 0}}, {"C", {50, 60}}, {"D", {400, 300}}, {"E", {0, 0}}};
  for (const auto& c : cases) {
    const TPoint size = ObjectPixelSize(fConverter.Get(), ObjectAt(slide.Get(), c.Name));
    EXPECT_EQ(size.X, c.Size.X) << c.Name;
    EXPECT_EQ(size.Y, c.Size.Y) << c.Name;
  }
}

// On a 1920 by 1080 screen, Pic is unfitted and absolute, Moved is only absolute, and Inner is
// absolute inside an 800 by 600 box that covers.
TEST_F(ObjectLayoutTest, PixelPlacedObjectsBecomeRelative) {
  WritePngHeader(Native("New/Show/pic.png"), 400, 300);
  TRef<TIniSection> slide = Section(
      "object Pic:image\nImageName=pic.png\nFitMode=None\nPosMode=Absolute\n"
      "object K1:keypoint\nScaleX=50\nPosition=960,540\nend\nend\n"
      "object Moved:image\nImageName=pic.png\nPosMode=absolute\nobject K1:keypoint\nScaleX=50\nPosition=-480,270\nend\nend\n"
      "object Group:box\nSize=800,600\nFitMode=Cover\n"
      "object Inner:text\nBitmapSize=200,100\nPosMode=Absolute\nobject K1:keypoint\nPosition=400,300\nend\nend\n"
      "object K1:keypoint\nScaleX=70\nend\nend\n");
  ASSERT_TRUE(NeedsLayoutConversion(slide.Get()));
  ConvertObjectLayout(fConverter.Get(), slide.Get(), {1920, 1080});

  // 1920 / 1080 >= 400 / 300: the factor is 300 / 1080.
  TIniObject* pic = ObjectAt(slide.Get(), "Pic:K1");
  // ScaleX 50 × 300 / 1080 = 13.888889, and the absent ScaleY counts as 100, giving 27.777778.
  EXPECT_EQ(Value(pic, u"ScaleX"), "13.888889");
  EXPECT_EQ(Value(pic, u"ScaleY"), "27.777778");
  // Absolute positions become percent of half the parent: 960 / (1920 / 2) × 100 = 100 and 540 /
  // 540 × 100 = 100.
  EXPECT_EQ(Value(pic, u"Position"), "100,100");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Pic"), u"FitMode"), "PlaceInto");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Pic"), u"PosMode"), "Percent");
  // Set by the top-level unfitted Pic; the next test shows that a nested one does not set it.
  EXPECT_TRUE(fConverter->FixedSizeNeeded);

  // "Absolute" alone only rebases the position.
  TIniObject* moved = ObjectAt(slide.Get(), "Moved:K1");
  EXPECT_EQ(Value(moved, u"ScaleX"), "50");
  // -480 / 960 × 100 = -50 and 270 / 540 × 100 = 50, while the scale stays 50.
  EXPECT_EQ(Value(moved, u"Position"), "-50,50");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Moved"), u"FitMode"), "<none>");

  // Nested objects are placed against their parent's pixel size.
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Group:Inner:K1"), u"Position"), "100,100");
  // Inner's 400,300 against the box's half size 400 by 300 gave 100,100 above; the covering box
  // itself keeps its fit and its key point's scale.
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Group:K1"), u"ScaleX"), "70");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Group"), u"FitMode"), "Cover");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Group:Inner"), u"PosMode"), "Percent");
}

TEST_F(ObjectLayoutTest, NestedPixelSizedObjectsNeedNoFixedScreen) {
  TRef<TIniSection> slide = Section(
      "object Group:box\nSize=800,600\nobject Inner:text\nBitmapSize=200,100\nFitMode=None\nend\nend\n");
  // Inner is unfitted inside a box; its fit mode still becomes PlaceInto, but FixedSizeNeeded
  // stays false.
  ConvertObjectLayout(fConverter.Get(), slide.Get(), {1920, 1080});
  EXPECT_FALSE(fConverter->FixedSizeNeeded);
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Group:Inner"), u"FitMode"), "PlaceInto");
  // A screen without size leaves key points as they are.
  TRef<TIniSection> zero =
      Section("object T:text\nBitmapSize=200,100\nFitMode=None\nPosMode=Absolute\nobject K:keypoint\n"
              "ScaleX=50\nPosition=10,10\nend\nend\n");
  // On a 0 by 0 screen the scale and position of T's key point come back as written.
  ConvertObjectLayout(fConverter.Get(), zero.Get(), {0, 0});
  EXPECT_EQ(Value(ObjectAt(zero.Get(), "T:K"), u"ScaleX"), "50");
  EXPECT_EQ(Value(ObjectAt(zero.Get(), "T:K"), u"Position"), "10,10");
}

// Modes compare without regard to case, and a key point nested two levels down counts; PlaceInto,
// Percent and Cover need nothing, and neither does a section without objects.
TEST(NeedsLayoutConversion, OnlyPixelModesAnywhereBelow) {
  const struct {
    const char* Slide;
    bool Needs;
  } cases[] = {
      {"object A:image\nFitMode=PlaceInto\nPosMode=Percent\nend\nobject B:text\nFitMode=Cover\nend\n", false},
      {"x=1\n", false},
      {"object A:box\nobject B:text\nobject K:keypoint\nPosMode=ABSOLUTE\nend\nend\nend\n", true},
      {"object A:image\nFitMode=none\nend\n", true},
  };
  // The temporary section from Section lives until the end of the full expression, long enough for
  // the call.
  for (const auto& c : cases) EXPECT_EQ(NeedsLayoutConversion(Section(c.Slide).Get()), c.Needs) << c.Slide;
}

// For the default fit and PlaceInto, ScaleY becomes 7,680,000 / 151,200 = 50.793651 and ScaleX
// follows in the old ratio 80 / 100, giving 40.634921; Cover and None keep 80 and 100 on this
// slide.
TEST_F(ObjectLayoutTest, ButtonsKeepTheirHeightAgainstTheParentWidth) {
  WriteTheme("aqua", "rb,0,0,80,40");
  // Each button is 140 x 40 (aspect 3.5) on a 1920 x 1080 slide.
  const struct {
    const char* FitMode;
    const char* ScaleX;
    const char* ScaleY;
  } cases[] = {
      // Y' = 100 x 40 x 1920 / (140 x 1080); X' = Y' x 80 / 100.
      {"", "40.634921", "50.793651"},
      {"FitMode=PlaceInto\n", "40.634921", "50.793651"},
      {"FitMode=Cover\n", "80", "100"},
      {"FitMode=None\n", "80", "100"},
  };
  for (const auto& c : cases) {
    TRef<TIniSection> slide =
        Section((std::string("object B:button\nBtnMinWidth=300\n") + c.FitMode +
                 "object T:text\nBitmapSize=100,20\nobject K:keypoint\nScaleX=50\nend\nend\n"
                 "object K1:keypoint\nScaleX=80\nScaleY=100\nend\nend\n")
                    .c_str());
    // The class "button" is matched in lower case.
    ASSERT_TRUE(ContainsButton(slide.Get()));
    ConvertButtonScales(fConverter.Get(), slide.Get(), {1920, 1080});
    EXPECT_EQ(Value(ObjectAt(slide.Get(), "B:K1"), u"ScaleX"), c.ScaleX) << c.FitMode;
    EXPECT_EQ(Value(ObjectAt(slide.Get(), "B:K1"), u"ScaleY"), c.ScaleY) << c.FitMode;
    // The caption is no button.
    EXPECT_EQ(Value(ObjectAt(slide.Get(), "B:T:K"), u"ScaleX"), "50") << c.FitMode;
  }
  // In a wide parent (800 x 100, aspect 8) a covering button is taken
  // against the parent's width: Y' = 100 x 40 x 800 / (140 x 100).
  TRef<TIniSection> wide = Section(
      "object G:box\nSize=800,100\nobject B:button\nFitMode=Cover\nBtnMinWidth=300\nobject T:text\n"
      "BitmapSize=100,20\nend\nobject K1:keypoint\nScaleX=80\nScaleY=100\nend\nend\nend\n");
  // On the slide, aspect 1920 / 1080 ≈ 1.78 lies below the button's 3.5 and Cover kept 80 and 100;
  // here the parent's aspect 8 lies above it and the covering button is rescaled: 3,200,000 /
  // 14,000 = 228.571429, and ScaleX = 228.571429 × 80 / 100 = 182.857143.
  ConvertButtonScales(fConverter.Get(), wide.Get(), {1920, 1080});
  EXPECT_EQ(Value(ObjectAt(wide.Get(), "G:B:K1"), u"ScaleY"), "228.571429");
  EXPECT_EQ(Value(ObjectAt(wide.Get(), "G:B:K1"), u"ScaleX"), "182.857143");
  // A slide with only an image holds no button.
  EXPECT_FALSE(ContainsButton(Section("object A:image\nend\n").Get()));
}

}  // namespace
}  // namespace tamrel
