/*
 * Runs an offscreen draw-and-convert path for T3DWrapper. Each item is drawn into a half-float
 * target of the output size, or two targets in field mode. A conversion program then either draws
 * the result to the screen's own target for the drawer to read into TargetBitmap, or splits it
 * into four byte targets holding luma pairs, Cb and Cr, read into a 4:2:0 frame bitmap or queued
 * in a pixel pack ring. A direct video frame the drawer records can skip the half-float stage and
 * go to the planes from its own textures. SetDevice and Setup must come before Draw, and Setup
 * drops every target and cached program so they are rebuilt for the new shape. Scope guards undo
 * each shader selection, target push and draw bracket, also when drawing throws.
 */
#include "gpu/proxy/ConversionWrapper.h"

#include <algorithm>
#include <bit>
#include <string>

#include "core/base/OnExit.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/shaders/ShaderSources.h"
#include "gpu/targets/RenderTargetPool.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

// The wrapper's targets are drawn and read at their own size: padded to
// powers of two they would only hold memory.
TRef<TRenderTargetTexture> ExactTarget(T3DScreen* screen, TPoint size, uint8_t kind) {
  TRef<TRenderTargetTexture> target = MakeRef<TRenderTargetTexture>(screen, size, kind);
  target->SetExactAllocation(true);
  return target;
}

// The order must follow TConversionSource values 1 to 10, since ConversionShaderName picks entry n
// - 1.
constexpr std::string_view kConversionNames[] = {
    "YuvPlain",         "YuvBT709", "YuvRange",       "YuvRangeBT601",     "YuvAveraged",
    "YuvAveragedBT601", "YuvFields", "YuvFieldsBT601", "YuvFieldsAveraged", "YuvFieldsAveragedBT601"};

// All bits set. DrawPixelQuad passes it as the colour of each corner of its multi-texture quad.
constexpr uint32_t kWhitePixel = 0xFFFFFFFFu;

// Two singles as the 32-bit values of one constant register.
bool SetFragmentPair(T3DRenderer* renderer, int32_t index, double a, double b) {
  // The doubles are narrowed to float and then passed as raw bits, so 1.0 becomes 0x3F800000.
  const uint32_t values[2] = {std::bit_cast<uint32_t>(static_cast<float>(a)),
                              std::bit_cast<uint32_t>(static_cast<float>(b))};
  return renderer->SetShaderConstants(index, values, false);
}

// Four integers as one constant register.
bool SetFragmentInts(T3DRenderer* renderer, int32_t index, int32_t a, int32_t b, int32_t c, int32_t d) {
  // Negative values keep their two's-complement bits through the cast, so -1 becomes 0xFFFFFFFF.
  const uint32_t values[4] = {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c),
                              static_cast<uint32_t>(d)};
  return renderer->SetShaderConstants(index, values, false);
}

// The planes programs' two integer registers (gpu/shaders/include/PlanesPass.glsl,
// gpu/shaders/PlanesDirect.glsl).
constexpr int32_t kFirstIntRegister = 3, kSecondIntRegister = 4;

// Sets a shader for one scope: unset again also when drawing throws.
class TSelectedShader {
 public:
  // Copying is deleted, so the shader is reset exactly once, by the one destructor.
  TSelectedShader(T3DRenderer* renderer, TDrawOperator* shader) : fRenderer(renderer) { fRenderer->SetShader(shader); }
  ~TSelectedShader() { fRenderer->SetShader(nullptr); }
  TSelectedShader(const TSelectedShader&) = delete;
  TSelectedShader& operator=(const TSelectedShader&) = delete;

 private:
  T3DRenderer* fRenderer;
};

// A view of every step-th row of the frame bitmap from row first on, count
// rows of width texels of the format: the rows a plane target's texels go to.
TRef<TSysBitmap> PlaneRows(TSysBitmap& planes, int32_t first, int32_t step, int32_t count, int32_t byteOffset,
                           int32_t width, TPixelFormat* format) {
  // Example: first 1, step 2 and count 3 give rows 1, 3 and 5, each moved byteOffset bytes in.
  TScanLines rows(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = planes.Row(first + i * step) + byteOffset;
  // The read-back writes in place when the rows lie at one step.
  const auto stride = static_cast<int32_t>(planes.Height() > 1 ? planes.Row(1) - planes.Row(0) : 0);
  // The stride is the row pitch times step, so a 1920-byte pitch with step 2 gives 3840. A one-row
  // bitmap gives a stride of 0.
  return MakeRef<TSysBitmap>(TPoint{width, count}, format, std::move(rows), stride * step);
}

// Ends a bracket of the screen also when the drawing in it raises.
class TDrawBracket {
 public:
  // End reports EndDraw's result and clears fScreen, so the destructor ends the bracket only when
  // End was never reached.
  explicit TDrawBracket(T3DScreen* screen) : fScreen(screen) { fScreen->BeginDraw(); }
  ~TDrawBracket() {
    if (fScreen) fScreen->EndDraw(false);
  }
  bool End() { return std::exchange(fScreen, nullptr)->EndDraw(false); }

 private:
  T3DScreen* fScreen;
};

// Keeps a render target pushed for one scope: popped also when drawing
// throws, so the screen draws to its own target again.
class TPushedRenderTarget {
 public:
  // The destructor pops this target by pushing a null target.
  TPushedRenderTarget(T3DScreen* screen, T3DTexture* target) : fScreen(screen) {
    fScreen->PushRenderTarget(target, 0, 0, false);
  }
  ~TPushedRenderTarget() { fScreen->PushRenderTarget(nullptr, 0, 0, false); }
  TPushedRenderTarget(const TPushedRenderTarget&) = delete;
  TPushedRenderTarget& operator=(const TPushedRenderTarget&) = delete;

 private:
  T3DScreen* fScreen;
};

// Texture 0, and texture 1 when there is one.
std::span<TCustomTexture* const> FirstTextures(const std::array<TCustomTexture*, 2>& textures) noexcept {
  // The span points into the caller's array, so it must be used within the full expression that
  // built a temporary array, as both callers do. Texture 0 is always included.
  return std::span(textures).first(textures[1] ? 2 : 1);
}

// Lets the drawer leave a direct video frame undrawn for one scope: off
// again also when drawing throws, so no other drawing defers.
}  // namespace

// Example: a source of value 2 gives "YuvBT709". A value outside 1 to 10 gives an empty name, for
// which Program creates nothing and Convert fails.
std::string_view ConversionShaderName(TConversionSource source) noexcept {
  auto n = static_cast<int32_t>(source);
  return n >= 1 && n <= 10 ? kConversionNames[n - 1] : std::string_view();
}

// Only the five sources that ChooseConversion picks for YUV output have a planes program. The
// others give an empty name, and PreparePlaneTargets then refuses the frame.
std::string_view PlanesShaderName(TConversionSource source) noexcept {
  switch (source) {
    case TConversionSource::BT709: return "PlanesBT709";
    case TConversionSource::RangeBT601: return "PlanesBT601";
    case TConversionSource::AveragedBT601: return "PlanesAveragedBT601";
    case TConversionSource::FieldsBT601: return "PlanesFieldsBT601";
    case TConversionSource::FieldsAveragedBT601: return "PlanesFieldsAveragedBT601";
    default: return {};
  }
}

// Only the two sources without averaging or fields allow a direct video frame. TakesDirectPlanes
// compares the returned matrix with the frame's ColorMatrix.
std::optional<uint8_t> DirectPlanesMatrix(TConversionSource source) noexcept {
  switch (source) {
    case TConversionSource::BT709: return kColorMatrixBT709;
    case TConversionSource::RangeBT601: return kColorMatrixBT601;
    default: return std::nullopt;
  }
}

// Field mode takes precedence over averaging, which takes precedence over rangeFirst, and
// rangeFirst counts only when neither is set. The number is the shader kind passed to
// CreateShader: 3 with averaging, 2 for fields alone, otherwise 0. Example: fieldMode false,
// averaging true and yuvOutput true give {AveragedBT601, 3}.
TConversionChoice ChooseConversion(bool fieldMode, bool verticalAveraging, bool yuvOutput, bool rangeFirst) noexcept {
  using S = TConversionSource;
  if (fieldMode) {
    if (verticalAveraging) return {yuvOutput ? S::FieldsAveragedBT601 : S::FieldsAveraged, 3};
    return {yuvOutput ? S::FieldsBT601 : S::Fields, 2};
  }
  if (verticalAveraging) return {yuvOutput ? S::AveragedBT601 : S::Averaged, 3};
  if (rangeFirst) return {yuvOutput ? S::RangeBT601 : S::Range, 0};
  return {yuvOutput ? S::BT709 : S::Plain, 0};
}

T3DWrapper::T3DWrapper() : fScreen(MakeRef<T3DScreen>()) { MakeDrawer(fScreen.Get()); }

void T3DWrapper::Cleanup() {
  // The queued read-backs, plane targets and programs go before the base cleanup removes the
  // drawer.
  fPlanesRing.reset();
  for (TRef<TRenderTargetTexture>& target : fPlaneTargets) target.Reset();
  fDirectShader.Reset();
  fPlanesShader.Reset();
  fShader.Reset();
  fFirst.Reset();
  fSecond.Reset();
  // The drawer refers to the screen: it goes first.
  TDeviceWrapper::Cleanup();
  fScreen.Reset();
}

void T3DWrapper::SetDevice(TDrawDevice* device) {
  fScreen->SetDevice(device);
  // Rebuilds the shaders against the new device when a drawer exists.
  if (Drawer()) Drawer()->InitShaders();
}

// Only shader level 2 gets the offscreen path; at any other level Setup returns false.
bool T3DWrapper::CanConvert() { return Drawer() && Drawer()->ShaderLevel() == 2; }

bool T3DWrapper::Setup(TPoint size, bool fieldMode, bool verticalAveraging, bool fieldOrder, bool yuvOutput,
                       bool rangeFirst) {
  TDeviceWrapper::Setup(size, fieldMode, verticalAveraging, fieldOrder, yuvOutput, rangeFirst);
  // Everything built for the previous shape is dropped here and rebuilt lazily. fDeferVideo turns
  // deferral back on, and fPlanesWritten false makes the next QueuePlanes clear the plane targets
  // first.
  fReady = false;
  fShader.Reset();
  fPlanesShader.Reset();
  fDirectShader.Reset();
  fDeferVideo = true;
  fPlanesWritten = false;
  for (TRef<TRenderTargetTexture>& target : fPlaneTargets) target.Reset();
  fSecond.Reset();
  fFirst.Reset();
  if (!CanConvert()) return false;
  // Half floats keep what 8 bits would round and clip: a video's studio-range
  // colours outside RGB's cube come back through the conversion as decoded.
  fFirst = ExactTarget(fScreen.Get(), size, TCustomTexture::kFloatTargetKind);
  // fReady stays false when the device cannot make the float target, and Draw then fails every
  // frame outside kReadBackNone.
  fReady = fFirst->GetDeviceTexture() != nullptr;
  if (!fReady) return false;
  // The second field is drawn into its own target, and Convert reads both.
  if (fieldMode) fSecond = ExactTarget(fScreen.Get(), size, TCustomTexture::kFloatTargetKind);
  TConversionChoice choice = ChooseConversion(fieldMode, verticalAveraging, yuvOutput, rangeFirst);
  fSource = choice.Source;
  fShaderKind = choice.ShaderKind;
  return true;
}

// Creates the program on first use and caches it in slot until Setup or Cleanup resets it. With no
// renderer, an empty name or a failed creation it returns null, and the next call tries again.
TDrawOperator* T3DWrapper::Program(TRef<TDrawOperator>& slot, std::string_view name) {
  if (!slot && !name.empty())
    if (T3DRenderer* renderer = fScreen->Renderer())
      slot = renderer->CreateShader(std::string(ShaderSource(name)), 0, fShaderKind);
  return slot.Get();
}

bool T3DWrapper::Draw(TDrawItem* item) {
  TCustom3DDrawer* drawer = Drawer();
  if (!drawer) return false;
  // In this mode the item goes straight to the drawer, and the call reports success whatever
  // DrawItem returns.
  if (drawer->ReadBackMode() == TCustom3DDrawer::kReadBackNone) {
    drawer->DrawItem(item, State());
    return true;
  }
  if (!fReady) return false;
  if (DrawsPlanes() && !PreparePlaneTargets()) return false;
  if (!DrawPass(item)) return false;
  // A first-field pass has nothing to read yet, and with queued planes the reading is left to
  // QueuePlanes. Only the immediate case reads here, through ReadPlanes, which needs TargetPlanes.
  if (DrawsPlanes()) return Pass() == kPassFirstField || fQueuedPlanes || ReadPlanes();
  // Without planes, the drawer reads the result into TargetBitmap when one is set.
  return !TargetBitmap() || drawer->ReadFrame(TargetBitmap());
}

bool T3DWrapper::DrawPass(TDrawItem* item) {
  TDrawBracket frame(fScreen.Get());
  TRenderTargetTexture* target = Pass() == kPassSecondField && fSecond ? fSecond.Get() : fFirst.Get();
  T3DTexture* device = target->GetDeviceTexture();
  if (!device) return false;
  bool drawn;
  const TDirectVideoFrame* video = nullptr;
  {
    TPushedRenderTarget pushed(fScreen.Get(), device);
    drawn = DrawFrameItem(item, video);
  }
  // A direct video frame converts on any pass. Otherwise conversion waits for a pass that is not
  // the first field.
  if (drawn && video) {
    drawn = ConvertDirectPlanes(*video);
  } else if (drawn && Pass() != kPassFirstField) {
    TCustomTexture* first = fFirst.Get();
    TCustomTexture* second = fSecond.Get();
    // When FieldOrder is false, the second field's target becomes texture 0.
    if (FieldMode() && !FieldOrder()) std::swap(first, second);
    TPoint size{fScreen->Target().Right - fScreen->Target().Left, fScreen->Target().Bottom - fScreen->Target().Top};
    drawn = DrawsPlanes() ? ConvertPlanes(first, second) : Convert(first, second, size);
  }
  // Marks the plane targets as holding a frame, so QueuePlanes does not clear them.
  if (drawn && DrawsPlanes() && Pass() != kPassFirstField) fPlanesWritten = true;
  // End runs even when drawing failed, so the bracket always closes; both must succeed.
  bool ended = frame.End();
  return drawn && ended;
}

bool T3DWrapper::DrawFrameItem(TDrawItem* item, const TDirectVideoFrame*& video) {
  TCustom3DDrawer* drawer = Drawer();
  // Direct conversion needs the planes path, direct planes switched on, a source with a direct
  // matrix, and no field mode.
  const bool direct = DrawsPlanes() && fDirectPlanesOn && DirectPlanesMatrix(fSource) && !FieldMode();
  // A recorded frame counts only when direct is set, the draw succeeded and TakesDirectPlanes
  // accepts it. Otherwise the result is null and the frame converts through fFirst.
  const auto taken = [&](bool drawn) -> const TDirectVideoFrame* {
    const TDirectVideoFrame* recorded = direct && drawn ? drawer->DirectVideo() : nullptr;
    return recorded && TakesDirectPlanes(*recorded) ? recorded : nullptr;
  };
  // Deferral is requested only while fDeferVideo holds, and the TOnExit turns it off on every
  // exit, throwing included.
  drawer->SetDeferDirectVideo(direct && fDeferVideo);
  const TOnExit undefer([drawer] { drawer->SetDeferDirectVideo(false); });
  bool drawn = drawer->DrawItem(item, State());
  video = taken(drawn);
  if (drawn && !video && drawer->VideoDeferred()) {
    // The frame needs its video drawn after all. The show's frames are
    // likely alike: the rest are drawn whole at once.
    fDeferVideo = false;
    // fDeferVideo stays false until the next Setup.
    drawer->SetDeferDirectVideo(false);
    drawn = drawer->DrawItem(item, State());
    video = taken(drawn);
  }
  return drawn;
}

bool T3DWrapper::Convert(TCustomTexture* texture0, TCustomTexture* texture1, TPoint size) {
  T3DRenderer* renderer = fScreen->Renderer();
  TDrawOperator* program = Program(fShader, ConversionShaderName(fSource));
  // The constants use fFirst's allocated size, so fFirst must exist even when texture0 is another
  // target.
  if (!renderer || !program || !texture0 || !fFirst) return false;
  // The shader is unset after the bracket ends, because destruction runs in reverse order.
  TSelectedShader selected(renderer, program);
  TPoint allocated = fFirst->AllocatedSize();
  double w = allocated.X, h = allocated.Y;
  // Register 0 gets the allocated size, register 1 its reciprocal and register 2 the last pixel in
  // texture units. Example: allocated 1920x1080 and size 1920x1080 give register 2 = (1919/1920,
  // 1079/1080).
  bool constantsSet = SetFragmentPair(renderer, 0, w, h) && SetFragmentPair(renderer, 1, 1.0 / w, 1.0 / h) &&
                      SetFragmentPair(renderer, 2, (size.X - 1) / w, (size.Y - 1) / h);
  if (!constantsSet) return false;
  TDrawBracket frame(fScreen.Get());
  DrawPixelQuad(FirstTextures({texture0, texture1}), size);
  return frame.End();
}

void T3DWrapper::DrawPixelQuad(std::span<TCustomTexture* const> textures, TPoint size) {
  // A plain mapping of target pixels, whatever state the drawer left.
  TDrawState state;
  // Viewport, view rectangle and view size all equal the pixel size, so quad coordinates are
  // pixels.
  state.Viewport = {0, 0, size.X, size.Y};
  state.ViewRect = {0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)};
  state.ViewSize = {static_cast<float>(size.X), static_cast<float>(size.Y)};
  fScreen->SetDrawState(state);
  TFloatRect area{0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)};
  const T3DVector axisU{1, 0, 0}, axisV{0, 1, 0};
  // Two or more textures go through the multi-texture quad with one area each, at most three,
  // while a single texture is drawn as a render target. An empty span draws nothing.
  if (textures.size() > 1) {
    const std::array<TFloatRect, 3> areas{area, area, area};
    fScreen->DrawTexturedQuad(textures, std::span(areas).first(std::min(textures.size(), areas.size())), {0, 0, 0},
                              {0, 0}, axisU, axisV, {kWhitePixel, kWhitePixel, kWhitePixel, kWhitePixel});
  } else if (!textures.empty()) {
    fScreen->DrawRenderTarget(textures[0], area, {0, 0, 0}, {0, 0}, axisU, axisV);
  }
}

bool T3DWrapper::PreparePlaneTargets() {
  // Refuses when the source has no planes program or the planes path is off, so Draw rejects the
  // frame before drawing.
  if (PlanesShaderName(fSource).empty() || !DrawsPlanes()) return false;
  const TPoint blocks = PlaneBlocks();
  // Targets 0 and 1 hold pairs of luma bytes from a block's top and bottom rows, and targets 2 and
  // 3 hold single Cb and Cr bytes. The order must match PlanePlaces.
  static constexpr uint8_t kKinds[kPlaneTargets] = {TCustomTexture::kBytePairTargetKind,
                                                    TCustomTexture::kBytePairTargetKind,
                                                    TCustomTexture::kByteTargetKind, TCustomTexture::kByteTargetKind};
  for (int32_t i = 0; i < kPlaneTargets; ++i) {
    TRef<TRenderTargetTexture>& target = fPlaneTargets[i];
    // A missing target, or one of another size, is made anew at the block size. fPlanesWritten
    // then drops to false, so it is cleared before it is queued.
    if (!target || target->Size().X != blocks.X || target->Size().Y != blocks.Y) {
      target = ExactTarget(fScreen.Get(), blocks, kKinds[i]);
      fPlanesWritten = false;
    }
    if (!target->GetDeviceTexture()) return false;
  }
  return true;
}

bool T3DWrapper::ConvertPlanes(TCustomTexture* texture0, TCustomTexture* texture1) {
  if (!texture0) return false;
  const TPoint frame = PlanesFrame();
  const TPoint render = OutputSize();
  const TRect& placement = Placement();
  // Register 3 gets the placement rectangle, and register 4 the last pixel of the frame and of the
  // output. Example: a 1920x1080 frame and a 1280x720 output give {1919, 1079, 1279, 719}.
  return DrawPlanes(Program(fPlanesShader, PlanesShaderName(fSource)), FirstTextures({texture0, texture1}),
                    {placement.Left, placement.Top, placement.Right, placement.Bottom},
                    {frame.X - 1, frame.Y - 1, render.X - 1, render.Y - 1});
}

bool T3DWrapper::TakesDirectPlanes(const TDirectVideoFrame& video) const {
  const TRect& v = video.Target;
  const TPoint render = OutputSize();
  const TRect& placement = Placement();
  const auto even = [](int32_t n) { return n % 2 == 0; };
  const TRect& black = video.Covered;
  // The covered area must span the whole output, and the target must be a non-empty rectangle
  // inside it. The frame position, size and first texel must be even, so the frame starts on whole
  // 2x2 blocks of the planes and spans only whole blocks. Example: placement.Left 1 with v.Left 2
  // gives 3, which is odd, so the frame is drawn normally.
  return fDirectPlanesOn && !FieldMode() && DirectPlanesMatrix(fSource) == video.ColorMatrix &&
         std::ranges::all_of(video.Planes, [](TCustomTexture* plane) { return plane != nullptr; }) &&
         black.Left <= 0 && black.Top <= 0 && black.Right >= render.X && black.Bottom >= render.Y &&
         v.Left >= 0 && v.Top >= 0 && v.Right <= render.X && v.Bottom <= render.Y && v.Left < v.Right &&
         v.Top < v.Bottom && even(placement.Left + v.Left) && even(placement.Top + v.Top) &&
         even(v.Right - v.Left) && even(v.Bottom - v.Top) && even(video.FirstTexel.X) && even(video.FirstTexel.Y);
}

bool T3DWrapper::ConvertDirectPlanes(const TDirectVideoFrame& video) {
  const TRect& placement = Placement();
  const TRect& v = video.Target;
  // Register 3 gets the video's rectangle moved by the placement, and register 4 its first texel
  // with two zeros.
  const bool converted =
      DrawPlanes(Program(fDirectShader, "PlanesDirect"), video.Planes,
                 {placement.Left + v.Left, placement.Top + v.Top, placement.Left + v.Right, placement.Top + v.Bottom},
                 {video.FirstTexel.X, video.FirstTexel.Y, 0, 0});
  // Counts each successful direct conversion.
  if (converted) ++fDirectPlanesFrames;
  return converted;
}

bool T3DWrapper::DrawPlanes(TDrawOperator* program, std::span<TCustomTexture* const> textures,
                            const std::array<int32_t, 4>& first, const std::array<int32_t, 4>& second) {
  T3DRenderer* renderer = fScreen->Renderer();
  if (!renderer || !program || !DrawsPlanes()) return false;
  const TPoint blocks = PlaneBlocks();
  T3DSurface* surfaces[kPlaneTargets];
  // All four surfaces must exist before the shader is selected; if any is missing the call fails
  // without side effects.
  for (int32_t i = 0; i < kPlaneTargets; ++i) {
    T3DTexture* device = fPlaneTargets[i] ? fPlaneTargets[i]->GetDeviceTexture() : nullptr;
    surfaces[i] = device ? device->GetSurface(0) : nullptr;
    if (!surfaces[i]) return false;
  }
  TSelectedShader selected(renderer, program);
  if (!SetFragmentInts(renderer, kFirstIntRegister, first[0], first[1], first[2], first[3]) ||
      !SetFragmentInts(renderer, kSecondIntRegister, second[0], second[1], second[2], second[3]))
    return false;
  TDrawBracket bracket(fScreen.Get());
  {
    // All four surfaces are bound at once, so one quad writes every plane, and the TOnExit pops
    // them even if drawing throws.
    fScreen->PushRenderTargets(surfaces, 0);
    const TOnExit pop([screen = fScreen.Get()] { screen->PushRenderTarget(nullptr, 0, 0, false); });
    // The programs read texels by number: the quad only has to cover the blocks.
    DrawPixelQuad(textures, blocks);
  }
  // The bracket ends before selected unsets the shader.
  return bracket.End();
}

// Example: an 8x4 frame stored as an 8x6 bitmap has lumaRows 4 and chromaWidth 4. Target 0 writes
// rows 0 and 2, and target 1 rows 1 and 3, each as 4 texels of 2 bytes. Cb fills bytes 0 to 3 of
// rows 4 and 5, and Cr fills bytes 4 to 7.
std::array<T3DWrapper::TPlanePlace, T3DWrapper::kPlaneTargets> T3DWrapper::PlanePlaces(int32_t lumaRows,
                                                                                     int32_t chromaWidth) noexcept {
  // The Y pairs of the blocks' top rows go to the even luma rows, those of
  // their bottom rows to the odd ones; Cb and Cr share each chroma row.
  return {{{0, 2, 0, FormatY16},
           {1, 2, 0, FormatY16},
           {lumaRows, 1, 0, FormatA8},
           {lumaRows, 1, chromaWidth, FormatA8}}};
}

bool T3DWrapper::ReadPlanes() {
  TSysBitmap& planes = *TargetPlanes();
  const TYuv420Rows rows(planes);
  const int32_t width = rows.ChromaWidth(), height = rows.ChromaHeight();
  const auto places = PlanePlaces(rows.LumaRows(), width);
  // Each target is read straight into its rows of the frame bitmap through a view. The first
  // failing read stops the loop and leaves the planes already read in place.
  for (int32_t i = 0; i < kPlaneTargets; ++i) {
    const TPlanePlace& place = places[static_cast<std::size_t>(i)];
    const TRef<TSysBitmap> view =
        PlaneRows(planes, place.FirstRow, place.RowStep, height, place.ByteOffset, width, place.Format);
    T3DTexture* device = fPlaneTargets[i]->DeviceTexture();
    T3DSurface* surface = device ? device->GetSurface(0) : nullptr;
    if (!surface || !surface->ReadPixels(view.Get())) return false;
  }
  return true;
}

void T3DWrapper::ClearPlaneTargets() {
  static constexpr uint32_t kLumaBlack = 0xFF101010u, kNeutralChroma = 0xFF808080u;
  TDrawBracket bracket(fScreen.Get());
  for (int32_t i = 0; i < kPlaneTargets; ++i) {
    const TPushedRenderTarget pushed(fScreen.Get(), fPlaneTargets[i]->GetDeviceTexture());
    // Chroma targets are cleared to kNeutralChroma and luma targets to kLumaBlack, each with its
    // own push.
    fScreen->Clear(i == kCb || i == kCr ? kNeutralChroma : kLumaBlack, false);
  }
  // A failed bracket leaves fPlanesWritten false, so the next QueuePlanes tries the clear again.
  fPlanesWritten = bracket.End();
}

bool T3DWrapper::QueuePlanes(int32_t tag, int32_t depth) {
  if (!fReady || !PreparePlaneTargets()) return false;
  if (!fPlanesWritten) ClearPlaneTargets();
  const TPoint size = Yuv420BitmapSize(PlanesFrame());
  // The ring holds depth buffers of width x height bytes and is rebuilt for a new bitmap size or
  // depth.
  if (!fPlanesRing || fQueuedSize.X != size.X || fQueuedSize.Y != size.Y || fPlanesRing->Depth() != depth) {
    // Frames of another shape in flight would be read wrongly.
    if (QueuedPlanes() > 0) return false;
    fPlanesRing = std::make_unique<TGLPixelPackRing>(
        depth, static_cast<std::size_t>(size.X) * static_cast<std::size_t>(size.Y));
    fQueuedSize = size;
  }
  const TPoint blocks = PlaneBlocks();
  // size.Y / 3 * 2 recovers the luma rows from the bitmap height, so 1620 gives 1080.
  const auto places = PlanePlaces(size.Y / 3 * 2, blocks.X);
  for (int32_t i = 0; i < kPlaneTargets; ++i) {
    const TPlanePlace& place = places[static_cast<std::size_t>(i)];
    // Each plane starts at its first row plus its byte offset and advances RowStep bitmap rows per
    // texel row. With an 8-byte-wide bitmap, target 1 starts at offset 8 with a 16-byte step, and
    // Cr at 4*8 + 4 = 36 with an 8-byte step.
    const std::size_t offset = static_cast<std::size_t>(place.FirstRow) * static_cast<std::size_t>(size.X) +
                               static_cast<std::size_t>(place.ByteOffset);
    T3DTexture* device = fPlaneTargets[i]->DeviceTexture();
    if (!device || !fPlanesRing->Read(device->GetSurface(0), blocks, offset, place.RowStep * size.X)) return false;
  }
  // Commits under tag only after all four reads were issued; a failed read returns before Commit.
  fPlanesRing->Commit(tag);
  return true;
}

bool T3DWrapper::DrawsPlanes() const noexcept {
  // Planes are drawn for an immediate target bitmap, or when queued planes are on and the frame
  // has a size.
  return TargetPlanes() || (fQueuedPlanes && PlanesFrame().X > 0 && PlanesFrame().Y > 0);
}

// Example: a 1920x1620 queued bitmap, with 1080 luma rows, gives 960x540 blocks, one per 2x2
// pixels.
TPoint T3DWrapper::PlaneBlocks() const noexcept {
  if (TargetPlanes()) {
    const TYuv420Rows rows(*TargetPlanes());
    return {rows.ChromaWidth(), rows.ChromaHeight()};
  }
  const TPoint size = Yuv420BitmapSize(PlanesFrame());
  return {size.X / 2, size.Y / 3};
}

TRef<TSysBitmap> T3DWrapper::QueuedPlanesView(std::span<const uint8_t> bytes) const {
  // Mapped for reading only: the bitmap is a view the caller does not write.
  return RowsView(const_cast<uint8_t*>(bytes.data()), fQueuedSize.X, fQueuedSize.Y, fQueuedSize.X, FormatY8);
}

void T3DWrapper::DropQueuedPlanes() noexcept {
  // Drops the queued read-backs but keeps the ring.
  if (fPlanesRing) fPlanesRing->DropAll();
}

// The next QueuePlanes builds a new ring.
void T3DWrapper::ReleaseQueuedPlanes() noexcept { fPlanesRing.reset(); }

TRef<TDrawProxy> MakeOffscreenDrawProxy() { return MakeRef<TDrawProxy>(MakeRef<T3DWrapper>()); }

// DrawProxyFactory then produces offscreen proxies, each owning a fresh T3DWrapper.
void InitializeConversionWrapper() { DrawProxyFactory = TDrawProxyFactory::Of<&MakeOffscreenDrawProxy>(); }

}  // namespace tamrel
