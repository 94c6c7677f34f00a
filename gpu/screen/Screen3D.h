// T3DScreen: the drawing context of one target. It binds a drawing device
// to a renderer made by the engine, keeps the device objects created on it
// (textures, vertex buffers, shaders) so that they drop their GPU resources
// together, rebuilds the renderer after a device loss or a target change,
// brackets frames and paces presents to the display. The drawing operations
// are in gpu/screen/ScreenDrawing.cpp, the objects in gpu/screen/DeviceObjects.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "core/threads/kpThreads2.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/ScreenDrawing.h"

namespace tamrel {

class T3DScreen;
class TCustomTexture;
class TShader;
class TVertexBuffer;

// A device object of a screen: keeps what it needs to make its GPU resource
// again after ReleaseDeviceObject.
class T3DObject : public TRefObject {
 public:
  // Registers with the screen (nil makes a detached object).
  explicit T3DObject(T3DScreen* screen);
  // Drops the resource, then leaves the screen's list.
  void Cleanup() override;
  virtual void ReleaseDeviceObject() = 0;

  // Nil once the screen is gone.
  T3DScreen* Screen() const noexcept { return fScreen; }
  int32_t Index() const noexcept { return fIndex; }

 private:
  friend class T3DScreen;
  T3DScreen* fScreen;
  int32_t fIndex = -1;
  TRef<TCriticalSection> fLock;
};

// One entry of the render-target stack.
class TRenderTargetWrapper : public TRefObject {
 public:
  TRenderTargetWrapper(TPoint origin, T3DSurface* surface) noexcept : fOrigin(origin), fSurface(surface) {}
  TPoint Origin() const noexcept { return fOrigin; }
  T3DSurface* Surface() const noexcept { return fSurface; }

 private:
  TPoint fOrigin;
  T3DSurface* fSurface;  // not owned
};

// Sits in the device's loss-subscriber list; released with the device, it
// makes the screen forget the device.
class TDeviceKilledMessenger : public TRefObject {
 public:
  explicit TDeviceKilledMessenger(T3DScreen* screen) noexcept : fScreen(screen) {}
  void Cleanup() override;
  void Detach() noexcept { fScreen = nullptr; }

 private:
  T3DScreen* fScreen;
};

// A link of the screen's event chain. Event 1 (parameter 0): the renderer
// was dropped; a new one is made on the next frame.
class TScreenEvent : public TRefObject {
 public:
  using THandler = TMethod<void(T3DScreen* screen, int32_t code, intptr_t param)>;
  static constexpr int32_t kRendererDropped = 1;

  // Links the event at the head of the screen's chain.
  explicit TScreenEvent(T3DScreen* screen);
  // Unlinks itself, so a chain never holds a dead event.
  void Cleanup() override;
  virtual void Fire(int32_t code, intptr_t param);

  T3DScreen* Owner() const noexcept { return fOwner; }
  TScreenEvent* Next() const noexcept { return fNext; }
  THandler Handler;

 private:
  friend class T3DScreen;
  T3DScreen* fOwner;
  TScreenEvent* fNext = nullptr;
};

class T3DScreen : public TRefObject {
 public:
  using TTickSource = TMethod<uint32_t()>;
  using TPauseProc = TMethod<void(int32_t ms)>;
  // Drawing modes of a batch: 1 textured, 5 texture alpha x vertex alpha,
  // 6 vertex colour only, 7 textured x vertex colour.
  enum : uint8_t { kModeTextured = 1, kModeAlpha = 5, kModeColor = 6, kModeFull = 7 };
  static constexpr int32_t kQuadTriangles = 2;
  static constexpr int32_t kMeshTriangles = 18;

  // The frame interval from the main display's refresh rate.
  T3DScreen();
  void Cleanup() override;

  // The least time between presents for a refresh rate (0: not reported).
  static int32_t FrameIntervalForRate(int32_t rate) noexcept;

  void SetDevice(TDrawDevice* device);
  void RecreateRenderer();
  void CheckDevice();
  void BeginDraw();
  bool EndDraw(bool present);
  bool PresentPaced(const TRect& rect);
  // A renderer whose device is not lost, and a target that is not empty.
  // Loaders ask on their threads while the main thread makes and drops
  // renderers: the answer is kept at each change.
  bool IsReady() const noexcept { return fUsable.load(std::memory_order_acquire); }
  void ReleaseDeviceObjects();
  // The renderer's device-lost handler: drops the renderer, the
  // render-target stack and (with a renderer) the objects' resources, and
  // fires event 1.
  void ResetRenderer();
  int32_t RenderTargetDepth() const noexcept { return static_cast<int32_t>(fTargets.size()); }

  T3DRenderer* Renderer() const noexcept { return fRenderer.Get(); }
  TDrawDevice* Device() const noexcept { return fDevice; }
  const TRect& Target() const noexcept { return fTarget; }
  bool FullScreen() const noexcept { return fFullScreen; }
  int32_t Adapter() const noexcept { return fAdapter; }
  int32_t WindowHandle() const noexcept { return fWindowHandle; }
  TPoint TargetOrigin() const noexcept { return fTargetOrigin; }
  int32_t DrawDepth() const noexcept { return fDrawDepth; }
  int32_t FrameInterval() const noexcept { return fFrameInterval; }
  void SetFrameInterval(int32_t ms) noexcept { fFrameInterval = ms; }
  int32_t FrameCounter() const noexcept { return fFrameCounter; }
  // Draw calls and clears made so far: whoever noted the count after its
  // own operation tells by it whether anything was drawn since.
  uint32_t Operations() const noexcept { return fOperations; }
  void CountOperation() noexcept { ++fOperations; }
  TVertexBuffer* MeshBuffer() const noexcept { return fMeshBuffer.Get(); }
  TVertexBuffer* QuadBuffer() const noexcept { return fQuadBuffer.Get(); }
  TCriticalSection* ObjectLock() const noexcept { return fObjectLock.Get(); }
  int32_t ObjectCount() const noexcept { return static_cast<int32_t>(fObjects.size()); }
  T3DObject* ObjectAt(int32_t index) const noexcept;
  TScreenEvent* FirstEvent() const noexcept { return fEvents; }
  // Fires every event that still has an owner, from the head of the chain.
  void BroadcastEvent(int32_t code, intptr_t param);
  // Takes over the last reference of an object whose clean-up belongs on
  // the drawing thread (a frame image that a decoder thread lets go of):
  // the screen of anchor releases it at its next BeginDraw or clean-up. Any
  // thread. False, object untouched, when anchor has no screen any more
  // (its device objects are detached then and make no GL calls).
  static bool ReleaseOnDrawingThread(T3DObject* anchor, TRef<TRefObject>& object);
  int32_t PendingReleaseCount() const;
  // The clock of the present pacing (TickCount32 and PauseMs unless set).
  void SetClock(TTickSource tick, TPauseProc pause) noexcept;

  // The built-in shader of a drawing mode (the premultiplied variant when
  // the first device texture is premultiplied); nil for other modes.
  TShader* GetShader(uint8_t mode, std::span<T3DTexture* const> textures);

  // --- Draw state and drawing operations ---
  void SetDrawState(const TDrawState& state);
  const TDrawState& GetDrawState() const noexcept { return fDrawState; }
  const TDrawStateValues& DrawStateValues() const noexcept { return fValues; }
  // Where a point lands in target pixels under the draw state in force,
  // through the transforms the renderer applies.
  TFloatPoint TargetPixelOf(T3DPoint point) const;
  // A texture pushes its level-0 surface with that origin; nil pops.
  void PushRenderTarget(T3DTexture* texture, int32_t originX, int32_t originY, bool keepContents);
  void PushRenderTargets(std::span<T3DSurface* const> surfaces, uint32_t flag);
  TRect GetTargetBounds();
  void Clear(uint32_t argb, bool alsoDepth);
  void ClearRect(uint32_t argb, const TRect& rect);
  // Colours and points: top-left, top-right, bottom-left, bottom-right.
  void DrawFilledQuad(const std::array<uint32_t, 4>& colors, const std::array<T3DPoint, 4>& points);
  // Colours: (Left, Bottom), (Left, Top), (Right, Bottom), (Right, Top) of
  // the first source rectangle, which gives the geometry too.
  void DrawTexturedQuad(std::span<TCustomTexture* const> textures, std::span<const TFloatRect> sourceRects,
                        T3DPoint origin, TFloatPoint pivot, T3DVector axisU, T3DVector axisV,
                        const std::array<uint32_t, 4>& colors);
  void DrawRenderTarget(TCustomTexture* texture, const TFloatRect& dest, T3DPoint origin, TFloatPoint pivot,
                        T3DVector axisU, T3DVector axisV);
  void BuildQuadMesh(TQuadMesh& mesh, const T3DBasis& basis, uint32_t edgeFlags, TFloatPoint pivot,
                     TFloatPoint centre, float distance, TFloatPoint topLeft, TFloatPoint bottomRight) const;
  // 0, 1, 3 or 6 textures; colours top-left, top-right, bottom-left, bottom-right.
  void DrawMesh(std::span<TCustomTexture* const> textures, const TQuadMesh& mesh,
                const std::array<uint32_t, 4>& colors, uint32_t edgeFlags);
  TFloatPoint PixelToView(TFloatPoint point, float depth, TFloatPoint centre, float distance) const noexcept;
  static uint32_t PremultiplyColor(uint32_t argb) noexcept;

 private:
  friend class T3DObject;
  friend class TDeviceKilledMessenger;
  friend class TScreenEvent;

  TRect ChooseTarget(TDrawDevice* device) const;
  void DeviceGone() noexcept;
  void CompileLostShaders();
  void ClearTargets();
  void ApplyTargetState();
  void HandleDeviceLost(T3DRenderer* renderer);
  void MakeRenderer();
  // Keeps IsReady's answer after a change of renderer or target.
  void NoteReadiness() noexcept;
  void ReleasePending();

  TRef<T3DRenderer> fRenderer;
  std::atomic<bool> fUsable{false};
  TDrawDevice* fDevice = nullptr;
  TRect fTarget{0, 0, 0, 0};
  bool fFullScreen = false;
  int32_t fAdapter = 0;
  int32_t fWindowHandle = 0;
  TPoint fTargetOrigin{0, 0};
  TRef<TVertexBuffer> fMeshBuffer;
  TRef<TVertexBuffer> fQuadBuffer;
  std::vector<TRef<TRenderTargetWrapper>> fTargets;
  TDeviceKilledMessenger* fMessenger = nullptr;  // the device holds its reference
  TDrawState fDrawState;
  TDrawStateValues fValues;
  bool fReady = false;
  TScreenEvent* fEvents = nullptr;
  int32_t fDrawDepth = 0;
  int32_t fFrameInterval = 15;
  uint32_t fLastPresent = 0;
  std::array<TRef<TShader>, 7> fShaders;
  int32_t fFrameCounter = 0;
  uint32_t fOperations = 0;
  std::vector<T3DObject*> fObjects;
  TRef<TCriticalSection> fObjectLock;
  std::vector<TRef<TRefObject>> fPendingReleases;  // under the object lock
  TTickSource fTick;
  TPauseProc fPause;
};

}  // namespace tamrel
