// The window suite of the show engine: a private Xvfb lives from before the
// libraries start (platform, GPU and the engine's own, in program order)
// until after they have stopped.
#include <gtest/gtest.h>

#include <memory>

#include "effects/EffectsInit.h"
#include "engine/EngineInit.h"
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "imaging/ImagingInit.h"
#include "media/MediaInit.h"
#include "platform/PlatformInit.h"
#include "project/ProjectInit.h"
#include "slides/SlidesInit.h"
#include "tests/platform_x11/XvfbServer.h"
#include "text/TextInit.h"
#include "ui/UiInit.h"

namespace tamrel {

class TEngineX11Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    fServer = std::make_unique<TXvfbServer>(640, 480);
    InitializeFormats();
    InitializeImaging();
    InitializeText();
    InitializeUi();
    InitializePlatform();
    InitializeGpu();
    InitializeMedia();
    InitializeSlides();
    InitializeProject();
    InitializeEngine();
    InitializeEffects();
  }
  void TearDown() override {
    FinalizeEffects();
    FinalizeEngine();
    FinalizeProject();
    FinalizeSlides();
    FinalizeMedia();
    FinalizeGpu();
    FinalizePlatform();
    FinalizeUi();
    FinalizeText();
    FinalizeImaging();
    FinalizeFormats();
    fServer.reset();
  }
  bool ServerStarted() const { return fServer && fServer->Started(); }

 private:
  std::unique_ptr<TXvfbServer> fServer;
};

namespace {
TEngineX11Environment* const gEnvironment =
    static_cast<TEngineX11Environment*>(::testing::AddGlobalTestEnvironment(new TEngineX11Environment));
}  // namespace

bool XvfbStarted() { return gEnvironment->ServerStarted(); }

}  // namespace tamrel
