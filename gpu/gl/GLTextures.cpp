#include "gpu/gl/GLTextures.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/dib/FastDIB.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

constexpr uint8_t kVolumeKind = 7;

struct TTexelLayout {
  GLenum Internal;
  GLenum Format;
  GLenum Type;
};

TTexelLayout LayoutOfKind(uint8_t kind) noexcept {
  switch (kind) {
    case 4:
    case T3DTexture::kByteTargetKind:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case T3DTexture::kBytePairTargetKind:
      return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case 9:
      return {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
    case 6:
      return {GL_RGBA16, GL_BGRA, GL_UNSIGNED_SHORT};
    case T3DTexture::kFloatTargetKind:
      // Locked as kind 6 is: 16-bit channels, clipped to 0 to 1.
      return {GL_RGBA16F, GL_BGRA, GL_UNSIGNED_SHORT};
    default:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
  }
}

GLint WrapOf(uint8_t mode) noexcept {
  switch (mode) {
    case 0:
      return GL_REPEAT;
    case 1:
      return GL_CLAMP_TO_EDGE;
    case 2:
      return GL_MIRRORED_REPEAT;
    default:
      return 0;  // leaves GL's default
  }
}

}  // namespace

int32_t GLMipLevelCount(int32_t width, int32_t height, bool mipmapped) noexcept {
  if (!mipmapped) return 1;
  int32_t side = std::min(width, height);
  int32_t levels = 1;
  while (side > 1) {
    side >>= 1;
    ++levels;
  }
  return std::min(levels, 9);
}

// --- TGLTex ---

TGLTex::TGLTex(TGLContext* context, uint8_t kind, TPoint size, TPoint allocatedSize, int32_t levels, int32_t depth)
    : T3DTexture(kind),
      fContext(context),
      fContextId(context ? context->Id() : 0),
      fGraveyard(context ? context->Graveyard() : nullptr),
      fName(0),
      fSize(size),
      fAllocatedSize(allocatedSize),
      fLevels(levels),
      fDepth(depth) {}

uint32_t TGLTex::MakeStorage() {
  if (!fOrdered || !OnDrawingThread()) return fName;
  fOrdered = false;
  const TTexelLayout layout = LayoutOfKind(Kind());
  const bool volume = Kind() == kVolumeKind;
  glGetError();
  glCreateTextures(volume ? GL_TEXTURE_3D : GL_TEXTURE_2D, 1, &fName);
  if (volume)
    glTextureStorage3D(fName, 1, layout.Internal, fAllocatedSize.X, fAllocatedSize.Y / fDepth, fDepth);
  else
    glTextureStorage2D(fName, fLevels, layout.Internal, fAllocatedSize.X, fAllocatedSize.Y);
  if (GLenum error = glGetError(); error != GL_NO_ERROR) {
    glDeleteTextures(1, &fName);
    fName = 0;
    GLFail(true, volume ? "Volumetexture: newTextureWithDescriptor failed" : "mtltexture: newTextureWithDescriptor failed",
           "GL error " + std::to_string(error));
  }
  return fName;
}

void TGLTex::Cleanup() {
  // GL objects can only go on the drawing thread; elsewhere they wait for it.
  if (OnDrawingThread()) {
    if (fSampler) glDeleteSamplers(1, &fSampler);
    if (fName) glDeleteTextures(1, &fName);
  } else if (const std::shared_ptr<TGLGraveyard> graveyard = fGraveyard.lock()) {
    graveyard->Bury(fName, fSampler);
  }
  fSampler = fName = 0;
  fOrdered = false;
  fAlive.store(false, std::memory_order_release);
  DropPendingWrites();
  for (T3DSurface* s : fSurfaces) {
    if (!s) continue;
    if (auto* v = dynamic_cast<TGLVolumeSurface*>(s)) v->Detach();
    if (auto* p = dynamic_cast<TGLSurface*>(s)) p->Detach();
    TRefObject::DropReference(s);
  }
  fSurfaces.clear();
  T3DTexture::Cleanup();
}

bool TGLTex::OnDrawingThread() const noexcept {
  TGLContext* current = CurrentGLContext();
  return current && current == fContext && current->Id() == fContextId;
}

int32_t TGLTex::BytesPerPixelOfKind(uint8_t kind) noexcept {
  switch (kind) {
    case 4:
    case T3DTexture::kByteTargetKind:
      return 1;
    case 9:
    case T3DTexture::kBytePairTargetKind:
      return 2;
    case 6:
    case T3DTexture::kFloatTargetKind:
      return 8;
    default:
      return 4;
  }
}

TPixelFormat* TGLTex::PixelFormatOfKind(uint8_t kind) noexcept {
  switch (kind) {
    case 4:
    case T3DTexture::kByteTargetKind:
      return FormatA8;
    case 9:
    case T3DTexture::kBytePairTargetKind:
      // Two bytes a texel, in memory order.
      return FormatY16;
    case 6:
    case T3DTexture::kFloatTargetKind:
      return FormatA16R16G16B16;
    default:
      return FormatA8R8G8B8;
  }
}

T3DSurface* TGLTex::GetSurface(int32_t level) {
  if (level < 0 || level >= GetLevelCount()) return nullptr;
  if (fSurfaces.size() <= static_cast<std::size_t>(level)) fSurfaces.resize(static_cast<std::size_t>(level) + 1);
  T3DSurface*& slot = fSurfaces[static_cast<std::size_t>(level)];
  if (!slot) {
    if (Kind() == kVolumeKind)
      slot = new TGLVolumeSurface(this);
    else
      slot = new TGLSurface(this, level);
  }
  return slot;
}

int32_t TGLTex::GetLevelCount() { return Alive() ? fLevels : 1; }

void TGLTex::SetAddressMode(uint8_t u, uint8_t v) {
  MarkSamplerChange(u != fAddressU || v != fAddressV);
  fAddressU = u;
  fAddressV = v;
}

void TGLTex::GetAddressMode(uint8_t& u, uint8_t& v) {
  u = fAddressU;
  v = fAddressV;
}

void TGLTex::SetFilter(uint8_t filter) {
  MarkSamplerChange(filter != fFilter);
  fFilter = filter;
}

void TGLTex::SetMipFilter(bool on) {
  MarkSamplerChange(on != fMipFilter);
  fMipFilter = on;
}

uint32_t TGLTex::GetSampler() {
  if (!fSamplerDirty || !OnDrawingThread()) return fSampler;
  if (fSampler) glDeleteSamplers(1, &fSampler);
  fSampler = 0;
  glCreateSamplers(1, &fSampler);
  bool mips = fMipFilter;
  if (mips && fContext->HasAnisotropy()) glSamplerParameterf(fSampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4.0f);
  GLint filter = fFilter ? GL_LINEAR : GL_NEAREST;
  GLint minFilter = filter;
  if (mips) minFilter = fFilter == 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  glSamplerParameteri(fSampler, GL_TEXTURE_MAG_FILTER, filter);
  glSamplerParameteri(fSampler, GL_TEXTURE_MIN_FILTER, minFilter);
  if (GLint wrap = WrapOf(fAddressU)) glSamplerParameteri(fSampler, GL_TEXTURE_WRAP_S, wrap);
  if (GLint wrap = WrapOf(fAddressV)) glSamplerParameteri(fSampler, GL_TEXTURE_WRAP_T, wrap);
  ++fSamplerBuilds;
  fSamplerDirty = false;
  return fSampler;
}

void TGLTex::Bind(uint32_t unit) {
  if (!OnDrawingThread()) return;
  FlushStaged();
  glBindTextureUnit(unit, fName);
  glBindSampler(unit, GetSampler());
}

void TGLTex::FlushStaged() {
  if (!OnDrawingThread() || !MakeStorage()) return;
  std::vector<TStaged> staged;
  {
    std::lock_guard lock(fStagedLock);
    staged.swap(fStaged);
  }
  for (const TStaged& s : staged) Upload(s);
  {
    std::lock_guard lock(fStagedLock);
    for (TStaged& s : staged) OfferSpare(s);
  }
  // The parts let go of their frames outside the lock, and the emptied list
  // serves the next frame's writes: no list is made per frame.
  staged.clear();
  std::lock_guard lock(fStagedLock);
  if (fStaged.empty()) fStaged.swap(staged);
}

void TGLTex::DropPendingWrites() {
  std::vector<TStaged> dropped;
  std::lock_guard lock(fStagedLock);
  dropped.swap(fStaged);
  for (TStaged& s : dropped) OfferSpare(s);
}

void TGLTex::OfferSpare(TStaged& staged) {
  // Two spares: one for the lock being filled, one for the frame after.
  constexpr std::size_t kSpareBuffers = 2;
  if (staged.SpareAfter && fSpare.size() < kSpareBuffers) fSpare.push_back(std::move(staged.Bytes));
}

void TGLTex::WriteLocked(int32_t level, const int32_t box[6], std::vector<uint8_t>& bytes, bool spareAfter) {
  if (OnDrawingThread()) {
    Write(level, box, bytes);
    return;
  }
  std::vector<TStaged> parts;
  parts.push_back({level, {box[0], box[1], box[2], box[3], box[4], box[5]}, std::move(bytes), spareAfter, {}});
  bytes.clear();
  WriteParts(level, box, std::move(parts));
}

void TGLTex::WriteParts(int32_t level, const int32_t cover[6], std::vector<TStaged> parts) {
  if (OnDrawingThread()) {
    FlushStaged();  // keeps the order of writes from several threads
    for (const TStaged& part : parts) Upload(part);
    return;
  }
  const auto covered = [level, cover](const TStaged& s) {
    return s.Level == level && s.Box[0] >= cover[0] && s.Box[1] >= cover[1] && s.Box[2] >= cover[2] &&
           s.Box[3] <= cover[3] && s.Box[4] <= cover[4] && s.Box[5] <= cover[5];
  };
  // A frame replaced before it uploaded gives its buffer or its reference
  // back now rather than at the next bind.
  std::lock_guard lock(fStagedLock);
  for (TStaged& s : fStaged)
    if (covered(s)) OfferSpare(s);
  std::erase_if(fStaged, covered);
  for (TStaged& part : parts) fStaged.push_back(std::move(part));
}

std::vector<uint8_t> TGLTex::TakeSpare(std::size_t size) {
  std::lock_guard lock(fStagedLock);
  const auto spare = std::find_if(fSpare.begin(), fSpare.end(), [size](const auto& b) { return b.size() == size; });
  if (spare == fSpare.end()) return {};
  std::vector<uint8_t> bytes = std::move(*spare);
  fSpare.erase(spare);
  return bytes;
}

void TGLTex::Write(int32_t level, const int32_t box[6], std::span<const uint8_t> bytes) {
  if (OnDrawingThread()) {
    FlushStaged();  // keeps the order of writes from several threads
    Upload(level, box, bytes.data());
    return;
  }
  TStaged staged{level, {box[0], box[1], box[2], box[3], box[4], box[5]}, {bytes.begin(), bytes.end()}, true, {}};
  std::lock_guard lock(fStagedLock);
  fStaged.push_back(std::move(staged));
}

void TGLTex::Upload(const TStaged& staged) {
  if (staged.Rows.Data)
    Upload(staged.Level, staged.Box, staged.Rows.Data, staged.Rows.RowBytes / BytesPerPixelOfKind(Kind()));
  else
    Upload(staged.Level, staged.Box, staged.Bytes.data());
}

void TGLTex::Upload(int32_t level, const int32_t b[6], const uint8_t* bytes, int32_t rowTexels) {
  if (!fName) return;
  TTexelLayout layout = LayoutOfKind(Kind());
  // GL reads the rows where they lie, however far apart: no repacking copy.
  if (rowTexels > 0) glPixelStorei(GL_UNPACK_ROW_LENGTH, rowTexels);
  if (Kind() == kVolumeKind)
    glTextureSubImage3D(fName, level, b[0], b[1], b[2], b[3] - b[0], b[4] - b[1], b[5] - b[2], layout.Format,
                        layout.Type, bytes);
  else
    glTextureSubImage2D(fName, level, b[0], b[1], b[3] - b[0], b[4] - b[1], layout.Format, layout.Type, bytes);
  if (rowTexels > 0) glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  GLCheckError("Upload texels");
}

// --- TGLSurface ---

TPoint TGLSurface::GetSize() {
  if (!fTexture || !fTexture->Alive()) return {0, 0};
  TPoint a = fTexture->AllocatedSize();
  return {std::max(1, a.X >> fLevel), std::max(1, a.Y >> fLevel)};
}

TPixelFormat* TGLSurface::GetPixelFormat() { return TGLTex::PixelFormatOfKind(fTexture ? fTexture->Kind() : 0); }

TRef<TBitmap> TGLSurface::Lock(const TRect& rect, uint32_t flags) {
  if (!fTexture || !fTexture->Alive()) return nullptr;
  TPoint size = GetSize();
  if (rect.Left < 0 || rect.Top < 0 || rect.Right > size.X || rect.Bottom > size.Y || rect.Right <= rect.Left ||
      rect.Bottom <= rect.Top)
    return nullptr;
  fTexture->FlushStaged();
  int32_t bpp = TGLTex::BytesPerPixelOfKind(fTexture->Kind());
  int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  fLocked = rect;
  fLockedOnce = (flags & kLockWriteOnce) != 0;
  // Kept between locks of one size, or one a staged upload is done with:
  // no clearing of a 1080p frame per lock.
  const std::size_t bytes = static_cast<std::size_t>(bpp) * width * height;
  if (fLockBuffer.size() != bytes) {
    if (std::vector<uint8_t> spare = fTexture->TakeSpare(bytes); !spare.empty()) fLockBuffer = std::move(spare);
    fLockBuffer.resize(bytes);
  }
  TScanLines rows(static_cast<std::size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] = fLockBuffer.data() + static_cast<std::size_t>(y) * bpp * width;
  TRefObject::AddReference(this);
  return MakeRef<TRefBitmap>(TPoint{width, height}, GetPixelFormat(), std::move(rows), bpp * width, this, true);
}

bool TGLSurface::Unlock(TRef<TBitmap> bitmap) {
  if (!fTexture || !fTexture->Alive() || !bitmap) return false;
  int32_t width = fLocked.Right - fLocked.Left, height = fLocked.Bottom - fLocked.Top;
  if (bitmap->Width() != width || bitmap->Height() != height || fLockBuffer.empty()) return false;
  const int32_t box[6] = {fLocked.Left, fLocked.Top, 0, fLocked.Right, fLocked.Bottom, 1};
  // A picture's copy would double its memory for as long as it is shown:
  // its buffer is neither kept nor offered to a later lock.
  fTexture->WriteLocked(fLevel, box, fLockBuffer, !fLockedOnce);
  bitmap.Reset();
  if (fLockedOnce) std::vector<uint8_t>().swap(fLockBuffer);
  return true;
}

namespace {

// count copies of one texel of bpp bytes.
void RepeatTexel(uint8_t* out, const uint8_t* texel, int32_t count, int32_t bpp) {
  if (bpp == 1) {
    std::memset(out, *texel, static_cast<std::size_t>(count));
    return;
  }
  for (int32_t i = 0; i < count; ++i) std::memcpy(out + static_cast<std::ptrdiff_t>(i) * bpp, texel, bpp);
}

}  // namespace

bool TGLSurface::WriteRows(const TRect& rect, TPlaneRows rows) {
  if (!fTexture || !fTexture->Alive() || fTexture->Kind() == kVolumeKind) return false;
  const TPoint size = GetSize();
  const int32_t bpp = TGLTex::BytesPerPixelOfKind(fTexture->Kind());
  const int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  const int32_t w = rows.Size.X, h = rows.Size.Y;
  if (rect.Left < 0 || rect.Top < 0 || rect.Right > size.X || rect.Bottom > size.Y) return false;
  if (!rows.Data || w < 1 || h < 1 || w > width || h > height || rows.RowBytes < w * bpp || rows.RowBytes % bpp != 0)
    return false;
  const auto row = [&rows](int32_t y) { return rows.Data + static_cast<std::ptrdiff_t>(y) * rows.RowBytes; };
  const int32_t lastTexel = (w - 1) * bpp;
  // The strips right of and below the rows are small: copied now, while the
  // rows themselves upload from where they lie.
  std::vector<uint8_t> right, below;
  if (width > w) {
    const int32_t stripBytes = (width - w) * bpp;
    right.resize(static_cast<std::size_t>(stripBytes) * h);
    for (int32_t y = 0; y < h; ++y)
      RepeatTexel(right.data() + static_cast<std::ptrdiff_t>(y) * stripBytes, row(y) + lastTexel, width - w, bpp);
  }
  if (height > h) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    below.resize(rowBytes * static_cast<std::size_t>(height - h));
    std::memcpy(below.data(), row(h - 1), static_cast<std::size_t>(w) * bpp);
    RepeatTexel(below.data() + static_cast<std::ptrdiff_t>(w) * bpp, row(h - 1) + lastTexel, width - w, bpp);
    for (int32_t y = 1; y < height - h; ++y) std::memcpy(below.data() + y * rowBytes, below.data(), rowBytes);
  }
  std::vector<TGLTex::TStaged> parts;
  parts.reserve(3);  // the rows, the strip on the right, the rows below
  parts.push_back({fLevel, {rect.Left, rect.Top, 0, rect.Left + w, rect.Top + h, 1}, {}, false, std::move(rows)});
  if (!right.empty())
    parts.push_back({fLevel, {rect.Left + w, rect.Top, 0, rect.Right, rect.Top + h, 1}, std::move(right), false, {}});
  if (!below.empty())
    parts.push_back({fLevel, {rect.Left, rect.Top + h, 0, rect.Right, rect.Bottom, 1}, std::move(below), false, {}});
  const int32_t cover[6] = {rect.Left, rect.Top, 0, rect.Right, rect.Bottom, 1};
  fTexture->WriteParts(fLevel, cover, std::move(parts));
  return true;
}

namespace {

// Rows of a system bitmap in the given format lying top-down at one even
// step, so that GL can write them in place; 0 otherwise.
int32_t InPlaceRowStride(TBitmap* bitmap, TPixelFormat* format) {
  if (bitmap->PixelFormat() != format || !bitmap->BitmapClass()->InheritsFrom(&TSysBitmap::kClassInfo)) return 0;
  auto* sys = static_cast<TSysBitmap*>(bitmap);
  int32_t stride = sys->RowStride(), bpp = bitmap->BytesPerPixel();
  if (stride <= 0 || stride % bpp != 0) return 0;
  for (int32_t y = 1; y < bitmap->Height(); ++y)
    if (sys->Row(y) != sys->Row(0) + static_cast<std::ptrdiff_t>(y) * stride) return 0;
  return stride;
}

}  // namespace

bool TGLSurface::ReadPixels(TBitmap* bitmap) {
  if (!bitmap || !fTexture || !fTexture->Alive() || !fTexture->OnDrawingThread()) return false;
  TPoint size = GetSize();
  int32_t width = bitmap->Width(), height = bitmap->Height();
  if (width < 1 || height < 1 || width > size.X || height > size.Y) return false;
  fTexture->FlushStaged();
  const int32_t bpp = TGLTex::BytesPerPixelOfKind(fTexture->Kind());
  const int32_t rowBytes = bpp * width;
  GLCheckError("Before read texels");  // someone else's error must not fail this read
  // glGetTextureSubImage waits for every command issued before it, drawing
  // into the texture included. A bitmap of the surface's format with even
  // top-down rows is filled in place; any other goes through the converters.
  if (const int32_t stride = InPlaceRowStride(bitmap, GetPixelFormat())) {
    const auto* sys = static_cast<TSysBitmap*>(bitmap);
    return ReadRowsInto({width, height}, stride / bpp, 4,
                        static_cast<std::size_t>(stride) * (height - 1) + static_cast<std::size_t>(rowBytes), sys->Row(0));
  }
  fReadBuffer.resize(static_cast<std::size_t>(rowBytes) * height);
  if (!ReadRowsInto({width, height}, width, 4, fReadBuffer.size(), fReadBuffer.data())) return false;
  TRef<TSysBitmap> view = RowsView(fReadBuffer.data(), width, height, rowBytes, GetPixelFormat());
  bitmap->CopyFromBitmap(view.Get());
  return true;
}

bool TGLSurface::ReadPixelsToPackBuffer(TPoint area, std::size_t offset, int32_t rowBytes,
                                        std::size_t bufferBytes) {
  if (!fTexture || !fTexture->Alive() || !fTexture->OnDrawingThread()) return false;
  const TPoint size = GetSize();
  if (area.X < 1 || area.Y < 1 || area.X > size.X || area.Y > size.Y) return false;
  const uint8_t kind = fTexture->Kind();
  const int32_t bpp = TGLTex::BytesPerPixelOfKind(kind);
  if (rowBytes < bpp * area.X || rowBytes % bpp != 0) return false;
  const std::size_t span = static_cast<std::size_t>(rowBytes) * (area.Y - 1) + static_cast<std::size_t>(bpp) * area.X;
  if (offset > bufferBytes || span > bufferBytes - offset) return false;
  fTexture->FlushStaged();
  GLCheckError("Before read texels to buffer");  // someone else's error must not fail this read
  // Into a bound pack buffer the "pixels" argument is an offset.
  return ReadRowsInto(area, rowBytes / bpp, 1, bufferBytes - offset, reinterpret_cast<void*>(offset));
}

bool TGLSurface::ReadRowsInto(TPoint area, int32_t rowTexels, int32_t alignment, std::size_t bytes,
                              void* destination) {
  const TTexelLayout layout = LayoutOfKind(fTexture->Kind());
  glPixelStorei(GL_PACK_ROW_LENGTH, rowTexels);
  if (alignment != 4) glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glGetTextureSubImage(fTexture->Name(), fLevel, 0, 0, 0, area.X, area.Y, 1, layout.Format, layout.Type,
                       static_cast<GLsizei>(bytes), destination);
  if (alignment != 4) glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (GLCheckError("Read texels")) return false;
  fTexture->SetWritten(false);
  return true;
}

// --- TGLVolumeSurface ---

TPixelFormat* TGLVolumeSurface::GetPixelFormat() { return FormatA8R8G8B8; }

TRef<TBitmap> TGLVolumeSurface::LockBox(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1) {
  if (!fTexture || !fTexture->Alive()) return nullptr;
  if (x1 <= x0 || y1 <= y0 || z1 <= z0 || x0 < 0 || y0 < 0 || z0 < 0) return nullptr;
  const int32_t box[6] = {x0, y0, z0, x1, y1, z1};
  std::copy(box, box + 6, fBox);
  return CreateDibBitmap(x1 - x0, (y1 - y0) * (z1 - z0), 32);
}

bool TGLVolumeSurface::UnlockBox(TRef<TBitmap> bitmap) {
  if (!fTexture || !fTexture->Alive() || !bitmap) return false;
  if (!bitmap->BitmapClass()->InheritsFrom(&TDibBitmap::kClassInfo)) return false;
  int32_t width = fBox[3] - fBox[0], sliceRows = fBox[4] - fBox[1], slices = fBox[5] - fBox[2];
  if (width <= 0 || bitmap->Width() != width || bitmap->Height() != sliceRows * slices) return false;
  // The DIB keeps its rows bottom-up; the texture wants row 0 of slice 0 first.
  auto* dib = static_cast<TDibBitmap*>(bitmap.Get());
  std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  std::vector<uint8_t> texels(rowBytes * static_cast<std::size_t>(bitmap->Height()));
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    std::memcpy(texels.data() + rowBytes * static_cast<std::size_t>(y), dib->Row(y), rowBytes);
  fTexture->Write(0, fBox, texels);
  bitmap.Reset();
  return true;
}

// --- TGLVertexList ---

bool TGLVertexList::SetRange(int32_t, int32_t, int32_t primitiveType) {
  fPrimitiveType = static_cast<uint8_t>(primitiveType);
  return true;
}

bool TGLVertexList::Write(int32_t, std::span<const T3DVertex> records, int32_t first, int32_t count) {
  if (first < 0 || count < 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(count) > records.size())
    return false;
  fVertices.assign(records.begin() + first, records.begin() + first + count);
  return true;
}

// --- Creation ---

TRef<TGLTex> CreateGLTexture(TGLContext* context, uint8_t kind, TPoint size, TPoint allocatedSize, bool mipmapped) {
  if (!context || allocatedSize.X < 1 || allocatedSize.Y < 1) return nullptr;
  if (kind == kVolumeKind) kind = 0;  // a 2-D request never makes a volume
  auto texture = MakeRef<TGLTex>(context, kind, size, allocatedSize,
                                 GLMipLevelCount(allocatedSize.X, allocatedSize.Y, mipmapped));
  texture->SetMipFilter(mipmapped);
  texture->MakeStorage();  // at once on the drawing thread, else ordered
  return texture;
}

TRef<TGLTex> CreateGLVolumeTexture(TGLContext* context, int32_t width, int32_t height, int32_t depth) {
  if (!context || width < 1 || height < 1 || depth < 1) return nullptr;
  const TPoint stacked{width, height * depth};
  auto texture = MakeRef<TGLTex>(context, kVolumeKind, stacked, stacked, 1, depth);
  texture->MakeStorage();  // at once on the drawing thread, else ordered
  return texture;
}

}  // namespace tamrel
