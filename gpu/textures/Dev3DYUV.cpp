#include "gpu/textures/Dev3DYUV.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/containers/kxBitUtils.h"
#include "core/threads/kxMonitors.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

// --- TYUVLockTexture ---

TYUVLockTexture::TYUVLockTexture(T3DScreen* screen, int32_t width, int32_t height, uint8_t kind)
    : TCustomTexture(screen) {
  SetSize(width, height);
  SetKind(kind);
  // Both settings drop the content flag; a plane's content is whatever was
  // last locked into it, valid from the start.
  SetContentValid(true);
}

void TYUVLockTexture::ReleaseDeviceObject() {
  if (!fOwner) {
    TCustomTexture::ReleaseDeviceObject();
    return;
  }
  TMonitorGuard guard(*fOwner);
  bool had = DeviceTexture() != nullptr;
  TCustomTexture::ReleaseDeviceObject();
  if (had) fOwner->Lost = true;
}

T3DTexture* TYUVLockTexture::GetDeviceTexture() {
  if (!fOwner) return TCustomTexture::GetDeviceTexture();
  TMonitorGuard guard(*fOwner);
  T3DTexture* texture = TCustomTexture::GetDeviceTexture();
  // The surface is made here, on the drawing thread, never by a writer's lock.
  if (texture) texture->GetSurface(0);
  return texture;
}

// --- T3DYUV ---

int32_t PaddedFrameSide(int32_t size) noexcept {
  if (size <= 0) return 0;
  auto power = static_cast<int64_t>(CeilPowerOfTwo(static_cast<uint32_t>(size)));
  return static_cast<int32_t>(std::min<int64_t>(int64_t{size} + 8, power));
}

namespace {

bool PlanarFramesSupported(T3DScreen* screen) {
  T3DEngine* engine = Device3DInfo();
  if (!engine || !screen) return false;
  return engine->ShaderSupportLevel(screen->Adapter(), screen) != 0 &&
         engine->SupportsShaderPaths(screen->Adapter(), screen);
}

}  // namespace

T3DYUV::T3DYUV(T3DScreen* screen, int32_t width, int32_t height, bool rgba, bool deep) : TYUVImage(width, height) {
  IsBGRA = rgba;
  IsDeep = deep;
  fPadded = {PaddedFrameSide(width), PaddedFrameSide(height)};
  if (!rgba && PlanarFramesSupported(screen)) {
    // The chroma planes hold (n + 1) / 2 samples, as the frame writer copies them.
    // The programs read all three planes at one normalised coordinate, so
    // the chroma allocation must be half the luma one. Each plane is
    // allocated at what a lock covers, luma sides even: padded to powers of
    // two, a decoder's frames in flight would hold twice the memory.
    const auto even = [](int32_t n) { return n + n % 2; };
    const TPoint luma{even(fPadded.X), even(fPadded.Y)}, chroma{luma.X / 2, luma.Y / 2};
    const TPoint sizes[3] = {{width, height}, {ChromaWidth(), ChromaHeight()}, {ChromaWidth(), ChromaHeight()}};
    for (int32_t i = 0; i < 3; ++i) {
      TPoint s = sizes[i];
      TRef<TYUVLockTexture> plane;
      if (deep)
        plane = MakeRef<T16BitTexture>(screen, s.X, s.Y);
      else
        plane = MakeRef<TVideoTexture>(screen, s.X, s.Y);
      plane->SetExactAllocation(true, i == 0 ? luma : chroma);
      fTextures[static_cast<std::size_t>(i)] = std::move(plane);
    }
  } else if (rgba) {
    fTextures[fc_alpha] = MakeRef<TRGBATexture>(screen, width, height);
  } else {
    IsGray = true;
    fTextures[fc_gray] = MakeRef<TGrayScaleTexture>(screen, width, height);
  }
  for (TRef<TYUVLockTexture>& texture : fTextures) {
    if (!texture) continue;
    texture->SetOwner(this);
    texture->GetDeviceTexture();  // made now: the writer's threads never make one
  }
}

void T3DYUV::Cleanup() {
  if (OnRelease) OnRelease(this);
  ReleaseTextures();
  TYUVImage::Cleanup();
}

TPoint T3DYUV::ContentSize(TFrameComponent component) const noexcept {
  if (component == fc_u || component == fc_v) return {ChromaWidth(), ChromaHeight()};
  return {Width, Height};
}

TPoint T3DYUV::LockSize(TFrameComponent component) const noexcept {
  if (component != fc_u && component != fc_v) return fPadded;
  // Never narrower than the chroma picture (a frame 1 texel wide pads to 1).
  return {std::max(fPadded.X / 2, ChromaWidth()), std::max(fPadded.Y / 2, ChromaHeight())};
}

TYUVLockTexture* T3DYUV::PlaneTexture(TFrameComponent component) const noexcept {
  return ValidPlane(component) ? fTextures[static_cast<std::size_t>(component)].Get() : nullptr;
}

TBitmap* T3DYUV::LockPlane(TFrameComponent component) {
  TMonitorGuard guard(*this);
  TYUVLockTexture* texture = PlaneTexture(component);
  if (fClosed || !texture) return nullptr;
  TPlaneLock& lock = fLocks[static_cast<std::size_t>(component)];
  if (lock.Bitmap) return nullptr;
  T3DTexture* device = texture->DeviceTexture();
  T3DSurface* surface = device ? device->GetSurface(0) : nullptr;
  if (!surface) return nullptr;
  TPoint size = LockSize(component);
  TRef<TBitmap> bitmap = surface->Lock({0, 0, size.X, size.Y}, 0);
  if (!bitmap) return nullptr;
  lock.Bitmap = std::move(bitmap);
  lock.Surface = TRef<T3DSurface>::Share(surface);
  ++fLockCount;
  return lock.Bitmap.Get();
}

bool T3DYUV::UnlockPlane(TFrameComponent component, TBitmap* plane) {
  TMonitorGuard guard(*this);
  if (fClosed || !ValidPlane(component)) return false;
  TPlaneLock& lock = fLocks[static_cast<std::size_t>(component)];
  if (!lock.Bitmap || plane != lock.Bitmap.Get()) return false;
  if (!IsDeep && component <= fc_v) FillPlaneEdges(plane, ContentSize(component));
  // The lock ends even when the write-back fails, or closing would wait forever.
  TPlaneLock ended = std::exchange(lock, {});
  --fLockCount;
  return ended.Surface->Unlock(std::move(ended.Bitmap));
}

void T3DYUV::Commit() {
  TMonitorGuard guard(*this);
  if (!fClosed) CommitWritten();
}

bool T3DYUV::CommitFrame(const std::array<TPlaneRows, 3>& planes) {
  TMonitorGuard guard(*this);
  if (fClosed || IsDeep || fLockCount > 0) return false;
  const TFrameComponent components[3] = {fc_y, fc_u, fc_v};
  for (std::size_t i = 0; i < planes.size(); ++i) {
    const TFrameComponent component = components[i];
    TYUVLockTexture* texture = PlaneTexture(component);
    T3DTexture* device = texture ? texture->DeviceTexture() : nullptr;
    T3DSurface* surface = device ? device->GetSurface(0) : nullptr;
    const TPoint content = ContentSize(component), lock = LockSize(component);
    if (!surface || planes[i].Size.X != content.X || planes[i].Size.Y != content.Y) return false;
    // A plane refused after others were written is no harm: the caller's
    // copy through the locks covers them.
    if (!surface->WriteRows({0, 0, lock.X, lock.Y}, planes[i])) return false;
  }
  CommitWritten();
  return true;
}

void T3DYUV::CommitWritten() {
  for (TRef<TYUVLockTexture>& texture : fTextures)
    if (texture)
      if (T3DTexture* device = texture->DeviceTexture()) device->GetInfo();
  ++fCommits;
}

void T3DYUV::WaitUntilUnlocked() {
  // Every unlock enters the monitor, which wakes this waiter to look again.
  while (fLockCount > 0) Wait();
}

void T3DYUV::SetClosed(bool closed) {
  TMonitorGuard guard(*this);
  if (closed == fClosed) return;
  WaitUntilUnlocked();
  fClosed = closed;
  if (closed) DropPendingWrites();
}

void T3DYUV::DropPendingWrites() {
  for (TRef<TYUVLockTexture>& texture : fTextures)
    if (texture)
      if (T3DTexture* device = texture->DeviceTexture()) device->DropPendingWrites();
}

void T3DYUV::ReleaseTextures() {
  TMonitorGuard guard(*this);
  WaitUntilUnlocked();
  // The device textures may outlive the planes (another holder, or a
  // release handed to the drawing thread): their frame memory goes now.
  DropPendingWrites();
  for (TRef<TYUVLockTexture>& texture : fTextures) {
    if (!texture) continue;
    // Dropping on purpose loses no frame.
    texture->SetOwner(nullptr);
    texture.Reset();
  }
  OnRelease = {};
}

void FillPlaneEdges(TBitmap* plane, TPoint content) {
  auto* rows = dynamic_cast<TSysBitmap*>(plane);
  if (!rows || rows->BytesPerPixel() != 1) return;
  const int32_t w = std::min(content.X, rows->Width()), h = std::min(content.Y, rows->Height());
  if (w < 1 || h < 1) return;
  const int32_t width = rows->Width();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = rows->Row(y);
    std::memset(row + w, row[w - 1], static_cast<std::size_t>(width - w));
  }
  const uint8_t* last = rows->Row(h - 1);
  for (int32_t y = h; y < rows->Height(); ++y) std::memcpy(rows->Row(y), last, static_cast<std::size_t>(width));
}

}  // namespace tamrel
