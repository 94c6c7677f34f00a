#include "core/CoreInit.h"

#include "core/SysLock.h"
#include "core/SysObj.h"
#include "core/kpFileStream.h"
#include "core/kpFileUtils.h"
#include "core/kpThreads2.h"
#include "core/kxCalcUtils.h"
#include "core/kxCaseFolding.h"
#include "core/kxMonitors.h"
#include "core/kxStream.h"
#include "core/kxUnicodeCharInfo.h"

namespace tamrel {

void InitializeCore() {
  InitializeSysLock();
  InitializeSysObj();
  InitializeKpThreads2();
  InitializeKxMonitors();
  InitializeCaseFolding();
  InitializeUnicodeCharInfo();
  InitializeFileUtils();
  InitializeStream();
  InitializeFileStream();
}

void FinalizeCore() {
  FinalizeCalcUtils();
  FinalizeUnicodeCharInfo();
  FinalizeCaseFolding();
  FinalizeKxMonitors();
  FinalizeSysLock();
  ReportLeaks();
}

}  // namespace tamrel
