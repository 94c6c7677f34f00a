#include "core/CoreInit.h"

#include "core/SysObj.h"
#include "core/kxCalcUtils.h"
#include "core/kxCaseFolding.h"
#include "core/kxUnicodeCharInfo.h"

namespace tamrel {

void InitializeCore() {
  InitializeCaseFolding();
  InitializeUnicodeCharInfo();
}

void FinalizeCore() {
  FinalizeCalcUtils();
  FinalizeUnicodeCharInfo();
  FinalizeCaseFolding();
  ReportLeaks();
}

}  // namespace tamrel
