#include "ui/themes/kxStdTabControl.h"

namespace tamrel {

// Pages never take the mouse themselves.
bool TFramePage::ContainsPoint(int32_t, int32_t) { return false; }

}  // namespace tamrel
