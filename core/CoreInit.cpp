#include "core/CoreInit.h"

#include "core/SysObj.h"
#include "core/kpFileStream.h"
#include "core/kpFileUtils.h"
#include "core/kxCaseFolding.h"
#include "core/kxStream.h"
#include "core/kxUnicodeCharInfo.h"

namespace tamrel {

void InitializeCore() {
  InitializeCaseFolding();
  InitializeUnicodeCharInfo();
  InitializeFileUtils();
  InitializeStream();
  InitializeFileStream();
}

void FinalizeCore() {
  FinalizeUnicodeCharInfo();
  FinalizeCaseFolding();
  ReportLeaks();
}

}  // namespace tamrel
