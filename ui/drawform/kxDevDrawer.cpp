/*
 * Keeps the base drawer's bookkeeping: bounds stored as origin and size, a dirty rectangle grown
 * by union and handed back by EndPaint, and answers of false for presenting and queries.
 */
#include "ui/drawform/kxDevDrawer.h"

#include <algorithm>
#include <utility>

namespace tamrel {

void TDevDrawer::SetBounds(void* windowHandle, const TPoint& topLeft, const TPoint& bottomRight) {
  fWindowHandle = windowHandle;
  fOrigin = topLeft;
  fSize = {bottomRight.X - topLeft.X, bottomRight.Y - topLeft.Y};
}

void TDevDrawer::Invalidate(const TPoint& topLeft, const TPoint& bottomRight) {
  const TRect r = {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
  // Since kInvertedEmptyRect also counts as empty, a later non-empty rectangle simply replaces it.
  // Otherwise the two are merged: (0,0,10,10) and then (5,5,20,8) give (0,0,20,10).
  if (IsRectEmpty(fDirty)) {
    fDirty = IsRectEmpty(r) ? kInvertedEmptyRect : r;
    return;
  }
  if (IsRectEmpty(r)) return;
  fDirty = {std::min(fDirty.Left, r.Left), std::min(fDirty.Top, r.Top), std::max(fDirty.Right, r.Right),
            std::max(fDirty.Bottom, r.Bottom)};
}

void TDevDrawer::DrawTextImage(TImage* image, const TPoint& topLeft, const TPoint& bottomRight,
                               const TDrawerImageParams& params) {
  DrawImage(image, topLeft, bottomRight, params);
}

TRect TDevDrawer::EndPaint() { return std::exchange(fDirty, TRect{0, 0, 0, 0}); }

bool TDevDrawer::Present(TRefreshParams*) { return false; }

bool TDevDrawer::Query(int32_t, void*) { return false; }

TRect TDevDrawer::GetBounds() const noexcept {
  return {fOrigin.X, fOrigin.Y, fOrigin.X + fSize.X, fOrigin.Y + fSize.Y};
}

}  // namespace tamrel
