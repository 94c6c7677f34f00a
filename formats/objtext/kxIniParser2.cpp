#include "formats/objtext/kxIniParser2.h"

#include "core/text/kxUTF8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tamrel {

namespace {

constexpr uint8_t kLF = 10;
constexpr uint8_t kCR = 13;

// Every byte from 00 to 20 except the line ends: tab, NUL and the other
// control bytes count as blanks.
constexpr TByteSet MakeBlanks() {
  TByteSet set;
  for (int byte = 0; byte <= 0x20; ++byte)
    if (byte != kLF && byte != kCR) set.Include(static_cast<uint8_t>(byte));
  return set;
}

constexpr TByteSet MakeIdentifierBytes() {
  TByteSet set("_");
  for (int byte = '0'; byte <= '9'; ++byte) set.Include(static_cast<uint8_t>(byte));
  for (int byte = 'A'; byte <= 'Z'; ++byte) set.Include(static_cast<uint8_t>(byte));
  for (int byte = 'a'; byte <= 'z'; ++byte) set.Include(static_cast<uint8_t>(byte));
  return set;
}

constexpr TByteSet kBlanks = MakeBlanks();
// Around a key's value only blanks proper are padding: a value may begin or
// end with control bytes (the writer stores them as they are), which must
// read back.
constexpr TByteSet kValuePadding(" ");
constexpr TByteSet kIdentifierBytes = MakeIdentifierBytes();
constexpr TByteSet kHeaderStops("\n\r]");

// Scans bytes[from .. end) for the first byte in (or, Skip, out of) the
// set; end when there is none.
int32_t FindIn(const uint8_t* bytes, int32_t from, int32_t end, const TByteSet& set) {
  while (from < end && !set.Contains(bytes[from])) ++from;
  return from;
}

// The first line end, or the stop byte, in bytes[from .. end): the scans that
// cover most of a document's bytes, so they look at 16 bytes at a time.
int32_t FindLineStop(const uint8_t* bytes, int32_t from, int32_t end, uint8_t stop) {
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLF));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCR));
  const __m128i other = _mm_set1_epi8(static_cast<char>(stop));
  for (; end - from >= 16; from += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)),
                                      _mm_cmpeq_epi8(chunk, other));
    if (const int mask = _mm_movemask_epi8(hits)) return from + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (from < end && bytes[from] != kLF && bytes[from] != kCR && bytes[from] != stop) ++from;
  return from;
}

int32_t FindLineEnd(const uint8_t* bytes, int32_t from, int32_t end) { return FindLineStop(bytes, from, end, kLF); }

int32_t SkipIn(const uint8_t* bytes, int32_t from, int32_t end, const TByteSet& set) {
  while (from < end && set.Contains(bytes[from])) ++from;
  return from;
}

// The end of the range from start to stop without its trailing blanks.
int32_t TrimEnd(const uint8_t* bytes, int32_t start, int32_t stop, const TByteSet& padding = kBlanks) {
  while (stop > start && padding.Contains(bytes[stop - 1])) --stop;
  return stop;
}

uint8_t AsciiLower(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte; }

// The keyword (lower case) stands at the position: its letters in any case,
// then no identifier byte, and the first non-blank after it is not '=' (so
// "object = 5" stays a key line). Gives that first non-blank position.
template <int32_t kLength>
bool KeywordAt(const uint8_t* bytes, int32_t position, int32_t end, const char (&keyword)[kLength],
               int32_t& afterBlanks) {
  constexpr int32_t length = kLength - 1;
  if (end - position < length) return false;
  for (int32_t i = 0; i < length; ++i)
    if (AsciiLower(bytes[position + i]) != static_cast<uint8_t>(keyword[i])) return false;
  const int32_t after = position + length;
  if (after < end && kIdentifierBytes.Contains(bytes[after])) return false;
  afterBlanks = SkipIn(bytes, after, end, kBlanks);
  return afterBlanks >= end || bytes[afterBlanks] != '=';
}

}  // namespace

UString LenientText(const TByteString& text, int32_t start, int32_t count) {
  UString result;
  UTF8BytesToText(result, text.Data(), text.ByteCount() - 1, start, count);
  return result;
}

TByteString TIniParserParams::ArenaRange(TBlockArena& arena, int32_t start, int32_t length) const {
  TByteString bytes;
  if (length > 0) bytes.AssignBytes(TByteArray(arena, Text.Data() + start, length));
  return bytes;
}

void TIniParserParams::Reset(const TByteString& text, int32_t start, int32_t count) {
  const TClippedRange range = ClipByteRange(text.ByteCount(), start, count);
  Text = text;
  Position = range.Index;
  End = range.Index + range.Count;
  LineStart = Position;
  AStart = ALength = BStart = BLength = 0;
}

UString TIniParserParams::TokenAText() const { return LenientText(Text, AStart, ALength); }

UString TIniParserParams::TokenBText() const { return LenientText(Text, BStart, BLength); }

TIniLineKind IniNextLine(TIniParserParams& params) {
  const uint8_t* bytes = params.Text.Data();
  const int32_t end = params.End;
  params.LineStart = params.Position;
  params.AStart = params.ALength = 0;
  params.BLength = 0;

  const int32_t first = SkipIn(bytes, params.Position, end, kBlanks);
  params.BStart = first;
  if (first >= end) {
    params.Position = end;
    return ilk_Value;
  }

  auto setA = [&](int32_t start, int32_t stop) {
    params.AStart = start;
    params.ALength = TrimEnd(bytes, start, stop) - start;
  };
  auto setB = [&](int32_t start, int32_t stop) {
    params.BStart = start;
    params.BLength = TrimEnd(bytes, start, stop) - start;
  };

  TIniLineKind kind = ilk_Value;
  int32_t lineEnd;
  int32_t afterKeyword;
  const uint8_t lead = bytes[first];
  if (lead == kLF || lead == kCR) {
    lineEnd = first;
  } else if (lead == ';' || lead == '=') {
    lineEnd = FindLineEnd(bytes, first, end);
    setB(first, lineEnd);
  } else if (lead == '[') {
    const int32_t nameStart = SkipIn(bytes, first + 1, end, kBlanks);
    const int32_t stop = FindIn(bytes, nameStart, end, kHeaderStops);
    if (stop < end && bytes[stop] == ']') {
      kind = ilk_Section;
      setA(nameStart, stop);
      lineEnd = FindLineEnd(bytes, stop + 1, end);
    } else {
      lineEnd = stop;
      setB(first, lineEnd);
    }
  } else if (KeywordAt(bytes, first, end, "object", afterKeyword)) {
    kind = ilk_Object;
    lineEnd = FindLineEnd(bytes, afterKeyword, end);
    int32_t colon = lineEnd - 1;
    while (colon >= afterKeyword && bytes[colon] != ':') --colon;
    if (colon >= afterKeyword) {
      setA(afterKeyword, colon);
      setB(SkipIn(bytes, colon + 1, lineEnd, kBlanks), lineEnd);
    } else {
      setA(afterKeyword, lineEnd);
      params.BStart = lineEnd;
    }
  } else if (KeywordAt(bytes, first, end, "end", afterKeyword)) {
    kind = ilk_End;
    lineEnd = FindLineEnd(bytes, afterKeyword, end);
  } else {
    const int32_t stop = FindLineStop(bytes, first + 1, end, '=');
    if (stop < end && bytes[stop] == '=') {
      kind = ilk_Key;
      setA(first, stop);
      lineEnd = FindLineEnd(bytes, stop + 1, end);
      params.BStart = SkipIn(bytes, stop + 1, lineEnd, kValuePadding);
      params.BLength = TrimEnd(bytes, params.BStart, lineEnd, kValuePadding) - params.BStart;
    } else {
      lineEnd = stop;
      setB(first, lineEnd);
    }
  }

  // CR LF and LF CR are one break, a lone CR or LF another.
  if (lineEnd < end) {
    const uint8_t breakByte = bytes[lineEnd++];
    if (lineEnd < end && (bytes[lineEnd] == kLF || bytes[lineEnd] == kCR) && bytes[lineEnd] != breakByte) ++lineEnd;
  }
  params.Position = lineEnd;
  return kind;
}

}  // namespace tamrel
