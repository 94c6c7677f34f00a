/*
 * Starts the platform services one after another and stops them at shutdown, mostly in reverse
 * order. FinalizePlatform also releases the form manager and SDL's video, which InitializePlatform
 * does not start directly.
 */
#include "platform/PlatformInit.h"

#include "platform/app/SDLApplication.h"
#include "platform/clipboard/SDLClipbrd.h"
#include "platform/dialogs/GtkFrameDialogs.h"
#include "platform/dragdrop/SDLOsDragDrop.h"
#include "platform/forms/SDLFormController.h"
#include "platform/keys/PlatformHooks.h"
#include "platform/keys/SDLKeyMap.h"
#include "platform/menus/linuxMenuServices.h"
#include "platform/monitor/linuxFolderMonitor.h"
#include "platform/screen/SDLScreen.h"
#include "platform/sound/sdlWaveOut.h"
#include "platform/windows/SDLFormManager.h"
#include "platform/windows/SDLVideo.h"
#include "platform/windows/SDLWindowDrawable.h"

namespace tamrel {

void InitializePlatform() {
  DefaultPlatformHooks();
  InitializeSDLKeyMap();
  InitializeSDLScreen();
  InitializeLinuxFolderMonitor();
  InitializeSDLWaveOut();
  InitializeSDLApplication();
  InitializeSDLFormController();
  InitializeSDLWindowDrawable();
  InitializeGtkFrameDialogs();
  InitializeSDLClipbrd();
  InitializeSDLOsDragDrop();
  InitializeLinuxMenuServices();
}

void FinalizePlatform() {
  FinalizeLinuxMenuServices();
  FinalizeSDLOsDragDrop();
  FinalizeSDLClipbrd();
  FinalizeGtkFrameDialogs();
  // The window drawable factory is emptied here directly, before the form controller and the
  // application are released.
  WindowDrawableFactory = {};
  // Windows and cursors go before the application, SDL's video last.
  FinalizeSDLFormController();
  FinalizeSDLApplication();
  FinalizeSDLWaveOut();
  FinalizeSDLScreen();
  FinalizeSDLFormManager();
  ShutdownSDLVideo();
}

}  // namespace tamrel
