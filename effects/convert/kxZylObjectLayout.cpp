/*
 * Computes the pixel sizes of slide objects in old projects and rewrites pixel-based layout as
 * parent-relative layout. ObjectPixelSize takes a size by class: from a button's theme and
 * caption, from a box's or frame's Size, from a text's BitmapSize, or from the image file found
 * through ResolveFilePath. ConvertObjectLayout walks a slide's tree depth first and passes each
 * object's own pixel size down as the parent size of its children. ConvertButtonScales walks only
 * into branches that hold a button. Neither walk descends into key point objects; both change key
 * points through ForEachKeyPoint.
 */
#include "effects/convert/kxZylObjectLayout.h"

#include <algorithm>
#include <cmath>

#include "core/files/kpFileUtils.h"
#include "core/text/kxByteStringLists.h"
#include "effects/convert/ZylProjectConverter1.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "formats/objtext/kxIni.h"
#include "imaging/probes/kxImageFileSize.h"
#include "text/params/kxIniTextValues.h"

namespace tamrel {
namespace {

enum TFitMode : int32_t { fmNone = 0, fmPlaceInto = 1, fmCover = 2 };
enum TPosMode : int32_t { pmAbsolute = 0, pmPercent = 1 };

// Indexed by TFitMode and TPosMode values, so the order must match the enums.
const UString kFitModeNames[] = {u"None", u"PlaceInto", u"Cover"};
const UString kPosModeNames[] = {u"Absolute", u"Percent"};

int32_t FitModeOf(const TIniList* object) {
  // fmPlaceInto is the fallback index handed to IniValueIndex.
  return IniValueIndex(IniFindItem(object, u"FitMode"), kFitModeNames, true, fmPlaceInto);
}

int32_t PosModeOf(const TIniList* object) {
  return IniValueIndex(IniFindItem(object, u"PosMode"), kPosModeNames, true, pmPercent);
}

// An absent key gives 0 x 0, which the walks below treat as an unknown size and skip.
TPoint ReadPixelSize(const TIniList* object, const UString& key) { return IniReadPoint(object, key, {0, 0}); }

// [v] of the button formula: the nearest integer, halves to even.
float RoundedSingle(float value) { return std::nearbyint(value); }

int32_t ButtonThemeHeight(const UString& buttonsPath, const UString& theme) {
  // buttonsPath is joined as it is, so it must end with a separator.
  TRef<TIniFile> file = IniLoadFileObject(buttonsPath + theme + u"/btn.ini");
  if (!file) return 0;
  TCommaList fields;
  IniSplitValue(IniFindItem(IniFindSection(file.Get(), u"NormalState"), u"RightBottom"), fields, ',');
  // A missing file, section, key or field yields a height of 0.
  return fields.ItemIntDef(4, 0);
}

// Depth first; stops at the first object for which test is true, key points included.
template <class F>
bool AnyObjectBelow(const TIniList* list, F&& test) {
  for (TIniObject* child = IniFirstObject(list); child; child = IniNextObject(child))
    if (test(child) || AnyObjectBelow(child, test)) return true;
  return false;
}

bool IsButton(const TIniList* object) { return IsObjectOfClass(object, u"button"); }

void ScaleKeyPoint(TIniList* keyPoint, double factor) {
  const double scaleX = IniGetFloat(IniFindItem(keyPoint, u"ScaleX"), 100) * factor;
  const double scaleY = IniGetFloat(IniFindItem(keyPoint, u"ScaleY"), 100) * factor;
  // A non-finite product leaves both scales as stored.
  if (!std::isfinite(scaleX) || !std::isfinite(scaleY)) return;
  WriteFloatKey(keyPoint, u"ScaleX", scaleX);
  WriteFloatKey(keyPoint, u"ScaleY", scaleY);
}

// A pixel offset from the parent's centre in percent of its half size.
void RebasePosition(TIniList* keyPoint, TPoint parent) {
  const TFloatPoint position = IniReadFloatPoint(keyPoint, u"Position", {0, 0});
  // Parent 800 x 600 and stored position (200, -150) give (50, -50).
  WriteSingleListKey(keyPoint, u"Position",
                     {position.X / static_cast<float>(parent.X) * 200.0f,
                      position.Y / static_cast<float>(parent.Y) * 200.0f});
}

void ConvertObjectsLayout(TZylConverter1* converter, TIniList* list, TPoint parent, bool onSlide) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (IsKeyPointObject(object)) continue;
    // Read before the writes below replace both keys; the key point changes depend on the old
    // modes.
    const int32_t fit = FitModeOf(object);
    const int32_t pos = PosModeOf(object);
    // Only None is replaced, so an explicit Cover stays; PosMode always becomes Percent.
    if (fit == fmNone) IniWriteString(object, u"FitMode", kFitModeNames[fmPlaceInto]);
    IniWriteString(object, u"PosMode", kPosModeNames[pmPercent]);
    // Recursion passes onSlide false, so only objects placed straight on the slide set the flag.
    if (fit == fmNone && onSlide) converter->FixedSizeNeeded = true;
    const TPoint own = ObjectPixelSize(converter, object);
    // An unknown own or parent size skips the key point changes, but the children are still
    // visited.
    if (parent.X != 0 && parent.Y > 0 && own.Y > 0) {
      const double ownAspect = static_cast<double>(own.X) / own.Y;
      const double parentAspect = static_cast<double>(parent.X) / parent.Y;
      // The factor is the object's share of the parent along the limiting side: own 400 x 300 in
      // parent 800 x 600 gives 300 / 600 = 0.5, and own 400 x 100 gives 400 / 800 = 0.5.
      const double factor = parentAspect >= ownAspect ? static_cast<double>(own.Y) / parent.Y
                                                      : static_cast<double>(own.X) / parent.X;
      ForEachKeyPoint(object, [&](TIniObject* keyPoint) {
        if (fit == fmNone) ScaleKeyPoint(keyPoint, factor);
        if (pos == pmAbsolute) RebasePosition(keyPoint, parent);
      });
    }
    // Children measure against this object's own size; a 0 x 0 size turns off their key point
    // changes.
    ConvertObjectsLayout(converter, object, own, false);
  }
}

void ConvertButtonKeyPoints(TIniList* button, TPoint own, TPoint parent) {
  const double ownAspect = static_cast<double>(own.X) / own.Y;
  const double parentAspect = static_cast<double>(parent.X) / parent.Y;
  const int32_t fit = FitModeOf(button);
  // Only a PlaceInto button wider than its parent, or a Cover button not wider, is rescaled.
  if (!((fit == fmPlaceInto && ownAspect > parentAspect) || (fit == fmCover && ownAspect <= parentAspect))) return;
  ForEachKeyPoint(button, [&](TIniObject* keyPoint) {
    const double x = IniGetFloat(IniFindItem(keyPoint, u"ScaleX"), 100);
    const double y = IniGetFloat(IniFindItem(keyPoint, u"ScaleY"), 100);
    // newY is y times parentAspect / ownAspect: for own 200 x 50 in parent 800 x 600 with scales
    // 100, newY = 100 × 50 × 800 / (200 × 600) ≈ 33.3, and newX keeps the x:y ratio, also ≈ 33.3.
    const double newY = y * own.Y * parent.X / (static_cast<double>(own.X) * parent.Y);
    const double newX = newY * x / y;
    // A width or scale of 0 has no ratio: the key point stays as stored.
    if (!std::isfinite(newX) || !std::isfinite(newY)) return;
    WriteFloatKey(keyPoint, u"ScaleY", newY);
    WriteFloatKey(keyPoint, u"ScaleX", newX);
  });
}

void ConvertButtonsBelow(const TZylConverter1* converter, TIniList* list, TPoint parent) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (IsKeyPointObject(object)) continue;
    const bool button = IsButton(object);
    // Only a button or a parent of one needs its size measured.
    if (!button && !ContainsButton(object)) continue;
    const TPoint own = ObjectPixelSize(converter, object);
    // Positive heights keep the aspect divisions in ConvertButtonKeyPoints defined.
    if (button && parent.Y > 0 && own.Y > 0) ConvertButtonKeyPoints(object, own, parent);
    ConvertButtonsBelow(converter, object, own);
  }
}

}  // namespace

TPoint ObjectPixelSize(const TZylConverter1* converter, const TIniList* object) {
  if (IsButton(object)) return ButtonPixelSize(converter, object);
  if (IsObjectOfClass(object, u"box") || IsObjectOfClass(object, u"frame")) return ReadPixelSize(object, u"Size");
  if (IsObjectOfClass(object, u"text") || IsObjectOfClass(object, u"textcomment"))
    return ReadPixelSize(object, u"BitmapSize");
  // Any other class counts as an image; no ImageName or an empty resolved path keeps 0 x 0.
  TPoint size{0, 0};
  const UString file =
      ResolveFilePath(IniReadString(object, u"ImageName", UString()), converter->FileName, converter->ProjectFolder);
  if (!file.empty()) GetImageFileSize(file, size.X, size.Y);
  return size;
}

TPoint ButtonPixelSize(const TZylConverter1* converter, const TIniList* button) {
  const float height =
      static_cast<float>(ButtonThemeHeight(converter->ButtonsPath, IniReadString(button, u"Theme", u"aqua")));
  const TIniObject* caption = IniFindObjectByClass(button, u"text");
  const TPoint text = ReadPixelSize(caption, u"BitmapSize");
  // The caption scale is read from the caption's first child object, 50 when absent.
  const float captionScale = static_cast<float>(IniGetFloat(IniFindItem(IniFirstObject(caption), u"ScaleX"), 50));
  const float offset = static_cast<float>(IniGetInteger(IniFindItem(button, u"BtnOffsetX"), 100));
  const float minWidth = static_cast<float>(IniGetInteger(IniFindItem(button, u"BtnMinWidth"), 100));

  // Height 40, BtnMinWidth 100, BtnOffsetX 100, caption scale 50 and caption 120 x 30 give width
  // max(40, 40) = 40, then text width 40 + (40 - 20) × 4 = 120, so the result is 120 x 40.
  float width = std::max(height, RoundedSingle(height * minWidth / 100.0f));
  const float textWidth =
      RoundedSingle(height * offset / 100.0f + (height - RoundedSingle(height * (100.0f - captionScale) / 100.0f)) *
                                                   static_cast<float>(text.X) / static_cast<float>(text.Y));
  // A caption without height gives no text term rather than an endless one.
  if (std::isfinite(textWidth)) width = std::max(width, textWidth);
  const auto pixels = [](float value) {
    // 2147483520 is the largest float below 2^31, so the cast cannot overflow.
    return static_cast<int32_t>(std::clamp(value, static_cast<float>(INT32_MIN), 2147483520.0f));
  };
  return {pixels(width), pixels(height)};
}

UString NormalizeFilePath(const UString& path) {
  UString result = path;
  std::replace(result.begin(), result.end(), u'\\', u'/');
  const std::size_t drive = result.find(u":/");
  // "C:/img/a.png" becomes "/C/img/a.png"; only the first ":/" is converted.
  if (drive != UString::npos) result = u"/" + result.substr(0, drive) + result.substr(drive + 1);
  return result;
}

UString ResolveFilePath(const UString& path, const UString& projectFileName, const UString& projectFolder) {
  const UString normalized = NormalizeFilePath(path);
  // An empty path or a file that exists returns at once.
  if (normalized.empty() || PathIsFile(normalized)) return normalized;
  const UString folder = ExtractFolderPart(projectFileName, true);
  if (folder.empty()) return normalized;
  // First fallback: the bare file name, beside the project file.
  const UString beside = JoinPath(folder, ExtractNamePart(normalized));
  if (PathIsFile(beside)) return beside;
  if (!projectFolder.empty()) {
    // A path outside the old folder comes back whole and names nothing here.
    const UString relative = MakeRelativePath(NormalizeFilePath(projectFolder), normalized);
    if (relative != normalized) {
      const UString moved = JoinPath(folder, relative);
      if (PathIsFile(moved)) return moved;
    }
  }
  return normalized;
}

bool NeedsLayoutConversion(const TIniList* list) {
  return AnyObjectBelow(list, [](const TIniObject* object) {
    // Matches at any depth, key points included, so one pixel-placed key point triggers the
    // conversion.
    return IniValueEquals(IniFindItem(object, u"FitMode"), kFitModeNames[fmNone], false) ||
           IniValueEquals(IniFindItem(object, u"PosMode"), kPosModeNames[pmAbsolute], false);
  });
}

void ConvertObjectLayout(TZylConverter1* converter, TIniList* slide, TPoint screenSize) {
  ConvertObjectsLayout(converter, slide, screenSize, true);
}

bool ContainsButton(const TIniList* list) {
  return AnyObjectBelow(list, [](const TIniObject* object) { return IsButton(object); });
}

void ConvertButtonScales(const TZylConverter1* converter, TIniList* slide, TPoint screenSize) {
  ConvertButtonsBelow(converter, slide, screenSize);
}

}  // namespace tamrel
