/*
 * Checks the text-level path helpers, the search for the newest subfolder, and the 16.16
 * fixed-point conversions against expected values. The subfolder tests work in a real test folder
 * and rank folders by their creation date. They make one folder newer by renewing its date after a
 * pause rather than by creation order.
 */
#include "core/files/kxPathHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/text/kxStrings.h"

#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

// One trailing separator is dropped before the part after the last '/' or '\' is taken. So "/a/b/"
// gives "b", but "/a/b//" gives empty text.
TEST(PathText, LastPathComponent) {
  const std::pair<UString, UString> cases[] = {
      {u"/a/b/", u"b"}, {u"a\\b", u"b"}, {u"abc", u"abc"}, {u"/", u""},      {u"", u""},
      {u"a\\b\\", u"b"}, {u"/a/b//", u""}, {u"c:\\x/y", u"y"}, {u"\\", u""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(LastPathComponent(path), expected) << ::testing::PrintToString(path);
}

// The flag keeps or drops the parent's trailing separator. A name without a separator and the root
// alone have no parent, and "/a" without its separator gives empty text.
TEST(PathText, ParentPathText) {
  struct TCase {
    UString Path;
    UString Kept;
    UString Dropped;
  };
  const TCase cases[] = {
      {u"/a/b", u"/a/", u"/a"}, {u"/a/b/", u"/a/", u"/a"}, {u"abc", u"", u""},  {u"/", u"", u""},
      {u"a\\b", u"a\\", u"a"},  {u"/a", u"/", u""},        {u"", u"", u""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ParentPathText(c.Path, true), c.Kept) << ::testing::PrintToString(c.Path);
    EXPECT_EQ(ParentPathText(c.Path, false), c.Dropped) << ::testing::PrintToString(c.Path);
  }
}

// Text is unquoted only when it is at least two long and both starts and ends with a quote; a lone
// quote is left unchanged.
TEST(PathText, UnquoteText) {
  UString text = u"\"";
  EXPECT_FALSE(UnquoteText(text));
  EXPECT_EQ(text, u"\"");
  text = u"\"\"";
  EXPECT_TRUE(UnquoteText(text));
  EXPECT_EQ(text, u"");
  text = u"\"a b\"";
  EXPECT_TRUE(UnquoteText(text));
  EXPECT_EQ(text, u"a b");
  text = u"\"a";
  EXPECT_FALSE(UnquoteText(text));
}

// Quotes are removed first, then the two folders are compared ignoring case under full case
// mapping, so "Straße" matches "STRASSE". On a match only the name comes back; otherwise the path
// is returned as given.
TEST(PathText, NameIfInSameFolder) {
  EXPECT_EQ(NameIfInSameFolder(u"/Shows/show.prj", u"\"/shows/pic.jpg\""), u"pic.jpg");
  EXPECT_EQ(NameIfInSameFolder(u"/Shows/show.prj", u"/other/pic.jpg"), u"/other/pic.jpg");
  EXPECT_EQ(NameIfInSameFolder(u"/Stra\u00DFe/show.prj", u"/STRASSE/pic.jpg"), u"pic.jpg");  // full case mapping
  EXPECT_EQ(NameIfInSameFolder(u"show.prj", u"pic.jpg"), u"pic.jpg");
}

// Leading blanks are skipped. A quoted token may hold spaces and runs to the closing quote or the
// end, while an unquoted one stops at the first blank. The token is resolved against the project's
// folder with backslashes read as separators.
TEST(PathText, ExpandFirstToken) {
  EXPECT_EQ(ExpandFirstToken(u"/shows/show.prj", u"  \"My Pictures\\a b.jpg\" -x"), u"/shows/My Pictures/a b.jpg");
  EXPECT_EQ(ExpandFirstToken(u"/shows/show.prj", u"\t..\\music\\song.mp3 rest"), u"/music/song.mp3");
  EXPECT_EQ(ExpandFirstToken(u"/shows/show.prj", u"/abs/file.txt"), u"/abs/file.txt");
  EXPECT_EQ(ExpandFirstToken(u"/shows/show.prj", u"\"unclosed name"), u"/shows/unclosed name");
}

using NewestSubfolderTest = TestFolder;

// Plain files are ignored, and a folder without subfolders or a missing path gives empty text.
TEST_F(NewestSubfolderTest, PicksTheLatestCreatedFolder) {
  std::filesystem::create_directories(Native("root/only"));
  MakeFile("root/file.txt");
  EXPECT_EQ(NewestSubfolder(Path("root")), Path("root/only"));

  std::filesystem::create_directories(Native("two/older"));
  std::filesystem::create_directories(Native("two/newer"));
  // The creation date here is the status-change time: renewing it on one
  // folder after a pause makes that folder the newest.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::filesystem::permissions(Native("two/older"), std::filesystem::perms::owner_all);
  EXPECT_EQ(NewestSubfolder(Path("two")), Path("two/older"));

  MakeFile("files/a.txt");
  EXPECT_EQ(NewestSubfolder(Path("files")), u"");
  EXPECT_EQ(NewestSubfolder(Path("missing")), u"");
}

TEST_F(NewestSubfolderTest, SubfoldersHoldingAFile) {
  std::filesystem::create_directories(Native("shows/first"));
  std::filesystem::create_directories(Native("shows/second"));
  std::filesystem::create_directories(Native("shows/without"));
  MakeFile("shows/first/Project.zyl");
  MakeFile("shows/second/Project.zyl");
  MakeFile("shows/Project.zyl");  // a file beside the folders does not count
  // A later status-change time, as above: file dates move in clock ticks.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::filesystem::permissions(Native("shows/first"), std::filesystem::perms::owner_all);

  // The list already holds one entry, so names are appended after it and newest is an index into
  // the whole list.
  TRef<TStringList> list = MakeRef<TStringList>();
  list->AppendString(u"earlier entry");
  int32_t newest = 0;
  ListSubfoldersWithFile(Path("shows"), u"Project.zyl", list.Get(), newest);
  ASSERT_EQ(list->ItemCount(), 3);
  EXPECT_EQ(list->TextAt(newest), u"first");
  std::vector<UString> names = {list->TextAt(1), list->TextAt(2)};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<UString>{u"first", u"second"}));

  // With no match, nothing is appended and newest becomes -1.
  ListSubfoldersWithFile(Path("shows"), u"missing.zyl", list.Get(), newest);
  EXPECT_EQ(newest, -1);
  EXPECT_EQ(list->ItemCount(), 3);
}

// In 16.16 fixed point, 1.0 is 65536 and 0.5 is 32768.
TEST(FixedPoint, Conversions) {
  EXPECT_EQ(FloatToFixed(1.0f), 65536);
  EXPECT_EQ(FloatToFixed(0.5f), 32768);
  EXPECT_EQ(FloatToFixed(-1.0f), -65536);
  EXPECT_EQ(FloatToFixed(3.0f / 65536), 2);  // an odd number of steps comes out one lower
  EXPECT_EQ(FloatToFixed(4.0f / 65536), 4);
  EXPECT_EQ(FloatToFixed(2.7f / 65536), 2);  // between steps: down
  EXPECT_EQ(FloatToFixed(0.0f), 0);
  // 40000 is beyond the 32767 limit of the integer part, so like NaN it comes out as INT32_MIN.
  EXPECT_EQ(FloatToFixed(40000.0f), INT32_MIN);
  EXPECT_EQ(FloatToFixed(NAN), INT32_MIN);
  EXPECT_EQ(FixedToFloat(98304), 1.5f);
  EXPECT_EQ(FixedToFloat(-32768), -0.5f);
  // FixedFract gives the low 16 bits and FixedValue the integer part rounded down, so -0.5 has the
  // value -1.
  EXPECT_EQ(FixedFract(98304), 0x8000);
  EXPECT_EQ(FixedValue(98304), 1);
  EXPECT_EQ(FixedValue(-32768), -1);

  const TFixedPoint p = FloatPointToFixedPoint(1.0f, -1.0f);
  EXPECT_EQ(p.X, 65536);
  EXPECT_EQ(p.Y, -65536);
  // Both coordinates are multiplied by the scale before conversion: 0.25*2 = 0.5 gives 32768, and
  // 1.5*2 = 3 gives 196608.
  const TFixedPoint scaled = ScaledFloatPointToFixedPoint(0.25f, 1.5f, 2.0f);
  EXPECT_EQ(scaled.X, 32768);
  EXPECT_EQ(scaled.Y, 196608);
  EXPECT_EQ(AddFixed(INT32_MAX, 1), INT32_MIN);  // wraps
  const TFixedPoint sum = AddFixedPoints(p, scaled);
  EXPECT_EQ(sum.X, 98304);
  EXPECT_EQ(sum.Y, 131072);
}

}  // namespace
}  // namespace tamrel
