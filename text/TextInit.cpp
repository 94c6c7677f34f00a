#include "text/TextInit.h"

#include "core/base/SysObj.h"
#include "text/fonts/FontEngine.h"
#include "text/fonts/FreeTypeTextServices.h"
#include "text/fonts/kxTextServices.h"

namespace tamrel {

void InitializeText() { InstallFontUtils(MakeRef<TFreeTypeFontUtils>()); }

void FinalizeText() {
  FinalizeKxTextServices();
  FinalizeFontEngine();
}

}  // namespace tamrel
