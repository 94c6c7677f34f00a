// A window's pixels as the GPU layer draws them: the window's own GL
// context, made current on the drawing thread, and its buffer swap. The
// platform makes one for a window handle through WindowDrawableFactory, so
// the GPU layer needs no window system of its own.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TWindowDrawable : public TRefObject {
public:
  // Makes the window's GL context current on the calling thread; false once
  // the window is gone.
  virtual bool MakeCurrent() = 0;
  // Leaves no context current on the calling thread.
  virtual void ReleaseCurrent() = 0;
  // Shows the finished frame.
  virtual void SwapBuffers() = 0;
  // The size in pixels of what is drawn; (0, 0) once the window is gone.
  virtual TPoint DrawableSize() = 0;
};

// A window handle -> its drawable, nil when the window has no GL context.
using TWindowDrawableFactory = TMethod<TRef<TWindowDrawable>(int32_t windowHandle)>;
extern TWindowDrawableFactory WindowDrawableFactory;

}  // namespace tamrel
