/*
 * Builds identity colour tables and puts a key frame's filtered table on the GPU; it also caches
 * colour-conversion cubes. GetTexture makes the device texture lazily. It creates the texture,
 * locks its surface, has Fill write a source table or an identity table and run the filter chain
 * over it, reverses the rows of a volume, then unlocks. A release handler drops the texture on
 * device loss, so the next GetTexture builds it again. GetColorGradeLUT keeps four slots under one
 * lock, each answering while the profile name it was made for still matches.
 */
#include "slides/generators/ColorGradeTexture.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "gpu/device/Device3D.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/generators/ObjectFilters.h"

namespace tamrel {

// --- Tables ---

void FillIdentityCube24(TSysBitmap* bitmap) { FillColorLattice(bitmap); }

// Steps are computed once; entry (r, g, b) goes to column r of row b * 32 + g, so (r 1, g 0, b 2)
// lands at column 1 of row 64. Fields are listed blue, green, red, alpha, the 32-bit BGRA order.
void FillIdentityCube32(TSysBitmap* bitmap) {
  uint8_t steps[kCubeSteps];
  for (int32_t i = 0; i < kCubeSteps; ++i) steps[i] = LatticeValue(i);
  for (int32_t b = 0; b < kCubeSteps; ++b)
    for (int32_t g = 0; g < kCubeSteps; ++g) {
      TFColorA* row = bitmap->Row32(b * kCubeSteps + g);
      for (int32_t r = 0; r < kCubeSteps; ++r) row[r] = {steps[b], steps[g], steps[r], 255};
    }
}

// Each channel byte gets the lattice value of its step added with wrap-around. A stored blue of
// 250 at b = 2 (lattice 16) becomes 266 mod 256 = 10.
void AddIdentityCube24(TSysBitmap* bitmap) {
  for (int32_t b = 0; b < kCubeSteps; ++b)
    for (int32_t g = 0; g < kCubeSteps; ++g) {
      TFColor* row = bitmap->Row24(b * kCubeSteps + g);
      for (int32_t r = 0; r < kCubeSteps; ++r) {
        row[r].B = static_cast<uint8_t>(row[r].B + LatticeValue(b));
        row[r].G = static_cast<uint8_t>(row[r].G + LatticeValue(g));
        row[r].R = static_cast<uint8_t>(row[r].R + LatticeValue(r));
      }
    }
}

// Only the first 256 columns are written, so a wider bitmap keeps whatever lies beyond. x stays
// below 256 and fits a byte; every row gets the same ramp.
void FillGreyRamp(TSysBitmap* bitmap) {
  const int32_t width = std::min(bitmap->Width(), kRampWidth);
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < width; ++x) {
      const auto v = static_cast<uint8_t>(x);
      row[x] = {v, v, v, 255};
    }
  }
}

// --- TCustomColorGradeTexture ---

namespace {

// The programs read a cube at (r, 1 - g, 1 - b): entry (r, g, b) belongs in
// the volume's row 31 - g of slice 31 - b, so the table goes in last row
// first.
void ReverseRows(TSysBitmap* table) {
  // Rows are swapped in pairs from both ends. A 1024-row cube takes 512 swaps, and an odd middle
  // row stays where it is.
  const size_t rowBytes = static_cast<size_t>(table->Width()) * 4;
  std::vector<uint8_t> swap(rowBytes);
  for (int32_t top = 0, bottom = table->Height() - 1; top < bottom; ++top, --bottom) {
    std::memcpy(swap.data(), table->Row(top), rowBytes);
    std::memcpy(table->Row(top), table->Row(bottom), rowBytes);
    std::memcpy(table->Row(bottom), swap.data(), rowBytes);
  }
}

}  // namespace

// Any mode other than volume is treated as the ramp.
TCustomColorGradeTexture::TCustomColorGradeTexture(T3DScreen* screen, uint8_t mode)
    : TCustomColoringTexture(screen), fMode(mode == kModeVolume ? kModeVolume : kModeRamp) {}

void TCustomColorGradeTexture::Cleanup() {
  TCustomColoringTexture::Cleanup();
  fSource.Reset();
}

// The handler is cleared before the reference goes, so a texture released later no longer calls
// back into this object.
void TCustomColorGradeTexture::ReleaseDeviceObject() {
  if (auto* texture = static_cast<T3DTexture*>(fDeviceObject.Get())) texture->OnRelease = {};
  fDeviceObject.Reset();
}

// Only the texture currently held is dropped; a release notice for an older one is ignored.
void TCustomColorGradeTexture::OnDeviceRelease(T3DTexture* texture) {
  if (texture == fDeviceObject.Get()) ReleaseDeviceObject();
}

// If the screen is not ready the rebuild yields nil, and the next GetTexture tries again.
void TCustomColorGradeTexture::SetFilters(TKeyFrameLink* chain) {
  fFilters = chain;
  ReleaseDeviceObject();
  GetTexture();
}

void TCustomColorGradeTexture::SetSource(TBitmap* source) { fSource = TRef<TBitmap>::Share(source); }

// A table with a pixel format other than 4 bytes per pixel is refused. Each row starts opaque
// black and gets up to the source's width from source row min(y, last). A 16 x 8 source in a 256 x
// 16 ramp repeats its row 7 in rows 8..15 and leaves columns 16..255 black.
bool TCustomColorGradeTexture::Fill(TSysBitmap* table) {
  if (table->PixelFormat() && table->BytesPerPixel() != 4) return false;
  const int32_t width = table->Width(), height = table->Height();
  if (fSource) {
    std::vector<TFColorA> row(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
      std::fill(row.begin(), row.end(), TFColorA{0, 0, 0, 255});
      fSource->ReadRow32(row, 0, 0, std::min(y, fSource->Height() - 1), std::min(width, fSource->Width()));
      std::memcpy(table->Row(y), row.data(), row.size() * sizeof(TFColorA));
    }
  } else if (fMode == kModeVolume) {
    FillIdentityCube32(table);
  } else {
    FillGreyRamp(table);
  }
  // The chain is given every row of a cube but a row count of 1 for a ramp.
  if (fFilters) ApplyFilterChain(fFilters, table->Rows(), width, fMode == kModeVolume ? height : 1);
  return true;
}

// On any failure nil is returned and the half-made texture is released. fDeviceObject stays empty,
// so a later call starts over.
T3DTexture* TCustomColorGradeTexture::GetTexture() {
  if (fDeviceObject || !Screen() || !Screen()->IsReady()) return static_cast<T3DTexture*>(fDeviceObject.Get());
  T3DRenderer* renderer = Screen()->Renderer();
  TRef<T3DTexture> texture;
  if (fMode == kModeVolume) {
    texture = renderer->CreateVolumeTexture(kCubeSteps, kCubeSteps, kCubeSteps);
    auto* surface = texture ? dynamic_cast<TVolumeSurface*>(texture->GetSurface(0)) : nullptr;
    if (!surface) return nullptr;
    TRef<TBitmap> box = surface->LockBox(0, 0, 0, kCubeSteps, kCubeSteps, kCubeSteps);
    auto* table = dynamic_cast<TSysBitmap*>(box.Get());
    if (!table || !Fill(table)) return nullptr;
    ReverseRows(table);
    if (!surface->UnlockBox(std::move(box))) return nullptr;
  } else {
    const TPoint size{kRampWidth, kRampRows};
    texture = renderer->CreateTexture(0, size, {TextureAllocSize(size.X).Size, TextureAllocSize(size.Y).Size}, false);
    T3DSurface* surface = texture ? texture->GetSurface(0) : nullptr;
    if (!surface) return nullptr;
    TRef<TBitmap> area = surface->Lock({0, 0, size.X, size.Y}, 0);
    auto* table = dynamic_cast<TSysBitmap*>(area.Get());
    if (!table || !Fill(table) || !surface->Unlock(std::move(area))) return nullptr;
  }
  // Colours fall between the table's entries: they are read interpolated.
  texture->SetFilter(1);
  // After a device loss the handler drops the texture, so the next call rebuilds it from fSource
  // or the identity.
  texture->OnRelease = T3DTexture::TReleaseHandler::Bind<&TCustomColorGradeTexture::OnDeviceRelease>(this);
  fDeviceObject = std::move(texture);
  return static_cast<T3DTexture*>(fDeviceObject.Get());
}

// --- The colour-management cache ---

namespace {

// ProfileName is empty for a slot made without a profile.
struct TLutSlot {
  TRef<TSysBitmap> Bitmap;
  UString ProfileName;
  bool Identity = false;
};

// A plain static: usable whenever asked, whatever the start-up order.
std::mutex gLutLock;
// Indexed by whether flag is non-zero and whether space is non-zero.
TLutSlot gLutSlots[2][2];

}  // namespace

TRef<TSysBitmap> GetColorGradeLUT(int32_t flag, TColorProfile* profile, int32_t space) {
  bool identity = false;
  return GetColorGradeLUT(flag, profile, space, identity);
}

// The lock is held for the whole lookup and any build. Without colour management the profile is
// ignored; with it, nil means the output profile. A hit needs a bitmap and an equal profile name
// (empty when there is no profile).
TRef<TSysBitmap> GetColorGradeLUT(int32_t flag, TColorProfile* profile, int32_t space, bool& identity) {
  std::lock_guard guard(gLutLock);
  const bool managed = ColorManagementEnabled.load();
  if (!managed)
    profile = nullptr;
  else if (!profile)
    profile = GetOutputColorProfile();
  TLutSlot& slot = gLutSlots[flag != 0 ? 1 : 0][space != 0 ? 1 : 0];
  const UString name = profile ? profile->Name : UString();
  if (slot.Bitmap && slot.ProfileName == name) {
    identity = slot.Identity;
    return slot.Bitmap;
  }

  // The old table is dropped here, but callers holding it keep their own reference.
  slot.Bitmap.Reset();
  TRef<TSysBitmap> bitmap = NewSysBitmap(kCubeSteps, kCubeRows, FormatA8R8G8B8);
  FillIdentityCube32(bitmap.Get());
  UString madeFor;
  bool converted = false;
  // Unmanaged space 0 keeps the identity. Unmanaged flag 0 with space 1 converts BT.2020 to sRGB
  // but stores an empty name, matching the next unmanaged request. If no transform can be made the
  // cube stays the identity and is reported as one.
  if (managed || space != 0) {
    TColorProfile* destination = profile ? profile : ProfileSRGB;
    TColorProfile* source = flag == 0 && space == 1 ? ProfileBT2020G24 : ProfileSRGB;
    if (TRef<TColorTransform> transform = CreateColorTransform(source, destination)) {
      transform->Apply(bitmap.Get());
      converted = true;
    }
    madeFor = destination ? destination->Name : UString();
    // A slot made without a profile answers the next request without one.
    if (!profile) madeFor.clear();
  }
  slot.Bitmap = bitmap;
  slot.ProfileName = madeFor;
  slot.Identity = identity = !converted;
  return bitmap;
}

// Tables already handed out stay valid through their holders' references.
void FinalizeColorGradeTexture() {
  std::lock_guard guard(gLutLock);
  for (auto& row : gLutSlots)
    for (TLutSlot& slot : row) slot = TLutSlot();
}

}  // namespace tamrel
