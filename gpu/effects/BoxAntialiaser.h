// Coloured boxes with smooth edges: a box is drawn as a white picture
// through the soft-edge quad mesh, tinted by its corner colours, so boxes
// and pictures share one edge treatment. One per screen; drawing thread.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/SysObj.h"
#include "core/calc/kxFloatTypes.h"
#include "gpu/screen/DeviceObjects.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

class T3DScreen;

// A texture filled from a bitmap it does not own.
class TBoxAntiTexture : public TCustomTexture {
 public:
  using TCustomTexture::TCustomTexture;
  void SetSource(TSysBitmap* source) noexcept { fSource = source; }
  void LoadContent(TBitmap* level0) override;

 private:
  TSysBitmap* fSource = nullptr;  // owned by the antialiaser
};

class TBoxAntialiaser : public TRefObject {
 public:
  static constexpr int32_t kTextureSize = 256;

  // Makes the white bitmap and uploads it at once.
  explicit TBoxAntialiaser(T3DScreen* screen);
  void Cleanup() override;

  // Colours: top-left, top-right, bottom-left, bottom-right. Edge flags:
  // 1 left, 2 top, 4 right, 8 bottom get a soft fringe. The axes give the
  // box's sides in 3-D (their lengths are its size).
  void DrawBox(const std::array<uint32_t, 4>& colors, uint32_t edgeFlags, T3DPoint origin, TFloatPoint centre,
               float distance, T3DVector axisX, T3DVector axisY);

  TBoxAntiTexture* Texture() const noexcept { return fTexture.Get(); }

 private:
  T3DScreen* fScreen;  // not referenced
  TRef<TSysBitmap> fBitmap;
  TRef<TBoxAntiTexture> fTexture;
};

}  // namespace tamrel
