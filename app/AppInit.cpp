#include "app/AppInit.h"

#include "app/data/vcProgramData.h"
#include "app/icons/vcAppIcons.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"

namespace tamrel {

namespace {

TTranslateProc gPreviousTranslator;

}  // namespace

void InitializeApp() {
  gPreviousTranslator = InstallTranslator(TTranslateProc::Of<&LanguageTranslator>());
  // The project model's message boxes take their captions from here; no
  // default: an untranslated caption stays empty.
  ZylLngConsts.CaptionConfirm = Translate(u"Messages", u"Caption_Confirm", UString());
  ZylLngConsts.CaptionInfo = Translate(u"Messages", u"Caption_Info", UString());
  ZylLngConsts.CaptionError = Translate(u"Messages", u"Caption_Error", UString());
}

void FinalizeApp() {
  InstallTranslator(gPreviousTranslator);
  gPreviousTranslator = TTranslateProc();
  ReleaseProgramData();
  FinalizeAppIcons();
  ZylLngConsts = TZylLngConsts();
}

}  // namespace tamrel
