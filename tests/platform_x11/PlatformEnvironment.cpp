#include <stdlib.h>

#include <memory>

#include "tests/platform/PlatformEnvironment.h"
#include "tests/platform_x11/XvfbServer.h"

namespace tamrel {

// The server lives from before the platform starts until after it has shut
// SDL's connection down.
class TX11PlatformEnvironment : public TPlatformEnvironment {
public:
  void SetUp() override {
    // GTK's chooser keeps its settings in memory here, not in the user's
    // session (which the tests do not have).
    setenv("GSETTINGS_BACKEND", "memory", 1);
    fServer = std::make_unique<TXvfbServer>(320, 240);
    TPlatformEnvironment::SetUp();
  }
  void TearDown() override {
    TPlatformEnvironment::TearDown();
    fServer.reset();
  }
  bool ServerStarted() const { return fServer && fServer->Started(); }

private:
  std::unique_ptr<TXvfbServer> fServer;
};

namespace {
// gtest owns the environment; registering before main is its documented use.
TX11PlatformEnvironment* const gEnvironment = static_cast<TX11PlatformEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new TX11PlatformEnvironment));
}  // namespace

bool XvfbStarted() { return gEnvironment->ServerStarted(); }

}  // namespace tamrel
