#include "gpu/screen/DeviceObjects.h"

#include <algorithm>
#include <cstring>

#include "core/threads/kpThreads2.h"
#include "gpu/shaders/ShaderSources.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

bool ScreenReady(const T3DObject* object) noexcept { return object->Screen() && object->Screen()->IsReady(); }

// Each texel of dst the average of the 2 x 2 texels of src above it,
// channel by channel, rounded down. Channels are bytes, or 16-bit words for
// 2-byte texels.
void HalveLevel(TSysBitmap* dst, TSysBitmap* src) {
  int32_t bpp = dst->BytesPerPixel();
  for (int32_t y = 0; y < dst->Height(); ++y) {
    const uint8_t* a = src->Row(2 * y);
    const uint8_t* b = src->Row(2 * y + 1);
    uint8_t* out = dst->Row(y);
    if (bpp == 2) {
      for (int32_t x = 0; x < dst->Width(); ++x) {
        uint16_t t[4];
        std::memcpy(&t[0], a + 4 * x, 2);
        std::memcpy(&t[1], a + 4 * x + 2, 2);
        std::memcpy(&t[2], b + 4 * x, 2);
        std::memcpy(&t[3], b + 4 * x + 2, 2);
        auto mean = static_cast<uint16_t>((uint32_t{t[0]} + t[1] + t[2] + t[3]) >> 2);
        std::memcpy(out + 2 * x, &mean, 2);
      }
      continue;
    }
    for (int32_t x = 0; x < dst->Width(); ++x)
      for (int32_t c = 0; c < bpp; ++c) {
        int32_t i = 2 * bpp * x + c;
        out[bpp * x + c] = static_cast<uint8_t>((a[i] + a[i + bpp] + b[i] + b[i + bpp]) >> 2);
      }
  }
}

TSysBitmap* AsSysBitmap(TBitmap* bitmap) {
  return bitmap && bitmap->BitmapClass()->InheritsFrom(&TSysBitmap::kClassInfo) ? static_cast<TSysBitmap*>(bitmap)
                                                                                 : nullptr;
}

}  // namespace

TAllocSize TextureAllocSize(int32_t n) noexcept {
  if (n <= 0) return {0, 0.0};
  int32_t size = 32;
  while (size < n && size < (1 << 30)) size <<= 1;
  return {size, 1.0 / size};
}

// --- TCustomTexture ---

TCustomTexture::TCustomTexture(T3DScreen* screen) : T3DObject(screen) {}

void TCustomTexture::OnDeviceRelease(T3DTexture* texture) {
  if (texture == fDeviceTexture.Get()) ReleaseDeviceObject();
}

void TCustomTexture::ReleaseDeviceObject() {
  fContentValid = false;
  if (fDeviceTexture) fDeviceTexture->OnRelease = {};
  fDeviceTexture.Reset();
}

void TCustomTexture::SetSize(int32_t width, int32_t height) {
  if (width == fSize.X && height == fSize.Y) return;
  ReleaseDeviceObject();
  fSize = {width, height};
  Allocate();
}

void TCustomTexture::SetExactAllocation(bool exact, TPoint atLeast) {
  if (exact == fExactAllocation && (!exact || (atLeast.X == fExactAtLeast.X && atLeast.Y == fExactAtLeast.Y))) return;
  ReleaseDeviceObject();
  fExactAllocation = exact;
  fExactAtLeast = exact ? atLeast : TPoint{0, 0};
  Allocate();
}

void TCustomTexture::Allocate() {
  const auto side = [this](int32_t n, int32_t atLeast) {
    if (!fExactAllocation || n <= 0) return TextureAllocSize(n);
    const int32_t size = std::max(n, atLeast);
    return TAllocSize{size, 1.0 / size};
  };
  const TAllocSize w = side(fSize.X, fExactAtLeast.X), h = side(fSize.Y, fExactAtLeast.Y);
  fAllocSize = {w.Size, h.Size};
  fRecipWidth = w.Reciprocal;
  fRecipHeight = h.Reciprocal;
}

void TCustomTexture::SetKind(uint8_t kind) {
  ReleaseDeviceObject();
  fKind = kind;
}

void TCustomTexture::SetMipmapped(bool mipmapped) {
  if (mipmapped == fMipmapped) return;
  // The first switch to mips makes the texture again with its levels.
  if (mipmapped && !fEverMipmapped && fContentValid) ReleaseDeviceObject();
  fMipmapped = mipmapped;
  if (mipmapped) fEverMipmapped = true;
}

void TCustomTexture::SetPremultiplied(bool premultiplied) {
  fPremultiplied = premultiplied;
  if (fDeviceTexture) fDeviceTexture->SetPremultiplied(premultiplied);
}

TRef<T3DTexture> TCustomTexture::MakeDeviceTexture() {
  TRef<T3DTexture> made = Screen()->Renderer()->CreateTexture(fKind, fSize, fAllocSize, fMipmapped && fMipChain);
  if (made) made->SetPremultiplied(fPremultiplied);
  return made;
}

void TCustomTexture::EvictOrdinaryTextures(TRef<T3DTexture>& made) {
  std::vector<TRef<TCustomTexture>> ordinary;
  {
    TCriticalSectionGuard guard(Screen()->ObjectLock());
    for (int32_t i = 0; i < Screen()->ObjectCount(); ++i) {
      auto* texture = dynamic_cast<TCustomTexture*>(Screen()->ObjectAt(i));
      if (texture && (texture->fKind == 0 || texture->fKind == 4))
        ordinary.push_back(TRef<TCustomTexture>::Share(texture));
    }
  }
  auto n = static_cast<int64_t>(ordinary.size());
  // Drops the later half of those not yet dropped, then tries again.
  for (int32_t i = 1; !made && (int64_t{1} << (i - 1)) < n && i < 63; ++i) {
    for (int64_t k = (n >> (i - 1)) - 1; k >= (n >> i); --k) ordinary[static_cast<std::size_t>(k)]->ReleaseDeviceObject();
    if (!Screen() || !Screen()->IsReady()) break;
    made = MakeDeviceTexture();
  }
}

T3DTexture* TCustomTexture::GetDeviceTexture() {
  if (!fDeviceTexture) {
    if (fAllocSize.X <= 0 || fAllocSize.Y <= 0) return nullptr;
    if (!ScreenReady(this)) return nullptr;
    TRef<T3DTexture> made = MakeDeviceTexture();
    T3DRenderer* renderer = Screen()->Renderer();
    if (!made && renderer->LastFailure() == T3DRenderer::kOutOfDeviceMemory && fKind >= 1 && fKind <= 3)
      EvictOrdinaryTextures(made);
    fContentValid = false;
    if (made) {
      made->OnRelease = T3DTexture::TReleaseHandler::Bind<&TCustomTexture::OnDeviceRelease>(this);
      fDeviceTexture = std::move(made);
    }
  }
  if (fDeviceTexture && !fContentValid) RestoreContent();
  return fDeviceTexture.Get();
}

void TCustomTexture::GetInfo() {
  if (T3DTexture* texture = GetDeviceTexture()) texture->GetInfo();
}

bool TCustomTexture::LockLevel(const TRect& rect, TRef<TBitmap>& lock, int32_t level) {
  lock.Reset();
  if (!fDeviceTexture) return false;
  // Row 0 of the content is row 0 of the texture (and of every level), where
  // the texture coordinates of SetVertexTexCoord find it.
  TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, fAllocSize.X),
          std::min(rect.Bottom, fAllocSize.Y)};
  if (r.Right <= r.Left || r.Bottom <= r.Top) return false;
  T3DSurface* surface = fDeviceTexture->GetSurface(level);
  if (!surface) return false;
  lock = surface->Lock(r, kLockWriteOnce);
  return static_cast<bool>(lock);
}

bool TCustomTexture::UnlockLevel(TRef<TBitmap> lock, int32_t level) {
  if (!fDeviceTexture || !lock) return false;
  T3DSurface* surface = fDeviceTexture->GetSurface(level);
  return surface && surface->Unlock(std::move(lock));
}

void TCustomTexture::RestoreContent() {
  if (fContentValid) return;
  fContentValid = true;
  if (IsRenderTargetKind(fKind) || !fDeviceTexture) return;
  int32_t levels = std::max(1, fDeviceTexture->GetLevelCount());
  int32_t w = fSize.X, h = fSize.Y;
  std::vector<TRef<TBitmap>> locks;
  for (int32_t n = 0; n < levels; ++n) {
    TRef<TBitmap> lock;
    if (!LockLevel({0, 0, std::max(1, w >> n), std::max(1, h >> n)}, lock, n)) {
      fContentValid = false;
      break;
    }
    if (n == 0) {
      if (fPremultiplied) {
        // The premultiplied view over the same rows.
        auto* rows = AsSysBitmap(lock.Get());
        if (rows && FormatA8r8g8b8 && rows->BytesPerPixel() == 4) {
          auto prem = MakeRef<TSysBitmapPrem>(rows->Size(), FormatA8r8g8b8, rows->Rows(), rows->RowStride());
          LoadContent(prem.Get());
        } else {
          LoadContent(lock.Get());
        }
      } else {
        LoadContent(lock.Get());
      }
    } else {
      TSysBitmap* dst = AsSysBitmap(lock.Get());
      TSysBitmap* src = AsSysBitmap(locks.back().Get());
      if (dst && src && dst->BytesPerPixel() == src->BytesPerPixel()) {
        int32_t bpp = dst->BytesPerPixel();
        if (dst->Width() * 2 == src->Width() && dst->Height() * 2 == src->Height()) {
          HalveLevel(dst, src);
        } else if (bpp == 4 || bpp == 1) {
          TBitmapParams to, from;
          GetBitmapParams(to, dst);
          GetBitmapParams(from, src);
          if (bpp == 4)
            StretchBitmap32(to, from);
          else
            StretchBitmap8(to, from);
        }
      }
    }
    locks.push_back(std::move(lock));
  }
  for (int32_t n = static_cast<int32_t>(locks.size()) - 1; n >= 0; --n)
    UnlockLevel(std::move(locks[static_cast<std::size_t>(n)]), n);
}

void TCustomTexture::SetVertexTexCoord(T3DVertex& vertex, int32_t stage, float u, float v) const noexcept {
  if (stage < 0 || stage >= static_cast<int32_t>(vertex.Tex.size())) return;
  vertex.Tex[static_cast<std::size_t>(stage)] = {static_cast<float>(u * fRecipWidth),
                                                 static_cast<float>(v * fRecipHeight)};
}

// --- TVertexBuffer ---

TVertexBuffer::TVertexBuffer(T3DScreen* screen) : T3DObject(screen) {}

void TVertexBuffer::OnListRelease(T3DVertexList* list) {
  if (list == fVertexList.Get()) ReleaseDeviceObject();
}

void TVertexBuffer::ReleaseDeviceObject() {
  if (fVertexList) fVertexList->OnRelease = {};
  fVertexList.Reset();
  fTextures.clear();
  fVertices.clear();
  fBatchLimit = 0;
  fTriangleCount = 0;
}

void TVertexBuffer::EmptyBatch() noexcept {
  fTextures.clear();
  fTriangleCount = 0;
}

void TVertexBuffer::Prepare(int32_t triangles, int32_t textureSets) {
  Flush();
  triangles = std::max(triangles, 1);
  if (fVertexList && fCapacity >= triangles) {
    fBatchLimit = triangles;
    return;
  }
  if (fVertexList) fVertexList->OnRelease = {};
  fVertexList.Reset();
  fCapacity = fBatchLimit = triangles;
  fTextureSets = textureSets;
  if (!ScreenReady(this)) return;
  fVertexList = Screen()->Renderer()->CreateVertexList(3 * triangles, textureSets);
  if (fVertexList) fVertexList->OnRelease = T3DVertexList::TReleaseHandler::Bind<&TVertexBuffer::OnListRelease>(this);
}

void TVertexBuffer::BindTextures(std::span<TCustomTexture* const> textures) {
  if (fVertexList)
    Flush();
  else
    Prepare(fCapacity > 0 ? fCapacity : kDefaultCapacity, static_cast<int32_t>(textures.size()));
  if (fBatchLimit <= 0) fBatchLimit = fCapacity;
  fVertices.resize(static_cast<std::size_t>(fCapacity) * 3);
  if (textures.size() == 1) fAlphaFlag = fAlphaFlag || textures[0]->Opacity() < 255;
  auto count = std::min<std::size_t>(textures.size(), kMaxTextures);
  fTextures.assign(textures.begin(), textures.begin() + static_cast<std::ptrdiff_t>(count));
}

void TVertexBuffer::AddTriangle(std::span<const TTexCoords, 3> coords, std::span<const T3DPoint, 3> positions,
                                std::span<const uint32_t, 3> colors, int32_t textureCount) {
  if (!ScreenReady(this) || fCapacity <= 0) return;
  textureCount = std::min({textureCount, TextureCount(), kMaxTextures});
  // A full batch is drawn first, with any number of textures, so no
  // triangle is written past the vertex array.
  if (fTriangleCount >= fBatchLimit || fTriangleCount >= fCapacity) {
    std::vector<TCustomTexture*> bound = fTextures;
    Flush();
    BindTextures(bound);
  }
  if (fVertices.size() < static_cast<std::size_t>(fCapacity) * 3) fVertices.resize(static_cast<std::size_t>(fCapacity) * 3);
  for (std::size_t k = 0; k < 3; ++k) {
    T3DVertex& vertex = fVertices[static_cast<std::size_t>(fTriangleCount) * 3 + k];
    std::memset(&vertex, 0, sizeof vertex);
    vertex.X = positions[k].X;
    vertex.Y = positions[k].Y;
    vertex.Z = positions[k].Z;
    vertex.Color = colors[k];
    if (textureCount <= 0) {
      vertex.Tex[0] = {positions[k].X, positions[k].Y};
    } else {
      for (int32_t i = 0; i < textureCount; ++i) {
        TFloatPoint t = coords[k][static_cast<std::size_t>(i)];
        fTextures[static_cast<std::size_t>(i)]->SetVertexTexCoord(vertex, i, t.X, t.Y);
      }
    }
  }
  ++fTriangleCount;
}

void TVertexBuffer::Flush() {
  if (!fVertexList || !ScreenReady(this) || fTriangleCount <= 0) {
    EmptyBatch();
    return;
  }
  T3DScreen* screen = Screen();
  T3DRenderer* renderer = screen->Renderer();
  int32_t vertexCount = 3 * fTriangleCount;
  fVertexList->Write(0, std::span<const T3DVertex>(fVertices.data(), static_cast<std::size_t>(vertexCount)), 0,
                     vertexCount);
  fVertexList->SetRange(0, fTriangleCount, 3);
  std::vector<T3DTexture*> device;
  bool anyPremultiplied = false;
  for (TCustomTexture* texture : fTextures) {
    T3DTexture* t = texture->GetDeviceTexture();
    if (!t) continue;  // tried again on the next use
    anyPremultiplied = anyPremultiplied || t->Premultiplied();
    t->SetAddressMode(1, 1);
    t->SetFilter(texture->PointSampling() ? 0 : 1);
    t->SetMipFilter(texture->Mipmapped());
    t->SetLodBias(static_cast<float>(texture->LodBias()));
    device.push_back(t);
  }
  // Making the device textures may have lost the device.
  if (screen->IsReady() && fVertexList) {
    uint8_t mode;
    if (!fTextures.empty())
      mode = (anyPremultiplied || fForcedFullMode) ? T3DScreen::kModeFull
             : fTextures.size() == 1               ? T3DScreen::kModeAlpha
                                                   : T3DScreen::kModeTextured;
    else
      mode = T3DScreen::kModeColor;
    TShader* shader = screen->GetShader(mode, device);
    fLastMode = mode;
    screen->CountOperation();
    renderer->DrawPrimitives(device, fVertexList.Get(), shader ? shader->DeviceShader() : nullptr);
  }
  EmptyBatch();
}

// --- TShader ---

TShader::TShader(T3DScreen* screen, std::string source, uint8_t blendMode, int32_t kind)
    : T3DObject(screen), fSource(std::move(source)), fBlendMode(blendMode), fKind(kind) {}

void TShader::ReleaseDeviceObject() { fDeviceShader.Reset(); }

TDrawOperator* TShader::DeviceShader() {
  fUsed = true;
  if (!fDeviceShader) Compile();
  return fDeviceShader.Get();
}

void TShader::Compile() {
  if (!ScreenReady(this)) return;
  fDeviceShader.Reset();
  fDeviceShader = Screen()->Renderer()->CreateShader(fSource, fBlendMode, fKind);
}

// --- The built-in shaders ---

int32_t BuiltInShaderIndex(uint8_t mode, bool premultiplied) noexcept {
  switch (mode) {
    case T3DScreen::kModeFull:
      return premultiplied ? 4 : 0;
    case T3DScreen::kModeAlpha:
      return premultiplied ? 5 : 1;
    case T3DScreen::kModeTextured:
      return premultiplied ? 6 : 2;
    case T3DScreen::kModeColor:
      return 3;
    default:
      return -1;
  }
}

std::string_view BuiltInShaderSource(int32_t index) noexcept {
  static constexpr std::string_view kNames[7] = {"ScreenFull",       "ScreenAlpha",      "ScreenTextured",
                                                 "ScreenColor",      "ScreenFullPremul", "ScreenAlphaPremul",
                                                 "ScreenTexturedPremul"};
  return index >= 0 && index < 7 ? ShaderSource(kNames[index]) : std::string_view{};
}

TShader* T3DScreen::GetShader(uint8_t mode, std::span<T3DTexture* const> textures) {
  bool premultiplied = !textures.empty() && textures[0] && textures[0]->Premultiplied();
  int32_t index = BuiltInShaderIndex(mode, premultiplied);
  if (index < 0) return nullptr;
  TRef<TShader>& slot = fShaders[static_cast<std::size_t>(index)];
  if (!slot) slot = MakeRef<TShader>(this, std::string(BuiltInShaderSource(index)), index >= 4 ? 1 : 0, 1);
  if (TDrawOperator* device = slot->DeviceShader()) device->SetDrawingMode(mode);
  return slot.Get();
}

}  // namespace tamrel
