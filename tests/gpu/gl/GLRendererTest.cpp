#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

#include "tests/kits/gl/GLHarness.h"
#include "GLRendererTestSupport.h"
#include "gpu/gl/GLShader.h"
#include "gpu/gl/GLTextures.h"
#include "gpu/math/VectorMath.h"
#include "gpu/shaders/ShaderSources.h"

namespace tamrel {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kRendererBlack = 0xFF000000;

TEST_F(GLRendererTest, OffScreenFrameEndToEnd) {
  TRef<T3DTexture> green = SolidTexture(1, 2, 2, kGreen);
  TRef<TDrawOperator> textured = Program(kTransformTextureShader);
  ASSERT_TRUE(textured);
  BeginFrame();
  const TRect all{-1, -1, kWidth + 1, kHeight + 1};
  fRenderer->Clear({&all, 1}, kBlue, 1, 1.0f);
  const TRect box{4, 4, 20, 12};
  fRenderer->Clear({&box, 1}, kRed, 1, 0.0f);
  TRef<T3DVertexList> triangle = Vertices({{32, 4, 0, 0, 0xFFFFFFFF}, {60, 4, 1, 0, 0xFFFFFFFF}, {32, 40, 0, 1, 0xFFFFFFFF}});
  T3DTexture* stages[] = {green.Get()};
  EXPECT_TRUE(fRenderer->DrawPrimitives(stages, triangle.Get(), textured.Get()));
  TRef<TSysBitmap> picture = EndFrame();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), kWidth);
  EXPECT_EQ(picture->Height(), kHeight);
  // The cleared box stays where it was given (row 0 at the top), not mirrored.
  EXPECT_TRUE(PixelNear(picture.Get(), 10, 8, kRed, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 10, 40, kBlue, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 2, 2, kBlue, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 36, 8, kGreen, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 58, 38, kBlue, 0));
}

TEST_F(GLRendererTest, TransformIsProjectionTimesViewTimesWorld) {
  TRef<TDrawOperator> colour = Program(kTransformColorShader);
  BeginFrame();
  const TRect all{0, 0, kWidth, kHeight};
  fRenderer->Clear({&all, 1}, kRendererBlack, 1, 1.0f);
  TMat4 world = TMat4::Translation(10, 0, 0), view = TMat4::Scale(2, 1, 1);
  TMat4 projection = TMat4::OrthoZeroOne(0, kWidth, kHeight, 0, 0, 1);
  fRenderer->SetTransform(0, world.Data());
  fRenderer->SetTransform(1, view.Data());
  fRenderer->SetTransform(2, projection.Data());
  // x 0..4 lands at 2 * (x + 10): 20..28 (the other order would give 10..18).
  TRef<T3DVertexList> quad =
      Vertices({{0, 0, 0, 0, kRed}, {4, 0, 0, 0, kRed}, {0, 10, 0, 0, kRed}, {4, 10, 0, 0, kRed}}, 4);
  EXPECT_TRUE(fRenderer->DrawPrimitives({}, quad.Get(), colour.Get()));
  TRef<TSysBitmap> picture = EndFrame();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), 24, 5, kRed, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 14, 5, kRendererBlack, 0));
}

TEST_F(GLRendererTest, BackTextureKeepsItsContentAndIsRemadeAtANewSize) {
  BeginFrame();
  const TRect all{0, 0, kWidth, kHeight};
  fRenderer->Clear({&all, 1}, kRed, 1, 1.0f);
  ASSERT_TRUE(EndFrame());
  TGLTex* first = static_cast<TGLRenderer*>(fRenderer.Get())->BackTexture();
  BeginFrame();
  TRef<TSysBitmap> kept = EndFrame();
  ASSERT_TRUE(kept);
  EXPECT_EQ(static_cast<TGLRenderer*>(fRenderer.Get())->BackTexture(), first);
  EXPECT_TRUE(PixelNear(kept.Get(), 30, 30, kRed, 0));

  fDevice->SetSize(32, 16);
  BeginFrame(32, 16);
  TRef<TSysBitmap> resized = EndFrame();
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->Width(), 32);
  EXPECT_EQ(resized->Height(), 16);
  EXPECT_TRUE(PixelNear(resized.Get(), 5, 5, kRendererBlack, 0));  // drawn content is gone
}

TEST_F(GLRendererTest, AnEmptyTargetGetsA64By64BackTexture) {
  TRef<TRendererDevice> empty = fEngine->CreateOffscreenDevice(0, 0);
  EXPECT_EQ(empty->WindowHandle(), 0);
  TRef<T3DRenderer> renderer = fEngine->CreateRenderer(empty.Get(), {});
  ASSERT_TRUE(renderer->BeginScene());
  ASSERT_TRUE(renderer->EndScene());
  T3DSurface* surface = nullptr;
  ASSERT_TRUE(renderer->GetWindowSurface(surface));
  EXPECT_EQ(surface->GetSize().X, 64);
  EXPECT_EQ(surface->GetSize().Y, 64);
}

TEST_F(GLRendererTest, SetRenderTargetClearsKindsTwoAndThreeUnlessKept) {
  struct Case {
    uint8_t kind;
    bool keep;
    uint32_t expected;
  } cases[] = {{1, false, 0x80402010}, {2, false, 0xFF000000}, {3, false, 0x00000000},
               {3, true, 0x80402010},  {2, true, 0x80402010},  {6, false, 0x80402010}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << " keep " << c.keep);
    TRef<T3DTexture> target = SolidTexture(c.kind, 8, 8, 0x80402010);
    ASSERT_TRUE(target);
    BeginFrame();
    EXPECT_TRUE(fRenderer->SetRenderTarget(target->GetSurface(0), c.keep));
    EXPECT_EQ(fRenderer->GetRenderTarget(), target->GetSurface(0));
    EXPECT_TRUE(fRenderer->SetRenderTarget(nullptr, false));
    EXPECT_EQ(fRenderer->GetRenderTarget(), static_cast<TGLRenderer*>(fRenderer.Get())->BackTexture()->GetSurface(0));
    EXPECT_TRUE(fRenderer->EndScene());
    TRef<TSysBitmap> picture = ReadTarget(target->GetSurface(0));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(PixelNear(picture.Get(), 3, 3, c.expected, 1));
  }
}

TEST_F(GLRendererTest, OneProgramWritesTwoAttachments) {
  const std::string source = R"(
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
void main() {
  outColor0 = vin.color;
  outColor1 = vec4(0.0, 0.0, 1.0, 1.0);
}
#endif
)";
  TRef<TDrawOperator> twoOutputs = fRenderer->CreateShader(source, 2, 1);
  TRef<T3DTexture> first = SolidTexture(1, kWidth, kHeight, kRendererBlack);
  TRef<T3DTexture> second = SolidTexture(1, kWidth, kHeight, kRendererBlack);
  BeginFrame();
  T3DSurface* targets[] = {first->GetSurface(0), second->GetSurface(0)};
  ASSERT_TRUE(fRenderer->SetRenderTargets(targets, 1));
  EXPECT_EQ(static_cast<TGLRenderer*>(fRenderer.Get())->AttachmentCount(), 2);
  TRef<T3DVertexList> quad = Vertices(
      {{0, 0, 0, 0, kRed}, {kWidth, 0, 0, 0, kRed}, {0, kHeight, 0, 0, kRed}, {kWidth, kHeight, 0, 0, kRed}}, 4);
  EXPECT_TRUE(fRenderer->DrawPrimitives({}, quad.Get(), twoOutputs.Get()));
  EXPECT_TRUE(fRenderer->EndScene());
  TRef<TSysBitmap> a = ReadTarget(first->GetSurface(0));
  TRef<TSysBitmap> b = ReadTarget(second->GetSurface(0));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(PixelNear(a.Get(), 20, 20, kRed, 0));
  EXPECT_TRUE(PixelNear(b.Get(), 20, 20, kBlue, 0));
}

TEST_F(GLRendererTest, RenderTargetsBeyondTheAttachmentLimitFail) {
  std::vector<TRef<T3DTexture>> textures;
  std::vector<T3DSurface*> surfaces;
  for (int i = 0; i < 40; ++i) {
    textures.push_back(fRenderer->CreateTexture(1, {4, 4}, {4, 4}, false));
    surfaces.push_back(textures.back()->GetSurface(0));
  }
  BeginFrame();
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(fRenderer->SetRenderTargets(surfaces, 1), EGLFatal);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "failed to bind RT\n");
}

// Source colour (red, alpha 0.5) over a half-transparent blue target. A
// copy turns blending off: a software rasteriser then does not read the
// target.
TEST_F(GLRendererTest, BlendModesOverAHalfTransparentTarget) {
  const float sa = 128.0f / 255, da = 128.0f / 255;
  auto channel = [](float v) { return static_cast<uint32_t>(std::nearbyint(std::clamp(v, 0.0f, 1.0f) * 255)); };
  auto argb = [&](float a, float r, float g, float b) {
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
  };
  struct Case {
    uint8_t mode;
    uint32_t expected;
    bool blending = true;
  } cases[] = {
      {0, argb(sa + da * (1 - sa), sa, 0, da * 0 + 1 * (1 - sa))},  // straight alpha
      {1, argb(sa + da * (1 - sa), 1, 0, 1 - sa)},                  // premultiplied
      {2, argb(sa, 1, 0, 0), false},                                // copy
      {9, argb(sa + da * (1 - sa), 1, 0, 1 - sa)},                  // any other: as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    TRef<TDrawOperator> colour = Program(kTransformColorShader, c.mode);
    TRef<T3DTexture> target = SolidTexture(1, kWidth, kHeight, 0x800000FF);
    BeginFrame();
    ASSERT_TRUE(fRenderer->SetRenderTarget(target->GetSurface(0), true));
    TRef<T3DVertexList> quad = Vertices({{0, 0, 0, 0, 0x80FF0000},
                                         {kWidth, 0, 0, 0, 0x80FF0000},
                                         {0, kHeight, 0, 0, 0x80FF0000},
                                         {kWidth, kHeight, 0, 0, 0x80FF0000}},
                                        4);
    EXPECT_TRUE(fRenderer->DrawPrimitives({}, quad.Get(), colour.Get()));
    EXPECT_EQ(glIsEnabledi(GL_BLEND, 0) == GL_TRUE, c.blending);
    EXPECT_TRUE(fRenderer->EndScene());
    TRef<TSysBitmap> picture = ReadTarget(target->GetSurface(0));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(PixelNear(picture.Get(), 10, 10, c.expected, 2));
  }
}

// Culling keeps what the picture shows clockwise (row 0 at the top) and
// drops what it shows counter-clockwise.
TEST_F(GLRendererTest, OneSidedDrawingCullsCounterClockwiseTriangles) {
  TRef<TDrawOperator> colour = Program(kTransformColorShader);
  for (bool twoSided : {false, true}) {
    SCOPED_TRACE(twoSided);
    BeginFrame();
    const TRect all{0, 0, kWidth, kHeight};
    fRenderer->Clear({&all, 1}, kRendererBlack, 1, 1.0f);
    EXPECT_TRUE(fRenderer->SetTwoSided(twoSided));
    // Left: top-left, top-right, bottom-left (clockwise as seen). Right:
    // top-left, bottom-left, top-right (counter-clockwise as seen).
    TRef<T3DVertexList> triangles = Vertices({{2, 2, 0, 0, kRed},
                                              {30, 2, 0, 0, kRed},
                                              {2, 40, 0, 0, kRed},
                                              {34, 2, 0, 0, kGreen},
                                              {34, 40, 0, 0, kGreen},
                                              {62, 2, 0, 0, kGreen}});
    EXPECT_TRUE(fRenderer->DrawPrimitives({}, triangles.Get(), colour.Get()));
    // Clears are never culled.
    const TRect corner{50, 40, 60, 46};
    fRenderer->Clear({&corner, 1}, kBlue, 1, 0.0f);
    TRef<TSysBitmap> picture = EndFrame();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(PixelNear(picture.Get(), 6, 6, kRed, 0));
    EXPECT_TRUE(PixelNear(picture.Get(), 38, 6, twoSided ? kGreen : kRendererBlack, 0));
    EXPECT_TRUE(PixelNear(picture.Get(), 55, 43, kBlue, 0));
  }
}

TEST_F(GLRendererTest, DrawingIsRefusedWithoutAFrameOrWithWrongObjects) {
  TRef<TDrawOperator> colour = Program(kTransformColorShader);
  TRef<T3DVertexList> triangle = Vertices({{0, 0, 0, 0, kRed}, {64, 0, 0, 0, kRed}, {0, 48, 0, 0, kRed}});
  EXPECT_FALSE(fRenderer->DrawPrimitives({}, triangle.Get(), colour.Get()));  // no frame open
  BeginFrame();
  const TRect all{0, 0, kWidth, kHeight};
  fRenderer->Clear({&all, 1}, kRendererBlack, 1, 1.0f);
  EXPECT_FALSE(fRenderer->DrawPrimitives({}, nullptr, colour.Get()));
  T3DTexture* missing[] = {nullptr};
  EXPECT_FALSE(fRenderer->DrawPrimitives(missing, triangle.Get(), colour.Get()));
  EXPECT_FALSE(fRenderer->DrawPrimitives({}, triangle.Get(), nullptr));
  // An unknown primitive type draws nothing and still answers true.
  TRef<T3DVertexList> odd = Vertices({{0, 0, 0, 0, kRed}, {64, 0, 0, 0, kRed}, {0, 48, 0, 0, kRed}}, 7);
  EXPECT_TRUE(fRenderer->DrawPrimitives({}, odd.Get(), colour.Get()));
  TRef<TSysBitmap> picture = EndFrame();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), 5, 5, kRendererBlack, 0));
  EXPECT_FALSE(fRenderer->SetRenderTarget(nullptr, false));  // between frames
}

// Viewport rows count from the top, as target rows do; clear rectangles are
// in target pixels.
TEST_F(GLRendererTest, ViewportsAndClearRectanglesAreInTargetPixels) {
  BeginFrame();
  const TRect all{0, 0, kWidth, kHeight};
  fRenderer->Clear({&all, 1}, kRendererBlack, 1, 1.0f);
  const TRect lower{8, 24, 40, 48};
  fRenderer->SetViewport(lower, 0.0f, 1.0f);
  fRenderer->Clear({&lower, 1}, kRed, 1, 0.0f);
  const TRect inside{10, 30, 14, 34};
  fRenderer->Clear({&inside, 1}, kGreen, 1, 0.0f);
  TRef<TSysBitmap> picture = EndFrame();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), 20, 40, kRed, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 20, 20, kRendererBlack, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 4, 40, kRendererBlack, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 12, 32, kGreen, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 12, 36, kRed, 0));
}

// A unit samples with its texture's own settings unless the program fixes
// them ("//! sampler 0 linear mip" in TransformTexture).
TEST_F(GLRendererTest, ProgramsSampleWithTheTexturesSettingsUnlessTheyFixThem) {
  const std::string ownSettings = R"(
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(binding = 0) uniform sampler2D Texture0;
void main() { outColor0 = texture(Texture0, vin.texpos.xy); }
#endif
)";
  TRef<TDrawOperator> fixedLinear = Program(kTransformTextureShader, 2);
  TRef<TDrawOperator> plain = fRenderer->CreateShader(ownSettings, 2, 1);
  // Two texels, black and white, sampled nearest by their own setting.
  TRef<T3DTexture> ramp = fRenderer->CreateTexture(1, {2, 1}, {2, 1}, false);
  TRef<TBitmap> locked = ramp->GetSurface(0)->Lock({0, 0, 2, 1}, 0);
  ASSERT_TRUE(locked);
  auto* row = reinterpret_cast<uint32_t*>(static_cast<TSysBitmap*>(locked.Get())->Row(0));
  row[0] = kRendererBlack;
  row[1] = 0xFFFFFFFF;
  ASSERT_TRUE(ramp->GetSurface(0)->Unlock(std::move(locked)));
  ramp->SetFilter(0);
  ramp->SetAddressMode(1, 1);
  T3DTexture* stages[] = {ramp.Get()};
  auto band = [&](float top, float bottom) {
    return Vertices({{0, top, 0, 0, kRed}, {kWidth, top, 1, 0, kRed}, {0, bottom, 0, 1, kRed}, {kWidth, bottom, 1, 1, kRed}},
                    4);
  };
  BeginFrame();
  TRef<T3DVertexList> upper = band(0, 24), lower = band(24, 48);
  EXPECT_TRUE(fRenderer->DrawPrimitives(stages, upper.Get(), fixedLinear.Get()));
  EXPECT_TRUE(fRenderer->DrawPrimitives(stages, lower.Get(), plain.Get()));
  TRef<TSysBitmap> picture = EndFrame();
  ASSERT_TRUE(picture);
  // x = 24 lies a quarter of the way from the first texel's centre to the second's.
  uint32_t linear = static_cast<TSysBitmap*>(picture.Get())->Row(10)[24 * 4];
  EXPECT_NEAR(static_cast<int>(linear), 64, 4);
  EXPECT_TRUE(PixelNear(picture.Get(), 24, 36, kRendererBlack, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 40, 36, 0xFFFFFFFF, 0));
}

TEST_F(GLRendererTest, ClearWithATransparentColourLeavesTheTarget) {
  BeginFrame();
  const TRect all{0, 0, kWidth, kHeight};
  fRenderer->Clear({&all, 1}, kRed, 1, 1.0f);
  fRenderer->Clear({&all, 1}, 0x0000FF00, 1, 1.0f);
  TRef<TSysBitmap> picture = EndFrame();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), 5, 5, kRed, 0));
}

// Opaque and transparent clears need no drawing: the first is a clear of
// the rectangle, the second leaves the target. Only a translucent colour is
// blended over it by the fill.
TEST_F(GLRendererTest, OnlyATranslucentClearDrawsPrimitives) {
  GLuint query = 0;
  glGenQueries(1, &query);
  BeginFrame();
  const auto primitivesOf = [&](uint32_t argb) {
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    const TRect box{8, 8, 24, 24};
    fRenderer->Clear({&box, 1}, argb, 1, 0.0f);
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint count = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
    return count;
  };
  const TRect all{0, 0, kWidth, kHeight};
  fRenderer->Clear({&all, 1}, kRendererBlack, 1, 1.0f);
  EXPECT_EQ(primitivesOf(kRed), 0u);
  EXPECT_EQ(primitivesOf(0x000000FF), 0u);
  EXPECT_GT(primitivesOf(0x800000FF), 0u);
  TRef<TSysBitmap> picture = EndFrame();
  glDeleteQueries(1, &query);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), 4, 4, kRendererBlack, 0));
  // Red, then half of blue over it.
  EXPECT_TRUE(PixelNear(picture.Get(), 16, 16, 0xFF7F0080, 1));
}

TEST_F(GLRendererTest, CopyTextureRectsCopiesEachPairClippedToBothTextures) {
  TRef<T3DTexture> source = SolidTexture(1, 32, 32, kRed);
  TRef<T3DTexture> target = SolidTexture(2, 32, 32, kBlue);
  // Pairs by index: a plain block, one hanging off the target's right edge
  // (its visible part arrives) and one wholly outside the source (nothing).
  const TRect from[] = {{0, 0, 4, 4}, {0, 10, 8, 12}, {40, 40, 44, 44}};
  const TRect to[] = {{10, 10, 14, 14}, {28, 20, 36, 22}, {0, 0, 4, 4}};
  EXPECT_TRUE(fRenderer->CopyTextureRects(source.Get(), target.Get(), from, to));
  TRef<TSysBitmap> picture = ReadTarget(target->GetSurface(0), 32, 32);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), 10, 10, kRed, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 13, 13, kRed, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 14, 13, kBlue, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 28, 20, kRed, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 31, 21, kRed, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 31, 22, kBlue, 0));
  EXPECT_TRUE(PixelNear(picture.Get(), 0, 0, kBlue, 0));

  // Unlike texel sizes are refused: 16-bit channels against 8-bit ones.
  TRef<T3DTexture> deep = fRenderer->CreateTexture(6, {32, 32}, {32, 32}, false);
  ASSERT_TRUE(deep);
  EXPECT_FALSE(fRenderer->CopyTextureRects(deep.Get(), target.Get(), from, to));
  EXPECT_FALSE(fRenderer->CopyTextureRects(nullptr, target.Get(), from, to));
}

TEST_F(GLRendererTest, FragmentConstantsReachTheirBlock) {
  const std::string source = R"(
#ifdef VERTEX
void main() { TransformVertex(); }
#endif
#ifdef FRAGMENT
layout(std140, binding = 9) uniform U1 { float u1; vec2 pad; vec4 tint; };
void main() { outColor0 = vec4(u1, tint.g, tint.b, 1.0); }
#endif
)";
  TRef<TDrawOperator> program = fRenderer->CreateShader(source, 2, 1);
  BeginFrame();
  float values[8] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  std::span<const uint32_t> words(reinterpret_cast<const uint32_t*>(values), 8);
  EXPECT_TRUE(fRenderer->SetShaderConstants(1, words, false));
  EXPECT_FALSE(fRenderer->SetShaderConstants(TGLRenderer::kConstantRegisters, words, false));
  TRef<T3DVertexList> quad =
      Vertices({{0, 0, 0, 0, kRed}, {kWidth, 0, 0, 0, kRed}, {0, kHeight, 0, 0, kRed}, {kWidth, kHeight, 0, 0, kRed}}, 4);
  EXPECT_TRUE(fRenderer->DrawPrimitives({}, quad.Get(), program.Get()));
  TRef<TSysBitmap> picture = EndFrame();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), 5, 5, 0xFFFFFF00, 0));
}

}  // namespace
}  // namespace tamrel
