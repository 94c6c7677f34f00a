// The whole window stack as in the program, on SDL's off-screen driver with
// OpenGL: formats, imaging, text (fonts pinned), the UI core, the platform
// with its SDL application, and the GPU layer that paints the windows.
#include "core/events/kxApplication.h"
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "imaging/ImagingInit.h"
#include "platform/PlatformInit.h"
#include "platform/app/SDLApplication.h"
#include "tests/StartUpEnvironment.h"
#include "tests/text/PinnedFonts.h"
#include "text/TextInit.h"
#include "ui/UiInit.h"
#include "ui/forms/kxForms.h"

namespace tamrel {
namespace {

// Closing the last window of the program ends it; a hidden form stays for
// the whole suite, so the windows of one test can go without ending the
// application of the next.
TRef<TKxForm>& KeptForm() {
  static TRef<TKxForm> form;
  return form;
}
void StartApplication() {
  CreateSDLApplication();
  KeptForm() = MakeRef<TKxForm>();
}
void ReleaseKeptForm() { KeptForm().Reset(); }

[[maybe_unused]] ::testing::Environment* const gPlatformGlEnvironment =
    ::testing::AddGlobalTestEnvironment(new TStartUpEnvironment({{PinTestFonts, UnpinTestFonts},
                                                                 {InitializeFormats, FinalizeFormats},
                                                                 {InitializeImaging, FinalizeImaging},
                                                                 {InitializeText, FinalizeText},
                                                                 {InitializeUi, FinalizeUi},
                                                                 {InitializePlatform, FinalizePlatform},
                                                                 {StartApplication, ReleaseKeptForm},
                                                                 {InitializeGpu, FinalizeGpu}}));

}  // namespace
}  // namespace tamrel
