#include "core/CoreInit.h"

#include "core/SysObj.h"
#include "core/kxCalcUtils.h"

namespace tamrel {

void InitializeCore() {
}

void FinalizeCore() {
  FinalizeCalcUtils();
  ReportLeaks();
}

}  // namespace tamrel
