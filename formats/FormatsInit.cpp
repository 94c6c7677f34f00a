/*
 * Starts the format modules one after another in a fixed order.
 */
#include "formats/FormatsInit.h"

#include "formats/commandline/kpCommandLine.h"
#include "formats/zip/kpDeflate.h"
#include "formats/zip/kpInflate.h"
#include "formats/xml/kxDOM.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/services/ProgData.h"
#include "formats/zip/kxPackMethod.h"
#include "formats/text/kxTextConverter.h"
#include "formats/zip/kxUnpackMethod.h"

namespace tamrel {

void InitializeFormats() {
  InitializeKpCommandLine();
  InitializeKxLocal();
  InitializePackMethod();
  InitializeDeflate();
  InitializeUnpackMethod();
  InitializeInflate();
  InitializeKxTextConverter();
  InitializeKxDOM();
}

// Finalizers run largely in the reverse order of the initializers. Program data and language texts
// come first, though nothing here initializes them, and deflate and inflate have no finalizer
// here.
void FinalizeFormats() {
  FinalizeProgData();
  FinalizeLanguageTexts();
  FinalizeKxDOM();
  FinalizeKxTextConverter();
  FinalizeUnpackMethod();
  FinalizePackMethod();
  FinalizeKxLocal();
  FinalizeKpCommandLine();
}

}  // namespace tamrel
