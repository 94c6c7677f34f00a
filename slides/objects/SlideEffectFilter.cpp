/*
 * Holds the hook the show engine installs and passes each effect-renderer request through it,
 * answering nil while no hook is installed.
 */
#include "slides/objects/SlideEffectFilter.h"

namespace tamrel {

TCreateEffectFilterHook CreateEffectFilterHook;

TRef<TRefObject> CreateEffectFilter(const TRect& outputRect, TZylEffect* effect, TDrawItem* slide, double time,
                                    float smoothing) {
  return CreateEffectFilterHook ? CreateEffectFilterHook(outputRect, effect, slide, time, smoothing) : nullptr;
}

}  // namespace tamrel
