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
#include "tests/StartUpEnvironment.h"
#include "tests/platform_x11/XvfbServer.h"
#include "text/TextInit.h"
#include "ui/UiInit.h"

namespace tamrel {

// Hands the base the library start and stop pairs in the listed order, and owns the Xvfb server so
// that the server brackets the whole start-up and shutdown.
class TEngineX11Environment : public TStartUpEnvironment {
 public:
  TEngineX11Environment()
      : TStartUpEnvironment({{&InitializeFormats, &FinalizeFormats},
                             {&InitializeImaging, &FinalizeImaging},
                             {&InitializeText, &FinalizeText},
                             {&InitializeUi, &FinalizeUi},
                             {&InitializePlatform, &FinalizePlatform},
                             {&InitializeGpu, &FinalizeGpu},
                             {&InitializeMedia, &FinalizeMedia},
                             {&InitializeSlides, &FinalizeSlides},
                             {&InitializeProject, &FinalizeProject},
                             {&InitializeEngine, &FinalizeEngine},
                             {&InitializeEffects, &FinalizeEffects}}) {}

  // The server is made before the base's SetUp starts the libraries, so it already exists when the
  // platform and GPU start.
  void SetUp() override {
    fServer = std::make_unique<TXvfbServer>(640, 480);
    TStartUpEnvironment::SetUp();
  }
  // The order mirrors SetUp: the libraries stop first, and only then does the server go, so none
  // of them loses its display while still running.
  void TearDown() override {
    TStartUpEnvironment::TearDown();
    fServer.reset();
  }
  // False when SetUp never ran or the server reports that it failed to start; the window tests
  // assert this before touching any window.
  bool ServerStarted() const { return fServer && fServer->Started(); }

 private:
  std::unique_ptr<TXvfbServer> fServer;
};

namespace {
// AddGlobalTestEnvironment returns the pointer it was given and GoogleTest takes ownership of it;
// registering during static initialization puts it in place before any test runs.
TEngineX11Environment* const gEnvironment =
    static_cast<TEngineX11Environment*>(::testing::AddGlobalTestEnvironment(new TEngineX11Environment));
}  // namespace

// Lets test files that declare only this function check the server without seeing the class.
bool XvfbStarted() { return gEnvironment->ServerStarted(); }

}  // namespace tamrel
