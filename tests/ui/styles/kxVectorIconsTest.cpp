/*
 * Tests the vector-icon store and the frame icon helpers built on it. Icons are drawn from a
 * built-in style store into a requested box, colour and quarter turn, and the TVectorIcon loader
 * reads its layers from an INI object. It also covers the cached chevron, drop-down, triangle,
 * gear, bar, ring and rounded-rectangle images, the image list and collection, and the arrow icon
 * sized by a scale. Results are read back through PixelOf and each image's size parameters. The
 * comm-frame caches outlive single tests, so the fixture empties them before and after each test.
 */
#include "ui/styles/kxVectorIcons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "formats/objtext/kxIni.h"
#include "tests/ui/styles/StyleTestHelpers.h"
#include "ui/styles/kxCommFrameIcons.h"

namespace tamrel {
namespace {

// Opaque red in alpha-first order, as the 0xFF0000 left by StripColorAlpha below shows.
constexpr TColor kIconRed = 0xFFFF0000u;

TEST(VectorIconTest, FitsIntoTheBoxAtItsAspectInTheCallersColour) {
  auto store = BuiltInStore(0);
  // A 32 x 32 box gives a 24 x 32 image: the icon keeps its aspect, so its taller side fills the
  // box and the width shrinks in proportion.
  TRef<TImage> icon = store->GetVectorIcon(u"DropDown", 32, 32, kIconRed, 0);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Params().Size.X, 24);
  EXPECT_EQ(icon->Params().Size.Y, 32);
  // Inside the triangle (its centre, 7.5 x 10.3 in icon units).
  EXPECT_EQ(PixelOf(icon.Get(), 11, 15), kIconRed);
  // The box corner lies outside the triangle and stays fully transparent.
  EXPECT_EQ(ColorAlpha(PixelOf(icon.Get(), 1, 1)), 0);
}

TEST(VectorIconTest, ALayerColourOfTheSheetWins) {
  auto store = BuiltInStore(0);
  TRef<TImage> separator = store->GetVectorIcon(u"DropDownSep", 16, 21, kIconRed, 0);
  ASSERT_NE(separator, nullptr);
  // The separator's layer colour from the sheet overrides the red asked for; in the light store
  // that is ramp position 0.4, 0xFF969696.
  EXPECT_EQ(PixelOf(separator.Get(), 0, 10), store->RampColor(0.4f));
  EXPECT_EQ(store->RampColor(0.4f), 0xFF969696u);
}

// The unturned picture's alpha under the pixel that a quarter turn q puts
// at (x, y) of a w x h turned picture.
int32_t TurnedAlpha(TImage* unturned, int32_t q, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Maps a pixel of the turned picture back to the upright one, e.g. for q = 3 in an 18 x 10
  // picture, (0, 0) reads the upright (9, 0).
  switch (q) {
    case 1: return ColorAlpha(PixelOf(unturned, y, w - 1 - x));
    case 2: return ColorAlpha(PixelOf(unturned, w - 1 - x, h - 1 - y));
    case 3: return ColorAlpha(PixelOf(unturned, h - 1 - y, x));
    default: return ColorAlpha(PixelOf(unturned, x, y));
  }
}

TEST(VectorIconTest, QuarterTurns) {
  auto store = BuiltInStore(0);
  TRef<TImage> upright = store->GetVectorIcon(u"Arrow", 10, 18, kIconRed, 0);
  ASSERT_NE(upright, nullptr);
  ASSERT_EQ(upright->Params().Size.X, 10);
  ASSERT_EQ(upright->Params().Size.Y, 18);
  const struct {
    int32_t Angle, Q;
  } cases[] = {{0, 0}, {90, 1}, {-270, 1}, {180, 2}, {270, 3}, {-90, 3}, {-450, 3}, {360, 0}, {45, 0}};
  for (const auto& c : cases) {
    // An 18 x 18 box lets the 10 x 18 arrow lie as 18 x 10 after an odd quarter turn.
    TRef<TImage> turned = store->GetVectorIcon(u"Arrow", 18, 18, kIconRed, c.Angle);
    ASSERT_NE(turned, nullptr) << c.Angle;
    const int32_t w = turned->Params().Size.X, h = turned->Params().Size.Y;
    EXPECT_EQ(w, c.Q % 2 ? 18 : 10) << c.Angle;
    EXPECT_EQ(h, c.Q % 2 ? 10 : 18) << c.Angle;
    int32_t worst = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        worst = std::max(worst, std::abs(ColorAlpha(PixelOf(turned.Get(), x, y)) -
                                         TurnedAlpha(upright.Get(), c.Q, x, y, w, h)));
    // Two alpha steps allow for edge antialiasing landing slightly differently once turned.
    EXPECT_LE(worst, 2) << c.Angle;
  }
}

TEST(VectorIconTest, LoadReadsLayersAndSkipsTheUndrawable) {
  auto document = MakeRef<TIniFile>();
  auto stream = MakeRef<TStringStream>(
      "[icons]\r\nobject I:vi\r\nsize=4,x\r\ncolor=#00FF00\r\n"
      "object skip:VL\r\npath=m 0,0 l 1,0 l 0,1\r\nend\r\n"
      "object one:vl\r\npath=m 0,0 l 4,0 l 0,4\r\npen=2.5\r\npos=1,2\r\nscale=0.5\r\ncolor=#0000FF\r\nend\r\n"
      "object broken:vl\r\npath=m 0,0 l 4\r\nend\r\n"
      "object two:vl\r\npath=M 0,0 L 1,1 L 0,1\r\nend\r\nend\r\n");
  ASSERT_TRUE(IniLoadFromStream(document.Get(), stream.Get()));
  TIniObject* block = IniFindObject(IniFindSection(document.Get(), u"icons"), u"I");
  auto icon = MakeRef<TVectorIcon>();
  // Two of the four layer objects are kept: "skip" has type VL rather than vl, and "broken" has an
  // l with a single coordinate; the uppercase M and L commands of "two" are accepted.
  ASSERT_TRUE(icon->Load(block));
  EXPECT_EQ(icon->SizeX(), 4);
  // "size=4,x" gives width 4 and height 1: the part that doesn't read as a number comes out as 1.
  EXPECT_EQ(icon->SizeY(), 1);
  EXPECT_EQ(icon->ColorText(), u"#00FF00");
  ASSERT_EQ(icon->LayerCount(), 2);
  TIconLayer* one = icon->Layer(0);
  EXPECT_EQ(one->PenWidth, 2.5f);
  EXPECT_EQ(one->X, 1);
  EXPECT_EQ(one->Y, 2);
  EXPECT_EQ(one->ScaleX, 0.5f);
  // A single scale value sets only ScaleX; ScaleY keeps 1.
  EXPECT_EQ(one->ScaleY, 1);
  EXPECT_EQ(one->ColorText, u"#0000FF");
  // Numbers count the kept layers, so "two" is number 1 although it was the fourth object.
  EXPECT_EQ(icon->Layer(1)->Number, 1);
  EXPECT_EQ(icon->Layer(1)->PenWidth, 1);
  EXPECT_EQ(icon->Layer(2), nullptr);
  // Without a resolver colour texts are read as they are.
  EXPECT_EQ(icon->ResolveColor(u"#0000FF", kIconRed), 0xFF0000FFu);
  // Empty colour text falls back to the caller's colour.
  EXPECT_EQ(icon->ResolveColor(u"", kIconRed), kIconRed);

  // Reloading reuses the layers.
  TIconLayer* reused = icon->Layer(0);
  auto single = MakeRef<TStringStream>("[x]\r\nobject J:vi\r\nsize=2,2\r\nobject a:vl\r\npath=m 0,0 l 2,0 l 0,2\r\nend\r\nend\r\n");
  ASSERT_TRUE(IniLoadFromStream(document.Get(), single.Get()));
  ASSERT_TRUE(icon->Load(IniFindObject(IniFindSection(document.Get(), u"x"), u"J")));
  EXPECT_EQ(icon->LayerCount(), 1);
  // The reused layer object comes back with its earlier settings cleared, as its empty colour text
  // shows.
  EXPECT_EQ(icon->Layer(0), reused);
  EXPECT_EQ(reused->ColorText, u"");
  // Loading from no object fails and leaves the icon without layers.
  EXPECT_FALSE(icon->Load(nullptr));
  EXPECT_EQ(icon->LayerCount(), 0);
}

class CommFrameIconsTest : public ::testing::Test {
protected:
  // The caches live for the whole run: each test starts with them empty.
  void SetUp() override { FinalizeCommFrameIcons(); }
  void TearDown() override { FinalizeCommFrameIcons(); }
};

TEST_F(CommFrameIconsTest, ChevronsKeepTheSizeOfTheirFirstRequest) {
  auto store = BuiltInStore(0);
  TImage* collapsed = ChevronArrowImage(store.Get(), false, false, false, 2);
  ASSERT_NE(collapsed, nullptr);
  EXPECT_EQ(collapsed->Params().Size.X, 12);
  EXPECT_EQ(collapsed->Params().Size.Y, 19);
  // A later request at scale 1 returns the cached 12 x 19 image, so the size stays that of the
  // first request.
  EXPECT_EQ(ChevronArrowImage(store.Get(), false, false, false, 1), collapsed);
  TImage* expanded = ChevronArrowImage(store.Get(), true, false, true, 2);
  // Setting the second flag turns the chevron a quarter, swapping width and height.
  EXPECT_EQ(expanded->Params().Size.X, 19);
  EXPECT_EQ(expanded->Params().Size.Y, 12);
  EXPECT_EQ(expanded->RefCount(), 2);
  TRefObject::DropReference(expanded);
  // Black at alpha 96 pointing right; the tip is at the right, mid-height.
  EXPECT_EQ(PixelOf(collapsed, 8, 9), 0x60000000u);
  // The highlighted variant is a separate cache entry, first asked for at scale 1, hence 6 wide,
  // and drawn in 0xFF1CC4F6.
  TImage* highlighted = ChevronArrowImage(store.Get(), false, true, false, 1);
  EXPECT_EQ(highlighted->Params().Size.X, 6);
  EXPECT_EQ(PixelOf(highlighted, 4, 4), 0xFF1CC4F6u);

  // In the dark theme the black turns into the ramp's end.
  FinalizeCommFrameIcons();
  // The caches were just emptied, so this chevron is drawn anew from store 1, where the black
  // becomes 0xF0F0F0 at the same alpha 96.
  auto dark = BuiltInStore(1);
  TImage* darkChevron = ChevronArrowImage(dark.Get(), false, false, false, 2);
  EXPECT_EQ(PixelOf(darkChevron, 8, 9), 0x60F0F0F0u);
  // At scale 1 the right chevron has the same 6 x 9 size as the arrow icon at scale 1 below.
  TRef<TImage> right = RightChevronImage(kIconRed, 1);
  EXPECT_EQ(right->Params().Size.X, 6);
  EXPECT_EQ(right->Params().Size.Y, 9);
}

TEST_F(CommFrameIconsTest, DropDownArrowsAreCachedByKey) {
  // Keys have the form DropDownArrow:scale:#AARRGGBB, with the scale written without trailing
  // zeros.
  EXPECT_EQ(DropDownArrowKey(0xFF000000, 1), u"DropDownArrow:1:#FF000000");
  EXPECT_EQ(DropDownArrowKey(0x80102030, 1.25f), u"DropDownArrow:1.25:#80102030");
  TRef<TImage> arrow = DropDownArrowImage(0xFF000000, 1);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->Params().Size.X, 7);
  EXPECT_EQ(arrow->Params().Size.Y, 4);
  EXPECT_EQ(arrow->RefCount(), 2);  // the cache's and ours
  // The same colour and scale give back the cached image; another colour gives another image.
  EXPECT_EQ(DropDownArrowImage(0xFF000000, 1), arrow);
  EXPECT_NE(DropDownArrowImage(kIconRed, 1), arrow);
  // At scale 2 the arrow is 13 wide against 7 at scale 1.
  EXPECT_EQ(DropDownArrowImage(0xFF000000, 2)->Params().Size.X, 13);
}

TEST_F(CommFrameIconsTest, FixedIconSizes) {
  TImage* left = TriangleImage(dirLeft, false, 2);
  EXPECT_EQ(left->Params().Size.X, 10);
  EXPECT_EQ(left->Params().Size.Y, 19);
  // Like the chevrons, a triangle keeps the size of its first request; each direction is its own
  // entry.
  EXPECT_EQ(TriangleImage(dirLeft, false, 1), left);
  EXPECT_NE(TriangleImage(dirRight, false, 2), left);
  EXPECT_EQ(ColorAlpha(PixelOf(left, 0, 0)), 0);
  // Mid-height at the right edge the triangle is drawn at alpha 192.
  EXPECT_EQ(ColorAlpha(PixelOf(left, 9, 9)), 192);

  TImage* gear = GearArrowImage(kIconRed, false, 1);
  ASSERT_NE(gear, nullptr);
  EXPECT_EQ(gear->Params().Size.X, 16);
  EXPECT_EQ(gear->Params().Size.Y, 10);
  EXPECT_EQ(PixelOf(gear, 5, 7), kIconRed);                // the wheel
  // Its hole (small circles flatten coarsely: no pixel is wholly inside).
  EXPECT_LT(ColorAlpha(PixelOf(gear, 4, 4)), 32);
  EXPECT_EQ(PixelOf(gear, 13, 4), kIconRed);               // the arrow
  EXPECT_EQ(ColorAlpha(PixelOf(gear, 11, 8)), 0);      // between them
  EXPECT_EQ(GearArrowImage(kIconRed, false, 1), gear);
  // Unlike the triangles, the gear is looked up per scale: at 1.5 it is a new image 24 wide.
  EXPECT_EQ(GearArrowImage(kIconRed, false, 1.5f)->Params().Size.X, 24);

  // The bar is 20 x 4 with a clear one-pixel rim: (0, 0) and (19, 2) are empty, (1, 1) and (18, 2)
  // are filled.
  TRef<TImage> bar = BarImage(kIconRed, 1);
  EXPECT_EQ(bar->Params().Size.X, 20);
  EXPECT_EQ(bar->Params().Size.Y, 4);
  EXPECT_EQ(ColorAlpha(PixelOf(bar.Get(), 0, 0)), 0);
  EXPECT_EQ(PixelOf(bar.Get(), 1, 1), kIconRed);
  EXPECT_EQ(PixelOf(bar.Get(), 18, 2), kIconRed);
  EXPECT_EQ(ColorAlpha(PixelOf(bar.Get(), 19, 2)), 0);

  TImage* ring = RingDotImage(kIconRed, 1);
  EXPECT_EQ(ring->Params().Size.X, 40);
  EXPECT_EQ(StripColorAlpha(PixelOf(ring, 20, 0)), 0xFF0000u);  // the ring
  EXPECT_GT(ColorAlpha(PixelOf(ring, 20, 0)), 200);
  EXPECT_EQ(ColorAlpha(PixelOf(ring, 20, 10)), 0);     // inside it
  EXPECT_EQ(StripColorAlpha(PixelOf(ring, 20, 20)), 0xFF0000u);  // the dot
  EXPECT_GT(ColorAlpha(PixelOf(ring, 20, 20)), 200);
  // A ring with another colour and scale comes back as the first cached image.
  EXPECT_EQ(RingDotImage(0xFF00FF00, 2), ring);

  TRef<TImage> rounded = RoundRectImage(20, 10, kIconRed, 4);
  EXPECT_EQ(ColorAlpha(PixelOf(rounded.Get(), 0, 0)), 0);
  EXPECT_EQ(PixelOf(rounded.Get(), 10, 5), kIconRed);
  // A zero width makes no image.
  EXPECT_EQ(RoundRectImage(0, 10, kIconRed, 4), nullptr);
}

TEST(ImageListTest, SlotsCountsAndKeys) {
  TImageList list;
  EXPECT_EQ(list.AddSlot(8), 0);
  EXPECT_EQ(list.AddSlot(8), 1);
  TRef<TImage> image = FilledImage(1, 1, kIconRed);
  // Slot 5 lies past the two slots made, and the count of 2 below shows that only slot 1 took a
  // reference.
  list.Put(1, image);
  list.Put(5, image);
  EXPECT_EQ(list.Item(1), image.Get());
  EXPECT_EQ(list.Item(0), nullptr);
  EXPECT_EQ(list.Item(-1), nullptr);
  EXPECT_EQ(image->RefCount(), 2);
  // SetCount grows the list to 4; ReleaseFrom(1) trims it back to 1 and gives up slot 1's
  // reference.
  list.SetCount(4);
  EXPECT_EQ(list.Count(), 4);
  list.ReleaseFrom(1);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(image->RefCount(), 1);

  TImageCollection collection;
  EXPECT_EQ(collection.Find(7), -1);
  // FindOrAdd appends new keys in order and gives an existing key its earlier index.
  EXPECT_EQ(collection.FindOrAdd(7), 0);
  EXPECT_EQ(collection.FindOrAdd(9), 1);
  EXPECT_EQ(collection.FindOrAdd(7), 0);
  EXPECT_EQ(collection.EntryAt(1).Key, 9);
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

TEST(ArrowIconTest, TheChevronIsSizedByTheScaleAndDrawnInTheColour) {
  struct TCase {
    double Scale;
    int32_t Width, Height;
  };
  // Height 2 x round(5 x scale) - 1, width round(height x 13 / 20).
  for (const TCase& c : {TCase{1.0, 6, 9}, TCase{1.5, 10, 15}, TCase{2.0, 12, 19}}) {
    TRef<TImage> arrow = NewArrowIconImage(0xFF336699u, c.Scale);
    ASSERT_NE(arrow, nullptr) << c.Scale;
    EXPECT_EQ(arrow->Params().Size.X, c.Width) << c.Scale;
    EXPECT_EQ(arrow->Params().Size.Y, c.Height) << c.Scale;
  }
  // At scale 2: the tip at the right middle is drawn, the notch in the
  // middle of the left edge and the corners stay empty.
  TRef<TImage> arrow = NewArrowIconImage(0xFF336699u, 2.0);
  EXPECT_EQ(PixelOf(arrow.Get(), 10, 9), 0xFF336699u);
  EXPECT_EQ(ColorAlpha(PixelOf(arrow.Get(), 1, 9)), 0);
  EXPECT_EQ(ColorAlpha(PixelOf(arrow.Get(), 11, 0)), 0);
  EXPECT_EQ(ColorAlpha(PixelOf(arrow.Get(), 11, 18)), 0);
  // At scale 0 the formula gives a height of 2 x 0 - 1 = -1, and no image is made.
  EXPECT_EQ(NewArrowIconImage(0xFF336699u, 0.0), nullptr);
}

}  // namespace
}  // namespace tamrel
