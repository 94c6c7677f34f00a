#include "controls/options/kxObjectEditorGrid.h"

#include <algorithm>
#include <cmath>

#include "core/calc/kxFloatTypes.h"
#include "formats/options/kxFrameOptionsUtils.h"
#include "slides/keyframes/kxZylKeyFrames.h"
#include "slides/keyframes/kxZylParams.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

namespace {

UString GridPath(const char16_t* suffix) { return UString(kGridOptionPrefix) + suffix; }

// (dx, dy) of the step that did not run: beyond the snapping distance.
constexpr double kNoPull = 10000;

struct TPull {
  double X, Y;
  double SquaredLength() const noexcept { return X * X + Y * Y; }
};

// The shorter of two pulls by squared length; the later one on a tie.
TPull Shorter(TPull earlier, TPull later) noexcept {
  return earlier.SquaredLength() < later.SquaredLength() ? earlier : later;
}

// The shortest of the four corners' pulls, compared pairwise (0 with 1,
// 2 with 3, then the winners).
template <class PullOf>
TPull ShortestPull(const TFloatPoint (&corners)[4], PullOf pullOf) {
  return Shorter(Shorter(pullOf(corners[0]), pullOf(corners[1])), Shorter(pullOf(corners[2]), pullOf(corners[3])));
}

// A cell side of the grid: at least the smallest cell size, which a NaN
// becomes as well.
double CellSide(double side) { return side >= kGridMinCellSize ? side : kGridMinCellSize; }

// Grid pulls of the reference corners: the x of the shortest pull onto a
// vertical line and the y of the shortest onto a horizontal one.
TPull GridPull(const TFloatPoint (&corners)[4], TFloatPoint s0, TZylSlide* slide, const TGridSettings& settings) {
  const double gx = slide->CurrentScaleX(), gy = slide->CurrentScaleY();
  double cx, cy;
  if (settings.SizeInPixels) {
    // Square cells, sized by the horizontal scale.
    cx = cy = CellSide(gx * settings.Cell / 100);
  } else {
    cx = CellSide(gx * slide->Size.Width / 100 / std::max(settings.HorCellNumber, 1));
    cy = CellSide(gy * slide->Size.Height / 100 / std::max(settings.VertCellNumber, 1));
  }
  const double ox = std::nearbyint(settings.OffsetX / 100.0 * cx);
  const double oy = std::nearbyint(settings.OffsetY / 100.0 * cy);
  const TPull horizontal = ShortestPull(corners, [&](TFloatPoint p) {
    const double k = std::nearbyint((ox + p.X - s0.X) / cx);
    return TPull{k * cx - ox + s0.X + 0.5 - p.X, 0};
  });
  const TPull vertical = ShortestPull(corners, [&](TFloatPoint p) {
    const double k = std::nearbyint((oy + p.Y - s0.Y) / cy);
    return TPull{0, k * cy - oy + s0.Y + 0.5 - p.Y};
  });
  return {horizontal.X, vertical.Y};
}

// Takes the slide's edges where they pull no further than (dx, dy) does.
void PullToEdges(TPull& pull, const TFloatPoint (&corners)[4], const TFloatPoint (&slideCorners)[4]) {
  const TFloatPoint s0 = slideCorners[0], s2 = slideCorners[2];
  const TPull horizontal = ShortestPull(corners, [&](TFloatPoint p) {
    return Shorter(TPull{s0.X - p.X, 0.0}, TPull{s2.X - p.X, 0.0});
  });
  if (horizontal.SquaredLength() <= pull.SquaredLength()) pull.X = horizontal.X;
  const TPull vertical = ShortestPull(corners, [&](TFloatPoint p) {
    return Shorter(TPull{0.0, s0.Y - p.Y}, TPull{0.0, s2.Y - p.Y});
  });
  if (vertical.SquaredLength() <= pull.SquaredLength()) pull.Y = vertical.Y;
}

// A pull within reach on one axis only snaps that axis; true when what is
// left is within reach on both.
bool ApplyMagnet(TPull& pull) {
  if (std::fabs(pull.X) >= kGridSnapDistance && std::fabs(pull.Y) < kGridSnapDistance) pull.X = 0;
  if (std::fabs(pull.Y) >= kGridSnapDistance && std::fabs(pull.X) < kGridSnapDistance) pull.Y = 0;
  return std::fabs(pull.X) < kGridSnapDistance && std::fabs(pull.Y) < kGridSnapDistance;
}

// The move in the parent's axes, as the object's position mode reads it;
// false when the mode is not one this carries.
bool LocalMove(TZylObject* object, TPull pull, TFloatPoint& move) {
  const T3DBasis& parentBasis = object->Parent()->Basis;
  TBasis axes{};
  InitBasis(axes, {parentBasis.Origin.X, parentBasis.Origin.Y}, {parentBasis.AxisX.X, parentBasis.AxisX.Y},
            {parentBasis.AxisY.X, parentBasis.AxisY.Y});
  move = VectorToBasis(axes, {static_cast<float>(pull.X), static_cast<float>(pull.Y)});
  switch (object->PosMode) {
    case kPosAbsolute:
      return true;
    case kPosPercent: {
      // Positions in percent of half the parent's size; a parent without
      // area has no such positions to move.
      const TFloatSize size = object->GetParentSize();
      if (!(size.Width != 0) || !(size.Height != 0)) return false;
      move = {move.X * 200 / size.Width, move.Y * 200 / size.Height};
      return true;
    }
    default:
      return false;
  }
}

void MoveKeyFrame(TZylKeyFrame* keyFrame, TFloatPoint move) {
  float x = 0, y = 0;
  TZylKeyFrame::GetValue(keyFrame, kParamPosX, x);
  TZylKeyFrame::GetValue(keyFrame, kParamPosY, y);
  keyFrame->SetValue(kParamPosX, static_cast<double>(x) + move.X);
  keyFrame->SetValue(kParamPosY, static_cast<double>(y) + move.Y);
}

}  // namespace

void ReadGridSettings(TGridSettings& settings, TOptionsStore* store) {
  if (!store) {
    settings = kDefaultGridSettings;
    return;
  }
  settings.Cell = static_cast<float>(store->ReadFloat(GridPath(u"Cell:50")));
  settings.Color = StrToColorDef(store->ReadValue(GridPath(u"Color:#00FFFF")));
  settings.Color2 = StrToColorDef(store->ReadValue(GridPath(u"Color2:#FF8040")));
  settings.OffsetX = static_cast<float>(store->ReadFloat(GridPath(u"OffsetX:0")));
  settings.OffsetY = static_cast<float>(store->ReadFloat(GridPath(u"OffsetY:0")));
  settings.Magnetism = store->ReadBool(GridPath(u"Magnetism:1"));
  settings.SizeInPixels = store->ReadBool(GridPath(u"SizeInPixels:1"));
  settings.HorCellNumber = std::max(store->ReadInteger(GridPath(u"HorCellNumber:10")), 1);
  settings.VertCellNumber = std::max(store->ReadInteger(GridPath(u"VertCellNumber:10")), 1);
}

void WriteGridSettings(TOptionsStore* store, const TGridSettings& settings) {
  if (!store) return;
  store->WriteFloat(GridPath(u"Cell"), settings.Cell);
  store->WriteString(GridPath(u"Color"), ColorToStr(settings.Color, cfHex, true));
  store->WriteString(GridPath(u"Color2"), ColorToStr(settings.Color2, cfHex, true));
  store->WriteFloat(GridPath(u"OffsetX"), settings.OffsetX);
  store->WriteFloat(GridPath(u"OffsetY"), settings.OffsetY);
  store->WriteBool(GridPath(u"Magnetism"), settings.Magnetism);
  store->WriteBool(GridPath(u"SizeInPixels"), settings.SizeInPixels);
  store->WriteInteger(GridPath(u"HorCellNumber"), settings.HorCellNumber);
  store->WriteInteger(GridPath(u"VertCellNumber"), settings.VertCellNumber);
}

bool SnapObjects(std::span<TZylObject* const> objects, std::span<TZylKeyFrame* const> keyFrames, bool snapToGrid,
                 bool snapToEdges, const TGridSettings& settings) {
  if (objects.empty() || !objects[0]) return false;
  TZylObject* root = objects[0];
  while (root->Parent()) root = root->Parent();
  auto* slide = dynamic_cast<TZylSlide*>(root);
  if (!slide) return false;

  TFloatPoint corners[4], slideCorners[4];
  objects[0]->GetScreenCorners(corners, 0);
  slide->GetScreenCorners(slideCorners, 0);
  TPull pull = snapToGrid ? GridPull(corners, slideCorners[0], slide, settings) : TPull{kNoPull, kNoPull};
  if (snapToEdges) PullToEdges(pull, corners, slideCorners);
  if (!ApplyMagnet(pull)) return false;

  bool moved = false;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    TZylObject* object = objects[i];
    if (!object || !object->Parent()) continue;
    if (pull.X != 0 || pull.Y != 0) moved = true;
    TZylKeyFrame* keyFrame = i < keyFrames.size() ? keyFrames[i] : nullptr;
    TFloatPoint move{};
    if (keyFrame && LocalMove(object, pull, move)) MoveKeyFrame(keyFrame, move);
  }
  return moved;
}

}  // namespace tamrel
