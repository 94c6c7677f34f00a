#include "slides/objects/SlideEffectFilter.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

class TSizedFilter : public TSlideEffFilter {
public:
  TPoint GetSize() override { return {Rect.Right - Rect.Left, Rect.Bottom - Rect.Top}; }
  void SetOutputRect(const TRect& rect) override { Rect = rect; }
  void PrepareForDrawer(TCustom3DDrawer*) override {}
  TRect Rect{0, 0, 0, 0};
  double Time = 0;
};

TRef<TRefObject> MakeSizedFilter(const TRect& rect, TZylEffect*, TDrawItem*, double time, float) {
  auto filter = MakeRef<TSizedFilter>();
  filter->SetOutputRect(rect);
  filter->Time = time;
  return filter;
}

TEST(SlideEffectFilter, MadeThroughTheEngineHook) {
  EXPECT_FALSE(CreateEffectFilter({0, 0, 10, 10}, nullptr, nullptr, 0, 0));
  const TCreateEffectFilterHook previous =
      InstallHook(CreateEffectFilterHook, TCreateEffectFilterHook::Of<&MakeSizedFilter>());
  TRef<TRefObject> made = CreateEffectFilter({0, 0, 1280, 720}, nullptr, nullptr, 1500, 0.5f);
  auto* filter = dynamic_cast<TSlideEffFilter*>(made.Get());
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->GetSize().X, 1280);
  EXPECT_EQ(static_cast<TSizedFilter*>(filter)->Time, 1500);
  InstallHook(CreateEffectFilterHook, previous);
}

}  // namespace
}  // namespace tamrel
