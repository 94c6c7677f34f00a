/*
 * Checks that SameByteStringRef tells whether two byte strings hold the same storage: a copy
 * matches, an equal string built separately does not, and two empty strings match.
 */
#include "core/text/kxByteStringRefs.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

TEST(ByteStringRefs, SameStorageNotSameBytes) {
  const TByteString a = TByteString::FromText(u"styles");
  const TByteString shared = a;
  const TByteString equal = TByteString::FromText(u"styles");
  EXPECT_TRUE(SameByteStringRef(a, shared));
  EXPECT_FALSE(SameByteStringRef(a, equal));
  EXPECT_TRUE(SameByteStringRef(TByteString(), TByteString()));
  EXPECT_FALSE(SameByteStringRef(a, TByteString()));
  EXPECT_FALSE(SameByteStringRef(TByteString(), a));
}

}  // namespace
}  // namespace tamrel
