#include "gpu/proxy/DrawTree.h"

namespace tamrel {

void TDrawItem::GetColorGrade(TColorGradeParams& grade, TCustom3DDrawer* /*drawer*/) { grade = TColorGradeParams(); }

}  // namespace tamrel
