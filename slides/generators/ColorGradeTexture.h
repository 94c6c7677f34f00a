// The lookup tables of colour work on slide objects and the GPU texture
// that holds one. Layouts (value of step n of 32: 8 n + n div 4):
// - colour cube: 32 x 1024, entry (r, g, b) at column r of row b * 32 + g,
//   in 32-bit BGRA or 24-bit form;
// - grey ramp: 32-bit BGRA, 256 wide, every row the entries 0..255.
// A key frame's filter chain runs over a table on the CPU (32 768 colours
// at most) and the GPU looks every pixel up in the result.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "gpu/screen/DeviceObjects.h"

namespace tamrel {

class TBitmap;
class TColorProfile;
class TKeyFrameLink;
class TSysBitmap;
class T3DTexture;

inline constexpr int32_t kCubeSteps = 32;
inline constexpr int32_t kCubeRows = kCubeSteps * kCubeSteps;
inline constexpr int32_t kRampWidth = 256;
inline constexpr int32_t kRampRows = 16;

// The identity tables. The 24-bit cube is FillColorLattice's.
void FillIdentityCube24(TSysBitmap* bitmap);
void FillIdentityCube32(TSysBitmap* bitmap);
void FillGreyRamp(TSysBitmap* bitmap);
// Adds the identity to every entry of a 24-bit cube (bytes wrap): a table
// of differences becomes a table.
void AddIdentityCube24(TSysBitmap* bitmap);

// A key frame's filtered table on the GPU. Mode 1: a 32 x 32 x 32 volume
// filled from a colour cube; mode 0: a 256 x 16 texture from a grey ramp.
// The device texture is made on demand and again after a device loss.
class TCustomColorGradeTexture : public TCustomColoringTexture {
public:
  enum : uint8_t { kModeRamp = 0, kModeVolume = 1 };

  TCustomColorGradeTexture(T3DScreen* screen, uint8_t mode);
  void Cleanup() override;
  void ReleaseDeviceObject() override;
  TRefObject* GetDeviceObject() override { return GetTexture(); }

  // Stores the chain (not held: the key frame keeps it), drops the device
  // texture and builds it again at once.
  void SetFilters(TKeyFrameLink* chain);
  // The table to start from instead of the identity; the texture holds a
  // reference, since it reads the table again after every device loss.
  void SetSource(TBitmap* source);
  // Nil while the screen is not ready.
  T3DTexture* GetTexture();

  uint8_t Mode() const noexcept { return fMode; }
  TBitmap* Source() const noexcept { return fSource.Get(); }
  TKeyFrameLink* Filters() const noexcept { return fFilters; }

private:
  void OnDeviceRelease(T3DTexture* texture);
  bool Fill(TSysBitmap* table);

  TRef<TBitmap> fSource;
  uint8_t fMode;
  TKeyFrameLink* fFilters = nullptr;
};

// A cached 32-bit colour cube that converts from the source space (flag 0
// and space 1: BT.2020 with gamma 2.4; otherwise sRGB) to the profile (nil:
// the output profile). Four slots under one lock; a slot is replaced when
// another profile asks. The caller gets its own reference, so a replaced
// table stays valid for whoever still uses it.
TRef<TSysBitmap> GetColorGradeLUT(int32_t flag, TColorProfile* profile, int32_t space);
// The same, telling whether the cube is the identity (no conversion applied).
TRef<TSysBitmap> GetColorGradeLUT(int32_t flag, TColorProfile* profile, int32_t space, bool& identity);

// Drops the cached tables.
void FinalizeColorGradeTexture();

}  // namespace tamrel
