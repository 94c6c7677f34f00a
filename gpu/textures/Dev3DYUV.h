// Video frames on the GPU: a T3DYUV is a frame image whose planes are
// textures of a screen. Decoder threads lock, write and unlock the planes
// under the image's monitor; the drawing thread draws them with one of the
// YUV programs, which convert to RGB in the fragment stage. Planes locked on
// a thread without the screen's GL context stage their pixels on the CPU;
// the drawing thread uploads them when it next binds the texture. A decoder
// may instead hand its frame's planes over by reference (CommitFrame): they
// upload from the decoder's memory, which the textures hold until then.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "gpu/screen/DeviceObjects.h"
#include "imaging/bitmaps/kxYUVImage.h"

namespace tamrel {

class T3DYUV;
class T3DSurface;

// A plane of a frame image. Its content comes only from locking; a texture
// the device drops marks its image lost, so the frame is written again.
class TYUVLockTexture : public TCustomTexture {
 public:
  TYUVLockTexture(T3DScreen* screen, int32_t width, int32_t height, uint8_t kind);

  // Both under the owner's monitor, which guards the device texture against
  // the decoder threads' locks.
  void ReleaseDeviceObject() override;
  T3DTexture* GetDeviceTexture() override;
  void LoadContent(TBitmap*) override {}
  void RestoreContent() override { SetContentValid(true); }

  T3DYUV* Owner() const noexcept { return fOwner; }
  void SetOwner(T3DYUV* owner) noexcept { fOwner = owner; }

 private:
  T3DYUV* fOwner = nullptr;  // not referenced: the image owns its planes
};

// Y, U and V of 8-bit video: one 8-bit channel.
class TVideoTexture : public TYUVLockTexture {
 public:
  static constexpr uint8_t kKind = 4;
  TVideoTexture(T3DScreen* screen, int32_t width, int32_t height) : TYUVLockTexture(screen, width, height, kKind) {}
};

// Y, U and V of deep video: one 16-bit channel.
class T16BitTexture : public TYUVLockTexture {
 public:
  static constexpr uint8_t kKind = 9;
  T16BitTexture(T3DScreen* screen, int32_t width, int32_t height) : TYUVLockTexture(screen, width, height, kKind) {}
};

// Frames delivered as 32-bit colour.
class TRGBATexture : public TYUVLockTexture {
 public:
  static constexpr uint8_t kKind = 0;
  TRGBATexture(T3DScreen* screen, int32_t width, int32_t height) : TYUVLockTexture(screen, width, height, kKind) {}
};

// The one-texture fallback of devices without planar frames (texels as kind 0).
class TGrayScaleTexture : public TYUVLockTexture {
 public:
  static constexpr uint8_t kKind = 5;
  TGrayScaleTexture(T3DScreen* screen, int32_t width, int32_t height)
      : TYUVLockTexture(screen, width, height, kKind) {}
};

// min(size + 8, the next power of two): room for the edge fill, never
// beyond the texture's allocated size.
int32_t PaddedFrameSide(int32_t size) noexcept;

class T3DYUV : public TYUVImage {
 public:
  using TReleaseNotification = TMethod<void(T3DYUV* image)>;

  // Planar (three plane textures of 8 or 16 bits) when the engine supports
  // shader paths on the screen's adapter and rgba is false; otherwise one
  // RGBA texture (rgba) or one grey texture. The device textures are made at
  // once, so this runs on the screen's drawing thread.
  T3DYUV(T3DScreen* screen, int32_t width, int32_t height, bool rgba, bool deep);
  void Cleanup() override;

  // Plane 0 Y, 1 U, 2 V, 3 grey, 4 RGBA. Nil when closed, when the plane has
  // no texture or no device texture (locking never makes one: that needs the
  // drawing thread's context), or when the plane is locked already.
  TBitmap* LockPlane(TFrameComponent component) override;
  // Fills the edges of 8-bit planes and writes the plane back. False when
  // closed or for a bitmap that is not the plane's lock; a plane that was
  // locked is unlocked even when the write-back fails (false then).
  bool UnlockPlane(TFrameComponent component, TBitmap* plane) override;
  // Marks the written frame ready: on the drawing thread the staged pixels
  // upload now, elsewhere at the next bind.
  void Commit() override;
  // Writes and commits an 8-bit 4:2:0 frame of the image's size (Y, U, V
  // rows, chroma of ChromaWidth x ChromaHeight) without copying it: each
  // plane's texture holds the rows' memory until it uploads them, its edges
  // filled as UnlockPlane fills them, and lets go of it when a later frame
  // replaces them first or the texture goes. False when the image is
  // closed, deep or not planar, a plane is locked or the rows do not fit;
  // the caller then writes the frame through the locks.
  bool CommitFrame(const std::array<TPlaneRows, 3>& planes);
  // Waits until no plane is locked before the flag changes. Closing drops
  // the writes not uploaded yet (and the frame memory they hold).
  void SetClosed(bool closed);
  // Waits until no plane is locked, then drops the writes not uploaded,
  // the textures and the release notification. Drawing thread (device
  // textures go with it).
  void ReleaseTextures();

  TPoint PaddedSize() const noexcept { return fPadded; }
  // The rectangle a plane is locked over: the padded size, halved for U and V.
  TPoint LockSize(TFrameComponent component) const noexcept;
  // The texture of a plane, nil when the image has none.
  TYUVLockTexture* PlaneTexture(TFrameComponent component) const noexcept;
  int32_t LockCount() const noexcept { return fLockCount.load(); }
  bool Closed() const noexcept { return fClosed.load(); }
  // Frames committed since creation.
  uint32_t Commits() const noexcept { return fCommits.load(); }

  // The size of the frames the image stands for, when they are decoded
  // resampled to the image's own size; {0, 0}: the image's size. Source
  // rectangles and placements name frame pixels either way.
  TPoint FrameSize{};

  // Called once from the clean-up (the drawer drops the image from its list).
  TReleaseNotification OnRelease;

 private:
  struct TPlaneLock {
    TRef<TBitmap> Bitmap;
    TRef<T3DSurface> Surface;
  };
  static bool ValidPlane(TFrameComponent component) noexcept { return component >= fc_y && component <= fc_alpha; }
  // The picture's size in a plane: the frame's, or the chroma size for U and V.
  TPoint ContentSize(TFrameComponent component) const noexcept;
  void WaitUntilUnlocked();
  // Commit under the monitor.
  void CommitWritten();
  // Under the monitor.
  void DropPendingWrites();

  std::array<TRef<TYUVLockTexture>, 5> fTextures;
  std::array<TPlaneLock, 5> fLocks;
  TPoint fPadded{0, 0};
  std::atomic<int32_t> fLockCount{0};
  std::atomic<bool> fClosed{false};
  std::atomic<uint32_t> fCommits{0};
};

// Edge fill of an 8-bit plane locked larger than its picture (content
// width x height): the columns right of the picture repeat its last column,
// the rows below it repeat its last row (with that row's filled columns), so
// bilinear sampling at the right and bottom edges reads picture texels.
void FillPlaneEdges(TBitmap* plane, TPoint content);

}  // namespace tamrel
