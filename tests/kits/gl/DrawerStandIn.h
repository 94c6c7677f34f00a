// A slide drawer whose drawing services do nothing, for suites and
// benchmarks that test what lies around the drawer (the draw proxy, the
// conversion wrapper) and for recording drawers that override what they
// watch.
#pragma once

#include "gpu/proxy/ShowServices.h"
#include "gpu/textures/Dev3DYUV.h"

namespace tamrel {

// Every drawing call does nothing, and every query answers false, null or an empty rectangle.
// CreateYuvImage is the one exception: it builds a real T3DYUV on the drawer's screen, of the
// asked size and format.
class TDrawerStandIn : public TCustom3DDrawer {
public:
  using TCustom3DDrawer::TCustom3DDrawer;

  void InitShaders() override {}
  bool DrawItem(TDrawItem*, const TDrawState&) override { return false; }
  bool DrawObject(TDrawItem*) override { return false; }
  void DrawImage(TImage*, const TImageDrawParams&, T3DPoint, TFloatPoint, T3DVector, T3DVector) override {}
  void MarkTextureUsed(TImage*, const TImageDrawParams&) override {}
  void DrawBorder(T3DPoint, T3DVector, T3DVector, TFloatPoint, TFloatPoint, TFloatSize, TColor, uint8_t,
                  float) override {}
  void FillParallelogram(TColor, TFloatPoint, TFloatPoint, TFloatPoint) override {}
  void DrawBox(const TBoxDrawParams&, T3DPoint, TFloatPoint, T3DVector, T3DVector) override {}
  // Callers of BeginLayer get no render target.
  TRenderTargetTexture* BeginLayer() override { return nullptr; }
  void EndLayer() override {}
  void DrawLayer(TRenderTargetTexture*, float, const TDrawState&) override {}
  void BeginBlur() override {}
  void EndBlur(bool, float) override {}
  // A zero view rectangle: anything fitted to the view has no area.
  TRect GetViewRect() override { return {0, 0, 0, 0}; }
  bool ForegroundPass() override { return false; }
  bool FrameExact() override { return false; }
  // Gives frame-handling code a real frame object, even though nothing is ever drawn from it.
  TRef<T3DYUV> CreateYuvImage(int32_t width, int32_t height, bool rgba, bool deep) override {
    return MakeRef<T3DYUV>(Screen(), width, height, rgba, deep);
  }
  void DrawVideoFrame(T3DYUV*, T3DPoint, TFloatPoint, T3DVector, T3DVector, const TVideoDrawParams&) override {}
  void DrawVideoFrameBlend(T3DYUV*, T3DYUV*, T3DPoint, TFloatPoint, T3DVector, T3DVector,
                           const TVideoDrawParams&) override {}
  void DrawMasked(TDrawItem*, TDrawItem*, TImage*, int32_t, double, TFloatPoint, TFloatPoint, float) override {}
};

}  // namespace tamrel
