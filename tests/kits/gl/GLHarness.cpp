#include "tests/kits/gl/GLHarness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gpu/device/Device3D.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {


int32_t Channel(uint32_t argb, int shift) { return static_cast<int32_t>((argb >> shift) & 0xFF); }

bool ChannelsNear(uint32_t a, uint32_t b, int32_t tolerance) {
  for (int shift : {0, 8, 16, 24})
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
  return true;
}

std::string Hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08X", v);
  return buffer;
}

std::string CurrentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "unknown";
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

void WriteMismatch(TBitmap* actual, TBitmap* expected) {
  std::string base = TestOutputFolder() + "/" + CurrentTestName();
  WritePPM(actual, base + ".actual.ppm");
  WritePPM(expected, base + ".expected.ppm");
}

}  // namespace

void GLTest::SetUp() {
  try {
    fContext = CreateOffscreenGLContext();
  } catch (const std::exception& e) {
    FAIL() << "no off-screen GL context: " << e.what();
  }
  ASSERT_TRUE(fContext);
  static bool shown = false;
  if (!shown) {
    shown = true;
    std::printf("GL_RENDERER: %s\n", fContext->Renderer().c_str());
  }
}

void GLTest::TearDown() { fContext.reset(); }

uint32_t PixelAt(TBitmap* bitmap, int32_t x, int32_t y) {
  TFColorA pixel{};
  bitmap->ReadRow32(std::span<TFColorA>(&pixel, 1), 0, x, y, 1);
  uint32_t value;
  static_assert(sizeof(pixel) == 4);
  std::memcpy(&value, &pixel, 4);
  return value;
}

TRef<TSysBitmap> ReadTarget(T3DSurface* surface, int32_t width, int32_t height) {
  if (!surface) return nullptr;
  if (width <= 0 || height <= 0) {
    TPoint size = surface->GetSize();
    width = size.X;
    height = size.Y;
  }
  TRef<TSysBitmap> bitmap = NewSysDirectWrapper(width, height, FormatA8R8G8B8);
  if (!surface->ReadPixels(bitmap.Get())) return nullptr;
  return bitmap;
}

std::string TestOutputFolder() {
  const char* root = std::getenv("TAMREL_TEST_BINARY_DIR");
  std::filesystem::path folder =
      std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) / "gpu-test-output";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder.string();
}

bool WritePPM(TBitmap* bitmap, const std::string& path) {
  if (!bitmap) return false;
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << bitmap->Width() << " " << bitmap->Height() << "\n255\n";
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      uint32_t p = PixelAt(bitmap, x, y);
      const char rgb[3] = {static_cast<char>(Channel(p, 16)), static_cast<char>(Channel(p, 8)),
                           static_cast<char>(Channel(p, 0))};
      out.write(rgb, 3);
    }
  return static_cast<bool>(out);
}

::testing::AssertionResult BitmapsNear(TBitmap* actual, TBitmap* expected, int32_t tolerance) {
  if (!actual || !expected) return ::testing::AssertionFailure() << "nil bitmap";
  if (actual->Width() != expected->Width() || actual->Height() != expected->Height())
    return ::testing::AssertionFailure() << "size " << actual->Width() << "x" << actual->Height()
                                         << " != " << expected->Width() << "x" << expected->Height();
  for (int32_t y = 0; y < actual->Height(); ++y)
    for (int32_t x = 0; x < actual->Width(); ++x) {
      uint32_t a = PixelAt(actual, x, y), e = PixelAt(expected, x, y);
      if (!ChannelsNear(a, e, tolerance)) {
        WriteMismatch(actual, expected);
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") " << Hex(a) << " != " << Hex(e)
                                             << "; pictures in " << TestOutputFolder();
      }
    }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PixelNear(TBitmap* bitmap, int32_t x, int32_t y, uint32_t argb, int32_t tolerance) {
  if (!bitmap) return ::testing::AssertionFailure() << "nil bitmap";
  uint32_t a = PixelAt(bitmap, x, y);
  if (ChannelsNear(a, argb, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") " << Hex(a) << " != " << Hex(argb);
}

}  // namespace tamrel
