#include "core/CoreInit.h"

#include "core/SysObj.h"
#include "core/kpFileUtils.h"
#include "core/kxStream.h"

namespace tamrel {

void InitializeCore() {
  InitializeFileUtils();
  InitializeStream();
}

void FinalizeCore() {
  ReportLeaks();
}

}  // namespace tamrel
