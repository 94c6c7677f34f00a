// The render-target pool: equally sized, equally formatted render-target
// textures that effects, filters and the YUV conversion take for a pass and
// hand back, so that a frame's intermediate targets are made once and
// reused. Sizes are powers of two, so a small change of the frame size keeps
// the pooled targets. A pool is used on its screen's drawing thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/screen/DeviceObjects.h"

namespace tamrel {

class TRenderTargetManager;

class TRenderTargetTexture : public TCustomTexture {
 public:
  // Kind 6 when deep (four 16-bit float channels), else 3 for premultiplied
  // with the second kind, 2 for premultiplied, 1 otherwise. Its content
  // counts as valid from the start: render targets are drawn, never loaded.
  TRenderTargetTexture(T3DScreen* screen, TPoint size, bool premultiplied, bool deepColor, bool secondKind);
  // A straight-alpha target of the kind (TCustomTexture's kinds of render
  // targets), e.g. kFloatTargetKind.
  TRenderTargetTexture(T3DScreen* screen, TPoint size, uint8_t kind);
  static uint8_t KindFor(bool premultiplied, bool deepColor, bool secondKind) noexcept;

  // With a pool, the last reference going hands the target back to it
  // (device texture kept) instead of destroying it.
  void Cleanup() override;
  void LoadContent(TBitmap*) override {}

  // The pool that handed the target out; nil when free or made outside a pool.
  TRenderTargetManager* Pool() const noexcept { return fPool; }

 private:
  friend class TRenderTargetManager;
  TRenderTargetManager* fPool = nullptr;
};

class TRenderTargetManager : public TRefObject {
 public:
  TRenderTargetManager(bool premultiplied, bool deepColor, bool secondKind) noexcept
      : fPremultiplied(premultiplied), fDeepColor(deepColor), fSecondKind(secondKind) {}
  // Frees the free targets and cuts the link of those still handed out, so
  // their later clean-up destroys them instead of returning them here.
  void Cleanup() override;

  // Rounds each side up to a power of two; a different size frees the pool.
  void SetSize(int32_t width, int32_t height);
  // The last target given back, or a new one of the pool's size; its device
  // texture is made at once (it may still be nil when the device cannot).
  TRef<TRenderTargetTexture> Acquire(T3DScreen* screen);
  // Takes over the caller's reference. Nil is ignored; a target whose size
  // is no longer the pool's is freed instead of pooled.
  void Release(TRenderTargetTexture* target);
  void Release(TRef<TRenderTargetTexture> target) { Release(target.Detach()); }
  // Frees every free target.
  void Clear();

  TPoint Size() const noexcept { return fSize; }
  int32_t FreeCount() const noexcept { return static_cast<int32_t>(fFree.size()); }
  int32_t InUseCount() const noexcept { return static_cast<int32_t>(fInUse.size()); }
  bool Premultiplied() const noexcept { return fPremultiplied; }
  bool DeepColor() const noexcept { return fDeepColor; }
  bool SecondKind() const noexcept { return fSecondKind; }

  // The smallest power of two >= n (1 for n <= 1).
  static int32_t NextPowerOfTwo(int32_t n) noexcept;

 private:
  friend class TRenderTargetTexture;
  bool Fits(const TRenderTargetTexture* target) const noexcept;
  void Forget(TRenderTargetTexture* target) noexcept;

  std::vector<TRenderTargetTexture*> fFree;   // one reference each
  std::vector<TRenderTargetTexture*> fInUse;  // handed out, not held
  TPoint fSize{0, 0};
  bool fPremultiplied;
  bool fDeepColor;
  bool fSecondKind;
};

}  // namespace tamrel
