/*
 * Checks the UTF-8 codec, which encodes each UTF-16 unit on its own, so a surrogate pair becomes
 * two three-byte sequences, six bytes in all. Decoding accepts both that form and the four-byte
 * form. The tests cover whole-text conversion, clipped ranges, writes into a bounded buffer
 * guarded by canary bytes, scanning that classifies data, strict decoders that give empty text on
 * bad input, lenient ones that stop early, and casing. ScanUtf8, the buffer decoders and
 * EncodeUtf8CharsInto use zero-based offsets, while the range functions on strings and
 * ReadUtf8Char count from 1.
 */
#include "core/text/kxUTF8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/ByteArray.h"
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

const UString kGrinning = u"\U0001F600";  // one surrogate pair
const std::string kGrinningSixBytes = "\xED\xA0\xBD\xED\xB8\x80";
const std::string kGrinningFourBytes = "\xF0\x9F\x98\x80";

// Index of the last byte, -1 for an empty string, as the buffer functions expect.
int32_t HighOf(const std::string& s) { return static_cast<int32_t>(s.size()) - 1; }

struct TRoundTrip {
  UString Text;
  std::string Utf8;
};

TEST(Utf8Encoding, EncodesEachUnitOnItsOwnAndDecodesBack) {
  const std::vector<TRoundTrip> cases = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {kGrinning, kGrinningSixBytes},
      {u"A" + kGrinning, "A" + kGrinningSixBytes},
      {UString{char16_t(0xD800), u'x'}, "\xED\xA0\x80x"},  // a lone surrogate survives too
  };
  // Each case is checked in both directions and by both length counters.
  for (const TRoundTrip& c : cases) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(Utf16ToUtf8(c.Text), c.Utf8);
    EXPECT_EQ(Utf8LengthOfText(c.Text), static_cast<int32_t>(c.Utf8.size()));
    EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Text);
    EXPECT_EQ(Utf16LengthOfUtf8(c.Utf8), static_cast<int32_t>(c.Text.size()));
  }
  // é takes 2 bytes and € takes 3, so 5 in total.
  EXPECT_EQ(Utf8LengthOfText(u"\u00E9\u20AC"), 5);
  // One byte for A plus six for the pair.
  EXPECT_EQ(Utf16ToUtf8(u"A" + kGrinning).size(), 7u);
}

TEST(Utf8Encoding, FourByteFormDecodesToTheSameSurrogatePair) {
  EXPECT_EQ(Utf8ToUtf16(kGrinningFourBytes), kGrinning);
  EXPECT_EQ(Utf8ToUtf16("a" + kGrinningFourBytes + "b"), u"a" + kGrinning + u"b");
  // Counting the four-byte form reports the same 2 units.
  EXPECT_EQ(Utf16LengthOfUtf8(kGrinningFourBytes), 2);
  // Re-encoding writes the system's own form.
  EXPECT_EQ(RecodeUtf8(kGrinningFourBytes), kGrinningSixBytes);
}

TEST(Utf8Encoding, OverlongFourByteFormGivesOneUnitWithoutAStrayUnit) {
  // F0 80 81 81 is an overlong 'A': counted as two units, decoded as one.
  EXPECT_EQ(Utf8ToUtf16("\xF0\x80\x81\x81z"), u"Az");
}

// F4 90 80 80 holds 0x110000, beyond Unicode: it must not decode to the
// pair of U+10000, a real character that keys and names could collide with.
TEST(Utf8Encoding, FourByteValuesBeyondUnicodeDoNotAliasACharacter) {
  // 0x110000 minus 0x10000 is 0x100000, and shifted right by 10 that is 0x400. So 0xD800 + 0x400 =
  // 0xDC00, and with a low part of 0 both units come out as 0xDC00, unlike D800 DC00 for U+10000.
  const UString decoded = Utf8ToUtf16("\xF4\x90\x80\x80");
  EXPECT_NE(decoded, u"\U00010000");
  EXPECT_EQ(decoded, (UString{char16_t(0xDC00), char16_t(0xDC00)}));
  char16_t high = 0, low = 0;
  // The same arithmetic on 0x1FFFFF: 0x1EFFFF >> 10 is 0x7BF, giving high 0xDFBF, and its low ten
  // bits, 0x3FF, give 0xDFFF.
  EXPECT_TRUE(CodePointToSurrogates(0x1FFFFF, high, low));
  EXPECT_EQ(high, 0xDFBF);
  EXPECT_EQ(low, 0xDFFF);
}

TEST(Utf8Encoding, RangesAreClipped) {
  const UString text = u"a\u00E9\u20ACz";
  // Takes a 1-based start and a unit count. A count past the end is cut to the text, and a start
  // past it or a zero count gives empty text.
  EXPECT_EQ(Utf16RangeToUtf8(text, 2, 2), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(Utf16RangeToUtf8(text, -3, 2), "a\xC3\xA9");  // start raised to 1, count kept
  EXPECT_EQ(Utf16RangeToUtf8(text, 4, 100), "z");
  EXPECT_EQ(Utf16RangeToUtf8(text, 5, 1), "");
  EXPECT_EQ(Utf16RangeToUtf8(text, 1, 0), "");
  EXPECT_EQ(Utf8LengthOfTextRange(text, 2, 2), 5);
  EXPECT_EQ(Utf8LengthOfChars(text.data(), 3, 1, 100), 6);
  // Here the start and count are in bytes, and a count that ends inside a sequence yields empty
  // text.
  EXPECT_EQ(Utf8RangeToUtf16("a\xC3\xA9z", 2, 2), u"\u00E9");
  EXPECT_EQ(Utf8RangeToUtf16("a\xC3\xA9z", 2, 1), u"");  // cuts the sequence
  EXPECT_EQ(Utf16LengthOfUtf8Range("a\xC3\xA9z", 2, 100), 2);
}

TEST(Utf8Encoding, BytesOfARangeAreExactlyTheEncoding) {
  TByteArray bytes(4);
  // From unit 2 only the pair remains. The array is resized from 4 to exactly the six bytes
  // written, and the return is the number of units encoded. A start past the text returns 0 and
  // leaves the array unassigned.
  EXPECT_EQ(Utf16RangeToUtf8Bytes(bytes, u"x" + kGrinning, 2, 5), 2);
  ASSERT_EQ(bytes.Length(), 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), 6), kGrinningSixBytes);
  EXPECT_EQ(Utf16RangeToUtf8Bytes(bytes, u"x", 3, 1), 0);
  EXPECT_FALSE(bytes.IsAssigned());
}

TEST(Utf8Encoding, CodePointToSurrogates) {
  char16_t high = 0, low = 0;
  EXPECT_FALSE(CodePointToSurrogates(0xFFFF, high, low));
  EXPECT_EQ(high, 0xFFFF);
  EXPECT_TRUE(CodePointToSurrogates(0x1F600, high, low));
  EXPECT_EQ(high, 0xD83D);
  EXPECT_EQ(low, 0xDE00);
  EXPECT_TRUE(CodePointToSurrogates(0x10FFFF, high, low));
  EXPECT_EQ(high, 0xDBFF);
  EXPECT_EQ(low, 0xDFFF);
}

// --- Bounded encoding ---

class EncodeIntoTest : public ::testing::Test {
protected:
  static constexpr uint8_t kCanary = 0xEE;
  uint8_t fBuffer[8];
  // Every byte starts as the canary, so a byte still holding it afterwards was not written.
  void SetUp() override { std::fill(std::begin(fBuffer), std::end(fBuffer), kCanary); }
  std::string Written(int32_t count) const { return std::string(reinterpret_cast<const char*>(fBuffer), count); }
};

TEST_F(EncodeIntoTest, StopsBeforeAUnitThatDoesNotFitTheBuffer) {
  int32_t offset = 0;
  // a takes 1 byte and é takes 2, filling offsets 0 to 2. € would need three more, so encoding
  // stops after two units, with offset 3 as the next free byte and byte 3 untouched.
  EXPECT_EQ(EncodeUtf8Into(u"a\u00E9\u20AC", 1, 3, fBuffer, 3, offset, 100), 2);
  EXPECT_EQ(offset, 3);
  EXPECT_EQ(Written(3), "a\xC3\xA9");
  EXPECT_EQ(fBuffer[3], kCanary);
}

TEST_F(EncodeIntoTest, TheLimitBoundsBelowTheBufferEnd) {
  int32_t offset = 2;
  // From offset 2 the first € fills 2 to 4. The second would run to 7, and the limit of 6 stops it
  // even though the buffer argument of 7 would allow more.
  EXPECT_EQ(EncodeUtf8Into(u"\u20AC\u20ACx", 1, 3, fBuffer, 7, offset, 6), 1);
  EXPECT_EQ(offset, 5);
  EXPECT_EQ(fBuffer[5], kCanary);
  // Exactly filling the room is allowed.
  offset = 0;
  // Two € signs and x fill offsets 0 to 6, which reaches the limit of 7 exactly.
  EXPECT_EQ(EncodeUtf8Into(u"\u20AC\u20ACx", 1, 3, fBuffer, 7, offset, 7), 3);
  EXPECT_EQ(offset, 7);
  EXPECT_EQ(fBuffer[7], kCanary);
}

TEST_F(EncodeIntoTest, SurrogatesGoInOneAtATime) {
  int32_t offset = 0;
  // The high surrogate's three bytes fit at 0 to 2, but the low one's would pass the buffer bound
  // of 4, so only one unit goes in and the pair is left split.
  EXPECT_EQ(EncodeUtf8Into(kGrinning, 1, 2, fBuffer, 4, offset, 100), 1);
  EXPECT_EQ(offset, 3);
  EXPECT_EQ(Written(3), kGrinningSixBytes.substr(0, 3));
}

TEST_F(EncodeIntoTest, BadStartOrOffsetWritesNothing) {
  int32_t offset = 0;
  // A 1-based start of 0, a negative offset or a negative zero-based start each returns 0. The
  // negative offset stays as it was, and byte 0 keeps its canary.
  EXPECT_EQ(EncodeUtf8Into(u"abc", 0, 3, fBuffer, 7, offset, 8), 0);
  offset = -1;
  EXPECT_EQ(EncodeUtf8Into(u"abc", 1, 3, fBuffer, 7, offset, 8), 0);
  EXPECT_EQ(offset, -1);
  offset = 0;
  EXPECT_EQ(EncodeUtf8CharsInto(u"abc", -1, 3, fBuffer, 7, offset, 8), 0);
  EXPECT_EQ(fBuffer[0], kCanary);
}

TEST_F(EncodeIntoTest, RawUnitsFromAZeroBasedStart) {
  const char16_t units[] = {u'a', u'b', 0x00E9, u'c'};
  int32_t offset = 1;
  // Counting from 0, start 1 is b. b, é and c take four bytes from offset 1, leaving the offset at
  // 5.
  EXPECT_EQ(EncodeUtf8CharsInto(units, 1, 3, fBuffer, 7, offset, 8), 3);
  EXPECT_EQ(offset, 5);
  EXPECT_EQ(Written(5).substr(1), "b\xC3\xA9" "c");
}

// --- Scanning ---

struct TScanCase {
  std::string Bytes;
  TUTF8ScanResult Result;
  int32_t Units;
  int32_t PositionAfter;
};

TEST(Utf8Scan, ClassifiesCutAndInvalidData) {
  // Besides the kind of data, units returns the UTF-16 units counted and position the offset after
  // the last whole sequence. Cut or invalid data stops before the bad sequence, as in the last
  // case, where a and é are counted before the stray byte at offset 3.
  const std::vector<TScanCase> cases = {
      {"", usr_Empty, 0, 0},
      {"abc", usr_Ascii, 3, 3},
      {"\xC3\xA9", usr_UTF8, 1, 2},
      {kGrinningFourBytes, usr_UTF8, 2, 4},
      {kGrinningSixBytes, usr_UTF8, 2, 6},
      {"\x80", usr_InvalidChar, 0, 0},
      {"\xF8", usr_InvalidChar, 0, 0},
      {"ab\xE2\x82", usr_NotEnoughtData, 2, 2},
      {"\xF0\x9F\x98", usr_NotEnoughtData, 0, 0},
      {"\xC3\x41", usr_InvalidChar, 0, 0},
      {"a\xC3\xA9\xBF", usr_InvalidChar, 2, 3},
  };
  for (const TScanCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Bytes));
    int32_t position = 0;
    int32_t units = -1;
    EXPECT_EQ(ScanUtf8(BytePointer(c.Bytes), HighOf(c.Bytes), position, units, static_cast<int32_t>(c.Bytes.size())),
              c.Result);
    EXPECT_EQ(units, c.Units);
    EXPECT_EQ(position, c.PositionAfter);
  }
}

TEST(Utf8Scan, EndIsLoweredToTheBufferAndStartTakenFromThePosition) {
  const std::string bytes = "ab\xC3\xA9";
  int32_t position = 1;
  int32_t units = 0;
  // Scanning starts at offset 1 (b), the end of 1000 is lowered to the buffer, and the position
  // finishes one past the data.
  EXPECT_EQ(ScanUtf8(BytePointer(bytes), 3, position, units, 1000), usr_UTF8);
  EXPECT_EQ(units, 2);
  EXPECT_EQ(position, 4);
  // An end inside the sequence makes it cut off.
  position = 0;
  // é spans offsets 2 and 3, and the end of 3 excludes offset 3, so the position stops at 2 after
  // ab.
  EXPECT_EQ(ScanUtf8(BytePointer(bytes), 3, position, units, 3), usr_NotEnoughtData);
  EXPECT_EQ(position, 2);
}

// --- Decoders ---

TEST(Utf8Decoding, InvalidOrCutDataGivesEmptyText) {
  for (const std::string bytes : {"ab\x80", "ab\xE2\x82", "\xC3\x41", "\xFF"}) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_EQ(Utf8ToUtf16(bytes), u"");
    UString text = u"previous";
    // On bad or cut data the strict decoders replace any previous text with empty text, and
    // TryUtf8BufferToText also returns false.
    EXPECT_FALSE(TryUtf8BufferToText(BytePointer(bytes), HighOf(bytes), 0, 10, text));
    EXPECT_EQ(text, u"");
    text = u"previous";
    Utf8BufferToText(text, BytePointer(bytes), HighOf(bytes), 0, 10);
    EXPECT_EQ(text, u"");
  }
}

TEST(Utf8Decoding, BufferRangesAreClipped) {
  const std::string bytes = "x\xC3\xA9y";
  UString text = u"previous";
  // Zero-based start 1 with an oversized count decodes é and y. A start past the data succeeds
  // with empty text, and a negative start is raised to 0, so a count of 1 gives x.
  EXPECT_TRUE(TryUtf8BufferToText(BytePointer(bytes), HighOf(bytes), 1, 100, text));
  EXPECT_EQ(text, u"\u00E9y");
  EXPECT_TRUE(TryUtf8BufferToText(BytePointer(bytes), HighOf(bytes), 4, 1, text));
  EXPECT_EQ(text, u"");
  Utf8BufferToText(text, BytePointer(bytes), HighOf(bytes), -5, 1);
  EXPECT_EQ(text, u"x");
  // From offset 1, three bytes hold é and y: 2 units.
  EXPECT_EQ(Utf16LengthOfUtf8Buffer(BytePointer(bytes), HighOf(bytes), 1, 3), 2);
}

TEST(Utf8Decoding, LenientDecoderEndsEarlyAndReportsWhere) {
  UString text;
  const std::string stray = "ab\x80" "cd";
  // Returns the absolute offset where decoding ended and keeps the text decoded before it, whether
  // a stray byte or a cut sequence stopped it.
  EXPECT_EQ(UTF8BytesToText(text, BytePointer(stray), HighOf(stray), 0, 5), 2);
  EXPECT_EQ(text, u"ab");
  const std::string cut = "ab\xE2\x82";
  EXPECT_EQ(UTF8BytesToText(text, BytePointer(cut), HighOf(cut), 0, 4), 2);
  EXPECT_EQ(text, u"ab");
  // Positions are absolute; continuation bytes are not checked.
  const std::string sloppy = "zz\xC3\x41q";
  // 0xC3 takes 0x41 as its continuation: (0x03 << 6) | (0x41 & 0x3F) = 0xC1, which is Á, and
  // decoding runs to offset 5. From offset 5 nothing is left, so it returns 0.
  EXPECT_EQ(UTF8BytesToText(text, BytePointer(sloppy), HighOf(sloppy), 2, 10), 5);
  EXPECT_EQ(text, u"\u00C1q");
  EXPECT_EQ(UTF8BytesToText(text, BytePointer(sloppy), HighOf(sloppy), 5, 10), 0);
  EXPECT_EQ(text, u"");
  // RepairUtf8 keeps what the lenient decoder keeps and writes the four-byte form back as six
  // bytes.
  EXPECT_EQ(RepairUtf8(stray), "ab");
  EXPECT_EQ(RepairUtf8("a" + kGrinningFourBytes), "a" + kGrinningSixBytes);
}

TEST(Utf8Decoding, ReadUtf8CharIsForgivingButStaysInsideTheString) {
  const std::string bytes = "a\xC3\xA9\x80\xE2\x41\x82\xE2\xAC";
  // Counting starts at 1. It returns -1 at position 0 or past the end, and leaves the position
  // where it was.
  int32_t position = 1;
  EXPECT_EQ(ReadUtf8Char(bytes, position), 'a');
  EXPECT_EQ(ReadUtf8Char(bytes, position), 0xE9);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(ReadUtf8Char(bytes, position), 0x80);  // a stray byte is its own value
  EXPECT_EQ(ReadUtf8Char(bytes, position), 0x2 << 6 | 0x02);  // 0x41 is consumed, not merged
  EXPECT_EQ(position, 8);
  // Only two bytes remain, so the lead's low bits 0x2 combine with 0xAC & 0x3F = 0x2C, and the
  // position moves one past the last byte, to 10.
  EXPECT_EQ(ReadUtf8Char(bytes, position), 0x2 << 6 | 0x2C);  // cut off by the end
  EXPECT_EQ(position, 10);
  EXPECT_EQ(ReadUtf8Char(bytes, position), -1);
  EXPECT_EQ(position, 10);
  position = 0;
  EXPECT_EQ(ReadUtf8Char(bytes, position), -1);
  position = 1;
  EXPECT_EQ(ReadUtf8Char(kGrinningFourBytes, position), 0x1F600);
}

struct TDecodeCase {
  std::string Bytes;
  int32_t CodePoint;
  int32_t PositionAfter;
};

TEST(Utf8Decoding, StrictDecoderResultsAndPositions) {
  // A high surrogate pairs with a low one that follows in its own sequence; otherwise the lone
  // surrogate value comes back after its three bytes. On error the result is -1: a run of stray
  // bytes is passed over together, a cut sequence leaves the position at its would-be end of 3,
  // and a bad continuation leaves it on that byte at 1. The five-byte lead is still decoded.
  const std::vector<TDecodeCase> cases = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {kGrinningFourBytes, 0x1F600, 4},
      {kGrinningSixBytes, 0x1F600, 6},       // a pair on two sequences
      {"\xED\xA0\xBDx", 0xD83D, 3},          // a lone high surrogate
      {"\xED\xA0\xBD\xC3\xA9", 0xD83D, 3},   // followed by no low surrogate
      {"\xED\xB8\x80", 0xDE00, 3},           // a lone low surrogate
      {"\x80\x80\x80" "A", -1, 3},           // stray bytes are skipped together
      {"\xFE", -1, 1},
      {"\xE2\x82", -1, 3},                   // cut off: the would-be end
      {"\xC3\x41", -1, 1},                   // left on the bad byte
      {"\xF8\x88\x80\x80\x80", 0x200000, 5}, // old five-byte form
      {"", -1, 0},
  };
  for (const TDecodeCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Bytes));
    int32_t position = 0;
    EXPECT_EQ(DecodeUtf8Char(BytePointer(c.Bytes), HighOf(c.Bytes), position), c.CodePoint);
    EXPECT_EQ(position, c.PositionAfter);
  }
}

TEST(Utf8Decoding, StrictDecoderDoesNotPairAcrossTheBufferEnd) {
  // The buffer ends inside the low surrogate's sequence.
  int32_t position = 0;
  // With a high index of 4, the low surrogate's bytes at offsets 3 to 5 do not fit, so the high
  // surrogate comes back alone and the next call, from 3, fails.
  EXPECT_EQ(DecodeUtf8Char(BytePointer(kGrinningSixBytes), 4, position), 0xD83D);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(DecodeUtf8Char(BytePointer(kGrinningSixBytes), 4, position), -1);
}

TEST(Utf8Decoding, SequenceLengthsAndUnitCounts) {
  // A lead up to 0x7F gives one byte, up to 0xDF two, up to 0xEF three and up to 0xF7 four. 0x80
  // and 0xF8 cannot lead and give 0.
  EXPECT_EQ(Utf8SequenceLength(0x7F), 1);
  EXPECT_EQ(Utf8SequenceLength(0x80), 0);
  EXPECT_EQ(Utf8SequenceLength(0xDF), 2);
  EXPECT_EQ(Utf8SequenceLength(0xEF), 3);
  EXPECT_EQ(Utf8SequenceLength(0xF7), 4);
  EXPECT_EQ(Utf8SequenceLength(0xF8), 0);
  // Counting ends at a byte that cannot lead.
  EXPECT_EQ(Utf16LengthOfUtf8("ab\x80" "cd"), 2);
  EXPECT_EQ(Utf16LengthOfUtf8("a\xFF" "cd"), 1);
}

// --- Casing ---

TEST(Utf8Casing, AsciiDirectlyAndTheRestThroughTheLocaleMapping) {
  // The uppercase ß becomes SS, so the result can be longer than the input. The range form takes a
  // 1-based byte start and a count.
  EXPECT_EQ(Utf8UpperCase("abc-XYZ"), "ABC-XYZ");
  EXPECT_EQ(Utf8LowerCase("abc-XYZ"), "abc-xyz");
  EXPECT_EQ(Utf8UpperCase("a\xC3\xA9"), "A\xC3\x89");
  EXPECT_EQ(Utf8UpperCase("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_EQ(Utf8LowerCase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Utf8UpperCase("xabcx", 2, 3), "ABC");
  EXPECT_EQ(Utf8UpperCase("", 1, 3), "");
}

TEST(Utf8Recode, InvalidDataBecomesEmpty) {
  // RecodeUtf8 returns empty text for invalid data, and its range form takes a 1-based byte start
  // and a count.
  EXPECT_EQ(RecodeUtf8("ok\x80"), "");
  EXPECT_EQ(RecodeUtf8("x\xC3\xA9y", 2, 2), "\xC3\xA9");
}

}  // namespace
}  // namespace tamrel
