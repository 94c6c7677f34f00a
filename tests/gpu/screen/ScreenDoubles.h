// Stand-ins for the device under a T3DScreen: an engine that makes
// recording renderers, textures whose surfaces lock into CPU memory, and a
// screen with displays and a refresh rate. The logic of the screen and its
// objects is tested through them; the pixel tests use the GL renderer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/screen/kxScreen.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel::screen_test {

class TTestTexture;

// One level of a test texture: texels in memory, row 0 at the top.
class TTestSurface : public T3DSurface {
 public:
  TTestSurface(TPoint size, int32_t bpp) : fSize(size), fBpp(bpp), fTexels(static_cast<std::size_t>(size.X * size.Y * bpp)) {}
  bool ReadPixels(TBitmap*) override { return false; }
  TPoint GetSize() override { return fSize; }
  TPixelFormat* GetPixelFormat() override { return fBpp == 1 ? FormatA8 : fBpp == 2 ? FormatY16 : FormatA8R8G8B8; }
  TRef<TBitmap> Lock(const TRect& rect, uint32_t) override {
    ++Locks;
    if (FailLocks || rect.Left < 0 || rect.Top < 0 || rect.Right > fSize.X || rect.Bottom > fSize.Y ||
        rect.Right <= rect.Left || rect.Bottom <= rect.Top)
      return nullptr;
    fLocked = rect;
    TScanLines rows;
    for (int32_t y = rect.Top; y < rect.Bottom; ++y) rows.push_back(Texel(rect.Left, y));
    TRefObject::AddReference(this);
    return MakeRef<TRefBitmap>(TPoint{rect.Right - rect.Left, rect.Bottom - rect.Top}, GetPixelFormat(),
                               std::move(rows), fSize.X * fBpp, this, true);
  }
  bool Unlock(TRef<TBitmap> bitmap) override {
    ++Unlocks;
    return !FailUnlocks && static_cast<bool>(bitmap);
  }
  uint8_t* Texel(int32_t x, int32_t y) { return fTexels.data() + (static_cast<std::size_t>(y) * fSize.X + x) * fBpp; }
  uint32_t Pixel(int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, Texel(x, y), 4);
    return v;
  }
  TRect LockedRect() const noexcept { return fLocked; }

  int Locks = 0, Unlocks = 0;
  bool FailLocks = false, FailUnlocks = false;

 private:
  TPoint fSize;
  int32_t fBpp;
  std::vector<uint8_t> fTexels;
  TRect fLocked{0, 0, 0, 0};
};

class TTestTexture : public T3DTexture {
 public:
  TTestTexture(uint8_t kind, TPoint allocated, int32_t levels) : T3DTexture(kind), Allocated(allocated) {
    for (int32_t n = 0; n < levels; ++n)
      fSurfaces.push_back(MakeRef<TTestSurface>(TPoint{std::max(1, allocated.X >> n), std::max(1, allocated.Y >> n)},
                                                kind == 4 ? 1 : kind == 9 ? 2 : 4));
  }
  T3DSurface* GetSurface(int32_t level) override {
    return level >= 0 && level < static_cast<int32_t>(fSurfaces.size()) ? fSurfaces[static_cast<std::size_t>(level)].Get()
                                                                         : nullptr;
  }
  TTestSurface* Level(int32_t n) { return static_cast<TTestSurface*>(GetSurface(n)); }
  int32_t GetLevelCount() override { return static_cast<int32_t>(fSurfaces.size()); }
  void SetAddressMode(uint8_t u, uint8_t v) override { AddressU = u, AddressV = v; }
  void GetAddressMode(uint8_t& u, uint8_t& v) override { u = AddressU, v = AddressV; }
  void SetFilter(uint8_t filter) override { Filter = filter; }
  uint8_t GetFilter() override { return Filter; }
  void SetMipFilter(bool on) override { MipFilter = on; }
  void SetLodBias(float bias) override { LodBias = bias; }
  // What a device does when it drops the texture on its own.
  void DropByDevice() {
    if (OnRelease) OnRelease(this);
  }

  TPoint Allocated;
  uint8_t AddressU = 0, AddressV = 0, Filter = 9;
  bool MipFilter = false;
  float LodBias = 0;

 private:
  std::vector<TRef<TTestSurface>> fSurfaces;
};

class TTestVertexList : public T3DVertexList {
 public:
  bool SetRange(int32_t, int32_t primitiveCount, int32_t) override {
    Primitives = primitiveCount;
    return true;
  }
  bool Write(int32_t, std::span<const T3DVertex> records, int32_t first, int32_t count) override {
    Vertices.assign(records.begin() + first, records.begin() + first + count);
    return true;
  }
  int32_t Primitives = 0;
  std::vector<T3DVertex> Vertices;
};

// One DrawPrimitives call as the renderer saw it.
struct TDrawCall {
  std::vector<T3DTexture*> Textures;
  std::vector<T3DVertex> Vertices;
  TDrawOperator* Shader;
  uint8_t Mode;
  std::string Source;
};

class TRecordingRenderer : public T3DRenderer {
 public:
  explicit TRecordingRenderer(TDrawDevice* device) : T3DRenderer(device), fWindow(MakeRef<TTestSurface>(TPoint{64, 64}, 4)) {}

  bool BeginScene() override {
    ++Scenes;
    return true;
  }
  bool EndScene() override {
    ++EndScenes;
    return true;
  }
  bool Present(const TRect& source, const TRect&) override {
    Presents.push_back(source);
    return PresentResult;
  }
  void Clear(std::span<const TRect> rects, uint32_t argb, uint32_t what, float depth) override {
    Clears.push_back({rects[0], argb, what, depth});
  }
  bool SetRenderTarget(T3DSurface* surface, bool keep) override {
    Bound.push_back(surface);
    Keeps.push_back(keep);
    fCurrent = surface;
    return true;
  }
  bool SetRenderTargets(std::span<T3DSurface* const> surfaces, uint32_t) override {
    BoundMany = static_cast<int32_t>(surfaces.size());
    fCurrent = surfaces[0];
    return true;
  }
  T3DSurface* GetRenderTarget() override { return fCurrent ? fCurrent : fWindow.Get(); }
  bool GetWindowSurface(T3DSurface*& surface) override {
    surface = fWindow.Get();
    return true;
  }
  void SetViewport(const TRect& rect, float, float) override { Viewports.push_back(rect); }
  bool DrawPrimitives(std::span<T3DTexture* const> textures, T3DVertexList* list, TDrawOperator* shader) override {
    auto* l = static_cast<TTestVertexList*>(list);
    Draws.push_back({{textures.begin(), textures.end()}, l->Vertices, shader, shader ? shader->DrawingMode() : uint8_t{0},
                     shader ? shader->Source() : std::string()});
    return true;
  }
  bool SetTexture(int32_t, T3DTexture*) override { return true; }
  TRef<T3DTexture> CreateTexture(uint8_t kind, TPoint, TPoint allocated, bool mipmapped) override {
    ++TexturesAsked;
    if (FailTexture && FailTexture(kind)) {
      SetLastFailure(kOutOfDeviceMemory);
      return nullptr;
    }
    SetLastFailure(0);
    int32_t levels = 1;
    if (mipmapped)
      for (int32_t m = std::min(allocated.X, allocated.Y); m > 1 && levels < 9; m >>= 1) ++levels;
    return MakeRef<TTestTexture>(kind, allocated, levels);
  }
  TRef<T3DTexture> CreateVolumeTexture(int32_t, int32_t, int32_t) override { return nullptr; }
  TRef<T3DVertexList> CreateVertexList(int32_t vertexCount, int32_t) override {
    ListSizes.push_back(vertexCount);
    return MakeRef<TTestVertexList>();
  }
  void SetTransform(int32_t index, const float* matrix) override {
    std::array<float, 16> m;
    std::copy(matrix, matrix + 16, m.begin());
    Transforms.push_back({index, m});
  }
  bool SetTwoSided(bool) override { return true; }
  TFlatVector GetPixelOffset() override { return PixelOffset; }
  TRef<TDrawOperator> CreateShader(const std::string& source, uint8_t blendMode, int32_t kind) override {
    ++ShadersCompiled;
    return MakeRef<TDrawOperator>(blendMode, source, kind);
  }
  void SetShader(TDrawOperator*) override {}
  bool SetShaderConstants(int32_t, std::span<const uint32_t>, bool) override { return true; }

  // Marks the device lost and tells the screen, as an implementation would.
  void LoseDevice() {
    SetDeviceState(kDeviceLost);
    if (OnDeviceLost) OnDeviceLost(this);
  }
  TTestSurface* Window() const noexcept { return fWindow.Get(); }

  struct TClear {
    TRect Rect;
    uint32_t Color, What;
    float Depth;
  };
  int Scenes = 0, EndScenes = 0, TexturesAsked = 0, ShadersCompiled = 0;
  bool PresentResult = true;
  std::vector<TRect> Presents;
  std::vector<TClear> Clears;
  std::vector<T3DSurface*> Bound;
  std::vector<bool> Keeps;
  int32_t BoundMany = 0;
  std::vector<TRect> Viewports;
  std::vector<TDrawCall> Draws;
  std::vector<int32_t> ListSizes;
  std::vector<std::pair<int32_t, std::array<float, 16>>> Transforms;
  std::function<bool(uint8_t kind)> FailTexture;
  TFlatVector PixelOffset{0, 0};

 private:
  TRef<TTestSurface> fWindow;
  T3DSurface* fCurrent = nullptr;
};

class TTestEngine : public T3DEngine {
 public:
  TRef<TRendererDevice> CreateOffscreenDevice(int32_t, int32_t) override { return nullptr; }
  int32_t AdapterForRect(const TRect&) override { return 0; }
  int32_t GetCapability(std::string_view) override { return 0; }
  std::string GetDescription() override { return {}; }
  bool GetAdapterInfo(int32_t, TAdapterInfo& info) override {
    info = {};
    return true;
  }
  TRef<T3DRenderer> CreateRenderer(TDrawDevice* device, const TRendererCreation&) override {
    ++RenderersMade;
    auto renderer = MakeRef<TRecordingRenderer>(device);
    Last = renderer.Get();
    return renderer;
  }
  int32_t ShaderSupportLevel(int32_t, TRefObject*) override { return ShaderLevel; }
  bool SupportsShaderPaths(int32_t, TRefObject*) override { return ShaderPaths; }

  int32_t ShaderLevel = 2;
  bool ShaderPaths = true;
  int RenderersMade = 0;
  TRecordingRenderer* Last = nullptr;
};

class TTestDevice : public TDrawDevice {
 public:
  explicit TTestDevice(int32_t width = 64, int32_t height = 64) : TDrawDevice(0) {
    SetTarget({0, 0, width, height}, {0, 0}, false);
  }
};

class TTestDisplay : public TDisplay {
 public:
  explicit TTestDisplay(TRect bounds) : Bounds(bounds) {}
  TRect PixelBounds() override { return Bounds; }
  TRect AvailableBounds() override { return Bounds; }
  TRect Bounds;
};

class TTestScreen : public TScreen {
 public:
  int32_t RefreshRate() override { return Refresh; }
  TRect PixelRect() override { return Displays.empty() ? TRect{0, 0, 0, 0} : Displays[0]->Bounds; }
  int32_t DisplayCount() override { return static_cast<int32_t>(Displays.size()); }
  TDisplay* DisplayAt(int32_t i) override {
    return i >= 0 && i < DisplayCount() ? Displays[static_cast<std::size_t>(i)].Get() : nullptr;
  }
  double BackingScale() override { return 1.0; }
  TPoint PointerPosition() override { return {0, 0}; }
  int32_t Refresh = 60;
  std::vector<TRef<TTestDisplay>> Displays;
};

// A texture filled from a colour function of (x, y).
class TPatternTexture : public TCustomTexture {
 public:
  TPatternTexture(T3DScreen* screen, std::function<uint32_t(int32_t, int32_t)> pattern)
      : TCustomTexture(screen), Pattern(std::move(pattern)) {}
  void LoadContent(TBitmap* level0) override {
    ++Loads;
    LoadedClass = level0->BitmapClass();
    auto* rows = static_cast<TSysBitmap*>(level0);
    for (int32_t y = 0; y < rows->Height(); ++y)
      for (int32_t x = 0; x < rows->Width(); ++x) {
        uint32_t c = Pattern(x, y);
        std::memcpy(rows->Row(y) + 4 * x, &c, 4);
      }
  }
  std::function<uint32_t(int32_t, int32_t)> Pattern;
  int Loads = 0;
  TBitmapClass LoadedClass = nullptr;
};

// Installs the test engine and a test screen for one test, and puts the
// hooks back afterwards.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fScreenObject = MakeRef<TTestScreen>();
    gScreen = fScreenObject.Get();
    fPreviousScreen = InstallHook(ScreenFactory, TScreenFactory::Of<&MakeScreen>());
    ResetScreenInstance();
    ReleaseDevice3DInfo();
    fPreviousEngine = InstallHook(EngineFactoryHook, TEngineFactory::Of<&MakeEngine>());
    fEngine = static_cast<TTestEngine*>(Device3DInfo());
  }
  void TearDown() override {
    ReleaseDevice3DInfo();
    EngineFactoryHook = fPreviousEngine;
    ScreenFactory = fPreviousScreen;
    ResetScreenInstance();
    gScreen = nullptr;
  }

  // A screen bound to a 64 x 64 device (kept by the fixture).
  TRef<T3DScreen> MakeBoundScreen(int32_t width = 64, int32_t height = 64) {
    fDevice = MakeRef<TTestDevice>(width, height);
    auto screen = MakeRef<T3DScreen>();
    screen->SetDevice(fDevice.Get());
    return screen;
  }
  TRecordingRenderer* RendererOf(T3DScreen* screen) { return static_cast<TRecordingRenderer*>(screen->Renderer()); }

  static TRef<TScreen> MakeScreen() { return TRef<TScreen>::Share(gScreen); }
  static TRef<T3DEngine> MakeEngine() { return MakeRef<TTestEngine>(); }

  static inline TTestScreen* gScreen = nullptr;
  TRef<TTestScreen> fScreenObject;
  TTestEngine* fEngine = nullptr;
  TRef<TTestDevice> fDevice;
  TScreenFactory fPreviousScreen;
  TEngineFactory fPreviousEngine;
};

}  // namespace tamrel::screen_test
