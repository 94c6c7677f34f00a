#include "core/CoreInit.h"

#include "core/SysLock.h"
#include "core/SysObj.h"
#include "core/kpFileStream.h"
#include "core/kpFileUtils.h"
#include "core/kpLog.h"
#include "core/kpThreads2.h"
#include "core/kpTypes.h"
#include "core/kxAppPostman.h"
#include "core/kxCalcUtils.h"
#include "core/kxCaseFolding.h"
#include "core/kxDateTimeUtils.h"
#include "core/kxFileUtils.h"
#include "core/kxMonitors.h"
#include "core/kxRandom.h"
#include "core/kxStream.h"
#include "core/kxTempFolders.h"
#include "core/kxThreadTimer.h"
#include "core/kxTimer2.h"
#include "core/kxUnicodeCharInfo.h"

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
  FinalizeKpLog();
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
  ReportLeaks();
  FinalizeKpTypes();
}

}  // namespace tamrel
