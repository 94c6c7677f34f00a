// The text library draws into the imaging library's bitmaps: the formats
// and imaging start-up run after the core's, as in the program, then the
// text library's with the fonts pinned to DejaVu Sans.
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "tests/StartUpEnvironment.h"
#include "tests/text/PinnedFonts.h"
#include "text/TextInit.h"

namespace tamrel {
namespace {

[[maybe_unused]] ::testing::Environment* const gTextEnvironment =
    ::testing::AddGlobalTestEnvironment(new TStartUpEnvironment({{PinTestFonts, UnpinTestFonts},
                                                                 {InitializeFormats, FinalizeFormats},
                                                                 {InitializeImaging, FinalizeImaging},
                                                                 {InitializeText, FinalizeText}}));

}  // namespace
}  // namespace tamrel
