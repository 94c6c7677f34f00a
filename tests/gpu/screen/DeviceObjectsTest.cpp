/*
 * Exercises the screen's device objects against recording doubles. It covers how textures size
 * their allocation (powers of two of at least 32, or exactly as asked), when a device texture is
 * kept, dropped or made and filled again, how mip levels are built, and how a render target evicts
 * ordinary textures when the device is out of memory. It then checks how vertex buffers pick a
 * mode and program from their bound textures, how full batches are split, and how shaders compile
 * on first use. Each test builds its screen with MakeBoundScreen, and TPatternTexture fills texels
 * from a per-pixel function.
 */
#include "gpu/screen/DeviceObjects.h"

#include <gtest/gtest.h>

#include "gpu/shaders/ShaderSources.h"
#include "tests/gpu/screen/ScreenDoubles.h"

namespace tamrel::screen_test {
namespace {

// Every texel the same opaque colour.
uint32_t Opaque(int32_t, int32_t) { return 0xFF204060u; }

// The kind is set before the size; kind 1 is the one the eviction test fails as a render target.
TRef<TPatternTexture> MakeTexture(T3DScreen* screen, int32_t width, int32_t height, uint8_t kind = 0) {
  auto texture = MakeRef<TPatternTexture>(screen, &Opaque);
  texture->SetKind(kind);
  texture->SetSize(width, height);
  return texture;
}

TEST(TextureAllocSize, PowersOfTwoOfAtLeast32) {
  // Sizes of zero or less give 0. Others round up to a power of two no smaller than 32, e.g. 33
  // gives 64 and 1025 gives 2048. The reciprocal is 1 / size, or 0 when the size is 0.
  const std::pair<int32_t, int32_t> table[] = {{-4, 0}, {0, 0},    {1, 32},    {20, 32},   {32, 32},
                                               {33, 64}, {40, 64}, {100, 128}, {1024, 1024}, {1025, 2048}};
  for (auto [n, size] : table) {
    TAllocSize a = TextureAllocSize(n);
    EXPECT_EQ(a.Size, size) << n;
    EXPECT_EQ(a.Reciprocal, size ? 1.0 / size : 0.0) << n;
  }
}

TEST_F(ScreenTest, TexturesAllocatePowersOfTwo) {
  auto screen = MakeBoundScreen();
  // 100 x 40 rounds up to 128 x 64.
  auto wide = MakeTexture(screen.Get(), 100, 40);
  EXPECT_EQ(wide->AllocatedSize().X, 128);
  EXPECT_EQ(wide->AllocatedSize().Y, 64);
  T3DVertex vertex{};
  // Stage 1 coordinates divide by the allocation: 64 / 128 = 0.5 and 16 / 64 = 0.25.
  wide->SetVertexTexCoord(vertex, 1, 64, 16);
  EXPECT_FLOAT_EQ(vertex.Tex[1].X, 0.5f);
  EXPECT_FLOAT_EQ(vertex.Tex[1].Y, 0.25f);
  auto* device = static_cast<TTestTexture*>(wide->GetDeviceTexture());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Allocated.X, 128);

  auto small = MakeTexture(screen.Get(), 20, 20);
  EXPECT_EQ(small->AllocatedSize().X, 32);
  // A zero side allocates nothing and makes no device texture.
  auto none = MakeTexture(screen.Get(), 0, 10);
  EXPECT_EQ(none->AllocatedSize().X, 0);
  EXPECT_EQ(none->GetDeviceTexture(), nullptr);
}

TEST_F(ScreenTest, ExactTexturesAllocateTheirSizeOrTheSidesAskedFor) {
  auto screen = MakeBoundScreen();
  struct Case {
    TPoint Size, AtLeast, Allocated;
  } cases[] = {{{100, 40}, {0, 0}, {100, 40}},     {{1280, 720}, {0, 0}, {1280, 720}},
               {{100, 40}, {104, 48}, {104, 48}},   {{100, 40}, {50, 60}, {100, 60}},
               {{0, 10}, {0, 0}, {0, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Size.X << "x" << c.Size.Y << " at least " << c.AtLeast.X << "x"
                                      << c.AtLeast.Y);
    auto texture = MakeTexture(screen.Get(), c.Size.X, c.Size.Y);
    texture->SetExactAllocation(true, c.AtLeast);
    EXPECT_EQ(texture->AllocatedSize().X, c.Allocated.X);
    EXPECT_EQ(texture->AllocatedSize().Y, c.Allocated.Y);
    EXPECT_EQ(texture->Size().X, c.Size.X) << "the content size stays";
    // A zero width keeps its content size but gets no device texture.
    if (c.Size.X <= 0) {
      EXPECT_EQ(texture->GetDeviceTexture(), nullptr);
      continue;
    }
    // Texel coordinates scale into the allocation actually made.
    T3DVertex vertex{};
    texture->SetVertexTexCoord(vertex, 0, 10, 20);
    EXPECT_FLOAT_EQ(vertex.Tex[0].X, 10.0f / static_cast<float>(c.Allocated.X));
    EXPECT_FLOAT_EQ(vertex.Tex[0].Y, 20.0f / static_cast<float>(c.Allocated.Y));
    auto* device = static_cast<TTestTexture*>(texture->GetDeviceTexture());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Allocated.X, c.Allocated.X);
    EXPECT_EQ(device->Allocated.Y, c.Allocated.Y);
  }
}

// An exact allocation follows SetSize and drops the old device texture. Going back to powers of
// two rounds 70 x 30 up to 128 x 32.
TEST_F(ScreenTest, TheAllocationFollowsTheSizeAndGoesBackToPowersOfTwo) {
  auto screen = MakeBoundScreen();
  auto texture = MakeTexture(screen.Get(), 100, 40);
  texture->SetExactAllocation(true);
  ASSERT_NE(texture->GetDeviceTexture(), nullptr);
  texture->SetSize(70, 30);
  EXPECT_EQ(texture->AllocatedSize().X, 70);
  EXPECT_EQ(texture->AllocatedSize().Y, 30);
  EXPECT_EQ(texture->DeviceTexture(), nullptr) << "made again at the new size";
  ASSERT_NE(texture->GetDeviceTexture(), nullptr);
  texture->SetExactAllocation(false);
  EXPECT_EQ(texture->AllocatedSize().X, 128);
  EXPECT_EQ(texture->AllocatedSize().Y, 32);
  EXPECT_EQ(texture->DeviceTexture(), nullptr) << "a device texture of the old allocation goes";
  auto* device = static_cast<TTestTexture*>(texture->GetDeviceTexture());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Allocated.X, 128);
}

// Setting the same size keeps the device texture and its single load; changing one side drops it,
// and the next use loads again.
TEST_F(ScreenTest, TheSameSizeKeepsTheDeviceTexture) {
  auto screen = MakeBoundScreen();
  auto texture = MakeTexture(screen.Get(), 50, 50);
  T3DTexture* device = texture->GetDeviceTexture();
  ASSERT_NE(device, nullptr);
  texture->SetSize(50, 50);
  EXPECT_EQ(texture->DeviceTexture(), device);
  EXPECT_EQ(texture->Loads, 1);
  texture->SetSize(51, 50);
  EXPECT_EQ(texture->DeviceTexture(), nullptr);
  EXPECT_NE(texture->GetDeviceTexture(), nullptr);
  EXPECT_EQ(texture->Loads, 2);
}

// A drop by the device marks the content invalid, so the next GetDeviceTexture makes and fills a
// new one.
TEST_F(ScreenTest, ADroppedTextureIsMadeAndFilledAgainOnUse) {
  auto screen = MakeBoundScreen();
  auto texture = MakeTexture(screen.Get(), 40, 40);
  texture->SetPremultiplied(true);
  auto* device = static_cast<TTestTexture*>(texture->GetDeviceTexture());
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->Premultiplied());
  EXPECT_TRUE(texture->ContentValid());
  device->DropByDevice();
  EXPECT_EQ(texture->DeviceTexture(), nullptr);
  EXPECT_FALSE(texture->ContentValid());
  ASSERT_NE(texture->GetDeviceTexture(), nullptr);
  EXPECT_EQ(texture->Loads, 2);
  // A premultiplied upload fills a premultiplied view over the locked rows.
  EXPECT_EQ(texture->LoadedClass, &TSysBitmapPrem::kClassInfo);
}

// Level 2 of the mip chain refuses its lock. Levels 0 and 1, already locked in that attempt, are
// still unlocked, and the content stays invalid. Loads reaches 3: the first fill, the failed one
// and the retry.
TEST_F(ScreenTest, AFailedLockIsTriedAgainOnTheNextUse) {
  auto screen = MakeBoundScreen();
  auto texture = MakeTexture(screen.Get(), 32, 32);
  texture->SetMipmapped(true);
  auto* device = static_cast<TTestTexture*>(texture->GetDeviceTexture());
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(texture->ContentValid());
  device->Level(2)->FailLocks = true;
  texture->SetContentValid(false);
  texture->GetDeviceTexture();
  EXPECT_FALSE(texture->ContentValid());
  EXPECT_EQ(device->Level(0)->Unlocks, 2);  // what was locked is written back
  EXPECT_EQ(device->Level(1)->Unlocks, 2);
  device->Level(2)->FailLocks = false;
  texture->GetDeviceTexture();
  EXPECT_TRUE(texture->ContentValid());
  EXPECT_EQ(texture->Loads, 3);
}

TEST_F(ScreenTest, MipLevelsAreTwoByTwoAveragesOrStretches) {
  auto screen = MakeBoundScreen();
  // A checker of 0x00/0xFF grey with alpha following x: level 1 averages.
  auto texture = MakeRef<TPatternTexture>(screen.Get(), [](int32_t x, int32_t y) {
    uint32_t g = ((x + y) & 1) ? 0xFFu : 0x00u;
    return (static_cast<uint32_t>(x * 4) << 24) | (g << 16) | (g << 8) | g;
  });
  texture->SetSize(64, 64);
  texture->SetMipmapped(true);
  auto* device = static_cast<TTestTexture*>(texture->GetDeviceTexture());
  ASSERT_NE(device, nullptr);
  // 64 halves down to 1 in six steps, giving seven levels.
  ASSERT_EQ(device->GetLevelCount(), 7);
  for (int32_t x : {0, 5, 31}) {
    uint32_t alpha = ((8 * x) + (8 * x + 4)) * 2 / 4;  // floor of the mean of 4x, 4x+4 (twice each)
    EXPECT_EQ(device->Level(1)->Pixel(x, 3), (alpha << 24) | 0x7F7F7Fu) << x;
  }
  // Levels are stacked from the top row on, every one locked once.
  EXPECT_EQ(device->Level(3)->LockedRect().Top, 0);
  // Level 3 of a 64 wide texture is 8 wide.
  EXPECT_EQ(device->Level(3)->LockedRect().Right, 8);
  EXPECT_EQ(device->Level(6)->Locks, 1);

  // A content size that does not halve evenly is stretched instead.
  auto odd = MakeRef<TPatternTexture>(screen.Get(), [](int32_t, int32_t) { return 0xFF808080u; });
  odd->SetSize(48, 40);
  odd->SetMipmapped(true);
  auto* oddDevice = static_cast<TTestTexture*>(odd->GetDeviceTexture());
  ASSERT_NE(oddDevice, nullptr);
  // 48 x 40 -> 24 x 20 -> 12 x 10 -> 6 x 5 -> 3 x 2 (stretched: 5 does not halve to 2).
  EXPECT_EQ(oddDevice->Level(4)->LockedRect().Bottom, 2);
  EXPECT_EQ(oddDevice->Level(4)->Pixel(2, 1), 0xFF808080u);
  EXPECT_EQ(oddDevice->Level(0)->Pixel(47, 39), 0xFF808080u);
  // The allocation is wider than the 48 columns of content.
  EXPECT_EQ(oddDevice->Level(0)->Pixel(48, 0), 0u);  // beyond the content: untouched
}

// Eight ordinary 32 x 32 textures are made, then a render target, kind 1.
TEST_F(ScreenTest, RenderTargetsEvictOrdinaryTexturesByHalves) {
  auto screen = MakeBoundScreen();
  auto* renderer = RendererOf(screen.Get());
  std::vector<TRef<TPatternTexture>> ordinary;
  for (int i = 0; i < 8; ++i) {
    ordinary.push_back(MakeTexture(screen.Get(), 32, 32));
    ASSERT_NE(ordinary.back()->GetDeviceTexture(), nullptr);
  }
  auto target = MakeTexture(screen.Get(), 32, 32, 1);

  // Out of device memory for render targets: at each attempt, note which
  // ordinary textures are still on the device.
  std::vector<std::vector<int>> alive;
  // Fails every render-target attempt and records which ordinary textures are still on the device
  // at each one.
  renderer->FailTexture = [&](uint8_t kind) {
    if (kind != 1) return false;
    std::vector<int> now;
    for (int i = 0; i < 8; ++i)
      if (ordinary[static_cast<std::size_t>(i)]->DeviceTexture()) now.push_back(i);
    alive.push_back(now);
    return true;
  };
  EXPECT_EQ(target->GetDeviceTexture(), nullptr);
  // Here the textures made and used last go first, halving what is left: 8, then 4, 2 and 1
  // remain. After four attempts the target gives up and answers null.
  ASSERT_EQ(alive.size(), 4u);  // the first try and three retries
  EXPECT_EQ(alive[0], (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(alive[1], (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(alive[2], (std::vector<int>{0, 1}));
  EXPECT_EQ(alive[3], (std::vector<int>{0}));

  // Room after the first half: the rest stay.
  for (auto& t : ordinary) ASSERT_NE(t->GetDeviceTexture(), nullptr);
  int attempts = 0;
  // Only the first render-target attempt fails, so a single half, textures 4 to 7, is evicted.
  renderer->FailTexture = [&](uint8_t kind) { return kind == 1 && ++attempts == 1; };
  // Released so that the next call has to make the target again.
  target->ReleaseDeviceObject();
  EXPECT_NE(target->GetDeviceTexture(), nullptr);
  EXPECT_EQ(ordinary[3]->DeviceTexture() != nullptr, true);
  EXPECT_EQ(ordinary[4]->DeviceTexture(), nullptr);

  // Ordinary textures never evict.
  renderer->FailTexture = [](uint8_t) { return true; };
  auto another = MakeTexture(screen.Get(), 32, 32);
  EXPECT_EQ(another->GetDeviceTexture(), nullptr);
  EXPECT_NE(ordinary[0]->DeviceTexture(), nullptr);
}

// The screen stays between BeginDraw and EndDraw for the whole test, and fRenderer records each
// draw call.
class VertexBufferTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    fScreen = MakeBoundScreen();
    fScreen->BeginDraw();
    fRenderer = RendererOf(fScreen.Get());
  }
  void TearDown() override {
    fScreen->EndDraw(false);
    fScreen.Reset();
    ScreenTest::TearDown();
  }
  // Adds count identical white triangles with zero texture coordinates, telling the buffer how
  // many textures are bound.
  void AddTriangles(TVertexBuffer* buffer, int count, int32_t textures) {
    std::array<TVertexBuffer::TTexCoords, 3> tex{};
    for (int i = 0; i < count; ++i)
      buffer->AddTriangle(tex, std::array{T3DPoint{0, 0, 0}, T3DPoint{1, 0, 0}, T3DPoint{0, 1, 0}},
                          std::array{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, textures);
  }

  TRef<T3DScreen> fScreen;
  TRecordingRenderer* fRenderer = nullptr;
};

TEST_F(VertexBufferTest, TheModeFollowsTheTextures) {
  auto a = MakeTexture(fScreen.Get(), 32, 32);
  auto b = MakeTexture(fScreen.Get(), 32, 32);
  TVertexBuffer* quad = fScreen->QuadBuffer();
  struct TCase {
    std::vector<TCustomTexture*> Textures;
    bool Forced;
    uint8_t Mode;
    std::string_view Program;
  } cases[] = {
      {{a.Get()}, false, 5, "ScreenAlpha"},
      {{a.Get(), b.Get()}, false, 1, "ScreenTextured"},
      {{a.Get()}, true, 7, "ScreenFull"},
      {{}, false, 6, "ScreenColor"},
  };
  for (const TCase& c : cases) {
    quad->BindTextures(c.Textures);
    quad->SetForcedFullMode(c.Forced);
    AddTriangles(quad, 1, static_cast<int32_t>(c.Textures.size()));
    quad->Flush();
    // Reset here so the forced mode does not carry into the next case.
    quad->SetForcedFullMode(false);
    ASSERT_FALSE(fRenderer->Draws.empty());
    const TDrawCall& draw = fRenderer->Draws.back();
    EXPECT_EQ(draw.Mode, c.Mode);
    EXPECT_EQ(draw.Source, ShaderSource(c.Program)) << c.Program;
    EXPECT_EQ(draw.Textures.size(), c.Textures.size());
    EXPECT_EQ(draw.Shader->BlendMode(), 0);
  }
}

TEST_F(VertexBufferTest, APremultipliedQuadUsesThePremultipliedFullMode) {
  auto texture = MakeTexture(fScreen.Get(), 32, 32);
  texture->SetPremultiplied(true);
  TCustomTexture* textures[] = {texture.Get()};
  TFloatRect source{0, 0, 32, 32};
  // A premultiplied texture switches the quad to mode 7 with the premultiplied program and blend
  // mode 1. The forced mode is switched off again after the draw.
  fScreen->DrawTexturedQuad(textures, std::span(&source, 1), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                            {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  ASSERT_EQ(fRenderer->Draws.size(), 1u);
  EXPECT_EQ(fRenderer->Draws[0].Mode, 7);
  EXPECT_EQ(fRenderer->Draws[0].Source, ShaderSource("ScreenFullPremul"));
  EXPECT_EQ(fRenderer->Draws[0].Shader->BlendMode(), 1);
  EXPECT_FALSE(fScreen->QuadBuffer()->ForcedFullMode());
  // Sampling as the texture asks: clamped, linear unless point sampling.
  auto* device = static_cast<TTestTexture*>(texture->DeviceTexture());
  EXPECT_EQ(device->AddressU, 1);
  EXPECT_EQ(device->AddressV, 1);
  EXPECT_EQ(device->Filter, 1);
}

TEST_F(VertexBufferTest, AFullBatchIsDrawnBeforeTheNextTriangle) {
  auto a = MakeTexture(fScreen.Get(), 32, 32);
  auto b = MakeTexture(fScreen.Get(), 32, 32);
  for (std::vector<TCustomTexture*> textures : {std::vector<TCustomTexture*>{a.Get()},
                                                std::vector<TCustomTexture*>{a.Get(), b.Get()}}) {
    fRenderer->Draws.clear();
    TVertexBuffer* quad = fScreen->QuadBuffer();  // 2 triangles a batch
    quad->BindTextures(textures);
    // Five triangles at two a batch give draws of 6, 6 and 3 vertices.
    AddTriangles(quad, 5, static_cast<int32_t>(textures.size()));
    quad->Flush();
    ASSERT_EQ(fRenderer->Draws.size(), 3u) << textures.size() << " textures";
    EXPECT_EQ(fRenderer->Draws[0].Vertices.size(), 6u);
    EXPECT_EQ(fRenderer->Draws[2].Vertices.size(), 3u);
    EXPECT_EQ(fRenderer->Draws[2].Textures.size(), textures.size());  // bound again after each flush
  }
}

TEST_F(VertexBufferTest, TexturesWithoutADeviceTextureAreSkipped) {
  auto a = MakeTexture(fScreen.Get(), 32, 32);
  auto empty = MakeTexture(fScreen.Get(), 0, 0);
  TCustomTexture* textures[] = {empty.Get(), a.Get()};
  TVertexBuffer* quad = fScreen->QuadBuffer();
  // The empty texture has no device texture, so only a's reaches the draw, while the mode still
  // counts two bound textures.
  quad->BindTextures(textures);
  AddTriangles(quad, 1, 2);
  quad->Flush();
  ASSERT_EQ(fRenderer->Draws.size(), 1u);
  EXPECT_EQ(fRenderer->Draws[0].Textures, (std::vector<T3DTexture*>{a->DeviceTexture()}));
  EXPECT_EQ(fRenderer->Draws[0].Mode, 1);  // still two bound textures
}

TEST_F(VertexBufferTest, AReleasedBufferMakesAListOfTheSameSizeAgain) {
  TVertexBuffer* mesh = fScreen->MeshBuffer();
  // After the release the buffer keeps its capacity of 18 but has no vertex list.
  mesh->ReleaseDeviceObject();
  EXPECT_EQ(mesh->VertexList(), nullptr);
  EXPECT_EQ(mesh->Capacity(), 18);
  mesh->BindTextures({});
  // Binding makes the list again with 54 entries, three times the capacity.
  EXPECT_EQ(fRenderer->ListSizes.back(), 54);
  AddTriangles(mesh, 1, 0);
  mesh->Flush();
  ASSERT_EQ(fRenderer->Draws.size(), 1u);
  // Without textures, stage 0 carries the positions.
  EXPECT_EQ(fRenderer->Draws[0].Vertices[1].Tex[0].X, 1.0f);
}

TEST_F(VertexBufferTest, ShadersCompileOnFirstUseWhileTheScreenIsReady) {
  const int made = fRenderer->ShadersCompiled;
  // A new shader compiles only when DeviceShader is first called, and calling it again does not
  // compile it a second time.
  auto shader = MakeRef<TShader>(fScreen.Get(), "text", 1, 1);
  EXPECT_FALSE(shader->Compiled());
  EXPECT_EQ(fRenderer->ShadersCompiled, made);
  ASSERT_NE(shader->DeviceShader(), nullptr);
  EXPECT_TRUE(shader->Compiled());
  shader->DeviceShader();
  EXPECT_EQ(fRenderer->ShadersCompiled, made + 1);
  EXPECT_EQ(shader->DeviceShader()->Source(), "text");
  EXPECT_EQ(shader->DeviceShader()->BlendMode(), 1);
  // With no screen there is nothing to compile on, so there is no device shader.
  auto detached = MakeRef<TShader>(nullptr, "text", 0, 1);
  EXPECT_EQ(detached->DeviceShader(), nullptr);
  EXPECT_EQ(fScreen->GetShader(2, {}), nullptr);  // no built-in program for mode 2
  EXPECT_EQ(BuiltInShaderIndex(3, false), -1);
  // Indices 0 to 6 each have a built-in source.
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(BuiltInShaderSource(i).empty()) << i;
}

}  // namespace
}  // namespace tamrel::screen_test
