#include "formats/FormatsInit.h"

#include "formats/kxDOM.h"

namespace tamrel {

void InitializeFormats() {
  InitializeKxDOM();
}

void FinalizeFormats() {
  FinalizeKxDOM();
}

}  // namespace tamrel
