#include "core/CoreInit.h"

#include "core/SysLock.h"
#include "core/SysObj.h"
#include "core/kpThreads2.h"
#include "core/kxCaseFolding.h"
#include "core/kxDateTimeUtils.h"
#include "core/kxMonitors.h"
#include "core/kxUnicodeCharInfo.h"

namespace tamrel {

void InitializeCore() {
  InitializeSysLock();
  InitializeSysObj();
  InitializeKpThreads2();
  InitializeKxMonitors();
  InitializeCaseFolding();
  InitializeUnicodeCharInfo();
  InitializeDateTimeUtils();
}

void FinalizeCore() {
  FinalizeDateTimeUtils();
  FinalizeUnicodeCharInfo();
  FinalizeCaseFolding();
  FinalizeKxMonitors();
  FinalizeSysLock();
  ReportLeaks();
}

}  // namespace tamrel
