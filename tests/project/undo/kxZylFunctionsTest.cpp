/*
 * Checks the kxZylFunctions helpers against fixed tables. It covers version texts and dotted
 * number lists turned into integers, millisecond times into minute texts, and file names, quotes,
 * font styles, floats and folder paths into texts and back. It also covers rectangle and point
 * packing, GUID texts and the replaceable message hook. Each test stands alone except the hook
 * test, which must put the previous hook back so later tests still see the identity.
 */
#include "project/undo/kxZylFunctions.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace tamrel::kxZylFunctions {
namespace {

TEST(ZylFunctions, VersionsAndNumberLists) {
  struct TVersion {
    UString Text;
    int32_t Number;
  };
  // The expected number is the major part times 100 plus the minor part, so " 11.5" gives 1105
  // once the leading blank is skipped. Only the first two parts count ("1.2.3" gives 102), a
  // leading letter gives 0, and a major part too large for int32 saturates to INT32_MAX.
  const TVersion versions[] = {{u"11.0", 1100}, {u"10.5", 1005},        {u"9.123", 912}, {u"12", 1200},
                               {u"", 0},        {u"12.0 Beta 1", 1200}, {u" 11.5", 1105}, {u"1.2.3", 102},
                               {u"x11", 0},     {u"99999999999.1", INT32_MAX}};
  for (const TVersion& v : versions)
    EXPECT_EQ(VersionToNumber(v.Text), v.Number) << std::string(v.Text.begin(), v.Text.end());

  struct TList {
    UString Text;
    int32_t MaxIndex;
    std::vector<int32_t> Numbers;
  };
  // MaxIndex is the last index that may be filled, so MaxIndex 1 keeps two numbers. An empty part
  // counts as 0, blank or empty text yields none, and a MaxIndex of -1 or INT32_MAX yields no
  // numbers at all.
  const TList lists[] = {
      {u" 3.4 x", 1, {3, 4}},          // stops at the second blank
      {u"1.2.3.4", 1, {1, 2}},         // a third number is not opened
      {u"1.2.3.4", 0, {1}},
      {u"1.2.3.4", 5, {1, 2, 3, 4}},
      {u"7.", 3, {7, 0}},
      {u".5", 3, {0, 5}},
      {u"", 3, {}},
      {u"  ", 3, {}},
      {u"4294967296", 0, {INT32_MAX}},  // saturates instead of wrapping
      {u"1.2", -1, {}},
      {u"1.2", INT32_MAX, {}},
  };
  for (const TList& l : lists) {
    // The list starts with a 99 so each expectation also proves that the list is replaced rather
    // than appended to.
    std::vector<int32_t> numbers = {99};
    EXPECT_EQ(ParseNumberList(l.Text, numbers, l.MaxIndex), static_cast<int32_t>(l.Numbers.size()));
    EXPECT_EQ(numbers, l.Numbers) << std::string(l.Text.begin(), l.Text.end()) << " max " << l.MaxIndex;
  }
}

TEST(ZylFunctions, TextsTable) {
  EXPECT_EQ(TimeToText(0), u"00:00.000");
  EXPECT_EQ(TimeToText(999), u"00:00.999");
  EXPECT_EQ(TimeToText(65432), u"01:05.432");
  // Minutes are not wrapped into hours: 3723004 ms is 62 minutes, 3 seconds and 4 ms.
  EXPECT_EQ(TimeToText(3723004), u"62:03.004");
  int32_t minutes = 0, seconds = 0, millis = 0;
  SplitTime(3723004, minutes, seconds, millis);
  EXPECT_EQ((std::vector<int32_t>{minutes, seconds, millis}), (std::vector<int32_t>{62, 3, 4}));
  EXPECT_EQ(WholeSeconds(65432), 65);
  // Both helpers truncate toward zero, so -1500 ms splits into -1 whole second and -500 ms.
  EXPECT_EQ(WholeSeconds(-1500), -1);
  EXPECT_EQ(MillisOfSecond(65432), 432);
  EXPECT_EQ(MillisOfSecond(-1500), -500);

  EXPECT_EQ(SanitizeFileName(u"/a?b:c/"), u"a b c");
  EXPECT_EQ(SanitizeFileName(u"<x|y*z>\"\\"), u"x y z  ");
  EXPECT_EQ(SanitizeFileName(u"plain name.txt"), u"plain name.txt");
  EXPECT_EQ(SanitizeFileName(u"?"), u"");
  EXPECT_EQ(SanitizeFileName(u""), u"");

  // Two quotes alone are left as they are, while a single quote at only one end is still removed.
  EXPECT_EQ(StripQuotes(u"\"\""), u"\"\"");
  EXPECT_EQ(StripQuotes(u"\"a\""), u"a");
  EXPECT_EQ(StripQuotes(u"\"a \"b\"\""), u"a \"b\"");  // one pair only
  EXPECT_EQ(StripQuotes(u"\"ab"), u"ab");
  EXPECT_EQ(StripQuotes(u"ab\""), u"ab");

  // Styles are bits (Bold 1, Italic 2, Underline 4, Strikeout 8), read without regard to case and
  // separated by commas or blanks; 16 is outside the four bits and gives empty text.
  EXPECT_EQ(FontStyleFromText(u"Bold, Italic"), 3);
  EXPECT_EQ(FontStyleFromText(u"STRIKEOUT underline"), 12);
  EXPECT_EQ(FontStyleFromText(u"regular"), 0);
  EXPECT_EQ(FontStyleToText(5), u"Bold,Underline");
  EXPECT_EQ(FontStyleToText(15), u"Bold,Italic,Underline,Strikeout");
  EXPECT_EQ(FontStyleToText(0), u"");
  EXPECT_EQ(FontStyleToText(16), u"");
  // Round trip over every combination of the four bits.
  for (int32_t style = 0; style < 16; ++style) EXPECT_EQ(FontStyleFromText(FontStyleToText(style)), style);

  // At most nine decimals are written and trailing zeros are dropped, so 2.0 prints as "2".
  EXPECT_EQ(FloatToText(1.5), u"1.5");
  EXPECT_EQ(FloatToText(2.0), u"2");
  EXPECT_EQ(FloatToText(0.12345678901), u"0.123456789");
  EXPECT_EQ(FloatToTextDecimals(3.14159, 2), u"3.14");
  EXPECT_EQ(TextToFloatOrZero(u"2.5"), 2.5);
  EXPECT_EQ(TextToFloatOrZero(u"-0.25"), -0.25);
  EXPECT_EQ(TextToFloatOrZero(u""), 0.0);
  EXPECT_EQ(TextToFloatOrZero(u"fast"), 0.0);
  // A value outside the double range gives 0, the same as unparsable text.
  EXPECT_EQ(TextToFloatOrZero(u"1e999"), 0.0);
  // Only the first 255 characters count: "1" and 254 zeros.
  EXPECT_DOUBLE_EQ(TextToFloatOrZero(u"1" + UString(300, u'0')), 1e254);

  // The result keeps its trailing slash, and a path that already ends in a slash goes up one
  // folder.
  EXPECT_EQ(ParentFolder(u"/a/b/c.txt"), u"/a/b/");
  EXPECT_EQ(ParentFolder(u"/a/b/"), u"/a/");
  EXPECT_EQ(ParentFolder(u"name"), u"");
  EXPECT_TRUE(IsAsciiText(u""));
  EXPECT_TRUE(IsAsciiText(u"abc~\x7F"));
  EXPECT_FALSE(IsAsciiText(u"caf\u00E9"));
}

TEST(ZylFunctions, PackingAndGUIDs) {
  const TRect rect = PackRect(1, 2, 3, 4);
  EXPECT_EQ((std::vector<int32_t>{rect.Left, rect.Top, rect.Right, rect.Bottom}), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_TRUE(PointsEqual(PackPoint(-5, 6), MakePoint(-5, 6)));
  const TFloatPoint point = PackSinglePoint(1.5f, -2.25f);
  EXPECT_EQ(point.X, 1.5f);
  EXPECT_EQ(point.Y, -2.25f);

  std::set<UString> seen;
  for (int i = 0; i < 20; ++i) {
    const UString text = NewGUIDText();
    // The text must be 36 characters long: uppercase hex digits in groups of 8-4-4-4-12 separated
    // by dashes.
    ASSERT_EQ(text.size(), 36u);
    for (size_t at = 0; at < text.size(); ++at) {
      const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
      const char16_t c = text[at];
      EXPECT_TRUE(dash ? c == u'-' : (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))
          << std::string(text.begin(), text.end());
    }
    TGUID guid;
    EXPECT_TRUE(TextToGUID(u"{" + text + u"}", guid));
    seen.insert(text);
  }
  // All 20 generated texts must differ.
  EXPECT_EQ(seen.size(), 20u);
}

// A replacement hook that ignores its arguments, so a call routed through it shows up by its fixed
// result.
UString ShowMessage(const UString& /*text*/, int32_t /*code*/) { return u"shown"; }

TEST(ZylFunctions, MessageHookDefaultsToTheIdentity) {
  EXPECT_EQ(MessageHook(u"older layout", 7), u"older layout");
  const TMessageHook previous = InstallHook(MessageHook, TMessageHook::Of<&ShowMessage>());
  EXPECT_EQ(MessageHook(u"older layout", 7), u"shown");
  // Initialization puts the identity hook back in place.
  InitializeZylFunctions();
  EXPECT_EQ(MessageHook(u"x", 0), u"x");
  // Restores whatever hook was installed before this test.
  InstallHook(MessageHook, previous);
}

}  // namespace
}  // namespace tamrel::kxZylFunctions
