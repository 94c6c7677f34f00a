#include "ui/UiInit.h"

#include "ui/clipboard/kxClipbrd.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/controls/kxThemedControlsTheme.h"
#include "ui/dragdrop/kxOsDragDrop.h"
#include "ui/frames/kxDrawFrames.h"
#include "ui/input/kxInputTypes.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/styles/kxCommFrameIcons.h"
#include "ui/styles/kxControlStyles.h"
#include "ui/styles/kxControlStylesUtils.h"

namespace tamrel {

void InitializeUi() {
  // The key-name table is built on first use; the platform installs the
  // application, form-controller and screen factories in its own start-up.
  InitializeControlStyles();
  InitializeDrawFormServices();
  InitializeOsDragDrop();
}

void FinalizeUi() {
  FinalizeClipbrd();
  FinalizeDrawFormServices();
  FinalizeKxDrawFrames();
  FinalizeFrameControls();
  FinalizeThemedControlsTheme();
  FinalizeCommFrameIcons();
  FinalizeControlStyles();
  FinalizeControlStylesUtils();
  FinalizeKxInputTypes();
}

}  // namespace tamrel
