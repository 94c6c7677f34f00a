#include "gpu/screen/ScreenDrawing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/gpu/screen/ScreenDoubles.h"

namespace tamrel::screen_test {
namespace {

uint32_t White(int32_t, int32_t) { return 0xFFFFFFFFu; }

// The clip position of a client point after world, view and projection,
// divided by w: what the renderer's combined matrix gives.
std::array<double, 3> ToDevice(const TDrawTransforms& t, double x, double y, double z) {
  std::array<double, 4> p{x, y, z, 1};
  for (const TMatrix16* m : {&t.World, &t.View, &t.Projection}) {
    std::array<double, 4> q{};
    for (int j = 0; j < 4; ++j)
      q[static_cast<std::size_t>(j)] = p[0] * (*m)[static_cast<std::size_t>(j)] + p[1] * (*m)[static_cast<std::size_t>(4 + j)] +
                                       p[2] * (*m)[static_cast<std::size_t>(8 + j)] + p[3] * (*m)[static_cast<std::size_t>(12 + j)];
    p = q;
  }
  return {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
}

TEST(DrawState, TheDefaultFullHdStateHasScaleOneAndOriginZero) {
  TDrawState state;
  state.Viewport = {0, 0, 1920, 1080};
  state.ViewRect = {0, 0, 1920, 1080};
  state.ViewSize = {1920, 1080};
  TDrawStateValues v = DeriveDrawStateValues(state);
  EXPECT_EQ(v.ScaleX, 1.0);
  EXPECT_EQ(v.ScaleY, 1.0);
  EXPECT_EQ(v.ViewOriginX, 0.0);
  EXPECT_EQ(v.ViewOriginY, 0.0);
  EXPECT_DOUBLE_EQ(v.InvViewportWidth, 1.0 / 1920);

  TDrawTransforms t = BuildDrawTransforms(state, v, {0, 0});
  EXPECT_FLOAT_EQ(t.World[0], 2.0f / 1920);
  EXPECT_FLOAT_EQ(t.World[5], -2.0f / 1080);
  EXPECT_FLOAT_EQ(t.World[10], static_cast<float>(kPerspectiveTan30 / 1080));
  EXPECT_FLOAT_EQ(t.World[12], -1.0f);
  EXPECT_FLOAT_EQ(t.World[13], 1.0f);
  EXPECT_FLOAT_EQ(t.World[14], 1.0f);
  EXPECT_FLOAT_EQ(t.View[8], 0.0f);
  EXPECT_FLOAT_EQ(t.View[9], 0.0f);
  EXPECT_FLOAT_EQ(t.Projection[10], static_cast<float>(1000000.0 / (1000000.0 - 0.01)));
  EXPECT_FLOAT_EQ(t.Projection[11], 1.0f);
  EXPECT_FLOAT_EQ(t.Projection[14], static_cast<float>(-0.01 * 1000000.0 / (1000000.0 - 0.01)));
  EXPECT_EQ(t.Projection[15], 0.0f);

  // The corners of the view land on the corners of the viewport.
  auto topLeft = ToDevice(t, 0, 0, 0), bottomRight = ToDevice(t, 1920, 1080, 0);
  EXPECT_NEAR(topLeft[0], -1, 1e-6);
  EXPECT_NEAR(topLeft[1], 1, 1e-6);
  EXPECT_NEAR(bottomRight[0], 1, 1e-6);
  EXPECT_NEAR(bottomRight[1], -1, 1e-6);
}

TEST(DrawState, PixelOriginViewRectAndTranslationMoveThePicture) {
  TDrawState state;
  state.Viewport = {0, 0, 100, 50};
  state.ViewRect = {0, 0, 100, 50};
  state.ViewSize = {100, 50};
  state.PixelOrigin = {10, 5};
  TDrawTransforms t = BuildDrawTransforms(state, DeriveDrawStateValues(state), {0, 0});
  auto p = ToDevice(t, 0, 0, 0);  // lands on pixel (10, 5)
  EXPECT_NEAR(p[0], -1 + 2 * 10 / 100.0, 1e-6);
  EXPECT_NEAR(p[1], 1 - 2 * 5 / 50.0, 1e-6);

  // A client point lands on pixel (x scale X + view origin X, ...), as
  // PixelToView computes.
  state.PixelOrigin = {0, 0};
  state.ViewRect = {50, 25, 100, 50};
  TDrawStateValues v = DeriveDrawStateValues(state);
  EXPECT_EQ(v.ScaleX, 0.5);
  EXPECT_EQ(v.ViewOriginX, 50);
  EXPECT_EQ(v.ViewOriginY, 25);
  t = BuildDrawTransforms(state, v, {0, 0});
  EXPECT_NEAR(ToDevice(t, 0, 0, 0)[0], 0, 1e-6);  // pixel (50, 25): the centre
  EXPECT_NEAR(ToDevice(t, 0, 0, 0)[1], 0, 1e-6);
  EXPECT_NEAR(ToDevice(t, 100, 50, 0)[0], 1, 1e-6);
  EXPECT_NEAR(ToDevice(t, 100, 50, 0)[1], -1, 1e-6);

  state.ViewRect = {0, 0, 100, 50};
  state.TranslationX = 0.5;
  state.TranslationY = 0.25;
  t = BuildDrawTransforms(state, DeriveDrawStateValues(state), {0, 0});
  EXPECT_NEAR(ToDevice(t, 0, 0, 0)[0], -0.5, 1e-6);
  EXPECT_NEAR(ToDevice(t, 0, 0, 0)[1], 0.75, 1e-6);
}

TEST(Perspective, ProjectsAndUnprojects) {
  TFloatPoint centre{50, 50};
  TFloatPoint p = ProjectPerspective({80, 50}, 0, centre, 100, 0.5f);
  EXPECT_FLOAT_EQ(p.X, 80);
  p = ProjectPerspective({80, 50}, 40, centre, 100, 0.5f);  // nearer to the eye: away from the centre
  EXPECT_GT(p.X, 80);
  p = ProjectPerspective({49, 48}, 200, centre, 100, 0.5f);  // z f = d
  EXPECT_FLOAT_EQ(p.X, 50 + 1000000.0f * 1 * 100);
  EXPECT_FLOAT_EQ(p.Y, 50 + 1000000.0f * 2 * 100);

  // UnprojectToBasis finds the point of the plane that projects back.
  T3DBasis basis{};
  Init3DBasis(basis, {10, 20, 30}, {1, 0, 0.5f}, {0, 1, -0.25f}, {0, 0, 1});
  TUnprojected u = UnprojectToBasis(basis, {70, 35}, centre, 400, 1);
  T3DVector n = Cross3DVectors(basis.AxisX, basis.AxisY);
  EXPECT_NEAR(n.X * (u.Point.X - 10) + n.Y * (u.Point.Y - 20) + n.Z * (u.Depth - 30), 0, 1e-3);
  TFloatPoint back = ProjectPerspective(u.Point, u.Depth, centre, 400, 1);
  EXPECT_NEAR(back.X, 70, 1e-3);
  EXPECT_NEAR(back.Y, 35, 1e-3);
}

TEST(Perspective, FacesCameraBySide) {
  T3DBasis basis{};
  Init3DBasis(basis, {960, 540, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const T3DPoint eye{960, 540, -1080};
  const float k = static_cast<float>(kPerspectiveTan30);
  EXPECT_TRUE(FacesCamera(basis, eye, k));
  Init3DBasis(basis, {960, 540, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1});  // turned half round Y
  EXPECT_FALSE(FacesCamera(basis, eye, k));
  // Mirrored by a negative X scale: still the front.
  Init3DBasis(basis, {960, 540, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  EXPECT_TRUE(FacesCamera(basis, eye, k));
  // Behind the eye (depth below eye depth / k) the plane's other side faces it.
  Init3DBasis(basis, {960, 540, -2000}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  EXPECT_FALSE(FacesCamera(basis, eye, k));
}

TEST(PremultiplyColor, TruncatesEachChannel) {
  EXPECT_EQ(T3DScreen::PremultiplyColor(0x80FF8040u), 0x80804020u);
  EXPECT_EQ(T3DScreen::PremultiplyColor(0xFF123456u), 0xFF123456u);
  EXPECT_EQ(T3DScreen::PremultiplyColor(0x00FFFFFFu), 0x00000000u);
}

class DrawingTest : public ScreenTest {
 protected:
  void Begin(int32_t width = 64, int32_t height = 64) {
    fScreen = MakeBoundScreen(width, height);
    fScreen->BeginDraw();
    fRenderer = RendererOf(fScreen.Get());
  }
  void TearDown() override {
    if (fScreen) fScreen->EndDraw(false);
    fScreen.Reset();
    ScreenTest::TearDown();
  }
  TRef<T3DScreen> fScreen;
  TRecordingRenderer* fRenderer = nullptr;
};

TEST_F(DrawingTest, AnEmptyViewportKeepsThePreviousTransforms) {
  Begin(1920, 1080);
  EXPECT_EQ(fScreen->DrawStateValues().ScaleX, 1.0);
  std::size_t transforms = fRenderer->Transforms.size();
  TDrawState state = fScreen->GetDrawState();
  TDrawState empty = state;
  empty.Viewport = {10, 10, 10, 500};
  empty.ViewRect = {0, 0, 5, 5};
  fScreen->SetDrawState(empty);
  EXPECT_EQ(fRenderer->Transforms.size(), transforms);
  EXPECT_EQ(fScreen->GetDrawState().ViewRect.Right, state.ViewRect.Right);
  EXPECT_EQ(fScreen->DrawStateValues().ScaleX, 1.0);
}

TEST_F(DrawingTest, ClearsCoverTheTargetAndOnePixelMore) {
  Begin(40, 30);
  fScreen->Clear(0xFF112233u, true);
  fScreen->Clear(0xFF112233u, false);
  fScreen->ClearRect(0x80000000u, {1, 2, 3, 4});
  ASSERT_EQ(fRenderer->Clears.size(), 3u);
  const auto& c = fRenderer->Clears;
  EXPECT_EQ(c[0].Rect.Left, -1);
  EXPECT_EQ(c[0].Rect.Right, 41);
  EXPECT_EQ(c[0].Rect.Bottom, 31);
  EXPECT_EQ(c[0].What, 3u);
  EXPECT_EQ(c[0].Depth, 1.0f);
  EXPECT_EQ(c[1].What, 1u);
  EXPECT_EQ(c[2].Rect.Bottom, 4);
  EXPECT_EQ(c[2].Depth, 0.0f);
}

TEST_F(DrawingTest, AFilledQuadCarriesItsCornerColours) {
  Begin();
  fScreen->DrawFilledQuad({1, 2, 3, 4}, {T3DPoint{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}});
  ASSERT_EQ(fRenderer->Draws.size(), 1u);
  const auto& v = fRenderer->Draws[0].Vertices;
  ASSERT_EQ(v.size(), 6u);
  const uint32_t colors[] = {1, 2, 3, 2, 4, 3};
  const float xs[] = {0, 10, 0, 10, 10, 0};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].Color, colors[i]) << i;
    EXPECT_EQ(v[i].X, xs[i]) << i;
  }
  EXPECT_EQ(fRenderer->Draws[0].Mode, 6);
}

TEST_F(DrawingTest, ATexturedQuadIsPlacedByOriginPivotAndAxes) {
  Begin();
  auto texture = MakeRef<TPatternTexture>(fScreen.Get(), &White);
  texture->SetSize(32, 32);
  auto second = MakeRef<TPatternTexture>(fScreen.Get(), &White);
  second->SetSize(64, 64);
  TCustomTexture* textures[] = {texture.Get(), second.Get()};
  TFloatRect rects[] = {{0, 0, 32, 16}, {16, 16, 48, 32}};
  fScreen->DrawTexturedQuad(textures, rects, {100, 50, 3}, {16, 8}, {2, 0, 0}, {0, 2, 1}, {11, 22, 33, 44});
  ASSERT_EQ(fRenderer->Draws.size(), 1u);
  const auto& v = fRenderer->Draws[0].Vertices;
  ASSERT_EQ(v.size(), 6u);
  // (Left, Bottom) = origin + U (0 - 16) + V (16 - 8).
  EXPECT_EQ(v[0].X, 68);
  EXPECT_EQ(v[0].Y, 66);
  EXPECT_EQ(v[0].Z, 11);
  EXPECT_EQ(v[0].Color, 11u);
  // (Left, Top) and (Right, Top).
  EXPECT_EQ(v[1].Y, 34);
  EXPECT_EQ(v[1].Color, 22u);
  EXPECT_EQ(v[5].X, 132);
  EXPECT_EQ(v[5].Color, 44u);
  EXPECT_EQ(v[3].Color, 33u);
  // Each texture's own rectangle, in its allocated size.
  EXPECT_FLOAT_EQ(v[0].Tex[0].Y, 0.5f);
  EXPECT_FLOAT_EQ(v[0].Tex[1].X, 0.25f);
  EXPECT_FLOAT_EQ(v[5].Tex[1].X, 0.75f);
  EXPECT_FLOAT_EQ(v[5].Tex[1].Y, 0.25f);
  EXPECT_EQ(fRenderer->Draws[0].Mode, 7);
}

TEST_F(DrawingTest, RenderTargetsDrawWhiteAtTheirOpacity) {
  Begin();
  auto target = MakeRef<TPatternTexture>(fScreen.Get(), &White);
  target->SetKind(1);
  target->SetSize(32, 32);
  target->SetOpacity(0);
  fScreen->DrawRenderTarget(target.Get(), {0, 0, 32, 32}, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_TRUE(fRenderer->Draws.empty());
  target->SetOpacity(128);
  fScreen->DrawRenderTarget(target.Get(), {0, 0, 32, 32}, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(fRenderer->Draws.size(), 1u);
  for (const T3DVertex& v : fRenderer->Draws[0].Vertices) EXPECT_EQ(v.Color, 0x80FFFFFFu);
  EXPECT_EQ(target->Loads, 0);  // render targets are never filled from content
}

TEST_F(DrawingTest, MeshCellsFollowTheEdgeFlags) {
  Begin();
  T3DBasis basis{};
  Init3DBasis(basis, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
  TQuadMesh mesh;
  fScreen->BuildQuadMesh(mesh, basis, 15, {0, 0}, {32, 32}, 100, {8, 8}, {40, 40});
  auto a = MakeRef<TPatternTexture>(fScreen.Get(), &White);
  a->SetSize(64, 64);
  const std::array<uint32_t, 4> colors{0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};

  fScreen->DrawMesh({}, mesh, colors, 0);
  ASSERT_EQ(fRenderer->Draws.size(), 1u);
  EXPECT_EQ(fRenderer->Draws[0].Vertices.size(), 6u);  // the centre cell
  EXPECT_EQ(fRenderer->Draws[0].Vertices[0].X, 8);      // vertex 9
  EXPECT_EQ(fRenderer->Draws[0].Vertices[0].Y, 40);

  TCustomTexture* one[] = {a.Get()};
  fScreen->DrawMesh(one, mesh, colors, 15);
  ASSERT_EQ(fRenderer->Draws.size(), 2u);
  const auto& v = fRenderer->Draws[1].Vertices;
  ASSERT_EQ(v.size(), 54u);  // all nine cells
  // The first cell (4, 0, 1, 5): fringe vertices fade out, the corner keeps
  // its colour.
  EXPECT_EQ(v[0].Color, 0x00000001u);
  EXPECT_EQ(v[2].Color, 0xFF000001u);
  // The fringe lies one pixel outside the corners: vertex 0 at (7, 7).
  EXPECT_FLOAT_EQ(v[1].X, 7);
  EXPECT_FLOAT_EQ(v[1].Y, 7);
  EXPECT_FLOAT_EQ(v[1].Tex[0].X, 8.0f / 64);

  TCustomTexture* two[] = {a.Get(), a.Get()};
  fScreen->DrawMesh(two, mesh, colors, 15);
  EXPECT_EQ(fRenderer->Draws.size(), 2u);  // two textures: nothing

  // Three planes: the second and third at half coordinates.
  TCustomTexture* three[] = {a.Get(), a.Get(), a.Get()};
  fScreen->DrawMesh(three, mesh, colors, 0);
  ASSERT_EQ(fRenderer->Draws.size(), 3u);
  const T3DVertex& first = fRenderer->Draws[2].Vertices[0];
  EXPECT_FLOAT_EQ(first.Tex[0].Y, 40.0f / 64);
  EXPECT_FLOAT_EQ(first.Tex[1].Y, 20.0f / 64);
  EXPECT_FLOAT_EQ(first.Tex[2].Y, 20.0f / 64);
}

TEST_F(DrawingTest, AQuadSeenEdgeOnGetsNoFringe) {
  Begin();
  // The plane x = 32 holds the eye above the centre (32, 32).
  T3DBasis basis{};
  Init3DBasis(basis, {32, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
  TQuadMesh mesh;
  fScreen->BuildQuadMesh(mesh, basis, 15, {0, 0}, {32, 32}, 100, {0, 8}, {20, 40});
  for (auto [fringe, corner] : {std::pair{0, 5}, {1, 5}, {4, 5}, {3, 6}, {12, 9}, {15, 10}, {14, 10}}) {
    EXPECT_EQ(mesh.Positions[static_cast<std::size_t>(fringe)].X, mesh.Positions[static_cast<std::size_t>(corner)].X);
    EXPECT_EQ(mesh.Positions[static_cast<std::size_t>(fringe)].Y, mesh.Positions[static_cast<std::size_t>(corner)].Y);
  }
}

TEST_F(DrawingTest, RenderTargetsPushAndPopWithTheirOrigins) {
  Begin();
  TRecordingRenderer* r = fRenderer;
  TRef<T3DTexture> a = r->CreateTexture(1, {32, 32}, {32, 32}, false);
  TRef<T3DTexture> b = r->CreateTexture(1, {64, 64}, {64, 64}, false);
  fScreen->PushRenderTarget(a.Get(), 10, 20, false);
  EXPECT_EQ(fScreen->RenderTargetDepth(), 2);
  EXPECT_EQ(r->Bound.back(), a->GetSurface(0));
  EXPECT_FALSE(r->Keeps.back());
  EXPECT_EQ(fScreen->GetDrawState().Viewport.Right, 32);
  EXPECT_EQ(fScreen->GetDrawState().Viewport.Left, 0);
  fScreen->PushRenderTarget(b.Get(), 5, 5, true);
  EXPECT_EQ(fScreen->RenderTargetDepth(), 3);
  TRect bounds = fScreen->GetTargetBounds();
  EXPECT_EQ(bounds.Left, 5);
  EXPECT_EQ(bounds.Right, 69);

  fScreen->PushRenderTarget(nullptr, 0, 0, false);
  EXPECT_EQ(fScreen->RenderTargetDepth(), 2);
  EXPECT_EQ(r->Bound.back(), a->GetSurface(0));
  EXPECT_TRUE(r->Keeps.back());
  EXPECT_EQ(fScreen->TargetOrigin().X, 10);
  EXPECT_EQ(fScreen->GetTargetBounds().Bottom, 52);
  EXPECT_EQ(fScreen->GetDrawState().Viewport.Bottom, 32);

  fScreen->PushRenderTarget(nullptr, 0, 0, false);
  fScreen->PushRenderTarget(nullptr, 0, 0, false);  // the bottom stays
  EXPECT_EQ(fScreen->RenderTargetDepth(), 1);
  EXPECT_EQ(r->Bound.back(), r->Window());
  EXPECT_EQ(fScreen->TargetOrigin().X, 0);
  EXPECT_EQ(fScreen->GetDrawState().Viewport.Right, 64);

  T3DSurface* many[] = {a->GetSurface(0), b->GetSurface(0)};
  fScreen->PushRenderTargets(many, 0);
  EXPECT_EQ(r->BoundMany, 2);
  EXPECT_EQ(fScreen->RenderTargetDepth(), 2);
  fScreen->PushRenderTarget(nullptr, 0, 0, false);
  EXPECT_EQ(fScreen->RenderTargetDepth(), 1);
}

TEST_F(DrawingTest, PixelToViewFollowsTheViewScale) {
  Begin(100, 100);
  TDrawState state = fScreen->GetDrawState();
  state.ViewRect = {10, 10, 60, 60};
  fScreen->SetDrawState(state);
  // Scale 0.5; origin 10 + 25 - 0.5 * 50 = 10.
  TFloatPoint p = fScreen->PixelToView({40, 20}, 0, {50, 50}, 100);
  EXPECT_FLOAT_EQ(p.X, 30);
  EXPECT_FLOAT_EQ(p.Y, 20);
}

TEST_F(DrawingTest, NothingIsDrawnWhenNotReady) {
  Begin();
  fRenderer->LoseDevice();
  fScreen->DrawFilledQuad({1, 2, 3, 4}, {T3DPoint{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}});
  fScreen->Clear(0, false);
  fScreen->PushRenderTarget(nullptr, 0, 0, false);
  EXPECT_EQ(fScreen->RenderTargetDepth(), 0);
  EXPECT_EQ(fScreen->GetTargetBounds().Right, 64);
  EXPECT_FALSE(fScreen->EndDraw(true));
  fScreen.Reset();
}

}  // namespace
}  // namespace tamrel::screen_test
