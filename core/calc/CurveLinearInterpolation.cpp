#include "core/calc/CurveLinearInterpolation.h"

#include <cmath>

#include "core/calc/CubicBezierPoint.h"
#include "core/containers/kxLists.h"

namespace tamrel {

namespace {

// Deeper than any sane easing curve needs (control values up to about 1e6
// separate within 16 levels at tolerance 1e-6); it bounds the pieces of a
// curve with absurd control values to 65536 instead of exhausting memory.
constexpr int kMaxSeparationDepth = 16;

// A span [a0, a1] is flat when the curve stays within the tolerance
// (a squared distance) of the chord A-B at the quarter points. A and B are
// handed back for the caller's piece or chord. Differences and squares are
// single precision; a NaN distance counts as flat.
template <class TPointAt>
bool IsSpanFlat(const TPointAt& pointAt, double a0, double a1, double tolerance, TFloatPoint& a, TFloatPoint& b) {
  a = pointAt(a0);
  b = pointAt(a1);
  auto chordDistance2 = [&](double t, double s) {
    const TFloatPoint p = pointAt(t);
    const auto cx = static_cast<float>(a.X + (static_cast<double>(b.X) - a.X) * s);
    const auto cy = static_cast<float>(a.Y + (static_cast<double>(b.Y) - a.Y) * s);
    const float dx = p.X - cx;
    const float dy = p.Y - cy;
    return dx * dx + dy * dy;
  };
  return !(chordDistance2((a0 + a1) / 2, 0.5) > tolerance) &&
         !(chordDistance2(0.75 * a0 + 0.25 * a1, 0.25) > tolerance) &&
         !(chordDistance2(0.25 * a0 + 0.75 * a1, 0.75) > tolerance);
}

// Bisects toward x until the span is flat and answers the chord's y at x.
// Ends for every input: the span shrinks until its points coincide.
template <class TPointAt>
double SolveYForXOf(const TPointAt& pointAt, double a0, double a1, double x, double tolerance) {
  for (;;) {
    TFloatPoint a, b;
    if (IsSpanFlat(pointAt, a0, a1, tolerance, a, b))
      return a.Y + (static_cast<double>(b.Y) - a.Y) * (x - a.X) / (static_cast<double>(b.X) - a.X);
    const double middle = (a0 + a1) / 2;
    if (x > pointAt(middle).X) a0 = middle;
    else a1 = middle;
  }
}

}  // namespace

// --- TCurveSeparator -------------------------------------------------------

TCurveSeparator::TCurveSeparator() = default;
TCurveSeparator::~TCurveSeparator() = default;

void TCurveSeparator::Cleanup() {
  if (fPieces) fPieces->ReleaseAll();
  fPieces.Reset();
  TRefObject::Cleanup();
}

void TCurveSeparator::Separate(double t0, double t1, double tolerance) {
  if (fPieces) fPieces->ReleaseAll();
  else fPieces = MakeRef<TList>();
  SeparateRange(t0, t1, tolerance, 0);
}

void TCurveSeparator::SeparateRange(double a0, double a1, double tolerance, int depth) {
  TFloatPoint a, b;
  const auto pointAt = [this](double t) { return PointAt(t); };
  if (IsSpanFlat(pointAt, a0, a1, tolerance, a, b) || depth >= kMaxSeparationDepth) {
    TRef<TKusochek> piece = MakeRef<TKusochek>();
    piece->X0 = a.X;
    piece->X1 = b.X;
    piece->Slope = (b.Y - a.Y) / (b.X - a.X);
    piece->Y0 = a.Y;
    if (fPieces->Append(piece.Get()) >= 0) piece.Detach();
    return;
  }
  const double middle = (a0 + a1) / 2;
  SeparateRange(a0, middle, tolerance, depth + 1);
  SeparateRange(middle, a1, tolerance, depth + 1);
}

int32_t TCurveSeparator::PieceCount() const noexcept { return fPieces ? fPieces->Count() : 0; }

TKusochek* TCurveSeparator::PieceAt(int32_t index) const noexcept {
  return fPieces ? static_cast<TKusochek*>(fPieces->ItemAt(index)) : nullptr;
}

const TKusochek* TCurveSeparator::FindPiece(double x) const {
  const int32_t count = PieceCount();
  if (count == 0) return nullptr;
  // Each lookup walks from its own copy of the cursor; the shared value is
  // only a hint, so concurrent lookups cannot disturb each other's result.
  int32_t cursor = fCursor.load(std::memory_order_relaxed);
  if (cursor >= count) cursor = count - 1;
  if (cursor < 0) cursor = 0;
  const TKusochek* piece = PieceAt(cursor);
  if (!(x < piece->X0)) {
    while (x > piece->X1 && cursor + 1 < count) piece = PieceAt(++cursor);
  } else {
    while (cursor > 0 && piece->X0 > x) piece = PieceAt(--cursor);
  }
  fCursor.store(cursor, std::memory_order_relaxed);
  return piece;
}

double TCurveSeparator::ValueAt(double x) const {
  const TKusochek* piece = FindPiece(x);
  return piece ? piece->ValueAt(x) : x;
}

double TCurveSeparator::SolveYForX(double t0, double t1, double x, double tolerance) const {
  return SolveYForXOf([this](double t) { return PointAt(t); }, t0, t1, x, tolerance);
}

// --- Curves ----------------------------------------------------------------

TFloatPoint TCubicBezierPoints::PointAt(double t) const noexcept {
  return {static_cast<float>(CubicBezierPoint(P0.X, P1.X, P2.X, P3.X, t)),
          static_cast<float>(CubicBezierPoint(P0.Y, P1.Y, P2.Y, P3.Y, t))};
}

double SolveCubicBezierYForX(const TCubicBezierPoints& curve, double t0, double t1, double x, double tolerance) {
  return SolveYForXOf([&curve](double t) { return curve.PointAt(t); }, t0, t1, x, tolerance);
}

TFloatPoint TOscillations::PointAt(double t) const {
  constexpr long double kPi = 3.141592653589793238462643383279502884L;
  const long double u = FromStart ? -t : t - 1;
  const long double y = std::exp2(10 * u) * std::cos(20 * kPi * Frequency * 0.333333L * (1 - static_cast<long double>(t)));
  return {static_cast<float>(t), static_cast<float>(y)};
}

}  // namespace tamrel
