/*
 * Starts and ends the project library by calling each unit's start and end hooks in a fixed
 * sequence. The seven units started here end in exactly the reverse of their start order.
 * FinalizeProject also ends units that have no start call here (auto-recovery, undo, music tracks,
 * convert monitor, project opening) and frees the resource stores just before the function table,
 * which starts first and ends last.
 */
#include "project/ProjectInit.h"

#include "project/document/ZylMusicTracks.h"
#include "project/document/ZylProject.h"
#include "project/files/RotationsLib2.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/program/ProgramTypes.h"
#include "project/program/kxConvertMonitor.h"
#include "project/source/OpenZylProject.h"
#include "project/source/kxZylSource.h"
#include "project/undo/AutoRecoveryProject.h"
#include "project/undo/kxIniUndo.h"
#include "project/undo/kxZylFunctions.h"
#include "project/walkers/ZylObjectUtilsLite.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeProject() {
  kxZylFunctions::InitializeZylFunctions();
  InitializeZylFileAccessor2();
  InitializeRotationsLib2();
  InitializeZylSource();
  InitializeZylObjectUtilsLite();
  InitializeProgramTypes();
  InitializeZylProject();
}

void FinalizeProject() {
  FinalizeZylProject();
  FinalizeAutoRecoveryProject();
  FinalizeIniUndo();
  FinalizeProgramTypes();
  FinalizeZylMusicTracks();
  FinalizeConvertMonitor();
  FinalizeZylObjectUtilsLite();
  FinalizeZylSource();
  FinalizeOpenZylProject();
  FinalizeRotationsLib2();
  FinalizeZylFileAccessor2();
  FreeResourceStores();
  kxZylFunctions::FinalizeZylFunctions();
}

}  // namespace tamrel
