#include "engine/draw/kx3DDrawer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "engine/transitions/Dev3DEffects2.h"
#include "gpu/device/Device3D.h"
#include "gpu/effects/BlurFilter.h"
#include "gpu/effects/BoxAntialiaser.h"
#include "gpu/effects/DirectionBlurFilter.h"
#include "gpu/effects/Dev3DFilters2.h"
#include "gpu/effects/EffectShaders.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DTexStore.h"
#include "gpu/textures/Dev3DYUV.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kTransparent = 0x00000000u;
constexpr float kBlurThreshold = 0.00001f;

// Blend modes of TShader: straight or premultiplied source colour.
constexpr uint8_t kStraight = 0, kPremultiplied = 1;

// The named programs: their blending and the texture count the renderer
// may ignore. YUV programs read planes, the others pictures.
struct TProgramSpec {
  std::string_view Name;
  bool Yuv;
  uint8_t Blend;
  int32_t Textures;
};
constexpr std::array<TProgramSpec, 17> kPrograms{{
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
    {"color_grade_video", true, kStraight, 1},
    {"color_grade_deinter", true, kStraight, 3},
    {"color_grade_chromakey", true, kStraight, 3},
    {"color_grade_chroma_deinter", true, kStraight, 5},
    {"colorgradevideo2", true, kStraight, 2},
}};

// Runs the clean-up when the scope ends, also when an exception passes.
template <class F>
class TOnExit {
 public:
  explicit TOnExit(F f) : fF(std::move(f)) {}
  ~TOnExit() { fF(); }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;

 private:
  F fF;
};

uint32_t WhiteWithAlpha(uint8_t alpha) noexcept { return (uint32_t{alpha} << 24) | 0x00FFFFFFu; }

// Opacity percent to an alpha byte, truncated, the product taken in long
// double so that 100 gives 255 and 40 gives 102.
uint8_t TruncatedAlpha(float opacity) noexcept {
  long double a = static_cast<long double>(opacity) * 2.55L;
  return static_cast<uint8_t>(std::clamp<long double>(std::trunc(a), 0, 255));
}

}  // namespace

T3DDrawer::T3DDrawer(T3DScreen* screen)
    : TCustom3DDrawer(screen), fLock(MakeRef<TCriticalSection>()), fTextures(MakeRef<TTextureSource>(screen)) {}

void T3DDrawer::Cleanup() {
  // Video decoders may still write into the frame images: each waits until
  // its planes are unlocked before its device textures go.
  std::vector<T3DYUV*> images;
  images.swap(fYuvImages);
  for (T3DYUV* image : images) {
    image->OnRelease = {};
    image->ReleaseTextures();
  }
  fShaderStack.clear();
  for (TRef<TShader>& program : fPrograms) program.Reset();
  fBlurFilter.Reset();
  fDirectionBlurFilter.Reset();
  fNormalMapFilter.Reset();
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
  TCriticalSectionGuard guard(fLock.Get());
  T3DScreen* screen = Screen();
  if (!screen) return;
  for (std::size_t i = 0; i < kPrograms.size(); ++i) {
    if (fPrograms[i]) continue;
    const TProgramSpec& spec = kPrograms[i];
    std::string_view source = spec.Yuv ? YuvShaderSourceByName(spec.Name) : EffectShaderSourceByName(spec.Name);
    fPrograms[i] = MakeRef<TShader>(screen, std::string(source), spec.Blend, spec.Textures);
  }
  if (!fBlurFilter) fBlurFilter = MakeRef<TBlurFilter>(screen);
  if (!fDirectionBlurFilter) fDirectionBlurFilter = MakeRef<TDirectionBlurFilter>(screen);
  if (!fNormalMapFilter) fNormalMapFilter = MakeRef<TNormalMapEnlargeFilter>(screen);
  PrepareFrame();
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
  if (Screen()) Screen()->ClearRect(colour, {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y});
}

void T3DDrawer::ClearTarget(uint32_t colour, bool alsoDepth) {
  if (Screen()) Screen()->Clear(colour, alsoDepth);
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

// --- Textures, video frames, read-back ---

void T3DDrawer::MarkTextureUsed(TImage*, const TImageDrawParams&) {
  // Textures of the store stay until their image lets them go; there is no
  // per-frame ageing of whole textures to hold off.
}

TRef<T3DYUV> T3DDrawer::CreateYuvImage(int32_t width, int32_t height, bool rgba, bool deep) {
  auto image = MakeRef<T3DYUV>(Screen(), width, height, rgba, deep);
  fYuvImages.push_back(image.Get());
  image->OnRelease = T3DYUV::TReleaseNotification::Bind<&T3DDrawer::RemoveYuvImage>(this);
  return image;
}

void T3DDrawer::RemoveYuvImage(T3DYUV* image) { std::erase(fYuvImages, image); }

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

// --- Content services ---
// Pictures, video frames, boxes, borders and masked content are drawn by
// their own services, which build on the frame and composition machinery
// here; until they arrive these draw nothing.

void T3DDrawer::DrawImage(TImage*, const TImageDrawParams&, T3DPoint, TFloatPoint, T3DVector, T3DVector) {}
void T3DDrawer::DrawBorder(T3DPoint, T3DVector, T3DVector, TFloatPoint, TFloatPoint, TFloatSize, TColor, uint8_t,
                           float) {}
void T3DDrawer::FillParallelogram(TColor, TFloatPoint, TFloatPoint, TFloatPoint) {}
void T3DDrawer::DrawBox(const TBoxDrawParams&, T3DPoint, TFloatPoint, T3DVector, T3DVector) {}
void T3DDrawer::DrawVideoFrame(T3DYUV*, T3DPoint, TFloatPoint, T3DVector, T3DVector, const TVideoDrawParams&) {}
void T3DDrawer::DrawVideoFrameBlend(T3DYUV*, T3DYUV*, T3DPoint, TFloatPoint, T3DVector, T3DVector,
                                    const TVideoDrawParams&) {}
void T3DDrawer::DrawMasked(TDrawItem*, TDrawItem*, TImage*, int32_t, double, TFloatPoint, TFloatPoint, float) {}

TRef<TCustom3DDrawer> MakeSlideDrawer(T3DScreen* screen) { return MakeRef<T3DDrawer>(screen); }

}  // namespace tamrel
