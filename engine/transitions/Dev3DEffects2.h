// The GPU tile effecter: the tile controller of the transitions on the 3D
// device. It owns the render targets a slide is rendered into for a
// transition, the two vertex buffers through which filters draw triangles of
// that texture, and the controller (one cell over the effect area) and tiles
// that filters see. The drawer makes one per screen, tells it the viewport
// and the view rectangle before each frame, renders a slide into it and lets
// a filter draw.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "engine/transitions/kxTriController.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/targets/RenderTargetPool.h"

namespace tamrel {

class TCustomD3DEffecter;

// Copies within one texture go through a scratch texture, since a texture is
// not copied onto itself: blocks of at most the scratch's size are placed in
// its free corner, and every flush copies all sources into the scratch, then
// all of the scratch into the destinations.
class TScratchCopyQueue {
 public:
  static constexpr int32_t kScratchSize = 256;
  static constexpr int32_t kMaxBlocks = 20;
  // Source, scratch and destination rectangles of the queued blocks.
  using TFlushProc =
      TMethod<void(std::span<const TRect> sources, std::span<const TRect> scratch, std::span<const TRect> targets)>;

  explicit TScratchCopyQueue(TFlushProc flush) noexcept : fFlush(flush) {}

  // Cuts the area into blocks, bands of rows from the top and pieces of
  // columns from the left, each queued with its destination moved alike.
  void Add(const TRect& source, TPoint target);
  // Hands the queued blocks to the flush routine; nothing when empty.
  void Flush();

 private:
  void Queue(const TRect& source, TPoint target);

  TFlushProc fFlush;
  std::vector<TRect> fSources;
  std::vector<TRect> fScratch;
  std::vector<TRect> fTargets;
  int32_t fFreeWidth = kScratchSize;
  int32_t fFreeHeight = kScratchSize;
};

class TD3DTriController : public TEffController {
 public:
  explicit TD3DTriController(TCustomD3DEffecter* effecter) noexcept : fEffecter(effecter) {}

  TRef<TEffTile> CreateTile(TPoint topLeft, TPoint bottomRight, TPoint index) override;
  // The effecter's bounds.
  TRect GetBounds() override;

  TCustomD3DEffecter* Effecter() const noexcept { return fEffecter; }

 private:
  TCustomD3DEffecter* fEffecter;  // not counted: the effecter owns the controller
};

class TD3DTriTile : public TEffTile {
 public:
  TD3DTriTile(TD3DTriController* controller, TPoint topLeft, TPoint bottomRight, TPoint index) noexcept
      : TEffTile(controller, topLeft, bottomRight, index), fEffecter(controller->Effecter()) {}

  // A textured batch without the effecter's first target draws nothing.
  void BeginDraw(bool textured, bool shaded) override;
  // A vertex exactly on the effect area's left or top edge moves 2 pixels
  // out, so the edge pixels are covered whatever the rasteriser's rule;
  // colour white with alpha = the value's truncated low byte.
  void AddTriangle(std::span<const TValuePoint, 3> points) override;
  void DrawColourTriangle(std::span<const TValuePoint, 3> points, std::span<const uint32_t, 3> colours) override;
  void DrawTexTriangle(std::span<const TValuePoint, 3> source, std::span<const TValuePoint, 3> target) override;
  void DrawColourTriangle3D(std::span<const T3DPoint, 3> points, std::span<const uint32_t, 3> colours) override;
  void DrawTexTriangle3D(std::span<const TValuePoint, 3> source, std::span<const T3DPoint, 3> target) override;
  void EndDraw() override;

  // The buffer of the current batch, nil outside one.
  TVertexBuffer* Buffer() const noexcept { return fBuffer; }

 private:
  void AddShadedTriangle(std::span<const TValuePoint, 3> source, std::span<const T3DPoint, 3> positions);
  void AddColourTriangle(std::span<const T3DPoint, 3> positions, std::span<const uint32_t, 3> colours);

  TCustomD3DEffecter* fEffecter;
  TVertexBuffer* fBuffer = nullptr;
};

class TCustomD3DEffecter : public TRefObject {
 public:
  // Draws one slide within the clip rectangle (top-left, bottom-right).
  using TDrawProc = TMethod<void(TPoint topLeft, TPoint bottomRight)>;
  // The transparent mid-grey a slide is rendered onto: bilinear sampling at
  // the border of a moving slide then pulls in no black.
  static constexpr uint32_t kRenderBackground = 0x00808080u;

  // sharedPool: the drawer's pool of screen-sized targets, not owned.
  TCustomD3DEffecter(T3DScreen* screen, TRenderTargetManager* sharedPool);
  void Cleanup() override;

  // The effect area (the drawer's viewport): the own pool's size and a grid
  // of one cell.
  virtual void SetRect(TPoint topLeft, TPoint bottomRight);
  // The area filters treat as visible (the view rectangle), every frame.
  void SetBounds(TPoint topLeft, TPoint bottomRight) noexcept;
  // two: both targets from the shared pool; else the first from the own
  // pool. Targets already held are kept.
  void AcquireTargets(bool two);
  // Each held target back to the pool that lent it.
  void ReleaseTargets();
  // Target 0 or 1; nil otherwise or when not held.
  TRenderTargetTexture* GetTarget(int32_t index) const noexcept;
  void SwapTarget() noexcept { fCurrentTarget = !fCurrentTarget; }
  // Renders a slide into the first target on the transparent mid-grey; the
  // slide is drawn in the target's pixels (the drawer rebases its state). With
  // extend, the picture is widened by one column and row at its right and
  // bottom edges. Returns the controller.
  TEffController* RenderToTarget(TDrawProc draw, bool extend);
  // The same into the current target, cleared to transparent black and not
  // widened.
  TEffController* RenderToCurrentTarget(TDrawProc draw);
  // clip is relative to the target; copies the last column and row of the
  // drawn picture outward where the target has room.
  void ExtendEdges(TRenderTargetTexture* target, const TRect& clip);
  // Copies a rectangle of the target within itself through the scratch;
  // missing device textures end the copy silently.
  void CopyRect(TRenderTargetTexture* target, const TRect& source, TPoint destination);

  T3DScreen* Screen() const noexcept { return fScreen.Get(); }
  TRenderTargetManager* SharedPool() const noexcept { return fSharedPool; }
  TRenderTargetManager* OwnPool() const noexcept { return fOwnPool.Get(); }
  const TRect& Rect() const noexcept { return fRect; }
  const TRect& Bounds() const noexcept { return fBounds; }
  TVertexBuffer* TexturedBuffer() const noexcept { return fTexturedBuffer.Get(); }
  TVertexBuffer* PlainBuffer() const noexcept { return fPlainBuffer.Get(); }
  TD3DTriController* Controller() const noexcept { return fController.Get(); }
  TRenderTargetTexture* Scratch() const noexcept { return fScratch.Get(); }
  bool CurrentTarget() const noexcept { return fCurrentTarget; }

 private:
  void RenderInto(TRenderTargetTexture* target, uint32_t background, TDrawProc draw, const TRect& clip);
  // Every texel of the pushed target set to the colour, alpha included.
  void FillTarget(TPoint size, uint32_t colour);
  void FlushCopies(std::span<const TRect> sources, std::span<const TRect> scratch, std::span<const TRect> targets);

  TRef<T3DScreen> fScreen;
  TRenderTargetManager* fSharedPool;
  TRef<TRenderTargetManager> fOwnPool;
  TRect fRect{0, 0, 0, 0};
  TRect fBounds{0, 0, 0, 0};
  TRef<TVertexBuffer> fTexturedBuffer;
  TRef<TVertexBuffer> fPlainBuffer;
  TRef<TD3DTriController> fController;
  TRef<TRenderTargetTexture> fTarget0;
  TRef<TRenderTargetTexture> fTarget1;
  TRef<TRenderTargetTexture> fScratch;
  TRef<TShader> fReplacingFill;
  bool fCurrentTarget = false;
  // The device textures of the copy under way, for the flush routine.
  T3DTexture* fCopyTarget = nullptr;
  T3DTexture* fCopyScratch = nullptr;
};

}  // namespace tamrel
