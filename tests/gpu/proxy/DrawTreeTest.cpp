/*
 * Checks the draw tree's defaults: what a minimal item answers for opacity, blur, group opacity
 * and colour grade, that its changed flag follows Dirty, and the default fields of the image and
 * box draw records.
 */
#include "gpu/proxy/DrawTree.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

// Overrides only Draw, so every other answer below comes from TDrawItem itself.
class TPlainItem : public TDrawItem {
public:
  void Draw(TCustom3DDrawer*) override {}
};

TEST(DrawTree, BaseItemIsDrawnDirectly) {
  auto item = MakeRef<TPlainItem>();
  EXPECT_EQ(item->GetOpacity(), 100);
  EXPECT_EQ(item->GetBlurAmount(), 0);
  EXPECT_EQ(item->GetBlurKind(), 1);
  EXPECT_EQ(item->GetBlurParam1(), 0.5);
  EXPECT_FALSE(item->UsesGroupOpacity());
  EXPECT_FALSE(item->UsesGroupColorGrade());
  // Filled with non-zero values so that the checks below show GetColorGrade overwrites Mode and
  // Strength.
  TColorGradeParams grade{0.5f, nullptr, nullptr, 2};
  item->GetColorGrade(grade, nullptr);
  EXPECT_EQ(grade.Mode, 0);
  EXPECT_EQ(grade.Strength, 0);
  EXPECT_FALSE(item->IsChanged());
  item->Dirty = true;
  EXPECT_TRUE(item->IsChanged());
}

TEST(DrawTree, DefaultRecords) {
  const TImageDrawParams image;
  EXPECT_EQ(image.Opacity, 100);
  EXPECT_EQ(image.FilterMode, 2);
  EXPECT_EQ(image.ItemValue, -1);
  EXPECT_EQ(image.Columns, 1);
  EXPECT_EQ(image.Tint.R, 255);
  EXPECT_FALSE(image.UseTint);
  const TBoxDrawParams box;
  EXPECT_EQ(box.GradientMode, 8);
  EXPECT_EQ(box.Color1, 0xFF000000u);
  EXPECT_EQ(box.Width, 1);
}

}  // namespace
}  // namespace tamrel
