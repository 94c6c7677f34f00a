/*
 * Checks colour-grade tables and textures over a real off-screen GL device. The identity cubes
 * hold kCubeSteps x kCubeRows entries, with entry (r, g, b) at row b * kCubeSteps + g and column
 * r. The ramp texture repeats one ramp in every row. The volume texture holds a filter chain
 * applied on the CPU and is rebuilt after a device loss. A source table can replace the identity,
 * and GetColorGradeLUT caches tables per slot and profile.
 */
#include "slides/generators/ColorGradeTexture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "gpu/device/Device3D.h"
#include "gpu/gl/GLTextures.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/generators/ObjectFilters.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/slides/keyframes/KeyFrameDocuments.h"

namespace tamrel {
namespace {

using testing::Block;
using testing::TBlockDocument;

TEST(ColorGradeTables, IdentityLayouts) {
  TRef<TSysBitmap> cube = NewSysBitmap(kCubeSteps, kCubeRows, FormatA8R8G8B8);
  FillIdentityCube32(cube.Get());
  // The row is b * 32 + g and the column is r. Step 31 scales to 255, and step 15 to 123, since 15
  // x 255 / 31 is about 123.4.
  const TFColorA entry = cube->Row32(15 * kCubeSteps + 0)[31];  // (r 31, g 0, b 15)
  EXPECT_EQ(entry.R, 255);
  EXPECT_EQ(entry.G, 0);
  EXPECT_EQ(entry.B, 123);
  EXPECT_EQ(entry.A, 255);

  // A table of differences of 1 becomes the identity plus 1; 255 + 1 wraps.
  TRef<TSysBitmap> cube24 = NewSysBitmap(kCubeSteps, kCubeRows, FormatR8G8B8);
  for (int32_t y = 0; y < kCubeRows; ++y)
    for (int32_t x = 0; x < kCubeSteps; ++x) cube24->Row24(y)[x] = {1, 1, 1};
  AddIdentityCube24(cube24.Get());
  // The identity's 123 plus the stored 1 gives 124, and R's 255 plus 1 wraps to 0.
  EXPECT_EQ(cube24->Row24(15 * kCubeSteps)[31].B, 124);
  EXPECT_EQ(cube24->Row24(15 * kCubeSteps)[31].R, 0);
  TRef<TSysBitmap> lattice = NewSysBitmap(kCubeSteps, kCubeRows, FormatR8G8B8);
  // The 24-bit fill gives the same identity values as the 32-bit one.
  FillIdentityCube24(lattice.Get());
  EXPECT_EQ(lattice->Row24(15 * kCubeSteps)[31].B, 123);
}

class ColorGradeTextureTest : public GLTest {
protected:
  // Each test gets a 64 x 48 off-screen device and a screen on it. TearDown releases the screen
  // before the device.
  void SetUp() override {
    GLTest::SetUp();
    fDevice = Device3DInfo()->CreateOffscreenDevice(64, 48);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    ASSERT_TRUE(fScreen->IsReady());
  }
  void TearDown() override {
    fScreen.Reset();
    fDevice.Reset();
    GLTest::TearDown();
  }

  // The volume's 32 slices as one 32 x 1024 BGRA table.
  static std::vector<TFColorA> ReadVolume(T3DTexture* texture) {
    std::vector<TFColorA> texels(static_cast<size_t>(kCubeSteps) * kCubeRows);
    auto* gl = dynamic_cast<TGLTex*>(texture);
    EXPECT_NE(gl, nullptr);
    // Level 0 is read whole with direct-state access. The size passed is in bytes, 4 per texel. If
    // the texture is not a GL one, the table stays zeroed after the EXPECT fails.
    if (gl)
      glGetTextureImage(gl->Name(), 0, GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size() * 4),
                        texels.data());
    return texels;
  }

  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
};

// In ramp mode, column x holds x in R and B in every row, checked at columns 0, 1, 128 and 255.
TEST_F(ColorGradeTextureTest, RampTextureHoldsTheRampInEveryRow) {
  auto texture = MakeRef<TCustomColorGradeTexture>(fScreen.Get(), TCustomColorGradeTexture::kModeRamp);
  T3DTexture* device = texture->GetTexture();
  ASSERT_NE(device, nullptr);
  TRef<TSysDirectWrapper> back = NewSysDirectWrapper(kRampWidth, kRampRows, FormatA8R8G8B8);
  ASSERT_TRUE(device->GetSurface(0)->ReadPixels(back.Get()));
  for (int32_t y = 0; y < kRampRows; ++y)
    for (int32_t x : {0, 1, 128, 255}) {
      EXPECT_EQ(back->Row32(y)[x].R, x);
      EXPECT_EQ(back->Row32(y)[x].B, x);
    }

  // A per-channel filter: computed on row 0, copied to the rest.
  const TBlockDocument document(Block("Filter", "Invert"));
  TRef<TObjectFilter> invert = CreateObjectFilter(document.Root());
  texture->SetFilters(invert.Get());
  ASSERT_TRUE(texture->GetTexture()->GetSurface(0)->ReadPixels(back.Get()));
  // Invert turns the ramp's 10 into 255 - 10 = 245, read here in the last row.
  EXPECT_EQ(back->Row32(kRampRows - 1)[10].G, 245);
}

TEST_F(ColorGradeTextureTest, VolumeHoldsTheChainAppliedOnTheCpuAndComesBackAfterALoss) {
  const TBlockDocument hslBlock(Block("Filter", "HSL").Key("Hue", "40").Key("Lightness", "10"));
  const TBlockDocument levelsBlock(Block("Filter", "Levels").Key("Med", "30"));
  TRef<TKeyFrameLink> chain = LinkFilter(CreateObjectFilter(levelsBlock.Root()), nullptr);
  chain = LinkFilter(CreateObjectFilter(hslBlock.Root()), chain);

  auto texture = MakeRef<TCustomColorGradeTexture>(fScreen.Get(), TCustomColorGradeTexture::kModeVolume);
  texture->SetFilters(chain.Get());
  T3DTexture* device = texture->GetTexture();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Kind(), 7);
  EXPECT_EQ(device->GetFilter(), 1);  // read between the entries

  TRef<TSysBitmap> expected = NewSysBitmap(kCubeSteps, kCubeRows, FormatA8R8G8B8);
  FillIdentityCube32(expected.Get());
  // This is the reference: the identity cube run through the same chain on the CPU.
  ApplyFilterChain(chain.Get(), expected->Rows(), kCubeSteps, kCubeRows);
  // Entry (r, g, b) sits at texel (r, 31 - g, 31 - b), where the programs
  // read it.
  const std::vector<TFColorA> slices = ReadVolume(device);
  for (int32_t y = 0; y < kCubeRows; ++y)
    for (int32_t x = 0; x < kCubeSteps; ++x) {
      // Flipping the whole 1024-row table maps row b * 32 + g to (31 - b) * 32 + (31 - g), which
      // is texel (r, 31 - g, 31 - b). Alpha is not compared.
      const TFColorA& got = slices[static_cast<size_t>((kCubeRows - 1 - y) * kCubeSteps + x)];
      const TFColorA& want = expected->Row32(y)[x];
      ASSERT_TRUE(got.R == want.R && got.G == want.G && got.B == want.B) << x << "," << y;
    }

  // A lost device drops the texture; the next use makes it again.
  fScreen->ReleaseDeviceObjects();
  T3DTexture* again = texture->GetTexture();
  ASSERT_NE(again, nullptr);
  // Texel 100 is row 3, column 4 of the read table, which by the flip is row kCubeRows - 1 - 3,
  // column 4 of the reference.
  EXPECT_EQ(ReadVolume(again)[100].G, expected->Row32(kCubeRows - 1 - 3)[4].G);
}

TEST_F(ColorGradeTextureTest, SourceTableIsTheStartingPoint) {
  TRef<TSysBitmap> source = NewSysBitmap(kCubeSteps, kCubeRows, FormatA8R8G8B8);
  for (int32_t y = 0; y < kCubeRows; ++y)
    for (int32_t x = 0; x < kCubeSteps; ++x) source->Row32(y)[x] = {9, 8, 7, 255};
  auto texture = MakeRef<TCustomColorGradeTexture>(fScreen.Get(), TCustomColorGradeTexture::kModeVolume);
  texture->SetSource(source.Get());
  source.Reset();  // the texture keeps its own reference
  const std::vector<TFColorA> slices = ReadVolume(texture->GetTexture());
  // Every source entry is the same, so any texel, here 5000, must carry it unchanged.
  EXPECT_EQ(slices[5000].B, 9);
  EXPECT_EQ(slices[5000].R, 7);
}

TEST(ColorGradeLUT, SlotsPerProfileAndHeldReferences) {
  // ColorManagementEnabled is process-wide; it is turned on here and left on at the end.
  ColorManagementEnabled = true;
  TRef<TSysBitmap> first = GetColorGradeLUT(0, ProfileSRGB, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(GetColorGradeLUT(0, ProfileSRGB, 0).Get(), first.Get());
  // Another profile replaces the slot; the first holder's table stays valid.
  TRef<TSysBitmap> second = GetColorGradeLUT(0, ProfileAdobeRGB, 0);
  EXPECT_NE(second.Get(), first.Get());
  EXPECT_EQ(first->Row32(15 * kCubeSteps)[31].B, 123);
  // Another slot is independent.
  EXPECT_NE(GetColorGradeLUT(1, ProfileAdobeRGB, 0).Get(), second.Get());

  // Colour management off, space 0: the plain identity, cached without a name.
  ColorManagementEnabled = false;
  TRef<TSysBitmap> plain = GetColorGradeLUT(0, ProfileAdobeRGB, 0);
  EXPECT_EQ(plain->Row32(15 * kCubeSteps)[31].B, 123);
  // With management off, the profile does not matter: a null profile returns the same cached
  // bitmap as AdobeRGB.
  EXPECT_EQ(GetColorGradeLUT(0, nullptr, 0).Get(), plain.Get());
  ColorManagementEnabled = true;
}

}  // namespace
}  // namespace tamrel
