// The drawer behind a window's draw surface: it owns the window's target
// (a GPU screen, or pixels in memory), tracks the dirty rectangle of the
// frame being painted, fills and draws images inside a paint bracket, and
// shows the painted area on request. The surface of kxDrawForm is its only
// caller; the GPU layer derives its drawer from it (kind 1), the test
// platform a software one (kind 0). Main thread only.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

class TImage;

// Drawer kinds: 0 any drawer, 1 the GPU drawer.
inline constexpr uint8_t kDrawerAny = 0;
inline constexpr uint8_t kDrawerGpu = 1;

// The dirty rectangle after an empty rectangle was added to an empty one:
// empty, yet telling "an update was asked" apart from "nothing happened".
inline constexpr TRect kInvertedEmptyRect = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

// What one refresh shows: the window and the rectangle, in its pixels.
class TRefreshParams : public TRefObject {
public:
  TRefreshParams(void* windowHandle, const TRect& rect) noexcept : WindowHandle(windowHandle), Rect(rect) {}
  void* WindowHandle;
  TRect Rect;
};

// The image parameters a drawer reads: origin (Offset), axis X (M11, M12),
// axis Y (M21, M22), opacity and point sampling (ParamFlag) of the
// surface's placement record.
using TDrawerImageParams = TDrawTransform;

class TDevDrawer : public TRefObject {
public:
  // 0 here; the GPU drawer answers 1.
  virtual uint8_t Kind() { return kDrawerAny; }
  // Stores the window and the drawn area (origin and size, in the form's
  // coordinates).
  virtual void SetBounds(void* windowHandle, const TPoint& topLeft, const TPoint& bottomRight);
  // Adds a rectangle to the dirty rectangle; see the unit.
  virtual void Invalidate(const TPoint& topLeft, const TPoint& bottomRight);
  // Starts a frame; the answer is for the drawer's own use.
  virtual bool BeginPaint() { return true; }
  virtual void FillRect(const TPoint& topLeft, const TPoint& bottomRight, TColor color) = 0;
  // The image placed by the parameters, drawn only inside the rectangle.
  virtual void DrawImage(TImage* image, const TPoint& topLeft, const TPoint& bottomRight,
                         const TDrawerImageParams& params) = 0;
  // The rendered image of a piece of text; drawn as any image unless the
  // drawer treats text apart (sampling, caching).
  virtual void DrawTextImage(TImage* image, const TPoint& topLeft, const TPoint& bottomRight,
                             const TDrawerImageParams& params);
  // Ends the frame: answers the dirty rectangle and resets it to (0,0,0,0).
  virtual TRect EndPaint();
  // Shows the record's rectangle; false here (nothing to show).
  virtual bool Present(TRefreshParams* params);
  // A question of the form services for the drawer; false when it has no
  // answer.
  virtual bool Query(int32_t what, void* data);

  // (origin, origin + size).
  TRect GetBounds() const noexcept;
  // (0, 0, width, height) of the drawn area.
  TRect Viewport() const noexcept { return {0, 0, fSize.X, fSize.Y}; }
  TPoint Size() const noexcept { return fSize; }
  TPoint Origin() const noexcept { return fOrigin; }
  void* WindowHandle() const noexcept { return fWindowHandle; }
  TRect DirtyRect() const noexcept { return fDirty; }

private:
  TPoint fOrigin{0, 0};
  TPoint fSize{0, 0};
  void* fWindowHandle = nullptr;
  TRect fDirty{0, 0, 0, 0};
};

}  // namespace tamrel
