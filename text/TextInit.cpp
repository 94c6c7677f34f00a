#include "text/TextInit.h"

#include "core/base/SysObj.h"
#include "text/fonts/FontEngine.h"
#include "text/fonts/FreeTypeTextServices.h"
#include "text/fonts/FreeTypeVectorizer.h"
#include "text/fonts/kxTextServices.h"
#include "text/vector/kxAudioIconLabel.h"
#include "text/vector/kxGlyphCache.h"
#include "text/vector/kxTextVectorizer.h"

namespace tamrel {

void InitializeText() {
  InstallFontUtils(MakeRef<TFreeTypeFontUtils>());
  InitializeFreeTypeVectorizer();
  InitializeGlyphCache();
  InitializeAudioIconLabel();
}

void FinalizeText() {
  FinalizeAudioIconLabel();
  FinalizeGlyphCache();
  ResetVectorizerFactory();
  FinalizeKxTextServices();
  FinalizeFontEngine();
}

}  // namespace tamrel
