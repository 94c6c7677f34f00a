// Shared pieces of the effect-program tests: expected pixels from unit
// colours, and an identity colour cube.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gpu/device/Device3D.h"
#include "imaging/dib/FastDIB.h"

namespace tamrel::screen_test {

// Channels in 0..1 as one 8-bit ARGB pixel, rounded half to even.
inline uint32_t Argb(double r, double g, double b, double a) {
  auto byte = [](double v) { return static_cast<uint32_t>(std::nearbyint(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// A 32 x 32 x 32 cube that gives back the colour it is looked up with: the
// programs read it at (r, 1 - g, 1 - b) scaled onto the texel centres.
// Bound by hand, the cube samples with its own settings: linear between
// texels. Nil when the renderer cannot make it.
inline TRef<T3DTexture> IdentityCube(T3DRenderer* renderer) {
  constexpr int32_t n = 32;
  TRef<T3DTexture> cube = renderer->CreateVolumeTexture(n, n, n);
  auto* surface = cube ? dynamic_cast<TVolumeSurface*>(cube->GetSurface(0)) : nullptr;
  if (!surface) return nullptr;
  TRef<TBitmap> box = surface->LockBox(0, 0, 0, n, n, n);
  auto* rows = static_cast<TDibBitmap*>(box.Get());
  for (int32_t z = 0; z < n; ++z)
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) {
        uint32_t c = Argb(x / 31.0, 1 - y / 31.0, 1 - z / 31.0, 1);
        std::memcpy(rows->Row(z * n + y) + 4 * x, &c, 4);
      }
  cube->SetFilter(1);
  return surface->UnlockBox(std::move(box)) ? cube : nullptr;
}

}  // namespace tamrel::screen_test
