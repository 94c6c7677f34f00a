// The effect programs on llvmpipe: each compiles and links, and draws what
// its formula gives, computed here, within 1/255 (2/255 for filters).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <vector>

#include "gpu/effects/EffectShaders.h"
#include "gpu/gl/GLShader.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/targets/RenderTargetPool.h"
#include "imaging/dib/FastDIB.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/effects/EffectTestKit.h"
#include "tests/gpu/screen/ScreenDoubles.h"

namespace tamrel::screen_test {
namespace {

using R = TEffectRole;
// Side of the screen and of every picture; one texel is 1/32 in texture coordinates.
constexpr int32_t kEffectSize = 32;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

using GLEffects = GLTest;

// Roles are numbered from 1 to `kEffectRoleCount` inclusive; each must have a source, and that
// source must compile and link.
TEST_F(GLEffects, EveryEffectProgramCompilesAndLinks) {
  for (int32_t n = 1; n <= kEffectRoleCount; ++n) {
    auto role = static_cast<R>(n);
    // The trace names the role's shader file, so a failure points to the program.
    SCOPED_TRACE(std::string(EffectShaderFile(role)));
    ASSERT_FALSE(EffectShaderSource(role).empty());
    TRef<TGLShader> shader;
    // `EXPECT_NO_THROW` turns a compile or link exception into a failure, and the loop goes on
    // with the next role.
    EXPECT_NO_THROW(shader = TGLShader::Create(0, std::string(EffectShaderSource(role))));
    // Both a shader object and a program handle are required.
    EXPECT_TRUE(shader && shader->Program());
  }
}

TEST(EffectShaders, NamedProgramsAreFoundByTheirNames) {
  const char* names[] = {"unsharp",   "premul3",     "color_grading", "color_grade_linear", "color_grade_prem",
                         "color_grade_linear_prem", "premul4", "motion_blur", "normalmap", "chromamap",
                         "premul_interval", "heightmap"};
  for (const char* name : names) EXPECT_FALSE(EffectShaderSourceByName(name).empty()) << name;
  // An empty name and a name absent from the table both give an empty source.
  EXPECT_TRUE(EffectShaderSourceByName("").empty());
  EXPECT_TRUE(EffectShaderSourceByName("blur").empty());
  // A lookup by name and by role reach the same source.
  EXPECT_EQ(EffectShaderSourceByName("heightmap"), EffectShaderSource(R::HeightMap));
  // A role can have a source but no name: `BlurHorizontal` is reached by role only.
  EXPECT_EQ(EffectShaderName(R::BlurHorizontal), "");
  // The role value 24 gives an empty file name.
  EXPECT_EQ(EffectShaderFile(static_cast<R>(24)), "");
}

// Four singles as a constant register.
class EffectPixelTest : public OffscreenScreenTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartScreen(kEffectSize, kEffectSize)); }
  // Textures are dropped before the base `TearDown`, so they go before the screen they were made
  // on.
  void TearDown() override {
    fTextures.clear();
    OffscreenScreenTest::TearDown();
  }

  // The reference kept in `fTextures` keeps the returned raw pointer valid until `TearDown`.
  TCustomTexture* Picture(std::function<uint32_t(int32_t, int32_t)> pattern) {
    auto texture = MakeRef<TPatternTexture>(fScreen.Get(), std::move(pattern));
    texture->SetSize(kEffectSize, kEffectSize);
    fTextures.push_back(texture);
    return texture.Get();
  }
  TCustomTexture* Flat(uint32_t argb) {
    return Picture([argb](int32_t, int32_t) { return argb; });
  }

  // Draws the whole target through the program (copy blending) and reads
  // it back.
  // Draws through a two-output program into two render targets and reads
  // attachments 0 and 1 back.
  std::pair<TRef<TSysBitmap>, TRef<TSysBitmap>> DrawTwo(R role, std::vector<TCustomTexture*> textures,
                                                        std::vector<TConst> constants) {
    // Two screen-sized render targets receive attachments 0 and 1.
    auto out0 = MakeRef<TRenderTargetTexture>(fScreen.Get(), TPoint{kEffectSize, kEffectSize}, false, false, false);
    auto out1 = MakeRef<TRenderTargetTexture>(fScreen.Get(), TPoint{kEffectSize, kEffectSize}, false, false, false);
    fScreen->BeginDraw();
    // Surface 0 of each target is bound as an output of the same draw.
    T3DSurface* surfaces[] = {out0->GetDeviceTexture()->GetSurface(0), out1->GetDeviceTexture()->GetSurface(0)};
    fScreen->PushRenderTargets(surfaces, 0);
    T3DRenderer* renderer = fScreen->Renderer();
    TRef<TDrawOperator> program = renderer->CreateShader(std::string(EffectShaderSource(role)), 2, 0);
    renderer->SetShader(program.Get());
    // Constants are set after the program is bound.
    SetProgramConstants(renderer, constants);
    // Every texture stage samples the whole 32 x 32 picture.
    std::vector<TFloatRect> rects(textures.size(), TFloatRect{0, 0, kEffectSize, kEffectSize});
    // Unit axes at the origin with white vertex colours: the quad covers the targets and the
    // vertex colour leaves the program's output untouched.
    fScreen->DrawTexturedQuad(textures, rects, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {kWhite, kWhite, kWhite, kWhite});
    // The program is unbound and the render targets popped before `EndDraw`; both surfaces are
    // read only after the frame has ended.
    renderer->SetShader(nullptr);
    fScreen->PushRenderTarget(nullptr, 0, 0, false);
    EXPECT_TRUE(fScreen->EndDraw(false));
    return {ReadTarget(surfaces[0], kEffectSize, kEffectSize), ReadTarget(surfaces[1], kEffectSize, kEffectSize)};
  }

  // Single-output draws go through the shared kit with this fixture's size.
  TRef<TSysBitmap> Draw(R role, std::vector<TCustomTexture*> textures, std::vector<TConst> constants,
                        uint32_t vertexColor = kWhite, std::vector<T3DTexture*> laterStages = {}) {
    return DrawThroughProgram(fScreen.Get(), EffectShaderSource(role), textures, constants, vertexColor, laterStages,
                              kEffectSize);
  }

  // One texel step, 1/32 = 0.03125, passed to programs that sample neighbours.
  static constexpr float kTexel = 1.0f / kEffectSize;
  // Owns every pattern texture of the test.
  std::vector<TRef<TPatternTexture>> fTextures;
};

// Left half dark grey 0x40, right half light grey 0xC0.
uint32_t EdgeStep(int32_t x, int32_t) { return x < 16 ? 0xFF404040u : 0xFFC0C0C0u; }

// Register 0 holds the texel step, register 1 the threshold and register 2 the amount.
TEST_F(EffectPixelTest, UnsharpSharpensAnEdgeOnlyBeyondTheThreshold) {
  // At x = 15 the 3 x 3 binomial gives (12 x 0x40 + 4 x 0xC0) / 16 = 0x60:
  // d = -0x20, so amount 1 gives 0x20; at x = 16 it gives 0xE0.
  auto sharp = Draw(R::Unsharp, {Picture(&EdgeStep)},
                    {{0, {kTexel, kTexel}}, {1, {0.0f}}, {2, {1.0f}}});
  EXPECT_TRUE(PixelNear(sharp.Get(), 15, 8, 0xFF202020u, 2));
  EXPECT_TRUE(PixelNear(sharp.Get(), 16, 8, 0xFFE0E0E0u, 2));
  // Column 5 is far from the edge: the blur equals the pixel, d = 0, so it is unchanged.
  EXPECT_TRUE(PixelNear(sharp.Get(), 5, 8, 0xFF404040u, 1));
  // A threshold above |d| = 0x20 / 255 leaves the picture.
  auto kept = Draw(R::Unsharp, {Picture(&EdgeStep)}, {{0, {kTexel, kTexel}}, {1, {0.2f}}, {2, {1.0f}}});
  // Threshold 0.2 exceeds 0x20 / 255 = 0.125, so both sides of the edge keep their grey.
  EXPECT_TRUE(PixelNear(kept.Get(), 15, 8, 0xFF404040u, 1));
  EXPECT_TRUE(PixelNear(kept.Get(), 16, 8, 0xFFC0C0C0u, 1));
}

// The weights 0.065722 + 0.108356 + 0.17865, taken twice, plus the centre 0.294544 sum to 1.0, so
// a flat picture comes back unchanged.
TEST_F(EffectPixelTest, BlurKernelsKeepAFlatPicture) {
  for (R role : {R::BlurHorizontal, R::BlurVertical}) {
    auto frame = Draw(role, {Flat(0xFF336699u)}, {{0, {0.065722f, 0.108356f, 0.17865f, 0.294544f}}, {1, {kTexel}}});
    EXPECT_TRUE(PixelNear(frame.Get(), 10, 10, 0xFF336699u, 2)) << EffectShaderFile(role);
  }
}

// White column 16 only: each output column 13 to 19 shows the weight of the tap that reaches
// column 16.
TEST_F(EffectPixelTest, BlurKernelSpreadsAPointWithItsWeights) {
  auto impulse = Picture([](int32_t x, int32_t) { return x == 16 ? kWhite : 0xFF000000u; });
  auto frame = Draw(R::BlurHorizontal, {impulse}, {{0, {0.065722f, 0.108356f, 0.17865f, 0.294544f}}, {1, {kTexel}}});
  const double weights[] = {0.065722, 0.108356, 0.17865, 0.294544, 0.17865, 0.108356, 0.065722};
  for (int32_t i = 0; i < 7; ++i) {
    double w = weights[i];
    EXPECT_TRUE(PixelNear(frame.Get(), 13 + i, 4, Argb(w, w, w, 1), 2)) << "tap " << i;
  }
  // Column 12 lies four texels away, beyond the three-tap reach, and stays black.
  EXPECT_TRUE(PixelNear(frame.Get(), 12, 4, 0xFF000000u, 1));
}

TEST_F(EffectPixelTest, MixMovesAQuarterOfTheWay) {
  // Mix 0.25 from black towards yellow gives red and green 0.25, blue 0.
  auto frame = Draw(R::Mix, {Flat(0xFF000000u), Flat(0xFFFFFF00u)}, {{0, {0.25f}}});
  EXPECT_TRUE(PixelNear(frame.Get(), 7, 7, Argb(0.25, 0.25, 0, 1), 1));
}

TEST_F(EffectPixelTest, Premul3WithAGreyMapGivesTheStraightPictureAtTheMapsAlpha) {
  // Grey map 0.5: greyness 1 lifts it to white, alpha 0.5.
  auto picture = Flat(0x80402010u);  // premultiplied (0.5 alpha)
  auto frame = Draw(R::Premul3, {Flat(0xFF808080u), picture}, {});
  // 0x40 / 128 undoes the premultiplication at alpha 128; 0.502 is 128/255, taken once for the map
  // and once for the picture.
  EXPECT_TRUE(PixelNear(frame.Get(), 7, 7, Argb(0x40 / 128.0, 0x20 / 128.0, 0x10 / 128.0, 0.502 * 0.502), 1));
  // An interval that sends the map below low to 0 lifts it by greyness 1 as well.
  auto cut = Draw(R::PremulInterval, {Flat(0xFF808080u), picture}, {{0, {0.6f, 0.9f, 2.0f}}});
  EXPECT_TRUE(PixelNear(cut.Get(), 7, 7, Argb(0x40 / 128.0, 0x20 / 128.0, 0x10 / 128.0, 0), 1));
}

TEST_F(EffectPixelTest, Premul4TintsAHalfTransparentPixelAndStaysPremultiplied) {
  // Straight (1, 0.5, 0.25) at alpha 0.5, tinted by vertex (0.5, 1, 1, 1).
  auto frame = Draw(R::Premul4, {Flat(0x80804020u)}, {}, 0xFF80FFFFu);
  double a = 128 / 255.0;
  EXPECT_TRUE(PixelNear(frame.Get(), 3, 3, Argb(1.0 * (128 / 255.0) * a, 0.5 * a, 0.25 * a, a), 2));
}

TEST_F(EffectPixelTest, MotionBlurAddsTheSecondPictureAndScales) {
  // Two equal pictures with k = 3 and scale 1/(k + 1) = 0.25: (a + 3a) / 4 = a, so the frame
  // equals the picture.
  const float k = 3.0f;
  auto frame = Draw(R::MotionBlur, {Flat(0xFF306090u), Flat(0xFF306090u)}, {{0, {k, 1.0f / (k + 1)}}});
  EXPECT_TRUE(PixelNear(frame.Get(), 7, 7, 0xFF306090u, 1));
}

// A ramp along x: red = 8 x column.
uint32_t Ramp(int32_t x, int32_t) { return 0xFF000000u | static_cast<uint32_t>(8 * x) << 16; }

TEST_F(EffectPixelTest, DirectionalAverageAndMaximumFollowTheirRuns) {
  // Count 3.5, last 3.5: columns x, x+1, x+2 and half of x+2.5, over 3.5.
  auto average = Draw(R::DirectionalAverage, {Picture(&Ramp)}, {{0, {kTexel, 0}}, {1, {3.5f, 3.5f}}});
  int32_t x = 10;
  // At x = 10: red 80 + 88 + 96 + 0.5 x 100 = 314, over 3.5 = 89.7 of 255.
  double expected = (8.0 * x + 8.0 * (x + 1) + 8.0 * (x + 2) + 0.5 * 8.0 * (x + 2.5)) / 3.5 / 255.0;
  EXPECT_TRUE(PixelNear(average.Get(), x, 5, Argb(expected, 0, 0, 1), 2));
  // The maximum of x, x+1 and x+2.5.
  auto maximum = Draw(R::DirectionalMaximum, {Picture(&Ramp)}, {{0, {kTexel, 0}}, {1, {3.5f, 3.5f}}});
  // The maximum is the half-texel tap at x + 2.5: 8 x 12.5 = 100.
  EXPECT_TRUE(PixelNear(maximum.Get(), x, 5, Argb(8.0 * (x + 2.5) / 255.0, 0, 0, 1), 2));
  // Half-way between them.
  auto mixed = Draw(R::AverageMaximumMix, {Picture(&Ramp)}, {{0, {kTexel, 0}}, {1, {3.5f, 0.5f}}});
  double m = 8.0 * (x + 2.5) / 255.0;
  // 89.7 + 0.5 x (100 - 89.7) is about 94.9 of 255.
  EXPECT_TRUE(PixelNear(mixed.Get(), x, 5, Argb(expected + 0.5 * (m - expected), 0, 0, 1), 2));
}

TEST_F(EffectPixelTest, TwoOutputPassesWriteTheAverageAndTheMaximum) {
  int32_t x = 10;
  // Whole runs of 3: (80 + 88 + 96) / 3 = 88, and the maximum is 96.
  double average = (8.0 * x + 8.0 * (x + 1) + 8.0 * (x + 2)) / 3.0 / 255.0;
  double maximum = 8.0 * (x + 2) / 255.0;
  auto [avg, max] = DrawTwo(R::TwoOutputs, {Picture(&Ramp)}, {{0, {kTexel, 0}}, {1, {3.0f, 3.0f}}});
  EXPECT_TRUE(PixelNear(avg.Get(), x, 5, Argb(average, 0, 0, 1), 2));
  EXPECT_TRUE(PixelNear(max.Get(), x, 5, Argb(maximum, 0, 0, 1), 2));
  // The later pass: average of stage 0, maximum of stage 1, each along the run.
  auto [avg2, max2] =
      DrawTwo(R::TwoInputsTwoOutputs, {Picture(&Ramp), Flat(0xFF400000u)}, {{0, {kTexel, 0}}, {1, {3.0f, 3.0f}}});
  EXPECT_TRUE(PixelNear(avg2.Get(), x, 5, Argb(average, 0, 0, 1), 2));
  EXPECT_TRUE(PixelNear(max2.Get(), x, 5, 0xFF400000u, 1));
}

TEST_F(EffectPixelTest, BinomialsWeighFiveTaps) {
  // A white cross on row and column 16, so one picture serves both directions.
  auto impulse = Picture([](int32_t x, int32_t y) { return x == 16 || y == 16 ? kWhite : 0xFF000000u; });
  auto h = Draw(R::BinomialHorizontal, {impulse}, {{0, {kTexel, kTexel, 0, 0}}});
  const double w[] = {1 / 16.0, 4 / 16.0, 6 / 16.0, 4 / 16.0, 1 / 16.0};
  // Columns 14 to 18 on row 4 carry weights 1, 4, 6, 4, 1 over 16.
  for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(PixelNear(h.Get(), 14 + i, 4, Argb(w[i], w[i], w[i], 1), 2)) << i;
  auto v = Draw(R::BinomialVertical, {impulse}, {{0, {kTexel, kTexel, 0, 0}}});
  for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(PixelNear(v.Get(), 4, 14 + i, Argb(w[i], w[i], w[i], 1), 2)) << i;
  // The mix at 0.5 between black and the horizontal binomial.
  auto mix = Draw(R::BinomialMix, {Flat(0xFF000000u), impulse}, {{0, {kTexel, 0, 0.5f, 0}}});
  // The centre tap 6/16 halved is 0.1875, about 48 of 255.
  EXPECT_TRUE(PixelNear(mix.Get(), 16, 4, Argb(0.5 * w[2], 0.5 * w[2], 0.5 * w[2], 1), 2));
}

TEST_F(EffectPixelTest, DisplacementMapsWithAFlatHalfShiftLeaveThePicture) {
  auto picture = Picture(&Ramp);
  // A flat 0x80 map is about the mid value, taken here as no shift, so the output must equal the
  // ramp.
  auto normal = Draw(R::NormalMap, {Flat(0xFF808080u), picture}, {{0, {0.1f, 0.1f}}});
  auto chroma = Draw(R::ChromaMap, {Flat(0xFF808080u), picture}, {{0, {0.1f, 0.1f}}, {1, {1, 2, 3, 0}}});
  for (int32_t x : {3, 12, 20}) {
    EXPECT_TRUE(PixelNear(normal.Get(), x, 7, Ramp(x, 7), 2)) << x;
    EXPECT_TRUE(PixelNear(chroma.Get(), x, 7, Ramp(x, 7), 2)) << x;
  }
}

TEST_F(EffectPixelTest, HeightmapOfAFlatPictureFacesStraightOut) {
  // A flat height has no slope, so the normal points straight out and encodes as (0.5, 0.5, 1).
  auto frame = Draw(R::HeightMap, {Flat(0xFF777777u)}, {{0, {kTexel, kTexel}}});
  EXPECT_TRUE(PixelNear(frame.Get(), 9, 9, Argb(0.5, 0.5, 1, 1), 1));
}

// A 256 x 1 identity curve: texel x holds (x, x, x).
uint32_t IdentityCurve(int32_t x, int32_t) {
  // Column x maps to grey x, so 256 columns cover every 8-bit value.
  auto v = static_cast<uint32_t>(x);
  return 0xFF000000u | v << 16 | v << 8 | v;
}

TEST_F(EffectPixelTest, LinearGradesWithIdentityCurvesChangeNothing) {
  // 256 x 1 texture; it is kept in `fTextures`, so it lives until `TearDown`.
  auto curve = MakeRef<TPatternTexture>(fScreen.Get(), &IdentityCurve);
  curve->SetSize(256, 1);
  fTextures.push_back(curve);
  // The same curve texture on stages 1 and 2, with register 0 set to 0.5.
  auto straight = Draw(R::ColorGradeLinear, {Flat(0xFF30A0E0u), curve.Get(), curve.Get()}, {{0, {0.5f}}});
  EXPECT_TRUE(PixelNear(straight.Get(), 7, 7, 0xFF30A0E0u, 1));
  // Premultiplied: half-transparent (0x30, 0x50, 0x70) stays as it is.
  auto prem = Draw(R::ColorGradeLinearPrem, {Flat(0x80305070u), curve.Get(), curve.Get()}, {{0, {0.5f}}});
  // Half-transparent premultiplied input must come back with alpha and channels both unchanged.
  EXPECT_TRUE(PixelNear(prem.Get(), 7, 7, 0x80305070u, 1));
}

TEST_F(EffectPixelTest, ColourGradesWithIdentityCubesChangeNothing) {
  fScreen->BeginDraw();  // the renderer's context makes the cube
  TRef<T3DTexture> cube = IdentityCube(fScreen->Renderer());
  // The frame is closed before `Draw` opens its own.
  fScreen->EndDraw(false);
  ASSERT_TRUE(cube);
  // The cube goes in twice as later stages, after the picture's stage.
  auto straight = Draw(R::ColorGrading, {Flat(0xFF30A0E0u)}, {{0, {0.5f}}}, kWhite, {cube.Get(), cube.Get()});
  EXPECT_TRUE(PixelNear(straight.Get(), 7, 7, 0xFF30A0E0u, 1));
  auto prem = Draw(R::ColorGradePrem, {Flat(0x80305070u)}, {{0, {0.5f}}}, kWhite, {cube.Get(), cube.Get()});
  EXPECT_TRUE(PixelNear(prem.Get(), 7, 7, 0x80305070u, 1));
}

}  // namespace
}  // namespace tamrel::screen_test
