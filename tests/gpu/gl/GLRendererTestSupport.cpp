#include "GLRendererTestSupport.h"

#include "tests/kits/gl/GLHarness.h"
#include "gpu/gl/GLTextures.h"
#include "gpu/math/VectorMath.h"
#include "gpu/shaders/ShaderSources.h"

namespace tamrel {

void GLRendererTest::SetUp() {
  fEngine = MakeRef<TGLEngine>();
  fDevice = fEngine->CreateOffscreenDevice(kWidth, kHeight);
  try {
    fRenderer = fEngine->CreateRenderer(fDevice.Get(), {});
  } catch (const std::exception& e) {
    FAIL() << "no GL renderer: " << e.what();
  }
  ASSERT_TRUE(fRenderer);
}

void GLRendererTest::TearDown() {
  fRenderer.Reset();
  fDevice.Reset();
}

void GLRendererTest::BeginFrame(int32_t width, int32_t height) {
  ASSERT_TRUE(fRenderer->BeginScene());
  fRenderer->SetViewport({0, 0, width, height}, 0.0f, 1.0f);
  TMat4 identity = TMat4::Identity();
  TMat4 pixels = TMat4::OrthoZeroOne(0, static_cast<float>(width), static_cast<float>(height), 0, 0, 1);
  fRenderer->SetTransform(0, identity.Data());
  fRenderer->SetTransform(1, identity.Data());
  fRenderer->SetTransform(2, pixels.Data());
}

TRef<TSysBitmap> GLRendererTest::EndFrame() {
  EXPECT_TRUE(fRenderer->EndScene());
  T3DSurface* surface = nullptr;
  EXPECT_TRUE(fRenderer->GetWindowSurface(surface));
  return ReadTarget(surface);
}

TRef<T3DVertexList> GLRendererTest::Vertices(std::initializer_list<TTestVertex> vertices, int32_t primitiveType) {
  std::vector<T3DVertex> records;
  for (const TTestVertex& v : vertices) {
    T3DVertex r{};
    r.X = v.X;
    r.Y = v.Y;
    r.Tex[0] = {v.U, v.V};
    r.Color = v.Color;
    records.push_back(r);
  }
  TRef<T3DVertexList> list = fRenderer->CreateVertexList(static_cast<int32_t>(records.size()), 1);
  list->SetRange(0, static_cast<int32_t>(records.size()), primitiveType);
  list->Write(0, records, 0, static_cast<int32_t>(records.size()));
  return list;
}

void FillSurface(T3DSurface* surface, uint32_t argb) {
  TPoint size = surface->GetSize();
  TRef<TBitmap> locked = surface->Lock({0, 0, size.X, size.Y}, 0);
  ASSERT_TRUE(locked);
  auto* sys = static_cast<TSysBitmap*>(locked.Get());
  for (int32_t y = 0; y < size.Y; ++y) {
    if (locked->BytesPerPixel() == 8) {  // 16 bits per channel: blue, green, red, alpha
      uint16_t* row = sys->Row16(y);
      for (int32_t x = 0; x < size.X; ++x)
        for (int32_t c = 0; c < 4; ++c) row[x * 4 + c] = static_cast<uint16_t>(((argb >> (8 * c)) & 255) * 257);
    } else {
      auto* row = reinterpret_cast<uint32_t*>(sys->Row(y));
      for (int32_t x = 0; x < size.X; ++x) row[x] = argb;
    }
  }
  ASSERT_TRUE(surface->Unlock(std::move(locked)));
}

TRef<T3DTexture> GLRendererTest::SolidTexture(uint8_t kind, int32_t width, int32_t height, uint32_t argb) {
  TRef<T3DTexture> texture = fRenderer->CreateTexture(kind, {width, height}, {width, height}, false);
  EXPECT_TRUE(texture);
  if (texture) FillSurface(texture->GetSurface(0), argb);
  return texture;
}

TRef<TDrawOperator> GLRendererTest::Program(std::string_view name, uint8_t blendMode) {
  return fRenderer->CreateShader(std::string(ShaderSource(name)), blendMode, 1);
}

}  // namespace tamrel
