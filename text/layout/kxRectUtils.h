// Lists of integer rectangles: the rectangles of the lines a text was drawn
// in, so that a click counts on the text only where a line is. Plain values;
// the wrapper is read-only once made.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

// Items holds the storage (its size is the capacity); Count entries are used.
struct TRectList {
  std::vector<TRect> Items;
  int32_t Count = 0;

  // Appends a rectangle that is not empty (4 entries first, then doubling);
  // its index, or -1 for an empty one.
  int32_t Add(const TRect& r);
  // Frees the storage.
  void Clear();
  bool IsEmpty() const noexcept { return Count == 0; }
  void Assign(std::span<const TRect> items);
  void Offset(int32_t dx, int32_t dy) noexcept;
  // Adds the parts of r that no entry covers yet, so that every point of the
  // union lies in exactly one entry.
  void AddUnion(const TRect& r);

  std::span<const TRect> Used() const noexcept { return {Items.data(), static_cast<std::size_t>(Count)}; }
};

// The union of all rectangles; kEmptyResultRect for none.
TRect RectListBounds(std::span<const TRect> items) noexcept;
// r lies within s.
bool RectInRect(const TRect& r, const TRect& s) noexcept;
// Some rectangle has Left <= x < Right and Top <= y < Bottom.
bool PointInRects(std::span<const TRect> items, int32_t x, int32_t y) noexcept;

// A copy of a rectangle list that travels with a picture.
class TRectListWrapper : public TRefObject {
public:
  explicit TRectListWrapper(const TRectList& list);
  const TRectList& List() const noexcept { return fList; }

private:
  TRectList fList;
};

}  // namespace tamrel
