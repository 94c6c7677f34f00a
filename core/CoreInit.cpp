#include "core/CoreInit.h"

#include "core/SysObj.h"
#include "core/kxStream.h"

namespace tamrel {

void InitializeCore() {
  InitializeStream();
}

void FinalizeCore() {
  ReportLeaks();
}

}  // namespace tamrel
