#include "core/CoreInit.h"

#include "core/SysObj.h"
#include "core/kxCaseFolding.h"
#include "core/kxDateTimeUtils.h"
#include "core/kxUnicodeCharInfo.h"

namespace tamrel {

void InitializeCore() {
  InitializeCaseFolding();
  InitializeUnicodeCharInfo();
  InitializeDateTimeUtils();
}

void FinalizeCore() {
  FinalizeDateTimeUtils();
  FinalizeUnicodeCharInfo();
  FinalizeCaseFolding();
  ReportLeaks();
}

}  // namespace tamrel
