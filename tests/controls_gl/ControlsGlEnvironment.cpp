// The standard controls on the whole window stack of the program, on SDL's
// off-screen driver with OpenGL: formats, imaging, text (fonts pinned), the
// UI core, the platform with its SDL application, the GPU layer and the
// controls' own start-up.
#include "controls/ControlsInit.h"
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

// Closing the last window ends the program: a hidden form stays for the
// whole suite.
TRef<TKxForm>& KeptForm() {
  static TRef<TKxForm> form;
  return form;
}
void StartApplication() {
  CreateSDLApplication();
  KeptForm() = MakeRef<TKxForm>();
}
void ReleaseKeptForm() { KeptForm().Reset(); }

[[maybe_unused]] ::testing::Environment* const gControlsGlEnvironment =
    ::testing::AddGlobalTestEnvironment(new TStartUpEnvironment({{PinTestFonts, UnpinTestFonts},
                                                                 {InitializeFormats, FinalizeFormats},
                                                                 {InitializeImaging, FinalizeImaging},
                                                                 {InitializeText, FinalizeText},
                                                                 {InitializeUi, FinalizeUi},
                                                                 {InitializePlatform, FinalizePlatform},
                                                                 {StartApplication, ReleaseKeptForm},
                                                                 {InitializeGpu, FinalizeGpu},
                                                                 {InitializeControls, FinalizeControls}}));

}  // namespace
}  // namespace tamrel
