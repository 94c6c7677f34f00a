// Character data of the Basic Multilingual Plane: case forms, a coarse
// category, combining classes and canonical two-character decompositions.
// Type-ahead search and line breaking classify characters with it.
//
// The data are those of Unicode 3.0: later characters are not listed, and
// the ideograph and Hangul syllable blocks are listed by their first and
// last characters only, as the character database lists them.
#pragma once

#include <cstdint>
#include <span>

namespace tamrel {

// Values of TWideCharInfo::Category.
enum : uint8_t {
  kCharNotListed = 0,
  kCharLetter = 1,
  kCharMark = 2,
  kCharNumber = 3,
  kCharSpaceSeparator = 4,
  kCharControl = 5,  // control and format characters, line and paragraph separators
  kCharPunctuation = 6,
  kCharSymbol = 7,
};

// A composite character and the base it is made from.
struct TCharMap {
  uint16_t Base;
  uint16_t Composite;
};

struct TWideCharInfo {
  uint16_t UpperCase = 0;  // the character itself when it has no upper-case form
  uint16_t LowerCase = 0;  // the character itself when it has no lower-case form
  uint8_t Category = kCharNotListed;
  bool IsComposingMark = false;  // second character of some decomposition
  bool IsUpper = false;
  bool IsTitle = false;
  bool IsPaired = false;  // a letter whose upper- and lower-case forms map to each other
  bool IsClassified = false;  // Category is not kCharNotListed
  uint8_t CombiningClass = 0;
  std::span<const uint16_t> Decomposition;  // empty, or (base, mark)
  std::span<const uint16_t> TitleCase;  // empty, or the distinct title-case form
  std::span<const TCharMap> Compositions;  // of a composing mark: base + this mark = composite
};

// Called by InitializeCore. The first lookup builds the table: a process that
// never asks (most test processes) does not pay for it.
void InitializeUnicodeCharInfo();
// Releases the table.
void FinalizeUnicodeCharInfo();

// The record of a character; the spans stay valid until finalisation.
TWideCharInfo CharInfo(char16_t character);

// Follows the first character of the decomposition down to a character
// without one (U+1E08 gives C).
char16_t BaseCharacter(char16_t character);

}  // namespace tamrel
