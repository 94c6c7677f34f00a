// The vector path every drawing of the raster helper consumes, the 3 x 3
// matrix that places it, and builders for rectangles, frames, ellipses and
// rounded rectangles. Plain values; one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/calc/kxFloatTypes.h"

namespace tamrel {

// What the point of a path entry is. A curve's following entries are read
// as its points whatever their codes; only the first entry's code counts.
inline constexpr int32_t kPathMove = 0;
inline constexpr int32_t kPathLine = 1;
inline constexpr int32_t kPathQuadratic = 2;  // control point; the next entry ends the curve
inline constexpr int32_t kPathCubic = 3;      // first control point; then the second and the end
inline constexpr int32_t kPathClose = 9;      // ends the contour; its point is ignored

struct TPathItem {
  float X, Y;
  int32_t Code;
};

using TPathItemArray = std::vector<TPathItem>;

// Items holds the storage (its size is the capacity); Count entries are used.
struct TPath {
  TPathItemArray Items;
  int32_t Count = 0;

  std::span<const TPathItem> Used() const noexcept { return {Items.data(), static_cast<std::size_t>(Count)}; }
};

// Row-vector matrix: (x, y) maps to (M[0]x + M[3]y + M[6], M[1]x + M[4]y + M[7]).
// M[2], M[5], M[8] are 0, 0, 1 in every matrix the system builds.
struct TMatrix {
  float M[9];
};

// Appends an entry; its index. A path without storage, or one emptied to
// Count 0, starts again with 16 zeroed entries; a full one doubles.
int32_t AddPathItem(TPath& path, int32_t code, float x, float y);
// The bounds of the first contour: from the first entry that is not a close
// up to the next close. All zero when there is no such entry.
TFloatRect PathBounds(std::span<const TPathItem> items) noexcept;

TMatrix MakeMatrix(float m0, float m1, float m3, float m4, float m6, float m7) noexcept;
TMatrix IdentityMatrix() noexcept;
TMatrix TranslationMatrix(float tx, float ty) noexcept;
TMatrix ScaleMatrix(float sx, float sy) noexcept;
// a then b: a point mapped by the product is mapped by a first.
TMatrix MultiplyMatrix(const TMatrix& a, const TMatrix& b) noexcept;
TFloatPoint MatrixTransformPoint(const TMatrix& m, TFloatPoint p) noexcept;

// Builders: each appends its contours, starting with a move; sizes are in
// path units.
void AddRectPath(TPath& path, float x, float y, float w, float h);
void AddRectPathFromPoints(TPath& path, TFloatPoint p1, TFloatPoint p2);
// A frame of border b around the rectangle: the hole is x+b .. x+w-b by
// y+b .. y+h-b under both fill rules.
void AddFrameRectPath(TPath& path, float x, float y, float w, float h, float b);
void AddEllipsePath(TPath& path, float cx, float cy, float rx, float ry);
// Quadratic corners of radius r.
void AddRoundRectPath(TPath& path, float x, float y, float w, float h, float r);
// Cubic corners of radius r.
void AddRoundRectPathCubic(TPath& path, float x, float y, float w, float h, float r);

}  // namespace tamrel
