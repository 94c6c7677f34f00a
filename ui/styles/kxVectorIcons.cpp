/*
 * Reads an icon block into a list of layers and renders them through one raster helper owned by
 * the icon. Load resets the layer count but keeps the layer objects, so NextLayer reuses them
 * before appending new ones, and a layer whose path fails to parse is taken back. Render fits the
 * icon's size into the box and derives a quarter turn from the angle. It then makes a transparent
 * bitmap of the turned size, fills each layer's path with its own transform and resolved colour,
 * and hands the bitmap over as an image.
 */
#include "ui/styles/kxVectorIcons.h"

#include <algorithm>
#include <cmath>

#include "core/text/kxByteStringLists.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "text/raster/kxRasterizer.h"
#include "text/raster/kxRasterizerUtils.h"

namespace tamrel {

namespace {

// "x,y" into the two values; a missing or malformed part keeps its default.
void ReadPair(const TIniList* block, const UString& key, float& x, float& y, double defaultValue) {
  TCommaList list;
  IniSplitValue(IniFindItem(block, key), list, ',');
  x = static_cast<float>(list.ItemFloatDef(0, defaultValue));
  y = static_cast<float>(list.ItemFloatDef(1, defaultValue));
}

// A rounded pixel count, 0 for anything that is not a positive number.
int32_t PixelCount(float value) noexcept {
  // The negated test also sends NaN to 0; anything from 2^30 up is capped at 2^30.
  const float rounded = std::nearbyint(value);
  if (!(rounded > 0)) return 0;
  return rounded >= 1073741824.0f ? 1073741824 : static_cast<int32_t>(rounded);
}

}  // namespace

TVectorIcon::TVectorIcon() : fHelper(MakeRef<TRasterHelper>()) {}

void TVectorIcon::Cleanup() {
  fLayers.clear();
  fHelper.Reset();
  TRefObject::Cleanup();
}

TIconLayer* TVectorIcon::Layer(int32_t index) const {
  if (index < 0 || index >= fLayerCount) return nullptr;
  return fLayers[static_cast<std::size_t>(index)].Get();
}

TIconLayer* TVectorIcon::NextLayer() {
  // Layers past the count are still allocated from an earlier Load; a new one is appended,
  // numbered by its index, only when every allocated layer is in use.
  if (fLayerCount == static_cast<int32_t>(fLayers.size())) {
    auto layer = MakeRef<TIconLayer>();
    layer->Number = fLayerCount;
    fLayers.push_back(std::move(layer));
  }
  return fLayers[static_cast<std::size_t>(fLayerCount++)].Get();
}

bool TVectorIcon::Load(const TIniList* block) {
  // Clearing every kept path first leaves no stale shape in layers this block does not reuse.
  for (const auto& layer : fLayers) layer->Path.Count = 0;
  fLayerCount = 0;
  ReadPair(block, u"size", fSizeX, fSizeY, 1);
  fColorText = IniGetString(IniFindItem(block, u"color"));
  // The colour text is stored even when the size fails; the count is already 0, so a failed icon
  // renders no layers.
  if (!(fSizeX > 0 && fSizeY > 0)) return false;
  for (TIniObject* child = IniFirstObject(block); child; child = IniNextObject(child)) {
    if (child->Value().CompareText(u"vl") != 0) continue;
    const UString pathText = IniGetString(IniFindItem(child, u"path"));
    if (pathText.empty()) continue;
    TIconLayer* layer = NextLayer();
    layer->Path.Count = 0;
    // On a parse failure the layer is given back, with its path cleared and the count decremented,
    // so the next "vl" block reuses it.
    if (ParsePathData(pathText, layer->Path, 1) != 0) {
      layer->Path.Count = 0;
      --fLayerCount;
      continue;
    }
    layer->PenWidth = static_cast<float>(IniGetFloat(IniFindItem(child, u"pen"), 1));
    layer->ColorText = IniGetString(IniFindItem(child, u"color"));
    ReadPair(child, u"pos", layer->X, layer->Y, 0);
    ReadPair(child, u"scale", layer->ScaleX, layer->ScaleY, 1);
  }
  return fLayerCount > 0;
}

TColor TVectorIcon::ResolveColor(const UString& text, TColor defaultColor) const {
  if (Resolver) return Resolver(text, defaultColor);
  return StrToColor(TByteString::FromText(text), defaultColor);
}

TRef<TImage> TVectorIcon::Render(int32_t width, int32_t height, TColor color, int32_t angle) {
  // The smaller ratio keeps the aspect: size 16 x 8 in a 32 x 32 box gives s = 2, so the picture
  // is 32 x 16.
  const float s = std::min(static_cast<float>(width) / fSizeX, static_cast<float>(height) / fSizeY);
  const int32_t w = PixelCount(fSizeX * s), h = PixelCount(fSizeY * s);
  if (w == 0 || h == 0) return nullptr;
  const TColor base = ResolveColor(fColorText, color);
  // Quarter turns clockwise, 0..3 for any angle.
  const auto q = static_cast<int32_t>((((int64_t{angle} + 360) / 90) % 4 + 4) % 4);
  const bool across = q == 1 || q == 3;
  // On a quarter or three-quarter turn the bitmap's width and height swap; it starts as the base
  // colour with alpha 0.
  fHelper->NewBitmap(across ? h : w, across ? w : h, SetColorAlpha(base, 0));
  fHelper->SetGradient(nullptr);
  float signX = s, signY = s, originX = 0, originY = 0;
  // Each mirrored axis is measured from the far edge (w or h), so the shape stays inside the
  // bitmap.
  if (q == 2 || q == 3) {
    signX = -s;
    originX = static_cast<float>(w);
  }
  if (q == 1 || q == 2) {
    signY = -s;
    originY = static_cast<float>(h);
  }
  for (int32_t i = 0; i < fLayerCount; ++i) {
    const TIconLayer* layer = fLayers[static_cast<std::size_t>(i)].Get();
    const float sx = layer->ScaleX * signX, sy = layer->ScaleY * signY;
    const float ox = layer->X * signX + originX, oy = layer->Y * signY + originY;
    // Turned a quarter, icon x runs down the picture and icon y across it.
    fHelper->SetTransform(across ? MakeMatrix(0, sx, sy, 0, oy, ox) : MakeMatrix(sx, 0, 0, sy, ox, oy));
    fHelper->SetColor(ResolveColor(layer->ColorText, color));
    fHelper->FillPath(layer->Path, false);
  }
  fHelper->ResetTransform();
  TRef<TDirectBitmap> bitmap = fHelper->ExtractBitmap();
  if (!bitmap) return nullptr;
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

}  // namespace tamrel
