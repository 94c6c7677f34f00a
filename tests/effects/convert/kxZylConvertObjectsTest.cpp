// The old-layout steps on text, image and comment objects and the root
// container, on slides written here; pictures and button themes lie in a
// temporary folder.
#include "effects/convert/kxZylConvertObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/convert/ZylProjectConverter1.h"
#include "effects/convert/Zyl_448To500Parcer2.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/TestFolder.h"
#include "tests/effects/convert/ConvertTestKit.h"
#include "tests/imaging/gif/GifTestFiles.h"

namespace tamrel {
namespace {

using converttest::ObjectAt;
using converttest::Section;
using converttest::Value;
using converttest::WritePngHeader;

std::string ClassOf(const TIniList* object) { return object ? object->Value().ToAnsi() : "<none>"; }

class ConvertObjectsTest : public TestFolder {
protected:
  // Each test gets a button theme aqua whose btn.ini has a NormalState RightBottom entry. It also
  // gets a converter for show.zyl inside the test folder, with ButtonsPath ending in a separator.
  void SetUp() override {
    TestFolder::SetUp();
    std::filesystem::create_directories(Native("Buttons/aqua"));
    MakeFile("Buttons/aqua/btn.ini", "[NormalState]\nRightBottom=rb,0,0,80,40\n");
    fConverter = MakeRef<TZylConverter1>(nullptr, Path("show.zyl"), 448);
    fConverter->ButtonsPath = Path("Buttons/");
  }

  TRef<TZylConverter1> fConverter;
};

TEST_F(ConvertObjectsTest, ShadowsInProportionToTheText) {
  // The expected shadow is derived from the line height measured here with the same routines and
  // style. ShadowSize becomes 200 x 16 / lineHeight, so a line height of 50 would give 64.
  TInParams style;
  // ^& is the old line separator, so the style holds two lines.
  SplitCommentLines(u"Hello^&World", style.Lines);
  style.FontName = u"Arial";
  style.FontSize = 40;
  const int32_t lineHeight = MeasureTextBlock(style).LineHeight;
  ASSERT_GT(lineHeight, 0);

  TRef<TIniSection> slide = Section(
      "object T:text\nBitmapSize=400,100\nShadowSize=16\nText=Hello^&World\nFontName=Arial\nFontSize=40\nend\n"
      "object Off:textcomment\nShadowEnable=0\nBitmapSize=400,100\nShadowSize=16\nend\n"
      // A font too small to lay out a line: no proportion, the size stays.
      "object Tiny:text\nBitmapSize=400,100\nShadowSize=16\nText=x\nFontSize=0.01\nend\n"
      "object Plain:button\nBtnMinWidth=300\nShadowSize=10\nobject C:text\nBitmapSize=100,20\nend\nend\n"
      "object Lit:button\nShadowEnable=1\nBtnMinWidth=300\nShadowSize=10\nobject C:text\nBitmapSize=100,20\n"
      "end\nend\n"
      "object Flat:button\nShadowEnable=1\nTheme=none\nShadowSize=10\nend\n");
  ConvertTextShadows(fConverter.Get(), slide.Get());
  EXPECT_NEAR(std::stod(Value(ObjectAt(slide.Get(), "T"), u"ShadowSize")), 200.0 * 16 / lineHeight, 1e-5);
  // Off has ShadowEnable=0 and Plain has no ShadowEnable at all, so both keep their sizes, the
  // button even with a child text.
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Off"), u"ShadowSize"), "16");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Tiny"), u"ShadowSize"), "16");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Plain"), u"ShadowSize"), "10");
  // A 140 x 40 button: sqrt(3.5) x 10.
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Lit"), u"ShadowSize"), "18.708287");
  // A button without theme height has no aspect.
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Flat"), u"ShadowSize"), "10");
}

// The picture header gives 800 x 600. A's crop 80,60,720,540 becomes four margins, 80, 60, 800 -
// 720 and 600 - 540, each in percent of the height 600, so 13.33 and 10. Its border 6 becomes 1.
// The long decimals are those of single-precision values.
TEST_F(ConvertObjectsTest, CropsAndBordersInPercentOfThePictureHeight) {
  WritePngHeader(Native("pic.png"), 800, 600);
  TRef<TIniSection> slide = Section(
      ("object A:image\nImageName=" + Native("pic.png").string() +
       "\nCropRect=80,60,720,540\nBorderWidth=6\nend\n"
       "object Group:box\nobject B:MainImage\nImageName=pic.png\nend\nend\n"
       "object C:image\nImageName=pic.png\nCropRect=1,2,3\nBorderWidth=60\nend\n"
       "object Lost:image\nImageName=missing.png\nCropRect=1,2,3,4\nBorderWidth=6\nend\n"
       "object T:text\nCropRect=1,2,3,4\nend\n")
          .c_str());
  ConvertImageCrops(fConverter.Get(), slide.Get());
  const struct {
    const char* Name;
    const char* Crop;
    const char* Border;
  } cases[] = {
      {"A", "13.3333339691162109,10,13.3333339691162109,10", "1"},
      // Found beside the project; default border 20.
      {"Group:B", "<none>", "3.3333334922790527"},
      // Not four numbers: no crop.
      {"C", "1,2,3", "10"},
      {"Lost", "0,0,0,0", "3.4"},
      {"T", "1,2,3,4", "<none>"},
  };
  // B has no BorderWidth, so the default 20 gives 20 / 600 x 100 = 3.33, and C's 60 likewise gives
  // 10. Lost names a picture that cannot be found: its crop becomes zeros and its border 3.4. The
  // text keeps its crop and gets no BorderWidth.
  for (const auto& c : cases) {
    EXPECT_EQ(Value(ObjectAt(slide.Get(), c.Name), u"CropRect"), c.Crop) << c.Name;
    EXPECT_EQ(Value(ObjectAt(slide.Get(), c.Name), u"BorderWidth"), c.Border) << c.Name;
  }
}

TEST_F(ConvertObjectsTest, GifAnimationKeysOfTheSlidesOwnImages) {
  // The test builds a 4 x 2 GIF with two frames, delays 10 and 25, each frame filled with a single
  // palette index. It is written as anim.gif in the test folder.
  giftest::TGifSpec spec;
  spec.ScreenWidth = 4;
  spec.ScreenHeight = 2;
  spec.GlobalColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  spec.Loops = 3;
  for (const uint16_t delay : {10, 25}) {
    giftest::TGifFrame frame;
    frame.Width = 4;
    frame.Height = 2;
    frame.Indexes = std::vector<uint8_t>(8, delay == 10 ? 1 : 2);
    frame.ControlPacked = 0;
    frame.Delay = delay;
    spec.Frames.push_back(frame);
  }
  const std::vector<uint8_t> gif = giftest::EncodeGif(spec);
  MakeFile("anim.gif", std::string(gif.begin(), gif.end()));
  // A names the GIF by a Windows path that does not exist and is found by its file name. It gets
  // AnimCount 2 and AnimColumns 2 for its two frames and keeps its ImageName. Broken's file exists
  // nowhere, and Inner, inside a box, is not visited by this step.
  TRef<TIniSection> slide = Section(
      "object A:mainimage\nImageName=C:\\show\\anim.gif\nend\nobject Broken:image\nImageName=D:\\x\\lost.gif\nend\n"
      "object G:box\nobject Inner:image\nImageName=C:\\show\\anim.gif\nend\nend\n");
  ConvertImageAnimations(fConverter.Get(), slide.Get());
  TIniObject* animated = ObjectAt(slide.Get(), "A");
  EXPECT_EQ(Value(animated, u"AnimCount"), "2");
  EXPECT_EQ(Value(animated, u"AnimColumns"), "2");
  EXPECT_EQ(Value(animated, u"ImageName"), "C:\\show\\anim.gif");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Broken"), u"AnimCount"), "<none>");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "G:Inner"), u"AnimCount"), "<none>");

  // Step 27 then enables the animation of images of more than one frame.
  TRef<TIniSection> later = Section(
      "object A:Image\nAnimColumns=2\nend\nobject B:image\nAnimRows=3\nend\nobject C:Image\nAnimColumns=1\nend\n"
      "object D:Video\nAnimColumns=2\nend\nobject G:box\nobject E:image\nAnimRows=2\nend\nend\n");
  // Images of any class case with AnimColumns or AnimRows above 1 get AnimEnable=1, also inside a
  // box. A single column, or a video, gets nothing.
  EnableImageAnimations(later.Get());
  for (const char* name : {"A", "B", "G:E"}) EXPECT_EQ(Value(ObjectAt(later.Get(), name), u"AnimEnable"), "1") << name;
  for (const char* name : {"C", "D"}) EXPECT_EQ(Value(ObjectAt(later.Get(), name), u"AnimEnable"), "<none>") << name;
}

// Both flags on one object give MipLodBias 0.5 and neither gives -0.5, while one flag alone, or a
// box, gives no bias. The image inside the box is reached. MipLevels, SimpleBlure and ZSort leave
// each object, and ZSort leaves the slide too.
TEST(ConvertBlurAndMips, LodBiasFromBothFlags) {
  TRef<TIniSection> slide = Section(
      "ZSort=1\nobject Both:image\nMipLevels=1\nSimpleBlure=1\nend\nobject None:text\nZSort=2\nend\n"
      "object Mips:mainimage\nMipLevels=1\nend\nobject Blur:textcomment\nSimpleBlure=1\nend\n"
      "object Box:box\nMipLevels=1\nSimpleBlure=1\nZSort=3\nobject Deep:image\nMipLevels=1\nSimpleBlure=1\nend\nend\n");
  ConvertBlurAndMips(slide.Get());
  const struct {
    const char* Name;
    const char* LodBias;
  } cases[] = {{"Both", "0.5"}, {"None", "-0.5"}, {"Mips", "<none>"}, {"Blur", "<none>"}, {"Box", "<none>"},
               {"Box:Deep", "0.5"}};
  for (const auto& c : cases) {
    TIniObject* object = ObjectAt(slide.Get(), c.Name);
    EXPECT_EQ(Value(object, u"MipLodBias"), c.LodBias) << c.Name;
    for (const char16_t* gone : {u"MipLevels", u"SimpleBlure", u"ZSort"})
      EXPECT_EQ(Value(object, gone), "<none>") << c.Name;
  }
  EXPECT_EQ(Value(slide.Get(), u"ZSort"), "<none>");
}

// Main pictures lose the main prefix of their class and keep its case. An existing index is kept
// (V 5). Main then takes 2, the first free after A's 1, and W, whose index is empty, takes 3. A
// plain image without an index gets none.
TEST(AssignImageIndexes, MainPicturesTakeTheNextFreeIndex) {
  TRef<TIniSection> slide = Section(
      "object A:image\nImageIndex=1\nend\nobject Main:mainimage\nend\n"
      "object G:box\nobject V:MainVideo\nImageIndex=5\nend\nobject W:mainvideo\nImageIndex=\nend\nend\n"
      "object Plain:image\nend\n");
  AssignImageIndexes(slide.Get());
  const struct {
    const char* Name;
    const char* Class;
    const char* Index;
  } cases[] = {{"A", "image", "1"},       {"Main", "image", "2"}, {"G:V", "Video", "5"},
               {"G:W", "video", "3"},     {"Plain", "image", "<none>"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ClassOf(ObjectAt(slide.Get(), c.Name)), c.Class) << c.Name;
    EXPECT_EQ(Value(ObjectAt(slide.Get(), c.Name), u"ImageIndex"), c.Index) << c.Name;
  }
  // Every slide starts its own list.
  TRef<TIniSection> next = Section("object M:mainimage\nend\n");
  AssignImageIndexes(next.Get());
  EXPECT_EQ(Value(ObjectAt(next.Get(), "M"), u"ImageIndex"), "1");
}

// Six fields a,b,c,d,e,f are reordered as e,b,f,d, so 0,1,2,3,4,5 becomes 4,1,5,3. Four fields
// stay as they are, videos are left alone, and an upper-case IMAGE inside a box is reached.
TEST(ReorderCropRects, SixFieldsKeepTheirMargins) {
  TRef<TIniSection> slide = Section(
      "object A:Image\nCropRect=a,b,c,d,e,f\nend\nobject B:image\nCropRect=1,2,3,4\nend\n"
      "object C:video\nCropRect=a,b,c,d,e,f\nend\nobject G:box\nobject D:IMAGE\nCropRect=0,1,2,3,4,5\nend\nend\n");
  ReorderCropRects(slide.Get());
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "A"), u"CropRect"), "e,b,f,d");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "B"), u"CropRect"), "1,2,3,4");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "C"), u"CropRect"), "a,b,c,d,e,f");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "G:D"), u"CropRect"), "4,1,5,3");
}

// The class TextComment becomes Text with IsComment=1, the surrounding quotes go, and ^& becomes
// the two-character escape backslash-n. A backslash in an ordinary text is doubled, and a text
// without a Text key gets none added.
TEST(ConvertTextComments, CommentsBecomeTextsWithEscapedLines) {
  TRef<TIniSection> slide = Section(
      "object TextComment:TextComment\nText=\"first^&second\"\nend\n"
      "object Caption:Text\nText=one\\two\nend\nobject Empty:text\nend\n");
  ConvertTextComments(slide.Get());
  TIniObject* comment = ObjectAt(slide.Get(), "TextComment");
  EXPECT_EQ(ClassOf(comment), "Text");
  EXPECT_EQ(Value(comment, u"IsComment"), "1");
  EXPECT_EQ(Value(comment, u"Text"), "first\\nsecond");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Caption"), u"Text"), "one\\\\two");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Caption"), u"IsComment"), "<none>");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Empty"), u"Text"), "<none>");
}

// Effect and music objects stay at the top, and every other object moves in order into a new Root
// object keyed Container, appended after them. An empty GUID is replaced by a 38-character one, an
// existing one is kept, and a nested key point gets none.
TEST(MakeRootContainer, GathersEveryObjectButEffectAndMusic) {
  TRef<TIniSection> slide = Section(
      "SlideID=s\nobject Effect:AnEffect\nend\nobject Sound:music\nend\nobject T:Text\nGUID=\nend\n"
      "object I:Image\nGUID={kept}\nobject K:KeyPoint\nend\nend\nobject B:box\nend\n");
  MakeRootContainer(slide.Get());
  std::vector<std::string> top;
  for (TIniObject* object = IniFirstObject(slide.Get()); object; object = IniNextObject(object))
    top.push_back(ClassOf(object));
  EXPECT_EQ(top, (std::vector<std::string>{"AnEffect", "music", "Root"}));
  TIniObject* container = ObjectAt(slide.Get(), "Container");
  std::vector<std::string> inside;
  for (TIniObject* object = IniFirstObject(container); object; object = IniNextObject(object))
    inside.push_back(ClassOf(object));
  EXPECT_EQ(inside, (std::vector<std::string>{"Text", "Image", "box"}));
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Container:T"), u"GUID").size(), 38u);
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Container:I"), u"GUID"), "{kept}");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Container:I:K"), u"GUID"), "<none>");
  // Keys of the slide itself stay on the slide.
  EXPECT_EQ(Value(slide.Get(), u"SlideID"), "s");
}

}  // namespace
}  // namespace tamrel
