#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "effects/convert/Zyl_448To500Parcer2.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "tests/effects/convert/ConvertTestKit.h"

namespace tamrel {
namespace {

using converttest::kScreen;
using converttest::WritePngHeader;

using converttest::ObjectAt;
using converttest::Section;
using converttest::Value;

// The context a project's conversion hands every slide, with the show-wide
// comment style read from the [main] text.
TSlideConvertContext ContextFor(const char* mainText, TPoint screen = kScreen) {
  TSlideConvertContext context;
  context.ScreenSize = screen;
  TRef<TIniSection> main = Section(mainText);
  // Fills the context's comment fields from the given [main] text, measured against the given
  // screen size.
  ReadCommentStyle(main.Get(), context.CommentStyle, context.CommentAnchor, context.CommentOffset, screen, false,
                   context.DefaultComment);
  return context;
}

// The slide's text with every "GUID" line removed.
std::string TextWithoutGUIDs(TIniList* slide) {
  TByteString bytes;
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // The slide is copied under "Slide1" into a fresh document, so IniDocumentToValue can serialise
  // it.
  TIniList* copy = IniAddSection(document.Get(), u"Slide1");
  copy->Assign(slide);
  IniDocumentToValue(document.Get(), bytes);
  std::string text = bytes.ToAnsi();
  // Erases from each GUID= up to the end marker that is searched for, or to the end of the text if
  // none follows; the search resumes at the same offset because the erased text is gone.
  for (std::size_t at = text.find("GUID="); at != std::string::npos; at = text.find("GUID=", at)) {
    const std::size_t end = text.find("\\n", at);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return text;
}

// Lines are appended after the existing ones. Quoted text splits on "^&"; a "^" on its own stays
// in the text; empty or "" text gives a single space; a trailing "^&" adds an empty line; and a
// lone opening quote is dropped.
TEST(SplitCommentLines, SeparatorsAndQuotes) {
  const struct {
    const char* Text;
    TTextLines Lines;
  } cases[] = {
      {"\"a^&b^&c\"", {u"a", u"b", u"c"}},
      {"x^yz", {u"x^yz"}},
      {"\"\"", {u" "}},
      {"", {u" "}},
      {"\"", {u"\""}},
      {"a^&", {u"a", u""}},
      {"a^", {u"a^"}},
      {"\"lead", {u"lead"}},
  };
  for (const auto& c : cases) {
    TTextLines lines{u"kept"};
    SplitCommentLines(converttest::U(c.Text), lines);
    TTextLines expected{u"kept"};
    expected.insert(expected.end(), c.Lines.begin(), c.Lines.end());
    EXPECT_EQ(lines, expected) << c.Text;
  }
}

TEST(MeasureTextBlock, HalvesTheLayoutAtTwiceTheSize) {
  TInParams params;
  params.FontName = u"Arial";
  params.FontSize = 20;
  // With no lines the block has zero width and height, but the font still gives a line height.
  const TTextBlockSize none = MeasureTextBlock(params);
  EXPECT_GT(none.LineHeight, 15);
  EXPECT_EQ(none.Width, 0);
  EXPECT_EQ(none.Height, 0);

  params.Lines = {u"short", u"a much longer line"};
  params.LineSpacing = 7;
  const TTextBlockSize two = MeasureTextBlock(params);
  params.Lines = {u"a much longer line"};
  const TTextBlockSize one = MeasureTextBlock(params);
  // The width is that of the widest line, so adding a shorter line leaves it unchanged.
  EXPECT_EQ(two.Width, one.Width);
  EXPECT_GT(one.Width, 100);
  // Two lines and one spacing, halved toward zero.
  EXPECT_NEAR(two.Height, 2 * one.Height + 3, 1);
  // These arguments split the quoted text itself and add no spacing, so the height is 3 less than
  // with spacing 7.
  EXPECT_EQ(MeasureCommentText(20, u"\"short^&a much longer line\"", u"Arial", 0, 1).Height, two.Height - 3);

  // An unknown font still measures through the fallback.
  params.FontName = u"No Such Font Anywhere";
  EXPECT_GT(MeasureTextBlock(params).Width, 100);
}

TEST(ReadCommentStyle, ShowWideKeys) {
  TRef<TIniSection> main = Section(
      "opt_compos=Right-Bottom\nopt_hideshadow=0\nopt_shadowColor=255\nopt_shadowSize=6\n"
      "opt_font.name=Arial\nopt_font.size=20\nopt_font.style=fsBold,fsUnderline\nopt_comm_align=RIGHT\n"
      "opt_comm_height=10\nopt_font.color=65280\nopt_comm_offset=8\nopt_setcomment=1\nopt_setcommentstyle=4\n");
  TTextCommentParams style;
  int32_t anchor = -1;
  float offset = 0;
  UString defaultText;
  ReadCommentStyle(main.Get(), style, anchor, offset, kScreen, false, defaultText);
  // Colours are integers with red in the low byte, so 255 gives R and 65280 gives G.
  EXPECT_EQ(anchor, anRightBottom);
  EXPECT_EQ(defaultText, u"<%SlideIndex%>");
  // The offset is scaled from the screen width: 8 / 1024 * 200 = 1.5625.
  EXPECT_FLOAT_EQ(offset, 8.0f / 1024 * 200);
  EXPECT_TRUE(style.ShadowEnabled);
  EXPECT_EQ(style.ShadowColor.R, 255);
  EXPECT_EQ(style.TextColor.G, 255);
  EXPECT_EQ(style.Alignment, 2);
  // Both opt_comm_height 10 here and Comm_Height 6 on text objects give LineSpacing 70.
  EXPECT_EQ(style.LineSpacing, 70);
  EXPECT_EQ(style.FontStyle, FontStyleBit(fs_Bold) | FontStyleBit(fs_Underline));
  EXPECT_EQ(Value(main.Get(), u"opt_defcomment"), "<%SlideIndex%>");
  EXPECT_EQ(Value(main.Get(), u"Comment_FontColor"), "65280");
  EXPECT_EQ(Value(main.Get(), u"Comment_Align"), "RIGHT");
  EXPECT_EQ(Value(main.Get(), u"Comment_FontStyle"), "Bold,Underline");
  EXPECT_EQ(Value(main.Get(), u"Comment_ShadowColor"), "255,0,0");
  EXPECT_EQ(Value(main.Get(), u"Comment_Shadow"), "1");
  EXPECT_GT(std::stod(Value(main.Get(), u"Comment_ShadowDistance")), 0);

  // Anchor names are compared exactly; "Top" and anything else give Top.
  for (const char* text : {"opt_compos=Top\n", "opt_compos=right\n", ""}) {
    TRef<TIniSection> other = Section(text);
    ReadCommentStyle(other.Get(), style, anchor, offset, kScreen, false, defaultText);
    EXPECT_EQ(anchor, anTop) << text;
    // Without opt_setcomment the default text is emptied.
    EXPECT_EQ(defaultText, u"");
  }
}

TEST(ConvertSlideObjects, Comments) {
  {  // No comment without "CommentsCount", even with a default text.
    // With CommentsCount=0 no object is made, even though a default text is set.
    TRef<TIniSection> slide = Section("CommentsCount=0\n");
    ConvertSlideObjects(slide.Get(), ContextFor("opt_setcomment=1\nopt_setcommentstyle=4\n"));
    EXPECT_EQ(IniFirstObject(slide.Get()), nullptr);
  }
  {  // The default text replaces the slide's own.
    TRef<TIniSection> slide = Section("CommentsCount=1\nComment1=own\n");
    ConvertSlideObjects(slide.Get(), ContextFor("opt_setcomment=1\nopt_setcommentstyle=4\n"));
    TIniObject* comment = ObjectAt(slide.Get(), "TextComment");
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Value().ToAnsi(), "TextComment");
    EXPECT_EQ(Value(comment, u"Text"), "\"<%SlideIndex%>\"");
  }
  {  // Own lines, placed at the anchor with the show-wide offset.
    TRef<TIniSection> slide = Section("CommentsCount=2\nComment1=a\nComment2=b\n");
    ConvertSlideObjects(slide.Get(), ContextFor("opt_compos=Left\nopt_comm_offset=10.24\n"));
    TIniObject* comment = ObjectAt(slide.Get(), "TextComment");
    ASSERT_NE(comment, nullptr);
    // Comment lines are joined with CR LF inside the quotes, unlike text objects, which use "^&".
    EXPECT_EQ(Value(comment, u"Text"), "\"a\r\nb\"");
    EXPECT_EQ(Value(comment, u"FontName"), "Arial");
    const TIniObject* keyPoint = ObjectAt(comment, "KeyPoint1");
    // The Left anchor puts the comment at -100, and the offset 10.24 / 1024 * 200 = 2 moves it to
    // -98, while CenterPos stays at the anchor.
    EXPECT_EQ(Value(keyPoint, u"Position"), "-98,0");
    EXPECT_EQ(Value(keyPoint, u"CenterPos"), "-100,0");
    // Both are the block height in percent of the screen height.
    EXPECT_EQ(Value(keyPoint, u"ScaleX"), Value(comment, u"MaxVisibleHeight"));
  }
  {  // A personal font re-reads the style from the slide; the lines stay.
    TRef<TIniSection> slide = Section(
        "CommentsCount=1\nComment1=mine\nUsePersonal=1\nPers_TxtFont=1\nfont.name=DejaVu Serif\n"
        "comm_position=Center\nshadow_hide=0\nshadow_Color=16711680\n");
    ConvertSlideObjects(slide.Get(), ContextFor("opt_font.name=Arial\n"));
    TIniObject* comment = ObjectAt(slide.Get(), "TextComment");
    EXPECT_EQ(Value(comment, u"FontName"), "DejaVu Serif");
    EXPECT_EQ(Value(comment, u"ShadowEnable"), "1");
    // shadow_Color 16711680 has only the blue byte set, so it becomes "0,0,255"; comm_position
    // Center gives position 0,0.
    EXPECT_EQ(Value(comment, u"ShadowColor"), "0,0,255");
    EXPECT_EQ(Value(comment, u"Text"), "\"mine\"");
    EXPECT_EQ(Value(ObjectAt(comment, "KeyPoint1"), u"Position"), "0,0");
  }
}

TEST(ConvertSlideObjects, PausesAndPersonalTiming) {
  TSlideConvertContext context = ContextFor("");
  context.PauseEverySlide = true;
  TRef<TIniSection> slide = Section("");
  // PauseEverySlide makes even an empty slide personal and ends it with a pause.
  ConvertSlideObjects(slide.Get(), context);
  EXPECT_EQ(Value(slide.Get(), u"UsePersonal"), "1");
  EXPECT_EQ(Value(slide.Get(), u"Pers_EndAction"), "pause");

  context.PauseEverySlide = false;
  context.PauseUntimedSlides = true;
  slide = Section("UsePersonal=1\nPers_Timing=1\nTime=0\nTimeMS=0\n");
  ConvertSlideObjects(slide.Get(), context);
  EXPECT_EQ(Value(slide.Get(), u"Pers_EndAction"), "pause");
  // A personal, timed slide with Time 0 counts as untimed, so it gets a pause and a time of 4.
  EXPECT_EQ(Value(slide.Get(), u"Time"), "4");
  // A personal slide's background is measured; a missing picture gives 10.
  EXPECT_EQ(Value(slide.Get(), u"bsize"), "10");
}

TEST(ConvertSlideObjects, TextAndHyperlinkObjects) {
  TRef<TIniSection> slide = Section(
      "ObjectsCount=3\n"
      "Object1_Style=Text\nobject1_TextCount=3\nobject1_Text1=a\nobject1_Text2=b\nobject1_Text3=c\n"
      "object1_Font_Color=255\nobject1_Font_Name=MS Sans Serif\nobject1_Font_Size=12\n"
      "object1_Font_Style_Italic=1\nobject1_Comm_Height=6\nobject1_HideShadow=0\nobject1_Shd_Color=65535\n"
      "object1_Left=10\nobject1_Top=20\n"
      "Object2_Style=Text\n"
      "Object3_Style=Hyperlink\nobject3_Caption=click here\nobject3_Lnk_Color=16711680\nobject3_action=8\n"
      "object3_action_dop=http://example.org\n");
  ConvertSlideObjects(slide.Get(), ContextFor(""));
  TIniObject* text = ObjectAt(slide.Get(), "Text0");
  ASSERT_NE(text, nullptr);
  // Text object lines are joined with "^&" inside quotes.
  EXPECT_EQ(Value(text, u"Text"), "\"a^&b^&c\"");
  EXPECT_EQ(Value(text, u"TextColor"), "255,0,0");
  // The font name "MS Sans Serif" is written as "Microsoft Sans Serif".
  EXPECT_EQ(Value(text, u"FontName"), "Microsoft Sans Serif");
  EXPECT_EQ(Value(text, u"FontSize"), "12");
  EXPECT_EQ(Value(text, u"FontStyle"), "Italic");
  EXPECT_EQ(Value(text, u"LineSpacing"), "70");
  EXPECT_EQ(Value(text, u"ShadowEnable"), "1");
  EXPECT_EQ(Value(text, u"ShadowColor"), "255,255,0");
  EXPECT_EQ(Value(text, u"TextAlign"), "center");
  EXPECT_EQ(Value(text, u"TranspForClick"), "0");
  const TTextBlockSize block =
      MeasureCommentText(12, u"\"a^&b^&c\"", u"Microsoft Sans Serif", FontStyleBit(fs_Italic), 1);
  // BitmapSize is the measured block of the converted text, font and style.
  EXPECT_EQ(Value(text, u"BitmapSize"), std::to_string(block.Width) + "," + std::to_string(block.Height));
  const TIniObject* keyPoint = ObjectAt(text, "KeyPoint1");
  // ScaleX is the block height in percent of the screen height of 768.
  EXPECT_NEAR(std::stod(Value(keyPoint, u"ScaleX")), block.Height * 100.0 / 768, 1e-5);

  // A text object without keys still gets an empty quoted text.
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Text1"), u"Text"), "\"\"");
  // Hyperlinks are counted with text objects, so the third object becomes Text2.
  TIniObject* link = ObjectAt(slide.Get(), "Text2");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(Value(link, u"Text"), "\"click here\"");
  EXPECT_EQ(Value(link, u"TextColor"), "0,0,255");
  EXPECT_EQ(Value(link, u"TextColorHover"), "0,0,0");
  EXPECT_EQ(Value(link, u"Action"), "OpenWebsite('http://example.org')");
}

TEST(ConvertSlideObjects, PictureObjects) {
  TRef<TIniSection> slide = Section(
      "ObjectsCount=2\nObject1_Style=Picture\nobject1_Left=412\nobject1_Top=334\nobject1_Width=200\n"
      "object1_Height=100\nobject1_PictureFN=C:\\pics\\a.jpg\nobject1_PictureShadow=1\n"
      "object1_PictureShadowLength=10\n"
      "Object2_Style=Picture\nobject2_Width=100\nobject2_Height=300\nobject2_PictureShadowOpacity=51\n"
      "object2_PictureShadow=1\nobject2_Transparent=1\n");
  ConvertSlideObjects(slide.Get(), ContextFor(""));
  TIniObject* picture = ObjectAt(slide.Get(), "Image0");
  ASSERT_NE(picture, nullptr);
  // Object names count per kind from 0, with hyperlinks counted as Text, while the Value part
  // gives the kind.
  EXPECT_EQ(picture->Value().ToAnsi(), "Image");
  EXPECT_EQ(Value(picture, u"ImageName"), "C:\\pics\\a.jpg");
  EXPECT_EQ(Value(picture, u"ShadowEnable"), "1");
  EXPECT_EQ(Value(picture, u"ShadowSize"), "4");
  EXPECT_EQ(Value(picture, u"ShadowDistance"), "2");
  // Without a stored opacity the shadow opacity is 100.
  EXPECT_EQ(Value(picture, u"ShadowOpacity"), "100");
  EXPECT_EQ(Value(picture, u"Antialiased"), "0");
  EXPECT_EQ(Value(picture, u"FitMode"), "PlaceInto");
  const TIniObject* keyPoint = ObjectAt(picture, "KeyPoint1");
  // The 200 x 100 box at (412, 334) has its centre at (512, 384), the screen centre, so its
  // position is 0,0.
  EXPECT_EQ(Value(keyPoint, u"Position"), "0,0");
  // The box is wider than the screen's shape, so the scale is width based: 200 / 1024 * 100 =
  // 19.53125.
  EXPECT_EQ(Value(keyPoint, u"ScaleX"), "19.53125");
  EXPECT_EQ(Value(keyPoint, u"ScaleY"), "19.53125");
  EXPECT_EQ(Value(keyPoint, u"CenterPos"), "0,0");

  // Tall picture: height based; a transparent one casts no shadow.
  TIniObject* tall = ObjectAt(slide.Get(), "Image1");
  EXPECT_EQ(Value(tall, u"ShadowEnable"), "0");
  // Opacity 51 out of 255 becomes 20 percent.
  EXPECT_EQ(Value(tall, u"ShadowOpacity"), "20");
  // The 100 x 300 box is tall, so the scale is height based: 300 / 768 * 100 = 39.0625.
  EXPECT_EQ(Value(ObjectAt(tall, "KeyPoint1"), u"ScaleX"), "39.0625");
  // The centre (50, 150) gives x = (50 - 512) / 512 * 100 = -90.234375 and y = (150 - 384) / 384 *
  // 100 = -60.9375.
  EXPECT_EQ(Value(ObjectAt(tall, "KeyPoint1"), u"Position"), "-90.234375,-60.9375");
}

TEST(ConvertSlideObjects, ButtonsGetAFittedText) {
  TRef<TIniSection> slide = Section(
      "ObjectsCount=1\nObject1_Style=Button\nobject1_Width=120\nobject1_Height=40\nobject1_Caption=Go\n"
      "object1_Transparent=1\nobject1_Def_font_color=0\nobject1_Font_color=255\nobject1_action=6\n"
      "object1_action_dop=3\n");
  ConvertSlideObjects(slide.Get(), ContextFor(""));
  TIniObject* button = ObjectAt(slide.Get(), "Button0");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Value().ToAnsi(), "Button");
  EXPECT_EQ(Value(button, u"BtnMinWidth"), "300");
  EXPECT_EQ(Value(button, u"Theme"), "Transparent");
  // Action 6 takes its argument unquoted.
  EXPECT_EQ(Value(button, u"Action"), "GoToSlide(3)");
  TIniObject* text = ObjectAt(button, "Text1");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Value().ToAnsi(), "Text");
  EXPECT_EQ(Value(text, u"Text"), "\"Go\"");
  // The caption's colour comes from object1_Font_color.
  EXPECT_EQ(Value(text, u"TextColor"), "255,0,0");
  EXPECT_EQ(Value(text, u"TranspForClick"), "1");
  const TTextBlockSize block = MeasureCommentText(10, u"\"Go\"", u"Arial", 0, 1);
  const TIniObject* keyPoint = ObjectAt(text, "KeyPoint1");
  EXPECT_EQ(Value(keyPoint, u"Position"), "0,0");
  // The text's ScaleY is the block height in percent of the 40-pixel button height.
  EXPECT_NEAR(std::stod(Value(keyPoint, u"ScaleY")), block.Height * 100.0 / 40, 1e-5);
  // PlaceInto is chosen when the button is at least as wide, relative to its height, as the text
  // block; otherwise Cover.
  EXPECT_EQ(Value(text, u"FitMode"), 120.0 / 40 >= double(block.Width) / block.Height ? "PlaceInto" : "Cover");
}

TEST(WriteCommonObjectKeys, ActionTable) {
  const struct {
    int32_t Action;
    const char* Expected;
  } cases[] = {{1, "Exit"},           {2, "NextSlide"},         {3, "PrevSlide"},
               {4, "Help"},           {5, "GoToFirstSlide"},    {6, "GoToSlide(arg)"},
               {7, "Pause"},          {8, "OpenWebsite('arg')"}, {9, "WriteEmail('arg')"},
               {10, "RunApp('arg')"}, {11, "Print"},             {12, "RunAppAndExit('arg')"},
               {0, ""},               {13, ""}};
  // Actions 1 to 12 map to commands, and the string ones get quoted arguments; 0 and 13 give an
  // empty Action. ShadowAngle is written as 45 in every case.
  for (const auto& c : cases) {
    TRef<TIniSection> slide = Section("");
    IniSetInteger(IniAddItem(slide.Get(), u"object1_action"), c.Action);
    IniWriteString(slide.Get(), u"object1_action_dop", u"arg");
    TRef<TIniSection> object = Section("");
    WriteCommonObjectKeys(object.Get(), slide.Get(), u"object1_");
    EXPECT_EQ(Value(object.Get(), u"Action"), c.Expected) << c.Action;
    EXPECT_EQ(Value(object.Get(), u"ShadowAngle"), "45");
  }
}

TEST(ConvertSlideObjects, GroupOffsets) {
  // Group 2 (index 1) puts a 200 x 100 box at (412, 334); an index beyond
  // the table is ignored.
  TRef<TIniSection> slide = Section(
      "GroupsCount=2\nGroup2_Left=50\nGroup2_Top=50\nGroup2_Width=200\nGroup2_Height=100\n"
      "ObjectsCount=2\nObject1_Style=Picture\nobject1_Group=1\nobject1_Width=200\nobject1_Height=100\n"
      "Object2_Style=Picture\nobject2_Group=2\nobject2_Width=200\nobject2_Height=100\n");
  ConvertSlideObjects(slide.Get(), ContextFor(""));
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Image0:KeyPoint1"), u"Position"), "0,0");
  // Object 2's group index is ignored, so its 200 x 100 box stays at (0, 0). Its centre (100, 50)
  // gives (100 - 512) / 512 * 100 = -80.46875 and (50 - 384) / 384 * 100 = -86.979167.
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Image1:KeyPoint1"), u"Position"), "-80.46875,-86.979167");
}

TEST(ConvertSlideObjects, HugeCountsConvertLikeTheTrueOnes) {
  constexpr const char* kBody =
      "Group1_Left=0\nGroup1_Top=100\nGroup1_Width=10\nGroup1_Height=10\n"
      "Group2_Left=100\nGroup2_Top=0\nGroup2_Width=10\nGroup2_Height=10\n"
      "Object1_Style=Picture\nobject1_Group=1\nobject1_Width=10\nobject1_Height=10\n";
  // The counts of 2000000000 are far beyond the numbered keys present, but the result must match
  // the true counts of 2 and 1.
  TRef<TIniSection> huge = Section((std::string("GroupsCount=2000000000\nObjectsCount=2000000000\n") + kBody).c_str());
  TRef<TIniSection> exact = Section((std::string("GroupsCount=2\nObjectsCount=1\n") + kBody).c_str());
  ConvertSlideObjects(huge.Get(), ContextFor(""));
  ConvertSlideObjects(exact.Get(), ContextFor(""));
  // This position puts the object's centre at (1019, 5) in screen pixels.
  EXPECT_EQ(Value(ObjectAt(exact.Get(), "Image0:KeyPoint1"), u"Position"), "99.023438,-98.697917");
  // The count keys are set back to the true values so the two serialised slides can be compared
  // except for GUIDs.
  IniWriteString(huge.Get(), u"GroupsCount", u"2");
  IniWriteString(huge.Get(), u"ObjectsCount", u"1");
  EXPECT_EQ(TextWithoutGUIDs(huge.Get()), TextWithoutGUIDs(exact.Get()));
}

TEST(ConvertSlideObjects, ZeroSizesLeaveTheKeysAsStored) {
  {  // A screen height of 0: no key of the comment's or picture's geometry.
    TRef<TIniSection> slide = Section(
        "CommentsCount=1\nComment1=x\nobject Note:Text\n  IsComment=1\n  MaxVisibleHeight=12\n"
        "  object KeyPoint1:KeyPoint\n    ScaleX=33\n    ScaleY=34\n  end\nend\n");
    IniWriteString(slide.Get(), u"ObjectsCount", u"1");
    IniWriteString(slide.Get(), u"Object1_Style", u"Picture");
    IniWriteString(slide.Get(), u"object1_Width", u"10");
    IniWriteString(slide.Get(), u"object1_Height", u"10");
    // The existing comment object Note keeps its scales and MaxVisibleHeight. The picture still
    // gets a KeyPoint1, but with no scale or position.
    ConvertSlideObjects(slide.Get(), ContextFor("", {1024, 0}));
    const TIniObject* keyPoint = ObjectAt(slide.Get(), "Note:KeyPoint1");
    EXPECT_EQ(Value(keyPoint, u"ScaleX"), "33");
    EXPECT_EQ(Value(keyPoint, u"ScaleY"), "34");
    EXPECT_EQ(Value(ObjectAt(slide.Get(), "Note"), u"MaxVisibleHeight"), "12");
    const TIniObject* pictureKey = ObjectAt(slide.Get(), "Image0:KeyPoint1");
    ASSERT_NE(pictureKey, nullptr);
    EXPECT_EQ(Value(pictureKey, u"ScaleX"), "<none>");
    EXPECT_EQ(Value(pictureKey, u"Position"), "<none>");
  }
  {  // A tiny font lays out no line height; a font size of 0 gives no spacing.
    TRef<TIniSection> slide = Section(
        "CommentsCount=1\nComment1=x\nobject Note:Text\n  IsComment=1\n"
        "  object KeyPoint1:KeyPoint\n    ScaleX=33\n  end\nend\n"
        "ObjectsCount=3\nObject1_Style=Text\nobject1_Font_Size=0.1\nobject1_TextCount=1\nobject1_Text1=a\n"
        "Object2_Style=Button\nobject2_Width=0\nobject2_Height=0\nobject2_Font_Size=0.1\n"
        "Object3_Style=Text\nobject3_Font_Size=0\nobject3_Comm_Height=5\n");
    TRef<TIniSection> main = Section("opt_font.size=0.1\nComment_ShadowDistance=9\n");
    TSlideConvertContext context;
    context.ScreenSize = kScreen;
    ReadCommentStyle(main.Get(), context.CommentStyle, context.CommentAnchor, context.CommentOffset, kScreen, false,
                     context.DefaultComment);
    // A stored Comment_ShadowDistance is left as it is when the font gives no size to derive it
    // from.
    EXPECT_EQ(Value(main.Get(), u"Comment_ShadowDistance"), "9");
    ConvertSlideObjects(slide.Get(), context);
    EXPECT_EQ(Value(ObjectAt(slide.Get(), "Note:KeyPoint1"), u"ScaleX"), "33");
    EXPECT_EQ(Value(ObjectAt(slide.Get(), "Note"), u"MaxVisibleHeight"), "<none>");
    const TIniObject* text = ObjectAt(slide.Get(), "Text0");
    EXPECT_EQ(Value(text, u"ShadowDistance"), "0");
    EXPECT_EQ(Value(ObjectAt(slide.Get(), "Text1"), u"LineSpacing"), "<none>");
    EXPECT_EQ(Value(ObjectAt(slide.Get(), "Button0"), u"BtnMinWidth"), "<none>");
    // A 0 x 0 button gets no minimum width, and its text gets no scale.
    EXPECT_EQ(Value(ObjectAt(slide.Get(), "Button0:Text1:KeyPoint1"), u"ScaleX"), "<none>");
  }
}

TEST(ConvertSlideObjects, HugeLineCountsAreCutToTheSectionsItems) {
  TRef<TIniSection> slide = Section(
      "CommentsCount=2000000000\nComment1=a\nComment2=b\n"
      "ObjectsCount=1\nObject1_Style=Text\nobject1_TextCount=2000000000\nobject1_Text1=x\n");
  // Lines are read only as far as the section holds items, so each text begins with the stored
  // lines and stays short instead of growing with the count.
  ConvertSlideObjects(slide.Get(), ContextFor(""));
  const std::string comment = Value(ObjectAt(slide.Get(), "TextComment"), u"Text");
  EXPECT_EQ(comment.rfind("\"a\r\nb\r\n", 0), 0u);
  EXPECT_LE(comment.size(), 40u);
  const std::string text = Value(ObjectAt(slide.Get(), "Text0"), u"Text");
  EXPECT_EQ(text.rfind("\"x^&", 0), 0u);
  EXPECT_LE(text.size(), 40u);
}

TEST(ConvertBackgroundSize, PictureOnTheScreen) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tamrel-bsize-test";
  std::filesystem::create_directories(folder);
  // Only PNG headers are written, with the sizes the measurement reads.
  WritePngHeader(folder / "wide.png", 400, 300);
  WritePngHeader(folder / "tiny.png", 10, 10);
  const std::string project = (folder / "show.zyl").string();
  const UString projectPath(project.begin(), project.end());
  const struct {
    const char* Text;
    bool Slide;
    const char* Key;
    const char* Expected;
  } cases[] = {
      {"bname=C:\\old\\wide.png\n", true, "bsize", "39.0625"},
      {"opt_bname=tiny.png\n", false, "opt_bsize", "5"},
      {"bname=C:\\old\\missing.png\n", true, "bsize", "10"},
      {"", true, "bsize", "10"},
  };
  for (const auto& c : cases) {
    TRef<TIniSection> section = Section(c.Text);
    ConvertBackgroundSize(section.Get(), projectPath, kScreen, c.Slide);
    EXPECT_EQ(Value(section.Get(), converttest::U(c.Key)), c.Expected) << c.Text;
  }
  // A screen without height gives no proportion: the size of an unmeasurable picture.
  TRef<TIniSection> section = Section("bname=wide.png\nbsize=12\n");
  ConvertBackgroundSize(section.Get(), projectPath, {1024, 0}, true);
  // The stored 12 is replaced by 10.
  EXPECT_EQ(Value(section.Get(), u"bsize"), "10");
  // The temporary folder is removed so later runs start without these files.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tamrel
