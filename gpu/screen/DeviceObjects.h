// The device objects of a screen: the texture object every texture of the
// system derives from (TCustomTexture), the triangle batcher
// (TVertexBuffer), the shader object (TShader) with the seven built-in
// programs, the colouring-texture base and the premultiplied bitmap view.
// Each keeps what it needs to make its GPU resource again, drops the
// resource when told and makes it on the next use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

// A system bitmap laid over the locked rows of a premultiplied upload.
class TSysBitmapPrem : public TSysBitmap {
 public:
  static constexpr TBitmapClassInfo kClassInfo{"TSysBitmapPrem", &TSysBitmap::kClassInfo};
  TBitmapClass BitmapClass() const override { return &kClassInfo; }
  using TSysBitmap::TSysBitmap;
};

// The allocated side of a texture: the smallest power of two >= n, at least
// 32; 0 (reciprocal 0) for n <= 0.
struct TAllocSize {
  int32_t Size;
  double Reciprocal;
};
TAllocSize TextureAllocSize(int32_t n) noexcept;

class TCustomTexture : public T3DObject {
 public:
  // Texture kinds: 0 four 8-bit channels, 1-3 render targets of four 8-bit
  // channels, 4 one 8-bit channel, 6 render target of four 16-bit channels,
  // 7 volume, 9 one 16-bit channel, T3DTexture::kFloatTargetKind and the
  // byte targets.
  static constexpr uint8_t kFloatTargetKind = T3DTexture::kFloatTargetKind;
  static constexpr uint8_t kByteTargetKind = T3DTexture::kByteTargetKind;
  static constexpr uint8_t kBytePairTargetKind = T3DTexture::kBytePairTargetKind;
  static bool IsRenderTargetKind(uint8_t kind) noexcept {
    return kind == 1 || kind == 2 || kind == 3 || kind == 6 || kind == kFloatTargetKind || kind == kByteTargetKind ||
           kind == kBytePairTargetKind;
  }

  explicit TCustomTexture(T3DScreen* screen);

  void ReleaseDeviceObject() override;
  // Made (and filled) on demand; nil when it cannot be made now.
  virtual T3DTexture* GetDeviceTexture();
  virtual void SetSize(int32_t width, int32_t height);
  // Sides allocated at the size itself (or at least sides, where larger)
  // instead of powers of two: for targets and frames drawn at their own
  // size, where the padding would only hold memory (a 1280 x 720 half-float
  // target pads to 2048 x 1024).
  void SetExactAllocation(bool exact, TPoint atLeast = {0, 0});
  // Fills level 0 from the object's source; the bitmap lies over the
  // locked rows (content size, row 0 at the top).
  virtual void LoadContent(TBitmap* level0) = 0;
  virtual void RestoreContent();
  virtual void GetInfo();

  void SetKind(uint8_t kind);
  void SetMipmapped(bool mipmapped);
  // Whether a mipmapped texture is made with its chain (the default). One
  // drawn no smaller than its size samples level 0 alone: made without,
  // it is still sampled as a mipmapped one, so it looks the same.
  void SetMipChain(bool on) noexcept { fMipChain = on; }
  void SetPremultiplied(bool premultiplied);
  // Locks a rectangle of a level in texels (row 0 at the top), clipped to
  // the allocated size, to be written once; false for nothing left or a
  // failed lock.
  bool LockLevel(const TRect& rect, TRef<TBitmap>& lock, int32_t level);
  bool UnlockLevel(TRef<TBitmap> lock, int32_t level);
  // Texel coordinates (u, v) scaled into the allocated texture.
  void SetVertexTexCoord(T3DVertex& vertex, int32_t stage, float u, float v) const noexcept;

  T3DTexture* DeviceTexture() const noexcept { return fDeviceTexture.Get(); }
  uint8_t Kind() const noexcept { return fKind; }
  TPoint Size() const noexcept { return fSize; }
  TPoint AllocatedSize() const noexcept { return fAllocSize; }
  double ReciprocalWidth() const noexcept { return fRecipWidth; }
  double ReciprocalHeight() const noexcept { return fRecipHeight; }
  bool Mipmapped() const noexcept { return fMipmapped; }
  bool EverMipmapped() const noexcept { return fEverMipmapped; }
  bool Premultiplied() const noexcept { return fPremultiplied; }
  bool ContentValid() const noexcept { return fContentValid; }
  void SetContentValid(bool valid) noexcept { fContentValid = valid; }
  long double LodBias() const noexcept { return fLodBias; }
  void SetLodBias(long double bias) noexcept { fLodBias = bias; }
  bool PointSampling() const noexcept { return fPointSampling; }
  void SetPointSampling(bool on) noexcept { fPointSampling = on; }
  uint8_t Opacity() const noexcept { return fOpacity; }
  void SetOpacity(uint8_t opacity) noexcept { fOpacity = opacity; }

 private:
  TRef<T3DTexture> MakeDeviceTexture();
  void EvictOrdinaryTextures(TRef<T3DTexture>& made);
  void OnDeviceRelease(T3DTexture* texture);
  // Sets the allocated size and its reciprocals for fSize.
  void Allocate();

  TRef<T3DTexture> fDeviceTexture;
  uint8_t fKind = 0;
  TPoint fSize{0, 0};
  TPoint fAllocSize{0, 0};
  double fRecipWidth = 0, fRecipHeight = 0;
  bool fMipmapped = false;
  long double fLodBias = 0;
  bool fEverMipmapped = false;
  bool fMipChain = true;
  bool fPremultiplied = false;
  bool fContentValid = false;
  bool fPointSampling = false;
  bool fExactAllocation = false;
  TPoint fExactAtLeast{0, 0};
  uint8_t fOpacity = 255;
};

// Collects triangles and draws them with one DrawPrimitives per batch.
class TVertexBuffer : public T3DObject {
 public:
  static constexpr int32_t kDefaultCapacity = 1024;
  static constexpr int32_t kMaxTextures = 8;
  // One coordinate pair in texels per bound texture.
  using TTexCoords = std::array<TFloatPoint, kMaxTextures>;

  explicit TVertexBuffer(T3DScreen* screen);

  void ReleaseDeviceObject() override;
  void Prepare(int32_t triangles, int32_t textureSets);
  void BindTextures(std::span<TCustomTexture* const> textures);
  // Flushes first when the batch is full, whatever the number of textures.
  void AddTriangle(std::span<const TTexCoords, 3> coords, std::span<const T3DPoint, 3> positions,
                   std::span<const uint32_t, 3> colors, int32_t textureCount);
  void Flush();

  bool ForcedFullMode() const noexcept { return fForcedFullMode; }
  void SetForcedFullMode(bool on) noexcept { fForcedFullMode = on; }
  T3DVertexList* VertexList() const noexcept { return fVertexList.Get(); }
  int32_t Capacity() const noexcept { return fCapacity; }
  int32_t BatchLimit() const noexcept { return fBatchLimit; }
  int32_t TriangleCount() const noexcept { return fTriangleCount; }
  int32_t TextureCount() const noexcept { return static_cast<int32_t>(fTextures.size()); }
  bool AlphaFlag() const noexcept { return fAlphaFlag; }
  // The drawing mode the last drawn batch used (0 before the first).
  uint8_t LastMode() const noexcept { return fLastMode; }

 private:
  void EmptyBatch() noexcept;
  void OnListRelease(T3DVertexList* list);

  TRef<T3DVertexList> fVertexList;
  int32_t fCapacity = 0;
  int32_t fBatchLimit = 0;
  int32_t fTriangleCount = 0;
  int32_t fTextureSets = 2;
  std::vector<TCustomTexture*> fTextures;  // not owned
  std::vector<T3DVertex> fVertices;
  bool fAlphaFlag = true;
  bool fForcedFullMode = false;
  uint8_t fLastMode = 0;
};

// A shader program kept as source and compiled on first use while the
// screen is ready: a show compiles only the programs it draws with.
class TShader : public T3DObject {
 public:
  TShader(T3DScreen* screen, std::string source, uint8_t blendMode, int32_t kind);

  void ReleaseDeviceObject() override;
  // Frees the old device shader and compiles the source again (nothing
  // when the screen is not ready).
  void Compile();

  const std::string& Source() const noexcept { return fSource; }
  // The device program, compiled when there is none yet; nil while the
  // screen is not ready.
  TDrawOperator* DeviceShader();
  // Whether a device program is made; compiles nothing.
  bool Compiled() const noexcept { return static_cast<bool>(fDeviceShader); }
  // Whether the program was ever asked for: one in use is made again when
  // the screen is ready after a loss.
  bool Used() const noexcept { return fUsed; }
  uint8_t BlendMode() const noexcept { return fBlendMode; }
  int32_t Kind() const noexcept { return fKind; }

 private:
  std::string fSource;
  TRef<TDrawOperator> fDeviceShader;
  uint8_t fBlendMode;
  int32_t fKind;
  bool fUsed = false;
};

// A device object whose subclass makes it (the colour-grade cube of the slides).
class TCustomColoringTexture : public T3DObject {
 public:
  using T3DObject::T3DObject;
  void ReleaseDeviceObject() override { fDeviceObject.Reset(); }
  // Made by the subclass on demand.
  virtual TRefObject* GetDeviceObject() = 0;

 protected:
  TRef<TRefObject> fDeviceObject;
};

// The source of built-in shader n (0-6): modes 7, 5, 1 straight, mode 6,
// modes 7, 5, 1 premultiplied.
std::string_view BuiltInShaderSource(int32_t index) noexcept;
// The built-in shader index of a drawing mode, -1 for none.
int32_t BuiltInShaderIndex(uint8_t mode, bool premultiplied) noexcept;

}  // namespace tamrel
