/*
 * Checks the NewVectorizer hook: once reset, it makes no vectorizer until
 * InitializeFreeTypeVectorizer installs one. The factory found at the start is restored at the end
 * for later tests.
 */
#include "text/vector/kxTextVectorizer.h"

#include <gtest/gtest.h>

#include "text/fonts/FreeTypeVectorizer.h"

namespace tamrel {
namespace {

TEST(TextVectorizer, TheHookAnswersNilUntilTheFontServicesInstallTheirs) {
  const TVectorizerFactory installed = NewVectorizer;
  ResetVectorizerFactory();
  EXPECT_FALSE(NewVectorizer());
  InitializeFreeTypeVectorizer();
  EXPECT_TRUE(NewVectorizer());
  NewVectorizer = installed;
}

}  // namespace
}  // namespace tamrel
