// Action texts: keywords compared whole in lower case, calls with their
// arguments copied as written, and the command records the engine gets.
#include <gtest/gtest.h>

#include <iterator>

#include "slides/objects/ZylActionTypes.h"

namespace tamrel {
namespace {

struct TActionCase {
  const char16_t* Text;
  int32_t Code;
  int32_t Command;
  int32_t Param;
  const char16_t* Argument;
};

TEST(ZylActionTypesTest, TextsGiveTheirCommands) {
  const TActionCase cases[] = {
      {u"NextSlide", kActionCodeNextSlide, kActionNextSlide, 0, u""},
      {u"prevslide", kActionCodePrevSlide, kActionPrevSlide, 0, u""},
      {u"EXIT", kActionCodeExit, kActionExit, 0, u""},
      {u"help", kActionCodeHelp, kActionHelp, 0, u""},
      {u"pause", kActionCodePause, kActionPause, 0, u""},
      {u"print", kActionCodePrint, kActionPrint, 0, u""},
      {u"stop", kActionCodeStop, kActionStop, 0, u""},
      {u"closedialog", kActionCodeCloseDialog, kActionCloseDialog, 0, u""},
      {u"saveslide", kActionCodeSaveSlide, kActionSaveSlide, 0, u""},
      {u"changeprinter", kActionCodeChangePrinter, kActionChangePrinter, 0, u""},
      {u"gotofirstslide", kActionCodeGotoFirstSlide, kActionGotoSlide, 0, u""},
      {u"gotoslide(12)", kActionCodeGotoSlide, kActionGotoSlide, 12, u"12"},
      {u"gotoslide(0)", kActionCodeGotoSlide, kActionGotoSlide, 0, u"0"},
      {u"GotoSlide(x)", kActionCodeGotoSlide, kActionGotoSlide, -1, u"x"},
      {u"gotoslide(", kActionCodeGotoSlide, kActionGotoSlide, -1, u""},
      {u"openwebsite(\"https://Example.COM/Page\")", kActionCodeOpenWebsite, kActionOpenWebsite, 0,
       u"https://Example.COM/Page"},
      {u"writeemail(\"Ann@Mail.org\")", kActionCodeWriteEmail, kActionWriteEmail, 0, u"Ann@Mail.org"},
      {u"runapp(\"/usr/bin/App\")", kActionCodeRunApp, kActionRunApp, 0, u"/usr/bin/App"},
      {u"runappandexit(\"a\")", kActionCodeRunAppAndExit, kActionRunAppAndExit, 0, u"a"},
      {u"runpresentation(\"Show.pte\")", kActionCodeRunPresentation, kActionRunPresentation, 0, u"Show.pte"},
      {u"runpresentationandreturn(\"S\")", kActionCodeRunPresentationAndReturn, kActionRunPresentationAndReturn, 0,
       u"S"},
      {u"OpenDialog(\"Menu\")", kActionCodeOpenDialog, kActionOpenDialog, 0, u"Menu"},
      // A call too short for its quotes has an empty argument.
      {u"openwebsite(", kActionCodeOpenWebsite, kActionOpenWebsite, 0, u""},
      // Whole texts only: nothing is trimmed.
      {u"nextslide ", kActionCodeNone, kActionNone, 0, u""},
      {u" nextslide", kActionCodeNone, kActionNone, 0, u""},
      {u"", kActionCodeNone, kActionNone, 0, u""},
      {u"jump", kActionCodeNone, kActionNone, 0, u""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TActionCase& c = cases[i];
    SCOPED_TRACE(i);
    UString argument = u"stale";
    EXPECT_EQ(ParseActionCode(c.Text, argument), c.Code);
    EXPECT_EQ(argument, UString(c.Argument));
    TZylActionInfo info;
    MakeActionInfo(info, 99, 99, u"stale");
    ParseAction(info, c.Text);
    EXPECT_EQ(info.Command, c.Command);
    EXPECT_EQ(info.Param, c.Param);
    const bool keepsText = c.Command == kActionOpenWebsite || c.Command == kActionWriteEmail ||
                           c.Command == kActionRunApp || c.Command == kActionRunAppAndExit ||
                           c.Command == kActionRunPresentation || c.Command == kActionRunPresentationAndReturn ||
                           c.Command == kActionOpenDialog || c.Code == kActionCodeGotoSlide;
    EXPECT_EQ(info.Text, keepsText ? UString(c.Argument) : UString());
  }
}

TEST(ZylActionTypesTest, GotoSlideWithZeroAndGotoFirstSlideDifferOnlyInText) {
  TZylActionInfo zero, first;
  ParseAction(zero, u"gotoslide(0)");
  ParseAction(first, u"gotofirstslide");
  EXPECT_EQ(zero.Command, first.Command);
  EXPECT_EQ(zero.Param, first.Param);
  EXPECT_EQ(zero.Text, u"0");
  EXPECT_TRUE(first.Text.empty());
  EXPECT_FALSE(EmptyActionInfo.HasAction());
}

}  // namespace
}  // namespace tamrel
