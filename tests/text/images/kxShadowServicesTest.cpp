/*
 * Checks that the three shadow services answer null while no hooks are installed. With
 * TTestShadowHooks in place, each call reaches the test hooks with its arguments intact: the
 * parsed text, the image name, the blur scale, and the rect and byte value set on the params
 * before the shadow was made.
 */
#include "text/images/kxShadowServices.h"

#include <gtest/gtest.h>

#include "tests/text/images/TestShadowServices.h"

namespace tamrel {
namespace {

TEST(ShadowServices, AnswerNilUntilTheHooksAreInstalled) {
  EXPECT_FALSE(ParseShadowParams(u"1:2:3"));
  EXPECT_FALSE(MakeShadowWithoutImage(nullptr, nullptr));
  EXPECT_FALSE(MakeImageShadow(nullptr, u"a", nullptr, nullptr, 1));
  TTestShadowHooks hooks;
  TRef<TShadowParams> params = ParseShadowParams(u"1:2:3");
  ASSERT_TRUE(params);
  EXPECT_EQ(static_cast<TTestShadowParams*>(params.Get())->Text, u"1:2:3");
  params->SetRect({2, 2, 40, 30});
  params->SetByteParam(255);
  TRef<TShadow> shadow = MakeImageShadow(nullptr, u"pic", params.Get(), nullptr, 0.5f);
  auto* made = dynamic_cast<TTestShadow*>(shadow.Get());
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->WithImage);
  EXPECT_EQ(made->ImageName, u"pic");
  EXPECT_EQ(made->BlurScale, 0.5f);
  EXPECT_EQ(made->Rect.Right, 40);
  EXPECT_EQ(made->ByteParam, 255);
  EXPECT_FALSE(static_cast<TTestShadow*>(MakeShadowWithoutImage(params.Get(), nullptr).Get())->WithImage);
}

}  // namespace
}  // namespace tamrel
