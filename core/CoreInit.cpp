#include "core/CoreInit.h"

#include "core/SysObj.h"
#include "core/kpFileStream.h"
#include "core/kpFileUtils.h"
#include "core/kxStream.h"

namespace tamrel {

void InitializeCore() {
  InitializeFileUtils();
  InitializeStream();
  InitializeFileStream();
}

void FinalizeCore() {
  ReportLeaks();
}

}  // namespace tamrel
