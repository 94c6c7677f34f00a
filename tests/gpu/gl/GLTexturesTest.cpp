#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <thread>
#include <utility>

#include "tests/kits/gl/GLHarness.h"
#include "gpu/gl/GLTextures.h"
#include "imaging/dib/FastDIB.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

using GLTextures = GLTest;

// Fills a locked bitmap with a pattern of its own bytes and writes it back.
std::vector<uint8_t> FillAndUnlock(T3DSurface* surface, const TRect& rect, uint8_t seed) {
  TRef<TBitmap> locked = surface->Lock(rect, 0);
  EXPECT_TRUE(locked);
  if (!locked) return {};
  auto* sys = static_cast<TSysBitmap*>(locked.Get());
  std::vector<uint8_t> bytes;
  int32_t rowBytes = locked->Width() * locked->BytesPerPixel();
  for (int32_t y = 0; y < locked->Height(); ++y)
    for (int32_t i = 0; i < rowBytes; ++i) {
      uint8_t v = static_cast<uint8_t>(seed + y * 31 + i * 7);
      sys->Row(y)[i] = v;
      bytes.push_back(v);
    }
  EXPECT_TRUE(surface->Unlock(std::move(locked)));
  return bytes;
}

std::vector<uint8_t> RowsOf(TSysBitmap* bitmap) {
  std::vector<uint8_t> bytes;
  int32_t rowBytes = bitmap->Width() * bitmap->BytesPerPixel();
  for (int32_t y = 0; y < bitmap->Height(); ++y) bytes.insert(bytes.end(), bitmap->Row(y), bitmap->Row(y) + rowBytes);
  return bytes;
}

TEST_F(GLTextures, EveryKindUploadsAndReadsBackExactlyWithRowZeroAtTheTop) {
  struct Case {
    uint8_t kind;
    TPixelFormat* format;
  } cases[] = {{0, FormatA8R8G8B8}, {1, FormatA8R8G8B8},     {2, FormatA8R8G8B8}, {3, FormatA8R8G8B8}, {4, FormatA8},
               {5, FormatA8R8G8B8}, {6, FormatA16R16G16B16}, {8, FormatA8R8G8B8}, {9, FormatY16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    TRef<TGLTex> texture = CreateGLTexture(fContext.get(), c.kind, {64, 64}, {64, 64}, false);
    ASSERT_TRUE(texture);
    T3DSurface* surface = texture->GetSurface(0);
    EXPECT_EQ(surface->GetPixelFormat(), c.format);
    std::vector<uint8_t> written = FillAndUnlock(surface, {0, 0, 64, 64}, c.kind);
    // Read back natively, in the surface's own format: every byte, every row in order.
    TRef<TSysDirectWrapper> back = NewSysDirectWrapper(64, 64, c.format);
    ASSERT_TRUE(surface->ReadPixels(back.Get()));
    EXPECT_EQ(RowsOf(back.Get()), written);
  }
}

// A picture uploaded once leaves no copy of its rows behind (a copy per
// shown picture doubled its memory); planes written frame after frame keep
// theirs for the next lock of the same size.
TEST_F(GLTextures, AWriteOnceLockGivesItsRowsBackAndAStreamingLockKeepsThem) {
  struct Case {
    uint32_t flags;
    bool kept;
  } cases[] = {{kLockWriteOnce, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    TRef<TGLTex> texture = CreateGLTexture(fContext.get(), 1, {64, 64}, {64, 64}, false);
    ASSERT_TRUE(texture);
    auto* surface = static_cast<TGLSurface*>(texture->GetSurface(0));
    for (uint8_t seed : {3, 9}) {
      TRef<TBitmap> locked = surface->Lock({0, 0, 64, 64}, c.flags);
      ASSERT_TRUE(locked);
      auto* sys = static_cast<TSysBitmap*>(locked.Get());
      for (int32_t y = 0; y < 64; ++y) std::memset(sys->Row(y), seed + y, 64 * 4);
      ASSERT_TRUE(surface->Unlock(std::move(locked)));
      EXPECT_EQ(surface->LockBufferBytes() > 0, c.kept);
      // The upload is whole either way.
      TRef<TSysDirectWrapper> back = NewSysDirectWrapper(64, 64, FormatA8R8G8B8);
      ASSERT_TRUE(surface->ReadPixels(back.Get()));
      EXPECT_EQ(back->Row(40)[17], static_cast<uint8_t>(seed + 40));
    }
  }
}

TEST_F(GLTextures, SixteenBitTargetsReadBackIntoEightBitsThroughTheConverter) {
  TRef<TGLTex> texture = CreateGLTexture(fContext.get(), 6, {64, 64}, {64, 64}, false);
  ASSERT_TRUE(texture);
  T3DSurface* surface = texture->GetSurface(0);
  TRef<TBitmap> locked = surface->Lock({0, 0, 64, 64}, 0);
  ASSERT_TRUE(locked);
  auto* sys = static_cast<TSysBitmap*>(locked.Get());
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      uint16_t* p = sys->Row16(y) + x * 4;  // blue, green, red, alpha
      p[0] = 0x1234;
      p[1] = static_cast<uint16_t>(y * 1024);
      p[2] = 0xFFFF;
      p[3] = 0x8000;
    }
  ASSERT_TRUE(surface->Unlock(std::move(locked)));
  TRef<TSysBitmap> back = ReadTarget(surface);
  ASSERT_TRUE(back);
  EXPECT_TRUE(PixelNear(back.Get(), 5, 0, 0x80FF0012, 1));
  EXPECT_TRUE(PixelNear(back.Get(), 5, 63, 0x80FFFC12, 1));
}

TEST_F(GLTextures, ReadPixelsSeesDrawingIssuedBeforeIt) {
  TRef<TGLTex> target = CreateGLTexture(fContext.get(), 1, {64, 64}, {64, 64}, false);
  ASSERT_TRUE(target);
  GLuint framebuffer = 0;
  glCreateFramebuffers(1, &framebuffer);
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target->Name(), 0);
  const float colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, colour);
  target->SetWritten(true);
  // The top half another colour, through a scissored clear: row 0 is the top.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 64, 32);
  const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, blue);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  TRef<TSysBitmap> back = ReadTarget(target->GetSurface(0));
  ASSERT_TRUE(back);
  EXPECT_FALSE(target->Written());
  // Window y runs upwards in GL's framebuffer space, so the scissored rows
  // 0..31 are texture rows 0..31 (row 0 first in memory).
  EXPECT_TRUE(PixelNear(back.Get(), 10, 5, 0xFF0000FF, 0));
  EXPECT_TRUE(PixelNear(back.Get(), 10, 50, 0xFFFF0000, 0));
  // A DIB keeps its rows bottom-up in memory, yet reads back in the same order.
  TRef<TDibBitmap> dib = CreateDibBitmap(64, 64, 32);
  ASSERT_TRUE(target->GetSurface(0)->ReadPixels(dib.Get()));
  EXPECT_TRUE(BitmapsNear(dib.Get(), back.Get(), 0));
  glDeleteFramebuffers(1, &framebuffer);
}

TEST_F(GLTextures, MipLevelCounts) {
  EXPECT_EQ(GLMipLevelCount(1024, 256, true), 9);
  EXPECT_EQ(GLMipLevelCount(4096, 4096, true), 9);
  EXPECT_EQ(GLMipLevelCount(64, 16, true), 5);
  EXPECT_EQ(GLMipLevelCount(1, 1, true), 1);
  EXPECT_EQ(GLMipLevelCount(1024, 256, false), 1);
  TRef<TGLTex> texture = CreateGLTexture(fContext.get(), 0, {1024, 256}, {1024, 256}, true);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->GetLevelCount(), 9);
  EXPECT_EQ(texture->GetSurface(8)->GetSize().X, 4);
  EXPECT_EQ(texture->GetSurface(9), nullptr);
  EXPECT_EQ(texture->GetSurface(3), texture->GetSurface(3));
}

TEST_F(GLTextures, TheSamplerIsRemadeOnlyAfterAChange) {
  TRef<TGLTex> texture = CreateGLTexture(fContext.get(), 0, {64, 64}, {64, 64}, true);
  ASSERT_TRUE(texture);
  GLuint sampler = texture->GetSampler();
  EXPECT_NE(sampler, 0u);
  EXPECT_EQ(texture->SamplerBuilds(), 1);
  texture->SetFilter(texture->GetFilter());
  texture->SetAddressMode(0, 0);
  texture->GetSampler();
  EXPECT_EQ(texture->SamplerBuilds(), 1);
  texture->SetFilter(1);
  texture->SetFilter(1);
  texture->SetAddressMode(1, 2);
  sampler = texture->GetSampler();
  EXPECT_EQ(texture->SamplerBuilds(), 2);
  GLint s = 0, t = 0, minFilter = 0;
  glGetSamplerParameteriv(sampler, GL_TEXTURE_WRAP_S, &s);
  glGetSamplerParameteriv(sampler, GL_TEXTURE_WRAP_T, &t);
  glGetSamplerParameteriv(sampler, GL_TEXTURE_MIN_FILTER, &minFilter);
  EXPECT_EQ(s, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(t, GL_MIRRORED_REPEAT);
  EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
  if (fContext->HasAnisotropy()) {
    GLfloat anisotropy = 0;
    glGetSamplerParameterfv(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    EXPECT_EQ(anisotropy, 4.0f);
  }
}

TEST_F(GLTextures, BadInputAnswersFalseOrNil) {
  EXPECT_FALSE(CreateGLTexture(nullptr, 0, {64, 64}, {64, 64}, false));
  EXPECT_FALSE(CreateGLTexture(fContext.get(), 0, {0, 0}, {0, 64}, false));
  TRef<TGLTex> texture = CreateGLTexture(fContext.get(), 4, {64, 64}, {64, 64}, false);
  ASSERT_TRUE(texture);
  T3DSurface* surface = texture->GetSurface(0);
  EXPECT_FALSE(surface->ReadPixels(nullptr));
  TRef<TSysDirectWrapper> tooLarge = NewSysDirectWrapper(65, 64, FormatA8R8G8B8);
  EXPECT_FALSE(surface->ReadPixels(tooLarge.Get()));
  EXPECT_FALSE(surface->Lock({0, 0, 65, 64}, 0));
  // A lock yields rows of one byte per pixel in "A8"; one pixel narrower does not unlock.
  TRef<TBitmap> locked = surface->Lock({0, 0, 16, 8}, 0);
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->PixelFormat(), FormatA8);
  EXPECT_EQ(locked->BytesPerPixel(), 1);
  TRef<TSysDirectWrapper> narrower = NewSysDirectWrapper(15, 8, FormatA8);
  EXPECT_FALSE(surface->Unlock(narrower));
  EXPECT_FALSE(surface->Unlock(nullptr));
  EXPECT_TRUE(surface->Unlock(std::move(locked)));
}

TEST_F(GLTextures, APlaneUnlockedOnAnotherThreadShowsAfterTheNextBind) {
  TRef<TGLTex> texture = CreateGLTexture(fContext.get(), 4, {64, 64}, {64, 64}, false);
  ASSERT_TRUE(texture);
  T3DSurface* surface = texture->GetSurface(0);
  bool unlocked = false;
  std::thread decoder([&] {
    TRef<TBitmap> locked = surface->Lock({0, 0, 64, 64}, 0);
    if (!locked) return;
    auto* sys = static_cast<TSysBitmap*>(locked.Get());
    for (int32_t y = 0; y < 64; ++y) std::memset(sys->Row(y), y, 64);
    unlocked = surface->Unlock(std::move(locked));
  });
  decoder.join();
  ASSERT_TRUE(unlocked);
  // Nothing reached GL yet: the decoder thread has no context.
  std::vector<uint8_t> raw(64 * 64, 0xEE);
  glGetTextureImage(texture->Name(), 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(raw.size()), raw.data());
  EXPECT_EQ(raw[64 * 10], 0);
  texture->Bind(0);
  glGetTextureImage(texture->Name(), 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(raw.size()), raw.data());
  EXPECT_EQ(raw[64 * 10], 10);
  EXPECT_EQ(raw[64 * 63 + 5], 63);
}

// A loader asks for a texture on its own thread while the drawing thread has
// the context: the loader's thread never binds the context, the texture gets
// its storage at its first use on the drawing thread with the rows written
// before it, and one let go of on the loader's thread is deleted there.
TEST_F(GLTextures, ATextureMadeOnAnotherThreadIsMadeOnTheDrawingThreadAtItsFirstUse) {
  TRef<TGLTex> texture;
  bool wasCurrent = true, unlocked = false;
  uint32_t nameThere = 1;
  std::thread loader([&] {
    texture = CreateGLTexture(fContext.get(), 4, {64, 64}, {64, 64}, false);
    if (!texture) return;
    nameThere = texture->Name();
    T3DSurface* surface = texture->GetSurface(0);
    TRef<TBitmap> locked = surface->Lock({0, 0, 64, 64}, 0);
    if (locked) {
      auto* sys = static_cast<TSysBitmap*>(locked.Get());
      for (int32_t y = 0; y < 64; ++y) std::memset(sys->Row(y), 2 * y, 64);
      unlocked = surface->Unlock(std::move(locked));
    }
    wasCurrent = CurrentGLContext() != nullptr || eglGetCurrentContext() != EGL_NO_CONTEXT;
  });
  loader.join();
  ASSERT_TRUE(texture);
  EXPECT_TRUE(unlocked);
  EXPECT_FALSE(wasCurrent);
  EXPECT_EQ(nameThere, 0u);
  EXPECT_TRUE(texture->Alive());

  texture->Bind(0);
  const GLuint name = texture->Name();
  ASSERT_NE(name, 0u);
  std::vector<uint8_t> raw(64 * 64, 0xEE);
  glGetTextureImage(name, 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(raw.size()), raw.data());
  EXPECT_EQ(raw[64 * 10], 20);
  EXPECT_EQ(raw[64 * 63 + 5], 126);

  std::thread dropper([&] { texture.Reset(); });
  dropper.join();
  EXPECT_TRUE(glIsTexture(name));
  fContext->DeleteBuried();
  EXPECT_FALSE(glIsTexture(name));
}

// A texture asked for while the drawing thread has lent its context away
// (the encoder opens its own on the same thread) is ordered as well: the
// context is not bound for it.
TEST_F(GLTextures, ATextureAskedForWhileTheContextIsCurrentNowhereIsOrdered) {
  fContext->Release();
  TRef<TGLTex> texture = CreateGLTexture(fContext.get(), 0, {64, 64}, {64, 64}, false);
  TRef<TGLTex> volume = CreateGLVolumeTexture(fContext.get(), 8, 4, 3);
  EXPECT_EQ(CurrentGLContext(), nullptr);
  ASSERT_TRUE(texture && volume);
  EXPECT_EQ(texture->Name(), 0u);
  ASSERT_TRUE(fContext->MakeCurrent());
  texture->FlushStaged();
  volume->FlushStaged();
  EXPECT_TRUE(glIsTexture(texture->Name()));
  EXPECT_TRUE(glIsTexture(volume->Name()));
}

// Locks filled on another thread between two binds are staged each in its
// own buffer, and buffers the upload is done with serve later locks: every
// lock's rows arrive, none overwritten by a later lock's.
TEST_F(GLTextures, PlanesStagedOnAnotherThreadEachKeepTheirRows) {
  TRef<TGLTex> texture = CreateGLTexture(fContext.get(), 4, {64, 64}, {64, 64}, false);
  ASSERT_TRUE(texture);
  T3DSurface* surface = texture->GetSurface(0);
  struct TFill {
    TRect Rect;
    uint8_t Value;
  };
  // Unlocks the fills in turn on a thread without a context.
  const auto fillElsewhere = [surface](std::vector<TFill> fills) {
    bool unlocked = true;
    std::thread decoder([&] {
      for (const TFill& fill : fills) {
        TRef<TBitmap> locked = surface->Lock(fill.Rect, 0);
        if (!locked) {
          unlocked = false;
          return;
        }
        auto* sys = static_cast<TSysBitmap*>(locked.Get());
        for (int32_t y = 0; y < sys->Height(); ++y) std::memset(sys->Row(y), fill.Value, sys->Width());
        unlocked = surface->Unlock(std::move(locked)) && unlocked;
      }
    });
    decoder.join();
    return unlocked;
  };
  const auto rowValues = [&texture] {
    std::vector<uint8_t> raw(64 * 64, 0xEE);
    texture->Bind(0);
    glGetTextureImage(texture->Name(), 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(raw.size()), raw.data());
    return std::pair{raw[64 * 10 + 3], raw[64 * 50 + 3]};
  };
  const TRect top{0, 0, 64, 32}, bottom{0, 32, 64, 64};
  ASSERT_TRUE(fillElsewhere({{top, 1}, {bottom, 2}}));
  EXPECT_EQ(rowValues(), (std::pair<uint8_t, uint8_t>{1, 2}));
  ASSERT_TRUE(fillElsewhere({{top, 3}, {bottom, 4}, {top, 5}}));
  EXPECT_EQ(rowValues(), (std::pair<uint8_t, uint8_t>{5, 4}));
  ASSERT_TRUE(fillElsewhere({{bottom, 6}}));
  EXPECT_EQ(rowValues(), (std::pair<uint8_t, uint8_t>{5, 6}));
}

TEST_F(GLTextures, VolumeSlicesUploadAndReadBack) {
  TRef<TGLTex> volume = CreateGLVolumeTexture(fContext.get(), 8, 4, 3);
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->Kind(), 7);
  auto* surface = dynamic_cast<TGLVolumeSurface*>(volume->GetSurface(0));
  ASSERT_NE(surface, nullptr);
  EXPECT_FALSE(surface->Lock({0, 0, 8, 4}, 0));
  TRef<TBitmap> box = surface->LockBox(0, 0, 0, 8, 4, 3);
  ASSERT_TRUE(box);
  ASSERT_EQ(box->Height(), 12);
  auto* dib = static_cast<TSysBitmap*>(box.Get());
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 8; ++x) dib->Row32(y)[x] = TFColorA{uint8_t(x), uint8_t(y % 4), uint8_t(y / 4), 255};
  ASSERT_TRUE(surface->UnlockBox(std::move(box)));
  std::vector<uint8_t> texels(8 * 4 * 3 * 4);
  glGetTextureImage(volume->Name(), 0, GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()), texels.data());
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 4; ++y) {
      const uint8_t* p = &texels[((z * 4 + y) * 8 + 5) * 4];
      EXPECT_EQ(p[0], 5);
      EXPECT_EQ(p[1], y);
      EXPECT_EQ(p[2], z);
    }
  // Only a DIB of the box's size unlocks.
  surface->LockBox(0, 0, 0, 8, 4, 3);
  EXPECT_FALSE(surface->UnlockBox(NewSysDirectWrapper(8, 12, FormatA8R8G8B8)));
  EXPECT_FALSE(surface->UnlockBox(CreateDibBitmap(8, 11, 32)));
}

TEST_F(GLTextures, VertexListsKeepTheWrittenRange) {
  TGLVertexList list;
  std::vector<T3DVertex> records(6);
  for (int i = 0; i < 6; ++i) records[static_cast<std::size_t>(i)].X = float(i);
  EXPECT_TRUE(list.SetRange(0, 1, 3));
  EXPECT_TRUE(list.Write(0, records, 2, 3));
  ASSERT_EQ(list.Vertices().size(), 3u);
  EXPECT_EQ(list.Vertices()[0].X, 2.0f);
  EXPECT_FALSE(list.Write(0, records, 4, 3));
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

TEST_F(GLTextures, OneAndTwoByteTexturesReadIntoThirtyTwoBitBitmapsTopRowFirst) {
  for (uint8_t kind : {uint8_t(4), uint8_t(9)}) {
    SCOPED_TRACE(int(kind));
    TRef<TGLTex> texture = CreateGLTexture(fContext.get(), kind, {64, 64}, {64, 64}, false);
    ASSERT_TRUE(texture);
    T3DSurface* surface = texture->GetSurface(0);
    TRef<TBitmap> locked = surface->Lock({0, 0, 64, 64}, 0);
    ASSERT_TRUE(locked);
    auto* sys = static_cast<TSysBitmap*>(locked.Get());
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        if (kind == 4)
          sys->Row(y)[x] = static_cast<uint8_t>(y * 4);
        else
          sys->Row16(y)[x] = static_cast<uint16_t>(y * 4 * 257);
      }
    ASSERT_TRUE(surface->Unlock(std::move(locked)));
    TRef<TSysBitmap> back = ReadTarget(surface);
    ASSERT_TRUE(back);
    // "A8" converts into alpha, "Y16" into grey.
    auto level = [kind](TFColorA p) { return kind == 4 ? p.A : p.G; };
    EXPECT_EQ(level(back->Row32(0)[3]), 0);
    EXPECT_NEAR(level(back->Row32(40)[3]), 160, 1);
    EXPECT_NEAR(level(back->Row32(63)[3]), 252, 1);
  }
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

TEST_F(GLTextures, ABitmapOverOneBlockOfPaddedRowsIsFilledInPlace) {
  TRef<TGLTex> texture = CreateGLTexture(fContext.get(), 0, {64, 64}, {64, 64}, false);
  ASSERT_TRUE(texture);
  std::vector<uint8_t> written = FillAndUnlock(texture->GetSurface(0), {0, 0, 64, 64}, 9);
  constexpr int32_t kStride = 70 * 4;  // six pixels of padding per row stay untouched
  std::vector<uint8_t> memory(kStride * 32, 0xAB);
  TScanLines rows;
  for (int32_t y = 0; y < 32; ++y) rows.push_back(memory.data() + y * kStride);
  auto bitmap = MakeRef<TSysBitmap>(TPoint{40, 32}, FormatA8R8G8B8, rows, kStride);
  ASSERT_TRUE(texture->GetSurface(0)->ReadPixels(bitmap.Get()));
  for (int32_t y = 0; y < 32; ++y) {
    EXPECT_EQ(std::memcmp(bitmap->Row(y), &written[std::size_t(y) * 64 * 4], 40 * 4), 0) << y;
    EXPECT_EQ(bitmap->Row(y)[40 * 4], 0xAB);
  }
}

}  // namespace
}  // namespace tamrel
