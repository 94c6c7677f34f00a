// The frame image that video frames are copied into: three planes (Y and the
// half-size chroma planes U and V), one gray plane, or one 32-bit BGRA plane.
// The planes belong to the descendants (memory bitmaps, GPU textures); every
// image is also a re-entrant lock, held while a frame is written or drawn.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/threads/kxMonitors.h"

namespace tamrel {

class TBitmap;

// The planes of a TYUVImage.
enum TFrameComponent : int32_t { fc_y, fc_u, fc_v, fc_gray, fc_alpha };

class TYUVImage : public TMonitor {
public:
  TYUVImage(int32_t width, int32_t height) : Width(width), Height(height) {}

  // The bitmap of one plane, ready to be written; nil when the image has no
  // such plane. Every locked plane goes back through UnlockPlane.
  virtual TBitmap* LockPlane(TFrameComponent component) = 0;
  virtual bool UnlockPlane(TFrameComponent component, TBitmap* plane) = 0;
  // Called once after a whole frame has been written into the planes.
  virtual void Commit() = 0;

  // The chroma planes' size: half the image's, rounded up.
  int32_t ChromaWidth() const { return (Width + 1) / 2; }
  int32_t ChromaHeight() const { return (Height + 1) / 2; }

  bool IsBGRA = false;  // one BGRA plane, addressed as fc_alpha
  bool IsGray = false;  // one gray plane, addressed as fc_gray
  bool IsDeep = false;  // Y, U and V hold 16 bits per sample
  // Set when the copy of the frame on the GPU was dropped: the writer then
  // treats its frame as missing, writes it again and clears the flag.
  std::atomic<bool> Lost{false};
  int32_t Width;
  int32_t Height;
};

}  // namespace tamrel
