/*
 * Rewrites the keys of old-layout slide objects for the new layout, with one routine per
 * conversion step. Each routine works on a slide section, dialog page or imported effect slide.
 * Most walks use ForEachObjectBelow, while ForEveryObject here also enters key points.
 * ConvertBlurAndMips and AssignIndexes walk by hand so they can step over key points. Shadow and
 * crop sizes are rescaled from pixel sizes the converter measures, texts are measured through
 * their font style, and MakeRootContainer moves a section's ordinary objects under one new Root
 * container.
 */
#include "effects/convert/kxZylConvertObjects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/text/kxByteStringLists.h"
#include "effects/convert/ZylProjectConverter1.h"
#include "effects/convert/Zyl_448To500Parcer2.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "effects/convert/kxZylObjectLayout.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/kxZylUtils.h"
#include "project/walkers/kxZylSlideViewIni.h"
#include "text/params/kxIniTextValues.h"

namespace tamrel {
namespace {

// Used when an object has no "ShadowSize" of its own.
constexpr float kDefaultShadowSize = 16;

bool IsImage(const TIniList* object) {
  return IsObjectOfClass(object, u"image") || IsObjectOfClass(object, u"mainimage");
}

bool IsText(const TIniList* object) {
  return IsObjectOfClass(object, u"text") || IsObjectOfClass(object, u"textcomment");
}

// Every object below the list, key points included, each before its
// children.
template <class F>
void ForEveryObject(const TIniList* list, F&& visit) {
  for (TIniObject* child = IniFirstObject(list); child; child = IniNextObject(child)) {
    visit(child);
    ForEveryObject(child, visit);
  }
}

float ReadShadowSize(const TIniList* object) {
  return static_cast<float>(IniGetFloat(IniFindItem(object, u"ShadowSize"), kDefaultShadowSize));
}

// The reference line height the text's style lays out; 0 without fonts.
int32_t MeasuredLineHeight(const TIniList* text) {
  // Rebuilds the text's layout with the same defaults as stored texts: Arial, size 72, centred,
  // line spacing 0.
  TInParams style;
  SplitCommentLines(IniReadString(text, u"Text", UString()), style.Lines);
  style.FontName = IniReadString(text, u"FontName", u"Arial");
  style.FontSize = static_cast<float>(IniGetFloat(IniFindItem(text, u"FontSize"), 72));
  style.FontStyle = IniItemToFontStyle(IniFindItem(text, u"FontStyle"));
  style.Alignment = static_cast<uint8_t>(IniValueIndex(IniFindItem(text, u"TextAlign"), kCommentAlignNames, true, ta_Center));
  style.LineSpacing = IniGetInteger(IniFindItem(text, u"LineSpacing"), 0);
  return MeasureTextBlock(style).LineHeight;
}

void ConvertTextShadow(TIniList* text) {
  if (!IniReadBool(text, u"ShadowEnable", true)) return;
  const TPoint bitmap = IniReadPoint(text, u"BitmapSize", {0, 0});
  const int32_t lineHeight = MeasuredLineHeight(text);
  // No line height, no proportion: the stored size stays.
  if (lineHeight == 0) return;
  // Scales the stored size by the bitmap's geometric mean side over one line, e.g. a 200 by 50
  // bitmap (mean 100) with size 16 and line height 40 gives 40.
  WriteFloatKey(text, u"ShadowSize",
                std::sqrt(static_cast<double>(bitmap.X) * bitmap.Y) * ReadShadowSize(text) / lineHeight);
}

void ConvertButtonShadow(const TZylConverter1* converter, TIniList* button) {
  if (!IniReadBool(button, u"ShadowEnable", false)) return;
  const TPoint size = ButtonPixelSize(converter, button);
  if (size.Y == 0) return;
  // A 400 by 100 button with size 16 gives sqrt(4) * 16 = 32; a height of 0 returned above.
  WriteFloatKey(button, u"ShadowSize", std::sqrt(static_cast<double>(size.X) / size.Y) * ReadShadowSize(button));
}

void ConvertImageCrop(const TZylConverter1* converter, TIniList* image) {
  const TPoint size = ObjectPixelSize(converter, image);
  // A picture of no measurable size gets fixed values and returns before any division by its
  // height.
  if (size.X <= 0 || size.Y <= 0) {
    WriteFloatKey(image, u"BorderWidth", 3.4);
    IniWriteString(image, u"CropRect", u"0,0,0,0");
    return;
  }
  const TFloatRect edges = IniItemToRectF(IniFindItem(image, u"CropRect"), {0, 0, 0, 0});
  const float border = static_cast<float>(IniGetInteger(IniFindItem(image, u"BorderWidth"), 20));
  const float width = static_cast<float>(size.X);
  const float height = static_cast<float>(size.Y);
  // An all-zero crop is left as stored; only "BorderWidth" is rewritten then.
  if (edges.Left != 0 || edges.Top != 0 || edges.Right != 0 || edges.Bottom != 0)
    WriteSingleListKey(image, u"CropRect",
                       {edges.Left / height * 100.0f, edges.Top / height * 100.0f,
                        (width - edges.Right) / height * 100.0f, (height - edges.Bottom) / height * 100.0f});
  // A border of 20 on a height of 200 becomes 10.
  WriteSingleListKey(image, u"BorderWidth", {border / height * 100.0f});
}

void ConvertBlurAndMipsOf(TIniList* child) {
  if (IsImage(child) || IsText(child)) {
    const bool blur = IniReadBool(child, u"SimpleBlure", false);
    const bool mips = IniReadBool(child, u"MipLevels", false);
    // A bias is written only when the two flags agree: both set gives 0.5, neither gives -0.5, and
    // mixed flags write nothing.
    if (blur == mips) WriteFloatKey(child, u"MipLodBias", mips ? 0.5 : -0.5);
  }
  // Both old flags go from every child, image or not.
  DeleteKey(child, u"MipLevels");
  DeleteKey(child, u"SimpleBlure");
}

void AssignIndexes(TIniList* list, std::vector<UString>& used) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (IsKeyPointObject(object)) continue;
    const UString index = IniReadString(object, u"ImageIndex", UString());
    // Indexes already present are recorded in the list shared by the whole recursive walk, so a
    // number given later avoids them.
    if (!index.empty()) used.push_back(index);
    if (IsObjectOfClass(object, u"mainimage") || IsObjectOfClass(object, u"mainvideo")) {
      // Drops the first four characters of the class text, turning "mainimage" into "image" and
      // "mainvideo" into "video".
      SetObjectClass(object, object->Value().ToText().substr(4));
      if (index.empty()) {
        int32_t n = 1;
        while (std::find(used.begin(), used.end(), IntegerToText(n)) != used.end()) ++n;
        WriteIntegerKey(object, u"ImageIndex", n);
        used.push_back(IntegerToText(n));
      }
    }
    // Key points were stepped over above, so nothing below them is visited.
    AssignIndexes(object, used);
  }
}

// Old "^&" lines (or one line with its breaks) as one escaped CR LF text.
void EscapeTextLines(TIniList* text) {
  TIniItem* item = IniFindItem(text, u"Text");
  if (!item) return;
  TTextLines lines;
  SplitCommentLines(IniGetString(item), lines);
  UString joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += u"\r\n";
    joined += lines[i];
  }
  TByteString escaped;
  IniEscapeText(escaped, joined);
  item->SetValue(escaped);
}

}  // namespace

void ConvertTextShadows(const TZylConverter1* converter, TIniList* list) {
  ForEveryObject(list, [&](TIniObject* object) {
    if (IsText(object)) ConvertTextShadow(object);
    else if (IsObjectOfClass(object, u"button")) ConvertButtonShadow(converter, object);
  });
}

void ConvertImageCrops(const TZylConverter1* converter, TIniList* list) {
  ForEachObjectBelow(list, [&](TIniObject* object) {
    if (IsImage(object)) ConvertImageCrop(converter, object);
  });
}

void ConvertImageAnimations(const TZylConverter1* converter, TIniList* slide) {
  // Only the slide's direct children are looked at, not nested objects.
  for (TIniObject* object = IniFirstObject(slide); object; object = IniNextObject(object)) {
    if (!IsImage(object)) continue;
    const UString file =
        ResolveFilePath(IniReadString(object, u"ImageName", UString()), converter->FileName, converter->ProjectFolder);
    // An image whose file cannot be resolved keeps its keys unchanged.
    if (!file.empty()) WriteGifAnimationKeys(object, file);
  }
}

void ConvertBlurAndMips(TIniList* list) {
  // Runs at every level through the recursion below, so each child list loses "ZSort" too.
  DeleteKey(list, u"ZSort");
  for (TIniObject* child = IniFirstObject(list); child; child = IniNextObject(child)) {
    ConvertBlurAndMipsOf(child);
    // Key points get their own flags converted, but the walk does not go into them.
    if (!IsKeyPointObject(child)) ConvertBlurAndMips(child);
  }
}

void AssignImageIndexes(TIniList* slide) {
  std::vector<UString> used;
  AssignIndexes(slide, used);
}

void ReorderCropRects(TIniList* list) {
  ForEachObjectBelow(list, [](TIniObject* object) {
    if (!IsObjectOfClass(object, kImageClass)) return;
    TIniItem* crop = IniFindItem(object, u"CropRect");
    TCommaList fields;
    IniSplitValue(crop, fields, ',');
    // Other field counts leave the value alone; a,b,c,d,e,f becomes e,b,f,d.
    if (fields.Count() != 6) return;
    IniSetString(crop, fields.ItemText(4) + u"," + fields.ItemText(1) + u"," + fields.ItemText(5) + u"," +
                           fields.ItemText(3));
  });
}

void ConvertTextComments(TIniList* list) {
  ForEachObjectBelow(list, [](TIniObject* object) {
    if (IsObjectOfClass(object, u"TextComment")) {
      IniWriteString(object, u"IsComment", u"1");
      SetObjectClass(object, kTextClass);
    }
    // A comment converted just above now has the text class, so its lines are escaped in the same
    // visit.
    if (IsObjectOfClass(object, kTextClass)) EscapeTextLines(object);
  });
}

void MakeRootContainer(TIniList* section) {
  std::vector<TIniObject*> moved;
  // Collected before the container exists, so the new Root object is never moved into itself.
  for (TIniObject* object = IniFirstObject(section); object; object = IniNextObject(object))
    if (!IsObjectOfClass(object, kRootClass) && !IsObjectOfClass(object, kEffectClass) &&
        !IsObjectOfClass(object, kMusicClass))
      moved.push_back(object);
  // The section holds the container's only lasting reference.
  TIniObject* container = MakeRef<TIniObject>(section, kRootObjectName, UString(kRootClass)).Get();
  for (TIniObject* object : moved) {
    // Objects without a GUID get a fresh one as they move.
    if (IniReadString(object, u"GUID", UString()).empty()) WriteNewGUIDKey(object);
    container->Add(object);
  }
}

void EnableImageAnimations(TIniList* list) {
  ForEachObjectBelow(list, [](TIniObject* object) {
    if (!IsObjectOfClass(object, kImageClass)) return;
    // A missing column or row count reads 1.
    if (IniGetInteger(IniFindItem(object, u"AnimColumns"), 1) > 1 || IniGetInteger(IniFindItem(object, u"AnimRows"), 1) > 1)
      IniWriteString(object, u"AnimEnable", u"1");
  });
}

}  // namespace tamrel
