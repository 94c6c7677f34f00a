// Helpers of the renderer tests: an off-screen device with its renderer,
// vertex lists, solid textures and frames read back through the window surface.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "gpu/gl/GLEngine.h"
#include "gpu/gl/GLRenderer.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

struct TTestVertex {
  float X, Y;
  float U, V;
  uint32_t Color;
};

class GLRendererTest : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 64;
  static constexpr int32_t kHeight = 48;

  void SetUp() override;
  void TearDown() override;

  // BeginScene, the whole target as viewport and a pixel projection
  // (x right, y down, origin at the top-left corner).
  void BeginFrame(int32_t width = kWidth, int32_t height = kHeight);
  // EndScene and the back texture read back.
  TRef<TSysBitmap> EndFrame();

  TRef<T3DVertexList> Vertices(std::initializer_list<TTestVertex> vertices, int32_t primitiveType = 3);
  // A texture of a kind filled with one ARGB value.
  TRef<T3DTexture> SolidTexture(uint8_t kind, int32_t width, int32_t height, uint32_t argb);
  TRef<TDrawOperator> Program(std::string_view name, uint8_t blendMode = 0);

  TRef<TGLEngine> fEngine;
  TRef<TRendererDevice> fDevice;
  TRef<T3DRenderer> fRenderer;
};

// Fills every pixel of a 32-bit surface.
void FillSurface(T3DSurface* surface, uint32_t argb);

}  // namespace tamrel
