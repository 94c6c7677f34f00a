// The pixel-pack ring on a real context: reads issued into buffers, fenced,
// and taken back in order with the texels as they were at the read.
#include "gpu/gl/GLPixelPack.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "gpu/gl/GLTextures.h"
#include "tests/kits/gl/GLHarness.h"

namespace tamrel {
namespace {

using GLPixelPack = GLTest;

constexpr TPoint kSize{4, 3};

// Writes bytes of a pattern of the seed into every texel; answers them row by row.
std::vector<uint8_t> Fill(TGLTex* texture, uint8_t seed) {
  T3DSurface* surface = texture->GetSurface(0);
  TRef<TBitmap> locked = surface->Lock({0, 0, kSize.X, kSize.Y}, 0);
  EXPECT_TRUE(locked);
  std::vector<uint8_t> bytes;
  if (!locked) return bytes;
  auto* rows = static_cast<TSysBitmap*>(locked.Get());
  const int32_t rowBytes = kSize.X * locked->BytesPerPixel();
  for (int32_t y = 0; y < kSize.Y; ++y)
    for (int32_t i = 0; i < rowBytes; ++i) bytes.push_back(rows->Row(y)[i] = static_cast<uint8_t>(seed + 16 * y + i));
  EXPECT_TRUE(surface->Unlock(std::move(locked)));
  return bytes;
}

// The rowBytes-wide rows at offset of a frame's bytes, width bytes each.
std::vector<uint8_t> RowsAt(std::span<const uint8_t> frame, std::size_t offset, int32_t rowBytes, int32_t width) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < kSize.Y; ++y) {
    const uint8_t* row = frame.data() + offset + static_cast<std::size_t>(y) * rowBytes;
    bytes.insert(bytes.end(), row, row + width);
  }
  return bytes;
}

TEST_F(GLPixelPack, FramesComeBackInOrderWithTheTexelsAsTheyWereAtTheirRead) {
  TRef<TGLTex> pairs = CreateGLTexture(fContext.get(), T3DTexture::kBytePairTargetKind, kSize, kSize, false);
  TRef<TGLTex> singles = CreateGLTexture(fContext.get(), T3DTexture::kByteTargetKind, kSize, kSize, false);
  // Each frame: the pairs' rows 8 bytes wide at 0, rows 20 apart; the
  // singles' rows 4 wide at 8, in the same rows' gaps.
  constexpr int32_t kRowBytes = 20;
  constexpr std::size_t kFrameBytes = kRowBytes * 3;
  TGLPixelPackRing ring(3, kFrameBytes);
  std::vector<std::vector<uint8_t>> expectedPairs, expectedSingles;
  for (int32_t tag = 0; tag < 3; ++tag) {
    expectedPairs.push_back(Fill(pairs.Get(), static_cast<uint8_t>(10 * tag)));
    expectedSingles.push_back(Fill(singles.Get(), static_cast<uint8_t>(100 + 10 * tag)));
    ASSERT_TRUE(ring.Read(pairs->GetSurface(0), kSize, 0, kRowBytes));
    ASSERT_TRUE(ring.Read(singles->GetSurface(0), kSize, 8, kRowBytes));
    ring.Commit(tag);
  }
  EXPECT_TRUE(ring.Full());
  // A full ring has no buffer to gather another frame in.
  EXPECT_FALSE(ring.Read(pairs->GetSurface(0), kSize, 0, kRowBytes));
  for (int32_t tag = 0; tag < 3; ++tag) {
    SCOPED_TRACE(tag);
    int32_t taken = -1;
    ASSERT_TRUE(ring.TakeOldest([&](int32_t frameTag, std::span<const uint8_t> bytes) {
      taken = frameTag;
      ASSERT_EQ(bytes.size(), kFrameBytes);
      EXPECT_EQ(RowsAt(bytes, 0, kRowBytes, 8), expectedPairs[static_cast<std::size_t>(tag)]);
      EXPECT_EQ(RowsAt(bytes, 8, kRowBytes, 4), expectedSingles[static_cast<std::size_t>(tag)]);
    }));
    EXPECT_EQ(taken, tag);
  }
  EXPECT_EQ(ring.InFlight(), 0);
  EXPECT_FALSE(ring.TakeOldest([](int32_t, std::span<const uint8_t>) { ADD_FAILURE() << "nothing is in flight"; }));
  EXPECT_FALSE(GLCheckError("pixel-pack ring"));
}

TEST_F(GLPixelPack, ReadsBeyondTheTextureOrTheBufferAreRefused) {
  TRef<TGLTex> pairs = CreateGLTexture(fContext.get(), T3DTexture::kBytePairTargetKind, kSize, kSize, false);
  TGLPixelPackRing ring(2, 24);
  T3DSurface* surface = pairs->GetSurface(0);
  EXPECT_FALSE(ring.Read(surface, {kSize.X + 1, kSize.Y}, 0, 10));  // wider than the texture
  EXPECT_FALSE(ring.Read(surface, kSize, 0, 6));                     // rows overlap
  EXPECT_FALSE(ring.Read(surface, kSize, 4, 8));                     // ends past the buffer
  EXPECT_TRUE(ring.Read(surface, kSize, 0, 8));
  EXPECT_FALSE(GLCheckError("refused reads"));
}

TEST_F(GLPixelPack, DroppedFramesFreeTheirBuffersForTheNextOnes) {
  TRef<TGLTex> singles = CreateGLTexture(fContext.get(), T3DTexture::kByteTargetKind, kSize, kSize, false);
  TGLPixelPackRing ring(2, 12);
  for (int32_t tag = 0; tag < 2; ++tag) {
    Fill(singles.Get(), static_cast<uint8_t>(tag));
    ASSERT_TRUE(ring.Read(singles->GetSurface(0), kSize, 0, 4));
    ring.Commit(tag);
  }
  ring.DropAll();
  EXPECT_EQ(ring.InFlight(), 0);
  const std::vector<uint8_t> expected = Fill(singles.Get(), 50);
  ASSERT_TRUE(ring.Read(singles->GetSurface(0), kSize, 0, 4));
  ring.Commit(7);
  ASSERT_TRUE(ring.TakeOldest([&](int32_t tag, std::span<const uint8_t> bytes) {
    EXPECT_EQ(tag, 7);
    EXPECT_EQ(RowsAt(bytes, 0, 4, 4), expected);
  }));
}

TEST_F(GLPixelPack, TheBuffersGoWithTheRingOnTheDrawingThreadOrWaitForItElsewhere) {
  TRef<TGLTex> singles = CreateGLTexture(fContext.get(), T3DTexture::kByteTargetKind, kSize, kSize, false);
  const auto inFlightRing = [&] {
    auto ring = std::make_unique<TGLPixelPackRing>(2, 12);
    EXPECT_TRUE(ring->Read(singles->GetSurface(0), kSize, 0, 4));
    ring->Commit(0);
    return ring;
  };
  const auto names = [](const TGLPixelPackRing& ring) {
    return std::vector<uint32_t>{ring.BufferName(0), ring.BufferName(1)};
  };
  const auto anyAlive = [](const std::vector<uint32_t>& buffers) {
    for (uint32_t name : buffers)
      if (glIsBuffer(name)) return true;
    return false;
  };

  auto here = inFlightRing();
  const std::vector<uint32_t> hereNames = names(*here);
  ASSERT_TRUE(anyAlive(hereNames));
  here.reset();
  EXPECT_FALSE(anyAlive(hereNames));

  auto elsewhere = inFlightRing();
  const std::vector<uint32_t> elsewhereNames = names(*elsewhere);
  std::thread([&] { elsewhere.reset(); }).join();
  // A thread without the context buries them; the drawing thread deletes them.
  EXPECT_TRUE(anyAlive(elsewhereNames));
  fContext->DeleteBuried();
  EXPECT_FALSE(anyAlive(elsewhereNames));
  EXPECT_FALSE(GLCheckError("ring deletion"));
}

}  // namespace
}  // namespace tamrel
