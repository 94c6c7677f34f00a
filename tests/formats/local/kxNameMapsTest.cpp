/*
 * Tests name maps, TIntHashList tables from UTF-8 text keys to integers, and a set of value
 * conversions. The conversions are four-character codes, half-to-even rounding of float rectangles
 * and points, rectangles packed into 16-bit fields, and splitting packed integers. Each map test
 * starts from a fresh TIntHashList.
 */
#include "formats/local/kxNameMaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tamrel {
namespace {

TEST(NameMap, KeysAreCaseSensitiveTextAndRanges) {
  TIntHashList map;
  NameMapInit(map);
  // Start is 1-based, so position 3 with length 3 takes "Key" out of "xxKeyyy".
  NameMapAddRange(map, 5, u"xxKeyyy", 3, 3);
  EXPECT_EQ(NameMapGet(map, u"Key", -1), 5);
  EXPECT_EQ(NameMapGet(map, u"key", -1), -1);
  EXPECT_EQ(NameMapGetRange(map, u"[Key]", 2, 3, -1), 5);

  NameMapAdd(map, 6, u"Key");  // an existing key gets the new value
  EXPECT_EQ(NameMapGet(map, u"Key", -1), 6);
  NameMapAdd(map, 7, u"\u00E9t\u00E9");  // stored as UTF-8
  EXPECT_EQ(HashIndexFind(map, "\xC3\xA9t\xC3\xA9", -1), 7);

  EXPECT_FALSE(NameMapRemove(map, u"KEY"));
  // Length 10 runs past the end of "aKey" and is cut to the 3 characters left, so "Key" is
  // removed.
  EXPECT_TRUE(NameMapRemoveRange(map, u"aKey", 2, 10));
  EXPECT_EQ(NameMapGet(map, u"Key", -1), -1);
  EXPECT_TRUE(NameMapRemove(map, u"\u00E9t\u00E9"));

  NameMapAdd(map, 1, u"a");
  // Initialising again empties a map that holds entries.
  NameMapInit(map);
  EXPECT_EQ(NameMapGet(map, u"a", -1), -1);
}

TEST(NameMap, AddBracedGroups) {
  struct TCase {
    UString Text;
    int32_t Result;
    std::vector<std::string> Keys;
  };
  // Leading {…} groups are added with their braces, and the first character outside a group stops
  // the scan. The result is that character's 1-based position, or 0 when the groups reach the end.
  // An unclosed group is added as it stands: "{a}{b}c" stops at c, position 7, while "{a" gives 0.
  const TCase cases[] = {
      {u"{a}{b}c", 7, {"{a}", "{b}"}},
      {u"{a}", 0, {"{a}"}},
      {u"x{a}", 1, {}},
      {u"{a", 0, {"{a"}},
      {u"{a}{b", 0, {"{a}", "{b"}},
      {u"{a} {b}", 4, {"{a}"}},
      {u"", 0, {}},
  };
  for (const TCase& c : cases) {
    TIntHashList map;
    EXPECT_EQ(NameMapAddBraced(map, 9, c.Text), c.Result) << ::testing::PrintToString(c.Text);
    for (const std::string& key : c.Keys) EXPECT_EQ(HashIndexFind(map, key, -1), 9) << key;
    // Nothing was removed, so every entry taken is one of the keys.
    EXPECT_EQ(map.Used, static_cast<int32_t>(c.Keys.size())) << ::testing::PrintToString(c.Text);
  }
}

TEST(ValueConversions, CodeToText) {
  // Four bytes, highest first. Bytes below 0x20 become '_', while 0x20 and 0xFF are kept.
  EXPECT_EQ(CodeToText(0x61766331), "avc1");
  EXPECT_EQ(CodeToText(0x00000041), "___A");
  EXPECT_EQ(CodeToText(static_cast<int32_t>(0xFF1F2021)), "\xFF_ !");
}

TEST(ValueConversions, RoundingHalvesToEven) {
  TPlatformRect rect;
  // Arguments are x, y, width and height. The edges 0.5, 1.5, 1.5 and 2.5 round half to even,
  // giving 0, 2, 2 and 2.
  SetFloatRect(rect, 0.5f, 1.5f, 1.0f, 1.0f);
  const TRect r = FloatRectToRect(rect);
  EXPECT_EQ(r.Left, 0);
  EXPECT_EQ(r.Right, 2);  // 1.5
  EXPECT_EQ(r.Top, 2);
  EXPECT_EQ(r.Bottom, 2);  // 2.5
  // 1.0 + 1.5 = 2.5 rounds to 2; -2.0 - 0.5 = -2.5 rounds to -2.
  const TPoint p = RoundPointOffset(1.0, -2.0, 1.5f, -0.5f);
  EXPECT_EQ(p.X, 2);
  EXPECT_EQ(p.Y, -2);

  // Left -3, top 4, right 7, bottom 10 give width 7 - (-3) = 10 and height 10 - 4 = 6.
  const TPlatformRect back = RectToFloatRect(MakeRect(-3, 4, 7, 10));
  EXPECT_EQ(back.X, -3.0);
  EXPECT_EQ(back.Y, 4.0);
  EXPECT_EQ(back.Width, 10.0);
  EXPECT_EQ(back.Height, 6.0);
}

TEST(ValueConversions, PackedRectanglesAndSplits) {
  // Right = -1 + 3 = 2. Bottom = 2 + 40000 = 40002, which does not fit in int16_t and wraps.
  const TPackedRect packed = PackRectXYWH(-1, 2, 3, 40000);
  EXPECT_EQ(packed.Top, 2);
  EXPECT_EQ(packed.Left, -1);
  EXPECT_EQ(packed.Bottom, static_cast<int16_t>(40002 - 65536));  // cut to 16 bits
  EXPECT_EQ(packed.Right, 2);
  uint64_t bits;
  // Reads the packed fields as one 64-bit word to check their order in memory.
  std::memcpy(&bits, &packed, sizeof bits);
  EXPECT_EQ(bits & 0xFFFF, 2u);  // top in the lowest bits
  EXPECT_EQ(bits >> 48, 2u);     // right in the highest

  // A round trip keeps only 16 bits, so 70000 comes back as 70000 - 65536.
  const TRect unpacked = UnpackRect(kxNameMaps::PackRect(MakeRect(-5, 6, 70000, -8)));
  EXPECT_TRUE(kxNameMaps::RectsEqual(unpacked, MakeRect(-5, 6, 70000 - 65536, -8)));
  EXPECT_FALSE(kxNameMaps::RectsEqual(MakeRect(0, 0, 0, 0), MakeRect(1, 1, 1, 1)));  // both empty, not equal

  // The high half is X and the low half is Y, each signed: 0xFFFE gives -2.
  const TPoint split = SplitHighLow(static_cast<int32_t>(0xFFFE0003));
  EXPECT_EQ(split.X, -2);
  EXPECT_EQ(split.Y, 3);
  EXPECT_EQ(SplitHighLow(0x0001FFFF).Y, -1);

  uint16_t red, green, blue;
  // The three low bytes become red, green and blue, and the top byte is ignored.
  SplitRGB(static_cast<int32_t>(0xFF123456), red, green, blue);
  EXPECT_EQ(red, 0x12);
  EXPECT_EQ(green, 0x34);
  EXPECT_EQ(blue, 0x56);
  EXPECT_EQ(LowThreeBits(0x1F), 7);
}

}  // namespace
}  // namespace tamrel
