#include "gpu/proxy/ConversionWrapper.h"

#include <bit>
#include <string>

#include "gpu/screen/Screen3D.h"
#include "gpu/shaders/ShaderSources.h"
#include "gpu/targets/RenderTargetPool.h"

namespace tamrel {

namespace {

constexpr std::string_view kConversionNames[] = {
    "YuvPlain",         "YuvBT709", "YuvRange",       "YuvRangeBT601",     "YuvAveraged",
    "YuvAveragedBT601", "YuvFields", "YuvFieldsBT601", "YuvFieldsAveraged", "YuvFieldsAveragedBT601"};

constexpr uint32_t kWhitePixel = 0xFFFFFFFFu;

// Two singles as the 32-bit values of one constant register.
bool SetFragmentPair(T3DRenderer* renderer, int32_t index, double a, double b) {
  const uint32_t values[2] = {std::bit_cast<uint32_t>(static_cast<float>(a)),
                              std::bit_cast<uint32_t>(static_cast<float>(b))};
  return renderer->SetShaderConstants(index, values, false);
}

// Ends a bracket of the screen also when the drawing in it raises.
class TDrawBracket {
 public:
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
  TPushedRenderTarget(T3DScreen* screen, T3DTexture* target) : fScreen(screen) {
    fScreen->PushRenderTarget(target, 0, 0, false);
  }
  ~TPushedRenderTarget() { fScreen->PushRenderTarget(nullptr, 0, 0, false); }
  TPushedRenderTarget(const TPushedRenderTarget&) = delete;
  TPushedRenderTarget& operator=(const TPushedRenderTarget&) = delete;

 private:
  T3DScreen* fScreen;
};

}  // namespace

std::string_view ConversionShaderName(TConversionSource source) noexcept {
  auto n = static_cast<int32_t>(source);
  return n >= 1 && n <= 10 ? kConversionNames[n - 1] : std::string_view();
}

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
  fShader.Reset();
  fFirst.Reset();
  fSecond.Reset();
  // The drawer refers to the screen: it goes first.
  TDeviceWrapper::Cleanup();
  fScreen.Reset();
}

void T3DWrapper::SetDevice(TDrawDevice* device) {
  fScreen->SetDevice(device);
  if (Drawer()) Drawer()->InitShaders();
}

bool T3DWrapper::CanConvert() { return Drawer() && Drawer()->ShaderLevel() == 2; }

bool T3DWrapper::Setup(TPoint size, bool fieldMode, bool verticalAveraging, bool fieldOrder, bool yuvOutput,
                       bool rangeFirst) {
  TDeviceWrapper::Setup(size, fieldMode, verticalAveraging, fieldOrder, yuvOutput, rangeFirst);
  fReady = false;
  fShader.Reset();
  fSecond.Reset();
  fFirst.Reset();
  if (!CanConvert()) return false;
  // Half floats keep what 8 bits would round and clip: a video's studio-range
  // colours outside RGB's cube come back through the conversion as decoded.
  fFirst = MakeRef<TRenderTargetTexture>(fScreen.Get(), size, TCustomTexture::kFloatTargetKind);
  fReady = fFirst->GetDeviceTexture() != nullptr;
  if (!fReady) return false;
  if (fieldMode) fSecond = MakeRef<TRenderTargetTexture>(fScreen.Get(), size, TCustomTexture::kFloatTargetKind);
  TConversionChoice choice = ChooseConversion(fieldMode, verticalAveraging, yuvOutput, rangeFirst);
  fSource = choice.Source;
  fShader = fScreen->Renderer()->CreateShader(std::string(ShaderSource(ConversionShaderName(fSource))), 0,
                                              choice.ShaderKind);
  return true;
}

bool T3DWrapper::Draw(TDrawItem* item) {
  TCustom3DDrawer* drawer = Drawer();
  if (!drawer) return false;
  if (drawer->ReadBackMode() == TCustom3DDrawer::kReadBackNone) {
    drawer->DrawItem(item, State());
    return true;
  }
  if (!fReady) return false;
  if (!DrawPass(item)) return false;
  return !TargetBitmap() || drawer->ReadFrame(TargetBitmap());
}

bool T3DWrapper::DrawPass(TDrawItem* item) {
  TDrawBracket frame(fScreen.Get());
  TRenderTargetTexture* target = Pass() == kPassSecondField && fSecond ? fSecond.Get() : fFirst.Get();
  T3DTexture* device = target->GetDeviceTexture();
  if (!device) return false;
  bool drawn;
  {
    TPushedRenderTarget pushed(fScreen.Get(), device);
    drawn = Drawer()->DrawItem(item, State());
  }
  if (drawn && Pass() != kPassFirstField) {
    TCustomTexture* first = fFirst.Get();
    TCustomTexture* second = fSecond.Get();
    if (FieldMode() && !FieldOrder()) std::swap(first, second);
    TPoint size{fScreen->Target().Right - fScreen->Target().Left, fScreen->Target().Bottom - fScreen->Target().Top};
    drawn = Convert(first, second, size);
  }
  bool ended = frame.End();
  return drawn && ended;
}

bool T3DWrapper::Convert(TCustomTexture* texture0, TCustomTexture* texture1, TPoint size) {
  T3DRenderer* renderer = fScreen->Renderer();
  if (!renderer || !fShader || !texture0 || !fFirst) return false;
  renderer->SetShader(fShader.Get());
  TPoint allocated = fFirst->AllocatedSize();
  double w = allocated.X, h = allocated.Y;
  bool constantsSet = SetFragmentPair(renderer, 0, w, h) && SetFragmentPair(renderer, 1, 1.0 / w, 1.0 / h) &&
                      SetFragmentPair(renderer, 2, (size.X - 1) / w, (size.Y - 1) / h);
  if (!constantsSet) {
    renderer->SetShader(nullptr);
    return false;
  }
  bool ended;
  {
    TDrawBracket frame(fScreen.Get());
    // A plain mapping of target pixels, whatever state the drawer left.
    TDrawState state;
    state.Viewport = {0, 0, size.X, size.Y};
    state.ViewRect = {0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)};
    state.ViewSize = {static_cast<float>(size.X), static_cast<float>(size.Y)};
    fScreen->SetDrawState(state);
    TFloatRect area{0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)};
    const T3DVector axisU{1, 0, 0}, axisV{0, 1, 0};
    try {
      if (texture1) {
        TCustomTexture* textures[] = {texture0, texture1};
        const TFloatRect areas[] = {area, area};
        fScreen->DrawTexturedQuad(textures, areas, {0, 0, 0}, {0, 0}, axisU, axisV, {kWhitePixel, kWhitePixel, kWhitePixel, kWhitePixel});
      } else {
        fScreen->DrawRenderTarget(texture0, area, {0, 0, 0}, {0, 0}, axisU, axisV);
      }
    } catch (...) {
      renderer->SetShader(nullptr);
      throw;
    }
    ended = frame.End();
  }
  renderer->SetShader(nullptr);
  return ended;
}

TRef<TDrawProxy> MakeOffscreenDrawProxy() { return MakeRef<TDrawProxy>(MakeRef<T3DWrapper>()); }

void InitializeConversionWrapper() { DrawProxyFactory = TDrawProxyFactory::Of<&MakeOffscreenDrawProxy>(); }

}  // namespace tamrel
