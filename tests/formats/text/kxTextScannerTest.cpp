/*
 * Tests the text scanner over an in-memory reader that can deliver its text a few characters per
 * call, so buffer refills and short reads both get exercised. TFixedTextReader serves a UString
 * through the reader interface and counts its resets. ScannerOver wraps such a reader in a scanner
 * that holds its own reference to it. The cases cover marked runs longer than the scanner's
 * buffer, positions after Reset, characters above 255 tested against byte sets, and empty input
 * together with the reader's reference count.
 */
#include "formats/text/kxTextScanner.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tamrel {
namespace {

// Hands out a fixed text, a few characters per call at most, to exercise
// short reads.
class TFixedTextReader : public TTextReader {
public:
  // chunk caps what one ReadChars call delivers; the default of 1000 is longer than any text used
  // here, so it only limits reads when a test passes a smaller value.
  explicit TFixedTextReader(UString text, int32_t chunk = 1000) : fText(std::move(text)), fChunk(chunk) {}
  bool Reset() override {
    fPosition = 0;
    ++Resets;
    // An empty text reports false, so a scanner over it starts at the end.
    return !fText.empty();
  }
  int32_t ReadChars(UString& text, int32_t index, int32_t count) override {
    // index is one-based: with an 8-character buffer and index 3, room is 8 - 3 + 1 = 6 slots, the
    // ones numbered 3 to 8.
    const auto room = static_cast<int32_t>(text.size()) - index + 1;
    // The read is the smallest of the request, the free room, the chunk and what is left; for
    // example count 8, room 8, chunk 3 and 10 left gives 3.
    const int32_t n = std::min({count, room, fChunk, static_cast<int32_t>(fText.size() - fPosition)});
    if (n <= 0) return 0;
    std::copy_n(fText.begin() + fPosition, n, text.begin() + (index - 1));
    fPosition += n;
    return n;
  }
  int32_t SkipChars(int32_t count) override {
    const int32_t n = std::min(count, static_cast<int32_t>(fText.size() - fPosition));
    fPosition += n;
    return n;
  }
  int64_t GetPosition() override { return fPosition; }
  bool SetPosition(int64_t position) override {
    fPosition = static_cast<size_t>(position);
    // True only while the position lies inside the text; moving to the very end reports false.
    return fPosition < fText.size();
  }
  // Positions here are already absolute offsets, so no conversion is needed.
  int64_t RelativePosition(int64_t position) override { return position; }

  int32_t Resets = 0;

private:
  UString fText;
  int32_t fChunk;
  size_t fPosition = 0;
};

// The scanner is created with its ownership flag set, so its own reference keeps the reader alive
// after the local TRef goes out of scope.
TRef<TTextScanner> ScannerOver(const UString& text, int32_t bufferSize, int32_t chunk = 1000) {
  const TRef<TFixedTextReader> reader = MakeRef<TFixedTextReader>(text, chunk);
  return MakeRef<TTextScanner>(reader.Get(), true, bufferSize);
}

// The text is 2 spaces, 500 letters, then ";rest"; a buffer of 8 forces many refills, and chunk 3
// adds short reads on top of that.
TEST(TextScanner, MarkedRunLongerThanTheBufferComesBackWhole) {
  UString text = u"  ";
  for (int i = 0; i < 50; ++i) text += u"abcdefghij";
  text += u";rest";
  for (int32_t chunk : {1000, 3}) {
    TRef<TTextScanner> scanner = ScannerOver(text, 8, chunk);
    ASSERT_TRUE(scanner->SkipWhile(TByteSet(" ")));
    EXPECT_EQ(scanner->Position(), 2);
    scanner->Mark();
    ASSERT_TRUE(scanner->SkipUntil(TByteSet(";")));
    // 2 leading spaces plus 500 letters puts the ";" at offset 502.
    EXPECT_EQ(scanner->Position(), 502);
    EXPECT_EQ(scanner->TakeMarked(), text.substr(2, 500));
    EXPECT_EQ(scanner->TakeMarked(), u"");  // no mark any more
    ASSERT_TRUE(scanner->Next());
    scanner->Mark();
    // Reaching the end makes SkipUntil fail and Current return 0, yet the mark still covers
    // "rest".
    EXPECT_FALSE(scanner->SkipUntil(TByteSet(";")));  // runs to the end
    EXPECT_EQ(scanner->Current(), 0);
    EXPECT_EQ(scanner->TakeMarked(), u"rest");
    EXPECT_FALSE(scanner->Next());
  }
}

// Ten Next calls from '0' land on offset 10, which holds 'a'; the buffer of 4 means the scanner
// has refilled twice by then.
TEST(TextScanner, PositionCountsFromReset) {
  TRef<TTextScanner> scanner = ScannerOver(u"0123456789abcdef", 4);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(scanner->Next());
  EXPECT_EQ(scanner->Position(), 10);
  EXPECT_EQ(scanner->Current(), u'a');
  scanner->Mark();
  scanner->Reset();  // starts again with nothing marked
  EXPECT_EQ(scanner->Position(), 0);
  EXPECT_EQ(scanner->Current(), u'0');
  EXPECT_FALSE(scanner->Unmark());
  scanner->Mark();
  EXPECT_TRUE(scanner->Unmark());
  EXPECT_EQ(scanner->TakeMarked(), u"");
}

// Even with all 256 byte values in the set, U+0100 stops SkipWhile, and SkipUntil passes over it
// to the next character below 256.
TEST(TextScanner, WideCharactersAreOutsideEverySet) {
  TByteSet all;
  for (int b = 0; b < 256; ++b) all.Include(static_cast<uint8_t>(b));
  TRef<TTextScanner> scanner = ScannerOver(u"ab\u0100c\u00FF", 2);
  ASSERT_TRUE(scanner->SkipWhile(all));
  EXPECT_EQ(scanner->Current(), u'\u0100');
  ASSERT_TRUE(scanner->SkipUntil(all));  // the next character below 256
  EXPECT_EQ(scanner->Current(), u'c');

  TRef<TTextScanner> wide = ScannerOver(u"\u0100\u0141", 2);
  // No character in this text is below 256, so SkipUntil runs off the end and Position equals the
  // length, 2.
  EXPECT_FALSE(wide->SkipUntil(all));
  EXPECT_EQ(wide->Position(), 2);
}

// An owning scanner adds a reference to the reader (count 2) and gives it back when destroyed; a
// borrowing one never adds a reference.
TEST(TextScanner, EmptyTextAndOwnership) {
  TRef<TFixedTextReader> reader = MakeRef<TFixedTextReader>(u"");
  {
    TRef<TTextScanner> scanner = MakeRef<TTextScanner>(reader.Get(), true, 16);
    EXPECT_EQ(reader->RefCount(), 2);
    EXPECT_EQ(scanner->Current(), 0);
    EXPECT_FALSE(scanner->Next());
    EXPECT_FALSE(scanner->SkipWhile(TByteSet(" ")));
    scanner->Mark();  // nothing to mark at the end
    EXPECT_FALSE(scanner->Unmark());
  }
  EXPECT_EQ(reader->RefCount(), 1);
  {
    TRef<TTextScanner> borrowing = MakeRef<TTextScanner>(reader.Get(), false, 16);
    EXPECT_EQ(reader->RefCount(), 1);
  }
  EXPECT_EQ(reader->RefCount(), 1);
  EXPECT_FALSE(NewTextReader(nullptr));
}

}  // namespace
}  // namespace tamrel
