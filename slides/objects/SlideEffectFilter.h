// The renderer of a custom slide effect, made by the show engine: a slide
// whose transition is a custom effect asks CreateEffectFilter once for it
// and keeps it with its transition. When the renderer is a TSlideEffFilter
// the slide hands it the drawer's output rectangle and lets it prepare for
// the drawer before drawing.
#pragma once

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TCustom3DDrawer;
class TDrawItem;
class TZylEffect;

class TSlideEffFilter : public TRefObject {
public:
  // The pixel size the effect renders at.
  virtual TPoint GetSize() = 0;
  virtual void SetOutputRect(const TRect& rect) = 0;
  virtual void PrepareForDrawer(TCustom3DDrawer* drawer) = 0;
};

// (output rectangle, effect, slide, time in ms, smoothing): the renderer of
// the effect, a TSlideEffFilter or another draw filter; nil when none can
// be made.
using TCreateEffectFilterHook =
    TMethod<TRef<TRefObject>(const TRect& outputRect, TZylEffect* effect, TDrawItem* slide, double time,
                             float smoothing)>;
// Nil until the show engine installs it.
extern TCreateEffectFilterHook CreateEffectFilterHook;

// Through the hook; nil without one.
TRef<TRefObject> CreateEffectFilter(const TRect& outputRect, TZylEffect* effect, TDrawItem* slide, double time,
                                    float smoothing);

}  // namespace tamrel
