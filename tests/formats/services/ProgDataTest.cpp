/*
 * Checks that ProgInfo builds its provider once from the installed factory and keeps it until
 * FinalizeProgData releases it. When the factory is empty or makes nothing, a built-in stateless
 * provider answers instead. The fixture copies the global factory when it is built and puts it
 * back in TearDown, then releases the provider, so no test leaves its factory or provider to the
 * next.
 */
#include "formats/services/ProgData.h"

#include <gtest/gtest.h>

#include "core/files/linuxFolders.h"

namespace tamrel {
namespace {

// A provider that differs only in the version string it reports, so a test can tell which factory
// made the provider in use.
class TTestProvider : public TProgDummy {
public:
  explicit TTestProvider(UString version) : fVersion(std::move(version)) {}
  UString GetVersion() override { return fVersion; }

private:
  UString fVersion;
};

TRef<TProgDummy> MakeFirstProvider() { return MakeRef<TTestProvider>(u"first"); }
TRef<TProgDummy> MakeLastProvider() { return MakeRef<TTestProvider>(u"last"); }
TRef<TProgDummy> MakeNoProvider() { return nullptr; }

class ProgDataTest : public ::testing::Test {
protected:
  void TearDown() override {
    ProgInfoFactory = fSaved;
    FinalizeProgData();
  }

  TProgInfoFactory fSaved = ProgInfoFactory;
};

TEST_F(ProgDataTest, WithoutFactoryTheStatelessProviderAnswers) {
  // Clearing the factory and then releasing the provider makes the next ProgInfo call build one
  // with no factory at all.
  ProgInfoFactory = TProgInfoFactory();
  FinalizeProgData();
  TProgDummy* provider = ProgInfo();
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(ProgInfo(), provider);  // made once
  // The stateless version is "12.0" (see the last test) and its sub-version supplies the final
  // "0".
  EXPECT_EQ(provider->GetVersion() + provider->GetSubVersion(), u"12.00");
  EXPECT_EQ(provider->GetDataFolder(), u"");
  EXPECT_EQ(provider->GetVersionFolder(), u"");
  EXPECT_EQ(provider->GetResourcesFolder(), AppResourcesFolder());
  EXPECT_EQ(provider->GetButtonsFolder(), AppResourcesFolder() + u"/All/Buttons");
  // Preparing a null project must return without failing.
  provider->PrepareProject(nullptr);
}

TEST_F(ProgDataTest, TheLastFactoryInstalledBeforeFirstUseWins) {
  // Releases any provider left by an earlier call, so the factories below decide.
  FinalizeProgData();
  ProgInfoFactory = TProgInfoFactory::Of<&MakeFirstProvider>();
  // Replaces the factory just set; only the one in place at the first ProgInfo call counts.
  InstallHook(ProgInfoFactory, TProgInfoFactory::Of<&MakeLastProvider>());
  EXPECT_EQ(ProgInfo()->GetVersion(), u"last");
  // Made once: a later factory changes nothing until the provider is released.
  ProgInfoFactory = TProgInfoFactory::Of<&MakeFirstProvider>();
  EXPECT_EQ(ProgInfo()->GetVersion(), u"last");
  FinalizeProgData();
  EXPECT_EQ(ProgInfo()->GetVersion(), u"first");
  // A factory that makes nothing leaves the stateless provider.
  FinalizeProgData();
  ProgInfoFactory = TProgInfoFactory::Of<&MakeNoProvider>();
  // A null result from the factory falls back to the stateless provider rather than leaving
  // ProgInfo null.
  EXPECT_EQ(ProgInfo()->GetVersion(), u"12.0");
}

}  // namespace
}  // namespace tamrel
