// The soft-shadow services of the slide objects, as the text layer uses
// them: shadow parameters read from their key text and changed through four
// setters, and shadows made for an image or without one. The slide object
// model installs the hooks; until it does, every call answers nil.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"

namespace tamrel {

class TFileAccessor;
class TImage;

// Opaque to the text layer. Every setter marks the parameters' cached key as
// changed.
class TShadowParams : public TRefObject {
public:
  virtual void SetRect(const TFloatRect& rect) = 0;
  virtual void SetPointParam(TFloatPoint point) = 0;
  virtual void SetByteParam(uint8_t value) = 0;
  virtual void SetIntParam(int32_t value) = 0;
  virtual TFloatRect Rect() const = 0;
  virtual TFloatPoint PointParam() const = 0;
};

// One made shadow; opaque to the text layer.
class TShadow : public TRefObject {};

// The text after the shadow key's prefix, colon-separated parts.
using TParseShadowParamsHook = TMethod<TRef<TShadowParams>(const UString& text)>;
// The shadow's picture is asked from the accessor under the shadow's key,
// whose blur is the parameters' times blurScale.
using TMakeImageShadowHook = TMethod<TRef<TShadow>(TImage* image, const UString& imageName, TShadowParams* params,
                                                   TFileAccessor* accessor, float blurScale)>;
using TMakeShadowWithoutImageHook = TMethod<TRef<TShadow>(TShadowParams* params, TFileAccessor* accessor)>;

extern TParseShadowParamsHook ParseShadowParamsHook;
extern TMakeImageShadowHook MakeImageShadowHook;
extern TMakeShadowWithoutImageHook MakeShadowWithoutImageHook;

// Through the hooks; nil while a hook is unset.
TRef<TShadowParams> ParseShadowParams(const UString& text);
TRef<TShadow> MakeImageShadow(TImage* image, const UString& imageName, TShadowParams* params,
                              TFileAccessor* accessor, float blurScale);
TRef<TShadow> MakeShadowWithoutImage(TShadowParams* params, TFileAccessor* accessor);

}  // namespace tamrel
