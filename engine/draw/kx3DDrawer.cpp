#include "engine/draw/kx3DDrawer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/base/OnExit.h"
#include "engine/draw/kxDrawTree.h"
#include "engine/transitions/Dev3DEffects2.h"
#include "engine/transitions/kxDrawFilter.h"
#include "engine/transitions/kxDrawFilter2.h"
#include "formats/objtext/kxIni.h"
#include "gpu/device/Device3D.h"
#include "gpu/effects/BlurFilter.h"
#include "gpu/effects/BoxAntialiaser.h"
#include "gpu/effects/DirectionBlurFilter.h"
#include "gpu/effects/Dev3DFilters2.h"
#include "gpu/effects/EffectShaders.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DExt2.h"
#include "gpu/textures/Dev3DTexStore.h"
#include "gpu/textures/Dev3DYUV.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "slides/generators/ColorGradeTexture.h"
#include "slides/objects/kxZylTypes2.h"

namespace tamrel {

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kTransparent = 0x00000000u;
constexpr float kBlurThreshold = 0.00001f;

// Blend modes of TShader: straight or premultiplied source colour, or the
// source copied, blending off, for what is opaque everywhere it draws.
constexpr uint8_t kStraight = 0, kPremultiplied = 1, kCopy = 2;

// The named programs: their blending and the texture count the renderer
// may ignore. YUV programs read planes, the others pictures. A program
// with a source of its own is another program's text under another blend.
struct TProgramSpec {
  std::string_view Name;
  bool Yuv;
  uint8_t Blend;
  int32_t Textures;
  std::string_view Source = {};
};
constexpr std::array<TProgramSpec, 29> kPrograms{{
    {"unsharp", false, kPremultiplied, 1},
    {"color_grading", false, kStraight, 1},
    {"color_grade_prem", false, kPremultiplied, 1},
    {"color_grade_linear", false, kStraight, 1},
    {"color_grade_linear_prem", false, kPremultiplied, 1},
    {"premul4", false, kPremultiplied, 1},
    {"heightmap", false, kStraight, 1},
    {"premul3", false, kStraight, 1},
    {"premul_interval", false, kStraight, 1},
    {"normalmap", false, kStraight, 1},
    {"chromamap", false, kStraight, 2},
    {"motion_blur", false, kStraight, 1},
    {"video", true, kStraight, 1},
    {"video_texel", true, kStraight, 1},
    {"video_reduced", true, kStraight, 1},
    {"video_reduced_narrow", true, kStraight, 1},
    {"video_opaque", true, kCopy, 1, "video"},
    {"video_texel_opaque", true, kCopy, 1, "video_texel"},
    {"video_reduced_opaque", true, kCopy, 1, "video_reduced"},
    {"video_reduced_narrow_opaque", true, kCopy, 1, "video_reduced_narrow"},
    {"video_deinter", true, kStraight, 1},
    {"video_chromakey", true, kStraight, 1},
    {"video_chroma_deinter", true, kStraight, 1},
    {"color_grade_video", true, kStraight, 1},
    {"color_grade_video_one_cube", true, kStraight, 1},
    {"color_grade_deinter", true, kStraight, 3},
    {"color_grade_chromakey", true, kStraight, 3},
    {"color_grade_chroma_deinter", true, kStraight, 5},
    {"colorgradevideo2", true, kStraight, 2},
}};

uint32_t WhiteWithAlpha(uint8_t alpha) noexcept { return (uint32_t{alpha} << 24) | 0x00FFFFFFu; }

// Opacity percent to an alpha byte, truncated, the product taken in long
// double so that 100 gives 255 and 40 gives 102.
uint8_t TruncatedAlpha(float opacity) noexcept {
  long double a = static_cast<long double>(opacity) * 2.55L;
  return static_cast<uint8_t>(std::clamp<long double>(std::trunc(a), 0, 255));
}

}  // namespace

T3DDrawer::T3DDrawer(T3DScreen* screen)
    : TCustom3DDrawer(screen),
      fLock(MakeRef<TCriticalSection>()),
      fTextures(MakeRef<TTextureSource>(screen)),
      fYuvImagesLock(MakeRef<TCriticalSection>()) {}

void T3DDrawer::Cleanup() {
  // Video decoders may still write into the frame images: each waits until
  // its planes are unlocked before its device textures go.
  std::vector<T3DYUV*> images;
  {
    TCriticalSectionGuard guard(fYuvImagesLock.Get());
    images.swap(fYuvImages);
  }
  for (T3DYUV* image : images) {
    image->OnRelease = {};
    image->ReleaseTextures();
  }
  fRecord = {};
  fShaderStack.clear();
  for (TRef<TShader>& program : fPrograms) program.Reset();
  fBlurFilter.Reset();
  fDirectionBlurFilter.Reset();
  fNormalMapFilter.Reset();
  fIdentityCube.Reset();
  fTileEffecter.Reset();
  fCaptureTarget.Reset();
  fBlurTarget.Reset();
  fFrameTarget.Reset();
  fAccumulator.Reset();
  fPoolA.Reset();
  fPoolB.Reset();
  BoxAntialiaser.Reset();
  fTextures.Reset();
  TCustom3DDrawer::Cleanup();
}

// --- Frames ---

void T3DDrawer::CreateDeviceObjects() {
  static_assert(kPrograms.size() == kProgramCount, "one program object per named program");
  TCriticalSectionGuard guard(fLock.Get());
  T3DScreen* screen = Screen();
  if (!screen) return;
  for (std::size_t i = 0; i < kPrograms.size(); ++i) {
    if (fPrograms[i]) continue;
    const TProgramSpec& spec = kPrograms[i];
    const std::string_view name = spec.Source.empty() ? spec.Name : spec.Source;
    std::string_view source = spec.Yuv ? YuvShaderSourceByName(name) : EffectShaderSourceByName(name);
    fPrograms[i] = MakeRef<TShader>(screen, std::string(source), spec.Blend, spec.Textures);
  }
  if (!fBlurFilter) fBlurFilter = MakeRef<TBlurFilter>(screen);
  if (!fDirectionBlurFilter) fDirectionBlurFilter = MakeRef<TDirectionBlurFilter>(screen);
  if (!fNormalMapFilter) fNormalMapFilter = MakeRef<TNormalMapEnlargeFilter>(screen);
  PrepareFrame();
}

int32_t T3DDrawer::CompiledProgramCount() const noexcept {
  return static_cast<int32_t>(
      std::count_if(fPrograms.begin(), fPrograms.end(), [](const TRef<TShader>& program) {
        return program && program->Compiled();
      }));
}

void T3DDrawer::PrepareFrame() {
  T3DScreen* screen = Screen();
  if (!screen) return;
  const TRect& viewport = screen->GetDrawState().Viewport;
  fViewport = {0, 0, RectWidth(viewport), RectHeight(viewport)};
  fEye = {static_cast<float>(viewport.Left + viewport.Right) * 0.5f,
          static_cast<float>(viewport.Top + viewport.Bottom) * 0.5f, -static_cast<float>(RectHeight(viewport))};
  if (!fPoolA) fPoolA = MakeRef<TRenderTargetManager>(true, false, true);
  if (!fPoolB) fPoolB = MakeRef<TRenderTargetManager>(true, true, false);
  fPoolA->SetSize(fViewport.Right, fViewport.Bottom);
  fPoolB->SetSize(fViewport.Right, fViewport.Bottom);
  if (fBlurFilter) fBlurFilter->Prepare();
  if (fDirectionBlurFilter) fDirectionBlurFilter->Prepare();
  if (fNormalMapFilter) fNormalMapFilter->Prepare();
  if (!fTileEffecter) fTileEffecter = MakeRef<TCustomD3DEffecter>(screen, fPoolA.Get());
  if (!RectsEqual(fTileEffecter->Rect(), fViewport))
    fTileEffecter->SetRect({fViewport.Left, fViewport.Top}, {fViewport.Right, fViewport.Bottom});
  TRect view = GetViewRect();
  fTileEffecter->SetBounds({view.Left, view.Top}, {view.Right, view.Bottom});
}

void T3DDrawer::BeginFrame() {
  PrepareFrame();
  T3DScreen* screen = Screen();
  if (!screen) return;
  // The renderer starts a frame over its whole target: the state set before
  // the frame is applied again inside it.
  const TDrawState state = screen->GetDrawState();
  screen->BeginDraw();
  ApplyState(state);
  fRecord = {};
  fRecord.Operations = screen->Operations();
}

bool T3DDrawer::EndFrame() { return Screen() && Screen()->EndDraw(!CaptureMode()); }

int32_t T3DDrawer::GetDeviceKind() const {
  T3DEngine* engine = Device3DInfo();
  return engine && Screen() ? engine->GetApiKind(Screen()->Adapter()) : 0;
}

// --- The tree ---

void T3DDrawer::ApplyState(const TDrawState& state) {
  if (Screen()) Screen()->SetDrawState(state);
}

bool T3DDrawer::DrawItem(TDrawItem* item, const TDrawState& state) {
  const TDrawState saved = Screen() ? Screen()->GetDrawState() : fState;
  fState = state;
  TOnExit restore([&] {
    fState = saved;
    ApplyState(saved);
  });
  ApplyState(state);
  fEye = {state.ViewSize.Width * 0.5f, state.ViewSize.Height * 0.5f, -state.ViewSize.Height};
  return DrawObject(item);
}

bool T3DDrawer::DrawObject(TDrawItem* item) {
  if (!item) return false;
  const float t = item->GetBlurAmount();
  if (!fBlurActive) {
    // The threshold is a single as the amount is, so an amount of 0.00001
    // blurs; the comparison itself runs in long double.
    const bool blur = static_cast<long double>(t) >= static_cast<long double>(kBlurThreshold);
    if (blur || (t < 0 && !fCaptureTarget)) {
      fBlurActive = true;
      TOnExit clear([this] { fBlurActive = false; });
      if (t > 0) {
        fBounds = kEmptyBounds;
        DrawBlurred(item, (static_cast<double>(t) / 1000) * GetDrawScale());
        return true;
      }
      BeginCapture();
      bool result = false;
      {
        // When the item throws, the capture is dropped undrawn, so no
        // target stays pushed.
        bool ended = false;
        TOnExit end([&] {
          if (!ended) AbortCapture();
        });
        result = DrawItem(item, RebaseState(fCaptureState));
        ended = true;
        EndUnsharp(static_cast<float>(GetDrawScale() * (-static_cast<double>(t) / 100)));
      }
      return result;
    }
  }
  const float opacity = item->GetOpacity();
  const bool groupOpacity = item->UsesGroupOpacity() && opacity < 100;
  const bool groupGrade = item->UsesGroupColorGrade();
  if (!(groupOpacity || groupGrade) || (opacity <= 0 && !groupGrade)) return DrawDirect(item);
  return Compose(item);
}

bool T3DDrawer::Compose(TDrawItem* item) {
  T3DScreen* screen = Screen();
  if (!screen || !IsReady()) return DrawDirect(item);
  const TDrawState saved = screen->GetDrawState();
  TRef<TRenderTargetTexture> target = PushPoolATarget();
  if (!target) return DrawDirect(item);
  bool result = false;
  {
    const TDrawState outer = fState;
    const T3DPoint outerEye = fEye;
    TOnExit restore([&] {
      fState = outer;
      fEye = outerEye;
      ApplyState(saved);
      screen->PushRenderTarget(nullptr, 0, 0, false);
    });
    fState = RebaseState(saved);
    ApplyState(fState);
    fEye = {fState.ViewSize.Width * 0.5f, fState.ViewSize.Height * 0.5f, -fState.ViewSize.Height};
    result = DrawDirect(item);
  }
  TOnExit restore([&] {
    ApplyState(saved);
    fPoolA->Release(std::move(target));
  });
  ResetPixelState({static_cast<float>(saved.Viewport.Left), static_cast<float>(saved.Viewport.Top)});
  const float opacity = item->GetOpacity();
  const uint32_t colour =
      item->UsesGroupOpacity() && opacity < 100 ? WhiteWithAlpha(TruncatedAlpha(opacity)) : kOpaqueWhite;
  TColorGradeParams grade;
  if (item->UsesGroupColorGrade()) item->GetColorGrade(grade, this);
  TShader* program = nullptr;
  if (grade.Mode != 0) program = Shader(grade.Mode == 1 ? "color_grade_prem" : "color_grade_linear_prem");
  T3DRenderer* renderer = screen->Renderer();
  if (program && renderer) {
    PushShader(program);
    if (grade.TableA) renderer->SetTexture(1, grade.TableA);
    if (grade.TableB) renderer->SetTexture(2, grade.TableB);
    const float strength[1] = {grade.Strength};
    SetFragmentConstant(0, strength);
  }
  DrawTarget1to1(target.Get(), colour);
  if (program && renderer) {
    PopShader();
    renderer->SetTexture(1, nullptr);
    renderer->SetTexture(2, nullptr);
  }
  return result;
}

bool T3DDrawer::DrawDirect(TDrawItem* item) {
  ++fNesting;
  TOnExit leave([this] { --fNesting; });
  if (fNesting > 1) {
    if (!IsReady()) return false;
    item->Draw(this);
    return true;
  }
  BeginFrame();
  bool result = false;
  {
    TOnExit done([item] { item->FrameDone(); });
    {
      // The frame ends also when the item throws, so the screen is never
      // left inside a frame.
      bool ended = false;
      TOnExit end([&] {
        if (!ended) EndFrame();
      });
      if (IsReady()) item->Draw(this);
      ended = true;
      result = EndFrame();
    }
  }
  return result;
}

bool T3DDrawer::DrawBlurred(TDrawItem* item, double radius) {
  T3DScreen* screen = Screen();
  if (!screen) return false;
  fBlurState = screen->GetDrawState();
  TRef<TRenderTargetTexture> target = PushPoolATarget();
  if (!target) return false;
  const TDrawState blurState = fBlurState;
  TOnExit restore([&] {
    ApplyState(blurState);
    fPoolA->Release(std::move(target));
  });
  {
    TOnExit pop([screen] { screen->PushRenderTarget(nullptr, 0, 0, false); });
    DrawItem(item, RebaseState(blurState));
  }
  // Nothing drawn: nothing to blur.
  if (fBounds.Left >= fBounds.Right || fBounds.Top >= fBounds.Bottom) return true;
  const TFloatRect area = FilterArea(blurState);
  const int32_t kind = item->GetBlurKind();
  const bool useDestRect = item->GetBlurSwitch();
  if (kind <= 1) {
    if (!fBlurFilter) return true;
    fBlurFilter->SetParams(fBounds, area, kind == 1, false, useDestRect, radius);
    fBlurFilter->Apply(target.Get(), blurState);
  } else if (kind <= 5) {
    if (!fDirectionBlurFilter) return true;
    // Object blur kinds 2 ... 5 are the filter's kinds 2, 0, 3 and 4.
    static constexpr uint8_t kFilterKind[4] = {2, 0, 3, 4};
    const uint8_t filterKind = kFilterKind[kind - 2];
    fDirectionBlurFilter->SetParams(fBounds, area, filterKind, false, kind <= 3, useDestRect, radius,
                                    item->GetBlurParam1(), item->GetBlurParam2());
    fDirectionBlurFilter->Apply(target.Get(), blurState);
  } else {
    // No project of this system has other kinds: drawn as they are.
    ResetPixelState({static_cast<float>(blurState.Viewport.Left), static_cast<float>(blurState.Viewport.Top)});
    DrawTarget1to1(target.Get(), kOpaqueWhite);
  }
  return true;
}

TFloatRect T3DDrawer::FilterArea(const TDrawState& saved) const noexcept {
  const TFloatRect& view = saved.ViewRect;
  return {std::max(view.Left, 0.0f), std::max(view.Top, 0.0f),
          std::min(view.Right, static_cast<float>(RectWidth(fViewport))),
          std::min(view.Bottom, static_cast<float>(RectHeight(fViewport)))};
}

// --- State helpers ---

TRect T3DDrawer::GetViewRect() {
  const TFloatRect& v = fState.ViewRect;
  auto round = [](float x) { return static_cast<int32_t>(std::nearbyint(x)); };
  return {round(v.Left), round(v.Top), round(v.Right), round(v.Bottom)};
}

double T3DDrawer::GetDrawScale() const noexcept {
  if (fState.ViewSize.Width <= 0) return 1;
  return static_cast<double>(fState.ViewRect.Right - fState.ViewRect.Left) / fState.ViewSize.Width;
}

void T3DDrawer::ResetPixelState(TFloatPoint origin) {
  const int32_t x = static_cast<int32_t>(std::nearbyint(origin.X));
  const int32_t y = static_cast<int32_t>(std::nearbyint(origin.Y));
  const int32_t w = RectWidth(fViewport), h = RectHeight(fViewport);
  TDrawState state;
  state.Viewport = {x, y, x + w, y + h};
  state.ViewRect = {0, 0, static_cast<float>(w), static_cast<float>(h)};
  state.ViewSize = {static_cast<float>(w), static_cast<float>(h)};
  state.PixelOrigin = origin;
  ApplyState(state);
}

TDrawState T3DDrawer::RebaseState(const TDrawState& state) noexcept {
  TDrawState rebased = state;
  rebased.Viewport = {0, 0, RectWidth(state.Viewport), RectHeight(state.Viewport)};
  rebased.PixelOrigin.X -= static_cast<float>(state.Viewport.Left);
  rebased.PixelOrigin.Y -= static_cast<float>(state.Viewport.Top);
  return rebased;
}

void T3DDrawer::ClearRect(uint32_t colour, TPoint topLeft, TPoint bottomRight) {
  if (!Screen()) return;
  const uint32_t before = Screen()->Operations();
  const TRect rect{topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
  Screen()->ClearRect(colour, rect);
  if (colour == kOpaqueBlack) RecordBlack(before, rect, false);
}

void T3DDrawer::ClearTarget(uint32_t colour, bool alsoDepth) {
  if (!Screen()) return;
  const uint32_t before = Screen()->Operations();
  Screen()->Clear(colour, alsoDepth);
  if (colour == kOpaqueBlack) RecordBlack(before, Screen()->GetTargetBounds(), true);
}

// --- The frame record ---

void T3DDrawer::RecordBlack(uint32_t before, const TRect& area, bool covers) {
  if (before != fRecord.Operations || !Screen()) return;
  if (fRecord.Video) {
    TRect over;
    if (IntersectRect(over, area, fRecord.Video->Target)) return;
  } else if (covers) {
    fRecord.Black = area;
  }
  fRecord.Operations = Screen()->Operations();
}

bool T3DDrawer::RecordVideo(uint32_t before, T3DYUV* frame, const TDirectVideoFrame& video) {
  if (before != fRecord.Operations || fRecord.Video || !Screen()) return false;
  fRecord.Video = video;
  fRecord.Video->Covered = fRecord.Black ? *fRecord.Black : video.Covered;
  fRecord.Frame = TRef<T3DYUV>::Share(frame);
  fRecord.Operations = Screen()->Operations();
  return true;
}

bool T3DDrawer::VideoDeferred() const noexcept { return fRecord.Deferred; }

const TDirectVideoFrame* T3DDrawer::DirectVideo() const noexcept {
  const bool untouched = Screen() && Screen()->Operations() == fRecord.Operations;
  return untouched && fRecord.Video ? &*fRecord.Video : nullptr;
}

void T3DDrawer::IncludeBounds(const TRect& pixels) noexcept {
  if (!fBlurActive) return;
  fBounds.Left = std::min(fBounds.Left, pixels.Left);
  fBounds.Top = std::min(fBounds.Top, pixels.Top);
  fBounds.Right = std::max(fBounds.Right, pixels.Right);
  fBounds.Bottom = std::max(fBounds.Bottom, pixels.Bottom);
}

// --- Programs ---

TShader* T3DDrawer::Shader(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < kPrograms.size(); ++i)
    if (kPrograms[i].Name == name) return fPrograms[i].Get();
  return nullptr;
}

namespace {
// The shader's device program, compiled when it has none yet.
TDrawOperator* DeviceProgram(TShader* shader) {
  if (!shader) return nullptr;
  if (!shader->DeviceShader() || shader->DeviceShader()->Lost()) shader->Compile();
  return shader->DeviceShader();
}
}  // namespace

void T3DDrawer::PushShader(TShader* shader) {
  fShaderStack.push_back(shader);
  if (T3DRenderer* renderer = Screen() ? Screen()->Renderer() : nullptr) renderer->SetShader(DeviceProgram(shader));
}

void T3DDrawer::PopShader() {
  if (!fShaderStack.empty()) fShaderStack.pop_back();
  TShader* last = fShaderStack.empty() ? nullptr : fShaderStack.back();
  if (T3DRenderer* renderer = Screen() ? Screen()->Renderer() : nullptr) renderer->SetShader(DeviceProgram(last));
}

void T3DDrawer::SetFragmentConstant(int32_t index, std::span<const float> values) {
  T3DRenderer* renderer = Screen() ? Screen()->Renderer() : nullptr;
  if (!renderer) return;
  std::array<uint32_t, 4> bits{};
  const std::size_t count = std::min<std::size_t>(values.size(), bits.size());
  for (std::size_t i = 0; i < count; ++i) bits[i] = std::bit_cast<uint32_t>(values[i]);
  renderer->SetShaderConstants(index, std::span<const uint32_t>(bits.data(), count), false);
}

// --- Off-screen passes ---

TRef<TRenderTargetTexture> T3DDrawer::PushPoolATarget() {
  T3DScreen* screen = Screen();
  if (!screen || !fPoolA) return nullptr;
  TRef<TRenderTargetTexture> target = fPoolA->Acquire(screen);
  // Pushing nil would pop the caller's target.
  if (!target || !target->DeviceTexture()) {
    fPoolA->Release(std::move(target));
    return nullptr;
  }
  screen->PushRenderTarget(target->DeviceTexture(), 0, 0, false);
  screen->Clear(kTransparent, false);
  return target;
}

TRef<TRenderTargetTexture> T3DDrawer::PushPoolBTarget() {
  T3DScreen* screen = Screen();
  if (!screen || !fPoolB) return nullptr;
  TRef<TRenderTargetTexture> target = fPoolB->Acquire(screen);
  if (!target || !target->DeviceTexture()) {
    fPoolB->Release(std::move(target));
    return nullptr;
  }
  screen->PushRenderTarget(target->DeviceTexture(), 0, 0, false);
  screen->Clear(kOpaqueBlack, false);
  return target;
}

void T3DDrawer::DrawTarget1to1(TRenderTargetTexture* target, uint32_t colour) {
  if (!target || !Screen() || (colour >> 24) == 0) return;
  const TPoint size = target->Size();
  const TFloatRect rect{0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)};
  TCustomTexture* textures[1] = {target};
  Screen()->DrawTexturedQuad(textures, std::span<const TFloatRect>(&rect, 1), {0, 0, 0}, {0, 0}, {1, 0, 0},
                             {0, 1, 0}, {colour, colour, colour, colour});
}

void T3DDrawer::BeginCapture() {
  if (!Screen() || fCaptureTarget) return;
  fCaptureState = Screen()->GetDrawState();
  fCaptureTarget = PushPoolATarget();
}

void T3DDrawer::EndUnsharp(float amount) {
  T3DScreen* screen = Screen();
  if (!screen || !fCaptureTarget) return;
  TRef<TRenderTargetTexture> target = std::move(fCaptureTarget);
  screen->PushRenderTarget(nullptr, 0, 0, false);
  const TDrawState captured = fCaptureState;
  TOnExit restore([&] {
    ApplyState(captured);
    fPoolA->Release(std::move(target));
  });
  PushShader(Shader("unsharp"));
  TOnExit pop([this] { PopShader(); });
  const TPoint size = target->AllocatedSize();
  const float texel[2] = {1.0f / static_cast<float>(std::max(size.X, 1)),
                          1.0f / static_cast<float>(std::max(size.Y, 1))};
  const float threshold[1] = {0.0f}, strength[1] = {amount / 100};
  SetFragmentConstant(0, texel);
  SetFragmentConstant(1, threshold);
  SetFragmentConstant(2, strength);
  ResetPixelState({static_cast<float>(captured.Viewport.Left), static_cast<float>(captured.Viewport.Top)});
  DrawTarget1to1(target.Get(), kOpaqueWhite);
}

void T3DDrawer::AbortCapture() {
  if (!fCaptureTarget) return;
  if (Screen()) Screen()->PushRenderTarget(nullptr, 0, 0, false);
  ApplyState(fCaptureState);
  fPoolA->Release(std::move(fCaptureTarget));
}

void T3DDrawer::BeginBlur() {
  T3DScreen* screen = Screen();
  if (!screen || fBlurTarget) return;
  fBlurActive = true;
  fBounds = kEmptyBounds;
  fBlurState = screen->GetDrawState();
  fBlurTarget = PushPoolATarget();
  if (!fBlurTarget) {
    fBlurActive = false;
    return;
  }
  fState = RebaseState(fBlurState);
  ApplyState(fState);
}

void T3DDrawer::EndBlur(bool fullArea, float amount) {
  T3DScreen* screen = Screen();
  if (!screen || !fBlurTarget) return;
  TRef<TRenderTargetTexture> target = std::move(fBlurTarget);
  screen->PushRenderTarget(nullptr, 0, 0, false);
  fBlurActive = false;
  const TDrawState blurState = fBlurState;
  TOnExit restore([&] {
    fState = blurState;
    ApplyState(blurState);
    fPoolA->Release(std::move(target));
  });
  if (fBounds.Left >= fBounds.Right || fBounds.Top >= fBounds.Bottom || !fBlurFilter) return;
  const TFloatRect area = fullArea ? TFloatRect{0, 0, static_cast<float>(RectWidth(fViewport)),
                                                static_cast<float>(RectHeight(fViewport))}
                                   : FilterArea(blurState);
  // The scale of the state the text was laid out in.
  fState = blurState;
  fBlurFilter->SetParams(fBounds, area, false, false, false, GetDrawScale() * amount);
  fBlurFilter->Apply(target.Get(), blurState);
}

TRenderTargetTexture* T3DDrawer::BeginLayer() {
  // The caller holds the layer until DrawLayer gives it back.
  return PushPoolATarget().Detach();
}

void T3DDrawer::EndLayer() {
  if (Screen()) Screen()->PushRenderTarget(nullptr, 0, 0, false);
}

void T3DDrawer::DrawLayer(TRenderTargetTexture* target, float alpha, const TDrawState& state) {
  if (!target) return;
  TRef<TRenderTargetTexture> held = TRef<TRenderTargetTexture>::Adopt(target);
  const TDrawState saved = Screen() ? Screen()->GetDrawState() : state;
  TOnExit restore([&] {
    ApplyState(saved);
    if (fPoolA) fPoolA->Release(std::move(held));
  });
  const uint8_t byte = static_cast<uint8_t>(std::clamp(alpha, 0.0f, 255.0f));
  if (byte == 0) return;
  ResetPixelState({static_cast<float>(state.Viewport.Left), static_cast<float>(state.Viewport.Top)});
  PushShader(Shader("premul4"));
  TOnExit pop([this] { PopShader(); });
  DrawTarget1to1(target, WhiteWithAlpha(byte));
}

void T3DDrawer::BeginAccumulation() {
  if (!Screen() || fFrameTarget) return;
  fAccumState = Screen()->GetDrawState();
  fFrameTarget = PushPoolBTarget();
}

void T3DDrawer::Accumulate(double weight, double scale) {
  T3DScreen* screen = Screen();
  if (!screen || !fFrameTarget) return;
  // Targets stack on the frame target: each pop goes back to it, and the
  // next sub-frame draws over the last one.
  TOnExit resume([this] { ApplyState(fAccumState); });
  if (!fAccumulator) {
    // The first sum starts black where the screen-sized picture lies: rows
    // 0 to h - 1 of the pooled target.
    fAccumulator = PushPoolBTarget();
    if (!fAccumulator) return;
    screen->ClearRect(kOpaqueBlack, {0, 0, fAccumulator->Size().X, RectHeight(fViewport)});
    screen->PushRenderTarget(nullptr, 0, 0, false);
  }
  TRef<TRenderTargetTexture> next = PushPoolBTarget();
  if (!next) return;
  {
    TOnExit pop([this, screen] {
      PopShader();
      screen->PushRenderTarget(nullptr, 0, 0, false);
    });
    PushShader(Shader("motion_blur"));
    const float factors[2] = {static_cast<float>(weight), static_cast<float>(scale)};
    SetFragmentConstant(0, factors);
    ResetPixelState({static_cast<float>(fAccumState.Viewport.Left), static_cast<float>(fAccumState.Viewport.Top)});
    const TPoint size = fAccumulator->Size();
    const TFloatRect whole{0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)};
    const std::array<TFloatRect, 2> rects{whole, whole};
    TCustomTexture* textures[2] = {fAccumulator.Get(), fFrameTarget.Get()};
    screen->DrawTexturedQuad(textures, rects, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                             {kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite});
  }
  fPoolB->Release(std::move(fAccumulator));
  fAccumulator = std::move(next);
}

void T3DDrawer::FinishAccumulation() {
  T3DScreen* screen = Screen();
  if (!screen || !fFrameTarget) return;
  screen->PushRenderTarget(nullptr, 0, 0, false);
  TRef<TRenderTargetTexture> result;
  if (fAccumulator) {
    fPoolB->Release(std::move(fFrameTarget));
    result = std::move(fAccumulator);
  } else {
    result = std::move(fFrameTarget);
  }
  const TDrawState accumState = fAccumState;
  TOnExit restore([&] {
    ApplyState(accumState);
    fPoolB->Release(std::move(result));
  });
  ResetPixelState({static_cast<float>(accumState.Viewport.Left), static_cast<float>(accumState.Viewport.Top)});
  DrawTarget1to1(result.Get(), kOpaqueWhite);
}

// --- Transitions ---

namespace {

bool SameOutput(const TRect& a, const TRect& b) noexcept {
  return RectsEqual(a, b) || (IsRectEmpty(a) && IsRectEmpty(b));
}

}  // namespace

void T3DDrawer::DrawTransition(TDrawItem* leaving, TDrawItem* current, TZylFilter* carrier, const TDrawState& state,
                               TFloatSize currentSize) {
  // The current slide keeps its own logical size, as the root draws it once
  // the transition is over, so nothing jumps at the transition's end.
  const TDrawState currentState = CentredState(state, currentSize);
  if (!carrier) {
    DrawItem(current, currentState);
    return;
  }
  const TFloatRect& v = state.ViewRect;
  auto round = [](float x) { return static_cast<int32_t>(std::nearbyint(x)); };
  const TRect output{round(v.Left), round(v.Top), round(v.Right), round(v.Bottom)};
  TDrawFilter* filter = DrawFilterOf(carrier);
  if (!filter || !SameOutput(filter->OutRect, output)) {
    TRef<TDrawFilter> made = CreateTransitionFilter({output.Left, output.Top}, {output.Right, output.Bottom},
                                                    carrier->Effect.Get(), current, carrier->Time,
                                                    carrier->SmoothLine);
    if (made) made->OutRect = output;
    filter = made.Get();
    carrier->DrawFilter = std::move(made);
  }
  if (filter) filter->SetPosition(carrier->Progress);
  if (filter && carrier->Progress >= 0 && carrier->Progress < filter->Duration) {
    DrawTransitionStep(filter, leaving, state, current, currentState);
    return;
  }
  DrawItem(current, currentState);
}

void T3DDrawer::DrawTransitionStep(TDrawFilter* filter, TDrawItem* leaving, const TDrawState& leavingState,
                                   TDrawItem* current, const TDrawState& currentState) {
  if (!fTileEffecter) return;
  auto item = MakeRef<TEffectItem>(filter, nullptr);
  fTileEffecter->AcquireTargets(false);
  TOnExit release([this] { fTileEffecter->ReleaseTargets(); });
  auto throughFilter = [&](TDrawItem* slide, const TDrawState& state) {
    item->Controller = RenderSlide(slide, state, filter->Moves);
    DrawEffectItem(item.Get(), state);
  };
  const double t = filter->Progress();
  const double half = filter->Duration / 2.0;
  if (filter->Reverse) {
    DrawItem(current, currentState);
    throughFilter(leaving, leavingState);
  } else if (dynamic_cast<TOverturnEffect*>(filter)) {
    // One side of the card per frame; the other is readied for the second
    // half.
    if (t >= 0.5) {
      throughFilter(current, currentState);
      if (leaving) leaving->PrepareAtTime(this, half, half);
    } else {
      throughFilter(leaving, leavingState);
      if (current) current->PrepareAtTime(this, half, half);
    }
  } else if (dynamic_cast<TTwoSlidesEffect*>(filter)) {
    // The slide behind is drawn first.
    if (t >= 0.5) {
      throughFilter(leaving, leavingState);
      throughFilter(current, currentState);
    } else {
      throughFilter(current, currentState);
      throughFilter(leaving, leavingState);
    }
  } else if (auto* push = dynamic_cast<TPushFilter*>(filter)) {
    // The leaving slide moves out the way the current one moves in.
    item->Controller = RenderSlide(leaving, leavingState, push->Moves);
    push->Invert();
    {
      TOnExit restore([push] { push->Invert(); });
      DrawEffectItem(item.Get(), leavingState);
    }
    throughFilter(current, currentState);
  } else {
    DrawItem(leaving, leavingState);
    throughFilter(current, currentState);
  }
}

TEffController* T3DDrawer::RenderSlide(TDrawItem* slide, const TDrawState& state, bool moves) {
  if (!fTileEffecter) return nullptr;
  CurrentItem = slide;
  TileState = RebaseState(state);
  TOnExit forget([this] { CurrentItem = nullptr; });
  return fTileEffecter->RenderToTarget(TCustomD3DEffecter::TDrawProc::Bind<&T3DDrawer::DrawTileItem>(this), moves);
}

void T3DDrawer::DrawTileItem(TPoint, TPoint) {
  if (CurrentItem) DrawItem(CurrentItem, TileState);
}

void T3DDrawer::DrawEffectItem(TEffectItem* item, const TDrawState& state) { DrawItem(item, FitState(state)); }

TDrawState T3DDrawer::FitState(const TDrawState& state) noexcept {
  TDrawState fitted = state;
  const float viewWidth = state.ViewRect.Right - state.ViewRect.Left;
  const float viewHeight = state.ViewRect.Bottom - state.ViewRect.Top;
  const float left = (static_cast<float>(RectWidth(state.Viewport)) - viewWidth) / 2;
  const float top = (static_cast<float>(RectHeight(state.Viewport)) - viewHeight) / 2;
  fitted.PixelOrigin = {static_cast<float>(state.Viewport.Left), static_cast<float>(state.Viewport.Top)};
  fitted.ViewRect = {left, top, left + viewWidth, top + viewHeight};
  fitted.ViewSize = {viewWidth, viewHeight};
  return fitted;
}

// --- Textures, video frames, read-back ---

void T3DDrawer::MarkTextureUsed(TImage*, const TImageDrawParams&) {
  // Textures of the store stay until their image lets them go; there is no
  // per-frame ageing of whole textures to hold off.
}

TRef<T3DYUV> T3DDrawer::CreateYuvImage(int32_t width, int32_t height, bool rgba, bool deep) {
  auto image = MakeRef<T3DYUV>(Screen(), width, height, rgba, deep);
  TCriticalSectionGuard guard(fYuvImagesLock.Get());
  fYuvImages.push_back(image.Get());
  image->OnRelease = T3DYUV::TReleaseNotification::Bind<&T3DDrawer::RemoveYuvImage>(this);
  return image;
}

void T3DDrawer::RemoveYuvImage(T3DYUV* image) {
  TCriticalSectionGuard guard(fYuvImagesLock.Get());
  std::erase(fYuvImages, image);
}

TRef<TImage> T3DDrawer::GrabFrame() {
  T3DScreen* screen = Screen();
  if (!screen) return nullptr;
  const TRect& target = screen->Target();
  const int32_t w = RectWidth(target), h = RectHeight(target);
  if (w <= 0 || h <= 0) return nullptr;
  TRef<TSysBitmap> bitmap = NewSysDirectWrapper(w, h, FormatA8R8G8B8);
  if (!bitmap || !ReadPixels(bitmap.Get())) return nullptr;
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

// --- Content services: pictures, video frames, boxes, borders, masks ---

namespace {

constexpr float kTan30 = static_cast<float>(kPerspectiveTan30);
// The neutral normal of a displacement map: no shift in x or y.
constexpr uint32_t kNeutralNormal = 0xFF8080FFu;

// Opacity percent to an alpha byte rounded half to even; the product is
// taken in single precision, so 50 gives 128.
uint8_t RoundedAlpha(float opacity) noexcept {
  return static_cast<uint8_t>(std::clamp(std::nearbyint(opacity * 2.55f), 0.0f, 255.0f));
}

T3DPoint Along(T3DPoint origin, T3DVector x, T3DVector y, float u, float v) noexcept {
  return {origin.X + x.X * u + y.X * v, origin.Y + x.Y * u + y.Y * v, origin.Z + x.Z * u + y.Z * v};
}

T3DVector Scaled(T3DVector v, float s) noexcept { return {v.X * s, v.Y * s, v.Z * s}; }

bool IsEmpty(const TFloatRect& r) noexcept { return !(r.Left < r.Right && r.Top < r.Bottom); }

// The placed corners of a picture rectangle: top-left, top-right,
// bottom-right, bottom-left.
std::array<T3DPoint, 4> PlacedCorners(const TFloatRect& r, T3DPoint origin, TFloatPoint pivot, T3DVector x,
                                      T3DVector y) noexcept {
  const float l = r.Left - pivot.X, t = r.Top - pivot.Y, rr = r.Right - pivot.X, b = r.Bottom - pivot.Y;
  return {Along(origin, x, y, l, t), Along(origin, x, y, rr, t), Along(origin, x, y, rr, b), Along(origin, x, y, l, b)};
}

// The picture's basis: its third axis points away from the eye, as the
// soft-edge mesh expects of pictures seen from the front.
T3DBasis PictureBasis(T3DPoint origin, T3DVector x, T3DVector y) noexcept {
  T3DBasis basis{};
  Init3DBasis(basis, origin, x, y, Cross3DVectors(y, x));
  return basis;
}

T3DRenderer* RendererOf(T3DScreen* screen) noexcept { return screen ? screen->Renderer() : nullptr; }

// The grade tables bound to two texture slots for a scope.
class TGradeTables {
 public:
  TGradeTables(T3DRenderer* renderer, const TColorGradeParams& grade, int32_t slotA) noexcept
      : fRenderer(renderer), fSlotA(slotA) {
    if (!fRenderer) return;
    if (grade.TableA) fRenderer->SetTexture(slotA, grade.TableA);
    if (grade.TableB) fRenderer->SetTexture(slotA + 1, grade.TableB);
  }
  ~TGradeTables() {
    if (!fRenderer) return;
    fRenderer->SetTexture(fSlotA, nullptr);
    fRenderer->SetTexture(fSlotA + 1, nullptr);
  }
  TGradeTables(const TGradeTables&) = delete;
  TGradeTables& operator=(const TGradeTables&) = delete;

 private:
  T3DRenderer* fRenderer;
  int32_t fSlotA;
};

std::string_view GradeProgram(uint8_t mode, bool premultiplied) noexcept {
  if (mode == 1) return premultiplied ? "color_grade_prem" : "color_grading";
  return premultiplied ? "color_grade_linear_prem" : "color_grade_linear";
}

uint32_t ScaledAlpha(uint32_t colour, float opacity) noexcept {
  const auto alpha = static_cast<double>(colour >> 24) * (static_cast<double>(opacity) / 100);
  return (static_cast<uint32_t>(std::clamp(std::trunc(alpha), 0.0, 255.0)) << 24) | (colour & 0x00FFFFFFu);
}

uint32_t Mix(uint32_t a, uint32_t b) noexcept {
  uint32_t mixed = 0;
  for (int shift = 0; shift < 32; shift += 8) mixed |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
  return mixed;
}

}  // namespace

std::array<uint32_t, 4> T3DDrawer::BoxCornerColors(const TBoxDrawParams& params) noexcept {
  uint32_t c1 = params.Color1, c2 = params.Color2;
  if (params.Opacity < 100) {
    c1 = ScaledAlpha(c1, params.Opacity);
    c2 = ScaledAlpha(c2, params.Opacity);
  }
  const uint32_t m = Mix(c1, c2);
  switch (params.GradientMode) {
    case 0: return {c1, m, c2, m};
    case 1: return {m, c1, m, c2};
    case 2: return {c2, m, c1, m};
    case 3: return {m, c2, m, c1};
    case 4: return {c2, c2, c1, c1};
    case 5: return {c1, c1, c2, c2};
    case 6: return {c1, c2, c2, c1};
    case 7: return {c2, c1, c1, c2};
    case 8: return {c1, c1, c1, c1};
    default: return {kTransparent, kTransparent, kTransparent, kTransparent};
  }
}

// --- Blur bounds ---

TFloatPoint T3DDrawer::ProjectPoint(T3DPoint p) const noexcept {
  const TFloatPoint q = ProjectPerspective({p.X, p.Y}, p.Z, {fEye.X, fEye.Y}, fEye.Z, kTan30);
  const TFloatRect& view = fState.ViewRect;
  const TFloatSize& size = fState.ViewSize;
  const float sx = size.Width > 0 ? (view.Right - view.Left) / size.Width : 1;
  const float sy = size.Height > 0 ? (view.Bottom - view.Top) / size.Height : 1;
  return {q.X * sx + view.Left, q.Y * sy + view.Top};
}

void T3DDrawer::AddBounds(const std::array<T3DPoint, 4>& corners) noexcept {
  if (!fBlurActive) return;
  const auto width = static_cast<float>(RectWidth(fViewport)), height = static_cast<float>(RectHeight(fViewport));
  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
  float nearest = 0;
  for (const T3DPoint& c : corners) {
    TFloatPoint p;
    if (c.Z <= fEye.Z) {
      // Behind the eye the projection flips: the corner reaches the edge.
      p.X = static_cast<float>(c.X > fEye.X ? fViewport.Right : fViewport.Left);
      p.Y = static_cast<float>(c.Y > fEye.Y ? fViewport.Bottom : fViewport.Top);
    } else {
      p = ProjectPoint(c);
    }
    minX = std::min(minX, p.X), minY = std::min(minY, p.Y);
    maxX = std::max(maxX, p.X), maxY = std::max(maxY, p.Y);
    nearest = std::min(nearest, c.Z);
  }
  auto clampInt = [](float v) { return static_cast<int32_t>(std::clamp(v, -2147483520.0f, 2147483520.0f)); };
  TRect& b = fBounds;
  b.Left = std::max(0, std::min(b.Left, clampInt(std::trunc(minX))));
  b.Top = std::max(0, std::min(b.Top, clampInt(std::trunc(minY))));
  b.Right = std::min(RectWidth(fViewport), std::max(b.Right, clampInt(std::ceil(maxX))));
  b.Bottom = std::min(RectHeight(fViewport), std::max(b.Bottom, clampInt(std::ceil(maxY))));
  // Geometry coming towards the viewer may reach further than its corners
  // once blurred: the area grows towards the edges as it nears the eye.
  const float f = fEye.Z < 0 ? std::max(fEye.Z, nearest) / fEye.Z : 0;
  auto round = [](float v) { return static_cast<int32_t>(std::nearbyint(v)); };
  b.Left = round((1 - f) * static_cast<float>(b.Left));
  b.Top = round((1 - f) * static_cast<float>(b.Top));
  b.Right = b.Right + round((width - static_cast<float>(b.Right)) * f);
  b.Bottom = b.Bottom + round((height - static_cast<float>(b.Bottom)) * f);
}

void T3DDrawer::RectPixelState(TFloatPoint topLeft, TFloatPoint bottomRight, TFloatPoint origin) {
  const float w = bottomRight.X - topLeft.X, h = bottomRight.Y - topLeft.Y;
  const auto x = static_cast<int32_t>(std::nearbyint(topLeft.X + origin.X));
  const auto y = static_cast<int32_t>(std::nearbyint(topLeft.Y + origin.Y));
  TDrawState state;
  state.Viewport = {x, y, x + static_cast<int32_t>(std::nearbyint(w)), y + static_cast<int32_t>(std::nearbyint(h))};
  state.ViewRect = {0, 0, w, h};
  state.ViewSize = {w, h};
  state.PixelOrigin = origin;
  ApplyState(state);
}

// --- Pictures ---

void T3DDrawer::DrawImage(TImage* image, const TImageDrawParams& params, T3DPoint origin, TFloatPoint pivot,
                          T3DVector xAxis, T3DVector yAxis) {
  if (!image || !image->Store() || !Screen()) return;
  if (auto* direct = FindTagOfClass<TCustomTexture>(image->Store())) {
    DrawDirectTexture(direct, params, origin, pivot, xAxis, yAxis);
    return;
  }
  const TTexKey key = TTexKey::Make(params.Level, params.Columns, params.Rows, params.SpriteSheet != 0,
                                    params.Premultiplied != 0);
  if (TMultiTexture6* item = TTexStore::GetTexture(fTextures.Get(), image, key))
    DrawTextureItem(item, params, origin, pivot, xAxis, yAxis);
}

void T3DDrawer::PushImageProgram(const TImageDrawParams& params, bool premultiplied) {
  if (params.Grade.Mode != 0) {
    PushShader(Shader(GradeProgram(params.Grade.Mode, premultiplied)));
    const float strength[1] = {params.Grade.Strength};
    SetFragmentConstant(0, strength);
  } else if (premultiplied) {
    PushShader(Shader("premul4"));
  } else if (params.MapKind == 2) {
    PushShader(Shader("heightmap"));
    const TPoint size = fPoolA ? fPoolA->Size() : TPoint{1, 1};
    const float texel[2] = {1.0f / static_cast<float>(std::max(size.X, 1)),
                            1.0f / static_cast<float>(std::max(size.Y, 1))};
    SetFragmentConstant(0, texel);
  }
}

void T3DDrawer::DrawDirectTexture(TCustomTexture* texture, const TImageDrawParams& params, T3DPoint origin,
                                  TFloatPoint pivot, T3DVector xAxis, T3DVector yAxis) {
  const uint32_t colour = WhiteWithAlpha(TruncatedAlpha(params.Opacity));
  texture->SetPointSampling(params.FilterMode != 0);
  const TPoint size = texture->Size();
  const TFloatRect source = IsEmpty(params.Crop)
                                ? TFloatRect{0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)}
                                : params.Crop;
  AddBounds(PlacedCorners(source, origin, pivot, xAxis, yAxis));
  PushImageProgram(params, params.Premultiplied != 0 || texture->Premultiplied());
  // Pops also when no program was pushed: the picture leaves the renderer on
  // the program below the caller's, as drawn pictures always have.
  TOnExit pop([this] { PopShader(); });
  const TGradeTables tables(params.Grade.Mode != 0 ? RendererOf(Screen()) : nullptr, params.Grade, 1);
  TCustomTexture* textures[1] = {texture};
  DrawPlaced(textures, std::span<const TFloatRect>(&source, 1), origin, pivot, xAxis, yAxis, params.Perspective != 0,
             colour);
}

void T3DDrawer::DrawTextureItem(TMultiTexture6* item, const TImageDrawParams& params, T3DPoint origin,
                                TFloatPoint pivot, T3DVector xAxis, T3DVector yAxis) {
  // The item's picture is 2^Level times smaller: its pixels step further.
  const float s = std::ldexp(1.0f, params.Level);
  const TFloatPoint p{pivot.X / s, pivot.Y / s};
  const T3DVector x = Scaled(xAxis, s), y = Scaled(yAxis, s);
  item->SetTint(params.UseTint != 0 || params.Grade.Mode != 0, params.Tint.R, params.Tint.G, params.Tint.B);
  item->Tag = static_cast<uint32_t>(params.ItemValue);
  item->SetOpacity(RoundedAlpha(params.Opacity));
  item->SetPointSampling(params.FilterMode != 0);
  item->SetLodBias(params.TextureValue);
  item->SetSmoothEdges(params.Perspective != 0);
  const TRect& whole = item->SourceRect();
  const TFloatRect source =
      IsEmpty(params.Crop)
          ? TFloatRect{static_cast<float>(whole.Left), static_cast<float>(whole.Top), static_cast<float>(whole.Right),
                       static_cast<float>(whole.Bottom)}
          : TFloatRect{params.Crop.Left / s, params.Crop.Top / s, params.Crop.Right / s, params.Crop.Bottom / s};
  AddBounds(PlacedCorners(source, origin, p, x, y));
  PushImageProgram(params, params.Premultiplied != 0);
  TOnExit pop([this] { PopShader(); });
  const TGradeTables tables(params.Grade.Mode != 0 ? RendererOf(Screen()) : nullptr, params.Grade, 1);
  auto round = [](float v) { return static_cast<int32_t>(std::nearbyint(v)); };
  item->Draw(PictureBasis(origin, x, y), p, {fEye.X, fEye.Y}, fEye.Z,
             {round(source.Left), round(source.Top), round(source.Right), round(source.Bottom)});
}

void T3DDrawer::DrawPlaced(std::span<TCustomTexture* const> textures, std::span<const TFloatRect> rects,
                           T3DPoint origin, TFloatPoint pivot, T3DVector xAxis, T3DVector yAxis, bool perspective,
                           uint32_t colour) {
  T3DScreen* screen = Screen();
  if (!screen || rects.empty()) return;
  if (perspective) {
    TQuadMesh mesh;
    const TFloatRect& r = rects[0];
    screen->BuildQuadMesh(mesh, PictureBasis(origin, xAxis, yAxis), 15, pivot, {fEye.X, fEye.Y}, fEye.Z,
                          {r.Left, r.Top}, {r.Right, r.Bottom});
    screen->DrawMesh(textures, mesh, {colour, colour, colour, colour}, 15);
  } else {
    screen->DrawTexturedQuad(textures, rects, origin, pivot, xAxis, yAxis, {colour, colour, colour, colour});
  }
}

// --- Video frames ---

namespace {

struct TVideoRects {
  std::array<TFloatRect, 3> Planes;  // luma, chroma, chroma
};

// Texels of the image per frame pixel: below 1 for a frame decoded
// resampled to a smaller image.
TFloatPoint TexelsPerFramePixel(const T3DYUV* frame) noexcept {
  const TPoint full = frame->FrameSize;
  if (full.X < 1 || full.Y < 1) return {1, 1};
  return {static_cast<float>(frame->Width) / static_cast<float>(full.X),
          static_cast<float>(frame->Height) / static_cast<float>(full.Y)};
}

bool SameTexelScale(const T3DYUV* a, const T3DYUV* b) noexcept {
  const TFloatPoint x = TexelsPerFramePixel(a), y = TexelsPerFramePixel(b);
  return x.X == y.X && x.Y == y.Y;
}

// Where a frame is drawn, told in the image's texels: source rectangles
// and placements come in frame pixels.
struct TVideoPlacement {
  TVideoRects Rects;
  TFloatPoint Pivot;
  T3DVector XAxis, YAxis;
};

// An empty source rectangle stands for the whole frame.
TVideoPlacement PlacementInTexels(const T3DYUV* frame, const TVideoDrawParams& params, TFloatPoint pivot,
                                  T3DVector xAxis, T3DVector yAxis) noexcept {
  const TFloatPoint texels = TexelsPerFramePixel(frame);
  const TFloatRect source = IsEmpty(params.SourceRect)
                                ? TFloatRect{0, 0, static_cast<float>(frame->Width) / texels.X,
                                             static_cast<float>(frame->Height) / texels.Y}
                                : params.SourceRect;
  const TFloatRect luma{source.Left * texels.X, source.Top * texels.Y, source.Right * texels.X,
                        source.Bottom * texels.Y};
  const TFloatRect chroma{luma.Left / 2, luma.Top / 2, luma.Right / 2, luma.Bottom / 2};
  return {{{luma, chroma, chroma}},
          {pivot.X * texels.X, pivot.Y * texels.Y},
          Scaled(xAxis, 1 / texels.X),
          Scaled(yAxis, 1 / texels.Y)};
}

bool HasPlanes(const T3DYUV* frame) noexcept {
  return frame && frame->PlaneTexture(fc_y) && frame->PlaneTexture(fc_u) && frame->PlaneTexture(fc_v);
}

// A hair of slack: a frame drawn at its own size stays on the plain
// program, one reduced 1.5 times on the narrow filter.
constexpr float kReductionSlack = 1.01f;
constexpr float kNarrowReduction = 1.5f * 1.0001f;

// Where the placed corners (top-left, top-right, bottom-right,
// bottom-left) fall on the target, in pixels.
using TPixelCorners = std::array<TFloatPoint, 4>;
TPixelCorners TargetPixelsOf(const T3DScreen& screen, const std::array<T3DPoint, 4>& corners) {
  TPixelCorners pixels;
  for (std::size_t i = 0; i < corners.size(); ++i) pixels[i] = screen.TargetPixelOf(corners[i]);
  return pixels;
}

// The texels of the source rectangle per target pixel along its more
// reduced side; above 1 the frame is drawn reduced.
float ReductionOf(const TPixelCorners& pixels, const TFloatRect& source) {
  const auto span = [](TFloatPoint a, TFloatPoint b) { return std::hypot(b.X - a.X, b.Y - a.Y); };
  const float width = std::min(span(pixels[0], pixels[1]), span(pixels[3], pixels[2]));
  const float height = std::min(span(pixels[0], pixels[3]), span(pixels[1], pixels[2]));
  // A side drawn to nothing counts as reduced without end.
  const auto per = [](float texels, float drawn) {
    return drawn > 0 ? texels / drawn : std::numeric_limits<float>::infinity();
  };
  return std::max(per(source.Right - source.Left, width), per(source.Bottom - source.Top, height));
}

// Far below what would move a linear filter's weights off one texel.
constexpr float kPixelSlack = 1.0f / 512;
bool Near(float a, float b) noexcept { return std::abs(a - b) < kPixelSlack; }
bool Whole(float a) noexcept { return Near(a, std::round(a)); }

// Whether the source rectangle lands texel for texel on the target's
// pixels: upright, at its own size, with texel edges on pixel edges. Every
// pixel centre then falls on a texel centre.
bool DrawnTexelForTexel(const TPixelCorners& p, const TFloatRect& source) {
  const bool upright = Near(p[0].Y, p[1].Y) && Near(p[3].Y, p[2].Y) && Near(p[0].X, p[3].X) && Near(p[1].X, p[2].X);
  return upright && Near(p[1].X - p[0].X, source.Right - source.Left) &&
         Near(p[3].Y - p[0].Y, source.Bottom - source.Top) && Whole(p[0].X - source.Left) &&
         Whole(p[0].Y - source.Top);
}

// A frame drawn texel for texel as a conversion may take its planes: its
// edges on whole texels and pixels. Nothing when they are not.
std::optional<TDirectVideoFrame> DirectFrameOf(const T3DYUV& frame, const TPixelCorners& p, const TFloatRect& source,
                                               uint8_t matrix, const TRect& viewport) {
  if (!Whole(p[0].X) || !Whole(p[0].Y) || !Whole(source.Left) || !Whole(source.Top) || !Whole(source.Right) ||
      !Whole(source.Bottom))
    return std::nullopt;
  const auto at = [](float a) { return static_cast<int32_t>(std::lround(a)); };
  const TPoint texel{at(source.Left), at(source.Top)};
  const TPoint pixel{at(p[0].X), at(p[0].Y)};
  return TDirectVideoFrame{
      .Planes = {frame.PlaneTexture(fc_y), frame.PlaneTexture(fc_u), frame.PlaneTexture(fc_v)},
      .Target = {pixel.X, pixel.Y, pixel.X + at(source.Right) - texel.X, pixel.Y + at(source.Bottom) - texel.Y},
      .FirstTexel = texel,
      .Covered = viewport,
      .ColorMatrix = matrix};
}

const float* ConversionFor(uint8_t matrix) noexcept {
  switch (matrix) {
    case kColorMatrixBT2020: return kYuvBT2020;
    case kColorMatrixBT601: return kYuvBT601;
    default: return kYuvBT709;
  }
}

}  // namespace

std::string_view VideoProgramFor(bool chromaKey, bool deinterlace, bool graded, float cubeMix, float reduction,
                                 TVideoFit fit) noexcept {
  // A frame without a grade reads no cube: an identity lookup would cost a
  // 3-D read per pixel and only clip and round the colours.
  if (chromaKey) {
    if (!graded) return deinterlace ? "video_chroma_deinter" : "video_chromakey";
    return deinterlace ? "color_grade_chroma_deinter" : "color_grade_chromakey";
  }
  if (deinterlace) return graded ? "color_grade_deinter" : "video_deinter";
  if (!graded) {
    const bool opaque = fit.Opaque;
    if (fit.TexelForTexel) return opaque ? "video_texel_opaque" : "video_texel";
    if (!(reduction > kReductionSlack)) return opaque ? "video_opaque" : "video";
    if (reduction <= kNarrowReduction) return opaque ? "video_reduced_narrow_opaque" : "video_reduced_narrow";
    return opaque ? "video_reduced_opaque" : "video_reduced";
  }
  // Without a mix the second cube changes nothing: its lookup is left out.
  return cubeMix == 0 ? "color_grade_video_one_cube" : "color_grade_video";
}

bool T3DDrawer::PlanesDrawable() const {
  T3DEngine* engine = Device3DInfo();
  T3DScreen* screen = Screen();
  return screen && GetDeviceKind() == 2 && engine->ShaderSupportLevel(screen->Adapter(), screen) != 0 &&
         engine->SupportsShaderPaths(screen->Adapter(), screen);
}

TColorGradeParams T3DDrawer::CubesOf(const TColorGradeParams& grade) {
  if (grade.TableA && grade.TableB) return grade;
  if (!fIdentityCube || fIdentityCube->Screen() != Screen())
    fIdentityCube = MakeRef<TCustomColorGradeTexture>(Screen(), TCustomColorGradeTexture::kModeVolume);
  T3DTexture* identity = fIdentityCube->GetTexture();
  TColorGradeParams cubes;
  cubes.TableA = grade.TableA ? grade.TableA : identity;
  cubes.TableB = grade.TableB ? grade.TableB : cubes.TableA;
  cubes.Strength = grade.TableB ? grade.Strength : 0;
  cubes.Mode = 1;
  return cubes;
}

void T3DDrawer::DrawVideoFrame(T3DYUV* frame, T3DPoint origin, TFloatPoint pivot, T3DVector xAxis, T3DVector yAxis,
                               const TVideoDrawParams& params) {
  if (!frame || !Screen()) return;
  const uint32_t colour = WhiteWithAlpha(RoundedAlpha(params.Opacity));
  const TVideoPlacement placed = PlacementInTexels(frame, params, pivot, xAxis, yAxis);
  const TVideoRects& rects = placed.Rects;
  pivot = placed.Pivot;
  xAxis = placed.XAxis;
  yAxis = placed.YAxis;
  const std::array<T3DPoint, 4> corners = PlacedCorners(rects.Planes[0], origin, pivot, xAxis, yAxis);
  AddBounds(corners);
  const bool perspective = params.Perspective != 0;
  const bool planar = PlanesDrawable();
  T3DRenderer* renderer = RendererOf(Screen());

  if (planar && HasPlanes(frame)) {
    const bool deinterlace = params.Deinterlace == 1 || params.Deinterlace == 2;
    const bool keyed = params.ChromaKey != 0;
    const bool graded = params.Grade.TableA || params.Grade.TableB;
    // Only the graded programs read a cube.
    const TColorGradeParams cubes = graded ? CubesOf(params.Grade) : TColorGradeParams();
    const bool plain = !(keyed || deinterlace || graded);
    const TPixelCorners pixels = plain ? TargetPixelsOf(*Screen(), corners) : TPixelCorners{};
    const float reduction = plain ? ReductionOf(pixels, rects.Planes[0]) : 1;
    // Planes have no alpha: at full opacity every pixel the plain programs
    // draw is opaque but the soft edge's fading fringe. Over a covered
    // viewport that fringe would only blend the edge texels over
    // themselves: a plain quad draws the same pixels. (A keyed frame's
    // fringe would blend its see-through edge a second time.)
    const bool opaque = plain && (colour >> 24) == 255;
    const bool meshed = perspective && !(opaque && CoversViewport(corners));
    const TVideoFit fit{.TexelForTexel = plain && DrawnTexelForTexel(pixels, rects.Planes[0]),
                        .Opaque = opaque && !meshed};
    const uint32_t before = Screen()->Operations();
    // Over black, or covering the viewport, the frame is all the picture so far.
    std::optional<TDirectVideoFrame> direct;
    if (fit.TexelForTexel && fit.Opaque && (fRecord.Black || CoversViewport(corners)))
      direct = DirectFrameOf(*frame, pixels, rects.Planes[0], params.ColorMatrix, Screen()->GetDrawState().Viewport);
    if (direct && DeferDirectVideo()) {
      // Left undrawn: the conversion takes the planes, or the frame is drawn again.
      if (RecordVideo(before, frame, *direct)) {
        fRecord.Deferred = true;
        return;
      }
    }
    PushShader(Shader(VideoProgramFor(keyed, deinterlace, graded, cubes.Strength, reduction, fit)));
    TOnExit pop([this] { PopShader(); });
    SetFragmentConstant(0, std::span<const float>(ConversionFor(params.ColorMatrix), 4));
    const float mixes[4] = {cubes.Strength, 0, 0, 0};
    SetFragmentConstant(1, mixes);
    int32_t next = 2;
    if (deinterlace) {
      // The field's lines are read at the luma texture's own line spacing.
      const auto h = static_cast<float>(frame->PlaneTexture(fc_y)->AllocatedSize().Y);
      const float second = params.Deinterlace == 2 ? 1.0f : 0.0f;
      const float fields[4] = {h, 1 / h, second, -second};
      SetFragmentConstant(next++, fields);
    }
    if (params.ChromaKey) {
      const float t = params.KeyThreshold;
      const float key[4] = {params.KeyU, params.KeyV, t, t > 0 ? 1 / t : 0};
      SetFragmentConstant(next, key);
    }
    const TGradeTables tables(renderer, cubes, 3);
    TCustomTexture* planes[3] = {frame->PlaneTexture(fc_y), frame->PlaneTexture(fc_u), frame->PlaneTexture(fc_v)};
    DrawPlaced(planes, rects.Planes, origin, pivot, xAxis, yAxis, meshed, colour);
    if (direct) RecordVideo(before, frame, *direct);
    return;
  }
  const TFloatRect* luma = &rects.Planes[0];
  if (TCustomTexture* rgb = frame->PlaneTexture(fc_alpha); planar && rgb) {
    const bool graded = params.Grade.Mode != 0;
    if (graded) {
      PushShader(Shader(GradeProgram(params.Grade.Mode, false)));
      const float strength[1] = {params.Grade.Strength};
      SetFragmentConstant(0, strength);
    }
    TOnExit pop([this, graded] {
      if (graded) PopShader();
    });
    const TGradeTables tables(graded ? renderer : nullptr, params.Grade, 1);
    TCustomTexture* textures[1] = {rgb};
    DrawPlaced(textures, std::span<const TFloatRect>(luma, 1), origin, pivot, xAxis, yAxis, perspective, colour);
    return;
  }
  TCustomTexture* fallback = frame->PlaneTexture(fc_gray);
  if (!fallback) fallback = frame->PlaneTexture(fc_alpha);
  if (!fallback) return;
  TCustomTexture* textures[1] = {fallback};
  Screen()->DrawTexturedQuad(textures, std::span<const TFloatRect>(luma, 1), origin, pivot, xAxis, yAxis,
                             {colour, colour, colour, colour});
}

void T3DDrawer::DrawVideoFrameBlend(T3DYUV* first, T3DYUV* second, T3DPoint origin, TFloatPoint pivot,
                                    T3DVector xAxis, T3DVector yAxis, const TVideoDrawParams& params) {
  if (!first || !Screen()) return;
  const double blend = std::clamp(params.Blend, 0.0, 1.0);
  if (!second || !PlanesDrawable() || !HasPlanes(first) || !HasPlanes(second) || !SameTexelScale(first, second)) {
    // Without six planes of one scale the frame with the larger share
    // stands for both.
    DrawVideoFrame(second && blend > 0.5 ? second : first, origin, pivot, xAxis, yAxis, params);
    return;
  }
  const uint32_t colour = WhiteWithAlpha(RoundedAlpha(params.Opacity));
  const TVideoPlacement placed = PlacementInTexels(first, params, pivot, xAxis, yAxis);
  const TVideoRects& rects = placed.Rects;
  pivot = placed.Pivot;
  xAxis = placed.XAxis;
  yAxis = placed.YAxis;
  AddBounds(PlacedCorners(rects.Planes[0], origin, pivot, xAxis, yAxis));
  PushShader(Shader("colorgradevideo2"));
  TOnExit pop([this] { PopShader(); });
  SetFragmentConstant(0, std::span<const float>(ConversionFor(params.ColorMatrix), 4));
  const TColorGradeParams cubes = CubesOf(params.Grade);
  const float mixes[4] = {cubes.Strength, static_cast<float>(blend), 0, 0};
  SetFragmentConstant(1, mixes);
  const TGradeTables tables(RendererOf(Screen()), cubes, 6);
  TCustomTexture* planes[6] = {first->PlaneTexture(fc_y),  first->PlaneTexture(fc_u),  first->PlaneTexture(fc_v),
                               second->PlaneTexture(fc_y), second->PlaneTexture(fc_u), second->PlaneTexture(fc_v)};
  const std::array<TFloatRect, 6> all{rects.Planes[0], rects.Planes[1], rects.Planes[2],
                                      rects.Planes[0], rects.Planes[1], rects.Planes[2]};
  // Drawn twice with the same inputs, as frames of existing projects are.
  for (int pass = 0; pass < 2; ++pass)
    DrawPlaced(planes, all, origin, pivot, xAxis, yAxis, params.Perspective != 0, colour);
}

// --- Boxes and borders ---

void T3DDrawer::DrawBox(const TBoxDrawParams& params, T3DPoint origin, TFloatPoint pivot, T3DVector xAxis,
                        T3DVector yAxis) {
  T3DScreen* screen = Screen();
  if (!screen || !(params.Opacity > 0)) return;
  const T3DPoint p0 = Along(origin, xAxis, yAxis, -pivot.X, -pivot.Y);
  const T3DVector u = Scaled(xAxis, params.Width), v = Scaled(yAxis, params.Height);
  const std::array<T3DPoint, 4> corners = PlacedCorners({0, 0, 1, 1}, p0, {0, 0}, u, v);
  AddBounds(corners);
  const std::array<uint32_t, 4> c = BoxCornerColors(params);  // TL, TR, BR, BL
  const uint32_t edges = (params.SmoothLeft ? uint32_t{kEdgeLeft} : 0u) | (params.SmoothTop ? uint32_t{kEdgeTop} : 0u) |
                         (params.SmoothRight ? uint32_t{kEdgeRight} : 0u) |
                         (params.SmoothBottom ? uint32_t{kEdgeBottom} : 0u);
  const bool graded = params.Grade.Mode != 0;
  if (edges == 0 && !graded) {
    const uint32_t before = screen->Operations();
    screen->DrawFilledQuad({c[0], c[1], c[3], c[2]}, {corners[0], corners[1], corners[3], corners[2]});
    if (std::ranges::all_of(c, [](uint32_t colour) { return colour == kOpaqueBlack; }) && CoversViewport(corners))
      RecordBlack(before, screen->GetDrawState().Viewport, true);
    return;
  }
  if (!BoxAntialiaser) BoxAntialiaser = MakeRef<TBoxAntialiaser>(screen);
  if (graded) {
    PushShader(Shader(GradeProgram(params.Grade.Mode, true)));
    const float strength[1] = {params.Grade.Strength};
    SetFragmentConstant(0, strength);
  }
  TOnExit pop([this, graded] {
    if (graded) PopShader();
  });
  const TGradeTables tables(graded ? RendererOf(screen) : nullptr, params.Grade, 1);
  BoxAntialiaser->DrawBox({c[0], c[1], c[3], c[2]}, edges, p0, {fEye.X, fEye.Y}, fEye.Z, u, v);
}

void T3DDrawer::FillParallelogram(TColor color, TFloatPoint p0, TFloatPoint p1, TFloatPoint p2) {
  // The colour keeps its alpha and the opacity taken from it scales it once
  // more: backgrounds of existing projects look so.
  TBoxDrawParams box;
  box.Color1 = color;
  box.Opacity = static_cast<float>(color >> 24) / 255 * 100;
  DrawBox(box, {p0.X, p0.Y, 0}, {0, 0}, {p1.X - p0.X, p1.Y - p0.Y, 0}, {p2.X - p0.X, p2.Y - p0.Y, 0});
}

void T3DDrawer::DrawBorder(T3DPoint origin, T3DVector xAxis, T3DVector yAxis, TFloatPoint pivot, TFloatPoint border,
                           TFloatSize size, TColor color, uint8_t smooth, float opacity) {
  if (!(border.X > 0) || !(border.Y > 0)) return;
  auto strip = [&](TFloatSize stripSize, TFloatPoint stripPivot, bool left, bool top, bool right, bool bottom) {
    TBoxDrawParams box;
    box.Color1 = color;
    box.Opacity = opacity;
    box.Width = stripSize.Width;
    box.Height = stripSize.Height;
    box.SmoothLeft = left ? smooth : 0;
    box.SmoothTop = top ? smooth : 0;
    box.SmoothRight = right ? smooth : 0;
    box.SmoothBottom = bottom ? smooth : 0;
    DrawBox(box, origin, stripPivot, xAxis, yAxis);
  };
  const TFloatSize side{border.X, size.Height}, across{size.Width - 2 * border.X, border.Y};
  strip(side, pivot, true, true, false, true);
  strip(side, {pivot.X - size.Width + border.X, pivot.Y}, false, true, true, true);
  strip(across, {pivot.X - border.X, pivot.Y}, false, true, false, false);
  strip(across, {pivot.X - border.X, pivot.Y - size.Height + border.Y}, false, false, false, true);
}

// --- Masked content ---

void T3DDrawer::DrawMasked(TDrawItem* mask, TDrawItem* content, TImage* tile, int32_t mode, double level,
                           TFloatPoint amount, TFloatPoint factorsRG, float factorB) {
  if (!mask || !content || !Screen() || !fPoolA || !fPoolB || GetDeviceKind() == 0) return;
  DrawMaskedPass(mask, content, tile, mode, level, amount, factorsRG, factorB);
}

void T3DDrawer::DrawMaskedPass(TDrawItem* mask, TDrawItem* content, TImage* tile, int32_t mode, double level,
                               TFloatPoint amount, TFloatPoint factorsRG, float factorB) {
  T3DScreen* screen = Screen();
  const TDrawState saved = screen->GetDrawState();
  const TDrawState rebased = RebaseState(saved);
  const TFloatPoint viewportOrigin{static_cast<float>(saved.Viewport.Left), static_cast<float>(saved.Viewport.Top)};
  TRenderTargetManager* maskPool = mode == 3 ? fPoolB.Get() : fPoolA.Get();
  TRef<TRenderTargetTexture> contentTarget, maskTarget;
  int32_t pushedTargets = 0;
  int32_t pushedShaders = 0;
  TOnExit restore([&] {
    for (; pushedShaders > 0; --pushedShaders) PopShader();
    for (; pushedTargets > 0; --pushedTargets) screen->PushRenderTarget(nullptr, 0, 0, false);
    ApplyState(saved);
    if (maskTarget) maskPool->Release(std::move(maskTarget));
    if (contentTarget) fPoolA->Release(std::move(contentTarget));
  });

  // The content, over the tile picture when there is one.
  contentTarget = PushPoolATarget();
  if (!contentTarget) return;
  ++pushedTargets;
  const TPoint tileSize = tile ? tile->Params().Size : TPoint{0, 0};
  if (tileSize.X > 0 && tileSize.Y > 0) {
    ResetPixelState({0, 0});
    const TPoint size = contentTarget->Size();
    const int32_t tw = tileSize.X, th = tileSize.Y;
    const TImageDrawParams params = DefaultImageParams();
    for (int32_t i = 0; i <= (size.X - 1) / tw + 1; ++i)
      for (int32_t j = 0; j <= (size.Y - 1) / th + 1; ++j)
        DrawImage(tile, params, {static_cast<float>(tw * i), static_cast<float>(th * j), 0},
                  {0, 0}, {1, 0, 0}, {0, 1, 0});
  }
  DrawItem(content, rebased);
  screen->PushRenderTarget(nullptr, 0, 0, false);
  --pushedTargets;

  // The mask: neutral normals under a displacement map, black otherwise.
  maskTarget = maskPool->Acquire(screen);
  if (!maskTarget || !maskTarget->DeviceTexture()) return;
  screen->PushRenderTarget(maskTarget->DeviceTexture(), 0, 0, false);
  ++pushedTargets;
  if (mode == 1 || mode == 2) {
    ApplyState(rebased);
    const float far = 9999;
    screen->DrawFilledQuad({kNeutralNormal, kNeutralNormal, kNeutralNormal, kNeutralNormal},
                           {T3DPoint{-far, -far, 0}, {far, -far, 0}, {-far, far, 0}, {far, far, 0}});
  } else {
    screen->Clear(kOpaqueBlack, false);
  }
  DrawItem(mask, rebased);
  screen->PushRenderTarget(nullptr, 0, 0, false);
  --pushedTargets;

  uint32_t colour = kOpaqueWhite;
  if (mode == 1 || mode == 2) {
    if (content->GetBlurSwitch()) DrawUnmaskedStrips(contentTarget.Get(), saved);
    const TPoint size = contentTarget->Size();
    const float viewWidth = saved.ViewRect.Right - saved.ViewRect.Left;
    const float viewHeight = saved.ViewRect.Bottom - saved.ViewRect.Top;
    const float ax = viewWidth * (amount.X / static_cast<float>(std::max(size.X, 1))) /
                     std::max(saved.ViewSize.Width, 1e-6f);
    const float ay = viewHeight * (amount.Y / static_cast<float>(std::max(size.Y, 1))) /
                     std::max(saved.ViewSize.Height, 1e-6f);
    // The content widened at its edges, so displaced reads find pixels.
    const TFloatRect clipped = FilterArea(saved);
    if (TRef<TRenderTargetTexture> widened = fNormalMapFilter ? PushPoolATarget() : nullptr) {
      fNormalMapFilter->SetParams(fViewport, clipped,
                                  std::max(static_cast<float>(size.Y) * ay, static_cast<float>(size.X) * ax));
      fNormalMapFilter->Apply(contentTarget.Get(), saved);
      screen->PushRenderTarget(nullptr, 0, 0, false);
      fPoolA->Release(std::move(contentTarget));
      contentTarget = std::move(widened);
    }
    if (content->GetBlurSwitch())
      RectPixelState({clipped.Left, clipped.Top}, {clipped.Right, clipped.Bottom}, viewportOrigin);
    else
      ResetPixelState(viewportOrigin);
    PushShader(Shader(mode == 1 ? "normalmap" : "chromamap"));
    ++pushedShaders;
    const float shift[4] = {ax, ay, 0, 0};
    SetFragmentConstant(0, shift);
    if (mode == 2) {
      const float factors[4] = {factorsRG.X, factorsRG.Y, factorB, 0};
      SetFragmentConstant(1, factors);
    }
    colour = WhiteWithAlpha(RoundedAlpha(static_cast<float>(level)));
  } else if (mode == 3) {
    const double v = amount.X * 0.01;
    const double low = 1 - level * 0.01 * (1 + v);
    PushShader(Shader("premul_interval"));
    ++pushedShaders;
    const float interval[4] = {static_cast<float>(low), static_cast<float>(low + v),
                               v != 0 ? static_cast<float>(1 / v) : 0.0f, 0};
    SetFragmentConstant(0, interval);
    ResetPixelState(viewportOrigin);
  } else {
    PushShader(Shader("premul3"));
    ++pushedShaders;
    ResetPixelState(viewportOrigin);
  }

  const TPoint maskSize = maskTarget->Size(), contentSize = contentTarget->Size();
  const std::array<TFloatRect, 2> rects{
      TFloatRect{0, 0, static_cast<float>(maskSize.X), static_cast<float>(maskSize.Y)},
      TFloatRect{0, 0, static_cast<float>(contentSize.X), static_cast<float>(contentSize.Y)}};
  TCustomTexture* textures[2] = {maskTarget.Get(), contentTarget.Get()};
  screen->DrawTexturedQuad(textures, rects, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {colour, colour, colour, colour});
}

void T3DDrawer::DrawUnmaskedStrips(TRenderTargetTexture* content, const TDrawState& saved) {
  const TFloatRect& view = saved.ViewRect;
  const auto width = static_cast<float>(RectWidth(fViewport)), height = static_cast<float>(RectHeight(fViewport));
  const TFloatPoint origin{static_cast<float>(saved.Viewport.Left), static_cast<float>(saved.Viewport.Top)};
  const std::array<TFloatRect, 4> strips{{{0, 0, view.Left, height},
                                          {view.Left, 0, view.Right, view.Top},
                                          {view.Right, 0, width, height},
                                          {view.Left, view.Bottom, view.Right, height}}};
  for (const TFloatRect& strip : strips) {
    if (IsEmpty(strip)) continue;
    RectPixelState({strip.Left, strip.Top}, {strip.Right, strip.Bottom}, origin);
    DrawTarget1to1(content, kOpaqueWhite);
  }
}

TDrawState CentredState(const TDrawState& state, TFloatSize size) noexcept {
  TDrawState centred = state;
  centred.ViewSize = size;
  centred.PixelOrigin = {(static_cast<float>(RectWidth(state.Viewport)) - size.Width) / 2 +
                             static_cast<float>(state.Viewport.Left),
                         (static_cast<float>(RectHeight(state.Viewport)) - size.Height) / 2 +
                             static_cast<float>(state.Viewport.Top)};
  return centred;
}

TRef<TCustom3DDrawer> MakeSlideDrawer(T3DScreen* screen) { return MakeRef<T3DDrawer>(screen); }

}  // namespace tamrel
