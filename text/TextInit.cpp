/*
 * Starts and stops the text library: InitializeText installs the FreeType font utilities, then
 * sets up the vectorizer, glyph cache, transform utilities and audio icon label; FinalizeText
 * takes these down in reverse order and also resets the text services and font engine.
 */
#include "text/TextInit.h"

#include "core/base/SysObj.h"
#include "text/animation/kxTextTransformUtils.h"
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
  InitializeTextTransformUtils();
  InitializeAudioIconLabel();
}

void FinalizeText() {
  FinalizeAudioIconLabel();
  FinalizeTextTransformUtils();
  FinalizeGlyphCache();
  ResetVectorizerFactory();
  FinalizeKxTextServices();
  FinalizeFontEngine();
}

}  // namespace tamrel
