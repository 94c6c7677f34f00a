// Path text that accepts both '/' and '\' as separators (paths read from
// project documents written on other systems use '\'), quote stripping,
// looks into a folder for its newest sub-folder, and the 16.16 fixed-point
// numbers of glyph outlines. Nothing here keeps state.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

class IStrings;

// --- Path text (1-based positions) ---

// The text after the last separator, one trailing separator ignored; the
// whole path without one. "/a/b/" gives "b", "/" an empty text.
UString LastPathComponent(const UString& path);
// The text up to the last separator before the final character, with that
// separator when keepSeparator is set; empty when there is none.
UString ParentPathText(const UString& path, bool keepSeparator);
// A text of two or more characters between double quotes loses them; true
// when it did.
bool UnquoteText(UString& text);
// The path's name alone when its folder is the reference path's folder
// (compared after locale upper-casing), else the unquoted path.
UString NameIfInSameFolder(const UString& referencePath, const UString& path);
// The first token of a command text (after leading characters up to
// U+0020: a quoted text without its quotes, or the characters up to the next
// one of U+0020 or below) taken against the reference path's folder, with
// '\' read as a separator.
UString ExpandFirstToken(const UString& referencePath, const UString& commandText);
// The sub-folder with the latest creation date (the first listed of equal
// dates), joined to the folder; empty when there is none.
UString NewestSubfolder(const UString& folder);
// Appends the name of every sub-folder that holds the named file to the
// list; newestIndex is the list index of the one created last, -1 when none
// was appended.
void ListSubfoldersWithFile(const UString& folder, const UString& fileName, IStrings* list, int32_t& newestIndex);

// --- 16.16 fixed point ---

// 65536 is 1.0.
using TFixed = int32_t;

struct TFixedPoint {
  TFixed X;
  TFixed Y;
};

// The two halves of a fixed-point number.
constexpr uint16_t FixedFract(TFixed value) noexcept { return static_cast<uint16_t>(value & 0xFFFF); }
constexpr int16_t FixedValue(TFixed value) noexcept {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) >> 16));
}

float FixedToFloat(TFixed value);
// x * 65536 - 0.5 in single precision, rounded half to even: a value
// between two steps rounds down and an exact odd number of steps comes out
// one step lower (3/65536 gives 2). Values beyond the 32-bit range give
// INT32_MIN, as the processor's conversion does.
TFixed FloatToFixed(float value);
TFixedPoint FloatPointToFixedPoint(float x, float y);
// Each coordinate times the scale in single precision.
TFixedPoint ScaledFloatPointToFixedPoint(float x, float y, float scale);
// Sums wrap at 32 bits.
constexpr TFixed AddFixed(TFixed a, TFixed b) noexcept {
  return static_cast<TFixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr TFixedPoint AddFixedPoints(const TFixedPoint& a, const TFixedPoint& b) noexcept {
  return {AddFixed(a.X, b.X), AddFixed(a.Y, b.Y)};
}

}  // namespace tamrel
