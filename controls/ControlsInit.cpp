/*
 * Starts and stops the controls library by calling each unit's initializer in a fixed order, then
 * its finalizers mostly in the reverse of that order. A unit started later is therefore shut down
 * earlier. FinalizeControls also calls finalizers for the tab options list, options properties,
 * drag-drop and toolbar units, which have no initializer call here.
 */
#include "controls/ControlsInit.h"

#include "controls/bevels/kxFrameBevel.h"
#include "controls/color/kxFrameColorHelper.h"
#include "controls/dialogs/UnitImportSettingsFrame.h"
#include "controls/effects/kxEffectPictures.h"
#include "controls/drag/kxDragDrop.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/lists/SlideCtrls2.h"
#include "controls/lists/kxFolderTree3.h"
#include "controls/lists/kxFrameHeader.h"
#include "controls/lists/kxFrameListThemeEx.h"
#include "controls/lists/kxSelectionCtrl.h"
#include "controls/lists/kxThreadImageLoader2.h"
#include "controls/lists/kxZylSelectionTheme.h"
#include "controls/options/kxBtnWizzard.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/options/kxFrameToolBar.h"
#include "controls/options/kxFrameToolControls.h"
#include "controls/options/kxTabOptionsList.h"
#include "controls/standard/kxStdFrameControls.h"
#include "controls/standard/kxStyledButton.h"
#include "controls/standard/kxStyledCheckBox.h"
#include "controls/standard/kxStyledRadioButton.h"
#include "controls/standard/kxStyledScrollBar.h"
#include "controls/standard/kxStyledSpeedButton.h"
#include "controls/tabs/kxSimpleTabControlTheme.h"
#include "controls/tabs/kxThemedTabControl.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeControls() {
  // Moving a call changes which units have their hooks installed when a later unit starts, and the
  // matching Finalize call must move to the mirrored place in FinalizeControls.
  InitializeStdFrameControls();
  InitializeStyledButton();
  InitializeStyledScrollBar();
  InitializeStyledCheckBox();
  InitializeStyledRadioButton();
  InitializeStyledSpeedButton();
  InitializeFrameBevel();
  InitializeFrameListThemeEx();
  InitializeSelectionCtrl();
  InitializeZylSelectionTheme();
  InitializeEffectPictures();
  InitializeStdFrameEdit();
  InitializeSimpleTabControlTheme();
  InitializeThemedTabControl();
  InitializeSlideCtrls2();
  InitializeKxThreadImageLoader2();
  InitializeBtnWizzard();
  InitializeImportSettingsFrame();
  InitializeColorHelper();
  InitializeFolderTree3();
  InitializeFrameHeader();
  InitializeToolControls();
}

// Reads as InitializeControls from the bottom up. Calls for units with no initializer above are
// placed among the others rather than at either end.
void FinalizeControls() {
  // ToolControls is started last, so it is the first to stop.
  FinalizeToolControls();
  FinalizeFrameHeader();
  FinalizeFolderTree3();
  FinalizeTabOptionsList();
  FinalizeImportSettingsFrame();
  FinalizeBtnWizzard();
  FinalizeFrameOptionsProps();
  FinalizeDragDrop();
  FinalizeColorHelper();
  FinalizeToolBars();
  FinalizeKxThreadImageLoader2();
  FinalizeSlideCtrls2();
  FinalizeThemedTabControl();
  FinalizeSimpleTabControlTheme();
  FinalizeStdFrameEdit();
  FinalizeEffectPictures();
  FinalizeZylSelectionTheme();
  FinalizeSelectionCtrl();
  FinalizeFrameListThemeEx();
  FinalizeFrameBevel();
  FinalizeStyledSpeedButton();
  FinalizeStyledRadioButton();
  FinalizeStyledCheckBox();
  FinalizeStyledScrollBar();
  FinalizeStyledButton();
  // StdFrameControls is started first, so it stops after every other finalizer here.
  FinalizeStdFrameControls();
}

}  // namespace tamrel
