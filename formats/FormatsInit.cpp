#include "formats/FormatsInit.h"

#include "formats/kpCommandLine.h"
#include "formats/kpDeflate.h"
#include "formats/kpInflate.h"
#include "formats/kxLocal.h"
#include "formats/kxPackMethod.h"
#include "formats/kxUnpackMethod.h"

namespace tamrel {

void InitializeFormats() {
  InitializeKpCommandLine();
  InitializeKxLocal();
  InitializePackMethod();
  InitializeDeflate();
  InitializeUnpackMethod();
  InitializeInflate();
}

void FinalizeFormats() {
  FinalizeUnpackMethod();
  FinalizePackMethod();
  FinalizeKxLocal();
  FinalizeKpCommandLine();
}

}  // namespace tamrel
