#include "ui/UiInit.h"

#include "ui/frames/kxDrawFrames.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {

void InitializeUi() {
  // The key-name table is built on first use; the platform installs the
  // application, form-controller and screen factories in its own start-up.
}

void FinalizeUi() {
  FinalizeKxDrawFrames();
  FinalizeKxInputTypes();
}

}  // namespace tamrel
