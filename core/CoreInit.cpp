/*
 * Runs the core units' start-up calls in one fixed sequence and their shut-down calls in another.
 * The type unit opens first and closes last, so every other unit works with it available. The
 * shut-down order is set for the units' own waits rather than mirroring the start-up list.
 */
#include "core/CoreInit.h"

#include "core/audio/kxWaveOut.h"
#include "core/threads/SysLock.h"
#include "core/base/SysObj.h"
#include "core/streams/kpFileStream.h"
#include "core/files/kpFileUtils.h"
#include "core/log/kpLog.h"
#include "core/threads/kpThreads2.h"
#include "core/base/kpTypes.h"
#include "core/events/kxAppPostman.h"
#include "core/calc/kxCalcUtils.h"
#include "core/text/kxCaseFolding.h"
#include "core/time/kxDateTimeUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/threads/kxMonitors.h"
#include "core/calc/kxRandom.h"
#include "core/screen/kxScreen.h"
#include "core/streams/kxStream.h"
#include "core/files/kxTempFolders.h"
#include "core/events/kxThreadTimer.h"
#include "core/events/kxTimer2.h"
#include "core/text/kxUnicodeCharInfo.h"

namespace tamrel {

void InitializeCore() {
  InitializeKpTypes();
  InitializeSysLock();
  InitializeSysObj();
  InitializeKpThreads2();
  InitializeKxMonitors();
  InitializeKxAppPostman();
  InitializeKxThreadTimer();
  InitializeCaseFolding();
  InitializeUnicodeCharInfo();
  InitializeDateTimeUtils();
  InitializeRandom();
  InitializeFileUtils();
  InitializeKxFileUtils();
  InitializeStream();
  InitializeFileStream();
  InitializeLog();
  InitializeKpLog();
}

void FinalizeCore() {
  // The sound output goes first: SetWaveOut(nullptr) releases the platform output outside its
  // lock, so a wait for its devices happens before anything else closes.
  FinalizeKxWaveOut();
  FinalizeKpLog();
  FinalizeKxScreen();
  FinalizeKxTempFolders();
  FinalizeKxFileUtils();
  FinalizeCalcUtils();
  FinalizeDateTimeUtils();
  FinalizeUnicodeCharInfo();
  FinalizeCaseFolding();
  // The multi-timer's tick worker ends before the monitors' exit wait.
  FinalizeKxTimer2();
  FinalizeKxAppPostman();
  FinalizeKxMonitors();
  FinalizeSysLock();
  // The leak report runs after the other units have let go of what they hold, and before the type
  // unit itself is finalised.
  ReportLeaks();
  FinalizeKpTypes();
}

}  // namespace tamrel
