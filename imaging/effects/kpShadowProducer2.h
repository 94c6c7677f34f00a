// Finished shadow images: the blurred mask of an image's alpha painted in a
// colour. One producer is reused; callers set Color, Radius and the curve
// preset before each MakeShadow. One thread at a time.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/effects/DropShadow2.h"

namespace tamrel {

class TImageRoot;
class TSysBitmap;

class TShadowProducer : public TRefObject {
public:
  explicit TShadowProducer(TShadowProgress progress = {});

  // The drop shadow's tone curve, so that callers can pick a preset.
  TCurvesData* GetCurves() const noexcept;
  TDropShadow* DropShadow() const noexcept { return fDropShadow.Get(); }

  // A new image of the shadow, larger than the source by the drop shadow's
  // margin on every side and named as given (the source image's name). Nil
  // for a nil image, or when no image can be made from a bitmap.
  TRef<TImageRoot> MakeShadow(TImageRoot* image, const UString& name = UString());

  // 0xAARRGGBB.
  TColor Color = 0;
  double Radius = 0.0;

  void Cleanup() override;

private:
  // Paints the colour through the result mask, row by row.
  void PaintShadow(TBitmap* mask, TSysBitmap* shadow);

  TRef<TDropShadow> fDropShadow;
  TShadowProgress fProgress;
};

}  // namespace tamrel
