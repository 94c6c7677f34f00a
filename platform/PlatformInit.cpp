#include "platform/PlatformInit.h"

#include "platform/keys/PlatformHooks.h"
#include "platform/keys/SDLKeyMap.h"
#include "platform/screen/SDLScreen.h"
#include "platform/windows/SDLFormManager.h"
#include "platform/windows/SDLVideo.h"
#include "platform/windows/SDLWindowDrawable.h"

namespace tamrel {

void InitializePlatform() {
  DefaultPlatformHooks();
  InitializeSDLKeyMap();
  InitializeSDLScreen();
  InitializeSDLWindowDrawable();
}

void FinalizePlatform() {
  WindowDrawableFactory = {};
  FinalizeSDLScreen();
  FinalizeSDLFormManager();
  ShutdownSDLVideo();
}

}  // namespace tamrel
