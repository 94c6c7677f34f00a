// Tiled textures on the recording renderer: the cover, the tile managers
// and their ageing, what drawing hands to the screen, and the clean-up
// orders.
#include "gpu/textures/Dev3DExt2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/loaders/kpLoadCallBack.h"
#include "tests/gpu/screen/ScreenDoubles.h"

namespace tamrel::screen_test {
namespace {

// Pixel (x, y): blue x, green y, red 9, opaque.
TRef<TDirectBitmap> Picture(int32_t w, int32_t h) {
  // Coordinates past 255 wrap in the uint8_t casts, so column 509 stores 509 & 0xFF; the seam test
  // compares only that low byte.
  auto b = MakeRef<TDirectBitmap>(w, h, FormatA8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->Row32(y)[x] = {uint8_t(x), uint8_t(y), 9, 255};
  return b;
}

// Tiled textures on a bound screen with one texture manager. SetUp sets the global tile age limit
// to 0, so a released tile can be taken again at once, and TearDown restores the saved value.
class TiledTextureTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    fSavedLimit = TileAgeLimit.load();
    TileAgeLimit = 0;
    fScreen = MakeBoundScreen();
    fManager = MakeRef<TTextureManager6>(fScreen.Get());
  }
  void TearDown() override {
    // The manager goes before the screen here; a later test drops them in the other order.
    fManager.Reset();
    fScreen.Reset();
    TileAgeLimit = fSavedLimit;
    ScreenTest::TearDown();
  }
  TRef<TMultiTexture6> TextureOf(int32_t w, int32_t h) {
    auto texture = MakeRef<TMultiTexture6>(fManager.Get());
    auto picture = Picture(w, h);
    // The source rectangle is the whole picture.
    texture->SetSource(picture.Get(), false, {0, 0, w, h}, 1, 1, false, false);
    return texture;
  }
  // One empty frame, which advances the screen's frame counter that tile ageing reads.
  void Frame() {
    fScreen->BeginDraw();
    fScreen->EndDraw(false);
  }

  uint32_t fSavedLimit = 0;
  TRef<T3DScreen> fScreen;
  TRef<TTextureManager6> fManager;
};

// Expected facts of one tile: its manager's tile size, its origin in source pixels and the part of
// the tile in use.
struct TTileFacts {
  TPoint TileSize, Origin, Used;
};

TEST_F(TiledTextureTest, APictureIsCoveredByBorderedTilesOfLeastWaste) {
  auto texture = TextureOf(1000, 700);
  texture->AllocTiles();
  // Each tile keeps a one-texel border, so it draws 510 own pixels and starts at -1. The second
  // column of tiles starts at 509, and the 490 remaining columns plus two borders use 492. Rows:
  // 510 in the first tile, then 190 + 2 = 192, which fits a 512 x 256 tile.
  const TTileFacts expected[] = {
      {{512, 512}, {-1, -1}, {512, 512}},
      {{512, 512}, {509, -1}, {492, 512}},
      {{512, 256}, {-1, 509}, {512, 192}},
      {{512, 256}, {509, 509}, {492, 192}},
  };
  ASSERT_EQ(texture->TileCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    TTextureTile* tile = texture->TileAt(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(tile->Manager()->TileWidth(), expected[i].TileSize.X);
    EXPECT_EQ(tile->Manager()->TileHeight(), expected[i].TileSize.Y);
    EXPECT_EQ(tile->Origin().X, expected[i].Origin.X);
    EXPECT_EQ(tile->Origin().Y, expected[i].Origin.Y);
    EXPECT_EQ(tile->UsedSize().X, expected[i].Used.X);
    EXPECT_EQ(tile->UsedSize().Y, expected[i].Used.Y);
    EXPECT_EQ(tile->Owner(), texture.Get());
    // The device texture exists at the full tile size, not filled yet.
    ASSERT_NE(tile->DeviceTexture(), nullptr);
    EXPECT_FALSE(tile->ContentValid());
    EXPECT_TRUE(tile->Dirty());
  }
  // A second call changes nothing.
  texture->AllocTiles();
  EXPECT_EQ(texture->TileCount(), 4);
}

TEST_F(TiledTextureTest, TheManagerOrderAndTheSmallestRequest) {
  const TPoint sizes[] = {{512, 512}, {512, 256}, {256, 512}, {256, 256}, {256, 128},
                          {128, 256}, {256, 64},  {64, 256},  {64, 64}};
  ASSERT_EQ(fManager->TileManagerCount(), 9);
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(fManager->TileManagerAt(i)->TileWidth(), sizes[i].X);
    EXPECT_EQ(fManager->TileManagerAt(i)->TileHeight(), sizes[i].Y);
  }
  // A 3 x 3 request, one pixel plus its border, gets the smallest manager, 64 x 64, at the end of
  // the list.
  EXPECT_EQ(fManager->FindTileManager(3, 3), fManager->TileManagerAt(8));
  // A zero side matches no manager.
  EXPECT_EQ(fManager->FindTileManager(0, 5), nullptr);
  // Equal coverage and equal waste: the earlier one.
  EXPECT_EQ(fManager->FindTileManager(300, 300), fManager->TileManagerAt(0));

  auto texture = TextureOf(1, 1);
  texture->AllocTiles();
  ASSERT_EQ(texture->TileCount(), 1);
  EXPECT_EQ(texture->TileAt(0)->Manager(), fManager->TileManagerAt(8));
  // The single pixel plus a border texel on each side uses 3 x 3.
  EXPECT_EQ(texture->TileAt(0)->UsedSize().X, 3);
  EXPECT_EQ(texture->TileAt(0)->UsedSize().Y, 3);
}

TEST_F(TiledTextureTest, AZeroSizedSourceCoversNothing) {
  for (TPoint size : {TPoint{0, 10}, TPoint{10, 0}, TPoint{0, 0}}) {
    auto texture = MakeRef<TMultiTexture6>(fManager.Get());
    auto picture = MakeRef<TDirectBitmap>(size.X, size.Y, FormatA8R8G8B8);
    texture->SetSource(picture.Get(), false, {0, 0, size.X, size.Y}, 1, 1, false, false);
    texture->AllocTiles();
    EXPECT_EQ(texture->TileCount(), 0);
  }
  // A texture never given a source neither covers nor draws anything.
  auto empty = MakeRef<TMultiTexture6>(fManager.Get());
  empty->AllocTiles();
  empty->DrawWhole({}, {0, 0}, {0, 0}, 1000);
  EXPECT_EQ(empty->TileCount(), 0);
}

// A released tile can be taken again only once Limit frames have been presented after its release:
// with limit 3, two frames are not enough and three are. With limit 0 it can be taken at once.
TEST_F(TiledTextureTest, ReleasedTilesWaitForTheAgeLimit) {
  struct TCase {
    uint32_t Limit;
    int32_t Frames;  // presented after the release
    bool Reused;
  } cases[] = {{3, 0, false}, {3, 1, false}, {3, 2, false}, {3, 3, true}, {3, 5, true}, {0, 0, true}};
  TTileManager* m = fManager->TileManagerAt(8);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.Limit << " after " << c.Frames);
    TileAgeLimit = c.Limit;
    TRef<TTextureTile> tile = m->AllocTile(10, 10);
    TTextureTile* released = tile.Get();
    tile.Detach()->Release();
    // Release stamps the tile with the current frame counter, which the age check measures from.
    EXPECT_EQ(released->ReleaseFrame(), static_cast<uint32_t>(fScreen->FrameCounter()));
    for (int32_t i = 0; i < c.Frames; ++i) Frame();
    // The 70-wide request is wider than the 64 x 64 tile, so the used width is clamped to 64 while
    // the height stays 5.
    TRef<TTextureTile> next = m->AllocTile(70, 5);
    EXPECT_EQ(next.Get() == released, c.Reused);
    EXPECT_EQ(next->UsedSize().X, 64);
    EXPECT_EQ(next->UsedSize().Y, 5);
    next.Detach()->Release();
    // Every tile free again and old enough for the next case.
    TileAgeLimit = 0;
  }
}

TEST_F(TiledTextureTest, TheNewestOldEnoughTileIsTakenFirst) {
  TTileManager* m = fManager->TileManagerAt(8);
  // Both tiles are released in order, so second is the newest on the free list.
  TRef<TTextureTile> a = m->AllocTile(3, 3), b = m->AllocTile(3, 3);
  TTextureTile *first = a.Get(), *second = b.Get();
  a.Detach()->Release();
  b.Detach()->Release();
  EXPECT_EQ(m->FreeCount(), 2);
  EXPECT_EQ(m->TileCount(), 2);
  TRef<TTextureTile> again = m->AllocTile(3, 3);
  EXPECT_EQ(again.Get(), second);
  TRef<TTextureTile> then = m->AllocTile(3, 3);
  EXPECT_EQ(then.Get(), first);
  // A reused tile comes back dirty and ownerless, whatever it held before.
  EXPECT_TRUE(then->Dirty());
  EXPECT_EQ(then->Owner(), nullptr);
  again.Detach()->Release();
  then.Detach()->Release();
}

// A window that once drew many pictures at a time (a long list of rows,
// captions of ever-changing texts) keeps only a few free tiles afterwards.
TEST_F(TiledTextureTest, ABurstOfReleasesLeavesAtMostTheCapFree) {
  TTileManager* m = fManager->TileManagerAt(8);
  const int32_t objects = fScreen->ObjectCount();
  // Three times the cap, so most releases must free their tiles rather than keep them.
  const int32_t burst = 3 * TTileManager::kMaxFreeTiles;
  std::vector<TRef<TTextureTile>> tiles;
  for (int32_t i = 0; i < burst; ++i) tiles.push_back(m->AllocTile(3, 3));
  // Each new tile adds one screen object, its device texture.
  EXPECT_EQ(fScreen->ObjectCount(), objects + burst);
  TTextureTile* newest = tiles.back().Get();
  for (TRef<TTextureTile>& tile : tiles) tile.Detach()->Release();
  EXPECT_EQ(m->FreeCount(), TTileManager::kMaxFreeTiles);
  // The tile count matches the free count, so the tiles beyond the cap are not merely unlisted but
  // gone.
  EXPECT_EQ(m->TileCount(), TTileManager::kMaxFreeTiles);
  // The others are freed, device textures and all.
  EXPECT_EQ(fScreen->ObjectCount(), objects + TTileManager::kMaxFreeTiles);
  // The newest releases stay to serve the next pictures.
  TRef<TTextureTile> again = m->AllocTile(3, 3);
  EXPECT_EQ(again.Get(), newest);
  again.Detach()->Release();
}

TEST_F(TiledTextureTest, FillingExtendsTheEdgesOverTheWholeTile) {
  auto texture = TextureOf(2, 2);
  // Prepare allocates the tile and fills it, which clears Dirty.
  texture->Prepare();
  ASSERT_EQ(texture->TileCount(), 1);
  TTextureTile* tile = texture->TileAt(0);
  EXPECT_FALSE(tile->Dirty());
  auto* surface = static_cast<TTestTexture*>(tile->DeviceTexture())->Level(0);
  // The mask drops red and alpha, leaving green in bits 8..15 and blue in bits 0..7, so 0x0100 is
  // pixel (0, 1).
  auto blueGreen = [&](int32_t x, int32_t y) { return surface->Pixel(x, y) & 0xFFFFu; };
  // Texel (1 + x, 1 + y) holds pixel (x, y); everything outside repeats
  // the nearest edge pixel.
  EXPECT_EQ(blueGreen(1, 1), 0x0000u);
  EXPECT_EQ(blueGreen(2, 1), 0x0001u);
  EXPECT_EQ(blueGreen(1, 2), 0x0100u);
  EXPECT_EQ(blueGreen(2, 2), 0x0101u);
  EXPECT_EQ(blueGreen(0, 0), 0x0000u);
  EXPECT_EQ(blueGreen(63, 0), 0x0001u);
  EXPECT_EQ(blueGreen(0, 63), 0x0100u);
  EXPECT_EQ(blueGreen(63, 63), 0x0101u);
  // Texel (40, 2) lies past the right edge on the row of pixel y = 1, so it repeats pixel (1, 1).
  EXPECT_EQ(blueGreen(40, 2), 0x0101u);
  // Filled once: a second Prepare loads nothing.
  int locks = surface->Locks;
  texture->Prepare();
  EXPECT_EQ(surface->Locks, locks);
}

TEST_F(TiledTextureTest, SeamsCarryTheNeighbourPixels) {
  auto texture = TextureOf(600, 4);
  texture->Prepare();
  ASSERT_EQ(texture->TileCount(), 2);
  TTextureTile* second = texture->TileAt(1);
  // The first tile's 510 own columns are 0..509, and the second tile's left border texel sits on
  // the last of them.
  EXPECT_EQ(second->Origin().X, 509);
  auto* surface = static_cast<TTestTexture*>(second->DeviceTexture())->Level(0);
  // Texel 0 of the second tile is source column 509, which the first tile
  // draws; texel 1 is column 510, its first own pixel.
  EXPECT_EQ(surface->Pixel(0, 1) & 0xFFu, 509u & 0xFFu);
  EXPECT_EQ(surface->Pixel(1, 1) & 0xFFu, 510u & 0xFFu);
}

// With opacity 0 the draw returns before covering, so no tile is allocated and nothing reaches the
// renderer.
TEST_F(TiledTextureTest, OpacityZeroDrawsAndPreparesNothing) {
  auto texture = TextureOf(100, 100);
  texture->SetOpacity(0);
  fScreen->BeginDraw();
  texture->DrawMapped({0, 0}, {0, 0}, {32, 32}, 1000, {1, 0}, {0, 1});
  fScreen->EndDraw(false);
  EXPECT_EQ(texture->TileCount(), 0);
  EXPECT_TRUE(RendererOf(fScreen.Get())->Draws.empty());
}

// The vertices of each draw of one frame.
std::vector<std::size_t> DrawSizes(TRecordingRenderer* renderer) {
  std::vector<std::size_t> sizes;
  for (const TDrawCall& draw : renderer->Draws) sizes.push_back(draw.Vertices.size());
  return sizes;
}

// A 600 x 100 picture takes two tiles and so two draws. Without smoothing, or with point sampling,
// each draw is one quad of 6 vertices. Smoothing with linear sampling fringes the edges of each
// tile that face out of the picture.
TEST_F(TiledTextureTest, SmoothEdgesFringeOnlyTheOuterEdges) {
  struct TCase {
    bool Smooth, Point;
    std::vector<std::size_t> Vertices;
  } cases[] = {
      {false, false, {6, 6}},
      {true, true, {6, 6}},
      // Each tile has three outer edges: 2 + 3 x 2 + 2 x 2 corner triangles.
      {true, false, {36, 36}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Smooth << c.Point);
    auto texture = TextureOf(600, 100);
    texture->SetSmoothEdges(c.Smooth);
    texture->SetPointSampling(c.Point);
    RendererOf(fScreen.Get())->Draws.clear();
    fScreen->BeginDraw();
    texture->DrawMapped({0, 0}, {0, 0}, {32, 32}, 1000, {1, 0}, {0, 1});
    fScreen->EndDraw(false);
    EXPECT_EQ(DrawSizes(RendererOf(fScreen.Get())), c.Vertices);
    EXPECT_EQ(texture->TileAt(0)->PointSampling(), c.Point);
    // Drawing leaves the tile committed.
    EXPECT_TRUE(texture->TileAt(0)->Committed());
  }
}

TEST_F(TiledTextureTest, QuadsMapTheClippedTileOntoTheBasis) {
  auto texture = TextureOf(600, 100);
  fScreen->BeginDraw();
  // Only the first tile's own pixels: the second tile is skipped.
  T3DBasis basis;
  // Picture point (x, y) lands at (10 + 2x, 20 + 2y), so (100, 50) lands at (210, 120).
  Init3DBasis(basis, {10, 20, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 4});
  // The clip rectangle stays within columns 0..509, so only the first tile has pixels to draw.
  texture->Draw(basis, {0, 0}, {32, 32}, 1000, {0, 0, 100, 50});
  fScreen->EndDraw(false);
  TRecordingRenderer* renderer = RendererOf(fScreen.Get());
  ASSERT_EQ(renderer->Draws.size(), 1u);
  const std::vector<T3DVertex>& v = renderer->Draws[0].Vertices;
  ASSERT_EQ(v.size(), 6u);
  // Left-bottom, left-top, right-bottom: picture (0, 50), (0, 0), (100, 50).
  EXPECT_FLOAT_EQ(v[0].X, 10);
  EXPECT_FLOAT_EQ(v[0].Y, 120);
  EXPECT_FLOAT_EQ(v[1].Y, 20);
  EXPECT_FLOAT_EQ(v[2].X, 210);
  // Texels 1..101 and 1..51 of the 512-texel texture.
  EXPECT_FLOAT_EQ(v[1].Tex[0].X, 1.0f / 512);
  EXPECT_FLOAT_EQ(v[2].Tex[0].X, 101.0f / 512);
  EXPECT_FLOAT_EQ(v[0].Tex[0].Y, 51.0f / 256);  // the 512 x 256 tile
  // With no tint and full opacity the vertices are plain white.
  EXPECT_EQ(v[0].Color, 0xFFFFFFFFu);
  EXPECT_EQ(renderer->Draws[0].Mode, T3DScreen::kModeAlpha);
}

TEST_F(TiledTextureTest, TintAndOpacityColourTheVertices) {
  auto texture = TextureOf(10, 10);
  texture->SetTint(true, 0x12, 0x34, 0x56);
  texture->SetOpacity(0x80);
  fScreen->BeginDraw();
  texture->DrawMapped({0, 0}, {0, 0}, {32, 32}, 1000, {1, 0}, {0, 1});
  fScreen->EndDraw(false);
  TRecordingRenderer* renderer = RendererOf(fScreen.Get());
  ASSERT_EQ(renderer->Draws.size(), 1u);
  // Opacity becomes the alpha byte and the tint the colour bytes: 0x80 with 12 34 56 gives
  // 0x80123456.
  EXPECT_EQ(renderer->Draws[0].Vertices[0].Color, 0x80123456u);
  EXPECT_EQ(renderer->Draws[0].Mode, T3DScreen::kModeFull);
  EXPECT_EQ(texture->TileAt(0)->Opacity(), 0x80);
  EXPECT_FALSE(fScreen->QuadBuffer()->ForcedFullMode());
}

// Removing a moves the last texture, c, into slot 0 and updates its index, instead of shifting b
// down.
TEST_F(TiledTextureTest, TexturesLeaveTheManagerBySwapRemoval) {
  auto a = MakeRef<TMultiTexture6>(fManager.Get());
  auto b = MakeRef<TMultiTexture6>(fManager.Get());
  auto c = MakeRef<TMultiTexture6>(fManager.Get());
  EXPECT_EQ(fManager->TextureCount(), 3);
  a.Reset();
  EXPECT_EQ(fManager->TextureCount(), 2);
  EXPECT_EQ(fManager->TextureAt(0), c.Get());
  EXPECT_EQ(c->Index(), 0);
  EXPECT_EQ(fManager->TextureAt(1), b.Get());
}

TEST_F(TiledTextureTest, ReleasedTilesServeTheNextPicture) {
  auto texture = TextureOf(100, 100);
  texture->Prepare();
  TTextureTile* tile = texture->TileAt(0);
  texture.Reset();
  // Dropping the texture hands its tile back ownerless and dirty.
  EXPECT_EQ(tile->Owner(), nullptr);
  EXPECT_TRUE(tile->Dirty());
  // With age limit 0, the released tile is immediately available again, and the test expects the
  // 90 x 90 picture to come out of the same manager and be handed that tile, filled anew.
  auto next = TextureOf(90, 90);
  next->Prepare();
  ASSERT_EQ(next->TileCount(), 1);
  EXPECT_EQ(next->TileAt(0), tile);
  EXPECT_FALSE(tile->Dirty());
}

TEST_F(TiledTextureTest, AManagerCleanedUpBeforeItsTexturesLeavesThemWorking) {
  int32_t objects = fScreen->ObjectCount();
  auto texture = TextureOf(600, 100);
  texture->Prepare();
  auto spare = TextureOf(10, 10);
  spare->Prepare();
  spare.Reset();  // its tile waits in the free list
  // Two tiles for the 600-wide picture plus the spare's free tile.
  EXPECT_EQ(fScreen->ObjectCount(), objects + 3);
  fManager.Reset();
  // The free tile went with its manager; the tiles in use stay.
  EXPECT_EQ(fScreen->ObjectCount(), objects + 2);
  // Once the manager is gone, both the texture and its tiles have lost their manager pointers.
  EXPECT_EQ(texture->Manager(), nullptr);
  EXPECT_EQ(texture->TileAt(0)->Manager(), nullptr);
  // Nothing new is covered without a manager, drawing still works.
  fScreen->BeginDraw();
  texture->DrawMapped({0, 0}, {0, 0}, {32, 32}, 1000, {1, 0}, {0, 1});
  fScreen->EndDraw(false);
  // Two draws, one per tile.
  EXPECT_EQ(RendererOf(fScreen.Get())->Draws.size(), 2u);
  // (Drawing made the screen's shader.)
  objects = fScreen->ObjectCount();
  texture->SetSource(nullptr, false, {0, 0, 0, 0}, 1, 1, false, false);
  // Clearing the source frees the two tiles' device textures without a manager to return them to.
  EXPECT_EQ(fScreen->ObjectCount(), objects - 2);
  texture.Reset();
}

TEST_F(TiledTextureTest, AScreenGoneBeforeTheManagerIsForgotten) {
  auto texture = TextureOf(10, 10);
  texture->Prepare();
  fScreen.Reset();
  // Dropping the screen first leaves the manager without a screen rather than with a stale
  // pointer.
  EXPECT_EQ(fManager->Screen(), nullptr);
  // Releasing and allocating read no frame counter of the gone screen.
  texture.Reset();
  TRef<TTextureTile> tile = fManager->TileManagerAt(8)->AllocTile(3, 3);
  EXPECT_EQ(tile->Screen(), nullptr);
  tile.Detach()->Release();
}

TEST_F(TiledTextureTest, PreloadFillsAndCommitsEveryTile) {
  auto texture = TextureOf(600, 100);
  texture->SetMipmaps(true);
  texture->Preload();
  ASSERT_EQ(texture->TileCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    TTextureTile* tile = texture->TileAt(i);
    EXPECT_FALSE(tile->Dirty());
    EXPECT_TRUE(tile->Committed());
    EXPECT_TRUE(tile->Mipmapped());
  }
  texture->SetOpacity(77);
  // PrepareWithOpacity passes the new opacity on to each tile, checked on the second one.
  texture->PrepareWithOpacity();
  EXPECT_EQ(texture->TileAt(1)->Opacity(), 77);
}

// Counts the load callback's calls and answers as told.
std::atomic<int32_t> gLoadCalls{0};
std::atomic<bool> gLoadAnswer{true};
// Test load callback, installed through the global pointer and restored at the end of the test.
bool CountingLoadCallBack(const void*) {
  ++gLoadCalls;
  return gLoadAnswer.load();
}

TEST_F(TiledTextureTest, AStoppedLoadLeavesTheTileDirtyForTheNextPrepare) {
  TPreloadCallBack saved = PreloadCallBackProc.load();
  PreloadCallBackProc = &CountingLoadCallBack;
  gLoadCalls = 0;
  gLoadAnswer = false;
  auto texture = TextureOf(10, 10);
  // The callback answers false at its first call, so the fill stops there and the tile stays
  // dirty.
  texture->Prepare();
  EXPECT_TRUE(texture->TileAt(0)->Dirty());
  EXPECT_EQ(gLoadCalls.load(), 1);
  gLoadAnswer = true;
  texture->Prepare();
  EXPECT_FALSE(texture->TileAt(0)->Dirty());
  // Asked before and after the copy.
  EXPECT_EQ(gLoadCalls.load(), 3);
  // The saved callback goes back in so later tests run with the usual one.
  PreloadCallBackProc = saved;
}

// A rectangle equal to the outer one counts as inside; one reaching one unit past any side does
// not.
TEST(RectInside, EdgesMayTouch) {
  EXPECT_TRUE(RectInside({0, 0, 10, 10}, {0, 0, 10, 10}));
  EXPECT_TRUE(RectInside({2, 3, 4, 5}, {0, 0, 10, 10}));
  EXPECT_FALSE(RectInside({-1, 0, 10, 10}, {0, 0, 10, 10}));
  EXPECT_FALSE(RectInside({0, 0, 10, 11}, {0, 0, 10, 10}));
}

}  // namespace
}  // namespace tamrel::screen_test
