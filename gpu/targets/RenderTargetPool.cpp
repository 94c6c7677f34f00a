#include "gpu/targets/RenderTargetPool.h"

#include <algorithm>

namespace tamrel {

// --- TRenderTargetTexture ---

uint8_t TRenderTargetTexture::KindFor(bool premultiplied, bool deepColor, bool secondKind) noexcept {
  if (deepColor) return 6;
  if (premultiplied) return secondKind ? 3 : 2;
  return 1;
}

TRenderTargetTexture::TRenderTargetTexture(T3DScreen* screen, TPoint size, bool premultiplied, bool deepColor,
                                           bool secondKind)
    : TRenderTargetTexture(screen, size, KindFor(premultiplied, deepColor, secondKind)) {
  SetPremultiplied(premultiplied);
}

TRenderTargetTexture::TRenderTargetTexture(T3DScreen* screen, TPoint size, uint8_t kind) : TCustomTexture(screen) {
  SetSize(size.X, size.Y);
  SetKind(kind);
  SetContentValid(true);
}

void TRenderTargetTexture::Cleanup() {
  if (TRenderTargetManager* pool = fPool) {
    if (pool->Fits(this)) {
      // Resurrected: the pool's free list takes the reference added here.
      TRefObject::AddReference(this);
      pool->Release(this);
      return;
    }
    pool->Forget(this);
    fPool = nullptr;
  }
  TCustomTexture::Cleanup();
}

// --- TRenderTargetManager ---

int32_t TRenderTargetManager::NextPowerOfTwo(int32_t n) noexcept {
  int32_t p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

void TRenderTargetManager::Cleanup() {
  Clear();
  for (TRenderTargetTexture* target : fInUse) target->fPool = nullptr;
  fInUse.clear();
  TRefObject::Cleanup();
}

void TRenderTargetManager::SetSize(int32_t width, int32_t height) {
  TPoint size{NextPowerOfTwo(width), NextPowerOfTwo(height)};
  if (size.X == fSize.X && size.Y == fSize.Y) return;
  Clear();
  fSize = size;
}

TRef<TRenderTargetTexture> TRenderTargetManager::Acquire(T3DScreen* screen) {
  TRef<TRenderTargetTexture> target;
  if (!fFree.empty()) {
    target = TRef<TRenderTargetTexture>::Adopt(fFree.back());
    fFree.pop_back();
  } else {
    target = MakeRef<TRenderTargetTexture>(screen, fSize, fPremultiplied, fDeepColor, fSecondKind);
  }
  target->fPool = this;
  fInUse.push_back(target.Get());
  target->GetDeviceTexture();
  return target;
}

void TRenderTargetManager::Forget(TRenderTargetTexture* target) noexcept {
  auto found = std::find(fInUse.begin(), fInUse.end(), target);
  if (found != fInUse.end()) fInUse.erase(found);
}

bool TRenderTargetManager::Fits(const TRenderTargetTexture* target) const noexcept {
  return target->Size().X == fSize.X && target->Size().Y == fSize.Y;
}

void TRenderTargetManager::Release(TRenderTargetTexture* target) {
  if (!target) return;
  Forget(target);
  target->fPool = nullptr;
  if (!Fits(target)) {
    // Made for an earlier size: handing it out again would give a client a
    // target of the wrong size.
    TRefObject::Free(target);
    return;
  }
  fFree.push_back(target);
}

void TRenderTargetManager::Clear() {
  std::vector<TRenderTargetTexture*> free = std::move(fFree);
  fFree.clear();
  for (TRenderTargetTexture* target : free) TRefObject::Free(target);
}

}  // namespace tamrel
