#include "gpu/effects/BoxAntialiaser.h"

#include "gpu/screen/Screen3D.h"
#include "gpu/screen/ScreenDrawing.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

void TBoxAntiTexture::LoadContent(TBitmap* level0) {
  if (!fSource || !level0) return;
  static_cast<TSysBitmap*>(level0)->CopyRect({0, 0, fSource->Width(), fSource->Height()}, fSource, {0, 0});
}

TBoxAntialiaser::TBoxAntialiaser(T3DScreen* screen) : fScreen(screen) {
  fBitmap = NewSysBitmap(kTextureSize, kTextureSize, FormatA8r8g8b8);
  if (fBitmap) fBitmap->FillRect({0, 0, kTextureSize, kTextureSize}, 0xFFFFFFFFu);
  fTexture = MakeRef<TBoxAntiTexture>(screen);
  fTexture->SetSize(kTextureSize, kTextureSize);
  fTexture->SetSource(fBitmap.Get());
  fTexture->GetDeviceTexture();
}

void TBoxAntialiaser::Cleanup() {
  if (fTexture) fTexture->SetSource(nullptr);
  fTexture.Reset();
  fBitmap.Reset();
  TRefObject::Cleanup();
}

void TBoxAntialiaser::DrawBox(const std::array<uint32_t, 4>& colors, uint32_t edgeFlags, T3DPoint origin,
                              TFloatPoint centre, float distance, T3DVector axisX, T3DVector axisY) {
  if (!fTexture) return;
  // The texture's 256 texels span each axis.
  constexpr float kScale = 1.0f / kTextureSize;
  T3DVector x{axisX.X * kScale, axisX.Y * kScale, axisX.Z * kScale};
  T3DVector y{axisY.X * kScale, axisY.Y * kScale, axisY.Z * kScale};
  // The third axis points away from the eye, as for pictures: with rows
  // growing downwards that is Y x X, and the mesh's fringe then lies
  // outside the box's edges.
  T3DVector z = Cross3DVectors(y, x);
  T3DBasis basis{};
  Init3DBasis(basis, origin, x, y, z);
  TQuadMesh mesh;
  fScreen->BuildQuadMesh(mesh, basis, edgeFlags, {0, 0}, centre, distance, {0, 0},
                         {static_cast<float>(kTextureSize), static_cast<float>(kTextureSize)});
  TCustomTexture* textures[] = {fTexture.Get()};
  fScreen->DrawMesh(textures, mesh, colors, 15);
}

}  // namespace tamrel
