// The drawable of a view wrapper's window: its SDL GL context and buffer
// swap, handed to the GPU layer through WindowDrawableFactory.
#pragma once

#include "core/screen/kxWindowDrawable.h"

namespace tamrel {

// Nil for a handle outside ViewWrapperList or a window without a view.
TRef<TWindowDrawable> CreateSDLWindowDrawable(int32_t windowHandle);

void InitializeSDLWindowDrawable();

}  // namespace tamrel
