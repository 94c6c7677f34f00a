/*
 * Tests the command-line module: splitting text into tokens with quote handling, quoting arguments
 * that hold blanks, grouping tokens into named commands with the values that follow them, and the
 * process-wide state set by InitializeKpCommandLine. Values before any option go to the command
 * with the empty name. The ProcessCommandLine fixture restores the real process arguments after
 * each test that replaces them.
 */
#include "formats/commandline/kpCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/text/kxStrings.h"

namespace tamrel {
namespace {

std::vector<UString> Texts(TStringList* list) {
  std::vector<UString> texts;
  for (int32_t i = 0; i < list->ItemCount(); ++i) texts.push_back(list->TextAt(i));
  return texts;
}

// CommandValueCount and CommandValue accept null, so a missing command gives an empty vector.
std::vector<UString> Values(const kpCommandLine::TCommand* command) {
  std::vector<UString> values;
  for (int32_t i = 0; i < CommandValueCount(command); ++i) values.push_back(CommandValue(command, i)->Text());
  return values;
}

TEST(CommandLineTokens, SplitAtSeparatorsOutsideQuotes) {
  struct Case {
    const char16_t* Text;
    std::vector<UString> Tokens;
  };
  // Quoted pieces lose their quotes and join the text around them; separators inside quotes stay.
  const Case cases[] = {
      {u"a  b\tc\r\nd", {u"a", u"b", u"c", u"d"}},
      {u"  ", {}},
      {u"", {}},
      {u"\"x y\"z\"w v\"", {u"x yzw v"}},
      {u"-o \"out file.mp4\" -y", {u"-o", u"out file.mp4", u"-y"}},
      // An unbalanced quote runs to the end of the text.
      {u"a \"b c  d", {u"a", u"b c  d"}},
      {u"\"\" x", {u"", u"x"}},
      {u"a\"b\"c", {u"abc"}},
  };
  for (const Case& c : cases) {
    TRef<TStringList> list = MakeRef<TStringList>();
    SplitCommandLine(c.Text, list.Get());
    EXPECT_EQ(Texts(list.Get()), c.Tokens) << ::testing::PrintToString(UString(c.Text));
  }
  // The raw tokens keep their quotes.
  EXPECT_EQ(CommandLineTokens(u"-b \"2 M\""), (std::vector<UString>{u"-b", u"\"2 M\""}));
  EXPECT_EQ(kpCommandLine::StripQuotes(u"\"a\"b\"", 2, 3), u"ab");
}

TEST(CommandLineTokens, ArgumentsWithSeparatorsAreQuoted) {
  EXPECT_EQ(QuoteIfBlank("/Users/a b/c"), u"\"/Users/a b/c\"");
  EXPECT_EQ(QuoteIfBlank("tab\there"), u"\"tab\there\"");
  // UTF-8 input is converted; with no blank, nothing is quoted.
  EXPECT_EQ(QuoteIfBlank("caf\xC3\xA9"), u"caf\u00E9");
  // Only the argument holding a blank gets quotes; arguments are joined with single spaces.
  EXPECT_EQ(BuildCommandLineText({"/app/x", "-o", "a b"}), u"/app/x -o \"a b\"");
}

TEST(ParseCommands, ValuesFollowTheirCommand) {
  TRef<TStringList> list = MakeRef<TStringList>();
  TRef<TCommandsStorage> storage = MakeRef<TCommandsStorage>(7);
  // Eleven tokens: a repeated option adds values to one command, a doubled dash keeps one dash in
  // the name, and the lone '-' names the nameless command, so w joins first and second there.
  ParseCommands(u"first second -display 1 -dark -display 2 --x v - w", list.Get(), storage.Get());

  EXPECT_EQ(Values(FindCommand(storage.Get(), u"")), (std::vector<UString>{u"first", u"second", u"w"}));
  EXPECT_EQ(Values(FindCommand(storage.Get(), u"display")), (std::vector<UString>{u"1", u"2"}));
  ASSERT_NE(FindCommand(storage.Get(), u"dark"), nullptr);
  EXPECT_EQ(CommandValueCount(FindCommand(storage.Get(), u"dark")), 0);
  EXPECT_EQ(Values(FindCommand(storage.Get(), u"-x")), (std::vector<UString>{u"v"}));
  // Names are case-sensitive and a lookup creates nothing.
  EXPECT_EQ(FindCommand(storage.Get(), u"Display"), nullptr);
  // Four commands: the nameless one, display, dark and -x.
  EXPECT_EQ(CommandCount(storage.Get()), 4);

  std::vector<UString> names;
  for (int32_t i = 0; i < CommandCount(storage.Get()); ++i) names.push_back(CommandAt(storage.Get(), i)->Key());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<UString>{u"", u"-x", u"dark", u"display"}));

  // A new command makes the ordered list collect again.
  ParseCommands(u"-late", list.Get(), storage.Get());
  // CommandAt is zero-based, so index 5 is past the end and gives null.
  EXPECT_EQ(CommandCount(storage.Get()), 5);
  EXPECT_EQ(CommandAt(storage.Get(), 5), nullptr);
  // The token list is not cleared between calls: 11 tokens from the first text plus -late make 12.
  EXPECT_EQ(list->ItemCount(), 12);
}

TEST(ParseCommands, NilAndIntegerValues) {
  EXPECT_EQ(FindCommand(nullptr, u"x"), nullptr);
  EXPECT_EQ(CommandCount(nullptr), 0);
  EXPECT_EQ(CommandValueCount(nullptr), 0);
  EXPECT_EQ(CommandValue(nullptr, 0), nullptr);
  TRef<TCommandItem> item = MakeRef<TCommandItem>(u"2x");
  // Text that is not wholly a number gives the default; a '$' prefix reads hexadecimal, so $10 is
  // 16.
  EXPECT_EQ(TCommandItem::AsInteger(item.Get(), -1), -1);
  item = MakeRef<TCommandItem>(u"$10");
  EXPECT_EQ(TCommandItem::AsInteger(item.Get(), -1), 16);
  EXPECT_EQ(TCommandItem::AsInteger(nullptr, 7), 7);
}

class ProcessCommandLine : public ::testing::Test {
protected:
  // The process's own command line comes back for the other tests.
  void TearDown() override { InitializeKpCommandLine(); }
};

TEST_F(ProcessCommandLine, ArgumentsBecomeParamsAndCommands) {
  // The first argument is both ProgramPath and the first value of the nameless command.
  InitializeKpCommandLine({"/app/x", "-display", "2"});
  EXPECT_EQ(ProgramPath(), u"/app/x");
  EXPECT_EQ(CommandLineText(), u"/app/x -display 2");
  EXPECT_EQ(Texts(Params()), (std::vector<UString>{u"/app/x", u"-display", u"2"}));
  EXPECT_EQ(Values(FindCommand(Commands(), u"display")), (std::vector<UString>{u"2"}));
  EXPECT_EQ(Values(FindCommand(Commands(), u"")), (std::vector<UString>{u"/app/x"}));
  EXPECT_EQ(TCommandItem::AsInteger(CommandValue(FindCommand(Commands(), u"display"), 0), 0), 2);
}

TEST_F(ProcessCommandLine, AnArgumentWithABlankStaysOneToken) {
  InitializeKpCommandLine({"/Users/a b/c", "-open", "/tmp/my show.dne"});
  EXPECT_EQ(ProgramPath(), u"/Users/a b/c");
  EXPECT_EQ(Texts(Params()), (std::vector<UString>{u"/Users/a b/c", u"-open", u"/tmp/my show.dne"}));
  EXPECT_EQ(Values(FindCommand(Commands(), u"open")), (std::vector<UString>{u"/tmp/my show.dne"}));
}

// The start-up makes AppFolder current; a file named relative to the shell's
// folder must still be found there.
TEST_F(ProcessCommandLine, RelativePathsNameFilesInTheStartFolder) {
  // Start-up leaves StartFolder absolute and the current folder set to AppFolder.
  EXPECT_TRUE(IsAbsolutePath(StartFolder));
  EXPECT_EQ(GetCurrentFolder(false), AppFolder);
  const UString started = StartFolder;
  // A made-up start folder makes the resolved paths predictable; the real one is put back at the
  // end.
  StartFolder = u"/home/user/videos";
  InitializeKpCommandLine({"/app/x", "clip one.mp4", "-open", "../shows/./trip.dne", "/tmp/abs.dne", ""});
  // Relative arguments are joined to StartFolder with '..' and '.' resolved; absolute paths stay
  // as given, and an empty argument or an index past the end gives an empty path.
  EXPECT_EQ(ParamPath(1), u"/home/user/videos/clip one.mp4");
  const kpCommandLine::TCommand* open = FindCommand(Commands(), u"open");
  EXPECT_EQ(CommandValuePath(open, 0), u"/home/user/shows/trip.dne");
  EXPECT_EQ(CommandValuePath(open, 1), u"/tmp/abs.dne");
  EXPECT_EQ(CommandValuePath(open, 2), u"");
  EXPECT_EQ(CommandValuePath(open, 3), u"");
  EXPECT_EQ(ParamPath(9), u"");
  StartFolder = started;
}

TEST_F(ProcessCommandLine, QuotesAndEmptyArgumentsStayAsGiven) {
  // A file name may hold a quote; an argument may be empty.
  InitializeKpCommandLine({"/app/x", "-encoder", "a\"b.mp4|x", "", "-TaskListMode"});
  EXPECT_EQ(Texts(Params()), (std::vector<UString>{u"/app/x", u"-encoder", u"a\"b.mp4|x", u"", u"-TaskListMode"}));
  EXPECT_EQ(Values(FindCommand(Commands(), u"encoder")).front(), u"a\"b.mp4|x");
  EXPECT_NE(FindCommand(Commands(), u"TaskListMode"), nullptr);
}

TEST_F(ProcessCommandLine, TheProcessArgumentsAreRead) {
  InitializeKpCommandLine();
  ASSERT_NE(Params(), nullptr);
  ASSERT_GE(Params()->ItemCount(), 1);
  EXPECT_FALSE(ProgramPath().empty());
  // The test binary's own path must appear.
  EXPECT_NE(ProgramPath().find(u"formats_tests"), UString::npos);
  EXPECT_EQ(CommandValue(FindCommand(Commands(), u""), 0)->Text(), Params()->TextAt(0));
}

}  // namespace
}  // namespace tamrel
