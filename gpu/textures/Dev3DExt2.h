// Tiled textures: a picture of any size is drawn on a T3DScreen as tiles of
// nine fixed sizes, each tile carrying a one-pixel border from its
// neighbours so that filtered sampling never bleeds across a seam. Tiles
// come from the screen's TTextureManager6 (one TTileManager per size);
// released tiles wait until the screen has presented TileAgeLimit frames
// since their release (the GPU may still read them for an earlier frame)
// and are then reused for any picture. Each manager keeps at most
// kMaxFreeTiles of them: a burst of releases is freed down to that, so a
// long-running window does not hold the largest set it ever drew.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "core/threads/kpThreads2.h"
#include "gpu/screen/DeviceObjects.h"

namespace tamrel {

class TBitmap;
class TMultiTexture6;
class TScreenEvent;
class TTextureManager6;
class TTileManager;

// Frames a released tile waits before reuse; 0 until InitializeGpu sets 3.
extern std::atomic<uint32_t> TileAgeLimit;

class TTextureTile : public TCustomTexture {
 public:
  // A texture of the tile size on the manager's screen, dirty.
  TTextureTile(TTileManager* manager, TPoint tileSize);
  void Cleanup() override;

  // Hands the caller's reference to the tile manager (or frees the tile
  // when the manager is gone); the tile must be filled again before use.
  void Release();

  void LoadContent(TBitmap* level0) override;
  // Allocation before the first fill leaves the content for Prepare.
  void RestoreContent() override;
  // Makes the device texture ready for drawing: refilled when dirty; the
  // first call after a fill commits it and sleeps 1 ms to pace uploads.
  void GetInfo() override;
  // Takes the texture's mip sampling and chain. A device texture without
  // levels is made again with them when the chain is wanted; a dirty tile
  // (a reused one, about to be filled) drops levels that are not, so no
  // fill builds a chain nobody samples.
  void FollowMipmaps(bool mipmapped, bool chain);

  // C (tile texels) drawn at position p (tile texels) of the basis.
  virtual void DrawQuad(const T3DBasis& basis, TFloatPoint p, const TRect& clip);
  void DrawWithEdges(const T3DBasis& basis, uint32_t edgeFlags, TFloatPoint p, TFloatPoint centre, float distance,
                     const TRect& clip);

  TTileManager* Manager() const noexcept { return fManager; }
  TMultiTexture6* Owner() const noexcept { return fOwner; }
  TPoint Origin() const noexcept { return fOrigin; }
  TPoint UsedSize() const noexcept { return fUsedSize; }
  bool Dirty() const noexcept { return fDirty; }
  bool Committed() const noexcept { return fCommitted; }
  uint32_t ReleaseFrame() const noexcept { return fReleaseFrame; }

 private:
  friend class TTileManager;
  friend class TMultiTexture6;
  // The vertex colour: the texture's tint, or white, with the tile's opacity.
  uint32_t VertexColor() const noexcept;
  // Prepares a tile of the texture for drawing with its point sampling.
  bool ReadyToDraw() noexcept;

  TTileManager* fManager;  // weak: cleared by the manager's clean-up
  TRef<TCriticalSection> fManagerLock;
  TMultiTexture6* fOwner = nullptr;  // weak: nil while free
  TPoint fOrigin{0, 0};
  TPoint fUsedSize{0, 0};
  bool fDirty = true;
  bool fCommitted = false;
  bool fAllocating = false;
  uint32_t fReleaseFrame = 0;
};

class TTileManager : public TRefObject {
 public:
  static constexpr int32_t kMaxFreeTiles = 16;

  TTileManager(TTextureManager6* owner, int32_t tileWidth, int32_t tileHeight);
  void Cleanup() override;

  // A free tile old enough by the screen's frame counter (the newest such
  // first), else a new one; its used size is the request cut to the tile.
  // The caller gets the reference.
  TRef<TTextureTile> AllocTile(int32_t width, int32_t height);
  // Takes over the caller's reference, stamped with the current frame. A
  // free list over kMaxFreeTiles gives up its oldest tile, which leaves
  // the manager and is answered for the caller to drop outside the lock.
  [[nodiscard]] TRef<TTextureTile> ReleaseTile(TTextureTile* tile);

  TTextureManager6* Owner() const noexcept { return fOwner; }
  int32_t TileWidth() const noexcept { return fTileWidth; }
  int32_t TileHeight() const noexcept { return fTileHeight; }
  TCriticalSection* Lock() const noexcept { return fLock.Get(); }
  int32_t FreeCount() const;
  int32_t TileCount() const;

 private:
  friend class TTextureManager6;
  uint32_t CurrentFrame() const noexcept;

  TRef<TCriticalSection> fLock;
  TTextureManager6* fOwner;  // weak: cleared by the owner's clean-up
  int32_t fTileWidth, fTileHeight;
  std::vector<TRef<TTextureTile>> fFreeTiles;  // oldest release first
  std::vector<TTextureTile*> fAllTiles;
};

class TTextureManager6 : public TRefObject {
 public:
  static constexpr int32_t kSlots = 16;

  explicit TTextureManager6(T3DScreen* screen);
  void Cleanup() override;

  // The manager covering most of w x h, the least waste among equals, the
  // earlier on equal waste; nil when nothing covers anything.
  TTileManager* FindTileManager(int32_t width, int32_t height) const noexcept;

  // Nil once the screen is gone.
  T3DScreen* Screen() const noexcept;
  TCriticalSection* Lock() const noexcept { return fLock.Get(); }
  int32_t TileManagerCount() const noexcept { return fCount; }
  TTileManager* TileManagerAt(int32_t index) const noexcept;
  int32_t TextureCount() const;
  TMultiTexture6* TextureAt(int32_t index) const;
  int32_t Allocating() const noexcept { return fAllocating.load(); }

 private:
  friend class TMultiTexture6;

  TRef<TCriticalSection> fLock;
  // Its owner is cleared when the screen is cleaned up: the manager's weak
  // link to the screen, which it does not keep alive.
  TRef<TScreenEvent> fScreenLink;
  std::array<TRef<TTileManager>, kSlots> fTileManagers;
  int32_t fCount = 0;
  std::vector<TMultiTexture6*> fTextures;
  std::atomic<int32_t> fAllocating{0};
};

class TMultiTexture6 : public TRefObject {
 public:
  explicit TMultiTexture6(TTextureManager6* manager);
  void Cleanup() override;

  // Drops the previous source and tiles, then wraps the bitmap: a tile
  // bitmap of columns x rows, or a crop of the source rectangle. With
  // ownsSource the texture takes over the caller's reference.
  void SetSource(TBitmap* bitmap, bool ownsSource, const TRect& sourceRect, int32_t columns, int32_t rows,
                 bool premultiplied, bool useTileBitmap);
  // Covers the source with tiles; nothing when tiles exist or the manager
  // is gone.
  void AllocTiles();
  // Tiles made and their dirty ones filled.
  void Prepare();
  // Tiles made, filled and committed ahead of drawing.
  void Preload();
  void PrepareWithOpacity();
  // The part S of the picture, picture point position at the basis origin.
  void Draw(const T3DBasis& basis, TFloatPoint position, TFloatPoint centre, float distance, const TRect& source);
  void DrawWhole(const T3DBasis& basis, TFloatPoint position, TFloatPoint centre, float distance);
  // Picture point position lands on screen point origin; one source pixel
  // steps by axisX to the right and by axisY downwards.
  void DrawMapped(TFloatPoint origin, TFloatPoint position, TFloatPoint centre, float distance, TFlatVector axisX,
                  TFlatVector axisY);

  int32_t TileCount() const;
  TTextureTile* TileAt(int32_t index) const;
  TTextureManager6* Manager() const noexcept { return fManager; }
  int32_t Index() const noexcept { return fIndex; }
  TBitmap* Source() const noexcept { return fSource.Get(); }
  const TRect& SourceRect() const noexcept { return fSourceRect; }
  bool Premultiplied() const noexcept { return fPremultiplied; }

  uint8_t Opacity() const noexcept { return fOpacity; }
  void SetOpacity(uint8_t opacity) noexcept { fOpacity = opacity; }
  bool PointSampling() const noexcept { return fPointSampling; }
  void SetPointSampling(bool on) noexcept { fPointSampling = on; }
  bool Mipmaps() const noexcept { return fMipmaps; }
  void SetMipmaps(bool on) noexcept { fMipmaps = on; }
  // Whether the tiles of a mipmapped texture carry their chains (see
  // TCustomTexture::SetMipChain); on by default.
  void SetMipChain(bool on) noexcept { fMipChain = on; }
  float LodBias() const noexcept { return fLodBias; }
  void SetLodBias(float bias) noexcept { fLodBias = bias; }
  bool SmoothEdges() const noexcept { return fSmoothEdges; }
  void SetSmoothEdges(bool on) noexcept { fSmoothEdges = on; }
  bool Tinted() const noexcept { return fTinted; }
  // Blue, green, red.
  std::array<uint8_t, 3> Tint() const noexcept { return fTint; }
  void SetTint(bool tinted, uint8_t red, uint8_t green, uint8_t blue) noexcept;
  // Kept for the show engine.
  uint32_t Tag = 0;

 private:
  friend class TTextureManager6;
  friend class TTextureTile;
  // One strip of the cover: tiles for (x, y, w, h) of the source.
  void CoverStep(int32_t x, int32_t y, int32_t w, int32_t h);
  void ReleaseTiles();
  // Detaches the texture from a manager that goes (under its lock).
  void ManagerGone() noexcept { fManager = nullptr; }

  TTextureManager6* fManager;  // weak: cleared by the manager's clean-up
  TRef<TCriticalSection> fManagerLock;
  int32_t fIndex = -1;
  std::vector<TRef<TTextureTile>> fTiles;  // in allocation order
  bool fPremultiplied = false;
  TRect fSourceRect{0, 0, 0, 0};
  TRef<TBitmap> fSource;
  TRef<TCriticalSection> fLock;
  uint8_t fOpacity = 255;
  bool fPointSampling = false;
  bool fMipmaps = false;
  bool fMipChain = true;
  float fLodBias = 0;
  bool fSmoothEdges = false;
  bool fTinted = false;
  std::array<uint8_t, 3> fTint{0, 0, 0};
};

}  // namespace tamrel
