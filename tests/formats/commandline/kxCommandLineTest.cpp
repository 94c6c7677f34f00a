/*
 * Tests TCommandLine, which splits an option string into commands introduced by a chosen prefix
 * character, each with the parameters that follow it. Parameters record whether they were quoted,
 * so ParamsText can write them back with quotes. Most accessors are static and accept null,
 * returning empty text, zero, -1 or null.
 */
#include "formats/commandline/kxCommandLine.h"

#include <gtest/gtest.h>

#include "core/text/kxStrings.h"

namespace tamrel {
namespace {

using kxCommandLine::TCommand;

TEST(OptionStrings, ParametersComeBackRequoted) {
  // Option names keep characters such as ':', and the quoted bitrate is one parameter.
  TRef<TCommandLine> line = MakeRef<TCommandLine>(u"-c:v libx264 -b:v \"2 M\"", u'-');
  ASSERT_EQ(TCommandLine::CommandCount(line.Get()), 2);
  TCommand* codec = TCommandLine::Command(line.Get(), 0);
  TCommand* bitrate = TCommandLine::Command(line.Get(), 1);
  EXPECT_EQ(TCommand::Name(codec), u"c:v");
  EXPECT_EQ(TCommand::ParamsText(codec), u"libx264");
  EXPECT_EQ(TCommand::Name(bitrate), u"b:v");
  // Index counts commands in text order from 0.
  EXPECT_EQ(TCommand::Index(bitrate), 1);
  ASSERT_EQ(TCommand::ParamCount(bitrate), 1);
  TCommandParam* param = TCommand::Param(bitrate, 0);
  EXPECT_EQ(TCommandParam::Text(param), u"2 M");
  EXPECT_TRUE(param->Quoted());
  EXPECT_EQ(TCommand::ParamsText(bitrate), u"\"2 M\"");
  // The tokens are kept as they were written.
  EXPECT_EQ(line->Tokens()->TextAt(3), u"\"2 M\"");
}

TEST(OptionStrings, CommandsKeepTextOrderAndTheLastOneIsFound) {
  // Text before the first option becomes a nameless command at index 0, so there are four
  // commands: nameless, vf, y and vf.
  TRef<TCommandLine> line = MakeRef<TCommandLine>(u"in.mp4 -vf a -y -vf b c", u'-');
  ASSERT_EQ(TCommandLine::CommandCount(line.Get()), 4);
  TCommand* leading = TCommandLine::Command(line.Get(), 0);
  EXPECT_EQ(TCommand::Name(leading), u"");
  EXPECT_EQ(TCommand::ParamsText(leading), u"in.mp4");
  EXPECT_EQ(TCommand::ParamsText(TCommandLine::Command(line.Get(), 1)), u"a");
  EXPECT_EQ(TCommand::ParamCount(TCommandLine::Command(line.Get(), 2)), 0);

  // With two vf commands the last one is returned; true as the third argument ignores case.
  TCommand* found = TCommandLine::FindCommand(line.Get(), u"vf", false);
  EXPECT_EQ(found, TCommandLine::Command(line.Get(), 3));
  EXPECT_EQ(TCommand::ParamsText(found), u"b c");
  EXPECT_EQ(TCommandLine::FindCommand(line.Get(), u"VF", true), found);
  EXPECT_EQ(TCommandLine::FindCommand(line.Get(), u"VF", false), nullptr);

  // AddCommand appends at index 4, so it becomes the last vf and the one found.
  TCommand* added = TCommandLine::AddCommand(line.Get(), TByteString::FromText(u"vf"));
  EXPECT_EQ(TCommand::Index(added), 4);
  EXPECT_EQ(TCommandLine::FindCommand(line.Get(), u"vf", false), added);
}

TEST(OptionStrings, OtherPrefixesAndQuoteEdges) {
  // With '/' as the prefix, -x and -y are plain parameters.
  TRef<TCommandLine> line = MakeRef<TCommandLine>(u"/q \"a b\"-x 12 \"\" -y", u'/');
  ASSERT_EQ(TCommandLine::CommandCount(line.Get()), 1);
  TCommand* command = TCommandLine::Command(line.Get(), 0);
  EXPECT_EQ(TCommand::Name(command), u"q");
  ASSERT_EQ(TCommand::ParamCount(command), 4);
  // Only a quote at either end is taken off; one inside stays.
  EXPECT_EQ(TCommandParam::Text(TCommand::Param(command, 0)), u"a b\"-x");
  EXPECT_TRUE(TCommand::Param(command, 0)->Quoted());
  EXPECT_EQ(TCommandParam::AsInteger(TCommand::Param(command, 1), -1), 12);
  EXPECT_FALSE(TCommand::Param(command, 1)->Quoted());
  EXPECT_EQ(TCommandParam::Text(TCommand::Param(command, 2)), u"");
  EXPECT_TRUE(TCommand::Param(command, 2)->Quoted());
  // ParamsText puts a quote at both ends of each quoted parameter, so the first one gains a
  // closing quote after -x.
  EXPECT_EQ(TCommand::ParamsText(command), u"\"a b\"-x\" 12 \"\" -y");

  // A lone quote is a quoted empty parameter, which AsText writes as two quotes.
  TRef<TCommandLine> lone = MakeRef<TCommandLine>(u"-a \"", u'-');
  TCommandParam* quote = TCommand::Param(TCommandLine::Command(lone.Get(), 0), 0);
  EXPECT_EQ(TCommandParam::Text(quote), u"");
  EXPECT_TRUE(quote->Quoted());
  EXPECT_EQ(TCommandParam::AsText(quote), u"\"\"");
}

TEST(OptionStrings, UnquoteParam) {
  struct Case {
    const char16_t* Text;
    const char16_t* Result;
    bool Removed;
  };
  // One quote is taken off each end and the result says whether any was removed; a quote only
  // inside stays.
  const Case cases[] = {
      {u"\"a\"", u"a", true},  {u"\"a", u"a", true},    {u"a\"", u"a", true},   {u"\"", u"", true},
      {u"\"\"", u"", true},    {u"a\"b", u"a\"b", false}, {u"", u"", false},    {u"x", u"x", false},
  };
  for (const Case& c : cases) {
    UString text = c.Text;
    EXPECT_EQ(UnquoteParam(text), c.Removed) << ::testing::PrintToString(UString(c.Text));
    EXPECT_EQ(text, c.Result) << ::testing::PrintToString(UString(c.Text));
  }
  // The match is case-sensitive.
  EXPECT_TRUE(TextInArray(u"yuv420p", {u"nv12", u"yuv420p"}));
  EXPECT_FALSE(TextInArray(u"YUV420P", {u"nv12", u"yuv420p"}));
}

TEST(OptionStrings, NilGivesEmptyResults) {
  EXPECT_EQ(TCommandLine::CommandCount(nullptr), 0);
  EXPECT_EQ(TCommandLine::Command(nullptr, 0), nullptr);
  EXPECT_EQ(TCommandLine::FindCommand(nullptr, u"x", true), nullptr);
  EXPECT_EQ(TCommandLine::AddCommand(nullptr, TByteString()), nullptr);
  EXPECT_EQ(TCommand::AddParam(nullptr, u"x"), nullptr);
  EXPECT_EQ(TCommand::ParamCount(nullptr), 0);
  EXPECT_EQ(TCommand::Param(nullptr, 0), nullptr);
  // A null command has index -1.
  EXPECT_EQ(TCommand::Index(nullptr), -1);
  EXPECT_EQ(TCommand::Name(nullptr), u"");
  EXPECT_EQ(TCommand::ParamsText(nullptr), u"");
  EXPECT_EQ(TCommandParam::Text(nullptr), u"");
  EXPECT_EQ(TCommandParam::AsText(nullptr), u"");
  EXPECT_EQ(TCommandParam::AsInteger(nullptr, 5), 5);

  // Blank text yields no commands.
  TRef<TCommandLine> empty = MakeRef<TCommandLine>(u"  ", u'-');
  EXPECT_EQ(TCommandLine::CommandCount(empty.Get()), 0);
  TRef<TCommandLine> line = MakeRef<TCommandLine>(u"-x", u'-');
  EXPECT_EQ(TCommand::Param(TCommandLine::Command(line.Get(), 0), 0), nullptr);
  EXPECT_EQ(TCommand::ParamsText(TCommandLine::Command(line.Get(), 0)), u"");
}

}  // namespace
}  // namespace tamrel
