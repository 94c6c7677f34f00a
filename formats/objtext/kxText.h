// A whole text held as UTF-8 bytes with a read position, handed out line by
// line as byte ranges; and the text loader that finds a file's encoding
// (UTF-8 with or without its mark, UTF-16 little-endian with its mark).
#pragma once

#include <cstdint>

#include "core/base/ByteArray.h"
#include "core/base/RangeClip.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TByteString;
class TStream;
struct TByteSet;

// The largest text the loader accepts: 134217727 bytes.
inline constexpr int64_t kMaxTextLoadSize = 0x7FFFFFF;

// Results of IniTextLoad.
enum TTextLoadResult : int32_t {
  tlr_Failed = 0,
  tlr_Utf8 = 1,           // UTF-8 without a mark (decoded leniently)
  tlr_Utf16 = 2,          // UTF-16 little-endian with its mark
  tlr_Utf8WithMark = 3,   // the bytes after the mark, as they are
};

// Loads a whole text as UTF-8, reading the stream's whole size from its
// position (so it expects position 0); a size above kMaxTextLoadSize fails.
// Never raises. A short read fails but leaves what arrived of UTF-8 text;
// any other failure leaves the text empty.
TTextLoadResult IniTextLoad(TByteString& text, TStream* stream);

// The prefix's length when the buffer (highest index given) begins with all
// of it, else 0.
int32_t PrefixLength(const uint8_t* buffer, int32_t high, const uint8_t* prefix, int32_t prefixHigh);

// Byte positions of a text, the end exclusive.
struct TTextRange {
  int32_t Start = 0;
  int32_t End = 0;

  static constexpr TTextRange Make(int32_t start, int32_t end) { return {start, end}; }
  constexpr int32_t Length() const { return End - Start; }
};

// A value type: copies share the byte array until one of them replaces a
// range. Ranges outside the valid bytes are clipped to them.
struct TText {
  TByteArray Bytes;
  int32_t Position = 0;  // within 0..End
  int32_t End = 0;       // valid bytes; the array may be longer

  // 0 when the position is not inside the text.
  uint8_t ByteAt(int32_t position) const;
  void RangeBytes(TByteString& bytes, const TTextRange& range) const;
  void RangeText(UString& text, const TTextRange& range) const;

  void Clear();
  // Clipped to 0..End.
  void SetPosition(int32_t position);
  // Shares the array; End = count clipped to the array.
  void SetBytes(const TByteArray& bytes, int32_t position, int32_t count);
  // The whole string is shared, a part copied. Position 0.
  void SetByteString(const TByteString& bytes, int32_t start = 0, int32_t count = kWholeRange);
  // The UTF-8 of a text range (1-based start). Position 0.
  void SetText(const UString& text, int32_t start = 1, int32_t count = kWholeRange);

  // The next line from the position, without its break (CR LF, LF CR, CR or
  // LF); false at the end, so a final break gives no empty last line.
  bool NextLine(TTextRange& range);
  // The 0-based line and column of the position; line -1 for an empty text.
  void LineColumn(int32_t& column, int32_t& line) const;
  // Move past bytes of the set / to the first byte of the set; false, with
  // the position at the end, when the end came first.
  bool SkipBytesInSet(const TByteSet& set);
  bool FindByteInSet(const TByteSet& set);
  // The range's UTF-8 against UTF-16 text, code point by code point; an
  // empty range is equal only to an empty text, else less.
  int32_t CompareRange(const TTextRange& range, const UString& text, bool ignoreCase) const;
  // Replaces the range's bytes; a position or end at or after the range's
  // end moves with the bytes after it.
  void ReplaceRange(const TTextRange& range, const TByteString& bytes);
  void ReplaceRangeText(const TTextRange& range, const UString& text);

  // IniTextLoad: on success the text from position 0, else empty. With
  // ownsStream the caller's reference is dropped.
  bool LoadFromStream(TStream* stream, bool ownsStream);
  // Through the OpenReadStream hook.
  bool LoadFromFile(const UString& fileName);

private:
  TClippedRange Clip(const TTextRange& range) const;
};

// The empty text.
inline const TText kEmptyText;

}  // namespace tamrel
