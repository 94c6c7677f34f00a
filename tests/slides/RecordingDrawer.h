// A slide drawer for the slide suites: records the pictures it is asked to
// draw with their placement, with IsReady and FrameExact switchable. Frame
// textures are real T3DYUV images on the drawer's screen.
#pragma once

#include <vector>

#include "tests/kits/gl/DrawerStandIn.h"

namespace tamrel {

class TRecordingDrawer : public TDrawerStandIn {
public:
  struct TImageCall {
    TImage* Image;
    TImageDrawParams Params;
    T3DPoint Origin;
    TFloatPoint Pivot;
    T3DVector XAxis, YAxis;
  };

  explicit TRecordingDrawer(T3DScreen* screen = nullptr) : TDrawerStandIn(screen) {}

  bool IsReady() const noexcept override { return Ready; }
  bool FrameExact() override { return Exact; }
  void DrawImage(TImage* image, const TImageDrawParams& params, T3DPoint origin, TFloatPoint pivot, T3DVector xAxis,
                 T3DVector yAxis) override {
    Images.push_back({image, params, origin, pivot, xAxis, yAxis});
  }
  void MarkTextureUsed(TImage* image, const TImageDrawParams&) override { Marked.push_back(image); }

  bool Ready = true;
  bool Exact = false;
  std::vector<TImageCall> Images;
  std::vector<TImage*> Marked;
};

}  // namespace tamrel
