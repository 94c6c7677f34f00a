/*
 * Builds vector paths as growing arrays of coded points, and applies 3×3 affine matrices to
 * points. Every builder appends through AddPathItem, which sets up the storage on the first item
 * and doubles it when full; only the first Count items are used. Matrices are row-major and the
 * point is a row vector, so the translation sits in entries 6 and 7 and the last column stays 0,
 * 0, 1.
 */
#include "text/paths/kxRasterizerTypes.h"

#include <algorithm>

namespace tamrel {

namespace {

constexpr std::size_t kFirstPathCapacity = 16;

// Curve constants of the builders, applied in extended precision and stored
// in single: the cubic quarter circle and the rounded corner.
constexpr long double kEllipseKappa = 0.552L;
constexpr long double kCornerKappa = 0.448L;

// Multiplies in long double and rounds to float only once.
float ExtendedProduct(long double k, float value) noexcept { return static_cast<float>(k * value); }

}  // namespace

int32_t AddPathItem(TPath& path, int32_t code, float x, float y) {
  // A Count of 0 or less also starts over with 16 default items, dropping any old ones. Later
  // growth doubles: 16, then 32, then 64.
  if (path.Items.empty() || path.Count <= 0) {
    path.Items.assign(kFirstPathCapacity, TPathItem{});
    path.Count = 0;
  } else if (static_cast<std::size_t>(path.Count) >= path.Items.size()) {
    path.Items.resize(path.Items.size() * 2);
  }
  path.Items[static_cast<std::size_t>(path.Count)] = TPathItem{x, y, code};
  return path.Count++;
}

TFloatRect PathBounds(std::span<const TPathItem> items) noexcept {
  // Leading close items are skipped, and the bounds cover the points after them up to the next
  // close. So only the first contour counts: Move(1, 2), Line(5, 0), Close, Move(9, 9) gives Left
  // 1, Top 0, Right 5, Bottom 2. With no such point the result is the zero rectangle.
  auto item = std::find_if(items.begin(), items.end(), [](const TPathItem& i) { return i.Code != kPathClose; });
  if (item == items.end()) return TFloatRect{0, 0, 0, 0};
  TFloatRect bounds{item->X, item->Y, item->X, item->Y};
  for (; item != items.end() && item->Code != kPathClose; ++item) {
    bounds.Left = std::min(bounds.Left, item->X);
    bounds.Top = std::min(bounds.Top, item->Y);
    bounds.Right = std::max(bounds.Right, item->X);
    bounds.Bottom = std::max(bounds.Bottom, item->Y);
  }
  return bounds;
}

// --- Matrices ---

TMatrix MakeMatrix(float m0, float m1, float m3, float m4, float m6, float m7) noexcept {
  return TMatrix{{m0, m1, 0, m3, m4, 0, m6, m7, 1}};
}

TMatrix IdentityMatrix() noexcept { return MakeMatrix(1, 0, 0, 1, 0, 0); }

TMatrix TranslationMatrix(float tx, float ty) noexcept { return MakeMatrix(1, 0, 0, 1, tx, ty); }

TMatrix ScaleMatrix(float sx, float sy) noexcept { return MakeMatrix(sx, 0, 0, sy, 0, 0); }

// The product a·b. With row vectors it maps a point by a first and then by b.
TMatrix MultiplyMatrix(const TMatrix& a, const TMatrix& b) noexcept {
  TMatrix product;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      product.M[row * 3 + column] = a.M[row * 3] * b.M[column] + a.M[row * 3 + 1] * b.M[3 + column] +
                                    a.M[row * 3 + 2] * b.M[6 + column];
  return product;
}

TFloatPoint MatrixTransformPoint(const TMatrix& m, TFloatPoint p) noexcept {
  // x' = M0·x + M3·y + M6 and y' = M1·x + M4·y + M7; the third column is not read.
  return TFloatPoint{m.M[0] * p.X + m.M[3] * p.Y + m.M[6], m.M[1] * p.X + m.M[4] * p.Y + m.M[7]};
}

// --- Builders ---

void AddRectPath(TPath& path, float x, float y, float w, float h) {
  AddPathItem(path, kPathMove, x, y);
  AddPathItem(path, kPathLine, x + w, y);
  AddPathItem(path, kPathLine, x + w, y + h);
  AddPathItem(path, kPathLine, x, y + h);
  AddPathItem(path, kPathLine, x, y);
}

// p1 and p2 are opposite corners; a p2 left of or above p1 gives a negative width or height.
void AddRectPathFromPoints(TPath& path, TFloatPoint p1, TFloatPoint p2) {
  AddRectPath(path, p1.X, p1.Y, p2.X - p1.X, p2.Y - p1.Y);
}

// The outer square is the frame grown by b on each side, and the inner one is shrunk by b. For x =
// y = 0, w = h = 10 and b = 1, the outer runs from (-1, -1) to (11, 11), and the inner corners are
// (1, 1) and (9, 9).
void AddFrameRectPath(TPath& path, float x, float y, float w, float h, float b) {
  AddPathItem(path, kPathMove, x - b, y - b);
  AddPathItem(path, kPathLine, x + w + b, y - b);
  AddPathItem(path, kPathLine, x + w + b, y + h + b);
  AddPathItem(path, kPathLine, x - b, y + h + b);
  AddPathItem(path, kPathLine, x - b, y - b);
  // The inner contour runs the other way. It starts on the outer top edge,
  // and its closing line goes back up over its own first edge, so the two
  // cancel and the hole stays empty under both fill rules.
  AddPathItem(path, kPathMove, x + b, y - b);
  AddPathItem(path, kPathLine, x + b, y + h - b);
  AddPathItem(path, kPathLine, x + w - b, y + h - b);
  AddPathItem(path, kPathLine, x + w - b, y + b);
  AddPathItem(path, kPathLine, x + b, y + b);
}

void AddEllipsePath(TPath& path, float cx, float cy, float rx, float ry) {
  const float kx = ExtendedProduct(kEllipseKappa, rx);
  const float ky = ExtendedProduct(kEllipseKappa, ry);
  // Starts at the right end of the horizontal axis. Each quarter appends three items ending on the
  // next axis point, the first being (cx, cy + ry), so the ellipse adds 13 items.
  AddPathItem(path, kPathMove, cx + rx, cy);
  const TPathItem arcs[12] = {
      {cx + rx, cy + ky, kPathCubic}, {cx + kx, cy + ry, kPathQuadratic}, {cx, cy + ry, kPathLine},
      {cx - kx, cy + ry, kPathCubic}, {cx - rx, cy + ky, kPathQuadratic}, {cx - rx, cy, kPathLine},
      {cx - rx, cy - ky, kPathCubic}, {cx - kx, cy - ry, kPathQuadratic}, {cx, cy - ry, kPathLine},
      {cx + kx, cy - ry, kPathCubic}, {cx + rx, cy - ky, kPathQuadratic}, {cx + rx, cy, kPathLine},
  };
  for (const TPathItem& item : arcs) AddPathItem(path, item.Code, item.X, item.Y);
}

void AddRoundRectPath(TPath& path, float x, float y, float w, float h, float r) {
  // Each corner appends two quadratic items: the corner point itself, then the point r along the
  // next edge. The last pair ends back at the start (x + r, y).
  AddPathItem(path, kPathMove, x + r, y);
  AddPathItem(path, kPathLine, x + w - r, y);
  AddPathItem(path, kPathQuadratic, x + w, y);
  AddPathItem(path, kPathQuadratic, x + w, y + r);
  AddPathItem(path, kPathLine, x + w, y + h - r);
  AddPathItem(path, kPathQuadratic, x + w, y + h);
  AddPathItem(path, kPathQuadratic, x + w - r, y + h);
  AddPathItem(path, kPathLine, x + r, y + h);
  AddPathItem(path, kPathQuadratic, x, y + h);
  AddPathItem(path, kPathQuadratic, x, y + h - r);
  AddPathItem(path, kPathLine, x, y + r);
  AddPathItem(path, kPathQuadratic, x, y);
  AddPathItem(path, kPathQuadratic, x + r, y);
}

void AddRoundRectPathCubic(TPath& path, float x, float y, float w, float h, float r) {
  // With r = 10, f = 4.48 (rounded to float). The first corner then uses controls (x + w - 4.48,
  // y) and (x + w, y + 4.48) and ends at (x + w, y + 10).
  const float f = ExtendedProduct(kCornerKappa, r);
  auto corner = [&path](TFloatPoint c1, TFloatPoint c2, TFloatPoint end) {
    AddPathItem(path, kPathCubic, c1.X, c1.Y);
    AddPathItem(path, kPathCubic, c2.X, c2.Y);
    AddPathItem(path, kPathCubic, end.X, end.Y);
  };
  AddPathItem(path, kPathMove, x + r, y);
  AddPathItem(path, kPathLine, x + w - r, y);
  corner({x + w - f, y}, {x + w, y + f}, {x + w, y + r});
  AddPathItem(path, kPathLine, x + w, y + h - r);
  corner({x + w, y + h - f}, {x + w - f, y + h}, {x + w - r, y + h});
  AddPathItem(path, kPathLine, x + r, y + h);
  corner({x + f, y + h}, {x, y + h - f}, {x, y + h - r});
  AddPathItem(path, kPathLine, x, y + r);
  corner({x, y + f}, {x + f, y}, {x + r, y});
}

}  // namespace tamrel
