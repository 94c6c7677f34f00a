// The draw state of a screen and the geometry helpers of its drawing
// operations: the perspective that lifts quads off the target plane, the
// soft-edge quad mesh and its reverse mapping. The drawing operations
// themselves are members of T3DScreen (gpu/screen/Screen3D.h).
#pragma once

#include <array>
#include <cstdint>

#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"

namespace tamrel {

// Maps a client's coordinates onto the current target.
struct TDrawState {
  // The target pixels drawn to; everything outside is clipped.
  TRect Viewport{0, 0, 0, 0};
  // With the view size, gives the scale and the view origin.
  TFloatRect ViewRect{0, 0, 0, 0};
  // The pixel size the view rectangle stands for (normally the viewport's).
  TFloatSize ViewSize{0, 0};
  // With scale 1, view origin (0, 0) and depth 0, client (x, y) lands on
  // target pixel (x + PixelOrigin.X, y + PixelOrigin.Y).
  TFloatPoint PixelOrigin{0, 0};
  double TranslationX = 0;
  double TranslationY = 0;
};

// What the screen derives from its draw state.
struct TDrawStateValues {
  double InvViewportWidth = 0, InvViewportHeight = 0;
  double ScaleX = 1, ScaleY = 1;
  double InvScaleX = 1, InvScaleY = 1;
  double ViewOriginX = 0, ViewOriginY = 0;
};

// tan 30 degrees: the fixed perspective of every screen.
inline constexpr double kPerspectiveTan30 = 0.5773502691896258;

// Edge flags of the soft-edge mesh.
enum : uint32_t { kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8 };

// A 4 x 4 grid numbered row by row from the top-left; 5, 6, 9 and 10 are
// the quad's corners, the other twelve its fringe.
struct TQuadMesh {
  std::array<T3DPoint, 16> Positions;
  std::array<TFloatPoint, 16> TexCoords;
};

// Sixteen singles in memory order; a row (x, y, z, 1) maps to component j =
// x [j] + y [4 + j] + z [8 + j] + [12 + j].
using TMatrix16 = std::array<float, 16>;

void IdentityMatrix(TMatrix16& matrix) noexcept;

// The three matrices a draw state gives (world, view, projection), with
// pixelOffset the renderer's pixel-centre offset.
struct TDrawTransforms {
  TMatrix16 World, View, Projection;
};
TDrawStateValues DeriveDrawStateValues(const TDrawState& state) noexcept;
TDrawTransforms BuildDrawTransforms(const TDrawState& state, const TDrawStateValues& values,
                                    TFlatVector pixelOffset) noexcept;

// The point as seen from the eye at depth distance / factor above the
// centre; depth z moves it away from the centre when positive.
TFloatPoint ProjectPerspective(TFloatPoint point, float depth, TFloatPoint centre, float distance,
                               float depthFactor) noexcept;

// The point of the basis plane that projects onto the screen point, and its
// depth.
struct TUnprojected {
  TFloatPoint Point;
  float Depth;
};
TUnprojected UnprojectToBasis(const T3DBasis& basis, TFloatPoint point, TFloatPoint centre, float distance,
                              float scale) noexcept;

// Whether the eye (its depth divided by scale) lies on the front side of the
// basis plane: the side that an unturned basis shows a viewer at negative
// depth. An uninvertible basis faces nobody.
bool FacesCamera(const T3DBasis& basis, T3DPoint eye, float scale) noexcept;

}  // namespace tamrel
