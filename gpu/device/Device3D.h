// The abstract 3D device: engine, renderer, drawing device and the device
// resources (textures and their surfaces, vertex lists, shader objects). The
// GL implementation overrides the operations; resources may vanish at any
// time, so callers treat a nil answer as "draw nothing now, try later".
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"

namespace tamrel {

class TBitmap;
namespace kxPixelFormat {
class TPixelFormat;
}
using kxPixelFormat::TPixelFormat;
class T3DRenderer;
class TDrawDevice;
class TRendererDevice;
class T3DSurface;

// The vertex record that the screen's batcher hands to T3DVertexList::Write:
// position, eight texture-coordinate pairs, a 32-bit ARGB colour, four
// reserved words (zero).
struct T3DVertex {
  float X, Y, Z;
  std::array<TFlatVector, 8> Tex;
  uint32_t Color;
  uint32_t Reserved[4];
};
static_assert(sizeof(T3DVertex) == 96);

// Three 64-bit words describing an adapter; what they hold is the
// implementation's affair.
struct TAdapterInfo {
  uint64_t Words[3];
};
// What T3DEngine::CreateRenderer receives.
struct TRendererCreation {
  TAdapterInfo Adapter;
  int32_t AdapterId;
};

// The engine: one per process, reached through Device3DInfo.
class T3DEngine : public TRefObject {
 public:
  virtual TRef<TRendererDevice> CreateOffscreenDevice(int32_t width, int32_t height) = 0;
  // The display overlapping the desktop rectangle most (first on ties), 0 when none.
  virtual int32_t AdapterForRect(const TRect& rect) = 0;
  // "Vendor" (PCI id, -1 when unknown), "MaxTexWidth", "MaxTexHeight"; 0 otherwise.
  virtual int32_t GetCapability(std::string_view name) = 0;
  virtual std::string GetDescription() = 0;
  virtual bool GetAdapterInfo(int32_t adapterId, TAdapterInfo& info) = 0;
  virtual TRef<T3DRenderer> CreateRenderer(TDrawDevice* device, const TRendererCreation& creation) = 0;
  virtual bool IsUsable() { return true; }
  // 0: no shader paths; 1: planar YUV frames; 2: GPU YUV conversion as well.
  virtual int32_t ShaderSupportLevel(int32_t adapterId, TRefObject* screen) = 0;
  virtual bool SupportsShaderPaths(int32_t adapterId, TRefObject* screen) = 0;
  // The kind of drawing interface an adapter offers: 0 a basic one, 2 the
  // capable kind that motion blur, sharpening and masked drawing ask for.
  virtual int32_t GetApiKind(int32_t /*adapterId*/) { return 0; }
};

// A device texture; kind 7 is a volume texture.
class T3DTexture : public TRefObject {
 public:
  using TReleaseHandler = TMethod<void(T3DTexture* texture)>;

  // A render target of four half floats: values beyond 0 to 1 are kept.
  static constexpr uint8_t kFloatTargetKind = 10;
  // Render targets of one and of two 8-bit channels: the encoder's planes.
  static constexpr uint8_t kByteTargetKind = 11;
  static constexpr uint8_t kBytePairTargetKind = 12;

  explicit T3DTexture(uint8_t kind) noexcept : fKind(kind) {}

  uint8_t Kind() const noexcept { return fKind; }
  bool Premultiplied() const noexcept { return fPremultiplied; }
  void SetPremultiplied(bool value) noexcept { fPremultiplied = value; }
  TReleaseHandler OnRelease;

  // The surface of a mip level, made on first use and kept.
  virtual T3DSurface* GetSurface(int32_t level) = 0;
  virtual void GetInfo() {}
  // Drops the writes not uploaded yet, giving back the memory they hold.
  virtual void DropPendingWrites() {}
  virtual int32_t GetLevelCount() = 0;
  // Address modes: 0 wrap, 1 clamp to edge, 2 mirror.
  virtual void SetAddressMode(uint8_t u, uint8_t v) = 0;
  virtual void GetAddressMode(uint8_t& u, uint8_t& v) = 0;
  // 0 nearest texel, 1 linear.
  virtual void SetFilter(uint8_t filter) = 0;
  virtual uint8_t GetFilter() = 0;
  virtual void SetMipFilter(bool on) = 0;
  virtual void SetLodBias(float bias) = 0;

 private:
  uint8_t fKind;
  bool fPremultiplied = false;
};

// Memory another library owns and hands over by reference (a decoder's
// frame): kept alive for as long as anyone holds it, then given back.
class TPlaneMemory : public TRefObject {};

// Rows of texels in such memory: Size texels, RowBytes apart, top row first.
struct TPlaneRows {
  TRef<TPlaneMemory> Memory;
  const uint8_t* Data = nullptr;
  int32_t RowBytes = 0;
  TPoint Size{};
};

// One mip level of a texture.
// T3DSurface::Lock's flags.
// The rows are written once (a picture's upload): the surface gives their
// memory back at the unlock instead of keeping it for the next lock of the
// same size, as it does for planes written frame after frame.
inline constexpr uint32_t kLockWriteOnce = 1;

class T3DSurface : public TRefObject {
 public:
  // Copies the surface into bitmap (its size decides how much is read).
  virtual bool ReadPixels(TBitmap* bitmap) = 0;
  virtual TPoint GetSize() = 0;
  // The format of locked rows, chosen by the texture kind.
  virtual TPixelFormat* GetPixelFormat() = 0;
  // A bitmap over the pixel rows of rect, nil on failure; Unlock writes it back.
  virtual TRef<TBitmap> Lock(const TRect& rect, uint32_t flags) = 0;
  virtual bool Unlock(TRef<TBitmap> bitmap) = 0;
  // Writes rect from rows without copying them: the rows fill its top-left
  // corner, the texels right of them repeat their last column and those
  // below repeat their last row, so filtering at the edges reads only row
  // texels. A write not done at once keeps the memory until it is. False,
  // writing nothing, when the surface cannot take rows so (the caller
  // copies through a lock instead) or they do not fit rect.
  virtual bool WriteRows(const TRect& /*rect*/, TPlaneRows /*rows*/) { return false; }
};

// The surface of a volume texture: boxes of slices stacked one under the other.
class TVolumeSurface : public T3DSurface {
 public:
  virtual TRef<TBitmap> LockBox(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1) = 0;
  virtual bool UnlockBox(TRef<TBitmap> bitmap) = 0;
};

class T3DVertexList : public TRefObject {
 public:
  using TReleaseHandler = TMethod<void(T3DVertexList* list)>;
  TReleaseHandler OnRelease;

  // primitiveType: 3 triangles (what callers pass).
  virtual bool SetRange(int32_t firstVertex, int32_t primitiveCount, int32_t primitiveType) = 0;
  virtual bool Write(int32_t offset, std::span<const T3DVertex> records, int32_t first, int32_t count) = 0;
};

// A compiled shader object.
class TDrawOperator : public TRefObject {
 public:
  TDrawOperator(uint8_t blendMode, std::string source, int32_t value)
      : fBlendMode(blendMode), fSource(std::move(source)), fValue(value) {}

  // 0 straight alpha, 1 premultiplied alpha, 2 copy.
  uint8_t BlendMode() const noexcept { return fBlendMode; }
  uint8_t DrawingMode() const noexcept { return fDrawingMode; }
  void SetDrawingMode(uint8_t mode) noexcept { fDrawingMode = mode; }
  const std::string& Source() const noexcept { return fSource; }
  int32_t Value() const noexcept { return fValue; }
  bool Lost() const noexcept { return fLost; }
  void SetLost(bool lost) noexcept { fLost = lost; }

 private:
  uint8_t fBlendMode;
  uint8_t fDrawingMode = 0;
  std::string fSource;
  int32_t fValue;
  bool fLost = false;
};

// Draws one target. Created on a device and listed there until Cleanup.
class T3DRenderer : public TRefObject {
 public:
  using TDeviceLostHandler = TMethod<void(T3DRenderer* renderer)>;
  static constexpr uint8_t kDeviceLost = 1;
  static constexpr uint8_t kOutOfDeviceMemory = 2;

  explicit T3DRenderer(TDrawDevice* device);
  void Cleanup() override;

  TDrawDevice* Device() const noexcept { return fDevice; }
  uint8_t DeviceState() const noexcept { return fDeviceState; }
  uint8_t LastFailure() const noexcept { return fLastFailure; }
  TDeviceLostHandler OnDeviceLost;

  virtual bool IsDeviceValid() { return true; }
  virtual void DeviceChanged() {}
  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  virtual bool Present(const TRect& source, const TRect& dest) = 0;
  // what: 1 colour, 3 colour and depth/stencil.
  virtual void Clear(std::span<const TRect> rects, uint32_t argb, uint32_t what, float depth) = 0;
  virtual bool ReservedQuery() { return false; }
  // Both answer false when the surfaces cannot be bound.
  virtual bool SetRenderTarget(T3DSurface* surface, bool keepContents) = 0;
  virtual bool SetRenderTargets(std::span<T3DSurface* const> surfaces, uint32_t flag) = 0;
  virtual T3DSurface* GetRenderTarget() = 0;
  virtual bool GetWindowSurface(T3DSurface*& surface) = 0;
  virtual void SetViewport(const TRect& rect, float minDepth, float maxDepth) = 0;
  // False when drawing was refused (no open frame, wrong kinds of objects).
  virtual bool DrawPrimitives(std::span<T3DTexture* const> textures, T3DVertexList* list, TDrawOperator* shader) = 0;
  virtual bool SetTexture(int32_t stage, T3DTexture* texture) = 0;
  virtual TRef<T3DTexture> CreateTexture(uint8_t kind, TPoint size, TPoint allocatedSize, bool mipmapped) = 0;
  virtual TRef<T3DTexture> CreateVolumeTexture(int32_t width, int32_t height, int32_t depth) = 0;
  virtual TRef<T3DVertexList> CreateVertexList(int32_t vertexCount, int32_t texCoordSets) = 0;
  virtual void DrawRecordLists(std::span<const uint8_t>, std::span<const uint8_t>) {}
  // index: 0 world, 1 view, 2 projection; 16 singles, column-major.
  virtual void SetTransform(int32_t index, const float* matrix) = 0;
  virtual bool SetTwoSided(bool twoSided) = 0;
  virtual TFlatVector GetPixelOffset() { return {0.0f, 0.0f}; }
  virtual TRef<TDrawOperator> CreateShader(const std::string& source, uint8_t blendMode, int32_t kind) = 0;
  virtual void SetShader(TDrawOperator* shader) = 0;
  virtual bool SetShaderConstants(int32_t registerIndex, std::span<const uint32_t> values, bool vertexStage) = 0;
  // Copies sourceRects[i] of source to targetRects[i] of target (the
  // target rectangle's size is taken from the source one), for as many
  // pairs as both lists hold. False when nothing could be copied: textures
  // of another device or of unlike texel sizes, or a device without copies.
  virtual bool CopyTextureRects(T3DTexture* /*source*/, T3DTexture* /*target*/,
                                std::span<const TRect> /*sourceRects*/, std::span<const TRect> /*targetRects*/) {
    return false;
  }

 protected:
  void SetDeviceState(uint8_t state) noexcept { fDeviceState = state; }
  void SetLastFailure(uint8_t failure) noexcept { fLastFailure = failure; }

 private:
  friend class TDrawDevice;
  TDrawDevice* fDevice;
  uint8_t fDeviceState = 0;
  uint8_t fLastFailure = 0;
};

// Where renderers draw: a window's view or an off-screen surface.
class TDrawDevice : public TRefObject {
 public:
  explicit TDrawDevice(int32_t windowHandle) noexcept : fWindowHandle(windowHandle) {}
  void Cleanup() override;

  // Notifies every renderer when the target, position or full-screen flag
  // changed; two empty rectangles count as the same target.
  virtual void SetTarget(const TRect& target, TPoint position, bool fullScreen);
  virtual bool IsAvailable() { return true; }

  // The target rectangle moved so that its top-left corner is the screen position.
  TRect ScreenRect() const noexcept;
  TPoint TargetSize() const noexcept;
  const TRect& Target() const noexcept { return fTarget; }
  TPoint Position() const noexcept { return fPosition; }
  bool FullScreen() const noexcept { return fFullScreen; }
  int32_t WindowHandle() const noexcept { return fWindowHandle; }
  void SetWindowHandle(int32_t handle) noexcept { fWindowHandle = handle; }

  const std::vector<T3DRenderer*>& Renderers() const noexcept { return fRenderers; }
  // Takes over one reference; released (and so told) when the device goes.
  void AddLossSubscriber(TRefObject* subscriber);
  // Takes a subscriber out of the list and hands its reference back (nil
  // when it is not listed).
  TRef<TRefObject> DetachLossSubscriber(TRefObject* subscriber);

 private:
  friend class T3DRenderer;
  std::vector<T3DRenderer*> fRenderers;
  bool fFullScreen = false;
  TRect fTarget{0, 0, 0, 0};
  TPoint fPosition{0, 0};
  int32_t fWindowHandle;
  std::vector<TRefObject*> fLossSubscribers;
};

// An off-screen target whose size its owner sets.
class TRendererDevice : public TDrawDevice {
 public:
  using TDrawDevice::TDrawDevice;
  virtual void SetSize(int32_t width, int32_t height) = 0;
};

// The engine, made once through EngineFactoryHook; nil without a factory.
T3DEngine* Device3DInfo();
// Drops the engine (the drawing-context unit's finalisation).
void ReleaseDevice3DInfo();

using TEngineFactory = TMethod<TRef<T3DEngine>()>;
extern TEngineFactory EngineFactoryHook;
// Whether a 3-D implementation is built in; the device unit answers false.
using TAvailable3D = TMethod<bool()>;
extern TAvailable3D Available3DHook;
bool Is3DAvailable();

// 0 integrated, 1 0x10DE, 2 0x1002/0x1022, 3 anything else (-1 included).
int32_t GpuVendorClassOf(int32_t vendorId) noexcept;
// The class of Device3DInfo's "Vendor" capability (3 without an engine).
int32_t GpuVendorClass();

void InitializeDevice3D();
void FinalizeDevice3D();

}  // namespace tamrel
