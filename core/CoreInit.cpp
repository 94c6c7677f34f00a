#include "core/CoreInit.h"

#include "core/SysLock.h"
#include "core/SysObj.h"
#include "core/kpThreads2.h"
#include "core/kxMonitors.h"

namespace tamrel {

void InitializeCore() {
  InitializeSysLock();
  InitializeSysObj();
  InitializeKpThreads2();
  InitializeKxMonitors();
}

void FinalizeCore() {
  FinalizeKxMonitors();
  FinalizeSysLock();
  ReportLeaks();
}

}  // namespace tamrel
