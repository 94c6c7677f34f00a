#include "formats/FormatsInit.h"

#include "formats/kpDeflate.h"
#include "formats/kpInflate.h"
#include "formats/kxPackMethod.h"
#include "formats/kxUnpackMethod.h"

namespace tamrel {

void InitializeFormats() {
  InitializePackMethod();
  InitializeDeflate();
  InitializeUnpackMethod();
  InitializeInflate();
}

void FinalizeFormats() {
  FinalizeUnpackMethod();
  FinalizePackMethod();
}

}  // namespace tamrel
