// Fixed path icons of the frame controls, drawn from path data at the
// display's scale: tree chevrons, a right chevron, a drop-down arrow,
// triangles, a gear with its arrow, the angle dial's bar and ring, and
// rounded bars. Some are cached for the whole run (by colour and scale, or
// at the size of their first request); the unit holds one reference to each
// cached image. Operations with an addRef flag hand the caller a reference
// of its own when it is set, else a borrowed image. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TImage;
class TStylesStore;

enum TDirection : uint8_t { dirLeft = 0, dirRight = 1 };

// The tree chevron, pointing right (collapsed) or down (expanded): black at
// alpha 96 or 192 recoloured by the store for the dark theme, or opaque
// #1CC4F6 when highlighted. One image per (expanded, highlighted), made at
// the scale of the first request.
TImage* ChevronArrowImage(TStylesStore* store, bool expanded, bool highlighted, bool addRef, float scale);
// The collapsed chevron in a colour; not cached.
TRef<TImage> RightChevronImage(TColor color, float scale);
// The framework's right-pointing arrow (a chevron, 13 x 20 units) in a
// colour: height 2 x round(5 x scale) - 1, width round(height x 13 / 20).
// Nil when nothing fits.
TRef<TImage> NewArrowIconImage(TColor color, double scale);
// A small downward triangle, cached by DropDownArrowKey.
TRef<TImage> DropDownArrowImage(TColor color, float scale);
// "DropDownArrow:", the scale (at most 5 decimals, trimmed), ":#" and the
// colour as eight hexadecimal digits (alpha first).
UString DropDownArrowKey(TColor color, float scale);
// Black at alpha 192, pointing left or right; one per direction for the run.
TImage* TriangleImage(TDirection direction, bool addRef, float scale);
// A gear with a hole and a small arrow to its right, cached by scale and
// colour.
TImage* GearArrowImage(TColor color, bool addRef, float scale);
// A transparent bar with its inner rectangle (inset 1) in the colour.
TRef<TImage> BarImage(TColor color, float scale);
// A ring with a dot in its centre; one image for the run, made at the first
// request's colour and scale. Borrowed.
TImage* RingDotImage(TColor color, float scale);
// A filled rectangle with cubic corners; nil when a size is below 1.
TRef<TImage> RoundRectImage(int32_t width, int32_t height, TColor color, float radius);

// A growable array of image references.
class TImageList {
public:
  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  // Nil outside 0..Count-1.
  TImage* Item(int32_t index) const noexcept;
  // Takes the caller's reference; ignored outside 0..Count-1.
  void Put(int32_t index, TRef<TImage> image);
  // Releases the items from the index on; the count becomes the index.
  void ReleaseFrom(int32_t index);
  // Grows with empty slots or releases the surplus.
  void SetCount(int32_t count);
  // Appends an empty slot, reserving startCapacity slots the first time;
  // its index.
  int32_t AddSlot(int32_t startCapacity);

private:
  std::vector<TRef<TImage>> fItems;
};

// Image lists by integer key.
class TImageCollection {
public:
  struct TEntry {
    TImageList Images;
    int32_t Key = 0;
  };

  int32_t Count() const noexcept { return static_cast<int32_t>(fEntries.size()); }
  TEntry& EntryAt(int32_t index) { return fEntries[static_cast<std::size_t>(index)]; }
  // The entry's index, or -1.
  int32_t Find(int32_t key) const noexcept;
  int32_t FindOrAdd(int32_t key);

private:
  std::vector<TEntry> fEntries;
};

// Releases the cached images; called by the UI core's shut-down.
void FinalizeCommFrameIcons();

}  // namespace tamrel
