#include "ui/UiInit.h"

#include "ui/input/kxInputTypes.h"
#include "ui/styles/kxCommFrameIcons.h"
#include "ui/styles/kxControlStyles.h"
#include "ui/styles/kxControlStylesUtils.h"

namespace tamrel {

void InitializeUi() {
  // The key-name table is built on first use; the platform installs the
  // application, form-controller and screen factories in its own start-up.
  InitializeControlStyles();
}

void FinalizeUi() {
  FinalizeCommFrameIcons();
  FinalizeControlStyles();
  FinalizeControlStylesUtils();
  FinalizeKxInputTypes();
}

}  // namespace tamrel
