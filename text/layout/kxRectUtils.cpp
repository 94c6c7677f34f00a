#include "text/layout/kxRectUtils.h"

#include <algorithm>

namespace tamrel {

namespace {

constexpr std::size_t kFirstRectCapacity = 4;

// The parts of r outside the overlap i: the band above (full width), the band
// below (full width), then left and right of i within its rows. Empty parts
// are left out.
int32_t PartsOutside(const TRect& r, const TRect& i, TRect (&parts)[4]) noexcept {
  const TRect candidates[4] = {
      {r.Left, r.Top, r.Right, i.Top},
      {r.Left, i.Bottom, r.Right, r.Bottom},
      {r.Left, i.Top, i.Left, i.Bottom},
      {i.Right, i.Top, r.Right, i.Bottom},
  };
  int32_t count = 0;
  for (const TRect& part : candidates)
    if (!IsRectEmpty(part)) parts[count++] = part;
  return count;
}

}  // namespace

int32_t TRectList::Add(const TRect& r) {
  if (IsRectEmpty(r)) return -1;
  if (Count < 0) Count = 0;
  if (static_cast<std::size_t>(Count) >= Items.size())
    Items.resize(Items.empty() ? kFirstRectCapacity : Items.size() * 2);
  Items[static_cast<std::size_t>(Count)] = r;
  return Count++;
}

void TRectList::Clear() {
  std::vector<TRect>().swap(Items);
  Count = 0;
}

void TRectList::Assign(std::span<const TRect> items) {
  Items.assign(items.begin(), items.end());
  Count = static_cast<int32_t>(items.size());
}

void TRectList::Offset(int32_t dx, int32_t dy) noexcept {
  for (int32_t i = 0; i < Count; ++i) OffsetRect(Items[static_cast<std::size_t>(i)], dx, dy);
}

void TRectList::AddUnion(const TRect& r) {
  if (IsRectEmpty(r)) return;
  if (Count == 1) {
    TRect& only = Items[0];
    if (!RectsIntersect(r, only)) {
      Add(r);
      return;
    }
    if (RectInRect(r, only)) return;
    if (RectInRect(only, r)) {
      only = r;
      return;
    }
  }
  // Each piece of r is tested against the entries that were there before,
  // in order; a piece that passes all of them is appended. The stack keeps
  // the pieces in the order a recursive split would visit them.
  struct TPiece {
    int32_t Index;
    TRect Rect;
  };
  const int32_t existing = Count;
  std::vector<TPiece> pending{{0, r}};
  while (!pending.empty()) {
    TPiece piece = pending.back();
    pending.pop_back();
    for (;; ++piece.Index) {
      if (piece.Index == existing) {
        Add(piece.Rect);
        break;
      }
      const TRect& entry = Items[static_cast<std::size_t>(piece.Index)];
      if (RectInRect(piece.Rect, entry)) break;
      TRect overlap;
      if (IntersectRect(overlap, piece.Rect, entry)) {
        TRect parts[4];
        const int32_t count = PartsOutside(piece.Rect, overlap, parts);
        for (int32_t k = count - 1; k >= 0; --k) pending.push_back({piece.Index + 1, parts[k]});
        break;
      }
    }
  }
}

TRect RectListBounds(std::span<const TRect> items) noexcept {
  TRect bounds = kEmptyResultRect;
  for (const TRect& r : items) {
    bounds.Left = std::min(bounds.Left, r.Left);
    bounds.Top = std::min(bounds.Top, r.Top);
    bounds.Right = std::max(bounds.Right, r.Right);
    bounds.Bottom = std::max(bounds.Bottom, r.Bottom);
  }
  return bounds;
}

bool RectInRect(const TRect& r, const TRect& s) noexcept { return RectContainsRect(s, r); }

bool PointInRects(std::span<const TRect> items, int32_t x, int32_t y) noexcept {
  return std::any_of(items.begin(), items.end(), [x, y](const TRect& r) { return PointInRect(r, x, y); });
}

TRectListWrapper::TRectListWrapper(const TRectList& list) { fList.Assign(list.Used()); }

}  // namespace tamrel
