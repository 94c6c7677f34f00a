// The progress panel: its scaled sizes, staying centred over its parent and
// the clamped percentage it shows.
#include "app/panels/ZylProgressPanel.h"

#include <gtest/gtest.h>

#include "controls/progress/kxSmallProgress.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxFrameCaption.h"
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

// Each test gets a 1000x600 root in a window of resolution 192 and a fresh panel on it; TearDown
// also runs after the release test, when Panel is already empty.
struct ProgressPanelTest : ::testing::Test {
  TControlWindow Window{192};  // backing scale 2
  TRef<TProgressPanel> Panel;

  void SetUp() override {
    Window.Root->SetSize(1000, 600);
    Panel = NewProgressPanel(Window.Root.Get());
    ASSERT_TRUE(Panel);
  }
  void TearDown() override { ReleaseProgressPanel(Panel); }
};

TEST_F(ProgressPanelTest, SizesFollowTheBackingScale) {
  EXPECT_EQ(Panel->Width(), 508);
  TFrameSmallProgress* bar = Panel->ProgressBar();
  EXPECT_EQ(bar->Width(), 460);
  EXPECT_EQ(bar->Height(), 30);
  EXPECT_EQ(bar->GetPosition().X, 24);
  // The bar sits 24 below the caption's bottom edge.
  EXPECT_EQ(bar->GetPosition().Y, Panel->Caption()->GetPosition().Y + Panel->Caption()->Height() + 24);
  // Panel height is the bar's top, plus its 30, plus 38 below it.
  EXPECT_EQ(Panel->Height(), bar->GetPosition().Y + 30 + 38);
  // Caption and bar both leave a 24 margin on each side: 508 - 48 = 460.
  EXPECT_EQ(Panel->Caption()->Width(), 508 - 48);
  EXPECT_TRUE(bar->WholePercent());
  EXPECT_EQ(Panel->Color(), Window.Store->RampColor(0.3f)) << "30 % from the theme's min to its max colour";
}

TEST_F(ProgressPanelTest, StaysCentredWhenTheParentResizes) {
  const int32_t h = Panel->Height();
  // Centred: (1000 - 508) / 2 = 246.
  EXPECT_EQ(Panel->GetPosition().X, (1000 - 508) / 2);
  EXPECT_EQ(Panel->GetPosition().Y, (600 - h) / 2);
  Window.Root->SetSize(801, 333);
  EXPECT_EQ(Panel->GetPosition().X, (801 - 508) / 2);
  EXPECT_EQ(Panel->GetPosition().Y, (333 - h) / 2);
  // Narrower than the panel: the division truncates towards zero.
  Window.Root->SetSize(301, 100);
  EXPECT_EQ(Panel->GetPosition().X, (301 - 508) / 2);
  // (301 - 508) / 2 = -207 / 2, which truncates to -103, not -104.
  EXPECT_EQ(Panel->GetPosition().X, -103);
}

TEST_F(ProgressPanelTest, PercentIsClampedAndShownWhole) {
  struct TCase {
    float Percent;
    float Shown;
    const char* Text;
  };
  // Above 100 clamps to 100 and below zero to 0; 42.7 is kept as the percentage, but its text
  // drops the fraction, giving "42%", not "43%".
  for (const TCase& c : {TCase{150, 100, "100%"}, TCase{-5, 0, "0%"}, TCase{42.7f, 42.7f, "42%"}}) {
    Panel->SetProgress(u"Creating WAV", c.Percent);
    EXPECT_FLOAT_EQ(Panel->ProgressBar()->Percent(), c.Shown) << c.Percent;
    EXPECT_EQ(Narrow(Panel->ProgressBar()->DisplayText()), c.Text) << c.Percent;
  }
  EXPECT_EQ(Narrow(Panel->Caption()->Text()), "Creating WAV");
  // Each SetProgress call counts once, clamped or not.
  EXPECT_EQ(Panel->UpdateCount(), 3u);
}

TEST_F(ProgressPanelTest, ReleasingRemovesThePanelFromItsParent) {
  // Counted first, so the check does not depend on the root's other children.
  const int32_t children = Window.Root->ChildCount();
  ReleaseProgressPanel(Panel);
  EXPECT_FALSE(Panel);
  EXPECT_EQ(Window.Root->ChildCount(), children - 1);
}

}  // namespace
}  // namespace tamrel
