// Parametric curves cut into linear pieces by adaptive subdivision, so that
// y at a given x can be read with a cursor walk and one multiply-add; and the
// direct solve of y at x by bisection for curves used only once.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/SysObj.h"
#include "core/calc/kxFloatTypes.h"

namespace tamrel {

class TList;

// One linear piece of a separated curve, from (X0, Y0) over [X0, X1].
class TKusochek : public TRefObject {
public:
  double ValueAt(double x) const noexcept { return (x - X0) * Slope + Y0; }

  double X0 = 0;
  double X1 = 0;
  double Slope = 0;  // computed in single precision
  double Y0 = 0;
};

// A parametric curve t -> (x, y) that can be separated into pieces.
class TCurveSeparator : public TRefObject {
public:
  TCurveSeparator();
  // Releases every piece and the list.
  void Cleanup() override;

  virtual TFloatPoint PointAt(double t) const = 0;

  // Replaces the pieces by those of [t0, t1]. The tolerance is a squared
  // distance: 1e-6 lets the curve leave its chord by about 0.001.
  void Separate(double t0, double t1, double tolerance);
  // The y of the piece covering x (the first or last piece extended beyond
  // the covered range); x itself when there are no pieces. Lookups may run
  // on several threads: the cursor is only a starting hint.
  double ValueAt(double x) const;
  // The y at x by bisection, without building pieces.
  double SolveYForX(double t0, double t1, double x, double tolerance) const;

  int32_t PieceCount() const noexcept;
  // Nil outside 0..PieceCount-1.
  TKusochek* PieceAt(int32_t index) const noexcept;
  // Index of the piece used last.
  int32_t Cursor() const noexcept { return fCursor.load(std::memory_order_relaxed); }

protected:
  ~TCurveSeparator() override;

private:
  void SeparateRange(double a0, double a1, double tolerance, int depth);
  const TKusochek* FindPiece(double x) const;

  TRef<TList> fPieces;  // of TKusochek, in increasing t; made by the first Separate
  mutable std::atomic<int32_t> fCursor{0};
};

// The four control points of a cubic Bezier, as a value.
struct TCubicBezierPoints {
  TFloatPoint P0{0, 0};
  TFloatPoint P1{0, 0};
  TFloatPoint P2{0, 0};
  TFloatPoint P3{0, 0};

  // Each coordinate through CubicBezierPoint, rounded to single.
  TFloatPoint PointAt(double t) const noexcept;
};

// SolveYForX of a Bezier given by value: needs no object, so any number of
// threads can solve their own curves at once.
double SolveCubicBezierYForX(const TCubicBezierPoints& curve, double t0, double t1, double x, double tolerance);

class TCubicBezier : public TCurveSeparator, public TCubicBezierPoints {
public:
  TCubicBezier() = default;
  explicit TCubicBezier(const TCubicBezierPoints& points) : TCubicBezierPoints(points) {}
  TFloatPoint PointAt(double t) const override { return TCubicBezierPoints::PointAt(t); }
};

// A damped oscillation: x = t, y = 2^(10u) cos(20 pi Frequency 0.333333 (1 - t)),
// u = -t from the start (largest swing at t = 0), t - 1 otherwise (at t = 1).
class TOscillations : public TCurveSeparator {
public:
  TOscillations(bool fromStart, double frequency) : FromStart(fromStart), Frequency(frequency) {}
  TFloatPoint PointAt(double t) const override;

  bool FromStart;
  double Frequency;
};

}  // namespace tamrel
