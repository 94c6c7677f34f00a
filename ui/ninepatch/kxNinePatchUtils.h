// Pictures with fixed borders ("nine-patch" pictures) stretched to any size:
// four insets cut a picture into three columns and three rows; corners are
// copied unscaled, edges stretched along one axis, the centre along both or
// filled when all its pixels are one colour. Controls layer several patches
// into one image for their backgrounds, frames and bars.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/text/kxByteString.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TBitmap;
class TDirectBitmap;
class TImage;

inline constexpr uint32_t kNinePatchUniformCentre = 1;

struct TNinePatch {
  TRef<TDirectBitmap> Bitmap;  // "A8R8G8B8", the record's own copy
  TRect Source{};              // (0, 0, picture width, picture height)
  TRect Insets{};              // left, top, right, bottom, in picture pixels
  // kNinePatchUniformCentre: the centre cell is not empty and all its pixels
  // have one 32-bit value.
  uint32_t Flags = 0;
};

// Capacity starts at 4 and doubles; records past Count are cleared ones
// waiting for reuse.
struct TNinePatchList {
  std::vector<TNinePatch> Items;
  int32_t Count = 0;
};

// Appends a cleared record; its index.
int32_t NinePatchListAdd(TNinePatchList& list);
// Clears every record, last first; the count becomes 0.
void NinePatchListClear(TNinePatchList& list);
void NinePatchClear(TNinePatch& record);
// The whole bitmap as the picture; nil clears the record.
void NinePatchAssign(TNinePatch& record, TBitmap* bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The part of the bitmap from topLeft to bottomRight (exclusive) as the
// picture, copied and converted; an empty part or nil clears the record.
void NinePatchAssignRect(TNinePatch& record, TBitmap* bitmap, TPoint topLeft, TPoint bottomRight, int32_t left,
                         int32_t top, int32_t right, int32_t bottom);

// The grid lines along one axis from a to b with insets i and j: the
// middle cell collapses at the midpoint when the insets exceed the length.
void NinePatchGrid(int32_t a, int32_t b, int32_t i, int32_t j, int32_t lines[4]);

// Draws the record stretched into the rectangle of a 32-bit bitmap, each
// pixel composited source-over; nothing is written outside the bitmap (or
// the clip rectangle, which is limited to the bitmap).
void NinePatchDraw(TDirectBitmap* bitmap, const TRect& dest, const TNinePatch& record);
void NinePatchDrawClipped(TDirectBitmap* bitmap, const TRect& dest, const TRect& clip, const TNinePatch& record);
// Opaque colours fill, others are composited pixel by pixel; alpha 0 and
// bitmaps that are not 32-bit are left alone.
void FillRectColor(TDirectBitmap* bitmap, const TRect& rect, TColor color);

// A transparent "A8R8G8B8" image with the first count records (0: all of
// them) drawn over it one after another; nil when width or height is below 1.
TRef<TImage> MakeNinePatchImage(int32_t width, int32_t height, std::span<const TNinePatch> records, int32_t count,
                                const UString& name);

// Pixels of a 32-bit bitmap whose red, green and blue equal sources[k] take
// those of targets[k] (the first match wins); alpha is kept.
void ReplaceColors(TDirectBitmap* bitmap, std::span<const TColor> sources, std::span<const TColor> targets);

// A picture file's bytes, decoded through the loader registry (the name's
// extension picks the loader), as the record's picture; false and a cleared
// record when nothing can decode them.
bool NinePatchAssignPicture(TNinePatch& record, const TByteString& bytes, const UString& name, int32_t left,
                            int32_t top, int32_t right, int32_t bottom);

// The tab list's pictures (PNG files of 14 x 30 and 40 x 23) and their
// records with insets 16, 1, 8, 1; false when either cannot be decoded.
TByteString TabEdgePicture();
TByteString TabBodyPicture();
bool MakeTabNinePatches(TNinePatch& edge, TNinePatch& body);

}  // namespace tamrel
