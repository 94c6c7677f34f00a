// Preset mask shapes: a rounded rectangle and an ellipse (grey masks, white
// inside, black outside, with a soft edge) and three relief maps stored as
// normal maps (a lens, straight waves, circular waves). A shape is named
// "PresetedMask:" followed by its parameters; the slide host's resolver
// parses such a name and asks its TMaskGenerator for the picture.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TImage;
class TSysBitmap;

enum : uint8_t { kMaskRect = 0, kMaskCircle = 1, kMaskLens = 2, kMaskWave = 3, kMaskCircleWaves = 4 };

struct TPresetMaskParams {
  uint8_t Kind = kMaskRect;
  float P1 = 0;  // Rect, Circle: edge softness in percent; Lens: strength
  float P2 = 0;  // Rect: corner radius in percent; waves: number of waves
  float P3 = 0;  // waves: phase in percent
  bool Flag = false;  // Wave: subtract the phase's cosine
  float P4 = 0;  // Wave: tilt of the relief in degrees
  int32_t Width = 0, Height = 0;
  int32_t P5 = 0;  // Wave: direction 0..3
};

// "Rect" .. "CircleWaves", "Unknown" for any other kind.
UString MaskKindName(uint8_t kind);
// Kinds 1..4 are their own codes; everything else is 0.
int32_t MaskKindToCode(uint8_t kind);
uint8_t MaskKindFromCode(int32_t code);

UString FormatPresetedMask(const TPresetMaskParams& params);
// Fields that do not parse take 512 (sizes) or 0; fields missing at the end
// leave params as they were.
void ParsePresetedMask(TPresetMaskParams& params, const UString& name);

// (sender, cancel): asked after every finished row.
using TMaskProgress = TMethod<void(TRefObject* sender, bool& cancel)>;

class TMaskGenerator : public TRefObject {
public:
  // The shape in a new 24-bit bitmap, as an image named after the params;
  // nil for sides outside 1..16384. A cancelled drawing answers the rows
  // drawn so far.
  TRef<TImage> MakeMask(const TPresetMaskParams& params);
  // The drawing alone; false when it was cancelled.
  bool DrawMask(const TPresetMaskParams& params, TSysBitmap* bitmap);

  TMaskProgress OnProgress;

private:
  bool RowDone();
};

// The "PresetedMask:" row of the slide host's resolver.
void InitializeMaskGenerator();

}  // namespace tamrel
