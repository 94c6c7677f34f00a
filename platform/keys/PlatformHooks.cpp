/*
 * Holds the two process-wide platform hooks and installs defaults for both that answer 0; the
 * cursor call answers 0 itself when the factory hook tests false.
 */
#include "platform/keys/PlatformHooks.h"

namespace tamrel {

TCustomCursorFactory CustomCursorFactory;
TReservedPlatformHook ReservedPlatformHook;

namespace {
int32_t NoCustomCursor(TImageRoot*, int32_t, int32_t) { return 0; }
int32_t AnswerZero() { return 0; }
}  // namespace

int32_t CreateCustomCursorThroughHook(TImageRoot* image, int32_t hotX, int32_t hotY) {
  // The factory is called only when set.
  return CustomCursorFactory ? CustomCursorFactory(image, hotX, hotY) : 0;
}

void DefaultPlatformHooks() {
  CustomCursorFactory = TCustomCursorFactory::Of<&NoCustomCursor>();
  ReservedPlatformHook = TReservedPlatformHook::Of<&AnswerZero>();
}

}  // namespace tamrel
