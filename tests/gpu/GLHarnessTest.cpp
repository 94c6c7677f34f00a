#include <filesystem>

#include "tests/kits/gl/GLHarness.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

TEST(GLHarness, AMismatchNamesThePixelAndWritesBothPictures) {
  TRef<TSysDirectWrapper> a = NewSysDirectWrapper(4, 3, FormatA8R8G8B8);
  TRef<TSysDirectWrapper> b = NewSysDirectWrapper(4, 3, FormatA8R8G8B8);
  a->FillRect({0, 0, 4, 3}, 0xFF102030);
  b->FillRect({0, 0, 4, 3}, 0xFF102030);
  EXPECT_TRUE(BitmapsNear(a.Get(), b.Get(), 0));
  b->Row32(2)[1].G = 0x26;
  EXPECT_TRUE(BitmapsNear(a.Get(), b.Get(), 6));
  std::string base = TestOutputFolder() + "/GLHarness.AMismatchNamesThePixelAndWritesBothPictures";
  std::filesystem::remove(base + ".actual.ppm");
  ::testing::AssertionResult result = BitmapsNear(a.Get(), b.Get(), 5);
  ASSERT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("pixel (1, 2)"), std::string::npos) << result.message();
  EXPECT_EQ(std::filesystem::file_size(base + ".actual.ppm"), std::string("P6\n4 3\n255\n").size() + 4 * 3 * 3);
  EXPECT_TRUE(std::filesystem::exists(base + ".expected.ppm"));
  EXPECT_FALSE(BitmapsNear(a.Get(), NewSysDirectWrapper(4, 4, FormatA8R8G8B8).Get(), 255));
  EXPECT_TRUE(PixelNear(a.Get(), 3, 2, 0xFF102030, 0));
}

}  // namespace
}  // namespace tamrel
