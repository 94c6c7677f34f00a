/*
 * Holds the platform-installed factory of window drawables, empty until set.
 */
#include "core/screen/kxWindowDrawable.h"

namespace tamrel {

TWindowDrawableFactory WindowDrawableFactory;

}  // namespace tamrel
