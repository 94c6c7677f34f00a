// Small writers of converted keys, and the edits of a slide's main picture
// (the "Image" or "Video" with the lowest "ImageIndex", the one
// ForEachMainObject(slide, {}, -1) answers) made while old projects are
// brought up to date: fit mode, scale, shadow and key points. A slide
// without a main picture is left alone; the fit-mode, scale and shadow
// edits only touch a picture that has exactly one key point, since a
// picture with a motion path was set up on purpose.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/base/kpTypes.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

class TIniList;
class TIniObject;

// Writers of converted values. A number computed from a stored size can be
// infinite or undefined when that size is 0: such a value is never
// written, the key keeps what it holds (or stays absent), and the writer
// answers false. Numbers are written with at most six decimals.
// "GUID" = a new GUID in braces.
void WriteNewGUIDKey(TIniList* list);
void WriteIntegerKey(TIniList* list, const UString& key, int32_t value);
bool WriteFloatKey(TIniList* list, const UString& key, double value);
// Two numbers joined by ','; only when both are finite.
bool WriteFloatPairKey(TIniList* list, const UString& key, double x, double y);
// The nearest integer (halves to even); only when it is finite and fits.
bool WriteRoundedKey(TIniList* list, const UString& key, double value);

// The number of the object's direct children of class "KeyPoint" (case
// ignored), and the first of them (nil when none).
int32_t CountKeyPoints(const TIniList* object, TIniObject** first = nullptr);

// "FitMode" = "Cover" for mode 1, else "PlaceInto".
void SetMainImageFitMode(const TIniList* slide, int32_t mode);
void SetMainImageCover(const TIniList* slide);
// The key point's "ScaleX" = "ScaleY" = percent.
void SetMainImageScale(const TIniList* slide, int32_t percent);
// The raw values of the "opt_global_Shadow..." keys of [main] onto the
// picture's shadow keys; a key missing there gives an empty value.
void CopyGlobalShadow(const TIniList* slide, const TIniList* mainSection);
// Replaces every key point of the picture's tree by "KeyPoint1" at the
// slide's beginning and "KeyPoint2" at its end with the scales given.
void SetMainImageKeyPoints(const TIniList* slide, int32_t startScaleX, int32_t startScaleY, int32_t endScaleX,
                           int32_t endScaleY);
// A new child "KeyPoint" + number of class "KeyPoint", unmoved and opaque.
TIniObject* AddKeyPoint(TIniList* object, int32_t number, int32_t scaleX, int32_t scaleY, const UString& origin);

// --- Key readers and editors of the conversion steps (accept nil) ---

int32_t ReadIntegerKey(const TIniList* list, const UString& key, int32_t defaultValue);
void DeleteKey(TIniList* list, const UString& key);
// Reads a key's text and removes the key.
UString TakeTextKey(TIniList* list, const UString& key, const UString& defaultValue = UString());
// The object's class (its value).
void SetObjectClass(TIniList* object, const UString& className);

// --- Object walks and single-precision writers of the old-layout steps ---

// The object's class (its value) equals the name, case ignored.
bool IsObjectOfClass(const TIniList* object, const char16_t* className);
bool IsKeyPointObject(const TIniList* object);

// The object's direct children of class "KeyPoint".
template <class F>
void ForEachKeyPoint(const TIniList* object, F&& visit) {
  for (TIniObject* child = IniFirstObject(object); child; child = IniNextObject(child))
    if (IsKeyPointObject(child)) visit(child);
}

// Every object below the list, each before its children, key points
// neither visited nor entered. The visitor may change an object's keys and
// its children, but not its place.
template <class F>
void ForEachObjectBelow(const TIniList* list, F&& visit) {
  for (TIniObject* child = IniFirstObject(list); child; child = IniNextObject(child)) {
    if (IsKeyPointObject(child)) continue;
    visit(child);
    ForEachObjectBelow(child, visit);
  }
}

// The numbers computed in single precision, joined by ','; at most 16
// fractional digits each. Only when every number is finite.
bool WriteSingleListKey(TIniList* list, const UString& key, std::initializer_list<float> values);

}  // namespace tamrel
