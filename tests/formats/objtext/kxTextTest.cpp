/*
 * Exercises TText, a byte buffer with an End and a clipped Position, through line splitting,
 * clipping of positions and ranges, in-place replacement, comparison with UTF-16 text, line and
 * column lookup, byte-set scanning and stream loading. Texts are built from byte strings with
 * TextOf and read back with Bytes or Lines, so every expectation is stated in raw UTF-8 bytes.
 * Ranges are made from a start and an end offset, not a start and a length, as the replacement and
 * clipping cases show.
 */
#include "formats/objtext/kxText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/formats/IniTestText.h"
#include "core/streams/kxStream.h"

namespace tamrel {
namespace {

using testing::Bs;

TText TextOf(const std::string& bytes) {
  TText text;
  text.SetByteString(Bs(bytes));
  return text;
}

std::string Bytes(const TText& text) {
  // Copies only the first End bytes, the text's logical length.
  return std::string(reinterpret_cast<const char*>(text.Bytes.Data()), static_cast<size_t>(text.End));
}

std::vector<std::string> Lines(TText text) {
  std::vector<std::string> lines;
  TTextRange range;
  // NextLine moves range to the next line, without its break bytes, and returns false when no line
  // is left; the range is then expected to be empty.
  while (text.NextLine(range)) {
    TByteString line;
    text.RangeBytes(line, range);
    lines.push_back(line.ToAnsi());
  }
  EXPECT_EQ(range.Length(), 0);
  return lines;
}

TEST(TextBuffer, LinesEndAtEveryBreakKindWithoutAnEmptyLastLine) {
  using V = std::vector<std::string>;
  // "\r\n" and "\n\r" each form one break, while "\r\r" and "\n\n" form two; a break at the very
  // end adds no empty line, and an empty text has no lines at all.
  EXPECT_EQ(Lines(TextOf("a\r\nb\r")), (V{"a", "b"}));
  EXPECT_EQ(Lines(TextOf("a\n\rb")), (V{"a", "b"}));
  EXPECT_EQ(Lines(TextOf("a\r\rb")), (V{"a", "", "b"}));
  EXPECT_EQ(Lines(TextOf("a\n\nb\n")), (V{"a", "", "b"}));
  EXPECT_EQ(Lines(TextOf("")), V{});
}

TEST(TextBuffer, PositionsAreClipped) {
  TText text = TextOf("abcd");
  text.SetPosition(-5);
  EXPECT_EQ(text.Position, 0);
  // Positions clamp to [0, End], so -5 becomes 0 and End+3 becomes 4; ByteAt outside the text
  // yields 0.
  text.SetPosition(text.End + 3);
  EXPECT_EQ(text.Position, 4);
  EXPECT_EQ(text.ByteAt(3), 'd');
  EXPECT_EQ(text.ByteAt(4), 0);
  EXPECT_EQ(text.ByteAt(-1), 0);

  TByteArray longer(reinterpret_cast<const uint8_t*>("abcdef"), 6);
  // Position 9 is clipped to the end of 3; in the next call, end 99 is clipped to the array's 6
  // bytes.
  text.SetBytes(longer, 9, 3);
  EXPECT_EQ(text.End, 3);
  EXPECT_EQ(text.Position, 3);
  text.SetBytes(longer, 1, 99);
  EXPECT_EQ(text.End, 6);
  EXPECT_EQ(text.Position, 1);

  // Ranges outside the text read only what lies inside.
  TByteString bytes;
  // Make(-3, 2) clips to [0,2) and gives "ab"; Make(5, 2) has its start after its end and reads
  // nothing.
  text.RangeBytes(bytes, TTextRange::Make(-3, 2));
  EXPECT_EQ(bytes.ToAnsi(), "ab");
  text.RangeBytes(bytes, TTextRange::Make(4, 100));
  EXPECT_EQ(bytes.ToAnsi(), "ef");
  text.RangeBytes(bytes, TTextRange::Make(5, 2));
  EXPECT_TRUE(bytes.IsEmpty());
}

TEST(TextBuffer, ReplacingARangeMovesWhatFollows) {
  TText text = TextOf("abcd");
  text.Position = 3;
  // Replacing [1,3), which holds "bc", with three bytes grows the text by one, so Position 3, at
  // the range end, moves to 4.
  text.ReplaceRange(TTextRange::Make(1, 3), Bs("XYZ"));
  EXPECT_EQ(Bytes(text), "aXYZd");
  EXPECT_EQ(text.Position, 4);
  // The UTF-16 text is stored as UTF-8: "XYZ" in [1,4) becomes the two bytes C3 A9, which shrinks
  // the text by one and pulls Position from 4 to 3.
  text.ReplaceRangeText(TTextRange::Make(1, 4), u"\u00E9");
  EXPECT_EQ(Bytes(text), "a\xC3\xA9" "d");
  EXPECT_EQ(text.Position, 3);
  text.ReplaceRange(TTextRange::Make(0, 4), TByteString());
  EXPECT_EQ(text.End, 0);
  EXPECT_EQ(text.Position, 0);
}

TEST(TextBuffer, ReplacingNeverChangesSharedBytes) {
  const TByteString source = Bs("shared text");
  TText text;
  text.SetByteString(source);
  // The source and the copy must keep the old bytes after the edit, so a replacement must not
  // write into a buffer that the text shares.
  const TText copy = text;
  text.ReplaceRange(TTextRange::Make(0, 6), Bs("SHARED"));
  EXPECT_EQ(Bytes(text), "SHARED text");
  EXPECT_EQ(source.ToAnsi(), "shared text");
  EXPECT_EQ(Bytes(copy), "shared text");
}

TEST(TextBuffer, ComparesRangesWithText) {
  TText text = TextOf("Hello \xC3\x89t\xC3\xA9");
  const TTextRange hello = TTextRange::Make(0, 5);
  const TTextRange summer = TTextRange::Make(6, 11);
  EXPECT_EQ(text.CompareRange(hello, u"Hello", false), 0);
  EXPECT_NE(text.CompareRange(hello, u"hello", false), 0);
  // With the last argument true, case is ignored for accented letters as well as for ASCII ones.
  EXPECT_EQ(text.CompareRange(summer, u"\u00E9T\u00C9", true), 0);
  EXPECT_LT(text.CompareRange(hello, u"Help", false), 0);
  EXPECT_EQ(text.CompareRange(TTextRange::Make(3, 3), u"", false), 0);
  // An empty range compared with non-empty text gives -1.
  EXPECT_EQ(text.CompareRange(TTextRange::Make(3, 3), u"x", false), -1);
  UString decoded;
  text.RangeText(decoded, summer);
  EXPECT_EQ(decoded, u"\u00C9t\u00E9");
}

TEST(TextBuffer, LineColumnOfThePosition) {
  TText text = TextOf("ab\r\ncde\nf");
  int32_t column = -9, line = -9;
  text.Position = 5;  // the 'd'
  text.LineColumn(column, line);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 1);
  text.Position = 9;  // the end, after "f"
  text.LineColumn(column, line);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 1);
  text.Position = 0;
  text.LineColumn(column, line);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(column, 0);
  TText empty;
  empty.LineColumn(column, line);
  EXPECT_EQ(line, -1);
}

TEST(TextBuffer, ScansForByteSets) {
  TText text = TextOf("   key=value");
  // SkipBytesInSet stops on the first byte outside the set and returns true if it finds one;
  // FindByteInSet stops on the first byte inside the set, or else leaves Position at End and
  // returns false.
  EXPECT_TRUE(text.SkipBytesInSet(TByteSet(" ")));
  EXPECT_EQ(text.Position, 3);
  EXPECT_TRUE(text.FindByteInSet(TByteSet("=")));
  EXPECT_EQ(text.Position, 6);
  EXPECT_FALSE(text.FindByteInSet(TByteSet("#")));
  EXPECT_EQ(text.Position, text.End);
  text.Position = 7;
  // From 7 on, every byte of "value" is in the set, so the skip reaches End and returns false.
  EXPECT_FALSE(text.SkipBytesInSet(TByteSet("aeluv")));
}

TEST(TextBuffer, LoadsStreamsInEveryEncoding) {
  auto stream = [](const std::string& bytes) {
    TRef<TMemoryStream> result = MakeRef<TMemoryStream>();
    result->WriteData(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0,
                      static_cast<int32_t>(bytes.size()));
    result->SetPosition(0);
    return result;
  };
  TText text = TextOf("old");
  text.Position = 2;
  // The FF FE mark selects UTF-16LE; the content is stored as UTF-8 and Position resets to 0. The
  // true flag goes with a detached reference, while after the false call below the caller's count
  // is still 1.
  ASSERT_TRUE(text.LoadFromStream(stream(std::string("\xFF\xFE" "a\0\xE9\0", 6)).Detach(), true));
  EXPECT_EQ(Bytes(text), "a\xC3\xA9");
  EXPECT_EQ(text.Position, 0);
  TRef<TMemoryStream> marked = stream("\xEF\xBB\xBFz");
  // A UTF-8 mark is dropped from the loaded bytes.
  ASSERT_TRUE(text.LoadFromStream(marked.Get(), false));
  EXPECT_EQ(Bytes(text), "z");
  EXPECT_EQ(marked->RefCount(), 1);

  marked->SetPosition(2);  // cannot deliver the whole size any more
  // A stream that can no longer deliver its full size makes the load fail and leaves the text
  // empty.
  EXPECT_FALSE(text.LoadFromStream(marked.Get(), false));
  EXPECT_EQ(text.End, 0);
  EXPECT_FALSE(text.LoadFromStream(nullptr, false));
}

TEST(TextBuffer, PrefixLengthNeedsTheWholePrefix) {
  const uint8_t mark[] = {0xEF, 0xBB, 0xBF};
  const uint8_t buffer[] = {0xEF, 0xBB, 0xBF, 'x'};
  // The mark's length is returned only when the whole mark lies in the buffer and matches; a short
  // buffer or a shifted one gives 0.
  EXPECT_EQ(PrefixLength(buffer, 3, mark, 2), 3);
  EXPECT_EQ(PrefixLength(buffer, 1, mark, 2), 0);
  EXPECT_EQ(PrefixLength(buffer + 1, 2, mark, 2), 0);
  EXPECT_EQ(kEmptyText.End, 0);
}

}  // namespace
}  // namespace tamrel
