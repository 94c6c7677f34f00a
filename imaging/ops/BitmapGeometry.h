// Geometry of system bitmaps: halving with a smoothing kernel,
// nearest-neighbour resizing, vertical flips and rotations by 180 and 90
// degrees. One function per pixel depth; the caller picks the one that
// fits (the depth is not tested). The source comes first. Functions that
// loop over rows report progress through the bitmap's OnProgress and stop
// at once, leaving the rows done, when it answers false.
#pragma once

#include <cstdint>

namespace tamrel {

class TBitmap;
class TSysBitmap;

// The progress protocol of the row loops: before a unit of work (as a rule
// a row) the fraction done is reported through the bitmap's OnProgress; the
// fraction starts at 0 and grows by a fixed step added to a single-precision
// accumulator, so the float sum's rounding is part of what callers see.
class TRowProgress {
public:
  TRowProgress(TBitmap* bitmap, float step);
  // Reports the fraction, then advances it by one step; the answer.
  bool Next();
  // Reports the fraction without advancing.
  bool Report();
  void Skip(int32_t steps);
  // The final report of 1.0 (its answer is not used).
  void Finish();

private:
  TBitmap* fBitmap;
  float fStep;
  float fFraction = 0.0f;
};

// A bitmap whose pixels are the given number of bytes. Every operation
// here checks its bitmaps with it and does nothing for another width, so a
// wrong choice of function never reads or writes past a row.
bool IsBitmapOfPixelBytes(const TSysBitmap* bitmap, int32_t bytes);

// Destination usually ((Sw + 1) div 2, (Sh + 1) div 2); each destination
// pixel is the 1-2-1 kernel in both directions centred on source pixel
// (2x, 2y), edges clamped. Progress on the source; 1.0 after a full run.
void HalveBitmap8(TSysBitmap* src, TSysBitmap* dst);
void HalveBitmap24(TSysBitmap* src, TSysBitmap* dst);
void HalveBitmap32(TSysBitmap* src, TSysBitmap* dst);

// Fills the whole destination by nearest-neighbour sampling in 16.16 fixed
// point; progress on the source, no final report.
void ResizeNearest24(TSysBitmap* src, TSysBitmap* dst);
void ResizeNearest32(TSysBitmap* src, TSysBitmap* dst);

// Upside down in place; no progress.
void FlipVertical24(TSysBitmap* bitmap);
void FlipVertical32(TSysBitmap* bitmap);

// 180 degrees in place; progress on the bitmap, and 1.0 at the end even
// after a cancel.
void Rotate180Bitmap24(TSysBitmap* bitmap);
void Rotate180Bitmap32(TSysBitmap* bitmap);

// 90 degrees clockwise (Right) or counter-clockwise (Left) into a
// destination of the source's height by the source's width; progress on the
// source, and 1.0 at the end even after a cancel.
void RotateRightBitmap24(TSysBitmap* src, TSysBitmap* dst);
void RotateRightBitmap32(TSysBitmap* src, TSysBitmap* dst);
void RotateLeftBitmap24(TSysBitmap* src, TSysBitmap* dst);
void RotateLeftBitmap32(TSysBitmap* src, TSysBitmap* dst);

}  // namespace tamrel
