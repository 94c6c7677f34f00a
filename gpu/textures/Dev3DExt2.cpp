#include "gpu/textures/Dev3DExt2.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/base/kpTime.h"
#include "core/log/kpLog.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/TileBitmap.h"
#include "imaging/loaders/kpLoadCallBack.h"

namespace tamrel {

std::atomic<uint32_t> TileAgeLimit{0};

namespace {

// The nine tile sizes, in the order the managers are made and preferred.
constexpr TPoint kTileSizes[] = {{512, 512}, {512, 256}, {256, 512}, {256, 256}, {256, 128},
                                 {128, 256}, {256, 64},  {64, 256},  {64, 64}};

T3DPoint OnBasis(const T3DBasis& basis, float u, float v) noexcept {
  return {basis.Origin.X + basis.AxisX.X * u + basis.AxisY.X * v,
          basis.Origin.Y + basis.AxisX.Y * u + basis.AxisY.Y * v,
          basis.Origin.Z + basis.AxisX.Z * u + basis.AxisY.Z * v};
}

T3DScreen* ScreenOf(TTileManager* manager) noexcept {
  return manager && manager->Owner() ? manager->Owner()->Screen() : nullptr;
}

// Copies pixel `from` over the run [first, last) of one row.
void RepeatPixel(uint8_t* row, int32_t bpp, int32_t from, int32_t first, int32_t last) {
  const uint8_t* pixel = row + static_cast<std::size_t>(from) * bpp;
  for (int32_t x = first; x < last; ++x) std::memcpy(row + static_cast<std::size_t>(x) * bpp, pixel, bpp);
}

}  // namespace

// --- TTextureTile ---

TTextureTile::TTextureTile(TTileManager* manager, TPoint tileSize)
    : TCustomTexture(ScreenOf(manager)),
      fManager(manager),
      fManagerLock(TRef<TCriticalSection>::Share(manager ? manager->Lock() : nullptr)) {
  SetSize(tileSize.X, tileSize.Y);
}

void TTextureTile::Cleanup() {
  TCustomTexture::Cleanup();
  fManagerLock.Reset();
}

void TTextureTile::Release() {
  TRef<TTextureTile> dropped;
  {
    TRef<TCriticalSection> lock = fManagerLock;
    if (lock) lock->Enter();
    fOwner = nullptr;
    fDirty = true;
    fCommitted = false;
    // A tile whose manager is gone has nowhere to wait: it goes now.
    dropped = fManager ? fManager->ReleaseTile(this) : TRef<TTextureTile>::Adopt(this);
    if (lock) lock->Leave();
  }
  // Freed outside the manager's lock.
  dropped.Reset();
}

void TTextureTile::RestoreContent() {
  // While the tiles are allocated the texture is made without its pixels;
  // the first Prepare fills it.
  if (fAllocating) return;
  TCustomTexture::RestoreContent();
}

void TTextureTile::LoadContent(TBitmap* level0) {
  if (!PreloadCallBack(this)) return;  // stays dirty
  auto* surface = dynamic_cast<TSysBitmap*>(level0);
  TBitmap* source = fOwner ? fOwner->Source() : nullptr;
  if (surface && source) surface->CopyRect({0, 0, fUsedSize.X, fUsedSize.Y}, source, fOrigin);
  if (!PreloadCallBack(this)) return;

  // The part of the tile that the source covers, in tile texels; the rest
  // of the surface repeats its edges, so filtering and mip levels at the
  // picture's edge see the edge pixels and not stale texels.
  TRect inside;
  if (surface && source &&
      IntersectRect(inside, {fOrigin.X, fOrigin.Y, fOrigin.X + fUsedSize.X, fOrigin.Y + fUsedSize.Y},
                    source->Bounds())) {
    const TRect r{inside.Left - fOrigin.X, inside.Top - fOrigin.Y, inside.Right - fOrigin.X, inside.Bottom - fOrigin.Y};
    const int32_t width = surface->Width(), height = surface->Height(), bpp = surface->BytesPerPixel();
    const int32_t right = std::min(r.Right, width), bottom = std::min(r.Bottom, height);
    if (r.Left < right && r.Top < bottom) {
      const float step = 1.0f / static_cast<float>(height);
      float fraction = 0.0f;
      bool stopped = false;
      for (int32_t y = r.Top; y < bottom; ++y, fraction += step) {
        if (!DoBitmapProgress(surface, fraction)) {
          stopped = true;
          break;
        }
        uint8_t* row = surface->Row(y);
        RepeatPixel(row, bpp, r.Left, 0, r.Left);
        RepeatPixel(row, bpp, right - 1, right, width);
      }
      if (!stopped) {
        const auto rowBytes = static_cast<std::size_t>(width) * bpp;
        for (int32_t y = 0; y < r.Top; ++y) std::memcpy(surface->Row(y), surface->Row(r.Top), rowBytes);
        for (int32_t y = bottom; y < height; ++y) std::memcpy(surface->Row(y), surface->Row(bottom - 1), rowBytes);
      }
    }
  }
  fDirty = false;
  fCommitted = false;
}

void TTextureTile::GetInfo() {
  T3DTexture* texture = GetDeviceTexture();
  if (texture && fDirty) {
    SetContentValid(false);
    GetDeviceTexture();
  }
  if (!fCommitted) {
    TCustomTexture::GetInfo();
    // Paces the uploads when many tiles are preloaded at once.
    PauseMs(1);
    fCommitted = true;
    PreloadCallBack(this);
  }
}

void TTextureTile::FollowMipmaps(bool mipmapped, bool chain) {
  SetMipmapped(mipmapped);
  SetMipChain(chain);
  T3DTexture* texture = DeviceTexture();
  if (!texture) return;
  const bool wanted = mipmapped && chain, made = texture->GetLevelCount() > 1;
  if (wanted ? !made : made && fDirty) ReleaseDeviceObject();
}

uint32_t TTextureTile::VertexColor() const noexcept {
  uint32_t alpha = uint32_t{Opacity()} << 24;
  if (!fOwner || !fOwner->Tinted()) return alpha | 0x00FFFFFFu;
  std::array<uint8_t, 3> tint = fOwner->Tint();  // blue, green, red
  return alpha | (uint32_t{tint[2]} << 16) | (uint32_t{tint[1]} << 8) | tint[0];
}

bool TTextureTile::ReadyToDraw() noexcept {
  if (Opacity() == 0 || !fOwner || !Screen() || !Screen()->IsReady()) return false;
  SetPointSampling(fOwner->PointSampling());
  return true;
}

void TTextureTile::DrawQuad(const T3DBasis& basis, TFloatPoint p, const TRect& clip) {
  if (!ReadyToDraw()) return;
  TVertexBuffer* buffer = Screen()->QuadBuffer();
  if (!buffer) return;
  TCustomTexture* textures[1] = {this};
  buffer->BindTextures(textures);
  const auto l = static_cast<float>(clip.Left), t = static_cast<float>(clip.Top);
  const auto r = static_cast<float>(clip.Right), b = static_cast<float>(clip.Bottom);
  const T3DPoint leftBottom = OnBasis(basis, l - p.X, b - p.Y), leftTop = OnBasis(basis, l - p.X, t - p.Y);
  const T3DPoint rightBottom = OnBasis(basis, r - p.X, b - p.Y), rightTop = OnBasis(basis, r - p.X, t - p.Y);
  TVertexBuffer::TTexCoords lb{}, lt{}, rb{}, rt{};
  lb[0] = {l, b}, lt[0] = {l, t}, rb[0] = {r, b}, rt[0] = {r, t};
  const uint32_t color = VertexColor();
  const std::array<uint32_t, 3> colors{color, color, color};
  buffer->SetForcedFullMode(fOwner->Tinted());
  buffer->AddTriangle(std::array{lb, lt, rb}, std::array{leftBottom, leftTop, rightBottom}, colors, 1);
  buffer->AddTriangle(std::array{rb, lt, rt}, std::array{rightBottom, leftTop, rightTop}, colors, 1);
  buffer->Flush();
  buffer->SetForcedFullMode(false);
  fCommitted = true;
}

void TTextureTile::DrawWithEdges(const T3DBasis& basis, uint32_t edgeFlags, TFloatPoint p, TFloatPoint centre,
                                 float distance, const TRect& clip) {
  if (!ReadyToDraw()) return;
  TQuadMesh mesh;
  Screen()->BuildQuadMesh(mesh, basis, edgeFlags, p, centre, distance,
                          {static_cast<float>(clip.Left), static_cast<float>(clip.Top)},
                          {static_cast<float>(clip.Right), static_cast<float>(clip.Bottom)});
  // The fringe samples the tile's own pixels, never its border.
  const auto maxX = static_cast<float>(fUsedSize.X - 1), maxY = static_cast<float>(fUsedSize.Y - 1);
  for (TFloatPoint& c : mesh.TexCoords) {
    c.X = std::max(std::min(c.X, maxX), 1.0f);
    c.Y = std::max(std::min(c.Y, maxY), 1.0f);
  }
  const uint32_t color = VertexColor();
  TCustomTexture* textures[1] = {this};
  Screen()->DrawMesh(textures, mesh, {color, color, color, color}, edgeFlags);
  fCommitted = true;
}

// --- TTileManager ---

TTileManager::TTileManager(TTextureManager6* owner, int32_t tileWidth, int32_t tileHeight)
    : fLock(MakeRef<TCriticalSection>()), fOwner(owner), fTileWidth(tileWidth), fTileHeight(tileHeight) {}

void TTileManager::Cleanup() {
  std::vector<TRef<TTextureTile>> free;
  std::vector<TTextureTile*> all;
  if (fLock) {
    TCriticalSectionGuard guard(fLock.Get());
    // Tiles still in use survive; their texture frees them on release.
    for (TTextureTile* tile : fAllTiles) tile->fManager = nullptr;
    free.swap(fFreeTiles);
    all.swap(fAllTiles);
  }
  fLock.Reset();
  all.clear();
  free.clear();
  TRefObject::Cleanup();
}

uint32_t TTileManager::CurrentFrame() const noexcept {
  T3DScreen* screen = fOwner ? fOwner->Screen() : nullptr;
  return screen ? static_cast<uint32_t>(screen->FrameCounter()) : 0;
}

TRef<TTextureTile> TTileManager::AllocTile(int32_t width, int32_t height) {
  TCriticalSectionGuard guard(fLock.Get());
  TRef<TTextureTile> tile;
  const int64_t now = CurrentFrame(), limit = TileAgeLimit.load();
  // The newest tile old enough: the GPU has finished every frame that
  // could still read it.
  for (std::size_t i = fFreeTiles.size(); i-- > 0;) {
    if (now - int64_t{fFreeTiles[i]->fReleaseFrame} >= limit) {
      tile = std::move(fFreeTiles[i]);
      fFreeTiles.erase(fFreeTiles.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (!tile) {
    tile = MakeRef<TTextureTile>(this, TPoint{fTileWidth, fTileHeight});
    fAllTiles.push_back(tile.Get());
  }
  tile->fUsedSize = {std::min(width, fTileWidth), std::min(height, fTileHeight)};
  return tile;
}

TRef<TTextureTile> TTileManager::ReleaseTile(TTextureTile* tile) {
  if (!tile) return nullptr;
  TCriticalSectionGuard guard(fLock.Get());
  tile->fReleaseFrame = CurrentFrame();
  fFreeTiles.push_back(TRef<TTextureTile>::Adopt(tile));
  if (static_cast<int32_t>(fFreeTiles.size()) <= kMaxFreeTiles) return nullptr;
  TRef<TTextureTile> oldest = std::move(fFreeTiles.front());
  fFreeTiles.erase(fFreeTiles.begin());
  std::erase(fAllTiles, oldest.Get());
  oldest->fManager = nullptr;
  return oldest;
}

int32_t TTileManager::FreeCount() const {
  if (!fLock) return 0;
  TCriticalSectionGuard guard(fLock.Get());
  return static_cast<int32_t>(fFreeTiles.size());
}

int32_t TTileManager::TileCount() const {
  if (!fLock) return 0;
  TCriticalSectionGuard guard(fLock.Get());
  return static_cast<int32_t>(fAllTiles.size());
}

// --- TTextureManager6 ---

TTextureManager6::TTextureManager6(T3DScreen* screen) : fLock(MakeRef<TCriticalSection>()) {
  if (screen) fScreenLink = MakeRef<TScreenEvent>(screen);
  for (TPoint size : kTileSizes) fTileManagers[static_cast<std::size_t>(fCount++)] = MakeRef<TTileManager>(this, size.X, size.Y);
}

void TTextureManager6::Cleanup() {
  if (fAllocating.load() > 0) ConsoleWriteLine(u"!!!!!!!!!! TTextureManager6 Dispose due AllocTiles");
  std::vector<TMultiTexture6*> textures;
  std::array<TRef<TTileManager>, kSlots> managers;
  if (fLock) {
    TCriticalSectionGuard guard(fLock.Get());
    for (TMultiTexture6* texture : fTextures) texture->ManagerGone();
    textures.swap(fTextures);
    for (std::size_t i = 0; i < managers.size(); ++i) {
      if (fTileManagers[i]) fTileManagers[i]->fOwner = nullptr;
      managers[i] = std::move(fTileManagers[i]);
    }
    fCount = 0;
  }
  textures.clear();
  for (TRef<TTileManager>& manager : managers) manager.Reset();
  fScreenLink.Reset();
  fLock.Reset();
  TRefObject::Cleanup();
}

T3DScreen* TTextureManager6::Screen() const noexcept { return fScreenLink ? fScreenLink->Owner() : nullptr; }

TTileManager* TTextureManager6::TileManagerAt(int32_t index) const noexcept {
  return index >= 0 && index < fCount ? fTileManagers[static_cast<std::size_t>(index)].Get() : nullptr;
}

TTileManager* TTextureManager6::FindTileManager(int32_t width, int32_t height) const noexcept {
  TTileManager* best = nullptr;
  int64_t bestCoverage = 0, bestWaste = 0;
  for (int32_t i = 0; i < fCount; ++i) {
    TTileManager* m = fTileManagers[static_cast<std::size_t>(i)].Get();
    if (!m) continue;
    const int64_t coverage = int64_t{std::min(width, m->TileWidth())} * std::min(height, m->TileHeight());
    const int64_t waste = int64_t{m->TileWidth()} * m->TileHeight() - coverage;
    if (coverage <= 0) continue;
    if (!best || coverage > bestCoverage || (coverage == bestCoverage && waste < bestWaste)) {
      best = m;
      bestCoverage = coverage;
      bestWaste = waste;
    }
  }
  return best;
}

int32_t TTextureManager6::TextureCount() const {
  TCriticalSectionGuard guard(fLock.Get());
  return static_cast<int32_t>(fTextures.size());
}

TMultiTexture6* TTextureManager6::TextureAt(int32_t index) const {
  TCriticalSectionGuard guard(fLock.Get());
  return index >= 0 && static_cast<std::size_t>(index) < fTextures.size() ? fTextures[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

// --- TMultiTexture6 ---

TMultiTexture6::TMultiTexture6(TTextureManager6* manager) : fManager(manager), fLock(MakeRef<TCriticalSection>()) {
  if (!manager) return;
  fManagerLock = TRef<TCriticalSection>::Share(manager->Lock());
  TCriticalSectionGuard guard(fManagerLock.Get());
  fIndex = static_cast<int32_t>(manager->fTextures.size());
  manager->fTextures.push_back(this);
}

void TMultiTexture6::Cleanup() {
  ReleaseTiles();
  fSource.Reset();
  if (fManagerLock) {
    TCriticalSectionGuard guard(fManagerLock.Get());
    if (fManager) {
      // Swap-removal: the last texture takes the freed slot.
      auto& list = fManager->fTextures;
      auto slot = static_cast<std::size_t>(fIndex);
      if (fIndex < 0 || slot >= list.size() || list[slot] != this) {
        auto found = std::find(list.begin(), list.end(), this);
        slot = static_cast<std::size_t>(found - list.begin());
      }
      if (slot < list.size()) {
        TMultiTexture6* last = list.back();
        list[slot] = last;
        last->fIndex = static_cast<int32_t>(slot);
        list.pop_back();
      }
      fManager = nullptr;
    }
  }
  fManagerLock.Reset();
  fLock.Reset();
  TRefObject::Cleanup();
}

void TMultiTexture6::ReleaseTiles() {
  std::vector<TRef<TTextureTile>> tiles;
  if (fLock) {
    TCriticalSectionGuard guard(fLock.Get());
    tiles.swap(fTiles);
  }
  for (TRef<TTextureTile>& tile : tiles) tile.Detach()->Release();
}

void TMultiTexture6::SetSource(TBitmap* bitmap, bool ownsSource, const TRect& sourceRect, int32_t columns,
                               int32_t rows, bool premultiplied, bool useTileBitmap) {
  // The wrapper always holds a reference, so a source the caller drops
  // early cannot leave the tiles reading freed rows.
  TRef<TBitmap> held = ownsSource ? TRef<TBitmap>::Adopt(bitmap) : TRef<TBitmap>::Share(bitmap);
  ReleaseTiles();
  fSource.Reset();
  fSourceRect = sourceRect;
  fPremultiplied = premultiplied;
  if (!held) return;
  if (useTileBitmap) {
    fSource = MakeRef<TTileBitmap>(held.Get(), columns, rows, true);
    held.Detach();
    return;
  }
  TRef<TSysBitmap> rowsView;
  if (auto* sys = dynamic_cast<TSysBitmap*>(held.Get())) {
    rowsView = TRef<TSysBitmap>::Share(sys);
  } else if (auto* direct = dynamic_cast<TDirectBitmap*>(held.Get())) {
    rowsView = MakeRef<TSysDirectWrapper>(direct, true);
    held.Detach();  // the wrapper took it
  } else {
    // A class without row addresses: one copy in a system bitmap.
    rowsView = NewSysBitmap(held->Width(), held->Height(), held->PixelFormat());
    if (!rowsView) return;
    rowsView->CopyFromBitmap(held.Get());
  }
  fSource = MakeRef<TCropBitmap>(sourceRect, rowsView.Get(), true);
  rowsView.Detach();  // the crop took it
}

void TMultiTexture6::AllocTiles() {
  TCriticalSectionGuard guard(fLock.Get());
  if (!fTiles.empty() || !fSource) return;
  TTextureManager6* manager;
  {
    if (!fManagerLock) return;
    TCriticalSectionGuard managerGuard(fManagerLock.Get());
    manager = fManager;
    if (!manager) return;
    manager->fAllocating.fetch_add(1);
  }
  CoverStep(0, 0, fSource->Width(), fSource->Height());
  // Device textures are made now, filled by the first Prepare.
  for (TRef<TTextureTile>& tile : fTiles) {
    tile->fAllocating = true;
    tile->SetContentValid(true);
    tile->GetDeviceTexture();
    tile->SetContentValid(false);
    tile->fAllocating = false;
  }
  TCriticalSectionGuard managerGuard(fManagerLock.Get());
  if (fManager)
    fManager->fAllocating.fetch_sub(1);
  else
    ConsoleWriteLine(u"!!!!!!!!!! fTexMan removed due AllocTiles");
}

void TMultiTexture6::CoverStep(int32_t x, int32_t y, int32_t w, int32_t h) {
  while (h > 0 && w > 0) {
    TRef<TTileManager> m;
    {
      TCriticalSectionGuard managerGuard(fManagerLock.Get());
      if (!fManager) return;
      m = TRef<TTileManager>::Share(fManager->FindTileManager(w + 2, h + 2));
    }
    if (!m || !m->Owner()) return;
    TRef<TTextureTile> tile = m->AllocTile(w + 2, h + 2);
    if (!tile) return;
    tile->FollowMipmaps(fMipmaps, fMipChain);
    tile->SetPremultiplied(fPremultiplied);
    tile->fOwner = this;
    tile->fOrigin = {x - 1, y - 1};
    const TPoint used = tile->fUsedSize;
    fTiles.push_back(std::move(tile));
    // Each tile adds (used - 2) pixels each way; its border repeats the
    // neighbours'.
    if (used.X - 2 < w) CoverStep(x + used.X - 2, y, w - (used.X - 2), used.Y - 2);
    y += used.Y - 2;
    h -= used.Y - 2;
  }
}

void TMultiTexture6::Prepare() {
  TCriticalSectionGuard guard(fLock.Get());
  if (fTiles.empty()) AllocTiles();
  for (TRef<TTextureTile>& tile : fTiles) {
    tile->FollowMipmaps(fMipmaps, fMipChain);
    tile->SetLodBias(fLodBias);
    tile->SetPremultiplied(fPremultiplied);
    if (tile->fDirty) {
      tile->SetContentValid(false);
      tile->GetDeviceTexture();
    }
  }
}

void TMultiTexture6::Preload() {
  TCriticalSectionGuard guard(fLock.Get());
  if (fTiles.empty()) AllocTiles();
  for (TRef<TTextureTile>& tile : fTiles) {
    tile->FollowMipmaps(fMipmaps, fMipChain);
    tile->SetPremultiplied(fPremultiplied);
    tile->GetInfo();
  }
}

void TMultiTexture6::PrepareWithOpacity() {
  Prepare();
  TCriticalSectionGuard guard(fLock.Get());
  for (TRef<TTextureTile>& tile : fTiles) tile->SetOpacity(fOpacity);
}

void TMultiTexture6::Draw(const T3DBasis& basis, TFloatPoint position, TFloatPoint centre, float distance,
                          const TRect& source) {
  if (fOpacity == 0) return;
  Prepare();
  TCriticalSectionGuard guard(fLock.Get());
  for (TRef<TTextureTile>& tile : fTiles) {
    tile->SetOpacity(fOpacity);
    const TPoint o = tile->fOrigin, used = tile->fUsedSize;
    const TRect local{source.Left - o.X, source.Top - o.Y, source.Right - o.X, source.Bottom - o.Y};
    TRect clip;
    if (!IntersectRect(clip, {1, 1, used.X - 1, used.Y - 1}, local)) continue;
    uint32_t flags = 0;
    // An edge of the source inside this tile is an outer edge of the
    // picture; seams between tiles are never smoothed.
    if (fSmoothEdges && !fPointSampling) {
      if (local.Left >= 1) flags |= kEdgeLeft;
      if (local.Top >= 1) flags |= kEdgeTop;
      if (local.Right <= used.X - 1) flags |= kEdgeRight;
      if (local.Bottom <= used.Y - 1) flags |= kEdgeBottom;
    }
    const TFloatPoint p{position.X - static_cast<float>(o.X), position.Y - static_cast<float>(o.Y)};
    if (flags)
      tile->DrawWithEdges(basis, flags, p, centre, distance, clip);
    else
      tile->DrawQuad(basis, p, clip);
  }
}

void TMultiTexture6::DrawWhole(const T3DBasis& basis, TFloatPoint position, TFloatPoint centre, float distance) {
  Draw(basis, position, centre, distance, fSourceRect);
}

void TMultiTexture6::DrawMapped(TFloatPoint origin, TFloatPoint position, TFloatPoint centre, float distance,
                                TFlatVector axisX, TFlatVector axisY) {
  // The third axis points away from the eye (which sits at positive
  // depth): with rows growing downwards a picture seen from the front then
  // counts as back-facing for the soft-edge mesh, whose fringe so lies
  // outside the picture's edges. Pointing it at the eye would turn the
  // fringe inwards, over the picture, where it smooths nothing.
  T3DBasis basis;
  Init3DBasis(basis, {origin.X, origin.Y, 0}, {axisX.X, axisX.Y, 0}, {axisY.X, axisY.Y, 0},
              {0, 0, -(axisX.X * axisY.Y - axisX.Y * axisY.X)});
  DrawWhole(basis, position, centre, distance);
}

int32_t TMultiTexture6::TileCount() const {
  TCriticalSectionGuard guard(fLock.Get());
  return static_cast<int32_t>(fTiles.size());
}

TTextureTile* TMultiTexture6::TileAt(int32_t index) const {
  TCriticalSectionGuard guard(fLock.Get());
  return index >= 0 && static_cast<std::size_t>(index) < fTiles.size() ? fTiles[static_cast<std::size_t>(index)].Get()
                                                                       : nullptr;
}

void TMultiTexture6::SetTint(bool tinted, uint8_t red, uint8_t green, uint8_t blue) noexcept {
  fTinted = tinted;
  fTint = {blue, green, red};
}

}  // namespace tamrel
