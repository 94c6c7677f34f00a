#include "formats/FormatsInit.h"

#include "formats/kpCommandLine.h"

namespace tamrel {

void InitializeFormats() { InitializeKpCommandLine(); }

void FinalizeFormats() { FinalizeKpCommandLine(); }

}  // namespace tamrel
