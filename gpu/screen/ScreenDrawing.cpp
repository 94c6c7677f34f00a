#include "gpu/screen/ScreenDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"

namespace tamrel {

namespace {

T3DPoint Along(T3DPoint origin, T3DVector u, T3DVector v, float a, float b) noexcept {
  return {origin.X + u.X * a + v.X * b, origin.Y + u.Y * a + v.Y * b, origin.Z + u.Z * a + v.Z * b};
}

// Either vector nearly zero, or the two nearly parallel.
bool NearlyParallel(TFlatVector a, TFlatVector b) noexcept {
  float la = a.X * a.X + a.Y * a.Y, lb = b.X * b.X + b.Y * b.Y;
  if (la <= 0.01f || lb <= 0.01f) return true;
  float dot = a.X * b.X + a.Y * b.Y;
  return dot * dot / (la * lb) > 0.99f;
}

// The edge turned a quarter towards the outside, its larger component 1.
TFlatVector EdgeNormal(TFlatVector edge, bool backFacing) noexcept {
  TFlatVector n = backFacing ? TFlatVector{edge.Y, -edge.X} : TFlatVector{-edge.Y, edge.X};
  float m = std::max(std::fabs(n.X), std::fabs(n.Y));
  if (m == 0) return {0, 0};
  return {n.X / m, n.Y / m};
}

T3DPoint Pushed(T3DPoint corner, TFlatVector normal, float distance) noexcept {
  float f = 1.0f - corner.Z * static_cast<float>(kPerspectiveTan30) / distance;
  return {corner.X + normal.X * f, corner.Y + normal.Y * f, corner.Z};
}

// a + (b - a) + (c - a): the outer corner from its two fringe neighbours.
T3DPoint OuterCorner(T3DPoint a, T3DPoint b, T3DPoint c) noexcept {
  return {a.X + (b.X - a.X) + (c.X - a.X), a.Y + (b.Y - a.Y) + (c.Y - a.Y), a.Z + (b.Z - a.Z) + (c.Z - a.Z)};
}

}  // namespace

void IdentityMatrix(TMatrix16& matrix) noexcept {
  matrix.fill(0.0f);
  matrix[0] = matrix[5] = matrix[10] = matrix[15] = 1.0f;
}

TDrawStateValues DeriveDrawStateValues(const TDrawState& state) noexcept {
  TDrawStateValues v;
  double width = state.Viewport.Right - state.Viewport.Left;
  double height = state.Viewport.Bottom - state.Viewport.Top;
  double viewWidth = double{state.ViewRect.Right} - state.ViewRect.Left;
  double viewHeight = double{state.ViewRect.Bottom} - state.ViewRect.Top;
  v.InvViewportWidth = 1.0 / width;
  v.InvViewportHeight = 1.0 / height;
  v.ScaleX = viewWidth / state.ViewSize.Width;
  v.ScaleY = viewHeight / state.ViewSize.Height;
  v.InvScaleX = 1.0 / v.ScaleX;
  v.InvScaleY = 1.0 / v.ScaleY;
  v.ViewOriginX = state.ViewRect.Left + viewWidth / 2 - v.ScaleX * width / 2;
  v.ViewOriginY = state.ViewRect.Top + viewHeight / 2 - v.ScaleY * height / 2;
  return v;
}

TDrawTransforms BuildDrawTransforms(const TDrawState& state, const TDrawStateValues& v,
                                    TFlatVector pixelOffset) noexcept {
  TDrawTransforms t;
  IdentityMatrix(t.World);
  IdentityMatrix(t.View);
  IdentityMatrix(t.Projection);
  double invW = v.InvViewportWidth, invH = v.InvViewportHeight;
  double px = pixelOffset.X, py = pixelOffset.Y;
  double d = (state.Viewport.Bottom - state.Viewport.Top) * kPerspectiveTan30 / state.ViewSize.Height;
  auto f = [](double x) { return static_cast<float>(x); };

  t.World[0] = f(2 * invW);
  t.World[5] = f(-2 * invH);
  t.World[8] = f(-2 * px * invW * invH);
  t.World[9] = f(2 * py * invH * invH);
  t.World[10] = f(invH * d);
  t.World[12] = f(-2 * px * invW - 2 * (state.Viewport.Left - double{state.PixelOrigin.X}) * invW - 1);
  t.World[13] = f(2 * (state.Viewport.Top - double{state.PixelOrigin.Y}) * invH + 2 * py * invH + 1);
  t.World[14] = 1.0f;

  t.View[8] = f(v.ViewOriginX * 2 * invW / v.ScaleX + (1 - 1 / v.ScaleX));
  t.View[9] = f(-1 + 1 / v.ScaleY - v.ViewOriginY * 2 * invH / v.ScaleY);
  t.View[12] = f(state.TranslationX);
  t.View[13] = f(-state.TranslationY);

  // Near plane 0.01, far plane 1000000.
  double q = 1000000.0 / (1000000.0 - 0.01);
  t.Projection[0] = f(v.ScaleX);
  t.Projection[5] = f(v.ScaleY);
  t.Projection[10] = f(q);
  t.Projection[11] = 1.0f;
  t.Projection[14] = f(-q * 0.01);
  t.Projection[15] = 0.0f;
  return t;
}

TFloatPoint ProjectPerspective(TFloatPoint point, float depth, TFloatPoint centre, float distance,
                               float depthFactor) noexcept {
  float denominator = depth * depthFactor - distance;
  float k = std::fabs(denominator) < 0.000001f ? 1000000.0f : 1.0f / denominator;
  return {centre.X + k * (centre.X - point.X) * distance, centre.Y + k * (centre.Y - point.Y) * distance};
}

TUnprojected UnprojectToBasis(const T3DBasis& basis, TFloatPoint point, TFloatPoint centre, float distance,
                              float scale) noexcept {
  T3DVector n = Cross3DVectors(basis.AxisX, basis.AxisY);
  float nx = n.X * scale, ny = n.Y * scale;
  float rx = (point.X - centre.X) / -distance, ry = (point.Y - centre.Y) / -distance;
  float b = rx * nx + ry * ny + n.Z;
  if (std::fabs(b) < 0.000001f) b = 0.000001f;
  float t = (nx * (basis.Origin.X - point.X) + ny * (basis.Origin.Y - point.Y) + n.Z * scale * basis.Origin.Z) / b;
  return {{(point.X - centre.X) * (t - distance) / -distance + centre.X,
           (point.Y - centre.Y) * (t - distance) / -distance + centre.Y},
          t};
}

bool FacesCamera(const T3DBasis& basis, T3DPoint eye, float scale) noexcept {
  return PointTo3DBasisZScaled(basis, eye, scale).Z < 0;
}

// --- T3DScreen: draw state ---

void T3DScreen::SetDrawState(const TDrawState& state) {
  if (!IsReady() || IsRectEmpty(state.Viewport)) return;
  fRenderer->SetViewport(state.Viewport, 0.0f, 1.0f);
  fDrawState = state;
  fValues = DeriveDrawStateValues(state);
  TDrawTransforms t = BuildDrawTransforms(state, fValues, fRenderer->GetPixelOffset());
  fRenderer->SetTransform(0, t.World.data());
  fRenderer->SetTransform(1, t.View.data());
  fRenderer->SetTransform(2, t.Projection.data());
}

TFloatPoint T3DScreen::TargetPixelOf(T3DPoint point) const {
  const TDrawTransforms t = BuildDrawTransforms(fDrawState, fValues, fRenderer ? fRenderer->GetPixelOffset()
                                                                               : TFlatVector{0, 0});
  // Row vectors through world, view and projection, as the renderer
  // composes them.
  std::array<double, 4> v{point.X, point.Y, point.Z, 1};
  for (const TMatrix16* m : {&t.World, &t.View, &t.Projection}) {
    std::array<double, 4> next{};
    for (int j = 0; j < 4; ++j)
      next[j] = v[0] * (*m)[j] + v[1] * (*m)[4 + j] + v[2] * (*m)[8 + j] + v[3] * (*m)[12 + j];
    v = next;
  }
  const double w = std::fabs(v[3]) < 1e-12 ? 1e-12 : v[3];
  const TRect& port = fDrawState.Viewport;
  // Row 0 at the top of the target (the renderer's clip control).
  return {static_cast<float>(port.Left + (v[0] / w + 1) / 2 * RectWidth(port)),
          static_cast<float>(port.Top + (1 - v[1] / w) / 2 * RectHeight(port))};
}

void T3DScreen::ApplyTargetState() {
  TRect bounds = GetTargetBounds();
  TDrawState state = fDrawState;
  state.Viewport = {bounds.Left - fTargetOrigin.X, bounds.Top - fTargetOrigin.Y, bounds.Right - fTargetOrigin.X,
                    bounds.Bottom - fTargetOrigin.Y};
  state.TranslationX = state.TranslationY = 0;
  SetDrawState(state);
}

void T3DScreen::PushRenderTarget(T3DTexture* texture, int32_t originX, int32_t originY, bool keepContents) {
  if (!IsReady()) return;
  if (fTargets.empty()) fTargets.push_back(MakeRef<TRenderTargetWrapper>(TPoint{0, 0}, fRenderer->GetRenderTarget()));
  if (texture) {
    fTargetOrigin = {originX, originY};
    T3DSurface* surface = texture->GetSurface(0);
    fTargets.push_back(MakeRef<TRenderTargetWrapper>(fTargetOrigin, surface));
    fRenderer->SetRenderTarget(surface, keepContents);
  } else {
    if (fTargets.size() > 1) fTargets.pop_back();
    TRenderTargetWrapper* top = fTargets.back().Get();
    fRenderer->SetRenderTarget(top->Surface(), true);
    fTargetOrigin = top->Origin();
  }
  ApplyTargetState();
}

void T3DScreen::PushRenderTargets(std::span<T3DSurface* const> surfaces, uint32_t flag) {
  if (!IsReady() || surfaces.empty()) return;
  if (fTargets.empty()) fTargets.push_back(MakeRef<TRenderTargetWrapper>(TPoint{0, 0}, fRenderer->GetRenderTarget()));
  fTargets.push_back(MakeRef<TRenderTargetWrapper>(TPoint{0, 0}, surfaces[0]));
  fRenderer->SetRenderTargets(surfaces, flag);
}

TRect T3DScreen::GetTargetBounds() {
  if (IsReady())
    if (T3DSurface* surface = fRenderer->GetRenderTarget()) {
      TPoint size = surface->GetSize();
      return {fTargetOrigin.X, fTargetOrigin.Y, fTargetOrigin.X + size.X, fTargetOrigin.Y + size.Y};
    }
  return {0, 0, fTarget.Right - fTarget.Left, fTarget.Bottom - fTarget.Top};
}

// --- T3DScreen: clearing and quads ---

void T3DScreen::Clear(uint32_t argb, bool alsoDepth) {
  if (!IsReady()) return;
  const TRect rect{-1, -1, fTarget.Right - fTarget.Left + 1, fTarget.Bottom - fTarget.Top + 1};
  CountOperation();
  fRenderer->Clear(std::span<const TRect>(&rect, 1), argb, alsoDepth ? 3 : 1, 1.0f);
}

void T3DScreen::ClearRect(uint32_t argb, const TRect& rect) {
  if (!IsReady()) return;
  CountOperation();
  fRenderer->Clear(std::span<const TRect>(&rect, 1), argb, 1, 0.0f);
}

void T3DScreen::DrawFilledQuad(const std::array<uint32_t, 4>& colors, const std::array<T3DPoint, 4>& points) {
  if (!IsReady()) return;
  TVertexBuffer* buffer = fQuadBuffer.Get();
  buffer->BindTextures({});
  const std::array<TVertexBuffer::TTexCoords, 3> none{};
  buffer->AddTriangle(none, std::array{points[0], points[1], points[2]}, std::array{colors[0], colors[1], colors[2]},
                      0);
  buffer->AddTriangle(none, std::array{points[1], points[3], points[2]}, std::array{colors[1], colors[3], colors[2]},
                      0);
  buffer->Flush();
}

void T3DScreen::DrawTexturedQuad(std::span<TCustomTexture* const> textures, std::span<const TFloatRect> sourceRects,
                                 T3DPoint origin, TFloatPoint pivot, T3DVector axisU, T3DVector axisV,
                                 const std::array<uint32_t, 4>& colors) {
  if (!IsReady() || textures.empty() || sourceRects.size() < textures.size()) return;
  std::size_t count = std::min<std::size_t>(textures.size(), TVertexBuffer::kMaxTextures);
  TVertexBuffer* buffer = fQuadBuffer.Get();
  buffer->BindTextures(textures.first(count));
  buffer->SetForcedFullMode(true);
  const TFloatRect& r = sourceRects[0];
  // Corners in the order (Left, Bottom), (Left, Top), (Right, Bottom), (Right, Top).
  std::array<T3DPoint, 4> corner{
      Along(origin, axisU, axisV, r.Left - pivot.X, r.Bottom - pivot.Y),
      Along(origin, axisU, axisV, r.Left - pivot.X, r.Top - pivot.Y),
      Along(origin, axisU, axisV, r.Right - pivot.X, r.Bottom - pivot.Y),
      Along(origin, axisU, axisV, r.Right - pivot.X, r.Top - pivot.Y),
  };
  std::array<TVertexBuffer::TTexCoords, 4> tex{};
  for (std::size_t i = 0; i < count; ++i) {
    const TFloatRect& s = sourceRects[i];
    tex[0][i] = {s.Left, s.Bottom};
    tex[1][i] = {s.Left, s.Top};
    tex[2][i] = {s.Right, s.Bottom};
    tex[3][i] = {s.Right, s.Top};
  }
  auto n = static_cast<int32_t>(count);
  buffer->AddTriangle(std::array{tex[0], tex[1], tex[2]}, std::array{corner[0], corner[1], corner[2]},
                      std::array{colors[0], colors[1], colors[2]}, n);
  buffer->AddTriangle(std::array{tex[2], tex[1], tex[3]}, std::array{corner[2], corner[1], corner[3]},
                      std::array{colors[2], colors[1], colors[3]}, n);
  buffer->Flush();
  buffer->SetForcedFullMode(false);
}

void T3DScreen::DrawRenderTarget(TCustomTexture* texture, const TFloatRect& dest, T3DPoint origin, TFloatPoint pivot,
                                 T3DVector axisU, T3DVector axisV) {
  if (!texture || texture->Opacity() == 0) return;
  uint32_t color = (uint32_t{texture->Opacity()} << 24) | 0x00FFFFFFu;
  TCustomTexture* textures[1] = {texture};
  DrawTexturedQuad(textures, std::span<const TFloatRect>(&dest, 1), origin, pivot, axisU, axisV,
                   {color, color, color, color});
}

// --- T3DScreen: the soft-edge mesh ---

void T3DScreen::BuildQuadMesh(TQuadMesh& mesh, const T3DBasis& basis, uint32_t flags, TFloatPoint pivot,
                              TFloatPoint centre, float distance, TFloatPoint p1, TFloatPoint p2) const {
  auto& pos = mesh.Positions;
  pos[5] = Along(basis.Origin, basis.AxisX, basis.AxisY, p1.X - pivot.X, p1.Y - pivot.Y);
  pos[6] = Along(basis.Origin, basis.AxisX, basis.AxisY, p2.X - pivot.X, p1.Y - pivot.Y);
  pos[9] = Along(basis.Origin, basis.AxisX, basis.AxisY, p1.X - pivot.X, p2.Y - pivot.Y);
  pos[10] = Along(basis.Origin, basis.AxisX, basis.AxisY, p2.X - pivot.X, p2.Y - pivot.Y);

  const float tan30 = static_cast<float>(kPerspectiveTan30);
  auto project = [&](const T3DPoint& p) { return ProjectPerspective({p.X, p.Y}, p.Z, centre, distance, tan30); };
  TFloatPoint q5 = project(pos[5]), q6 = project(pos[6]), q9 = project(pos[9]), q10 = project(pos[10]);
  TFlatVector left{q5.X - q9.X, q5.Y - q9.Y}, top{q6.X - q5.X, q6.Y - q5.Y};
  TFlatVector right{q10.X - q6.X, q10.Y - q6.Y}, bottom{q9.X - q10.X, q9.Y - q10.Y};
  if (NearlyParallel(left, top) || NearlyParallel(right, top) || NearlyParallel(left, bottom) ||
      NearlyParallel(right, bottom))
    flags = 0;

  T3DPoint eye = PointTo3DBasis(basis, {centre.X, centre.Y, distance / tan30});
  bool backFacing = eye.Z < 0;
  auto normal = [&](uint32_t flag, TFlatVector edge, double factor) -> TFlatVector {
    if (!(flags & flag)) return {0, 0};
    TFlatVector n = EdgeNormal(edge, backFacing);
    return {static_cast<float>(n.X * factor), static_cast<float>(n.Y * factor)};
  };
  TFlatVector nLeft = normal(kEdgeLeft, left, fValues.InvScaleX);
  TFlatVector nRight = normal(kEdgeRight, right, fValues.InvScaleX);
  TFlatVector nTop = normal(kEdgeTop, top, fValues.InvScaleY);
  TFlatVector nBottom = normal(kEdgeBottom, bottom, fValues.InvScaleY);

  pos[1] = Pushed(pos[5], nTop, distance);
  pos[2] = Pushed(pos[6], nTop, distance);
  pos[4] = Pushed(pos[5], nLeft, distance);
  pos[7] = Pushed(pos[6], nRight, distance);
  pos[8] = Pushed(pos[9], nLeft, distance);
  pos[11] = Pushed(pos[10], nRight, distance);
  pos[13] = Pushed(pos[9], nBottom, distance);
  pos[14] = Pushed(pos[10], nBottom, distance);
  pos[0] = OuterCorner(pos[5], pos[1], pos[4]);
  pos[3] = OuterCorner(pos[6], pos[2], pos[7]);
  pos[12] = OuterCorner(pos[9], pos[13], pos[8]);
  pos[15] = OuterCorner(pos[10], pos[14], pos[11]);

  auto& tex = mesh.TexCoords;
  const TFloatPoint c5{p1.X, p1.Y}, c6{p2.X, p1.Y}, c9{p1.X, p2.Y}, c10{p2.X, p2.Y};
  for (int i : {0, 1, 4, 5}) tex[static_cast<std::size_t>(i)] = c5;
  for (int i : {2, 3, 6, 7}) tex[static_cast<std::size_t>(i)] = c6;
  for (int i : {8, 9, 12, 13}) tex[static_cast<std::size_t>(i)] = c9;
  for (int i : {10, 11, 14, 15}) tex[static_cast<std::size_t>(i)] = c10;
}

void T3DScreen::DrawMesh(std::span<TCustomTexture* const> textures, const TQuadMesh& mesh,
                         const std::array<uint32_t, 4>& colors, uint32_t flags) {
  std::size_t count = textures.size();
  if (!IsReady() || (count != 0 && count != 1 && count != 3 && count != 6)) return;
  // Stages after the first full-size plane take half coordinates, as the
  // chroma planes of 4:2:0 frames.
  auto isHalf = [count](std::size_t stage) { return (count == 3 && stage > 0) || (count == 6 && stage % 3 != 0); };
  std::array<TVertexBuffer::TTexCoords, 16> tex{};
  std::array<uint32_t, 16> color{};
  for (std::size_t v = 0; v < 16; ++v) {
    for (std::size_t s = 0; s < count; ++s) {
      float f = isHalf(s) ? 0.5f : 1.0f;
      tex[v][s] = {mesh.TexCoords[v].X * f, mesh.TexCoords[v].Y * f};
    }
    std::size_t row = v / 4, column = v % 4;
    color[v] = colors[(row >= 2 ? 2 : 0) + (column >= 2 ? 1 : 0)];
    if (v != 5 && v != 6 && v != 9 && v != 10) color[v] &= 0x00FFFFFFu;  // the fringe fades out
  }

  TVertexBuffer* buffer = fMeshBuffer.Get();
  buffer->BindTextures(textures);
  buffer->SetForcedFullMode(true);
  auto n = static_cast<int32_t>(count);
  auto triangle = [&](int a, int b, int c) {
    auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b), uc = static_cast<std::size_t>(c);
    buffer->AddTriangle(std::array{tex[ua], tex[ub], tex[uc]},
                        std::array{mesh.Positions[ua], mesh.Positions[ub], mesh.Positions[uc]},
                        std::array{color[ua], color[ub], color[uc]}, n);
  };
  auto cell = [&](int a, int b, int c, int d) {
    triangle(a, b, d);
    triangle(d, b, c);
  };
  if (flags == 0) {
    cell(9, 5, 6, 10);
  } else {
    bool l = flags & kEdgeLeft, t = flags & kEdgeTop, r = flags & kEdgeRight, b = flags & kEdgeBottom;
    if (l && t) cell(4, 0, 1, 5);
    if (t) cell(5, 1, 2, 6);
    if (r && t) cell(6, 2, 3, 7);
    if (l) cell(8, 4, 5, 9);
    triangle(9, 5, 10);
    triangle(10, 5, 6);
    if (r) cell(10, 6, 7, 11);
    if (l && b) cell(12, 8, 9, 13);
    if (b) cell(13, 9, 10, 14);
    if (r && b) cell(14, 10, 11, 15);
  }
  buffer->Flush();
  buffer->SetForcedFullMode(false);
}

TFloatPoint T3DScreen::PixelToView(TFloatPoint point, float depth, TFloatPoint centre, float distance) const noexcept {
  TFloatPoint p = ProjectPerspective(point, depth, centre, distance, 1.0f);
  return {static_cast<float>(p.X * fValues.ScaleX + fValues.ViewOriginX),
          static_cast<float>(p.Y * fValues.ScaleY + fValues.ViewOriginY)};
}

uint32_t T3DScreen::PremultiplyColor(uint32_t argb) noexcept {
  uint32_t alpha = argb >> 24;
  auto channel = [&](int shift) {
    double c = static_cast<double>((argb >> shift) & 0xFF) * alpha / 255.0;
    return static_cast<uint32_t>(c) << shift;
  };
  return (argb & 0xFF000000u) | channel(16) | channel(8) | channel(0);
}

}  // namespace tamrel
