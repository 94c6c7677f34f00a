#include "core/CoreInit.h"

#include "core/SysObj.h"

namespace tamrel {

void InitializeCore() {
}

void FinalizeCore() {
  ReportLeaks();
}

}  // namespace tamrel
