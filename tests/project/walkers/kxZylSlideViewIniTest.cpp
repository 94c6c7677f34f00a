// New slide objects (names, running numbers, default keys, places), text
// parameters, and files put into objects, with real clips whose lengths
// decide whether a video keeps its trimming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/linuxFolders.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/objtext/kxIni.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "project/walkers/kxZylSlideViewIni.h"
#include "project/walkers/kxZylUtils.h"
#include "tests/core/TestFolder.h"
#include "tests/formats/IniTestText.h"
#include "tests/imaging/gif/GifTestFiles.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

using testing::ParseDocument;

using ::tamrel::testing::Read;
// True when the list holds a key item of this name.
bool Has(const TIniList* list, const UString& key) { return IniFindItem(list, key) != nullptr; }

// Converts a file-system name, such as a fixture path, to a UString.
UString U(const std::string& text) { return FromFileSystemName(text); }

// The names of the list's child objects, in order.
std::vector<UString> ChildNames(const TIniList* list) {
  std::vector<UString> names;
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object))
    names.push_back(IniGetKey(object));
  return names;
}

// Builds a 4x2 GIF of two frames with delays of 10 and 20 that loops twice; every pixel of a frame
// uses colour index delay / 10.
std::vector<uint8_t> AnimatedGif() {
  giftest::TGifSpec spec;
  spec.ScreenWidth = 4;
  spec.ScreenHeight = 2;
  spec.GlobalColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  spec.Loops = 2;
  for (const uint16_t delay : {10, 20}) {
    giftest::TGifFrame frame;
    frame.Width = 4;
    frame.Height = 2;
    frame.Indexes = std::vector<uint8_t>(8, static_cast<uint8_t>(delay / 10));
    frame.ControlPacked = 0;
    frame.Delay = delay;
    spec.Frames.push_back(frame);
  }
  return giftest::EncodeGif(spec);
}

// The "Objects" texts of a test English document, and a current language
// that translates only the text objects' name.
class SlideViewIni : public TestFolder {
protected:
  // English.ini supplies the object and mask texts, M_Obj_VideoName among them with an empty
  // value; Deutsch.ini translates only the text objects' name. The English document is both the
  // fallback and the current language at first.
  void SetUp() override {
    TestFolder::SetUp();
    MakeFile("English.ini",
             "[Objects]\r\nM_Obj_TextName=Text\r\nM_Obj_FrameName=Frame\r\nM_Obj_RectangleName=Rectangle\r\n"
             "M_Obj_ButtonName=Button\r\nM_Obj_MaskName=Mask\r\nM_Obj_MaskContainerName=Masked\r\n"
             "M_Obj_MaskContentName=Content\r\nM_Obj_MaskStencilName=Stencil\r\nM_Obj_VideoName=\r\n"
             "[AddMask]\r\nType1=Rounded rectangle\r\nWave=Waves\r\n");
    MakeFile("Deutsch.ini", "[Objects]\r\nM_Obj_TextName=Texte\r\n");
    SetFallbackLanguageDocument(IniLoadFileObject(Path("English.ini")));
    SetCurrentLanguageDocument(IniLoadFileObject(Path("English.ini")));
    SetCurrentLanguage(u"English");
  }
  // The language documents and the current language are global, so they are cleared so that no
  // later test sees them.
  void TearDown() override {
    SetCurrentLanguageDocument(nullptr);
    SetFallbackLanguageDocument(nullptr);
    SetCurrentLanguage(UString());
    TestFolder::TearDown();
  }

  TIniObject* Object(TIniList* list, const UString& name) { return IniFindObject(list, name); }
};

TEST_F(SlideViewIni, NamesAndRunningNumbers) {
  // Text1 sits at the root, Text9 is the caption inside Button4, Frame3 is nested in Group, and
  // Text7 belongs to Slide2.
  const TRef<TIniFile> document = ParseDocument(
      "[Slide1]\r\nobject Container:Root\r\n"
      "  object Text1:Text\r\n  end\r\n"
      "  object Button4:Button\r\n    object Text9:Text\r\n    end\r\n  end\r\n"
      "  object Group:Container\r\n    object Frame3:Box\r\n    end\r\n  end\r\n"
      "end\r\n"
      "[Slide2]\r\nobject Container:Root\r\n  object Text7:Text\r\n  end\r\nend\r\n");
  TIniList* root = Object(IniFindSection(document.Get(), u"Slide1"), u"Container");

  // A caption inside a button and texts of other slides do not count.
  EXPECT_EQ(IniGetKey(NewTextObject(root, nullptr).Get()), u"Text2");
  EXPECT_EQ(IniGetKey(NewTextObject(root, nullptr).Get()), u"Text3");
  // A new text object shows its own name as its text.
  EXPECT_EQ(Read(Object(root, u"Text3"), u"Text"), u"Text3");
  // Frames and rectangles are numbered together, at any depth below the root.
  EXPECT_EQ(IniGetKey(NewBoxObject(root, 10, 20, false).Get()), u"Rectangle4");
  EXPECT_EQ(IniGetKey(NewBoxObject(Object(root, u"Group"), 10, 20, true).Get()), u"Frame5");
  EXPECT_EQ(IniGetKey(NewButtonObject(root, Path("themes/"), u"Silver").Get()), u"Button5");
  EXPECT_EQ(IniGetKey(NewMaskContainer(root, 100, 50, mm_Opacity, UString()).Get()), u"Masked1");
  // Images and videos are named after the file's bare name, with no running number.
  EXPECT_EQ(IniGetKey(NewImageObject(root, u"/p/Beach.jpg").Get()), u"Beach");
  EXPECT_EQ(IniGetKey(NewVideoObject(root, u"/v/Sea.mov", 4000).Get()), u"Sea");

  // The current language's text first, English behind it.
  SetCurrentLanguageDocument(IniLoadFileObject(Path("Deutsch.ini")));
  // Numbering continues at 4 under the translated name.
  EXPECT_EQ(IniGetKey(NewTextObject(root, nullptr).Get()), u"Texte4");
  // Deutsch.ini has no frame name, so the English one is used and numbering goes on from Frame5.
  EXPECT_EQ(IniGetKey(NewBoxObject(root, 1, 1, true).Get()), u"Frame6");
}

TEST_F(SlideViewIni, DefaultKeysPerClass) {
  const TRef<TIniFile> document = ParseDocument("[Slide1]\r\nobject Container:Root\r\nend\r\n");
  TIniList* root = Object(IniFindSection(document.Get(), u"Slide1"), u"Container");
  struct TCase {
    TRef<TIniObject> Object;
    const char16_t* ShadowEnable;
    const char16_t* ShadowSize;
    const char16_t* ShadowOpacity;
    const char16_t* ShadowDistance;
    const char16_t* Scale;
  };
  // Images, videos and rectangles share the shadow and scale defaults; texts enable their shadow
  // and scale to 15, and buttons have their own values.
  const std::vector<TCase> cases = {
      {NewImageObject(root, u"/p/a.jpg"), u"0", u"16", u"59", u"1.5", u"100"},
      {NewVideoObject(root, u"/v/a.mp4", 3000), u"0", u"16", u"59", u"1.5", u"100"},
      {NewBoxObject(root, 4, 3, false), u"0", u"16", u"59", u"1.5", u"100"},
      {NewTextObject(root, nullptr), u"1", u"16", u"59", u"1.5", u"15"},
      {NewButtonObject(root, Path("themes/"), u"None"), u"1", u"13.23", u"27", u"0", u"8.2"},
  };
  for (const TCase& c : cases) {
    const TIniObject* object = c.Object.Get();
    // The trace names the object's class.
    SCOPED_TRACE(std::string(object->Value().ToAnsi()));
    EXPECT_EQ(object->Owner(), root);
    // Each new object gets a GUID of 38 characters.
    EXPECT_EQ(Read(object, u"GUID").size(), 38u);
    EXPECT_EQ(Read(object, u"FitMode"), u"PlaceInto");
    EXPECT_EQ(Read(object, u"PosMode"), u"Percent");
    EXPECT_EQ(Read(object, u"CenterMode"), u"Percent");
    EXPECT_EQ(Read(object, u"BlurMode"), u"1");
    EXPECT_EQ(Read(object, u"ShadowEnable"), c.ShadowEnable);
    EXPECT_EQ(Read(object, u"ShadowSize"), c.ShadowSize);
    EXPECT_EQ(Read(object, u"ShadowColor"), u"0,0,0");
    EXPECT_EQ(Read(object, u"ShadowOpacity"), c.ShadowOpacity);
    EXPECT_EQ(Read(object, u"ShadowDistance"), c.ShadowDistance);
    EXPECT_EQ(Read(object, u"ShadowAngle"), u"45");
    EXPECT_EQ(Read(object, u"TreeNode"), u"1");
    // Each new object carries a KeyPoint1 key frame that counts from the slide begin.
    const TIniObject* keyFrame = IniFindObjectOfClass(object, u"KeyPoint1", u"KeyPoint");
    ASSERT_TRUE(keyFrame);
    EXPECT_EQ(Read(keyFrame, u"Origin"), u"SlideBegin");
    EXPECT_EQ(Read(keyFrame, u"Bokeh"), u"50");
    EXPECT_EQ(Read(keyFrame, u"ScaleX"), c.Scale);
    EXPECT_EQ(Read(keyFrame, u"ScaleY"), c.Scale);
    EXPECT_EQ(Read(keyFrame, u"Opacity"), u"100");
  }
  const TIniObject* image = cases[0].Object.Get();
  EXPECT_EQ(Read(image, u"ImageName"), u"/p/a.jpg");
  EXPECT_EQ(Read(image, u"MipLodBias"), u"-0.5");
  EXPECT_EQ(Read(image, u"BorderColor"), u"255,255,255,255");
  EXPECT_EQ(Read(image, u"CropRect"), u"0,0,0,0");
  EXPECT_FALSE(Has(image, u"AnimEnable"));  // not a GIF
  const TIniObject* video = cases[1].Object.Get();
  EXPECT_EQ(Read(video, u"FileName"), u"/v/a.mp4");
  // Duration is the length passed to NewVideoObject.
  EXPECT_EQ(Read(video, u"Duration"), u"3000");
  EXPECT_EQ(Read(video, u"DeinterlaceType"), u"Auto");
  EXPECT_EQ(Read(video, u"AutoRotate"), u"1");
  const TIniObject* rectangle = cases[2].Object.Get();
  // Size comes from the width and height arguments.
  EXPECT_EQ(Read(rectangle, u"Size"), u"4,3");
  EXPECT_EQ(Read(rectangle, u"FillMode"), u"VGradient");
  EXPECT_EQ(Read(rectangle, u"Color1"), u"0,128,192,255");
}

TEST_F(SlideViewIni, SplitterContextInsertsBeforeIt) {
  // A Splitter object stands between A and B in the root.
  const TRef<TIniFile> document = ParseDocument(
      "[Slide1]\r\nobject Container:Root\r\n  object A:Image\r\n  end\r\n  object Splitter:Splitter\r\n  end\r\n"
      "  object B:Image\r\n  end\r\nend\r\n");
  TIniList* root = Object(IniFindSection(document.Get(), u"Slide1"), u"Container");
  // With the splitter as context, the image goes into the splitter's owner, just before the
  // splitter.
  NewImageObject(Object(root, u"Splitter"), u"/p/New.png");
  EXPECT_EQ(ChildNames(root), (std::vector<UString>{u"A", u"New", u"Splitter", u"B"}));
  // Appended otherwise, and a splitter goes before its place.
  NewTextObject(root, nullptr);
  const TRef<TIniObject> splitter = NewSplitter(Object(root, u"A"));
  // The new splitter stands before A, and Text1, appended, comes last, because the root held no
  // text before.
  EXPECT_EQ(ChildNames(root), (std::vector<UString>{u"Splitter", u"A", u"New", u"Splitter", u"B", u"Text1"}));
  EXPECT_EQ(Read(splitter.Get(), u"GUID").size(), 38u);
  // The splitter's only key is its GUID.
  EXPECT_EQ(splitter->KeyedCount(), 1);
  // Without a context the object stays detached.
  const TRef<TIniObject> detached = NewTextObject(nullptr, nullptr);
  // The detached text is named Text1 as well, since without an owner no other texts are counted.
  EXPECT_EQ(IniGetKey(detached.Get()), u"Text1");
  EXPECT_FALSE(detached->Owner());
}

TEST_F(SlideViewIni, ButtonCaptionFromTheThemesTextParams) {
  // Only the Red theme has a btn.ini with TextParams.
  std::filesystem::create_directories(Native("themes/Red"));
  MakeFile("themes/Red/btn.ini", "[TextParams]\r\nColor=255,0,0\r\nBtnOffset=20\r\nFiltering=Nearest\r\n");
  const TRef<TIniFile> document = ParseDocument("[Slide1]\r\nobject Container:Root\r\nend\r\n");
  TIniList* root = Object(IniFindSection(document.Get(), u"Slide1"), u"Container");
  struct TCase {
    const char16_t* Theme;
    const char16_t* Color;
    const char16_t* Scale;
    const char16_t* Filtering;  // nil: not written
  };
  // With BtnOffset=20 the caption's key frame scale is 80 and Filtering is copied; without a theme
  // file the colour is 0,0,0, the scale stays 100 and no Filtering key is written.
  for (const TCase& c : {TCase{u"Red", u"255,0,0", u"80", u"Nearest"}, TCase{u"Missing", u"0,0,0", u"100", nullptr}}) {
    const TRef<TIniObject> button = NewButtonObject(root, Path("themes/"), c.Theme);
    EXPECT_EQ(Read(button.Get(), u"Theme"), c.Theme);
    EXPECT_EQ(Read(button.Get(), u"BtnOffsetX"), u"100");
    if (c.Filtering)
      EXPECT_EQ(Read(button.Get(), u"Filtering"), c.Filtering);
    else
      EXPECT_FALSE(Has(button.Get(), u"Filtering"));
    // The caption is a Text object inside the button, and its text is the language's button name.
    const TIniObject* caption = IniFindObjectByClass(button.Get(), u"Text");
    ASSERT_TRUE(caption);
    EXPECT_EQ(Read(caption, u"Text"), u"Button");
    EXPECT_EQ(Read(caption, u"TranspForClick"), u"1");
    EXPECT_EQ(Read(caption, u"ShadowEnable"), u"0");
    // The theme colour fills the normal, hover and click colours alike.
    for (const char16_t* key : {u"TextColor", u"TextColorHover", u"TextColorClick"})
      EXPECT_EQ(Read(caption, key), c.Color);
    const TIniObject* keyFrame = IniFindObjectByClass(caption, u"KeyPoint");
    EXPECT_EQ(Read(keyFrame, u"ScaleX"), c.Scale);
    EXPECT_EQ(Read(keyFrame, u"ScaleY"), c.Scale);
  }
}

TEST_F(SlideViewIni, AnimatedGifBecomesAnImageOrAVideoBySize) {
  const std::vector<uint8_t> gif = AnimatedGif();
  MakeFile("small.gif", std::string(gif.begin(), gif.end()));
  // Bytes after the trailer make the file large without changing the GIF.
  MakeFile("large.gif", std::string(gif.begin(), gif.end()) + std::string(1048577, '\0'));
  const TRef<TIniFile> document = ParseDocument("[Slide1]\r\nobject Container:Root\r\nend\r\n");
  TIniList* root = Object(IniFindSection(document.Get(), u"Slide1"), u"Container");

  // The small GIF stays an image with animation keys: two frames laid out in 2 columns and 1 row,
  // intervals of 100 and 200 from delays of 10 and 20, and a repeat count of 2 from Loops.
  const TRef<TIniObject> small = NewMediaObject(root, Path("small.gif"), 0);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->Value().ToText(), u"Image");
  EXPECT_EQ(Read(small.Get(), u"AnimEnable"), u"1");
  EXPECT_EQ(Read(small.Get(), u"AnimCount"), u"2");
  EXPECT_EQ(Read(small.Get(), u"AnimColumns"), u"2");
  EXPECT_EQ(Read(small.Get(), u"AnimRows"), u"1");
  EXPECT_EQ(Read(small.Get(), u"AnimInterval"), u"100,200");
  EXPECT_EQ(Read(small.Get(), u"AnimRepCount"), u"2");
  EXPECT_EQ(Read(small.Get(), u"AnimOffset"), u"0");

  // The large GIF becomes a video that plays the file itself, with no animation keys.
  const TRef<TIniObject> large = NewMediaObject(root, Path("large.gif"), 0);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->Value().ToText(), u"Video");
  EXPECT_EQ(Read(large.Get(), u"FileName"), Path("large.gif"));
  EXPECT_FALSE(Has(large.Get(), u"AnimEnable"));

  // The extension is recognised without regard to case.
  EXPECT_EQ(NewMediaObject(root, Path("clip.MP4"), 500)->Value().ToText(), u"Video");
  EXPECT_EQ(NewMediaObject(root, u"/p/still.png", 0)->Value().ToText(), u"Image");
  // An empty file name creates no object.
  EXPECT_FALSE(NewMediaObject(root, UString(), 0));

  TAniInfo info;
  EXPECT_TRUE(GetGifAniInfo(Path("small.gif"), info));
  EXPECT_EQ(info.Count, 2);
  EXPECT_EQ(info.Interval, u"100,200");
  // A file that cannot be read reports failure.
  EXPECT_FALSE(GetGifAniInfo(Path("missing.gif"), info));
}

TEST_F(SlideViewIni, MaskContainerAndStencilContents) {
  const TRef<TIniFile> document = ParseDocument("[Slide1]\r\nobject Container:Root\r\nend\r\n");
  TIniList* root = Object(IniFindSection(document.Get(), u"Slide1"), u"Container");

  // A gradient map mask writes MaskMode 3, its size and a displacement strength, and adds a
  // KeyPoint2 that fades to opacity 0 at the slide end.
  const TRef<TIniObject> grad = NewMaskContainer(root, 320, 240, mm_GradMap, u"/p/shape.png");
  EXPECT_EQ(Read(grad.Get(), u"MaskMode"), u"3");
  EXPECT_EQ(Read(grad.Get(), u"Size"), u"320,240");
  EXPECT_EQ(Read(grad.Get(), u"DispStrengthb"), u"-33");
  const TIniObject* fade = IniFindObjectOfClass(grad.Get(), u"KeyPoint2", u"KeyPoint");
  ASSERT_TRUE(fade);
  EXPECT_EQ(Read(fade, u"Origin"), u"SlideEnd");
  EXPECT_EQ(Read(fade, u"Opacity"), u"0");
  // The container holds a Content object and a Stencil object, named by the language texts.
  EXPECT_TRUE(IniFindObjectOfClass(grad.Get(), u"Content", u"MaskContent"));
  TIniObject* stencil = IniFindObjectOfClass(grad.Get(), u"Stencil", u"MaskStencil");
  ASSERT_TRUE(stencil);
  const TIniObject* shape = IniFindObjectByClass(stencil, u"Image");
  ASSERT_TRUE(shape);
  // The shape image is named after the file's bare name, in parentheses after the mask name.
  EXPECT_EQ(IniGetKey(shape), u"Mask (shape)");
  // A gradient map is no opacity mask: the shape's pixels stay as they are.
  EXPECT_EQ(Read(shape, u"Antialiased"), u"0");
  EXPECT_FALSE(Has(shape, u"RestoreAlpha"));

  const TRef<TIniObject> opacity = NewMaskContainer(root, 10, 10, mm_Opacity, u"/p/shape.png");
  // An opacity mask gets no fading key frame.
  EXPECT_FALSE(IniFindObjectOfClass(opacity.Get(), u"KeyPoint2", u"KeyPoint"));
  TIniObject* opacityStencil = IniFindObjectByClass(opacity.Get(), u"MaskStencil");
  const TIniObject* opacityShape = IniFindObjectByClass(opacityStencil, u"Image");
  EXPECT_EQ(Read(opacityShape, u"Antialiased"), u"1");
  EXPECT_EQ(Read(opacityShape, u"RestoreAlpha"), u"1");
  // A rectangle drawn into a stencil is plain white.
  const TRef<TIniObject> box = NewBoxObject(opacityStencil, 5, 5, false);
  EXPECT_EQ(Read(box.Get(), u"FillMode"), u"Solid");
  EXPECT_EQ(Read(box.Get(), u"Color1"), u"255,255,255,255");

  // The mode is found by climbing from the shape to its mask container.
  TMaskMode mode = mm_Opacity;
  EXPECT_TRUE(GetMaskMode(shape, mode));
  EXPECT_EQ(mode, mm_GradMap);
  // The root has no mask container above it, so no mode is found.
  EXPECT_FALSE(GetMaskMode(root, mode));
  IniWriteString(grad.Get(), u"MaskMode", u"4");
  // With MaskMode set to 4 no mode is reported.
  EXPECT_FALSE(GetMaskMode(shape, mode));

  // The display name of this preset comes from the AddMask texts, inside "Mask (...)".
  const TRef<TIniObject> maskImage = NewMaskImage(root, u"PresetedMask:64:64:3:10:2", true);
  EXPECT_EQ(IniGetKey(maskImage.Get()), u"Mask (Waves)");
  EXPECT_EQ(Read(maskImage.Get(), u"RestoreAlpha"), u"0");
  EXPECT_EQ(MaskDisplayName(u"PresetedMask:64:64:0:10"), u"Rounded rectangle");
  EXPECT_EQ(MaskDisplayName(u"PresetedMask:64:64:1:10"), u"Circle");  // no translation: the shape's name
  // A name that is not taken as a preset here comes back unchanged.
  EXPECT_EQ(MaskDisplayName(u"presetedmask:64:64:1"), u"presetedmask:64:64:1");
}

TEST_F(SlideViewIni, TextParamsBothWays) {
  // Source holds the parameters in their stored form: numbers for style and alignment and a
  // "#RRGGBB" colour.
  const TRef<TIniFile> document = ParseDocument(
      "[S]\r\nobject Source:Params\r\n  FontName=Verdana\r\n  FontStyle=3\r\n  TextAlign=2\r\n  LineSpacing=5\r\n"
      "  TxtColor=#FF8000\r\nend\r\nobject T:Text\r\nend\r\nobject D:Text\r\nend\r\nobject Back:Params\r\nend\r\n");
  TIniList* section = IniFindSection(document.Get(), u"S");
  TIniObject* text = Object(section, u"T");
  // FontStyle 3 becomes "Bold,Italic", TextAlign 2 becomes "Right", and #FF8000 becomes 255,128,0
  // in all three colour keys.
  ApplyTextParams(text, Object(section, u"Source"));
  EXPECT_EQ(Read(text, u"FontName"), u"Verdana");
  EXPECT_EQ(Read(text, u"FontStyle"), u"Bold,Italic");
  EXPECT_EQ(Read(text, u"TextAlign"), u"Right");
  EXPECT_EQ(Read(text, u"LineSpacing"), u"5");
  for (const char16_t* key : {u"TextColor", u"TextColorHover", u"TextColorClick"})
    EXPECT_EQ(Read(text, key), u"255,128,0");

  TIniObject* back = Object(section, u"Back");
  // Export converts back: style and alignment to numbers and the colour to "#RRGGBB".
  ExportTextParams(back, text);
  EXPECT_EQ(Read(back, u"FontName"), u"Verdana");
  EXPECT_EQ(Read(back, u"FontStyle"), u"3");
  EXPECT_EQ(Read(back, u"TxtColor"), u"#FF8000");
  EXPECT_EQ(Read(back, u"TextAlign"), u"2");
  EXPECT_EQ(Read(back, u"LineSpacing"), u"5");

  // No source: the renderer's defaults; an unknown alignment name is left.
  TIniObject* plain = Object(section, u"D");
  // Without a source the text gets Arial, no style, centred alignment and a line spacing of 0.
  ApplyTextParams(plain, nullptr);
  EXPECT_EQ(Read(plain, u"FontName"), u"Arial");
  EXPECT_EQ(Read(plain, u"FontStyle"), u"");
  EXPECT_EQ(Read(plain, u"TextAlign"), u"Center");
  EXPECT_EQ(Read(plain, u"LineSpacing"), u"0");
  IniWriteString(plain, u"TextAlign", u"center");
  IniDetachItem(IniFindItem(plain, u"TextColor"));
  IniDetachItem(IniFindItem(plain, u"LineSpacing"));
  ExportTextParams(back, plain);
  // The lowercase name "center" exports as 0.
  EXPECT_EQ(Read(back, u"TextAlign"), u"0");
  EXPECT_EQ(Read(back, u"TxtColor"), u"#FF8000");  // no colour: left as it was
  // A missing line spacing exports as 0.
  EXPECT_EQ(Read(back, u"LineSpacing"), u"0");
}

// --- File assignment ---

class AssignFile : public SlideViewIni {
protected:
  // When no folder is set yet, LibAVFolder points at the LibAV folder under the app's frameworks
  // folder, so that clip lengths can be read.
  static void SetUpTestSuite() {
    if (LibAVFolder.empty()) LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
  }
  // H.264 clips of 160x120 at 25 frames per second.
  static UString Clip(const char* name, double seconds) {
    // MediaFixture returns the clip's path for this name, built from the test-pattern arguments
    // plus H.264 encoding options; an empty path fails the test.
    const std::string path = MediaFixture(std::string("assign-") + name + ".mp4", [&] {
      std::vector<std::string> args = TestPattern(160, 120, seconds);
      for (const char* a : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) args.push_back(a);
      return args;
    }());
    EXPECT_FALSE(path.empty());
    return U(path);
  }
};

TEST_F(AssignFile, KindsAndObjectsTable) {
  struct TCase {
    const char* Name;
    std::string Object;  // the object block "O"
    const char16_t* File;
    TFNChangeResult Result;
    std::string Expected;  // the object afterwards; empty: unchanged
  };
  // Each case gives the object's text, the file, the expected result and the object afterwards; an
  // empty Expected means the document must not change at all.
  const std::vector<TCase> cases = {
      {"text file", "object Beach:Image\r\n  ImageName=/p/Beach.jpg\r\nend\r\n", u"/p/notes.txt", fcr_IncorrectName,
       ""},
      {"image to image, renamed", "object Beach:Image\r\n  ImageName=/p/Beach.jpg\r\nend\r\n", u"/p/Dune.PNG",
       fcr_Replaced, "object Dune:Image\r\n  ImageName=/p/Dune.PNG\r\nend\r\n"},
      {"own name kept", "object Mine:Image\r\n  ImageName=/p/Beach.jpg\r\nend\r\n", u"/p/Dune.jpg", fcr_Replaced,
       "object Mine:Image\r\n  ImageName=/p/Dune.jpg\r\nend\r\n"},
      {"preset mask names the object", "object Beach:Image\r\n  ImageName=/p/Beach.jpg\r\nend\r\n",
       u"PresetedMask:64:64:0:5", fcr_Replaced,
       "object Mask (Rounded rectangle):Image\r\n  ImageName=PresetedMask:64:64:0:5\r\nend\r\n"},
      {"rendered text into an image", "object I:Image\r\n  ImageName=/p/I.jpg\r\nend\r\n", u"TextWithSize:5:5:hi",
       fcr_Replaced, "object I:Image\r\n  ImageName=TextWithSize:5:5:hi\r\nend\r\n"},
      {"rendered text leaves a video", "object V:Video\r\n  FileName=/v/V.mp4\r\nend\r\n", u"TextWithSize:5:5:hi",
       fcr_IncorrectName, ""},
      {"rasterized text takes a png", "object T:Text\r\n  Rasterize=1\r\nend\r\n", u"/r/t.PNG", fcr_Replaced,
       "object T:Text\r\n  Rasterize=1\r\n  ImageName=/r/t.PNG\r\nend\r\n"},
      {"plain text takes nothing", "object T:Text\r\nend\r\n", u"/r/t.png", fcr_IncorrectName, ""},
      {"rasterized text takes no jpeg", "object T:Text\r\n  Rasterize=1\r\nend\r\n", u"/r/t.jpg", fcr_IncorrectName,
       ""},
      {"a box takes nothing", "object B:Box\r\nend\r\n", u"/p/a.jpg", fcr_IncorrectName, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string before = "[S]\r\n" + c.Object;
    const TRef<TIniFile> document = ParseDocument(before);
    TIniObject* object = IniFirstObject(IniFindSection(document.Get(), u"S"));
    // No clip store, clip argument or slide is given, and same-index updating is off.
    EXPECT_EQ(AssignFileToObject(object, nullptr, c.File, UString(), nullptr, false), c.Result);
    // The whole document text is compared, so stray added or removed keys are caught too.
    EXPECT_EQ(testing::TextOf(document.Get()), c.Expected.empty() ? before : "[S]\r\n" + c.Expected);
  }
}

TEST_F(AssignFile, ImageAndVideoTurnIntoEachOther) {
  // The image carries animation keys, Filtering, an old GUID and a KeyPoint1 child.
  const TRef<TIniFile> document = ParseDocument(
      "[S]\r\nobject Beach:Image\r\n  GUID={OLD}\r\n  ImageName=/p/Beach.jpg\r\n  AnimEnable=1\r\n  AnimColumns=2\r\n"
      "  AnimRows=2\r\n  AnimCount=3\r\n  AnimInterval=100\r\n  AnimRepCount=0\r\n  AnimOffset=0\r\n  "
      "Filtering=Default\r\n"
      "  object KeyPoint1:KeyPoint\r\n  end\r\nend\r\n");
  TIniObject* object = IniFirstObject(IniFindSection(document.Get(), u"S"));
  const UString sea = Clip("sea", 2.0);
  // A .mov copy of the clip checks that this extension is taken as a video.
  const UString seaMov = ReplaceExtension(sea, u".mov");
  std::filesystem::copy_file(ToFileSystemName(sea), ToFileSystemName(seaMov),
                             std::filesystem::copy_options::overwrite_existing);
  // The image becomes a video named after the clip: Duration 2000 is read from the two-second
  // clip, the image keys are removed, the GUID is renewed and the key frame child is kept.
  EXPECT_EQ(AssignFileToObject(object, nullptr, seaMov, UString(), nullptr, false), fcr_ObjectTypeChanged);
  EXPECT_EQ(object->Value().ToText(), u"Video");
  EXPECT_EQ(IniGetKey(object), ExtractBareName(seaMov));
  EXPECT_EQ(Read(object, u"FileName"), seaMov);
  EXPECT_EQ(Read(object, u"Duration"), u"2000");
  for (const char16_t* key : {u"ImageName", u"AnimColumns", u"AnimRows", u"AnimCount", u"AnimInterval", u"AnimRepCount",
                              u"AnimOffset", u"Filtering"})
    EXPECT_FALSE(Has(object, key)) << ToFileSystemName(key);
  const UString videoGUID = Read(object, u"GUID");
  EXPECT_EQ(videoGUID.size(), 38u);
  EXPECT_TRUE(IniFindObject(object, u"KeyPoint1"));

  // These video-only keys must go once the object turns back into an image.
  IniWriteString(object, u"ClipGUID", u"{C}");
  IniWriteString(object, u"StartVideoTime", u"300");
  EXPECT_EQ(AssignFileToObject(object, nullptr, u"/p/Shore.jpeg", UString(), nullptr, false), fcr_ObjectTypeChanged);
  EXPECT_EQ(object->Value().ToText(), u"Image");
  EXPECT_EQ(IniGetKey(object), u"Shore");
  EXPECT_EQ(Read(object, u"ImageName"), u"/p/Shore.jpeg");
  for (const char16_t* key : {u"FileName", u"ClipGUID", u"Duration", u"StartVideoTime"})
    EXPECT_FALSE(Has(object, key)) << ToFileSystemName(key);
  // Each change of type gives a new GUID.
  EXPECT_NE(Read(object, u"GUID"), videoGUID);
  EXPECT_FALSE(IsVideoObject(object));
  // A null object is not a video.
  EXPECT_FALSE(IsVideoObject(nullptr));
}

// Clips of 2.0, 2.3 and 2.6 seconds: the 0.3-second difference keeps the trimming, while the
// 0.6-second one resets it to start 0 and the new clip's full length.
TEST_F(AssignFile, ClipLengthsDecideWhetherTrimmingStays) {
  const UString base = Clip("base", 2.0);
  const UString near = Clip("near", 2.3);
  const UString far = Clip("far", 2.6);
  struct TCase {
    UString File;
    const char16_t* Start;
    const char16_t* Duration;
  };
  for (const TCase& c : {TCase{near, u"500", u"1000"}, TCase{far, u"0", u"2600"}}) {
    // The same rule on the video itself and on the clip it shows.
    const TRef<TIniFile> document = ParseDocument(
        "[Tracks]\r\nobject Clip:VideoClip\r\n  ClipGUID={C}\r\n  StartVideoTime=500\r\n  Duration=1000\r\nend\r\n"
        "[S]\r\nobject Own:Video\r\n  StartVideoTime=500\r\n  Duration=1000\r\nend\r\n"
        "object Shared:Video\r\n  ClipGUID={c}\r\nend\r\n");
    TIniList* store = IniFindSection(document.Get(), u"Tracks");
    // The clip in the Tracks store carries ClipGUID {C}, which Shared refers to as {c}, so the
    // match ignores case.
    TIniObject* clip = IniFirstObject(store);
    IniWriteString(clip, u"FileName", base);
    TIniList* section = IniFindSection(document.Get(), u"S");
    TIniObject* own = Object(section, u"Own");
    IniWriteString(own, u"FileName", base);
    // A video without a ClipGUID takes the file itself and stays without one.
    EXPECT_EQ(AssignFileToObject(own, store, c.File, UString(), nullptr, false), fcr_Replaced);
    EXPECT_EQ(Read(own, u"FileName"), c.File);
    EXPECT_EQ(Read(own, u"StartVideoTime"), c.Start);
    EXPECT_EQ(Read(own, u"Duration"), c.Duration);
    EXPECT_EQ(Read(own, u"ClipGUID"), u"");

    TIniObject* shared = Object(section, u"Shared");
    // For a video on a clip, the file and the trimming go to the clip in the store; the video
    // gains no FileName and keeps its ClipGUID.
    EXPECT_EQ(AssignFileToObject(shared, store, c.File, UString(), nullptr, false), fcr_Replaced);
    EXPECT_EQ(Read(clip, u"FileName"), c.File);
    EXPECT_EQ(Read(clip, u"StartVideoTime"), c.Start);
    EXPECT_EQ(Read(clip, u"Duration"), c.Duration);
    EXPECT_FALSE(Has(shared, u"FileName"));
    EXPECT_EQ(Read(shared, u"ClipGUID"), u"{c}");

    // "-" takes the video off its clip, which keeps its file.
    EXPECT_EQ(AssignFileToObject(shared, store, base, u"-", nullptr, false), fcr_Replaced);
    EXPECT_EQ(Read(shared, u"ClipGUID"), u"");
    EXPECT_EQ(Read(shared, u"FileName"), base);
    EXPECT_EQ(Read(clip, u"FileName"), c.File);
  }
  // A clip that cannot be read has length 0: a real clip differs by more.
  const TRef<TIniFile> document =
      ParseDocument("[S]\r\nobject V:Video\r\n  FileName=/missing/a.mp4\r\n  StartVideoTime=700\r\nend\r\n");
  TIniObject* video = IniFirstObject(IniFindSection(document.Get(), u"S"));
  // The old file's length reads as 0, so StartVideoTime 700 is reset and Duration becomes the new
  // clip's 2000.
  AssignFileToObject(video, nullptr, base, UString(), nullptr, false);
  EXPECT_EQ(Read(video, u"StartVideoTime"), u"0");
  EXPECT_EQ(Read(video, u"Duration"), u"2000");
  // A 160x120 clip does not count as a large H.264 video.
  EXPECT_FALSE(IsLargeH264Video(video));  // 160x120
  EXPECT_TRUE(IsVideoObject(video));
}

TEST_F(AssignFile, SlideIDFollowsOnlyTheMainPictureThatNamedIt) {
  struct TCase {
    const char* Name;
    const char* SlideID;
    const char16_t* Object;
    const char* Expected;
  };
  // SlideID follows the new file's bare name only when it matched the old bare name, without
  // regard to case, and the object is the one with ImageIndex=1.
  const std::vector<TCase> cases = {
      {"main picture named it", "beach", u"Main", "Dune"},
      {"a second picture", "Beach", u"Second", "Beach"},
      {"named otherwise", "Holiday", u"Main", "Holiday"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRef<TIniFile> document =
        ParseDocument(std::string("[Slide1]\r\nSlideID=") + c.SlideID +
                      "\r\nobject Container:Root\r\n  object Main:Image\r\n    ImageName=/p/Beach.jpg\r\n    "
                      "ImageIndex=1\r\n  end\r\n"
                      "  object Second:Image\r\n    ImageName=/p/Beach.jpg\r\n    ImageIndex=2\r\n  end\r\nend\r\n");
    TIniList* slide = IniFindSection(document.Get(), u"Slide1");
    TIniObject* object = Object(Object(slide, u"Container"), c.Object);
    // The slide is passed so that its SlideID can be updated.
    EXPECT_EQ(AssignFileToObject(object, nullptr, u"/p/Dune.jpg", UString(), slide, false), fcr_Replaced);
    EXPECT_EQ(Read(slide, u"SlideID"), U(c.Expected));
  }
}

TEST_F(AssignFile, UpdateSameIndexChangesEveryObjectOfThatIndex) {
  // The same document is checked with same-index updating on and off.
  for (const bool update : {true, false}) {
    // A and the nested video B share ImageIndex 1, C has index 2, and K, inside C's key frame, has
    // index 1 as well.
    const TRef<TIniFile> document = ParseDocument(
        "[Slide1]\r\nobject Container:Root\r\n"
        "  object A:Image\r\n    ImageName=/p/a.jpg\r\n    ImageIndex=1\r\n  end\r\n"
        "  object Group:Container\r\n    object B:Video\r\n      FileName=/v/b.mp4\r\n      ImageIndex=1\r\n"
        "    end\r\n  end\r\n"
        "  object C:Image\r\n    ImageName=/p/c.jpg\r\n    ImageIndex=2\r\n"
        "    object KeyPoint1:KeyPoint\r\n      object K:Image\r\n        ImageIndex=1\r\n      end\r\n    end\r\n"
        "  end\r\nend\r\n");
    TIniList* slide = IniFindSection(document.Get(), u"Slide1");
    TIniObject* root = Object(slide, u"Container");
    // A is renamed to "new", after the file's bare name.
    EXPECT_EQ(AssignFileToObject(Object(root, u"A"), nullptr, u"/p/new.png", UString(), slide, update), fcr_Replaced);
    EXPECT_EQ(Read(Object(root, u"new"), u"ImageName"), u"/p/new.png");
    // With updating on, B, which shares A's index, becomes an image that shows the new file; with
    // it off, B stays a video without ImageName.
    TIniObject* b = IniFindObjectByClass(Object(root, u"Group"), update ? u"Image" : u"Video");
    ASSERT_TRUE(b);
    EXPECT_EQ(Read(b, u"ImageName"), update ? u"/p/new.png" : u"");
    // C has another index and keeps its picture.
    EXPECT_EQ(Read(Object(root, u"C"), u"ImageName"), u"/p/c.jpg");
    // Key frames hold no pictures of the slide.
    EXPECT_FALSE(Has(IniFindObject(Object(Object(root, u"C"), u"KeyPoint1"), u"K"), u"ImageName"));
  }
}

}  // namespace
}  // namespace tamrel
