// The encoder reaches the process-wide program-information provider, so a
// provider installed by the application answers the encoder too.
#include <gtest/gtest.h>

#include "encoder/params/EncoderProgramData.h"

namespace tamrel {
namespace {

class TTaskListProvider : public TProgDummy {
public:
  UString GetVersionFolder() override { return u"/home/user/.config/app/12"; }
};

TRef<TProgDummy> MakeTaskListProvider() { return MakeRef<TTaskListProvider>(); }

TEST(EncoderProgramData, AnswersWithTheProviderInstalledBeforeFirstUse) {
  FinalizeProgData();
  const TProgInfoFactory previous = ProgInfoFactory;
  ProgInfoFactory = TProgInfoFactory::Of<&MakeTaskListProvider>();
  TProgDummy* provider = EncoderProgramData();
  EXPECT_EQ(provider, ProgInfo());
  EXPECT_EQ(provider->GetVersionFolder(), u"/home/user/.config/app/12");
  // The rest as the base provider answers.
  EXPECT_EQ(provider->GetVersion() + provider->GetSubVersion(), u"12.00");
  EXPECT_EQ(provider->GetButtonsFolder(), provider->GetResourcesFolder() + u"/All/Buttons");
  ProgInfoFactory = previous;
  FinalizeProgData();
}

}  // namespace
}  // namespace tamrel
