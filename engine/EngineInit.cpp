#include "engine/EngineInit.h"

#include "engine/draw/kx3DDrawer.h"
#include "engine/draw/kxRootItem.h"
#include "engine/overlay/CustomNavBar.h"
#include "engine/producer/kxSlideProducer.h"
#include "engine/show/kxZylEngine2.h"
#include "engine/show/kxZylLoader2.h"
#include "engine/transitions/kxDrawFilter.h"
#include "gpu/proxy/ShowServices.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeEngine() {
  InitializeZylLoader2();
  InitializeKxDrawFilter();
  DrawerFactoryHook = TDrawerFactory::Of<&MakeSlideDrawer>();
  RootItemFactoryHook = TRootItemFactory::Of<&MakeRootItem>();
  InitializeZylEngine();
}

void FinalizeEngine() {
  FinalizeZylEngine();
  NavBarFactory = {};
  FinalizeSlideProducer();
  RootItemFactoryHook = {};
  DrawerFactoryHook = {};
  FinalizeZylLoader2();
}

}  // namespace tamrel
