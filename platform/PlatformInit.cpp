#include "platform/PlatformInit.h"

#include "platform/keys/PlatformHooks.h"
#include "platform/keys/SDLKeyMap.h"
#include "platform/screen/SDLScreen.h"
#include "platform/windows/SDLFormManager.h"
#include "platform/windows/SDLVideo.h"

namespace tamrel {

void InitializePlatform() {
  DefaultPlatformHooks();
  InitializeSDLKeyMap();
  InitializeSDLScreen();
}

void FinalizePlatform() {
  FinalizeSDLScreen();
  FinalizeSDLFormManager();
  ShutdownSDLVideo();
}

}  // namespace tamrel
