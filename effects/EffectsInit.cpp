/*
 * Starts and stops the effect-manager units in a fixed order. InitializeEffects installs the units
 * from the manager seam through to the text-comment converter, and FinalizeEffects takes them down
 * starting from the last installed. A unit that saved an earlier hook therefore puts it back
 * before the owner of that hook shuts down.
 */
#include "effects/EffectsInit.h"

#include "effects/convert/ZylProjectConverter1.h"
#include "effects/convert/kxZylConvertSpeeds.h"
#include "effects/convert/kxZylConverterSeam.h"
#include "effects/convert/kxZylTextComment.h"
#include "effects/manager/ZylEffManagerEx.h"
#include "effects/manager/kxZylEffManagerSeam.h"
#include "effects/manager/kxZylProjectEffManager.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeEffects() {
  InitializeZylEffManagerSeam();
  InitializeZylProjectEffManager();
  InitializeZylEffManagerEx();
  InitializeZylProjectConverter1();
  InitializeZylConverterSeam();
  InitializeZylTextComment();
}

void FinalizeEffects() {
  FinalizeZylTextComment();
  FinalizeZylConverterSeam();
  FinalizeZylConvertSpeeds();
  FinalizeZylProjectConverter1();
  FinalizeZylEffManagerEx();
  FinalizeZylProjectEffManager();
  FinalizeZylEffManagerSeam();
}

}  // namespace tamrel
