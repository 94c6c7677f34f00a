// The YUV frame programs on llvmpipe: studio-range conversion with either
// coefficient vector, grading through identity cubes, the luminance mask,
// the chroma key, field reading and the cross-fade of two frames.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "gpu/effects/EffectShaders.h"
#include "gpu/gl/GLShader.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/dib/FastDIB.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/effects/EffectTestKit.h"
#include "tests/gpu/screen/ScreenDoubles.h"

namespace tamrel::screen_test {
namespace {

constexpr int32_t kYuvSize = 32;
constexpr uint32_t kYuvWhite = 0xFFFFFFFFu;
constexpr uint32_t kGrey = 0xFF808080u;
const char* const kNames[] = {"videomask",           "video",                 "video_texel",
                              "video_deinter",       "video_chromakey",       "video_chroma_deinter",
                              "color_grade_video",   "color_grade_video_one_cube",
                              "color_grade_deinter", "color_grade_chromakey", "color_grade_chroma_deinter",
                              "colorgradevideo2"};

using GLYuvPrograms = GLTest;

TEST_F(GLYuvPrograms, EveryProgramCompilesAndLinks) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(YuvShaderSourceByName(name).empty());
    TRef<TGLShader> shader;
    EXPECT_NO_THROW(shader = TGLShader::Create(0, std::string(YuvShaderSourceByName(name))));
    EXPECT_TRUE(shader && shader->Program());
  }
  EXPECT_TRUE(YuvShaderSourceByName("").empty());
  EXPECT_TRUE(YuvShaderSourceByName("color_grading").empty());
}

// The conversion of 8-bit samples, as the programs compute it.
std::array<double, 3> StudioRgb(int32_t Y, int32_t U, int32_t V, const float* k) {
  double y = (Y / 255.0 - 0.0625) * 1.16438, u = U / 255.0 - 0.50196, v = V / 255.0 - 0.50196;
  return {y + v * k[0], y - v * k[1] - u * k[2], y + u * k[3]};
}

class YuvPixelTest : public OffscreenScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartScreen(kYuvSize, kYuvSize));
    fScreen->BeginDraw();
    fCube = IdentityCube(fScreen->Renderer());
    fScreen->EndDraw(false);
    ASSERT_TRUE(fCube);
  }
  void TearDown() override {
    fCube.Reset();
    fPlanes.clear();
    OffscreenScreenTest::TearDown();
  }

  // A plane whose samples (the red channel) follow pattern.
  TCustomTexture* Plane(std::function<int32_t(int32_t, int32_t)> pattern) {
    auto texture = MakeRef<TPatternTexture>(fScreen.Get(), [pattern](int32_t x, int32_t y) {
      return 0xFF000000u | static_cast<uint32_t>(pattern(x, y)) << 16;
    });
    texture->SetSize(kYuvSize, kYuvSize);
    fPlanes.push_back(texture);
    return texture.Get();
  }
  TCustomTexture* Flat(int32_t value) {
    return Plane([value](int32_t, int32_t) { return value; });
  }

  // Draws the whole target through the program with the cubes after the
  // planes (copy of the result over transparent black).
  TRef<TSysBitmap> Draw(const char* name, std::vector<TCustomTexture*> planes, std::vector<TConst> constants,
                        bool cubes = true, uint32_t vertexColor = kYuvWhite) {
    std::vector<T3DTexture*> cubeStages;
    if (cubes) cubeStages = {fCube.Get(), fCube.Get()};
    return DrawThroughProgram(fScreen.Get(), YuvShaderSourceByName(name), planes, constants, vertexColor, cubeStages,
                              kYuvSize);
  }

  TRef<T3DTexture> fCube;
  std::vector<TRef<TPatternTexture>> fPlanes;
};

std::vector<float> Vec(const float* k) { return {k[0], k[1], k[2], k[3]}; }

TEST_F(YuvPixelTest, PlanesConvertByTheBT709AndBT2020Formulas) {
  struct Case {
    int32_t Y, U, V;
  } cases[] = {{128, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {200, 100, 160}};
  for (const float* k : {kYuvBT709, kYuvBT2020})
    for (const Case& c : cases) {
      auto frame = Draw("color_grade_video", {Flat(c.Y), Flat(c.U), Flat(c.V)}, {{0, Vec(k)}, {1, {0, 0, 0, 0}}});
      ASSERT_TRUE(frame);
      auto rgb = StudioRgb(c.Y, c.U, c.V, k);
      EXPECT_TRUE(PixelNear(frame.Get(), 16, 16, Argb(rgb[0], rgb[1], rgb[2], 1), 2)) << c.Y << " " << c.U << " " << c.V;
    }
}

// The one-cube program stands in for the graded one at a cube mix of 0: the
// same bytes for every pixel of planes that sweep Y, U and V (colours beyond
// the range included), whatever the second cube holds.
TEST_F(YuvPixelTest, TheOneCubeProgramDrawsTheGradedProgramsPixelsAtMixZero) {
  fScreen->BeginDraw();
  TRef<T3DTexture> other = IdentityCube(fScreen->Renderer());
  fScreen->EndDraw(false);
  ASSERT_TRUE(other);
  auto* surface = dynamic_cast<TVolumeSurface*>(other->GetSurface(0));
  ASSERT_TRUE(surface);
  {
    // A second cube that grades every colour to one grey.
    fScreen->BeginDraw();
    TRef<TBitmap> box = surface->LockBox(0, 0, 0, 32, 32, 32);
    auto* rows = static_cast<TDibBitmap*>(box.Get());
    for (int32_t row = 0; row < 32 * 32; ++row)
      for (int32_t x = 0; x < 32; ++x) std::memcpy(rows->Row(row) + 4 * x, &kGrey, 4);
    EXPECT_TRUE(surface->UnlockBox(std::move(box)));
    fScreen->EndDraw(false);
  }
  TCustomTexture* planes[] = {Plane([](int32_t x, int32_t y) { return (x * 8 + y * 3) % 256; }),
                              Plane([](int32_t x, int32_t y) { return (y * 8 + x * 5) % 256; }),
                              Plane([](int32_t x, int32_t y) { return (x * y + 7 * x) % 256; })};
  for (const float* k : {kYuvBT709, kYuvBT2020}) {
    const std::vector<TConst> constants{{0, Vec(k)}, {1, {0, 0, 0, 0}}};
    auto graded = DrawThroughProgram(fScreen.Get(), YuvShaderSourceByName("color_grade_video"),
                                     {planes[0], planes[1], planes[2]}, constants, kYuvWhite,
                                     {fCube.Get(), other.Get()}, kYuvSize);
    auto oneCube = DrawThroughProgram(fScreen.Get(), YuvShaderSourceByName("color_grade_video_one_cube"),
                                      {planes[0], planes[1], planes[2]}, constants, kYuvWhite, {fCube.Get()},
                                      kYuvSize);
    ASSERT_TRUE(graded && oneCube);
    int32_t differing = 0;
    for (int32_t y = 0; y < kYuvSize; ++y)
      differing += std::memcmp(graded->Row(y), oneCube->Row(y), 4 * kYuvSize) != 0;
    EXPECT_EQ(differing, 0);
    // The sweep draws more than one colour.
    EXPECT_NE(std::memcmp(graded->Row(0), graded->Row(kYuvSize / 2), 4 * kYuvSize), 0);
  }
}

// Drawn texel for texel, with 4:2:0 chroma upsampled between its samples,
// the program that reads luma by the nearest texel draws the bytes of the
// one that filters it, for planes that sweep Y, U and V.
TEST_F(YuvPixelTest, TheTexelProgramDrawsTheFilteringProgramsPixelsTexelForTexel) {
  constexpr int32_t kChroma = kYuvSize / 2;
  const auto chromaPlane = [&](std::function<int32_t(int32_t, int32_t)> pattern) {
    auto texture = MakeRef<TPatternTexture>(fScreen.Get(), [pattern](int32_t x, int32_t y) {
      return 0xFF000000u | static_cast<uint32_t>(pattern(x, y)) << 16;
    });
    texture->SetSize(kChroma, kChroma);
    fPlanes.push_back(texture);
    return static_cast<TCustomTexture*>(texture.Get());
  };
  const std::vector<TCustomTexture*> planes{Plane([](int32_t x, int32_t y) { return (x * 37 + y * 11) % 256; }),
                                            chromaPlane([](int32_t x, int32_t y) { return (y * 29 + x * 5) % 256; }),
                                            chromaPlane([](int32_t x, int32_t y) { return (x * y + 7 * x) % 256; })};
  const auto luma = static_cast<float>(kYuvSize), chroma = static_cast<float>(kChroma);
  const std::vector<TFloatRect> rects{{0, 0, luma, luma}, {0, 0, chroma, chroma}, {0, 0, chroma, chroma}};
  const std::vector<TConst> constants{{0, Vec(kYuvBT709)}};
  auto filtered = DrawThroughProgram(fScreen.Get(), YuvShaderSourceByName("video"), planes, constants, kYuvWhite, {},
                                     kYuvSize, rects);
  auto texel = DrawThroughProgram(fScreen.Get(), YuvShaderSourceByName("video_texel"), planes, constants,
                                  kYuvWhite, {}, kYuvSize, rects);
  ASSERT_TRUE(filtered && texel);
  int32_t differing = 0;
  for (int32_t y = 0; y < kYuvSize; ++y) differing += std::memcmp(filtered->Row(y), texel->Row(y), 4 * kYuvSize) != 0;
  EXPECT_EQ(differing, 0);
  EXPECT_NE(std::memcmp(texel->Row(0), texel->Row(kYuvSize / 2), 4 * kYuvSize), 0);
}

TEST_F(YuvPixelTest, TheMaskIsAGreyWhoseAlphaFollowsTheLuminance) {
  for (float invert : {0.0f, 1.0f}) {
    auto frame = Draw("videomask", {Flat(126)}, {{0, {invert}}}, false);
    ASSERT_TRUE(frame);
    double m = (126 / 255.0 - 0.0625) * 1.164384;
    if (invert == 1) m = 1 - m;
    EXPECT_TRUE(PixelNear(frame.Get(), 16, 16, Argb(m, m, m, m), 2)) << invert;
  }
}

TEST_F(YuvPixelTest, TheChromaKeyClearsColoursNearTheKey) {
  // Key (U, V) = (0.3, 0.3), threshold 0.1, scale 5.
  const std::vector<float> key{0.3f, 0.3f, 0.1f, 5.0f};
  // The graded program and the ungraded one key alike.
  for (const char* name : {"color_grade_chromakey", "video_chromakey"}) {
    SCOPED_TRACE(name);
    auto near = Draw(name, {Flat(128), Flat(77), Flat(87)}, {{0, Vec(kYuvBT709)}, {1, {0}}, {2, key}});
    auto far = Draw(name, {Flat(128), Flat(128), Flat(128)}, {{0, Vec(kYuvBT709)}, {1, {0}}, {2, key}});
    ASSERT_TRUE(near && far);
    double d = std::abs((77 / 255.0 - 0.3) + (87 / 255.0 - 0.3)) / 2;
    uint32_t c;
    std::memcpy(&c, near->Row(16) + 4 * 16, 4);
    EXPECT_NEAR(static_cast<int32_t>(c >> 24), std::nearbyint(d * 5 * d * 5 * 255), 2);
    std::memcpy(&c, far->Row(16) + 4 * 16, 4);
    EXPECT_EQ(c >> 24, 255u);
  }
}

TEST_F(YuvPixelTest, DeinterlacingReadsOneField) {
  // Even rows 200, odd rows 40; u2 = (rows, 1 / rows, field, 0): field 0
  // reads the even lines, field 1 the odd ones, whatever the row drawn.
  auto lines = [](int32_t, int32_t y) { return y % 2 == 0 ? 200 : 40; };
  for (int32_t field : {0, 1}) {
    int32_t Y = field == 0 ? 200 : 40;
    auto rgb = StudioRgb(Y, 128, 128, kYuvBT709);
    for (const char* name : {"color_grade_deinter", "color_grade_chroma_deinter", "video_deinter", "video_chroma_deinter"}) {
      std::vector<TConst> constants{{0, Vec(kYuvBT709)}, {1, {0}}, {2, {kYuvSize, 1.0f / kYuvSize, static_cast<float>(field), -0.5f}}};
      if (std::string_view(name).ends_with("chroma_deinter")) constants.push_back({3, {0, 0, 0, 1}});
      auto frame = Draw(name, {Plane(lines), Flat(128), Flat(128)}, constants);
      ASSERT_TRUE(frame);
      for (int32_t y : {10, 11, 16, 17})
        EXPECT_TRUE(PixelNear(frame.Get(), 16, y, Argb(rgb[0], rgb[1], rgb[2], 1), 3)) << name << " field " << field << " row " << y;
    }
  }
}

TEST_F(YuvPixelTest, TwoFramesCrossFadeByTheFrameMix) {
  for (float fade : {0.0f, 0.25f, 1.0f}) {
    auto frame = Draw("colorgradevideo2", {Flat(60), Flat(100), Flat(150), Flat(180), Flat(160), Flat(90)},
                      {{0, Vec(kYuvBT709)}, {1, {0, fade}}});
    ASSERT_TRUE(frame);
    double Y = 60 + (180 - 60) * fade, U = 100 + (160 - 100) * fade, V = 150 + (90 - 150) * fade;
    double y = (Y / 255 - 0.0625) * 1.16438, u = U / 255 - 0.50196, v = V / 255 - 0.50196;
    const float* k = kYuvBT709;
    EXPECT_TRUE(PixelNear(frame.Get(), 16, 16, Argb(y + v * k[0], y - v * k[1] - u * k[2], y + u * k[3], 1), 2)) << fade;
  }
}

}  // namespace
}  // namespace tamrel::screen_test
