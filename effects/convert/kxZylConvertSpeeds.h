// Step 28 of the old-layout conversion: the old per-object speed keys
// ("PanSpeed", "RotateSpeed", "ZoomSpeed") become "Speed" easing objects on
// the key point where a change of speed begins, once each page's timing has
// put the key points in time order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/calc/CurveLinearInterpolation.h"

namespace tamrel {

class TIniFile;
class TIniList;
class TIniObject;
class TZylConverter1;

// The timing of the page being converted, in milliseconds.
struct TPageTiming {
  int64_t SlideDuration = 0;
  int64_t PrevEffectTime = 0;
  int64_t NextEffectTime = 0;
};

// The parameters an old speed key described, with their "grps" bits.
enum class TSpeedParameter : uint8_t { Pos, Angle, Scale };

// The object's key points in ascending time; equal times keep their order.
std::vector<TIniObject*> SortKeyPoints(const TIniList* object, const TPageTiming& timing);

// The easing curve of one old speed record from the fractions a and b.
TCubicBezierPoints SpeedCurveFromTable(double a, double b);

// Attaches a "Speed" object for the curve to key point `from` and takes the
// parameter out of the groups of the key points strictly between. Indexes
// outside the list make nothing. speedTemplate may be nil.
void MakeSpeedObject(std::span<TIniObject* const> keyPoints, const TIniList* speedTemplate, int32_t from, int32_t to,
                     TSpeedParameter parameter, const TCubicBezierPoints& curve);

// Every object below the container, depth first.
void ConvertSpeeds(TIniList* container, const TPageTiming& timing, const TIniList* speedTemplate);

// The whole step on the document: slides with their effect times, then
// every other section as a page of its own; each page's tints as well.
void ConvertSpeedsAndTints(const TZylConverter1* converter, TIniFile* document);

// Releases the table picture; the next use loads it again.
void FinalizeZylConvertSpeeds();

}  // namespace tamrel
