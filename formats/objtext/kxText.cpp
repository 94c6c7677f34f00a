/*
 * Loads a stream's whole text as UTF-8 bytes, picking the decoding from its first bytes, and keeps
 * a text as a byte array with a read position that hands out lines and ranges. Each TText query
 * clips its range to 0..End first, so out-of-range input gives empty or shortened results instead
 * of reads past the valid bytes. Copies of a TText share Bytes; only ReplaceRange detaches a
 * private array before writing.
 */
#include "formats/objtext/kxText.h"

#include <algorithm>
#include <cstring>

#include "core/text/kxByteString.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

namespace {

constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kUtf16LEMark[] = {0xFF, 0xFE};
constexpr uint8_t kTextCR = 13;
constexpr uint8_t kTextLF = 10;

// Reads until count bytes arrived or the stream gives nothing more.
int32_t ReadFully(TStream* stream, uint8_t* bytes, int32_t count) {
  int32_t total = 0;
  while (total < count) {
    const int32_t got = stream->Read(std::span<uint8_t>(bytes + total, static_cast<size_t>(count - total)),
                                     count - total);
    // A zero or negative count ends the loop, so a stream that stops delivering gives a short
    // total.
    if (got <= 0) break;
    total += got;
  }
  return total;
}

TByteString ByteStringOf(TByteArray bytes) {
  TByteString text;
  text.AssignBytes(std::move(bytes));
  return text;
}

// OR-ing every byte leaves the high bit set if any byte is 0x80 or above, so one comparison
// decides; an empty range counts as ASCII.
bool IsAscii(const uint8_t* bytes, int32_t count) {
  uint8_t any = 0;
  for (int32_t i = 0; i < count; ++i) any |= bytes[i];
  return any < 0x80;
}

// Text without a mark is decoded leniently (ending before a byte that
// cannot start a sequence) and encoded again in the system's form. ASCII
// comes through that unchanged, so it is taken as it is.
TByteString RepairedText(TByteArray bytes, int32_t count) {
  bytes.SetLength(count);
  if (IsAscii(bytes.Data(), count)) return ByteStringOf(std::move(bytes));
  UString decoded;
  UTF8BytesToText(decoded, bytes.Data(), count - 1, 0, count);
  bytes.Clear();
  TByteArray encoded;
  Utf16RangeToUtf8Bytes(encoded, decoded, 1, static_cast<int32_t>(decoded.size()));
  return ByteStringOf(std::move(encoded));
}

TTextLoadResult LoadText(TByteString& text, TStream* stream) {
  const int64_t size = stream->GetSize();
  if (size < 0 || size > kMaxTextLoadSize) return tlr_Failed;
  const int32_t total = static_cast<int32_t>(size);
  const int64_t start = stream->GetPosition();
  uint8_t head[3];
  // Up to three bytes decide the encoding; a shorter stream gives a smaller headCount, which
  // PrefixLength turns into no match.
  const int32_t headCount = stream->Read(head, 3);

  if (PrefixLength(head, headCount - 1, kUtf8Mark, 2) > 0) {
    // The stream already stands after the three mark bytes, so the rest is read without a seek.
    const int32_t wanted = total - 3;
    TByteArray bytes(wanted);
    const int32_t got = ReadFully(stream, bytes.Data(), wanted);
    bytes.SetLength(got);
    text = ByteStringOf(std::move(bytes));
    return got == wanted ? tlr_Utf8WithMark : tlr_Failed;
  }

  if (PrefixLength(head, headCount - 1, kUtf16LEMark, 1) > 0) {
    // Three bytes were read but this mark has two, so the reader steps back to just after it. The
    // rest is halved into units: total 7 gives (7 - 2) / 2 = 2, and an odd last byte is dropped.
    stream->SetPosition(start + 2);
    const int32_t units = (total - 2) / 2;
    UString decoded(static_cast<size_t>(units), u'\0');
    if (stream->ReadUnicodeChars(decoded, 1, units) != units) return tlr_Failed;
    text = TByteString::FromText(decoded);
    return tlr_Utf16;
  }

  // Without a mark the head bytes belong to the text, so reading starts again at start.
  stream->SetPosition(start);
  TByteArray bytes(total);
  const int32_t got = ReadFully(stream, bytes.Data(), total);
  // A short read is still repaired and left in text; only the result reports failure.
  text = RepairedText(std::move(bytes), got);
  return got == total ? tlr_Utf8 : tlr_Failed;
}

}  // namespace

TTextLoadResult IniTextLoad(TByteString& text, TStream* stream) {
  text.Clear();
  if (!stream) return tlr_Failed;
  try {
    return LoadText(text, stream);
  } catch (...) {
    text.Clear();
    return tlr_Failed;
  }
}

int32_t PrefixLength(const uint8_t* buffer, int32_t high, const uint8_t* prefix, int32_t prefixHigh) {
  const int32_t length = prefixHigh + 1;
  // A head of two bytes gives high 1; against the three-byte UTF-8 mark (prefixHigh 2), 1 + 1 < 3,
  // so 0 comes back and memcmp never reads past the buffer.
  if (length <= 0 || high + 1 < length) return 0;
  return std::memcmp(buffer, prefix, static_cast<size_t>(length)) == 0 ? length : 0;
}

// --- TText ---

TClippedRange TText::Clip(const TTextRange& range) const {
  // A reversed range comes out empty: {5, 2} with End 10 gives index 5, count 0, and {-3, 20}
  // gives index 0, count 10.
  const int32_t start = std::clamp(range.Start, 0, End);
  const int32_t end = std::clamp(range.End, start, End);
  return {start, end - start};
}

uint8_t TText::ByteAt(int32_t position) const {
  return position >= 0 && position < End ? Bytes[position] : 0;
}

void TText::RangeBytes(TByteString& bytes, const TTextRange& range) const {
  const TClippedRange clipped = Clip(range);
  bytes = ByteStringFromBuffer(Bytes.Data() + clipped.Index, clipped.Count);
}

void TText::RangeText(UString& text, const TTextRange& range) const {
  const TClippedRange clipped = Clip(range);
  Utf8BufferToText(text, Bytes.Data(), End - 1, clipped.Index, clipped.Count);
}

void TText::Clear() {
  Bytes.Clear();
  Position = 0;
  End = 0;
}

void TText::SetPosition(int32_t position) { Position = std::clamp(position, 0, End); }

void TText::SetBytes(const TByteArray& bytes, int32_t position, int32_t count) {
  Bytes = bytes;
  End = std::clamp(count, 0, bytes.Length());
  SetPosition(position);
}

void TText::SetByteString(const TByteString& bytes, int32_t start, int32_t count) {
  const TByteString part = TByteString::CopyRange(bytes, start, count);
  SetBytes(part.Bytes(), 0, part.ByteCount());
}

void TText::SetText(const UString& text, int32_t start, int32_t count) {
  SetByteString(TByteString::FromText(text, start, count));
}

bool TText::NextLine(TTextRange& range) {
  range.Start = Position;
  if (Position >= End) {
    range.End = Position;
    return false;
  }
  int32_t stop = Position;
  while (stop < End && Bytes[stop] != kTextCR && Bytes[stop] != kTextLF) ++stop;
  range.End = stop;
  if (stop < End) {
    const uint8_t breakByte = Bytes[stop++];
    // A second break byte is taken only when it differs from the first, so CR LF and LF CR are one
    // break while CR CR is two: "a\r\rb" yields "a", an empty line, then "b".
    if (stop < End && (Bytes[stop] == kTextCR || Bytes[stop] == kTextLF) && Bytes[stop] != breakByte) ++stop;
  }
  Position = stop;
  return true;
}

void TText::LineColumn(int32_t& column, int32_t& line) const {
  // The copy shares the array, so walking it from 0 leaves this text's position alone.
  TText reader = *this;
  reader.Position = 0;
  line = -1;
  column = 0;
  TTextRange range;
  while (reader.NextLine(range)) {
    ++line;
    column = Position - range.Start;
    if (Position < reader.Position) return;  // inside this line or its break
  }
}

bool TText::SkipBytesInSet(const TByteSet& set) {
  while (Position < End && set.Contains(Bytes[Position])) ++Position;
  return Position < End;
}

bool TText::FindByteInSet(const TByteSet& set) {
  while (Position < End && !set.Contains(Bytes[Position])) ++Position;
  return Position < End;
}

int32_t TText::CompareRange(const TTextRange& range, const UString& text, bool ignoreCase) const {
  const TClippedRange clipped = Clip(range);
  if (clipped.Count == 0) return text.empty() ? 0 : -1;
  const uint8_t* bytes = Bytes.Data() + clipped.Index;
  const int32_t units = static_cast<int32_t>(text.size());
  return ignoreCase ? CompareUtf8WithTextIgnoreCase(bytes, clipped.Count, text.data(), units)
                    : CompareUtf8WithText(bytes, clipped.Count, text.data(), units);
}

void TText::ReplaceRange(const TTextRange& range, const TByteString& bytes) {
  const TClippedRange clipped = Clip(range);
  const int32_t rangeEnd = clipped.Index + clipped.Count;
  const int32_t growth = bytes.ByteCount() - clipped.Count;
  // Copies of this text, and byte strings it was set from, share the array
  // and must keep their bytes: change a private copy.
  if (Bytes.RefCount() > 1) Bytes = TByteArray(Bytes.Data(), Bytes.Length());
  // The array grows before the tail moves and shrinks only after the move and copy, so the tail
  // bytes still exist while they are moved.
  const int32_t oldLength = Bytes.Length();
  if (growth > 0) Bytes.SetLength(oldLength + growth);
  uint8_t* data = Bytes.Data();
  // Example: "abcdef" with range {1, 3} replaced by "WXYZ" has growth 2; the array grows to 8,
  // "def" moves from index 3 to 5, and the copy gives "aWXYZdef". The move covers oldLength -
  // rangeEnd bytes, so bytes past End move too.
  if (growth != 0 && rangeEnd < oldLength)
    std::memmove(data + rangeEnd + growth, data + rangeEnd, static_cast<size_t>(oldLength - rangeEnd));
  if (bytes.ByteCount() > 0) std::memcpy(data + clipped.Index, bytes.Data(), static_cast<size_t>(bytes.ByteCount()));
  if (growth < 0) Bytes.SetLength(oldLength + growth);
  // A position inside the replaced range keeps its index; one at or after its end shifts, e.g.
  // Position 4 above becomes 6.
  if (Position >= rangeEnd) Position += growth;
  if (End >= rangeEnd) End += growth;
  // A position inside a range that shrank may lie past the new end.
  Position = std::min(Position, End);
}

void TText::ReplaceRangeText(const TTextRange& range, const UString& text) {
  ReplaceRange(range, TByteString::FromText(text));
}

bool TText::LoadFromStream(TStream* stream, bool ownsStream) {
  // The adopted reference releases the stream when this function returns, on either path.
  const TRef<TStream> owned = ownsStream ? TRef<TStream>::Adopt(stream) : TRef<TStream>();
  TByteString text;
  if (IniTextLoad(text, stream) == tlr_Failed) {
    Clear();
    return false;
  }
  SetBytes(text.Bytes(), 0, text.ByteCount());
  return true;
}

bool TText::LoadFromFile(const UString& fileName) {
  TRef<TStream> stream = OpenReadStream ? OpenReadStream(fileName) : TRef<TStream>();
  if (!stream) {
    Clear();
    return false;
  }
  // False because the local reference already keeps the stream alive for the load.
  return LoadFromStream(stream.Get(), false);
}

}  // namespace tamrel
