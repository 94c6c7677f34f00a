// The base behaviour of the device drawer: dirty-rectangle tracking, the
// paint bracket's answer, bounds and presentation.
#include <gtest/gtest.h>

#include "tests/fakeplatform/SoftwareDrawer.h"
#include "ui/drawform/kxDevDrawer.h"

namespace tamrel {
namespace {

// Invalidations unite into one rectangle, 10,5 to 40,20 here, and the zero-width one is skipped.
// EndPaint answers the union and leaves the dirty rectangle at zero.
TEST(DevDrawerTest, DirtyRectanglesUniteAndEndPaintAnswersAndResetsThem) {
  auto drawer = MakeRef<TSoftwareDrawer>();
  EXPECT_EQ(drawer->Kind(), kDrawerAny);
  drawer->Invalidate({10, 10}, {20, 20});
  drawer->Invalidate({30, 5}, {40, 15});
  drawer->Invalidate({50, 50}, {50, 60});  // empty: nothing changes
  EXPECT_EQ(DrawerRectText(drawer->EndPaint()), "10,5,40,20");
  EXPECT_EQ(DrawerRectText(drawer->DirtyRect()), "0,0,0,0");
}

// On a fresh drawer an empty invalidation leaves kInvertedEmptyRect, which counts as empty, and a
// real rectangle then takes its place whole.
TEST(DevDrawerTest, AnEmptyRectangleOnNothingDirtyLeavesTheInvertedEmptyRectangle) {
  auto drawer = MakeRef<TSoftwareDrawer>();
  drawer->Invalidate({5, 5}, {5, 5});
  EXPECT_EQ(DrawerRectText(drawer->DirtyRect()), DrawerRectText(kInvertedEmptyRect));
  EXPECT_TRUE(IsRectEmpty(drawer->DirtyRect()));
  // A real rectangle replaces it.
  drawer->Invalidate({1, 2}, {3, 4});
  EXPECT_EQ(DrawerRectText(drawer->DirtyRect()), "1,2,3,4");
}

// The base drawer has nothing to show.
class TBareDrawer : public TDevDrawer {
public:
  // Only the two drawing methods are overridden, so bounds, presentation and queries come from the
  // base.
  void FillRect(const TPoint&, const TPoint&, TColor) override {}
  void DrawImage(TImage*, const TPoint&, const TPoint&, const TDrawerImageParams&) override {}
};

TEST(DevDrawerTest, BoundsAreOriginAndSizeAndPresentAnswersFalse) {
  auto drawer = MakeRef<TBareDrawer>();
  int window = 0;
  // SetBounds takes the window handle and two corners; the viewport is the size from the origin,
  // 110 - 10 by 70 - 20.
  drawer->SetBounds(&window, {10, 20}, {110, 70});
  EXPECT_EQ(DrawerRectText(drawer->GetBounds()), "10,20,110,70");
  EXPECT_EQ(DrawerRectText(drawer->Viewport()), "0,0,100,50");
  EXPECT_EQ(drawer->WindowHandle(), &window);
  auto refresh = MakeRef<TRefreshParams>(&window, TRect{0, 0, 5, 5});
  // The base presents nothing and answers no query.
  EXPECT_FALSE(drawer->Present(refresh.Get()));
  EXPECT_FALSE(drawer->Query(1, nullptr));
}

}  // namespace
}  // namespace tamrel
