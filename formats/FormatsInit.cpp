#include "formats/FormatsInit.h"

#include "formats/kxDOM.h"
#include "formats/kxTextConverter.h"

namespace tamrel {

void InitializeFormats() {
  InitializeKxTextConverter();
  InitializeKxDOM();
}

void FinalizeFormats() {
  FinalizeKxDOM();
  FinalizeKxTextConverter();
}

}  // namespace tamrel
