// A tile controller that records what filters draw through it: every batch
// of every tile (the multi-tile's pieces arrive at the cells' tiles as the
// real one hands them on) with its flags and triangles, for geometry tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/transitions/kxTriController.h"

namespace tamrel {

struct TRecordedTriangle {
  enum TKind { kAlpha, kColour, kTex, kColour3D, kTex3D } Kind;
  std::array<TValuePoint, 3> Source;  // the alpha points, the colour points, or the texture points
  std::array<T3DPoint, 3> Target;     // the drawn positions of the texture and 3D kinds
  std::array<uint32_t, 3> Colours{};
};

struct TRecordedBatch {
  TPoint Index;
  bool Textured, Shaded;
  std::vector<TRecordedTriangle> Triangles;
};

class TRecordingController;

class TRecordingTile : public TEffTile {
 public:
  TRecordingTile(TRecordingController* controller, TPoint topLeft, TPoint bottomRight, TPoint index);

  void BeginDraw(bool textured, bool shaded) override;
  void AddTriangle(std::span<const TValuePoint, 3> points) override {
    Add({TRecordedTriangle::kAlpha, {points[0], points[1], points[2]}, Flat(points)});
  }
  void DrawColourTriangle(std::span<const TValuePoint, 3> points, std::span<const uint32_t, 3> colours) override {
    Add({TRecordedTriangle::kColour, {points[0], points[1], points[2]}, Flat(points), {colours[0], colours[1], colours[2]}});
  }
  void DrawTexTriangle(std::span<const TValuePoint, 3> source, std::span<const TValuePoint, 3> target) override {
    Add({TRecordedTriangle::kTex, {source[0], source[1], source[2]}, Flat(target)});
  }
  void DrawColourTriangle3D(std::span<const T3DPoint, 3> points, std::span<const uint32_t, 3> colours) override {
    Add({TRecordedTriangle::kColour3D, {}, {points[0], points[1], points[2]}, {colours[0], colours[1], colours[2]}});
  }
  void DrawTexTriangle3D(std::span<const TValuePoint, 3> source, std::span<const T3DPoint, 3> target) override {
    Add({TRecordedTriangle::kTex3D, {source[0], source[1], source[2]}, {target[0], target[1], target[2]}});
  }
  void EndDraw() override { fOpen = false; }

 private:
  static std::array<T3DPoint, 3> Flat(std::span<const TValuePoint, 3> p) {
    return {T3DPoint{p[0].X, p[0].Y, 0}, {p[1].X, p[1].Y, 0}, {p[2].X, p[2].Y, 0}};
  }
  void Add(const TRecordedTriangle& triangle);

  TRecordingController* fRecorder;
  bool fOpen = false;
};

class TRecordingController : public TEffController {
 public:
  // A grid of one cell over area unless SetGrid changes it.
  explicit TRecordingController(TRect area, TRect bounds) : Bounds(bounds) {
    const float xs[] = {static_cast<float>(area.Left), static_cast<float>(area.Right)};
    const float ys[] = {static_cast<float>(area.Top), static_cast<float>(area.Bottom)};
    SetGrid(xs, 1, ys, 1);
  }
  explicit TRecordingController(TRect area) : TRecordingController(area, area) {}

  TRef<TEffTile> CreateTile(TPoint topLeft, TPoint bottomRight, TPoint index) override {
    return MakeRef<TRecordingTile>(this, topLeft, bottomRight, index);
  }
  TRect GetBounds() override { return Bounds; }

  // Every triangle of the given kind over all batches, in drawing order.
  std::vector<TRecordedTriangle> Triangles(TRecordedTriangle::TKind kind) const {
    std::vector<TRecordedTriangle> out;
    for (const TRecordedBatch& batch : Batches)
      for (const TRecordedTriangle& t : batch.Triangles)
        if (t.Kind == kind) out.push_back(t);
    return out;
  }

  TRect Bounds;
  std::vector<TRecordedBatch> Batches;
  // Triangles outside a batch (a fault of the filter).
  int32_t Stray = 0;
};

inline TRecordingTile::TRecordingTile(TRecordingController* controller, TPoint topLeft, TPoint bottomRight,
                                      TPoint index)
    : TEffTile(controller, topLeft, bottomRight, index), fRecorder(controller) {}

inline void TRecordingTile::BeginDraw(bool textured, bool shaded) {
  fRecorder->Batches.push_back({Index(), textured, shaded, {}});
  fOpen = true;
}

inline void TRecordingTile::Add(const TRecordedTriangle& triangle) {
  if (!fOpen) {
    ++fRecorder->Stray;
    return;
  }
  fRecorder->Batches.back().Triangles.push_back(triangle);
}

}  // namespace tamrel
