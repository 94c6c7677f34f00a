/*
 * Passes effect-resource text lookups to the installed hook, answering empty text while none is
 * installed.
 */
#include "text/animation/EffectResourceText.h"

namespace tamrel {

TEffectResourceTextHook EffectResourceTextHook;

UString GetEffectResourceText(const UString& kind, const UString& name, int32_t field) {
  if (!EffectResourceTextHook) return {};
  return EffectResourceTextHook(kind, name, field);
}

}  // namespace tamrel
