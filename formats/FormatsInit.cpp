#include "formats/FormatsInit.h"

#include "formats/kpCommandLine.h"
#include "formats/kxLocal.h"

namespace tamrel {

void InitializeFormats() {
  InitializeKpCommandLine();
  InitializeKxLocal();
}

void FinalizeFormats() {
  FinalizeKxLocal();
  FinalizeKpCommandLine();
}

}  // namespace tamrel
