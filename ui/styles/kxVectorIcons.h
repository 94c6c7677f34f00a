// Vector icons of the style sheet's "icons" section: an icon block (class
// "vi") with a size and a colour holds layer blocks (class "vl"), each a
// path-data shape with its position, scale and colour. An icon is rendered
// into any box at its aspect, in a caller's colour, turned by quarter turns.
// Layer colours go through a resolver, so a sheet may name colour keys and
// ramp fractions. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/paths/kxRasterizerTypes.h"

namespace tamrel {

class TImage;
class TIniList;
class TRasterHelper;

class TIconLayer : public TRefObject {
public:
  int32_t Number = 0;
  float X = 0, Y = 0;
  float ScaleX = 1, ScaleY = 1;
  TPath Path;
  // Read and kept; drawing fills the shape and never strokes it.
  float PenWidth = 1;
  UString ColorText;
};

// The colour of a sheet's colour text, the default for an empty or unknown
// one.
using TIconColorResolver = TMethod<TColor(const UString& text, TColor defaultColor)>;

class TVectorIcon : public TRefObject {
public:
  TVectorIcon();
  void Cleanup() override;

  // Reads an icon block; true when at least one layer has a readable path.
  // Layers of an earlier icon are reused.
  bool Load(const TIniList* block);
  // The icon fitted into width x height at its aspect, every unresolved
  // colour the given one, turned clockwise by the angle in steps of 90
  // degrees. Nil when nothing fits.
  TRef<TImage> Render(int32_t width, int32_t height, TColor color, int32_t angle);
  TColor ResolveColor(const UString& text, TColor defaultColor) const;

  // Without a resolver colour texts are read by StrToColor.
  TIconColorResolver Resolver;

  int32_t LayerCount() const noexcept { return fLayerCount; }
  TIconLayer* Layer(int32_t index) const;
  float SizeX() const noexcept { return fSizeX; }
  float SizeY() const noexcept { return fSizeY; }
  const UString& ColorText() const noexcept { return fColorText; }

private:
  TIconLayer* NextLayer();

  TRef<TRasterHelper> fHelper;
  std::vector<TRef<TIconLayer>> fLayers;
  int32_t fLayerCount = 0;
  float fSizeX = 1, fSizeY = 1;
  UString fColorText;
};

}  // namespace tamrel
