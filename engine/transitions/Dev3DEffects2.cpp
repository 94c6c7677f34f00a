/*
 * Implements the GPU tile effecter: it lends render targets from a shared or its own pool, renders
 * a slide into one and lets tiles batch triangles into one of two vertex buffers. RenderToTarget
 * and RenderToCurrentTarget clip the drawing to the bounds that overlap a target-sized rectangle
 * at the effect area's corner, push that target, fill it with a replacing shader and call the draw
 * procedure. With extend, the right column and bottom row are then copied outward through a
 * scratch texture, using TScratchCopyQueue to place blocks. A tile's BeginDraw picks a buffer, its
 * Add and Draw calls fill it, and EndDraw flushes it. CopyRect keeps the two device textures of a
 * copy in fields so that FlushCopies can reach them.
 */
#include "engine/transitions/Dev3DEffects2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string>

namespace tamrel {

namespace {

constexpr uint32_t kWhite = 0x00FFFFFFu;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kTransparentBlack = 0x00000000u;
// Vertices on the effect area's left or top edge move this far out.
constexpr float kEdgeWidening = 2.0f;
// Blending of a shader that writes its colour over the target's.
constexpr uint8_t kReplaceBlending = 2;

// The value truncated to an integer, taken modulo 256.
uint32_t LowByteOfTruncated(float value) noexcept {
  // NaN and magnitudes at or beyond the bound give 0, so the int32 conversion stays in range.
  // Otherwise 300.7 truncates to 300, whose low byte is 44, and -1.5 truncates to -1, whose low
  // byte is 255.
  if (!(std::fabs(value) < 2147483520.0f)) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFu;
}

// Pops the pushed render target also when the drawing raises.
class TPushedTarget {
 public:
  TPushedTarget(T3DScreen* screen, T3DTexture* texture, TPoint origin) : fScreen(screen) {
    fScreen->PushRenderTarget(texture, origin.X, origin.Y, false);
  }
  ~TPushedTarget() { fScreen->PushRenderTarget(nullptr, 0, 0, false); }
  // Copying is deleted so that each push is matched by exactly one pop.
  TPushedTarget(const TPushedTarget&) = delete;
  TPushedTarget& operator=(const TPushedTarget&) = delete;

 private:
  T3DScreen* fScreen;
};

}  // namespace

// --- TScratchCopyQueue ---

void TScratchCopyQueue::Add(const TRect& source, TPoint target) {
  // For a 600×300 source, rows start at 0 and 256 (heights 256 and 44) and columns at 0, 256 and
  // 512 (widths 256, 256 and 88), giving six blocks of at most kScratchSize on each side.
  for (int32_t y = source.Top; y < source.Bottom; y += kScratchSize) {
    int32_t bottom = std::min(source.Bottom, y + kScratchSize);
    for (int32_t x = source.Left; x < source.Right; x += kScratchSize)
      Queue({x, y, std::min(source.Right, x + kScratchSize), bottom},
            {target.X + (x - source.Left), target.Y + (y - source.Top)});
  }
}

void TScratchCopyQueue::Queue(const TRect& source, TPoint target) {
  int32_t width = RectWidth(source), height = RectHeight(source);
  // A block that does not fit in the free corner forces a flush, after which the whole scratch is
  // free again; Add never queues a block larger than kScratchSize.
  if (fFreeWidth < width || fFreeHeight < height) Flush();
  // The free region runs from this corner to the scratch's bottom-right. A first 256×44 block goes
  // at (0,0) and leaves fFreeHeight at 212, so a following 88×44 block goes at (0,44).
  TPoint corner{kScratchSize - fFreeWidth, kScratchSize - fFreeHeight};
  // The block takes a strip off the free corner along its shorter side.
  if (width < height)
    fFreeWidth -= width;
  else
    fFreeHeight -= height;
  fSources.push_back(source);
  fScratch.push_back(RectFromPointSize(corner, {width, height}));
  fTargets.push_back(RectFromPointSize(target, {width, height}));
  // At most kMaxBlocks blocks are handed over in one flush.
  if (static_cast<int32_t>(fSources.size()) >= kMaxBlocks) Flush();
}

void TScratchCopyQueue::Flush() {
  // The free size is reset only after a hand-off, because the flush routine has already copied
  // everything out of the scratch.
  if (fSources.empty()) return;
  if (fFlush) fFlush(fSources, fScratch, fTargets);
  fSources.clear();
  fScratch.clear();
  fTargets.clear();
  fFreeWidth = fFreeHeight = kScratchSize;
}

// --- TD3DTriController ---

TRef<TEffTile> TD3DTriController::CreateTile(TPoint topLeft, TPoint bottomRight, TPoint index) {
  return MakeRef<TD3DTriTile>(this, topLeft, bottomRight, index);
}

TRect TD3DTriController::GetBounds() { return fEffecter->Bounds(); }

// --- TD3DTriTile ---

void TD3DTriTile::BeginDraw(bool textured, bool shaded) {
  // The buffer is cleared first so that a textured batch with no first target leaves it null, and
  // every later Add, Draw and EndDraw call then does nothing.
  fBuffer = nullptr;
  if (textured) {
    TCustomTexture* texture = fEffecter->GetTarget(0);
    if (!texture) return;
    fBuffer = fEffecter->TexturedBuffer();
    TCustomTexture* const textures[] = {texture};
    fBuffer->BindTextures(textures);
  } else {
    fBuffer = fEffecter->PlainBuffer();
    fBuffer->BindTextures({});
  }
  fBuffer->SetForcedFullMode(shaded);
}

void TD3DTriTile::AddTriangle(std::span<const TValuePoint, 3> points) {
  if (!fBuffer) return;
  const TRect& area = fEffecter->Rect();
  std::array<TVertexBuffer::TTexCoords, 3> coords{};
  std::array<T3DPoint, 3> positions{};
  std::array<uint32_t, 3> colours{};
  for (std::size_t k = 0; k < 3; ++k) {
    float x = points[k].X, y = points[k].Y;
    // Only an exact match moves. Because the same x and y feed both the texture coordinates and
    // the position, the texture is stretched outward along with the vertex.
    if (x == static_cast<float>(area.Left)) x -= kEdgeWidening;
    if (y == static_cast<float>(area.Top)) y -= kEdgeWidening;
    coords[k][0] = {x, y};
    positions[k] = {x, y, 0.0f};
    // A value of 255 gives opaque white 0xFFFFFFFF, and a value of 0 gives 0x00FFFFFF.
    colours[k] = (LowByteOfTruncated(points[k].V) << 24) | kWhite;
  }
  fBuffer->AddTriangle(coords, positions, colours, 1);
}

void TD3DTriTile::AddColourTriangle(std::span<const T3DPoint, 3> positions, std::span<const uint32_t, 3> colours) {
  if (!fBuffer) return;
  // Colour triangles are given zeroed texture coordinates.
  const std::array<TVertexBuffer::TTexCoords, 3> none{};
  fBuffer->AddTriangle(none, positions, colours, 0);
}

void TD3DTriTile::AddShadedTriangle(std::span<const TValuePoint, 3> source, std::span<const T3DPoint, 3> positions) {
  if (!fBuffer) return;
  // Texture coordinates are relative to the tile's cell.
  const TPoint index = Index();
  std::array<TVertexBuffer::TTexCoords, 3> coords{};
  std::array<uint32_t, 3> colours{};
  for (std::size_t k = 0; k < 3; ++k) {
    coords[k][0] = {source[k].X - static_cast<float>(index.X), source[k].Y - static_cast<float>(index.Y)};
    uint32_t shade = LowByteOfTruncated(source[k].V);
    // The value becomes an opaque grey: V = 128 gives 0xFF808080.
    colours[k] = kOpaque | (shade << 16) | (shade << 8) | shade;
  }
  fBuffer->AddTriangle(coords, positions, colours, 1);
}

void TD3DTriTile::DrawColourTriangle(std::span<const TValuePoint, 3> points, std::span<const uint32_t, 3> colours) {
  // The 2D points are lifted to z = 0 and share the 3D path.
  const std::array<T3DPoint, 3> positions{T3DPoint{points[0].X, points[0].Y, 0.0f},
                                          T3DPoint{points[1].X, points[1].Y, 0.0f},
                                          T3DPoint{points[2].X, points[2].Y, 0.0f}};
  AddColourTriangle(positions, colours);
}

void TD3DTriTile::DrawTexTriangle(std::span<const TValuePoint, 3> source, std::span<const TValuePoint, 3> target) {
  const std::array<T3DPoint, 3> positions{T3DPoint{target[0].X, target[0].Y, 0.0f},
                                          T3DPoint{target[1].X, target[1].Y, 0.0f},
                                          T3DPoint{target[2].X, target[2].Y, 0.0f}};
  AddShadedTriangle(source, positions);
}

void TD3DTriTile::DrawColourTriangle3D(std::span<const T3DPoint, 3> points, std::span<const uint32_t, 3> colours) {
  AddColourTriangle(points, colours);
}

void TD3DTriTile::DrawTexTriangle3D(std::span<const TValuePoint, 3> source, std::span<const T3DPoint, 3> target) {
  AddShadedTriangle(source, target);
}

void TD3DTriTile::EndDraw() {
  // The buffer is cleared after the flush so that calls made outside a batch draw nothing.
  if (fBuffer) fBuffer->Flush();
  fBuffer = nullptr;
}

// --- TCustomD3DEffecter ---

TCustomD3DEffecter::TCustomD3DEffecter(T3DScreen* screen, TRenderTargetManager* sharedPool)
    : fScreen(TRef<T3DScreen>::Share(screen)),
      fSharedPool(sharedPool),
      fOwnPool(MakeRef<TRenderTargetManager>(false, false, false)),
      fTexturedBuffer(MakeRef<TVertexBuffer>(screen)),
      fPlainBuffer(MakeRef<TVertexBuffer>(screen)),
      fController(MakeRef<TD3DTriController>(this)) {
  // The own pool starts at the screen target's size; SetRect resizes it to the effect area.
  if (screen) fOwnPool->SetSize(RectWidth(screen->Target()), RectHeight(screen->Target()));
}

void TCustomD3DEffecter::Cleanup() {
  // Targets are returned before the own pool is dropped, since that pool may have lent one of
  // them. The screen is released last.
  ReleaseTargets();
  fTexturedBuffer.Reset();
  fPlainBuffer.Reset();
  fScratch.Reset();
  fReplacingFill.Reset();
  fController.Reset();
  fOwnPool.Reset();
  fScreen.Reset();
  TRefObject::Cleanup();
}

void TCustomD3DEffecter::SetRect(TPoint topLeft, TPoint bottomRight) {
  // The grid has one cell, whose edges are the rectangle's left and right and its top and bottom.
  fOwnPool->SetSize(bottomRight.X - topLeft.X, bottomRight.Y - topLeft.Y);
  fRect = {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
  const float xs[] = {static_cast<float>(fRect.Left), static_cast<float>(fRect.Right)};
  const float ys[] = {static_cast<float>(fRect.Top), static_cast<float>(fRect.Bottom)};
  fController->SetGrid(xs, 1, ys, 1);
}

void TCustomD3DEffecter::SetBounds(TPoint topLeft, TPoint bottomRight) noexcept {
  fBounds = {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
}

void TCustomD3DEffecter::AcquireTargets(bool two) {
  if (two) {
    // Without a shared pool nothing is acquired. GetTarget then returns null and textured batches
    // draw nothing. Only empty slots are filled.
    if (!fSharedPool) return;
    if (!fTarget0) fTarget0 = fSharedPool->Acquire(fScreen.Get());
    if (!fTarget1) fTarget1 = fSharedPool->Acquire(fScreen.Get());
  } else if (!fTarget0) {
    fTarget0 = fOwnPool->Acquire(fScreen.Get());
  }
}

void TCustomD3DEffecter::ReleaseTargets() {
  for (TRef<TRenderTargetTexture>* held : {&fTarget0, &fTarget1}) {
    if (!*held) continue;
    // A target that reports no pool is simply dropped.
    if (TRenderTargetManager* pool = (*held)->Pool())
      pool->Release(std::move(*held));
    else
      held->Reset();
  }
}

TRenderTargetTexture* TCustomD3DEffecter::GetTarget(int32_t index) const noexcept {
  switch (index) {
    case 0:
      return fTarget0.Get();
    case 1:
      return fTarget1.Get();
    default:
      return nullptr;
  }
}

void TCustomD3DEffecter::RenderInto(TRenderTargetTexture* target, uint32_t background, TDrawProc draw,
                                    const TRect& clip) {
  // Nothing is drawn and nothing is pushed when the screen isn't ready or the target has no device
  // texture.
  if (!fScreen || !fScreen->IsReady()) return;
  T3DTexture* device = target->GetDeviceTexture();
  if (!device) return;
  // The push is scoped, so the target is popped even if the fill or the draw throws.
  TPushedTarget pushed(fScreen.Get(), device, {fRect.Left, fRect.Top});
  FillTarget(target->Size(), background);
  if (draw) draw({clip.Left, clip.Top}, {clip.Right, clip.Bottom});
}

void TCustomD3DEffecter::FillTarget(TPoint size, uint32_t colour) {
  // The screen's clear blends, so a transparent background would leave the
  // pooled target's last picture in place: the fill replaces every texel.
  if (!fReplacingFill)
    fReplacingFill = MakeRef<TShader>(
        fScreen.Get(), std::string(BuiltInShaderSource(BuiltInShaderIndex(T3DScreen::kModeColor, false))),
        kReplaceBlending, 1);
  TDrawOperator* program = fReplacingFill->DeviceShader();
  if (!program) return;
  // The caller's draw state and shader are restored on both the normal and the exception path.
  const TDrawState saved = fScreen->GetDrawState();
  const float width = static_cast<float>(size.X), height = static_cast<float>(size.Y);
  TDrawState plain;
  plain.Viewport = {0, 0, size.X, size.Y};
  plain.ViewRect = {0, 0, width, height};
  plain.ViewSize = {width, height};
  T3DRenderer* renderer = fScreen->Renderer();
  fScreen->SetDrawState(plain);
  renderer->SetShader(program);
  try {
    // The corners are top-left, top-right, bottom-left and bottom-right, in target pixels.
    fScreen->DrawFilledQuad({colour, colour, colour, colour},
                            {T3DPoint{0, 0, 0}, {width, 0, 0}, {0, height, 0}, {width, height, 0}});
  } catch (...) {
    renderer->SetShader(nullptr);
    fScreen->SetDrawState(saved);
    throw;
  }
  renderer->SetShader(nullptr);
  fScreen->SetDrawState(saved);
}

TEffController* TCustomD3DEffecter::RenderToTarget(TDrawProc draw, bool extend) {
  TRenderTargetTexture* target = fTarget0.Get();
  if (!target) return fController.Get();
  TPoint size = target->Size();
  TRect clip;
  // With the area at (100,50), a target of 800×600 and bounds (0,0,1920,1080), the clip is
  // (100,50,900,650). Disjoint rectangles give an empty clip, so the draw gets a zero-sized area
  // and ExtendEdges returns early.
  if (!IntersectRect(clip, fBounds, RectFromPointSize({fRect.Left, fRect.Top}, size))) clip = {0, 0, 0, 0};
  RenderInto(target, kRenderBackground, draw, clip);
  if (extend) {
    // ExtendEdges expects the clip relative to the target: (0,0,800,600) in the example above.
    OffsetRect(clip, -fRect.Left, -fRect.Top);
    ExtendEdges(target, clip);
  }
  return fController.Get();
}

TEffController* TCustomD3DEffecter::RenderToCurrentTarget(TDrawProc draw) {
  // A current target of false means the first target and true means the second; SwapTarget toggles
  // between them.
  TRenderTargetTexture* target = fCurrentTarget ? fTarget1.Get() : fTarget0.Get();
  if (!target) return fController.Get();
  TPoint size = target->Size();
  TRect clip;
  if (!IntersectRect(clip, fBounds, RectFromPointSize({fRect.Left, fRect.Top}, size))) clip = {0, 0, 0, 0};
  RenderInto(target, kTransparentBlack, draw, clip);
  return fController.Get();
}

void TCustomD3DEffecter::ExtendEdges(TRenderTargetTexture* target, const TRect& clip) {
  // Nothing drawn, nothing to widen (an empty clip would copy row -1).
  if (!target || IsRectEmpty(clip)) return;
  TPoint size = target->Size();
  int32_t width = RectWidth(clip);
  // The column goes first and width grows by one, so the row copy also carries the new corner
  // pixel. For a clip of (0,0,800,500) in a 1024×768 target, column 799 goes to 800, then row 499
  // across x 0–801 goes to row 500.
  if (clip.Right < size.X) {
    CopyRect(target, {clip.Right - 1, clip.Top, clip.Right, clip.Bottom}, {clip.Right, clip.Top});
    ++width;
  }
  if (clip.Bottom < size.Y)
    CopyRect(target, {clip.Left, clip.Bottom - 1, clip.Left + width, clip.Bottom}, {clip.Left, clip.Bottom});
}

void TCustomD3DEffecter::CopyRect(TRenderTargetTexture* target, const TRect& source, TPoint destination) {
  if (!target || IsRectEmpty(source) || !fScreen) return;
  // The scratch is created once, as a kScratchSize square, and kept for later copies.
  if (!fScratch)
    fScratch = MakeRef<TRenderTargetTexture>(
        fScreen.Get(), TPoint{TScratchCopyQueue::kScratchSize, TScratchCopyQueue::kScratchSize}, true, false, false);
  try {
    // Fetching a device texture may throw std::exception. Both textures are then treated as
    // missing and the copy is skipped.
    fCopyScratch = fScratch->GetDeviceTexture();
    fCopyTarget = target->GetDeviceTexture();
  } catch (const std::exception&) {
    fCopyScratch = fCopyTarget = nullptr;
  }
  if (fCopyScratch && fCopyTarget) {
    // The queue hands its blocks to FlushCopies, which reads the textures from the fields set
    // above. The fields are cleared afterwards, so they are set only while a copy is under way.
    TScratchCopyQueue queue(TScratchCopyQueue::TFlushProc::Bind<&TCustomD3DEffecter::FlushCopies>(this));
    queue.Add(source, destination);
    queue.Flush();
  }
  fCopyScratch = fCopyTarget = nullptr;
}

void TCustomD3DEffecter::FlushCopies(std::span<const TRect> sources, std::span<const TRect> scratch,
                                     std::span<const TRect> targets) {
  if (!fScreen->IsReady()) return;
  T3DRenderer* renderer = fScreen->Renderer();
  // Every source goes into the scratch before anything is written back, so a destination that
  // overlaps a source still receives the original pixels.
  renderer->CopyTextureRects(fCopyTarget, fCopyScratch, sources, scratch);
  renderer->CopyTextureRects(fCopyScratch, fCopyTarget, scratch, targets);
}

}  // namespace tamrel
