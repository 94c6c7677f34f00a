// A draw surface for tests: it logs every call in order, as one line of text
// each, and renders fills and unscaled or axis-aligned images into a 32-bit
// bitmap for pixel checks. Text elements and rotated images are only
// logged. Calls that the base implements on top of others (tiling,
// fractional fills) log their own line followed by the lines of the calls
// they make.
//
//   auto surface = MakeRef<TRecordingDrawSurface>(32, 32);
//   surface->FillRectF(0xFF0000FF, {1.5f, 1}, {3, 2});
//   surface->Calls[1]   // "FillRect 1,1 2,2 #7F0000FF"
//   surface->Pixel(1, 1)
#pragma once

#include <string>
#include <vector>

#include "core/base/SysObj.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

class TDirectBitmap;

class TRecordingDrawSurface : public TDrawSurfaceEx {
public:
  // A transparent "A8R8G8B8" target; ClipRect covers it.
  TRecordingDrawSurface(int32_t width, int32_t height);
  void Cleanup() override;

  bool IsRectVisible(const TPoint& topLeft, const TPoint& bottomRight) override;
  void FillRect(const TPoint& topLeft, const TPoint& bottomRight, TColor color) override;
  void DrawTiled(const TPoint& topLeft, const TPoint& bottomRight, TImage* image, const TPoint& origin) override;
  void FillRectF(TColor color, const TFloatPoint& topLeft, const TFloatPoint& bottomRight) override;
  void DrawTextElement(TTextElement* element, const TPoint& position, const TPoint& boundsTopLeft,
                       const TPoint& boundsBottomRight) override;
  void DrawImage(TImage* image, const TPoint& clipTopLeft, const TPoint& clipBottomRight, int32_t x,
                 int32_t y) override;
  void DrawImageEx(TImage* image, const TPoint& boundsTopLeft, const TPoint& boundsBottomRight,
                   const TDrawTransform& params) override;

  TDirectBitmap* Target() const noexcept { return fTarget.Get(); }
  // The target's pixel as a colour value; 0 outside.
  TColor Pixel(int32_t x, int32_t y) const;
  // The lines of one kind of call ("FillRect", "DrawImage", ...).
  std::vector<std::string> CallsOf(const std::string& kind) const;

  std::vector<std::string> Calls;
  // The images and elements handed in, in call order.
  std::vector<TImage*> Images;
  std::vector<TTextElement*> Elements;

private:
  void Log(std::string line) { Calls.push_back(std::move(line)); }
  // The window rectangle of a local one, clipped to ClipRect and the target.
  TRect ToTarget(const TPoint& topLeft, const TPoint& bottomRight) const;
  void BlendPixel(int32_t x, int32_t y, TColor color);
  void RenderImage(TImage* image, const TRect& clip, const TDrawTransform& params);

  TRef<TDirectBitmap> fTarget;
};

}  // namespace tamrel
