/*
 * Tests TMethod: binding a member function to an object, wrapping a free function with or without
 * a bound first argument, equality, and the empty state. It also tests chaining hooks through the
 * value InstallHook returns, and the messages of exceptions declared with TAMREL_EXCEPTION.
 */
#include "core/base/Hooks.h"
#include "core/base/kpExceptions.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

struct TAdder {
  int Base;
  int Add(int x) { return Base + x; }
  int Sub(int x) { return Base - x; }
};

int Twice(int x) { return 2 * x; }
int Scaled(int* factor, int x) { return *factor * x; }

TEST(Method, BindsCallsAndCompares) {
  TAdder a{10}, b{20};
  // The member function is a template argument and the object pointer is given at run time.
  auto addA = TMethod<int(int)>::Bind<&TAdder::Add>(&a);
  EXPECT_EQ(addA(1), 11);
  EXPECT_EQ(TMethod<int(int)>::Bind<&TAdder::Add>(&b)(1), 21);
  // Two bindings are equal only when both the object and the member function match.
  EXPECT_TRUE(addA == (TMethod<int(int)>::Bind<&TAdder::Add>(&a)));
  EXPECT_FALSE(addA == (TMethod<int(int)>::Bind<&TAdder::Add>(&b)));
  EXPECT_FALSE(addA == (TMethod<int(int)>::Bind<&TAdder::Sub>(&a)));
  EXPECT_EQ(TMethod<int(int)>::Of<&Twice>()(4), 8);
  int factor = 3;
  // The factor pointer becomes Scaled's first argument, so 3 * 4 gives 12.
  EXPECT_EQ((TMethod<int(int)>::Of<&Scaled>(&factor)(4)), 12);
  // A default-built TMethod tests false.
  EXPECT_FALSE(TMethod<int(int)>());
}

// A factory hook that handles its own kind and hands the rest to the hook
// installed before it.
TMethod<int(int)> gKindHook;
TMethod<int(int)> gPreviousKindHook;
int DefaultKind(int) { return -1; }
// Kinds other than 7 go to the hook saved at install time, so 3 reaches DefaultKind and gives -1.
int SevenKind(int kind) { return kind == 7 ? 700 : gPreviousKindHook(kind); }

TEST(Method, ChainedHooksFallBackToThePreviousOne) {
  InstallHook(gKindHook, TMethod<int(int)>::Of<&DefaultKind>());
  // InstallHook returns the hook it replaced, and that value is kept for the fallback.
  gPreviousKindHook = InstallHook(gKindHook, TMethod<int(int)>::Of<&SevenKind>());
  EXPECT_EQ(gKindHook(7), 700);
  EXPECT_EQ(gKindHook(3), -1);
}

TAMREL_EXCEPTION(EProbeError, TCommonException);

TEST(CommonException, MessageIsClassNameWithoutText) {
  // With no text, the message is the class name.
  EXPECT_STREQ(EProbeError().what(), "EProbeError");
  EXPECT_STREQ(EProbeError("disk full").what(), "disk full");
  EXPECT_STREQ(TCommonException().what(), "TCommonException");
}

}  // namespace
}  // namespace tamrel
