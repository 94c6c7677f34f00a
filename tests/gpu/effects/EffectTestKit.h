// Shared helpers of the effect-program tests: expected pixels from unit
// colours, an identity colour cube, and a frame drawn through a program.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/dib/FastDIB.h"
#include "tests/gpu/screen/OffscreenScreenFixture.h"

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

// One constant register of a program and its values.
struct TConst {
  int32_t Register;
  std::vector<float> Values;
};

// Each constant must be taken.
inline void SetProgramConstants(T3DRenderer* renderer, const std::vector<TConst>& constants) {
  for (const TConst& c : constants) {
    std::vector<uint32_t> bits;
    for (float v : c.Values) bits.push_back(std::bit_cast<uint32_t>(v));
    EXPECT_TRUE(renderer->SetShaderConstants(c.Register, bits, false));
  }
}

// Draws the whole size x size target through the program (copy of the
// result over transparent black) and reads it back. The textures take the
// first stages; the screen draws 1, 3 or 6 textures, so the stages after
// them (the colour cubes) are bound by hand. Each texture's source
// rectangle is the whole target unless rects says otherwise.
inline TRef<TSysBitmap> DrawThroughProgram(T3DScreen* screen, std::string_view source,
                                           const std::vector<TCustomTexture*>& textures,
                                           const std::vector<TConst>& constants, uint32_t vertexColor,
                                           const std::vector<T3DTexture*>& laterStages, int32_t size,
                                           std::vector<TFloatRect> rects = {}) {
  screen->BeginDraw();
  EXPECT_TRUE(screen->IsReady());
  screen->Clear(0, false);
  T3DRenderer* renderer = screen->Renderer();
  TRef<TDrawOperator> program = renderer->CreateShader(std::string(source), 2, 0);
  renderer->SetShader(program.Get());
  for (std::size_t i = 0; i < laterStages.size(); ++i)
    EXPECT_TRUE(renderer->SetTexture(static_cast<int32_t>(textures.size() + i), laterStages[i]));
  SetProgramConstants(renderer, constants);
  const auto extent = static_cast<float>(size);
  if (rects.empty()) rects.assign(textures.size(), TFloatRect{0, 0, extent, extent});
  screen->DrawTexturedQuad(textures, rects, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                           {vertexColor, vertexColor, vertexColor, vertexColor});
  renderer->SetShader(nullptr);
  return EndFrameAndReadBack(screen, size, size);
}

}  // namespace tamrel::screen_test
