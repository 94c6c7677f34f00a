// The GL forms of the device resources: TGLTex (a texture with its sampler
// settings and per-level surfaces), TGLSurface (lock/unlock upload and
// read-back of one level), TGLVolumeSurface (boxes of a 3-D texture) and
// TGLVertexList (records kept on the CPU until the renderer draws them).
// Texels keep the memory order of the surface formats: "A8R8G8B8" is
// GL_BGRA bytes, "A16R16G16B16" GL_BGRA shorts. Row 0 is the top row at
// every depth, in textures and in the bitmaps read back.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "gpu/device/Device3D.h"
#include "gpu/gl/GLContext.h"

namespace tamrel {

class TGLTex;

// One mip level of a 2-D texture.
class TGLSurface : public T3DSurface {
 public:
  TGLSurface(TGLTex* texture, int32_t level) noexcept : fTexture(texture), fLevel(level) {}

  // Reads the level's top-left bitmap-sized area, converting into the
  // bitmap's format; false for a nil bitmap, one larger than the level, or
  // off the texture's drawing thread. Sees all drawing issued before it.
  bool ReadPixels(TBitmap* bitmap) override;
  // Issues the read of the level's top-left size texels into the bound
  // pixel-pack buffer at offset, rows rowBytes apart, without waiting for
  // the drawing; false, with nothing issued, for an area beyond the level
  // or the buffer's bytes, or off the texture's drawing thread.
  bool ReadPixelsToPackBuffer(TPoint size, std::size_t offset, int32_t rowBytes, std::size_t bufferBytes);
  TPoint GetSize() override;
  TPixelFormat* GetPixelFormat() override;
  TRef<TBitmap> Lock(const TRect& rect, uint32_t flags) override;
  // Off the drawing thread the pixels are staged and upload at the next bind or lock.
  bool Unlock(TRef<TBitmap> bitmap) override;
  // Off the drawing thread the rows are staged by reference, with the edge
  // strips copied; they replace whatever staged write lies within rect.
  bool WriteRows(const TRect& rect, TPlaneRows rows) override;
  // The bytes kept for the next lock.
  std::size_t LockBufferBytes() const noexcept { return fLockBuffer.capacity(); }

  int32_t Level() const noexcept { return fLevel; }
  // Nil once the texture is gone.
  TGLTex* Texture() const noexcept { return fTexture; }
  void Detach() noexcept { fTexture = nullptr; }

 private:
  // Reads the level's top-left area into destination (memory, or an offset
  // into the bound pack buffer) at rowTexels a row, bytes at the most, and
  // ends the texture's written state; false on a GL error.
  bool ReadRowsInto(TPoint area, int32_t rowTexels, int32_t alignment, std::size_t bytes, void* destination);

  TGLTex* fTexture;
  int32_t fLevel;
  TRect fLocked{0, 0, 0, 0};
  std::vector<uint8_t> fLockBuffer;
  bool fLockedOnce = false;  // the lock had kLockWriteOnce
  // The texels of a read that converts, kept between reads of one size:
  // an encoder reads a 1080p frame this way 25 times a second.
  std::vector<uint8_t> fReadBuffer;
};

// The surface of a volume texture: a box of slices stacked one under the
// other in one 32-bit DIB bitmap.
class TGLVolumeSurface : public TVolumeSurface {
 public:
  explicit TGLVolumeSurface(TGLTex* texture) noexcept : fTexture(texture) {}

  bool ReadPixels(TBitmap*) override { return false; }
  TPoint GetSize() override { return {0, 0}; }
  TPixelFormat* GetPixelFormat() override;
  TRef<TBitmap> Lock(const TRect&, uint32_t) override { return nullptr; }
  bool Unlock(TRef<TBitmap>) override { return false; }
  TRef<TBitmap> LockBox(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1) override;
  bool UnlockBox(TRef<TBitmap> bitmap) override;

  void Detach() noexcept { fTexture = nullptr; }

 private:
  TGLTex* fTexture;
  int32_t fBox[6] = {0, 0, 0, 0, 0, 0};
};

class TGLTex : public T3DTexture {
 public:
  // A texture of context with levels mip levels (depth slices for a volume)
  // of storage, which MakeStorage makes on the drawing thread.
  TGLTex(TGLContext* context, uint8_t kind, TPoint size, TPoint allocatedSize, int32_t levels, int32_t depth = 1);
  void Cleanup() override;
  // Makes the storage when there is none yet; drawing thread only. A GL
  // failure is fatal. Answers the texture's name.
  uint32_t MakeStorage();

  T3DSurface* GetSurface(int32_t level) override;
  int32_t GetLevelCount() override;
  // Uploads staged pixels now on the drawing thread; elsewhere the next bind does.
  void GetInfo() override { FlushStaged(); }
  void DropPendingWrites() override;
  void SetAddressMode(uint8_t u, uint8_t v) override;
  void GetAddressMode(uint8_t& u, uint8_t& v) override;
  void SetFilter(uint8_t filter) override;
  uint8_t GetFilter() override { return fFilter; }
  void SetMipFilter(bool on) override;
  void SetLodBias(float bias) override { fLodBias = bias; }

  // The sampler object, made again only after a setting changed.
  uint32_t GetSampler();
  // Uploads staged pixels, binds texture and sampler to a unit. Drawing thread only.
  void Bind(uint32_t unit);
  // Makes the storage of a texture ordered elsewhere and uploads pixels
  // other threads staged; does nothing off the drawing thread.
  void FlushStaged();

  TGLContext* Context() const noexcept { return fContext; }
  // 0 until the storage is made (see Alive).
  uint32_t Name() const noexcept { return fName; }
  // Whether the texture can be used: it has storage or gets it on the
  // drawing thread's next flush. False once cleaned up. Any thread.
  bool Alive() const noexcept { return fAlive.load(std::memory_order_acquire); }
  TPoint Size() const noexcept { return fSize; }
  TPoint AllocatedSize() const noexcept { return fAllocatedSize; }
  float LodBias() const noexcept { return fLodBias; }
  bool SamplerDirty() const noexcept { return fSamplerDirty; }
  // How many sampler objects were made so far.
  int32_t SamplerBuilds() const noexcept { return fSamplerBuilds; }
  bool Written() const noexcept { return fWritten; }
  void SetWritten(bool written) noexcept { fWritten = written; }
  // Whether the calling thread may issue GL calls for this texture.
  bool OnDrawingThread() const noexcept;

  // The texel layout of a kind.
  static int32_t BytesPerPixelOfKind(uint8_t kind) noexcept;
  static TPixelFormat* PixelFormatOfKind(uint8_t kind) noexcept;

 private:
  friend class TGLSurface;
  friend class TGLVolumeSurface;
  // Texels of a box waiting for the drawing thread: tightly packed Bytes,
  // or Rows another library owns (held by reference until uploaded).
  struct TStaged {
    int32_t Level;
    int32_t Box[6];  // x0, y0, z0, x1, y1, z1
    std::vector<uint8_t> Bytes;
    // Offered to a later lock once uploaded (TakeSpare).
    bool SpareAfter = false;
    TPlaneRows Rows;
  };
  // Writes tightly packed texels of a box now, or stages them off the drawing thread.
  void Write(int32_t level, const int32_t box[6], std::span<const uint8_t> bytes);
  // Write of a lock's buffer: off the drawing thread the buffer itself is
  // staged, not a copy, and left empty; a later lock takes one the upload
  // is done with (TakeSpare). A buffer written once (a picture) is dropped
  // after its upload instead (spareAfter false).
  void WriteLocked(int32_t level, const int32_t box[6], std::vector<uint8_t>& bytes, bool spareAfter);
  // Uploads the parts of one write now on the drawing thread; elsewhere
  // stages them in place of the staged writes of the level that lie within
  // cover, which the parts overwrite anyway.
  void WriteParts(int32_t level, const int32_t cover[6], std::vector<TStaged> parts);
  // An uploaded staged buffer of the size; empty when none is spare.
  std::vector<uint8_t> TakeSpare(std::size_t size);
  // Keeps an uploaded or replaced buffer for a later lock. Under fStagedLock.
  void OfferSpare(TStaged& staged);
  void Upload(const TStaged& staged);
  void Upload(int32_t level, const int32_t box[6], const uint8_t* bytes, int32_t rowTexels = 0);
  void MarkSamplerChange(bool changed) noexcept { fSamplerDirty = fSamplerDirty || changed; }

  TGLContext* fContext;
  uint64_t fContextId;
  // Where the names go when the texture is released off the drawing thread.
  std::weak_ptr<TGLGraveyard> fGraveyard;
  bool fOrdered = true;  // no storage yet; MakeStorage makes it (drawing thread)
  // Decoders lock and unlock from their threads while the drawing thread
  // makes the storage: they ask this, never the name.
  std::atomic<bool> fAlive{true};
  bool fSamplerDirty = true;
  uint32_t fSampler = 0;
  uint32_t fName;
  TPoint fSize;
  TPoint fAllocatedSize;
  int32_t fLevels;
  int32_t fDepth;
  uint8_t fAddressU = 0, fAddressV = 0;
  uint8_t fFilter = 0;
  std::vector<T3DSurface*> fSurfaces;
  bool fMipFilter = false;
  float fLodBias = 0;
  bool fWritten = false;
  int32_t fSamplerBuilds = 0;
  std::mutex fStagedLock;
  std::vector<TStaged> fStaged;
  // Uploaded staged buffers for the next locks; under fStagedLock.
  std::vector<std::vector<uint8_t>> fSpare;
};

class TGLVertexList : public T3DVertexList {
 public:
  bool SetRange(int32_t firstVertex, int32_t primitiveCount, int32_t primitiveType) override;
  bool Write(int32_t offset, std::span<const T3DVertex> records, int32_t first, int32_t count) override;

  // 0 point, 1 line, 2 line strip, 3 triangle, 4 triangle strip.
  uint8_t PrimitiveType() const noexcept { return fPrimitiveType; }
  const std::vector<T3DVertex>& Vertices() const noexcept { return fVertices; }

 private:
  uint8_t fPrimitiveType = 3;
  std::vector<T3DVertex> fVertices;
};

// min(floor(log2(min(width, height))) + 1, 9); 1 without mips.
int32_t GLMipLevelCount(int32_t width, int32_t height, bool mipmapped) noexcept;

// What the renderer's CreateTexture and CreateVolumeTexture do: nil without a
// context or for a size below 1; a GL failure is fatal. Where the context
// is current the storage is made now; on any other thread the texture is
// ordered: its storage is made at its first use on the thread drawing with
// the context, and writes before it are staged.
TRef<TGLTex> CreateGLTexture(TGLContext* context, uint8_t kind, TPoint size, TPoint allocatedSize, bool mipmapped);
TRef<TGLTex> CreateGLVolumeTexture(TGLContext* context, int32_t width, int32_t height, int32_t depth);

}  // namespace tamrel
