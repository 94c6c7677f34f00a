// The line classifier of object text: one line at a time, in place, by
// byte-set lookups. Tokens are byte ranges of the text, copied out only when
// an item is made.
#pragma once

#include <cstdint>

#include "core/base/BlockArena.h"
#include "core/text/kxByteString.h"

namespace tamrel {

enum TIniLineKind : int32_t {
  ilk_Value = 0,    // value-only line (token B): comment, free text, blank line
  ilk_Key = 1,      // key (A) = value (B)
  ilk_Section = 2,  // [name] (A)
  ilk_Object = 3,   // object name (A) : class (B)
  ilk_End = 4,      // end
};

// The reading state of one text being parsed.
struct TIniParserParams {
  TByteString Text;
  int32_t Position = 0;
  int32_t End = 0;
  int32_t LineStart = 0;
  int32_t AStart = 0;
  int32_t ALength = 0;
  int32_t BStart = 0;
  int32_t BLength = 0;

  // Reads the text from start for count bytes (clipped).
  void Reset(const TByteString& text, int32_t start = 0, int32_t count = kWholeRange);

  TByteString TokenABytes() const { return TByteString::CopyRange(Text, AStart, ALength); }
  // The same with the storage taken from the arena (a whole parse shares one).
  TByteString TokenABytes(TBlockArena& arena) const { return ArenaRange(arena, AStart, ALength); }
  UString TokenAText() const;
  // The case-insensitive text hash of token A.
  uint32_t TokenAHash() const { return Text.HashIgnoreCase(AStart, ALength); }
  TByteString TokenBBytes() const { return TByteString::CopyRange(Text, BStart, BLength); }
  TByteString TokenBBytes(TBlockArena& arena) const { return ArenaRange(arena, BStart, BLength); }
  UString TokenBText() const;

private:
  TByteString ArenaRange(TBlockArena& arena, int32_t start, int32_t length) const;
};

// The text of a byte range of a document; invalid UTF-8 is read up to the
// first byte that cannot start a sequence instead of giving nothing.
UString LenientText(const TByteString& bytes, int32_t start, int32_t count);

// Classifies the line at the position, sets the tokens and moves the
// position to the start of the next line.
TIniLineKind IniNextLine(TIniParserParams& params);

}  // namespace tamrel
