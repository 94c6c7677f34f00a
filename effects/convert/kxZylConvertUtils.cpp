/*
 * Converted values are written through small key writers that refuse non-finite numbers, and a
 * slide's main picture is edited through MainPicture and SingleKeyPointPicture. The fit-mode,
 * scale and shadow edits go through SingleKeyPointPicture, so they change nothing unless
 * CountKeyPoints finds exactly one direct key point child. The key-point rewrite only needs the
 * picture to exist. The remaining helpers read, take, delete or classify single keys and objects
 * for the conversion steps.
 */
#include "effects/convert/kxZylConvertUtils.h"

#include <cmath>
#include <cstdint>

#include "core/base/SysObj.h"
#include "core/text/kxStringUtils.h"
#include "effects/convert/kxDeleteIniObject.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/kxZylUtils.h"
#include "text/params/kxIniTextValues.h"

namespace tamrel {
namespace {

TIniObject* MainPicture(const TIniList* slide) { return ForEachMainObject(slide, {}, -1); }

// The main picture when it has exactly one key point, and that key point.
TIniObject* SingleKeyPointPicture(const TIniList* slide, TIniObject** keyPoint) {
  TIniObject* picture = MainPicture(slide);
  // A picture with zero or several key points gives nullptr, and keyPoint then still holds the
  // first key point found, or nil.
  if (!picture || CountKeyPoints(picture, keyPoint) != 1) return nullptr;
  return picture;
}

}  // namespace

void WriteNewGUIDKey(TIniList* list) { IniWriteString(list, u"GUID", GUIDToText(NewGUID())); }

void WriteIntegerKey(TIniList* list, const UString& key, int32_t value) { IniSetInteger(IniAddItem(list, key), value); }

bool WriteFloatKey(TIniList* list, const UString& key, double value) {
  if (!std::isfinite(value)) return false;
  IniWriteString(list, key, FloatToIniStr(value));
  return true;
}

bool WriteFloatPairKey(TIniList* list, const UString& key, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  IniWriteString(list, key, FloatToIniStr(x) + u"," + FloatToIniStr(y));
  return true;
}

bool WriteRoundedKey(TIniList* list, const UString& key, double value) {
  // The range is checked on the rounded double before the cast, because converting an out-of-range
  // double to int32_t is undefined; with the default rounding mode 2.5 becomes 2 and 3.5 becomes
  // 4.
  const double rounded = std::nearbyint(value);
  if (!std::isfinite(rounded) || rounded < INT32_MIN || rounded > INT32_MAX) return false;
  WriteIntegerKey(list, key, static_cast<int32_t>(rounded));
  return true;
}

int32_t CountKeyPoints(const TIniList* object, TIniObject** first) {
  int32_t count = 0;
  // Cleared first so the caller sees nil when no key point exists; only the first match is stored,
  // and later ones only raise the count.
  if (first) *first = nullptr;
  for (TIniObject* child = IniFirstObject(object); child; child = IniNextObject(child)) {
    if (child->Value().CompareTextIgnoreCase(kKeyPointClass) != 0) continue;
    if (count == 0 && first) *first = child;
    ++count;
  }
  return count;
}

void SetMainImageFitMode(const TIniList* slide, int32_t mode) {
  if (TIniObject* picture = SingleKeyPointPicture(slide, nullptr))
    IniWriteString(picture, u"FitMode", mode == 1 ? u"Cover" : u"PlaceInto");
}

void SetMainImageCover(const TIniList* slide) { SetMainImageFitMode(slide, 1); }

void SetMainImageScale(const TIniList* slide, int32_t percent) {
  TIniObject* keyPoint = nullptr;
  // The scale goes onto the single key point, not onto the picture itself; a picture with no key
  // points or several is left unchanged.
  if (!SingleKeyPointPicture(slide, &keyPoint)) return;
  WriteIntegerKey(keyPoint, u"ScaleX", percent);
  WriteIntegerKey(keyPoint, u"ScaleY", percent);
}

void CopyGlobalShadow(const TIniList* slide, const TIniList* mainSection) {
  TIniObject* picture = SingleKeyPointPicture(slide, nullptr);
  if (!picture) return;
  static constexpr const char16_t* kKeys[] = {u"ShadowEnable",   u"ShadowSize",     u"ShadowColor",
                                              u"ShadowOpacity",  u"ShadowDistance", u"ShadowAngle",
                                              u"ShadowSpreadIndex"};
  // Each picture key, for example ShadowAngle, takes the raw value of opt_global_ShadowAngle, so
  // the text is copied without being parsed.
  for (const char16_t* key : kKeys)
    IniAddItem(picture, key)->SetValue(IniGetRawValue(IniFindItem(mainSection, UString(u"opt_global_") + key)));
}

void SetMainImageKeyPoints(const TIniList* slide, int32_t startScaleX, int32_t startScaleY, int32_t endScaleX,
                           int32_t endScaleY) {
  TIniObject* picture = MainPicture(slide);
  if (!picture) return;
  // The old key points are removed before the two new ones are added, so the picture ends with
  // just these two; unlike the other edits, this runs whatever the key point count was.
  TIniObjectDelete().DeleteObjects(picture, kKeyPointClass);
  AddKeyPoint(picture, 1, startScaleX, startScaleY, u"SlideBegin");
  AddKeyPoint(picture, 2, endScaleX, endScaleY, u"SlideEnd");
}

TIniObject* AddKeyPoint(TIniList* object, int32_t number, int32_t scaleX, int32_t scaleY, const UString& origin) {
  // The parent holds the new block's only lasting reference.
  TIniObject* keyPoint =
      MakeRef<TIniObject>(object, kKeyPointClass + IntegerToText(number), UString(kKeyPointClass)).Get();
  // Every block starts at time 0 with position and center at 0,0; for number 2 the block is named
  // "KeyPoint2", and only the scales and origin differ between calls.
  WriteIntegerKey(keyPoint, u"Time", 0);
  IniWriteString(keyPoint, u"Origin", origin);
  WriteIntegerKey(keyPoint, u"Opacity", 100);
  WriteIntegerKey(keyPoint, u"Angle", 0);
  WriteIntegerKey(keyPoint, u"ScaleX", scaleX);
  WriteIntegerKey(keyPoint, u"ScaleY", scaleY);
  IniWriteString(keyPoint, u"Position", u"0,0");
  IniWriteString(keyPoint, u"CenterPos", u"0,0");
  WriteIntegerKey(keyPoint, u"AngleX", 0);
  WriteIntegerKey(keyPoint, u"AngleY", 0);
  WriteIntegerKey(keyPoint, u"ZPos", 0);
  return keyPoint;
}

int32_t ReadIntegerKey(const TIniList* list, const UString& key, int32_t defaultValue) {
  return IniGetInteger(IniFindItem(list, key), defaultValue);
}

void DeleteKey(TIniList* list, const UString& key) { IniDetachItem(IniFindItem(list, key)); }

UString TakeTextKey(TIniList* list, const UString& key, const UString& defaultValue) {
  // The value is read before the key is deleted, since it cannot be read afterwards; a missing key
  // returns defaultValue.
  const UString text = IniReadString(list, key, defaultValue);
  DeleteKey(list, key);
  return text;
}

void SetObjectClass(TIniList* object, const UString& className) {
  // A nil object is ignored; otherwise the class name is stored as the object's value.
  if (object) object->SetValue(TByteString::FromText(className));
}

bool IsObjectOfClass(const TIniList* object, const char16_t* className) {
  return object && object->Value().CompareTextIgnoreCase(className) == 0;
}

bool IsKeyPointObject(const TIniList* object) { return IsObjectOfClass(object, kKeyPointClass); }

bool WriteSingleListKey(TIniList* list, const UString& key, std::initializer_list<float> values) {
  UString text;
  // Every value is checked before anything is written, so a non-finite value anywhere, even the
  // last one, leaves the key as it was; commas go only between values.
  for (const float value : values) {
    if (!std::isfinite(value)) return false;
    if (!text.empty()) text += u',';
    text += FloatToTextTrimmed(value, 16);
  }
  IniWriteString(list, key, text);
  return true;
}

}  // namespace tamrel
