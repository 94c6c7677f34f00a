// The pixel harness of the GPU suite: a fixture whose test body runs with a
// current off-screen GL context (a missing context fails the test, never
// skips it), read-back of a target into a 32-bit bitmap, and comparisons
// within a per-channel tolerance that write both pictures as PPM files to
// the test's output folder on a mismatch.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/SysObj.h"
#include "gpu/gl/GLContext.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

class T3DSurface;

class GLTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<TGLContext> fContext;
};

// A 32-bit "A8R8G8B8" bitmap of the surface's size (or width x height),
// filled through ReadPixels; nil when the read-back answers false.
TRef<TSysBitmap> ReadTarget(T3DSurface* surface, int32_t width = 0, int32_t height = 0);

// One pixel of a 32-bit bitmap as an ARGB value.
uint32_t PixelAt(TBitmap* bitmap, int32_t x, int32_t y);

// Where a failing comparison writes its pictures.
std::string TestOutputFolder();
// Writes red, green and blue of a 32-bit bitmap as a binary PPM.
bool WritePPM(TBitmap* bitmap, const std::string& path);

// Every channel of every pixel within tolerance; on a mismatch both
// pictures are written and the first differing pixel is named.
::testing::AssertionResult BitmapsNear(TBitmap* actual, TBitmap* expected, int32_t tolerance);
// One pixel of a 32-bit bitmap against an ARGB value.
::testing::AssertionResult PixelNear(TBitmap* bitmap, int32_t x, int32_t y, uint32_t argb, int32_t tolerance);

}  // namespace tamrel
