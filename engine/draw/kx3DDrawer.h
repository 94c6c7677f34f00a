// T3DDrawer: the slide drawer on one T3DScreen. It runs a frame (begin, walk
// the draw tree, end and present), and composes items off screen when they
// need group opacity, a colour grade, a blur or sharpening; it owns the GPU
// resources the slide objects draw with: two pools of screen-sized render
// targets, the named effect programs, the GPU blur filters, the transitions'
// tile effecter, the texture source of pictures and the YUV frame images.
// One drawing thread at a time; the lock only serialises the creation of
// device objects.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/threads/kpThreads2.h"
#include "gpu/proxy/ShowServices.h"
#include "gpu/targets/RenderTargetPool.h"

namespace tamrel {

class TBlurFilter;
class TCustomD3DEffecter;
class TDirectionBlurFilter;
class TNormalMapEnlargeFilter;
class TShader;
class TTextureSource;
class TBoxAntialiaser;
class TCustomColorGradeTexture;
class TCustomTexture;
class TDrawFilter;
class TEffController;
class TEffectItem;
class TMultiTexture6;
class TZylFilter;

class T3DDrawer : public TCustom3DDrawer {
 public:
  // Bounds while nothing has been drawn under a blur.
  static constexpr TRect kEmptyBounds{2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1};

  explicit T3DDrawer(T3DScreen* screen);
  // Waits for the readers of the YUV images still alive, then drops every
  // device object the drawer made and forgets the screen.
  void Cleanup() override;

  // --- Frames ---
  // Every missing effect program and filter, then PrepareFrame; under Lock.
  void CreateDeviceObjects();
  void InitShaders() override { CreateDeviceObjects(); }
  // Sizes the pools, the filters and the tile effecter to the screen's viewport.
  void PrepareFrame();
  void BeginFrame();
  // Presents unless in capture mode.
  bool EndFrame();
  // The 3D engine's API kind for the screen's adapter (0 without an engine).
  int32_t GetDeviceKind() const;
  // Captures the finished frame for ReadPixels instead of presenting it.
  bool CaptureMode() const noexcept { return ReadBackMode() == kReadBackFrame; }
  void SetCaptureMode(bool on) noexcept { SetReadBackMode(on ? kReadBackFrame : kReadBackNone); }

  // --- The tree ---
  // The item under the state; the previous state comes back also when an
  // exception passes. From outside any drawing this makes one whole frame.
  bool DrawItem(TDrawItem* item, const TDrawState& state) override;
  // The item in the current state, with its blur, sharpening and group
  // composition.
  bool DrawObject(TDrawItem* item) override;
  // The item's own Draw, wrapped in a frame when it is the outermost call.
  bool DrawDirect(TDrawItem* item);

  // --- State helpers ---
  TRect GetViewRect() override;
  // View-rectangle width per logical unit (1 without a logical width).
  double GetDrawScale() const noexcept;
  // 1:1 pixels over the viewport's size with the picture's (0, 0) at origin.
  void ResetPixelState(TFloatPoint origin);
  // The state for drawing into a screen-sized target whose pixel (0, 0) is
  // the state's viewport's top-left.
  static TDrawState RebaseState(const TDrawState& state) noexcept;
  void ClearRect(uint32_t colour, TPoint topLeft, TPoint bottomRight);
  void ClearTarget(uint32_t colour, bool alsoDepth);
  // Grows Bounds by a pixel rectangle of the current target while a blur
  // collects what is drawn; nothing otherwise.
  void IncludeBounds(const TRect& pixels) noexcept;

  // --- Programs ---
  // The effect or YUV program of that name, nil for an unknown name or
  // before CreateDeviceObjects.
  TShader* Shader(std::string_view name) const noexcept;
  // The shader becomes the renderer's program; PopShader goes back to the
  // previous one, or to none.
  void PushShader(TShader* shader);
  void PopShader();
  void SetFragmentConstant(int32_t index, std::span<const float> values);
  int32_t ShaderDepth() const noexcept { return static_cast<int32_t>(fShaderStack.size()); }

  // --- Off-screen passes ---
  // Sharpening of everything drawn in between.
  void BeginCapture();
  void EndUnsharp(float amount);
  // Blur of everything drawn in between (text objects).
  void BeginBlur() override;
  void EndBlur(bool fullArea, float amount) override;
  TRenderTargetTexture* BeginLayer() override;
  void EndLayer() override;
  // Composes a layer with an alpha byte (0 draws nothing) and gives it back
  // to its pool.
  void DrawLayer(TRenderTargetTexture* target, float alpha, const TDrawState& state) override;
  // Motion blur: sub-frames are drawn into the frame target and summed up as
  // (sum + frame x weight) x scale.
  void BeginAccumulation();
  void Accumulate(double weight, double scale);
  void FinishAccumulation();

  // --- Transitions ---
  // One step of the carrier's transition from leaving to current; state is
  // the leaving slide's (centred by the root). The carrier's filter is kept
  // while the output rectangle stays, and made again otherwise; without a
  // filter, or outside [0, Duration), the current slide is drawn plainly.
  void DrawTransition(TDrawItem* leaving, TDrawItem* current, TZylFilter* carrier, const TDrawState& state,
                      TFloatSize currentSize);
  // Renders the slide into the tile effecter's texture (widened at the
  // right and bottom when it moves) and answers the controller an effect
  // item's filter draws it through.
  TEffController* RenderSlide(TDrawItem* slide, const TDrawState& state, bool moves);
  void DrawEffectItem(TEffectItem* item, const TDrawState& state);
  // The state effect items are drawn with: the view rectangle's size kept,
  // centred in the viewport, one logical unit per pixel, offset at the
  // viewport's top-left.
  static TDrawState FitState(const TDrawState& state) noexcept;

  // --- Textures, video frames, read-back ---
  void MarkTextureUsed(TImage* image, const TImageDrawParams& params) override;
  // Tracked in YuvImages until it is destroyed.
  TRef<T3DYUV> CreateYuvImage(int32_t width, int32_t height, bool rgba, bool deep) override;
  // In capture mode the finished frame; true without reading otherwise.
  bool ReadPixels(TBitmap* bitmap) { return ReadFrame(bitmap); }
  const TDirectVideoFrame* DirectVideo() const noexcept override;
  bool VideoDeferred() const noexcept override;
  // The finished frame as a 32-bit picture of the screen's size, or nil.
  TRef<TImage> GrabFrame();

  // --- Services this drawer adds for the engine's needs ---
  // Frames are drawn for the encoder while they are read back.
  bool FrameExact() override { return CaptureMode(); }
  // No slide-effect filter draws the slides' upper layers here.
  bool ForegroundPass() override { return false; }

  // --- The content services: pictures, video frames, boxes and masks ---
  void DrawImage(TImage* image, const TImageDrawParams& params, T3DPoint origin, TFloatPoint pivot, T3DVector xAxis,
                 T3DVector yAxis) override;
  void DrawBorder(T3DPoint origin, T3DVector xAxis, T3DVector yAxis, TFloatPoint pivot, TFloatPoint border,
                  TFloatSize size, TColor color, uint8_t smooth, float opacity) override;
  void FillParallelogram(TColor color, TFloatPoint p0, TFloatPoint p1, TFloatPoint p2) override;
  void DrawBox(const TBoxDrawParams& params, T3DPoint origin, TFloatPoint pivot, T3DVector xAxis,
               T3DVector yAxis) override;
  void DrawVideoFrame(T3DYUV* frame, T3DPoint origin, TFloatPoint pivot, T3DVector xAxis, T3DVector yAxis,
                      const TVideoDrawParams& params) override;
  void DrawVideoFrameBlend(T3DYUV* first, T3DYUV* second, T3DPoint origin, TFloatPoint pivot, T3DVector xAxis,
                           T3DVector yAxis, const TVideoDrawParams& params) override;
  void DrawMasked(TDrawItem* mask, TDrawItem* content, TImage* tile, int32_t mode, double level, TFloatPoint amount,
                  TFloatPoint factorsRG, float factorB) override;

  // The record used where a picture is drawn without an object (the tiles
  // of a masked content): smoothing off, no tint, no grade.
  static TImageDrawParams DefaultImageParams() noexcept { return {}; }
  // Corner colours of a box: top-left, top-right, bottom-right, bottom-left,
  // after its opacity (transparent for an unknown gradient mode).
  static std::array<uint32_t, 4> BoxCornerColors(const TBoxDrawParams& params) noexcept;

  // --- Blur bounds ---
  // A logical point seen from the eye on the plane z = 0, in view pixels.
  TFloatPoint ProjectPoint(T3DPoint p) const noexcept;
  // Grows Bounds by the placed corners while a blur collects; geometry that
  // comes towards the viewer grows them towards the viewport edges.
  void AddBounds(const std::array<T3DPoint, 4>& corners) noexcept;
  // A 1:1 pixel state over the rectangle given relative to origin; drawing
  // outside it is clipped.
  void RectPixelState(TFloatPoint topLeft, TFloatPoint bottomRight, TFloatPoint origin);

  // --- Observers ---
  const TDrawState& State() const noexcept { return fState; }
  T3DPoint Eye() const noexcept { return fEye; }
  const TRect& Viewport() const noexcept { return fViewport; }
  int32_t Nesting() const noexcept { return fNesting; }
  bool BlurActive() const noexcept { return fBlurActive; }
  const TRect& Bounds() const noexcept { return fBounds; }
  TRenderTargetManager* PoolA() const noexcept { return fPoolA.Get(); }
  TRenderTargetManager* PoolB() const noexcept { return fPoolB.Get(); }
  TCustomD3DEffecter* TileEffecter() const noexcept { return fTileEffecter.Get(); }
  TTextureSource* Textures() const noexcept { return fTextures.Get(); }
  int32_t YuvImageCount() const noexcept { return static_cast<int32_t>(fYuvImages.size()); }
  // Made by the first frame that needs a neutral cube.
  bool HasIdentityCube() const noexcept { return static_cast<bool>(fIdentityCube); }
  // The named programs compiled so far: each on its first use.
  int32_t CompiledProgramCount() const noexcept;

  // The slide the tile effecter renders, and the state it draws it with.
  TDrawItem* CurrentItem = nullptr;
  TDrawState TileState;
  // Made on the first anti-aliased box.
  TRef<TBoxAntialiaser> BoxAntialiaser;

 private:
  static constexpr std::size_t kProgramCount = 29;

  // The filter's order of plain, textured and effect draws for one step.
  void DrawTransitionStep(TDrawFilter* filter, TDrawItem* leaving, const TDrawState& leavingState,
                          TDrawItem* current, const TDrawState& currentState);
  // The tile effecter's drawing callback: the whole slide each time, the
  // clip rectangle is not needed.
  void DrawTileItem(TPoint topLeft, TPoint bottomRight);
  // Draws a pool target 1:1 over the current target with one colour.
  void DrawTarget1to1(TRenderTargetTexture* target, uint32_t colour);
  // A target from PoolA pushed on the screen, cleared transparent.
  TRef<TRenderTargetTexture> PushPoolATarget();
  // A target from PoolB pushed on the screen, cleared opaque black.
  TRef<TRenderTargetTexture> PushPoolBTarget();
  void ApplyState(const TDrawState& state);
  bool Compose(TDrawItem* item);
  // Pops and gives back the open capture without drawing it.
  void AbortCapture();
  bool DrawBlurred(TDrawItem* item, double radius);
  // The saved view rectangle clipped to the viewport.
  TFloatRect FilterArea(const TDrawState& saved) const noexcept;
  void RemoveYuvImage(T3DYUV* image);
  // The content services' halves.
  void DrawDirectTexture(TCustomTexture* texture, const TImageDrawParams& params, T3DPoint origin,
                         TFloatPoint pivot, T3DVector xAxis, T3DVector yAxis);
  void DrawTextureItem(TMultiTexture6* item, const TImageDrawParams& params, T3DPoint origin, TFloatPoint pivot,
                       T3DVector xAxis, T3DVector yAxis);
  // The picture's program (or none) pushed, its grade tables bound.
  void PushImageProgram(const TImageDrawParams& params, bool premultiplied);
  // The device draws frames from their Y, U and V planes.
  bool PlanesDrawable() const;
  // The cube-reading YUV programs look colours up in two cubes: a neutral
  // grade (no tables) reads the identity cube instead of unbound textures.
  TColorGradeParams CubesOf(const TColorGradeParams& grade);
  // Quad of the textures over their rectangles, or the perspective mesh of
  // the first rectangle.
  void DrawPlaced(std::span<TCustomTexture* const> textures, std::span<const TFloatRect> rects, T3DPoint origin,
                  TFloatPoint pivot, T3DVector xAxis, T3DVector yAxis, bool perspective, uint32_t colour);
  void DrawMaskedPass(TDrawItem* mask, TDrawItem* content, TImage* tile, int32_t mode, double level,
                      TFloatPoint amount, TFloatPoint factorsRG, float factorB);
  // Draws the content target unmasked into the viewport's strips outside
  // the saved view rectangle.
  void DrawUnmaskedStrips(TRenderTargetTexture* content, const TDrawState& saved);
  // The frame record takes an operation that began at the screen's count
  // before, when it directly follows the operations recorded so far: opaque
  // black over an area of target pixels (covers: all the viewport, or all the
  // target), which must not overlap a video recorded before it; or a video
  // frame (covering the viewport when nothing black did).
  void RecordBlack(uint32_t before, const TRect& area, bool covers);
  bool RecordVideo(uint32_t before, T3DYUV* frame, const TDirectVideoFrame& video);

  TRef<TCriticalSection> fLock;
  TRef<TRenderTargetManager> fPoolA;
  TRef<TRenderTargetManager> fPoolB;
  TRef<TTextureSource> fTextures;
  TDrawState fState;
  T3DPoint fEye{0, 0, 0};
  TDrawState fCaptureState, fBlurState, fAccumState;
  TRef<TCustomD3DEffecter> fTileEffecter;
  int32_t fNesting = 0;
  bool fBlurActive = false;
  TRect fBounds = kEmptyBounds;
  TRef<TRenderTargetTexture> fCaptureTarget, fBlurTarget, fFrameTarget, fAccumulator;
  std::array<TRef<TShader>, kProgramCount> fPrograms;
  TRef<TBlurFilter> fBlurFilter;
  TRef<TDirectionBlurFilter> fDirectionBlurFilter;
  TRef<TNormalMapEnlargeFilter> fNormalMapFilter;
  TRef<TCustomColorGradeTexture> fIdentityCube;
  TRect fViewport{0, 0, 0, 0};
  // Not referenced: each leaves at its clean-up. Loaders make images on
  // their threads while the kill thread frees a replaced show's, so the
  // list is only touched under its lock.
  std::vector<T3DYUV*> fYuvImages;
  TRef<TCriticalSection> fYuvImagesLock;
  std::vector<TShader*> fShaderStack;
  // What the outermost frame drew, as long as a conversion may take a video
  // frame's planes straight: an opaque black cover of the viewport, then one
  // opaque video frame laid texel for texel (or only that frame covering the
  // viewport). Anything else drawn or cleared on the screen moves its count on.
  struct TFrameRecord {
    uint32_t Operations = 0;  // the screen's count after the last operation recorded
    std::optional<TRect> Black;
    std::optional<TDirectVideoFrame> Video;
    bool Deferred = false;  // the video was recorded undrawn
    TRef<T3DYUV> Frame;  // keeps the video's planes until the next frame
  } fRecord;
};

// Makes the show engine's drawer; InitializeEngine installs it as the
// proxy's DrawerFactoryHook.
TRef<TCustom3DDrawer> MakeSlideDrawer(T3DScreen* screen);

// A copy of the state that draws an item of the logical size centred in
// the viewport, as the root item centres its slides.
TDrawState CentredState(const TDrawState& state, TFloatSize size) noexcept;

// How a plain (ungraded, unkeyed, progressive) frame lands on the target.
struct TVideoFit {
  // Each pixel centre on a luma texel's centre: luma needs no filter.
  bool TexelForTexel = false;
  // Every pixel drawn is opaque: the frame is copied, blending off.
  bool Opaque = false;
};

// The named program that draws a planar video frame: the chroma-key and
// field-reading programs (each in a form without a cube for a frame without
// grade tables); else, for a frame without grade tables, the plain
// conversion, which reads no cube (luma read texel by texel when drawn so;
// filtered when the frame is drawn reduced: by a narrower filter up to 1.5
// texels a pixel), in its copying form when opaque; else the graded one,
// whose second cube is read only when the cube mix is not 0.
// reduction: the texels per target pixel along the more reduced side.
std::string_view VideoProgramFor(bool chromaKey, bool deinterlace, bool graded, float cubeMix,
                                 float reduction = 1, TVideoFit fit = {}) noexcept;

}  // namespace tamrel
