/*
 * These routines rewrite old-layout objects in place: tints become Colorization filters, viewport
 * children are split into content and stencil containers, and chroma keys, aspect settings, masked
 * images, boxes and texts are brought to their current keys. Most routines visit every object
 * below a container through ForEachObjectBelow and the key points through ForEachKeyPoint, while
 * the viewport and image-marking routines recurse themselves. MarkMaskedImages looks for the
 * MaskStencil class that SplitViewportMasks gives to the stencils it creates. ForEachRootContainer
 * applies any one routine to each section's root object.
 */
#include "effects/convert/kxZylConvertMasks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/kpTypes.h"
#include "core/text/kxByteStringLists.h"
#include "core/text/kxStringUtils.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "formats/objtext/kxIni.h"
#include "imaging/pixels/kxColorTypes.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {
namespace {

// A zoom or offset within this distance of a value counts as equal to it, and a zoom not above it
// counts as no zoom.
constexpr float kMaskTolerance = 0.000001f;

TIniObject* AddFilter(TIniList* keyPoint, const UString& name) {
  return MakeRef<TIniObject>(keyPoint, name, UString(u"Filter")).Get();
}

// The colour is written as hex, and the preset is always Custom.
void AddColorization(TIniList* keyPoint, int32_t amount, TColor color) {
  TIniObject* filter = AddFilter(keyPoint, u"Colorization");
  WriteIntegerKey(filter, u"Amount", amount);
  IniWriteString(filter, u"Color", ColorToStr(color, cfHex, false));
  IniWriteString(filter, u"Preset", u"Custom");
}

// The children that are no key points, gathered first so that the visitor
// may move them.
std::vector<TIniObject*> ChildObjectsBut(const TIniList* object, const TIniList* content, const TIniList* stencil) {
  std::vector<TIniObject*> children;
  for (TIniObject* child = IniFirstObject(object); child; child = IniNextObject(child))
    if (!IsKeyPointObject(child) && child != content && child != stencil) children.push_back(child);
  return children;
}

// With any field count other than four, no filter is added, but the old key is still detached at
// the end.
void ConvertKeyPointColorisation(TIniList* keyPoint) {
  TIniItem* old = IniFindItem(keyPoint, u"Colorisation");
  if (!old) return;
  TCommaList fields;
  IniSplitValue(old, fields, ',');
  if (fields.Count() == 4) {
    int32_t rgb[3] = {0, 0, 0};
    for (int32_t i = 0; i < 3; ++i) TryTextToInt(fields.ItemText(i), rgb[i]);
    double tenths = 0;
    // An amount that fails to parse or is not finite counts as 0.
    if (TryTextToFloat(fields.ItemText(3), tenths) != 0 || !std::isfinite(tenths)) tenths = 0;
    // Channels are clamped into a byte, so 300 becomes 255 and -5 becomes 0.
    const auto byte = [](int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); };
    // The amount is in tenths: "255,0,0,500" gives amount 50 in red; the clamp keeps the rounded
    // value within int32 range before the cast.
    AddColorization(keyPoint, static_cast<int32_t>(std::nearbyint(std::clamp(tenths * 0.1, -1e9, 1e9))),
                    MakeColor(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255));
  }
  IniDetachItem(old);
}

void SplitViewport(TIniObject* viewport) {
  TIniObject* content = MakeRef<TIniObject>(viewport, u"Content1", UString(u"MaskContent")).Get();
  WriteNewGUIDKey(content);
  TIniObject* stencil = MakeRef<TIniObject>(viewport, u"Stencil1", UString(u"MaskStencil")).Get();
  WriteNewGUIDKey(stencil);
  // Key points and the two new containers are excluded; masks and video masks go to the stencil,
  // and every other child goes to the content.
  for (TIniObject* child : ChildObjectsBut(viewport, content, stencil)) {
    if (IsObjectOfClass(child, u"mask")) {
      SetObjectClass(child, u"Image");
      stencil->Add(child);
    } else if (IsObjectOfClass(child, u"videomask")) {
      // Read before the class changes; each child object of the video then gets an Invert filter
      // if this was set, and always a 100 grey colorization.
      const bool invert = IniReadBool(child, u"Invert", false);
      SetObjectClass(child, u"Video");
      for (TIniObject* part = IniFirstObject(child); part; part = IniNextObject(part)) {
        if (invert) AddFilter(part, u"Invert");
        AddColorization(part, 100, MakeColor(128, 128, 128, 255));
      }
      stencil->Add(child);
    } else {
      content->Add(child);
    }
  }
}

// Recurses into every child, including a viewport that has just been split, so viewports nested
// inside its Content1 or Stencil1 are split too.
void SplitViewportsBelow(TIniList* list) {
  for (TIniObject* child : ChildObjectsBut(list, nullptr, nullptr)) {
    if (IsObjectOfClass(child, u"viewport")) SplitViewport(child);
    SplitViewportsBelow(child);
  }
}

// The flag is set at a stencil and cleared at a viewport, so an image gets RestoreAlpha only when
// its nearest enclosing stencil or viewport is a stencil.
void MarkImages(TIniList* object, bool parentFlag) {
  const bool flag =
      (parentFlag && !IsObjectOfClass(object, u"ViewPort")) || IsObjectOfClass(object, u"MaskStencil");
  for (TIniObject* child = IniFirstObject(object); child; child = IniNextObject(child)) {
    if (flag && IsObjectOfClass(child, u"Image")) IniWriteString(child, u"RestoreAlpha", u"1");
    MarkImages(child, flag);
  }
}

// Also true for an object with no key points at all.
bool NeverShows(const TIniList* box) {
  bool shows = false;
  ForEachKeyPoint(box, [&](TIniObject* keyPoint) {
    if (IniGetFloat(IniFindItem(keyPoint, u"Opacity"), 100) != 0) shows = true;
  });
  return !shows;
}

}  // namespace

void ConvertColorisation(TIniList* container) {
  ForEachObjectBelow(container, [](TIniObject* object) { ForEachKeyPoint(object, ConvertKeyPointColorisation); });
}

void SplitViewportMasks(TIniList* container) { SplitViewportsBelow(container); }

// A delta above 0 sets ChromaEnable to 1; an existing value is overwritten but never cleared.
void EnableChromaKeys(TIniList* container) {
  ForEachObjectBelow(container, [](TIniObject* object) {
    if (IsObjectOfClass(object, u"video") && IniGetFloat(IniFindItem(object, u"ChromaDelta"), 0) > 0)
      IniWriteString(object, u"ChromaEnable", u"1");
  });
}

void ConvertVideoAspect(TIniList* container) {
  ForEachObjectBelow(container, [](TIniObject* object) {
    if (!IsObjectOfClass(object, u"video") && !IsObjectOfClass(object, u"image")) return;
    TIniItem* params = IniFindItem(object, u"AspectParams");
    if (!params) return;
    TCommaList fields;
    IniSplitValue(params, fields, ',');
    // Missing, unparsable or non-finite fields take their defaults: aspect 0, zoom 100 and offsets
    // 0.
    const auto field = [&](int32_t index, float defaultValue) {
      double value = defaultValue;
      if (index < fields.Count() && TryTextToFloat(fields.ItemText(index), value) != 0) value = defaultValue;
      return std::isfinite(value) ? static_cast<float>(value) : defaultValue;
    };
    const float aspect = field(0, 0), zoom = field(1, 100), x = field(2, 0), y = field(3, 0);
    WriteFloatKey(object, u"Aspect", aspect);
    // The old key is removed whether or not the zoom moves onto the key points.
    IniDetachItem(params);
    // A zoom of 0 has no inverse: the key points keep their own.
    if (!IniReadBool(object, u"EnableAspect", false) || !(zoom > kMaskTolerance)) return;
    // A zoom of 100 with no offset changes nothing, so the key points keep their own values.
    if (std::fabs(zoom - 100) <= kMaskTolerance && std::fabs(x) <= kMaskTolerance && std::fabs(y) <= kMaskTolerance) return;
    ForEachKeyPoint(object, [&](TIniObject* keyPoint) {
      // The key point's zoom is the inverse of the old percent, so 200 gives 50 and 50 gives 200.
      WriteSingleListKey(keyPoint, u"Zoom", {10000.0f / zoom});
      WriteSingleListKey(keyPoint, u"OffsX", {x});
      WriteSingleListKey(keyPoint, u"OffsY", {y});
    });
  });
}

// Each top-level child starts with a clear flag, so the container itself is never tested as a
// stencil.
void MarkMaskedImages(TIniList* container) {
  for (TIniObject* child = IniFirstObject(container); child; child = IniNextObject(child)) MarkImages(child, false);
}

void ConvertBoxesAndTexts(TIniList* container) {
  ForEachObjectBelow(container, [](TIniObject* object) {
    // A box whose key points all have opacity 0 gets fully transparent colours and opacity 100 on
    // every key point, so it stays invisible through its zero alphas.
    if (IsObjectOfClass(object, u"Box") && NeverShows(object)) {
      IniWriteString(object, u"FillMode", u"Solid");
      IniWriteString(object, u"Color1", u"0,0,0,0");
      IniWriteString(object, u"Color2", u"0,0,0,0");
      WriteIntegerKey(object, u"Alpha1", 0);
      WriteIntegerKey(object, u"Alpha2", 0);
      ForEachKeyPoint(object, [](TIniObject* keyPoint) { WriteIntegerKey(keyPoint, u"Opacity", 100); });
    } else if (IsObjectOfClass(object, u"Text")) {
      // Every text gets Rasterize 0, overwriting any value it already had.
      IniWriteString(object, u"Rasterize", u"0");
    }
  });
}

void ForEachRootContainer(TIniFile* document, void (*convert)(TIniList* container)) {
  TSectionList* sections = document->Sections();
  for (int32_t i = 0; i < IniSectionListCount(sections); ++i)
    if (TIniObject* root = IniFindObjectByClass(IniSectionListItem(sections, i), kRootClass)) convert(root);
}

}  // namespace tamrel
