// What the draw proxy and the slide objects need of the show engine, which
// the device library cannot link: the slide drawer with its drawing
// services and the root of a frame's draw tree, as abstract classes made
// through factory hooks that the engine installs.
// The parts that need only the screen (readiness, shader level, frame
// read-back) are implemented here, so the engine's classes inherit them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/calc/kxFloatTypes.h"
#include "gpu/proxy/DrawTree.h"
#include "gpu/screen/ScreenDrawing.h"

namespace tamrel {

class T3DScreen;
class T3DYUV;
class TBitmap;
class TCustomTexture;
class TImage;
class TRenderTargetTexture;

// A frame that is nothing but one opaque video frame laid texel for texel
// on the target over black: what a conversion needs to take the frame's
// planes straight. The textures belong to the frame image.
struct TDirectVideoFrame {
  std::array<TCustomTexture*, 3> Planes{};  // Y, U, V
  TRect Target{};                            // the target pixels it covers
  TPoint FirstTexel{};                       // the luma texel at Target's top-left
  TRect Covered{};                           // the target pixels black or the video
  uint8_t ColorMatrix = kColorMatrixBT709;
};

// The slide drawer on one screen (not owned).
class TCustom3DDrawer : public TRefObject {
 public:
  // Read-back modes: 0 draws only; 1 makes ReadFrame read the finished frame
  // back and makes the conversion wrapper draw through its targets.
  enum : uint8_t { kReadBackNone = 0, kReadBackFrame = 1 };

  explicit TCustom3DDrawer(T3DScreen* screen) noexcept : fScreen(screen) {}

  // Prepares the drawer's effect programs; called right after the screen
  // was bound to a new device.
  virtual void InitShaders() = 0;
  // Draws a draw-tree item and its children under the state.
  virtual bool DrawItem(TDrawItem* item, const TDrawState& state) = 0;

  // --- Drawing services of the slide objects ---
  // A picture point (u, v) lands at origin + xAxis (u - pivot.X) +
  // yAxis (v - pivot.Y). Every service expects IsReady to have been asked.

  // An item in the current state with its blur, sharpening and group
  // composition; objects call it for each child.
  virtual bool DrawObject(TDrawItem* item) = 0;
  virtual void DrawImage(TImage* image, const TImageDrawParams& params, T3DPoint origin, TFloatPoint pivot,
                         T3DVector xAxis, T3DVector yAxis) = 0;
  // Keeps the picture's texture for the params' request key alive this frame.
  virtual void MarkTextureUsed(TImage* image, const TImageDrawParams& params) = 0;
  // A border border.X wide left and right and border.Y top and bottom, inside
  // a picture of the size; nothing unless both widths are positive.
  virtual void DrawBorder(T3DPoint origin, T3DVector xAxis, T3DVector yAxis, TFloatPoint pivot, TFloatPoint border,
                          TFloatSize size, TColor color, uint8_t smooth, float opacity) = 0;
  // The parallelogram p0, p1, p1 + p2 - p0, p2; opacity from the colour's alpha.
  virtual void FillParallelogram(TColor color, TFloatPoint p0, TFloatPoint p1, TFloatPoint p2) = 0;
  virtual void DrawBox(const TBoxDrawParams& params, T3DPoint origin, TFloatPoint pivot, T3DVector xAxis,
                       T3DVector yAxis) = 0;
  // A slide draws part of itself into a pooled layer and composes it.
  virtual TRenderTargetTexture* BeginLayer() = 0;
  virtual void EndLayer() = 0;
  virtual void DrawLayer(TRenderTargetTexture* target, float alpha, const TDrawState& state) = 0;
  // Everything drawn in between comes back blurred.
  virtual void BeginBlur() = 0;
  virtual void EndBlur(bool fullArea, float amount) = 0;
  // The view rectangle of the state in force, sides rounded.
  virtual TRect GetViewRect() = 0;
  // The pass that draws the upper layers of slides.
  virtual bool ForegroundPass() = 0;
  // Frames are rendered for the encoder: drawing waits for decoded frames.
  virtual bool FrameExact() = 0;
  // A frame texture on the drawer's screen, which the drawer keeps track of.
  virtual TRef<T3DYUV> CreateYuvImage(int32_t width, int32_t height, bool rgba, bool deep) = 0;
  virtual void DrawVideoFrame(T3DYUV* frame, T3DPoint origin, TFloatPoint pivot, T3DVector xAxis, T3DVector yAxis,
                              const TVideoDrawParams& params) = 0;
  // The two frames blended by params.Blend.
  virtual void DrawVideoFrameBlend(T3DYUV* first, T3DYUV* second, T3DPoint origin, TFloatPoint pivot,
                                   T3DVector xAxis, T3DVector yAxis, const TVideoDrawParams& params) = 0;
  // A viewport object: content cut by mask (tile: the default content or nil).
  virtual void DrawMasked(TDrawItem* mask, TDrawItem* content, TImage* tile, int32_t mode, double level,
                          TFloatPoint amount, TFloatPoint factorsRG, float factorB) = 0;

  // The frame drawn last, when it was only one video frame laid texel for
  // texel over black and nothing was drawn on the screen since; else nil.
  virtual const TDirectVideoFrame* DirectVideo() const noexcept { return nullptr; }
  // While on, such a video frame is recorded without being drawn: the caller
  // takes its planes, or draws the frame again with deferral off when the
  // frame drew anything more (VideoDeferred tells it one was left out).
  void SetDeferDirectVideo(bool on) noexcept { fDeferDirectVideo = on; }
  bool DeferDirectVideo() const noexcept { return fDeferDirectVideo; }
  virtual bool VideoDeferred() const noexcept { return false; }

  // A screen with a renderer that is not lost.
  virtual bool IsReady() const noexcept;
  // Whether a flat quad (corners in order around it, all at depth 0) covers
  // the centre of every pixel of the viewport under the draw state in
  // force; false without a ready screen.
  bool CoversViewport(const std::array<T3DPoint, 4>& corners) const;
  // The engine's shader support level for the screen's adapter (0 without one).
  int32_t ShaderLevel() const;
  // In mode 1, the screen renderer's window surface read into the bitmap
  // (false without a renderer or surface); true without reading otherwise.
  bool ReadFrame(TBitmap* bitmap);

  uint8_t ReadBackMode() const noexcept { return fReadBackMode; }
  void SetReadBackMode(uint8_t mode) noexcept { fReadBackMode = mode; }
  T3DScreen* Screen() const noexcept { return fScreen; }

 private:
  T3DScreen* fScreen;
  uint8_t fReadBackMode = kReadBackNone;
  bool fDeferDirectVideo = false;
};

// The root of one frame's draw tree.
class TCustomRootItem : public TDrawItem {
 public:
  // Picks the leaving, current and overlay items for the root's time from
  // the slide cache's containers (overlay may be nil); false when nothing is
  // to be drawn.
  virtual bool SelectSlides(std::span<TRefObject* const> containers, TRefObject* overlay) = 0;

  // The viewport and coordinate mapping of the frame; set by the owner
  // before drawing.
  TDrawState FrameState;
};

using TDrawerFactory = TMethod<TRef<TCustom3DDrawer>(T3DScreen* screen)>;
using TRootItemFactory = TMethod<TRef<TCustomRootItem>(uint8_t flags)>;
// Nil until the show engine installs them.
extern TDrawerFactory DrawerFactoryHook;
extern TRootItemFactory RootItemFactoryHook;

// Through the hooks; nil without one.
TRef<TCustom3DDrawer> CreateDrawer(T3DScreen* screen);
TRef<TCustomRootItem> CreateRootItem(uint8_t flags);

}  // namespace tamrel
